/*
 * Answers two commands: one sends the host to the address-input page, the other runs a check list
 * to its end on a clamped copy of the request and, if confirmed, passes the result on through the
 * host before returning.
 */
#include "shell/url_input_handler.h"

#include <algorithm>
#include <vector>

#include "layout/input_controls.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/ui_app.h"
#include "view/check_list_view.h"

intptr_t MUrlInputHandler::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    switch (id) {
    case cmd::kUrlInput:
        if (host) host->openUrl(CString(u"ext:page:urlinput"));
        return 1;
    case cmd::kSelectList: {
        const auto* request = commandObject<cmd::kSelectList>(argument);
        if (!request) return -1;
        // One list at a time: a request from inside the list is refused.
        if (busy_) return -1;
        // The count, the texts and the flags are the page's: use only what
        // all three hold.
        const size_t n = std::min({size_t(std::max(request->count, 0)), request->texts.size(), request->selected.size(),
                                   size_t(MCheckListView::kMaxRows)});
        // A count of 5 with 4 texts and 6 flags gives at most 4 rows; a negative count gives none,
        // as it is raised to 0 before the unsigned cast.
        std::vector<CString> rows(request->texts.begin(), request->texts.begin() + ptrdiff_t(n));
        std::vector<int32_t> checked(request->selected.begin(), request->selected.begin() + ptrdiff_t(n));
        busy_ = true;
        MCheckListView list(window_, MUIApp::instance().getDefaultFont(), std::move(rows), std::move(checked));
        const bool ok = list.run();
        busy_ = false;
        MUIApp::instance().repaint(false);
        if (ok && host) {
            // The reply borrows the list's own check array, and both are locals, so a receiver
            // must copy what it keeps before sendCommand returns.
            MSelectListReply reply{request->name, request->control, int32_t(n), list.checks().data()};
            host->sendCommand(cmd::kSelectListReply, commandArgument<cmd::kSelectListReply>(&reply));
        }
        // Cancelling also returns 1; only the absence of a reply tells it apart.
        return 1;
    }
    default: return -1;
    }
}
