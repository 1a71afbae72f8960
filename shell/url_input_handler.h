// The URL input handler: a member of the command chain, after the edit box
// handler. cmd::kUrlInput opens the address-input page; cmd::kSelectList shows a multiple
// select's options as a check list (view/check_list_view.h) and, when the
// user confirms, sends the checks back as cmd::kSelectListReply for the tool handler to put
// into the select.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "shell/command_handler.h"

class MControl;
namespace platform {
class UiWindow;
}

// The argument of cmd::kSelectListReply: the select (by its control, or by name when no
// control is given) and one 0/1 an option.
struct MSelectListReply {
    CString name;
    MControl* control = nullptr;
    int32_t count = 0;
    const int32_t* results = nullptr;
};

class MUrlInputHandler : public MCommandHandler {
public:
    explicit MUrlInputHandler(platform::UiWindow& window) : window_(window) {}
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;

private:
    platform::UiWindow& window_;
    bool busy_ = false;
};
