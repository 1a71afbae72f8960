/*
 * Turns a stored link list into a tab bar docked on the page being built. The parsed list supplies
 * the tabs, while the record's raw bytes decide whether the state shared with earlier bars still
 * applies. If either lookup fails, the page goes on without a bar and the service is asked once.
 * The process-wide state is touched only under its lock, which is released before the message is
 * sent or the view is built.
 */
#include "pages/site_bar_block.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/server_param_store.h"
#include "shell/chrome.h"
#include "support/shell_services.h"
#include "view/chrome_zones.h"
#include "view/side_bar_view.h"

namespace {

// The list the bars were last built from, and what its bars share (the
// current tab and the focus): a new list starts afresh.
struct SiteBarState {
    std::mutex lock;
    std::string raw;
    std::shared_ptr<MSideBarView::Shared> shared;
    bool askedService = false;
};

SiteBarState& state() {
    static SiteBarState s;
    return s;
}

}  // namespace

int buildSiteBarBlock(MTypeSet* ts, const CString& key, const CString& address) {
    MZVPage* page = ts ? ts->getPage() : nullptr;
    if (!page) return 0;
    MServerParamStore& store = MServerParamStore::instance();
    MPBResState record;
    MPBLinkList list;
    if (!store.getRecord(key, record) || !store.getValue(key, list)) {
        bool ask = false;
        {
            std::lock_guard<std::mutex> g(state().lock);
            ask = !state().askedService;
            state().askedService = true;
        }
        // Sent outside the lock: if handling it led back here on the same thread, the
        // non-recursive mutex would deadlock.
        if (ask) IUIApp::instance().sendUserMessage(CString(u"ext:zv:querry"), nullptr);
        return 0;
    }
    ts->setLinksPlain(true);
    std::shared_ptr<MSideBarView::Shared> shared;
    {
        std::lock_guard<std::mutex> g(state().lock);
        const uint8_t* data = record.res_data.data();
        const std::string raw =
            data ? std::string(reinterpret_cast<const char*>(data), size_t(record.res_data.size())) : std::string();
        // Equal bytes keep the same object, so tab and focus carry over from page to page. Changed
        // bytes install a new one, and an older holder keeps its own through the shared pointer.
        if (!state().shared || raw != state().raw) {
            state().raw = raw;
            state().shared = std::make_shared<MSideBarView::Shared>();
        }
        shared = state().shared;
    }
    std::vector<MBarListEntry> tabs;
    for (int i = 0; i < list.items.size(); ++i) {
        const MPBLinkItem& item = list.items.get(i);
        MBarListEntry e;
        e.text = item.lkname;
        e.secondText = item.lkurl;
        e.image.assign(item.lkdata.data(), item.lkdata.data() + item.lkdata.size());
        tabs.push_back(std::move(e));
    }
    auto* bar = new MSideBarView(shared);
    bar->load(tabs);
    bar->markCurrent(page->getAddress());
    // A column where the platform has room for one; a row under a chrome
    // bar that holds the soft keys.
    const bool barActive = MChrome::instance().exists() && MChrome::instance().bottomBarShown();
    bar->layout(barActive ? 0 : IUIApp::instance().isPlatformFlagSet());
    if (bar->hasContent()) {
        auto g = page->lock();
        page->addChild(new MWinZone(bar));
    }
    // Gives up the creator's reference on both paths, whether or not a zone took the bar.
    bar->release();
    page->siteKey = key;
    page->siteAddress = address;
    return 1;
}
