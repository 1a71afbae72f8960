// The menus the shell builds: the main menu (rebuilt each time it opens,
// a flat model of dotted paths), the window menu and the context menus, and
// the popup-menu service that shows a model (cmd::kShowPopupMenu).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "shell/command_handler.h"

class MPopupMenu;
class MZVPage;
class MZoneListener;
namespace platform {
class UiWindow;
}

class MMainMenu {
public:
    static MMainMenu& instance();
    // The application's replacement (cmd::kSoftKeyMenu), else the page's own menu when no
    // editable text input is focused, else a model built here.
    void rebuild(MZVPage* page);
    MPopupMenu* model() const { return model_; }
    static std::unique_ptr<MPopupMenu> buildModel(MZVPage* page);

private:
    MPopupMenu* model_ = nullptr;
    std::unique_ptr<MPopupMenu> owned_;
};

// The window menu: "New window" (with the flag), then the open windows'
// titles when there are more than one, and "Close window".
void buildWindowMenu(MPopupMenu& menu, bool withNewWindow);
// The phrase items: the marked phrases ("CMW") after a separator, commands
// cmd::kPhraseFirst on.
void appendPhraseItems(MPopupMenu& menu);
// A phrase's menu caption: one line, '.' as U+FF0E, and past a display
// width of 12 (2 for a character from 256 on) cut, with three U+FF0E.
CString phraseCaption(const CString& phrase);
// A caption taken from user data, made safe as one menu label: CR and LF
// become blanks, '.' becomes U+FF0E.
CString menuLabelOf(const CString& text);

// The input-method handler: the popup-menu service cmd::kShowPopupMenu (with the re-entry
// guard), cmd::kInputMethodNames and cmd::kInputMethodMenu (there are no input methods: no menu), screen rotation
// cmd::kRotateScreen (the view's width and height swap) and the program's end 2584.
class MInputMethodHandler : public MCommandHandler {
public:
    explicit MInputMethodHandler(platform::UiWindow& window) : window_(window) {}
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
    // Shows the model at its anchor (word0, word1; a negative coordinate
    // aligns the menu's right or bottom edge there) and runs the choice;
    // answers the command id chosen, 0 for none, -1 when dropped by the
    // re-entry guard.
    int showMenu(MPopupMenu& model);
    // The re-entry guard would drop a menu asked for now: a scripted run
    // waits it out before its next line, as a user's next press comes later.
    static bool guardOpen();

private:
    platform::UiWindow& window_;
    static inline uint32_t lastClose_ = 0;
    static inline bool guardArmed_ = false;
};

// The context kinds: 0 plain page, 1 text selection, 2 link, 4 image, 5
// image with a link (or the focused image), 6 text input, 7 other control.
// With a point (page coordinates) the region there counts, else the
// focused one.
int classifyContext(MZVPage* page, const POINT* pagePoint);
// Fills the context menu of the page at the point (or the focus).
void showContextMenu(MPopupMenu& menu, MZVPage* page, const POINT* pagePoint);
