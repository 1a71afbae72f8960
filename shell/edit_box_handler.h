// The edit box handler: a member of the command chain that keeps the one
// live inline edit (CCEdit) a form field of the page is typed in, and the
// view's way to it: keys, typed text and pen downs go to the edit first
// while it is shown, and the view draws it over the page.
//
// Commands: cmd::kOpenEditor opens the edit for a field (or moves it and takes the
// field's text when it is open for that field already), cmd::kActivateFocused opens it again
// for the focused text field, cmd::kCloseEditor closes it for a field, cmd::kEditControlId and cmd::kEditInputMode
// answer its field and input mode, cmd::kEditInsertAt to cmd::kEditNothing work on its selection and text,
// cmd::kPasteToPage closes it and asks for the clipboard page, cmd::kClipboard asks for the clipboard page,
// cmd::kTextInput turns the system's text input on or off (answered -1, so that others see it too). Closing sends
// cmd::kEditClosed with the text; every change sends cmd::kEditChanged, so the field holds what is typed at once.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/input_controls.h"
#include "platform/command_ids.h"
#include "platform/cstring.h"
#include "shell/command_handler.h"

class CCEdit;
class MDrawer;
namespace platform {
class UiWindow;
}

// cmd::kClipboardPage and cmd::kEditSetSel: the field and a selection.
struct MEditSelectionRecord {
    intptr_t controlId = 0;
    int start = 0;
    int end = 0;
};

// cmd::kEditInsertAt: a text put in at a selection (the selection read back into it).
struct MEditInsertRecord {
    intptr_t pageControl = 0;
    int start = 0;
    int end = 0;
    CString text;
};

class MEditBoxHandler : public MCommandHandler {
public:
    explicit MEditBoxHandler(platform::UiWindow& window);
    ~MEditBoxHandler() override;
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;

    // Input while the edit is shown; true when the edit took it.
    bool onKeyDown(int key, bool shift = false);
    bool onChar(char16_t unit);
    // The input method's composition changed (empty: it ended).
    bool onComposition(const CString& text, int cursor);
    bool onPenDown(int x, int y);
    // Whether the point falls on the open edit's selected text.
    bool penOnSelection(int x, int y);
    // Over the page, after it.
    void draw(MDrawer* drawer);
    CCEdit* edit() const { return edit_.get(); }
    // Reads the text, hides and deletes the edit, reports cmd::kEditClosed and turns the
    // text input off. Nothing when no edit is live.
    void closeEdit();

private:
    void showTextInput(bool on);
    void edited();

    platform::UiWindow& window_;
    std::unique_ptr<CCEdit> edit_;
    int inputMode_ = 0;
};
