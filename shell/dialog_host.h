// The dialog host: the "ext:dlg:" addresses (the yes/no box, the shortcut
// keys' help, closing), the "ext:script:" addresses of the dialog page that
// is open, and the choice box of command 5920.
//
// A dialog is one of the program's own pages shown in a popup window over
// the current window (MPopupWnd), modal: the message page (MMsgPage) for
// choices and the shortcut help page (MShortcutPage). "ext:dlg:close"
// closes the open one with cmd::kDialogYes (":c" cmd::kDialogCancel, ":n" cmd::kDialogNo); one closed by
// Escape, Back or the right soft key gives 3845. While a dialog runs,
// cmd::kFrameDeactivating is swallowed, and a dialog asked for inside it is refused with -1
// rather than shown over (or in place of) the one running. An answer
// outside the rows counts as a cancel.
#pragma once

#include "platform/command_ids.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "shell/command_handler.h"
#include "shell/local_page.h"

namespace platform {
class UiWindow;
}
class MPopupWnd;

// The shortcut keys' help: a heading line "Single" / "Combination keys" with
// the prefix key ('1', '3' or '0' when it is one of those, else '#'), then a
// line a key: "k:" and its single-press action (none for '#'), a tab, and
// its combination action.
CString shortcutHelpText(int prefixKey, const int32_t single[12], const int32_t combination[12]);

// The message page: the title (when there is one) as a heading in the
// skin's title colours, the message as text, then a button a row, each
// "ext:script:close:<row>"; with no rows one "ОК" button (Cyrillic). Its value is the
// row pressed, -1 until one is.
class MMsgPage : public MLocalPage {
public:
    // Units of a title or message shown; the rest is cut (never half a
    // surrogate pair).
    static constexpr int kMaxMessage = 4096;
    MMsgPage(const CString& title, const CString& message, std::vector<CString> rows);
    int value() const { return value_; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
    // The title on the box's strip.
    bool hasTitleStrip() const override { return true; }

private:
    CString title_, message_;
    std::vector<CString> rows_;
    int value_ = -1;
};

// The shortcut keys' help: the keys with their two actions in two columns
// and a "Close" button ("ext:dlg:close:n").
class MShortcutPage : public MLocalPage {
protected:
    int onScript(const CString& url, MZoneListener* host) override { return (void)url, (void)host, -1; }
    void buildPage(MTypeSet* typeset) override;
    // The title on the box's strip.
    bool hasTitleStrip() const override { return true; }
};

struct MChoiceBox;

class MExtDlgRouter : public MCommandHandler {
public:
    // Rows of a choice box shown; a request with more shows these.
    static constexpr int kMaxChoiceRows = 256;
    explicit MExtDlgRouter(platform::UiWindow& window) : window_(window) {}
    int handleUrl(const CString& url, MZoneListener* host) override;
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
    bool busy() const { return busy_; }

private:
    int handleDlgUrl(const CString& url, MZoneListener* host);
    int showDialog(const CString& kind, const CString& url, MZoneListener* host);
    // Shows the page modally and answers how it was closed (cmd::kDialogYes to cmd::kDialogNo), or
    // -1 when a dialog already runs.
    int runPopup(std::shared_ptr<MLocalPage> page);

    // The box offered to the companion library (title, message and up to
    // ten labels); its answer, -1 when it showed none.
    static constexpr int kCompanionLabels = 10;
    int companionChoice(const MChoiceBox& box, int count);
    platform::UiWindow& window_;
    bool busy_ = false;
    MPopupWnd* popup_ = nullptr;
    int result_ = cmd::kDialogYes;
};
