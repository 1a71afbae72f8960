// The browser on a freedesktop desktop, only in the user's own folders:
//  - "vorla.desktop" in $XDG_DATA_HOME/applications (default
//    ~/.local/share), whose Exec line starts the program by its real path
//    (quoted when it holds a blank or another reserved character) with the
//    address (%u);
//  - the saved-page type "application/x-vorla-zvd" (files "*.zvd") in the
//    user's MIME database through `xdg-mime install --mode user`, opened by
//    vorla.desktop (`xdg-mime default`);
//  - as the default web browser (x-scheme-handler/http, https and wsp):
//    taking the role records the handlers the user had, and giving it back
//    restores them.
// Each step first looks whether it is done already, so a start that finds
// everything in place writes nothing. The xdg-mime runs have a deadline.
#pragma once

#include <string>

#include "platform/cstring.h"

namespace desktop {

inline constexpr const char* kEntryName = "vorla.desktop";
inline constexpr const char* kZvdType = "application/x-vorla-zvd";
inline constexpr int kToolTimeoutMs = 20000;

// $XDG_DATA_HOME, else $HOME/.local/share (empty without either).
std::string dataHome();
// $XDG_CONFIG_HOME, else $HOME/.config.
std::string configHome();
// The desktop entry's text for the program at this path.
std::string desktopEntry(const std::string& programPath);
// The Exec value: the path, quoted and escaped as the entry format asks
// when it must be.
std::string execLine(const std::string& programPath);

// 0 when the entry, the type and its opener are in place, else the number
// of the step that failed (1 the entry, 2 the type, 3 the opener). The
// opener is set once a profile (the registry keeps for which program path).
int registerFileAssociation(const std::string& programPath);

// The handler xdg-mime names for the type (empty when none).
std::string defaultHandler(const std::string& mimeType);
// Takes the web schemes (recording what they had) or gives them back.
bool setDefaultBrowser(bool enable);
// Whether this browser opens the web (the handler of http is vorla.desktop).
// Asked once and kept until setDefaultBrowser changes the role. Blocks on
// xdg-mime: the user's thread uses the calls below instead.
bool isDefaultBrowser();

// The same without waiting: 1 or 0 as last found (kept in the registry
// from one run to the next), -1 while never found. Only while none is kept
// does the first call of a run ask xdg-mime, on the desktop worker; a later
// call has its answer. A change made here asks again.
int defaultBrowserRole();
// On the desktop worker: takes the role (registering the program first) or
// gives it back; defaultBrowserRole() answers the wanted role at once.
void changeDefaultBrowser(bool enable);
// On the desktop worker: gives the role back when this browser holds it.
void giveBackDefaultBrowser();
// Waits up to ms for the changes of the role the user asked for; true when
// none is left. Then every xdg-mime still running is killed (a query's
// answer is lost, a change is left as far as it got) and none starts any
// more. The program calls it before it closes the registry.
bool finishDesktopWork(int ms);

// The real path of the running program.
std::string programPath();

}  // namespace desktop
