// The dialog host: the "ext:dlg:" addresses (the yes/no box, closing) and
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
