// The dialog host: the "ext:dlg:" addresses (the yes/no box, the shortcut
// keys' help, closing) and
// the choice box of command 5920, shown over the view in a modal loop that
// keeps serving the queue. A dialog asked for while one runs answers -1;
// an answer outside the rows counts as a cancel.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "shell/command_handler.h"

namespace platform {
class UiWindow;
}

// The shortcut keys' help: a heading line "Single" / "Combination keys" with
// the prefix key ('1', '3' or '0' when it is one of those, else '#'), then a
// line a key: "k:" and its single-press action (none for '#'), a tab, and
// its combination action.
CString shortcutHelpText(int prefixKey, const int32_t single[12], const int32_t combination[12]);

class MExtDlgRouter : public MCommandHandler {
public:
    explicit MExtDlgRouter(platform::UiWindow& window) : window_(window) {}
    int handleUrl(const CString& url, MZoneListener* host) override;
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
    bool busy() const { return busy_; }

private:
    int handleDlgUrl(const CString& url, MZoneListener* host);
    int showDialog(const CString& kind, const CString& url, MZoneListener* host);

    platform::UiWindow& window_;
    bool busy_ = false;
    int result_ = 3844;
};
