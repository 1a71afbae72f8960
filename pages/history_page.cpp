/*
 * Lists the visits as rows whose addresses reopen them, and empties the list on request. buildPage
 * takes the entries from the application's history each time it runs; onScript clears that history
 * and reloads, which brings buildPage round again with an empty list.
 */
#include "pages/history_page.h"

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "profile/history_list.h"
#include "net/service_context.h"
#include "render/button_bar.h"
#include "render/image.h"
#include "pages/block_controls.h"
#include "platform/command_ids.h"
#include "shell/ui_app.h"
#include "support/string_tokenizer.h"

void MHistoryManPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    // An internal page: the window's stack keeps it aside (pending), so Back
    // returns to the page it was opened from and the list is not lengthened.
    page->internalPage = 1;
    page->localPage = 1;
    page->request().url = u"ext:page:historyman";
    ts->setPageTitle(CString(u"History"));
    std::unique_ptr<MImage> image = uiImage(kRowImage);
    // The pointer is taken before ownership moves to the page; it is null when there is no image,
    // and the rows then have no icon.
    MImage* icon = image.get();
    if (image) page->addOwnedObject(std::move(image));
    // A copy: load threads may add while the page is built.
    MHistoryList* history = IAppContext::instance().history();
    // The empty vector in the other branch makes the whole expression a temporary copy, which
    // lives until the loop ends. Without a history the loop has nothing to do.
    for (const MHistoryEntry& e : history ? history->entries() : std::vector<MHistoryEntry>()) {
        auto* row = new MBlockControl;
        const CString text = e.title.IsEmpty() ? CString(u"Untitled") : e.title;
        // The prefix records how the page was reached, so a direct visit is reopened through
        // "local" and any other through "zv".
        row->setup(ts->currentFont(), text, CString(e.direct ? u"ext:go:local:" : u"ext:go:zv:") + e.url, icon);
        row->key = CString(u"file:") + text;
        ts->addControl(row);
    }
    static const MBtnItemRecord bar[] = {
        {u"Clear", u"ext:script:clearall", -1, -1, 2},
        {u"Back", nullptr, cmd::kBack, -1, 0},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

int MHistoryManPage::onScript(const CString& url, MZoneListener* host) {
    (void)host;
    if (!url.StartsWith(u"ext:script:")) return -1;
    const FieldRecord f = splitFields(url, false);
    MHistoryList* history = IAppContext::instance().history();
    // The tests run left to right, so the question appears only for "clearall" with something to
    // clear. Any answer but OK keeps the list.
    if (f.field[2] == u"clearall" && history && history->count() > 0 &&
        askForPage(getPage(), CString(u"Clear all browse history?"), CString(u"Tips"), BoxKind::kOkCancel) ==
            BoxAnswer::kOk) {
        history->clear();
        reload();
    }
    return 1;
}
