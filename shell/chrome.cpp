#include "shell/chrome.h"

#include <mutex>
#include <optional>
#include <vector>

#include "layout/zv_page.h"
#include "profile/user_lists.h"
#include "shell/app_context.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/browser_window.h"
#include "shell/window_list.h"
#include "shell/ui_app.h"
#include "view/chrome_zones.h"
#include "view/list_view.h"
#include "view/soft_key_bars.h"
#include "view/title_bar_view.h"

namespace {

// The tool bars' rows {label, address, command, icon, 0}.
const MBtnItemRecord kToolBar1[] = {{u"Menu", nullptr, cmd::kMainMenu, 11, 0},
                                    {u"Start Page", nullptr, cmd::kStartPage, 12, 0},
                                    {u"Back", nullptr, cmd::kBack, 13, 0},
                                    {u"Forward", nullptr, cmd::kForward, 14, 0},
                                    {u"Refresh", nullptr, cmd::kRefresh, 18, 0},
                                    {u"Window", nullptr, cmd::kWindowMenu, 15, 0},
                                    {nullptr, nullptr, 0, 0, 0}};
// While a page loads the refresh button is the stop button, in words.
const MBtnItemRecord kStop = {u"Stop", nullptr, cmd::kStopLoading, -1, 2};
const MBtnItemRecord kZoom = {u"Zoom", nullptr, cmd::kSwitchOverview, 17, 0};
const MBtnItemRecord kNarrow = {u"Narrow", nullptr, cmd::kSwitchOverview, 16, 0};
const MBtnItemRecord kFindButtons[] = {
    {u"Next", nullptr, cmd::kFindNext, -1, 0}, {u"Stop", nullptr, cmd::kFindEntry, -1, 0}, {nullptr, nullptr, 0, 0, 0}};

}  // namespace

MChrome& MChrome::instance() {
    static MChrome chrome;
    return chrome;
}

void MChrome::createChromeViews() {
    if (exists()) return;
    titleBar_ = new MTitleBarView;
    bottomBar_ = new MMapBarView;
    for (int i = 0; i < 3; ++i) {
        toolBars_[i].clear();
        toolBars_[i].addItems(kToolBar1);
    }
    toolBars_[1].add(kZoom);
    toolBars_[2].add(kNarrow);
    for (int i = 0; i < 3; ++i) {
        stopBars_[i].clear();
        for (const MBtnItemRecord* r = kToolBar1; r->text; ++r) stopBars_[i].add(r->id == cmd::kRefresh ? kStop : *r);
    }
    stopBars_[1].add(kZoom);
    stopBars_[2].add(kNarrow);
    // The find field starts with the newest text of the find history.
    findBar_ = new MChildBarView(MUserLists::lastPfhEntry());
    findButtons_.clear();
    findButtons_.addItems(kFindButtons);
    windowList_ = new MWindowListView;
    windowList_->setSoftKeyBar(bottomBar_);
    windowListZone_ = new MWinZone(windowList_);
    lastPublished_ = -1;
    softKeyState_ = -1;
}

void MChrome::destroyViews() {
    if (windowListZone_) windowListZone_->release();
    if (windowList_) windowList_->release();
    if (findBar_) findBar_->release();
    if (bottomBar_) bottomBar_->release();
    if (titleBar_) titleBar_->release();
    windowListZone_ = nullptr;
    windowList_ = nullptr;
    findBar_ = nullptr;
    bottomBar_ = nullptr;
    titleBar_ = nullptr;
}

void MChrome::addZonesTo(MZoneView* window, MWindowView* ownBar) {
    if (!window) return;
    if (!exists()) {
        if (ownBar) window->addChild(new MWinZone(ownBar));
        return;
    }
    windowListZone_->addRef();
    window->addChild(windowListZone_);
    window->addChild(new MWinZone(ownBar ? ownBar : static_cast<MWindowView*>(bottomBar_)));
    if (titleBar_) window->addChild(new MWinZone(titleBar_));
    window->addChild(new MWinZone(findBar_));
}

const char16_t* MChrome::captionOf(int state) {
    switch (state) {
    case 0: return u"Stop";
    case 1: return u"Forward";
    case 2:
    case 4: return u"Back";
    case 3: return u"";
    case 5: return u"Narrow";
    case 6: return u"Switch";
    case 8: return u"\u041E\u041A";  // Cyrillic, as the boxes' "ОК"
    default: return nullptr;
    }
}

bool MChrome::getSoftKeyCaption(int state, CString* out) {
    if (MZVPage* p = MUIApp::instance().currentPage(); p && !p->softKeyCaption.IsEmpty()) {
        softKeyState_ = 7;
        if (out) *out = p->softKeyCaption;
        return true;
    }
    if (state == softKeyState_) return false;
    softKeyState_ = state;
    const char16_t* c = captionOf(state);
    if (!c) return false;
    if (out) *out = c;
    return true;
}

bool MChrome::bottomBarShown() const { return bottomBar_ && bottomBar_->state(0, 0) != 0; }

bool MChrome::bottomBarHasPageKeys() const { return bottomBarShown() && bottomBar_->getChildCount() == 2; }

void MChrome::getSoftKeyRects(const RECT& window, RECT* out) {
    if (!out) return;
    *out = window;
    if (bottomBarShown()) out->bottom = bottomBar_->viewRect().top + 1;
    if (titleBar_ && titleBar_->isShown(0, 0)) out->top = titleBar_->viewRect().bottom;
}

void MChrome::notifyChromeChanged() {
    MUIApp::instance().postCommand(cmd::kBarsChanged, 0, nullptr);
    if (titleBar_) titleBar_->invalidate(false);
}

void MChrome::postChromeUpdate() {
    for (MWindowView* v : {static_cast<MWindowView*>(bottomBar_), static_cast<MWindowView*>(findBar_),
                           static_cast<MWindowView*>(windowList_), titleBar_})
        if (v) v->setDirty();
    MUIApp::instance().sendCommand(cmd::kRelayout, 0, nullptr);
}

namespace {

// Sends the bar's items to a view as item records (cmd::kSetBarItems); with `lock`, the
// strings are copied under it first (a page's bar may be replaced as soon
// as the page's lock is left). Answers the bar's change stamp, or -1.
int sendItems(MContainerView& view, const MBtnBar* source, MZVPage::ShownLock* lock) {
    std::vector<CString> texts;
    std::vector<MBarItemRecord> records;
    int stamp = -1;
    if (source) {
        stamp = source->changeStamp();
        texts.reserve(size_t(source->count()) * 2);
        for (int i = 0; i < source->count(); ++i) {
            const MBtnItem* it = source->at(i);
            texts.push_back(it->text);
            texts.push_back(it->second);
        }
        for (int i = 0; i < source->count(); ++i) {
            const MBtnItem* it = source->at(i);
            const CString& second = texts[size_t(i) * 2 + 1];
            records.push_back(MBarItemRecord{texts[size_t(i) * 2].c_str(), second.IsEmpty() ? nullptr : second.c_str(),
                                             it->id, it->image, it->kind});
        }
    }
    if (lock) lock->unlock();
    MBarItems items{records.data(), int(records.size())};
    view.onCommand(cmd::kSetBarItems, commandArgument<cmd::kSetBarItems>(&items));
    return stamp;
}

}  // namespace

void MChrome::publishItems(MBtnBar& source) {
    if (source.changeStamp() == lastPublished_ || !bottomBar_) return;
    lastPublished_ = sendItems(*bottomBar_, &source, nullptr);
}

int MChrome::publishPageBar(MContainerView& bar, MZVPage* page, int lastStamp) {
    // The bar, not the lines: a layout going on is left to go on.
    std::optional<MZVPage::ShownLock> g;
    const MBtnBar* own = nullptr;
    if (page) {
        g.emplace(*page);
        own = page->getButtonBar();
        if (own && own->count() == 0) own = nullptr;
    }
    // A page without soft keys of its own is stamped 0: the bar's own keys.
    const int stamp = own ? own->changeStamp() : 0;
    if (stamp == lastStamp) return stamp;
    sendItems(bar, own, g ? &*g : nullptr);
    return stamp;
}

void MChrome::updateFromPage(MZVPage* page) {
    if (!exists()) return;
    if (windowList_ && windowList_->state(0, 0)) windowList_->setState(0);
    // While the tabs hold the keyboard focus, a page that comes up (another
    // window's, the next one loaded) leaves it with them; once they do not,
    // it has it. A page over the others locks the tabs and keeps its own.
    if (page && titleBar_) {
        if (!titleBar_->isShown(0, 0))
            page->setFlag109(false);
        else if (!page->overlay)
            page->setFlag109(true);
    }
    publishFor(page);
}

void MChrome::publishFor(MZVPage* page) {
    if (!exists()) return;
    // A page with soft keys of its own (a confirm, a cancel, its menu)
    // shows them on the bottom bar, where the soft keys and the pen reach
    // them. Wide server pages get the zoom (normal view) or narrow
    // (overview) button; every other page the plain bar.
    int bar = 0;
    if (page) {
        // Its job may still be writing the page's size. Asked on every
        // paint: a layout going on is left to go on.
        MZVPage::ShownLock g(*page);
        const MBtnBar* own = page->getButtonBar();
        if (own && own->count() > 0) {
            if (own->changeStamp() != lastPublished_) lastPublished_ = sendItems(*bottomBar_, own, &g);
            return;
        }
        if (page->serverFormat && page->isTall()) bar = page->zoomSuspended ? 2 : 1;
    }
    MBrowserWindow* w = MWindowList::instance().current();
    publishItems(w && w->isLoading() ? stopBars_[bar] : toolBars_[bar]);
}
