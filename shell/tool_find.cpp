// Find in page: the find bar (or the full-screen entry without one), the
// find text and find next.
#include "shell/tool_handler.h"

#include "layout/zv_page.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "platform/ui.h"
#include "profile/user_lists.h"
#include "layout/input_controls.h"
#include "shell/chrome.h"
#include "view/soft_key_bars.h"

using tools::redraw;
using tools::send;

namespace {

// Finds the text from the page's find position on (forward) or back; the
// match becomes the page's selection and is scrolled into view.
void findOnPage(MZVPage* page, const CString& text, bool forward, MZoneListener* host) {
    if (!page || text.IsEmpty()) return;
    MSelectionRecord at = page->selection;
    if (!page->findText(text, at, forward)) return;
    MUserLists::addPfhEntry(text);
    page->revealSelection(at, 20);
    redraw(host);
}

}  // namespace

intptr_t MFindTools::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    MZVPage* page = pageOfHost(host);
    switch (id) {
    case cmd::kFind: {
        MChildBarView* bar = MChrome::instance().findBar();
        if (!bar) {
            // No find bar: the full-screen entry asks for the text.
            MEditorRecord entry;
            entry.value = MUserLists::lastPfhEntry();
            entry.control = reinterpret_cast<MControl*>(cmd::kFindEntry);
            entry.rect = RECT{0, 0, -1, -1};
            send(host, cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&entry));
            return 1;
        }
        const bool opening = !bar->state(0, 0);
        bar->setState(opening ? 1 : 0);
        // The bar docks at the top (or leaves): the window lays out again.
        MChrome::instance().postChromeUpdate();
        // An opened bar's field takes the keys at once: the text typed next
        // is what is found (the box follows the field once it is laid out).
        if (opening && bar->state(0, 0)) bar->edit()->setEditing(true);
        redraw(host);
        return 1;
    }
    case cmd::kFindNext: {
        MChildBarView::FindRequest next{findText(), 1};
        send(host, cmd::kFindText, commandArgument<cmd::kFindText>(&next));
        return 1;
    }
    case cmd::kFindText:
        if (const auto* req = commandObject<cmd::kFindText>(argument))
            findOnPage(page, req->text, req->forward != 0, host);
        return 1;
    case cmd::kFindEntry:
        if (argument) {
            findText() = *commandObject<cmd::kFindEntry>(argument);
        } else {
            findText() = CString();
            if (page) {
                auto g = page->lock();
                page->selection.clear();
            }
        }
        redraw(host);
        return 1;
    default: return -1;
    }
}
