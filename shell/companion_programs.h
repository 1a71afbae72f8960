// The other programs the browser hands things to, each started with one
// argument and never through a shell (platform/process.h):
//  - the desktop's opener for files (`shellOpenFile`): VORLA_OPENER, else
//    xdg-open;
//  - the companion media player for video addresses: ZUREZIRO.exe in the
//    folder the registry names (HKLM "Software\VAZuzo", REG_SZ "HOMEPATH");
//  - the companion desktop program for "ext:back_to_app": DOZEZURUR.exe in
//    the folder of HKLM "Software\DOZezuRur" "HOMEPATH".
// A folder is a native path or a device path ("\..."). A program that is
// not configured, not there or not executable counts as missing; the
// callers say so to the user.
#pragma once

#include <string>

#include "platform/cstring.h"

inline constexpr const char16_t* kPlayerKey = u"Software\\VAZuzo";
inline constexpr const char16_t* kPlayerProgram = u"ZUREZIRO.exe";
inline constexpr const char16_t* kDesktopKey = u"Software\\DOZezuRur";
inline constexpr const char16_t* kDesktopProgram = u"DOZEZURUR.exe";
inline constexpr int kMaxHomePathBytes = 2048;

// Opens the file with the desktop's opener; true once the opener started.
// Unless quiet, a failure is shown in a message box.
bool shellOpenFile(const CString& path, bool quiet);

// The player's folder from the registry; false when it is not set.
bool getPlayerFolder(CString& out);
bool isMediaPlayerInstalled();
// Starts the player with the address as its one argument.
bool launchMediaPlayer(const CString& url);

bool getDesktopFolder(CString& out);
// Starts the desktop program with the text as its one argument.
bool launchDesktopCompanion(const CString& commandLine);

// The program file in the folder the registry key's "HOMEPATH" names
// (native path), empty when the value is missing or too long.
std::string companionProgram(const char16_t* key, const char16_t* program);
