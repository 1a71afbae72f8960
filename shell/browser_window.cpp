#include "shell/browser_window.h"

#include "shell/key_road.h"

#include "render/drawer.h"
#include "view/markup_view_engine.h"
#include "view/chrome_zones.h"
#include "view/list_view.h"
#include "view/scroll_bar_zone.h"
#include "view/fit_width_view_engine.h"
#include "view/part_zv6_view_engine.h"
#include "view/soft_key_bars.h"
#include "view/view_engine.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "document/script_action.h"
#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/input_controls.h"
#include "layout/zv_page.h"
#include "net/load_bean.h"
#include "net/page_request.h"
#include "profile/user_settings.h"
#include "shell/chrome.h"
#include "shell/command_handler.h"
#include "shell/main_handler.h"
#include "shell/page_services.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "support/log.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

// A reference on the page shown while its script or a key works on it: what
// they run may show a box whose loop replaces or drops the page.
class PageHold {
public:
    explicit PageHold(MZVPage* page) : page_(page) {
        if (page_) page_->addRef();
    }
    ~PageHold() {
        if (page_) page_->release();
    }
    PageHold(const PageHold&) = delete;
    PageHold& operator=(const PageHold&) = delete;

private:
    MZVPage* page_;
};

std::atomic<int> g_liveWindows{0};

// The leases of the jobs that keep windows alive (see the class comment).
struct Lease {
    ILoadBean* job;
    MBrowserWindow* window;
};
std::mutex g_leaseLock;
std::vector<Lease> g_leases;

void takeLease(ILoadBean* job, MBrowserWindow* window) {
    job->addRef();
    window->addRef();
    std::lock_guard<std::mutex> g(g_leaseLock);
    g_leases.push_back({job, window});
}

bool startsWith(const CString& s, const char16_t* prefix) { return CString_startsWith(s, prefix); }

}  // namespace

bool MBrowserWindow::dropLease(ILoadBean* job) {
    Lease lease{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> g(g_leaseLock);
        auto it = std::find_if(g_leases.begin(), g_leases.end(), [job](const Lease& l) { return l.job == job; });
        if (it == g_leases.end()) return false;
        lease = *it;
        g_leases.erase(it);
    }
    // A job dropped unrun by the queue must not leave its window loading.
    if (ILoadBean* mine = lease.window->takeJobLocked(job)) mine->release();
    lease.job->release();
    lease.window->release();  // may free the window
    return true;
}

int MBrowserWindow::liveWindows() { return g_liveWindows.load(); }

MBrowserWindow::MBrowserWindow(MContainerView* ownBar) : host_(std::make_unique<MWindowHost>(this)), ownBar_(ownBar) {
    ++g_liveWindows;
    // The stack starts with a blank page: the page a new window shows.
    current_ = stack_.current();
    // The chrome's bars (when the engine made them), then this window's
    // load-progress strip.
    MChrome& chrome = MChrome::instance();
    chrome.addZonesTo(this, ownBar_);
    addChild(new MSpBarZone(host_.get(), ownBar_ ? ownBar_ : chrome.bottomBar()));
}

MBrowserWindow::~MBrowserWindow() {
    // What goes with the window may still dispatch to it (a page's popup
    // closing sends its command to this window, and the dispatch holds the
    // window): a count above zero keeps such a hold from freeing it again.
    MZoneView::addRef();
    // A lease keeps the window alive while a job may call it, so no job is
    // running for it here; a current job that never started is let go.
    if (ILoadBean* job = takeJobLocked(nullptr)) {
        job->cancel();
        job->release();
    }
    // The pages go first, while the host they call still exists: a field
    // being edited tells the window its editor closes as its page goes, and
    // a page someone else still holds has closed its popups by then.
    current_.store(nullptr, std::memory_order_release);
    for (int i = 0; MZVPage* p = stack_.at(i); ++i) p->closePopups();
    stack_.releasePages();
    // The view engines are shared by the windows and outlive them: none may
    // keep this host, nor a timer that asks it, once it goes.
    for (int mode = 0; mode < 4; ++mode) getViewEngine(mode)->forgetSource(host_.get());
    host_.reset();
    if (ownBar_) ownBar_->release();
    --g_liveWindows;
}

MZoneListener* MBrowserWindow::getHost() { return host_.get(); }

CString MBrowserWindow::title() {
    MZVPage* p = currentPage();
    if (!p) return CString();
    // A loader may still be setting it; a layout going on is left to go on.
    MZVPage::ShownLock g(*p);
    return p->title;
}

void MBrowserWindow::repaint() { host_->notifyBusy(0, -1, 0); }

// ---- load jobs

ILoadBean* MBrowserWindow::takeJobLocked(ILoadBean* onlyThis) {
    tovalib::MLockGuard g(lock_);
    if (!job_ || (onlyThis && job_ != onlyThis)) return nullptr;
    ILoadBean* job = job_;
    job_ = nullptr;
    return job;
}

int MBrowserWindow::setLoadJob(ILoadBean* job) {
    stopLoading();
    if (!job) return 1;
    takeLease(job, this);
    job->addRef();
    ILoadBean* old;
    {
        tovalib::MLockGuard g(lock_);
        old = job_;
        job_ = job;
    }
    if (old) old->release();
    // The bar's refresh button becomes its stop button.
    if (isActive()) MChrome::instance().publishFor(currentPage());
    return 1;
}

void MBrowserWindow::stopLoading() {
    // Even with no job left: its page may be on its way to the stack.
    ++loadTicket_;
    if (ILoadBean* job = takeJobLocked(nullptr)) {
        job->cancel();
        // A job still waiting in the queue will never run: its lease goes now.
        if (MLoadJobQueue::instance().remove(job)) dropLease(job);
        job->release();
        if (isActive()) MChrome::instance().publishFor(currentPage());
    }
    repaint();
}

bool MBrowserWindow::isLoading() {
    tovalib::MLockGuard g(lock_);
    return job_ != nullptr;
}

ILoadBean* MBrowserWindow::loadJob() {
    tovalib::MLockGuard g(lock_);
    if (job_) job_->addRef();
    return job_;
}

int MBrowserWindow::onLoadStarted() {
    if (!loadEvent_.wait(kLoadWaitMs)) loadEvent_.set();
    MChrome::instance().notifyChromeChanged();
    return 1;
}

void MBrowserWindow::onLoadFinished(ILoadBean* job) {
    ILoadBean* mine = takeJobLocked(job);
    loadEvent_.set();
    MChrome::instance().notifyChromeChanged();
    // Only invalidates from a load thread: never a send while a lock is held.
    if (mine) IUIApp::instance().repaint(false);
    if (mine) mine->release();
    // Last: the lease may hold the window's last reference.
    dropLease(job);
}

// ---- pages and activation

void MBrowserWindow::showPage(MZVPage* page) {
    current_.store(page, std::memory_order_release);
    if (isActive()) barsFollow(page);
}

void MBrowserWindow::barsFollow(MZVPage* page, bool shown) {
    if (shown)
        MChrome::instance().updateFromPage(page);
    else
        MChrome::instance().publishFor(page);
    if (ownBar_) ownBarStamp_ = MChrome::publishPageBar(*ownBar_, page, ownBarStamp_);
}

bool MBrowserWindow::jumpToAnchor(const CString& target) {
    MZVPage* p = currentPage();
    const int hash = target.ReverseFind(u'#');
    if (!p || hash < 0 || hash + 1 >= target.GetLength()) return false;
    if (hash > 0) {
        // Only the page's own address, whatever fragment it was asked with.
        CString own = p->request().finalUrl.IsEmpty() ? p->request().url : p->request().finalUrl;
        if (const int at = own.ReverseFind(u'#'); at >= 0) own = own.Left(at);
        if (target.Left(hash) != own) return false;
    }
    const MScrollState before = p->getScrollState();
    CString name = target.Mid(hash + 1);
    if (!p->restoreState(name, 0)) {
        const CString decoded = urlDecode(name.view());
        if (decoded == name || !p->restoreState(decoded, 0)) return false;
    }
    if (jumps_.size() >= kMaxJumps) jumps_.erase(jumps_.begin());
    jumps_.emplace_back(p->serial, before);
    return true;
}

bool MBrowserWindow::jumpedOnPage() {
    MZVPage* p = currentPage();
    return p && !jumps_.empty() && jumps_.back().first == p->serial;
}

bool MBrowserWindow::returnFromJump() {
    if (!jumpedOnPage()) return false;
    MZVPage* p = currentPage();
    p->setScrollState(jumps_.back().second);
    jumps_.pop_back();
    return true;
}

void MBrowserWindow::onActivate() {
    barsFollow(currentPage());
    active_ = true;
}

void MBrowserWindow::onDeactivate() {
    if (MZVPage* p = currentPage()) p->closeFocusedPopup();
    active_ = false;
}

void MBrowserWindow::stopAndRelease() {
    closed_.store(true, std::memory_order_release);
    stopLoading();
    release();
}

int MBrowserWindow::findLoadedPage(const MPageRequest& request) {
    if (request.background) return -1;
    stopLoading();
    const int i = stack_.findByRequest(request);
    if (i <= 0) return -1;
    stack_.switchTo(i);
    host_->showPage(stack_.current());
    return 1;
}

namespace {
CString& startPageUrl() {
    static CString url;
    return url;
}
}  // namespace

void MBrowserWindow::setStartPage(const CString& url) { startPageUrl() = url; }

void MBrowserWindow::openStartPage() {
    // A page named by setStartPage, else the start page file, else the
    // built-in "homepage". The start page itself is not a visit.
    const CString url = startPageUrl().IsEmpty() ? IPageServices::instance().startPageAddress() : startPageUrl();
    if (!url.StartsWith(u"file://")) {
        host_->openUrl(url);
        return;
    }
    MPageRequest req;
    req.url = url;
    req.fetchMode = fetch_mode::kDirect;
    req.noHistory = 1;
    // The program's own file, whichever page asked for the start page.
    UrlAccess::Scope scope(UrlOrigin::kInternal);
    host_->loadRequest(&req);
}

int MBrowserWindow::tickRefresh(int elapsed) {
    MZVPage* p = currentPage();
    if (!p || p->refreshInterval <= 0 || isLoading()) return 1;
    if (p->refreshElapsed >= p->refreshInterval) {
        host_->sendCommand(cmd::kRefresh, 0);
        p->refreshElapsed = 0;
    } else {
        p->refreshElapsed += elapsed;
    }
    return 1;
}

// ---- commands and URLs

intptr_t MBrowserWindow::onCommand(int id, intptr_t argument) {
    // The window-list panel first.
    if (MWindowListView* panel = MChrome::instance().windowList())
        if (intptr_t r = panel->onCommand(id, argument); r != -1) return r;
    if (id == cmd::kBack && returnFromJump()) {
        repaint();
        return 1;
    }
    if (intptr_t r = stack_.onCommand(id, argument, host_.get()); r != -1) return r;
    // The focused control first: an open drop-down list or edit box takes
    // the keys it works with before the page scrolls or goes back.
    if (MZVPage* p = currentPage())
        if (auto* control = dynamic_cast<MControl*>(p->getFocusedResource())) {
            p->addRef();  // what the control opens may replace the page
            const intptr_t r = control->onNotify(id, argument, this);
            p->release();
            if (r != -1) return r;
        }
    if (MZVPage* p = currentPage())
        if (IScriptAction* script = p->getScriptAction()) {
            const PageHold hold(p);
            script->setSink(host_.get());
            if (intptr_t r = script->doEvent(id, argument, this); r != -1) return r;
        }
    // Then the page's own zones (a side bar).
    if (MZVPage* p = currentPage()) {
        p->addRef();
        const intptr_t r = p->onCommand(id, argument, intptr_t(host_.get()));
        p->release();
        if (r != -1) return r;
    }
    if (intptr_t r = MZoneView::onCommand(id, argument, intptr_t(host_.get())); r != -1) return r;
    if ((id >= cmd::kEngineFirst && id <= cmd::kPageDown) || (id >= cmd::kScrollLeft && id <= cmd::kEngineLast)) {
        selectViewEngine()->onCommand(id, argument);
        return 1;
    }
    switch (id) {
    case cmd::kEngineReserved1:
    case cmd::kEngineReserved2: return 1;
    case cmd::kTopOrBottom:
        selectViewEngine()->onCommand(id, argument);
        repaint();
        return 1;
    case cmd::kKeyPress: return onKey(int(argument));
    case cmd::kMenuKey: onKey(VK_SOFT_RIGHT); return 1;
    case cmd::kStartPage:
        openStartPage();
        repaint();
        return 1;
    case cmd::kStopLoading: stopLoading(); return 1;
    case cmd::kOpenInCurrent:
        if (!argument) return 1;
        host_->openUrl(*commandObject<cmd::kOpenInCurrent>(argument));
        return 1;
    case cmd::kSelectAllText:
        if (MZVPage* p = currentPage()) p->selectAllText();
        repaint();
        return 1;
    case cmd::kBarsChanged:
        // A load ended (on its own thread): the stop button is the refresh
        // button again. Others see the command too.
        if (isActive()) MChrome::instance().publishFor(currentPage());
        return -1;
    case cmd::kBusyState:
        if (argument == 1) {
            lastPageSerial_ = 0;
            lastStackIndex_ = -1;
        } else if (argument == 2) {
            lastStackIndex_ = 99999;
            lastPageSerial_ = 0;
        } else if (argument == 3) {
            effects_ = 0;
        }
        repaint();
        return 1;
    case cmd::kSlideNeighbour: return prepareNeighbour(argument == 0);
    case cmd::kSlideDoneBack:
        if (MZVPage* back = stack_.neighbour(false)) lastPageSerial_ = back->serial;
        lastStackIndex_ = stack_.currentIndex();
        stack_.onCommand(cmd::kBack, 0, host_.get());
        MUIApp::instance().setSlideTarget(0);
        return 1;
    case cmd::kSlideDoneForward:
        if (MZVPage* fwd = stack_.neighbour(true)) {
            lastPageSerial_ = fwd->serial;
            stack_.onCommand(cmd::kForward, 0, host_.get());
        }
        MUIApp::instance().setSlideTarget(0);
        return 1;
    case cmd::kForgetLoadJob:
        if (ILoadBean* job = takeJobLocked(nullptr)) job->release();
        return 1;
    case cmd::kZoomStep:
    case cmd::kZoomOut:
    case cmd::kZoomIn:
    case cmd::kSwitchOverview:
    case cmd::kOverview:
    case cmd::kZoomAtPoint: return onZoom(id, argument);
    case cmd::kSkinChanged:
        // Other handlers still see it.
        selectViewEngine()->invalidateTiles();
        return -1;
    default: return -1;
    }
}

int MBrowserWindow::handleExtUrl(const CString& url) {
    if (url == CString(u"ext:back")) return int(onCommand(cmd::kBack, 0));
    if (startsWith(url, u"ext:script:")) {
        MZVPage* p = currentPage();
        IScriptAction* script = p ? p->getScriptAction() : nullptr;
        if (!script) return -1;
        p->addRef();  // the script may close the page it runs on
        script->setSink(host_.get());
        const int r = script->doAction(url, host_.get());
        p->release();
        return r;
    }
    if (startsWith(url, u"ext:cmd:")) {
        const CString word = url.Mid(8);
        if (word == CString(u"redraw")) {
            repaint();
            return 1;
        }
        if (word == CString(u"closepage")) {
            onCommand(cmd::kClosePage, 0);
            return 1;
        }
        return -1;
    }
    if (startsWith(url, u"ext:set:")) {
        // kind ':' control id ':' value
        const CString rest = url.Mid(8);
        const int a = rest.Find(u':');
        const int b = a < 0 ? -1 : rest.Find(u':', a + 1);
        if (b < 0) return -1;
        const CString kind = rest.Left(a), id = rest.Mid(a + 1, b - a - 1), value = rest.Mid(b + 1);
        if (kind != CString(u"check") && kind != CString(u"value")) return -1;
        if (MZVPage* p = currentPage())
            if (MHtmlControl* c = p->findResource(id)) {
                if (kind == CString(u"check"))
                    c->setState(value == CString(u"true") ? 1 : 0);
                else
                    c->setValue(value);
            }
        return 1;
    }
    if (startsWith(url, u"ext:div:")) {
        const CString rest = url.Mid(8);
        const int a = rest.Find(u':');
        const CString id = a < 0 ? rest : rest.Left(a), mode = a < 0 ? CString() : rest.Mid(a + 1);
        if (MZVPage* p = currentPage()) {
            if (mode.IsEmpty())
                p->toggleDiv(id);
            else if (mode == CString(u"show"))
                p->setDivVisible(id, true);
            else if (mode == CString(u"hide"))
                p->setDivVisible(id, false);
        }
        repaint();
        return 1;
    }
    if (url == CString(u"ext:stop")) return int(onCommand(cmd::kStopLoading, 0));
    if (url == CString(u"ext:refresh")) return int(host_->sendCommand(cmd::kRefresh, 0));
    if (url == CString(u"ext:forward")) return int(host_->sendCommand(cmd::kForward, 0));
    if (url == CString(u"ext:startpage")) {
        openStartPage();
        return 1;
    }
    if (MZVPage* p = currentPage()) {
        const intptr_t r = p->onUrl(url.c_str(), 0);
        if (r != -1) return int(r);
    }
    return -1;
}

int MBrowserWindow::onTimer(uintptr_t id, int interval, intptr_t argument) {
    (void)interval;
    if (id == 104) {
        if (!isLoading())
            if (MZVPage* p = currentPage())
                if (IScriptAction* script = p->getScriptAction()) {
                    // The page's own timers and entry tasks ask with its standing.
                    UrlAccess::Scope scope(UrlAccess::originOf(p));
                    const PageHold hold(p);
                    script->doNotify(1000, host_.get());
                }
        return 1;
    }
    if (id == 103 || id == 120 || id == 121) return MZoneView::onTimer(intptr_t(id), argument, host_.get(), 0);
    // A tick (a picture's next frame, a flick's next step) never waits for
    // a loader holding the page, a long page's last layout pass: it is
    // skipped, and the timer goes on to its next tick.
    if (MZVPage* p = currentPage(); p && !p->tryLock().owns_lock()) return 1;
    IViewEngine* engine = selectViewEngine();
    if (id == 110 || id == 124) {
        // The bars' scroll repeat and thumb fade: the window's children, else
        // the engine's, else the page's.
        if (MZoneView::onTimer(intptr_t(id), argument, host_.get(), 0)) return 1;
        if (engine->MZoneView::onTimer(intptr_t(id), argument, host_.get(), 0)) return 1;
        MZVPage* p = currentPage();
        return p && p->onTimer(intptr_t(id), argument, host_.get(), 0) ? 1 : 0;
    }
    return engine->onTimer(int(id), argument);
}

int MBrowserWindow::windowState() {
    MZVPage* p = currentPage();
    if (isLoading()) return 0;
    if (!p) return 1;
    // A text field being edited: the soft key ends the editing.
    if (auto* field = dynamic_cast<MTextInputControl*>(p->getFocusedResource()); field && field->isOpen()) return 8;
    if (!p->nameText.IsEmpty()) return 6;
    if (p->internalPage) return 2;
    if (!p->serverFormat) {
        if (stack_.currentIndex() != 0) return 2;
        return stack_.count() == 1 ? 3 : 1;
    }
    return p->isTall() && !p->zoomSuspended ? 5 : 2;
}

// ---- view engines, painting and input

IViewEngine* MBrowserWindow::getViewEngine(int mode) {
    // One engine per mode for the process, made together on first use: the
    // markup engine, the server-page engine (with the pointer picture of the
    // interface images), the overview, and the engine of script pages.
    static IViewEngine* engines[4] = {};
    if (mode > 3 || mode < 0) mode = 1;
    if (!engines[0]) {
        engines[0] = new MViewEngine2Page;
        engines[1] = new MPartZV6ViewEngine;
        engines[2] = new MFitWidthViewEngine;
        engines[3] = new MViewEngine2Page;
        // The markup, server-page and overview engines carry scroll bars;
        // the script pages' engine none.
        for (int i = 0; i < 3; ++i) engines[i]->addChild(new MScrollBarZone(engines[i]));
    }
    return engines[mode];
}

IViewEngine* MBrowserWindow::selectViewEngine() {
    MZVPage* p = currentPage();
    int mode = 0;
    if (p) {
        // Under the lock its job writes the page under. A wide server page
        // the job finished opens in the overview. Asked on every paint: a
        // layout going on is left to go on.
        MZVPage::ShownLock g(*p);
        if (p->overviewFirst) {
            p->overviewFirst = 0;
            p->suspendZoomIfTall();
        }
        if (p->internalScriptPage)
            mode = 3;
        else if (p->serverFormat)
            mode = p->zoomSuspended ? 2 : 1;
    }
    IViewEngine* engine = getViewEngine(mode);
    // The engine left behind keeps no page: its timers stop with it.
    if (engine_ && engine_ != engine) engine_->setPage(nullptr);
    engine_ = engine;
    engine_->setPage(host_.get());
    return engine_;
}

void MBrowserWindow::draw(MDrawer* drawer, int mode) {
    if (!drawer) return;
    MUIApp& app = MUIApp::instance();
    // A page rebuilt in place may have new soft keys (a check that ended
    // turns Cancel into OK): the bars follow before they are laid out.
    if (isActive()) barsFollow(currentPage(), false);
    setRect(0, 0, app.getClientWidth(), app.getClientHeight());
    IViewEngine* engine = selectViewEngine();
    engine->OnPaint(drawer);
    MZoneView::draw(drawer, getRect());
    playTransition(mode);
}

void MBrowserWindow::playTransition(int mode) {
    MZVPage* page = currentPage();
    const uint64_t serial = page ? page->serial : 0;
    const UserSettingsFields& settings = MUserSettings::instance().fields();
    MChrome& chrome = MChrome::instance();
    if (effects_ == 0 || mode == 999) {
        if (mode == 999) lastPageSerial_ = serial;
    } else if (serial == lastPageSerial_) {
        // The same page again: nothing switched.
    } else if (settings.pdv == 0 || (chrome.windowList() && chrome.windowList()->state(0, 0) != 0)) {
        // No effects chosen, or the window list is over the page.
    } else {
        effects_ = -1;
        int kind = settings.animKind;
        if (kind == kAnimByDirection) {
            kind = lastStackIndex_ > stack_.currentIndex() ? SLIDE_FROM_BOTTOM : SLIDE_FROM_LEFT;
            lastStackIndex_ = stack_.currentIndex();
        } else if (kind == kAnimRandom) {
            kind = int((reinterpret_cast<uintptr_t>(page) / 3) & 0x7FFFFFFF);
        }
        const int size = stack_.count();
        if (lastPageSerial_ != 0 && size != stackSizeAtTransition_)
            kind = MUIApp::pushEffect(size > stackSizeAtTransition_ ? PUSH_LEFT : PUSH_DOWN);
        stackSizeAtTransition_ = size;
        lastPageSerial_ = serial;
        const RECT* inner = selectViewEngine()->getRect();
        RECT rect = inner ? *inner : *getRect();
        if (page && page->internalPage && settings.menuBar == 0) {
            rect = *getRect();
            if (MWindowView* title = chrome.titleBar(); title && title->state(0, 0) != 0)
                rect.top = title->viewRect().bottom;
        } else if (kind != 0 && page && transitionRect_ == page->getViewRect()) {
            rect = transitionRect_;
        }
        MUIApp::instance().scrollBlit(rect, kind, settings.pdv);
    }
    if (page) transitionRect_ = page->getViewRect();
}

void MBrowserWindow::setRect(int left, int top, int right, int bottom) {
    const RECT r{left, top, right, bottom};
    MZoneView::setRect(&r, 1);
    IViewEngine* engine = selectViewEngine();
    engine->setRect(getRect(), 0);
    // Pages loaded from now on are laid out where this engine will show them.
    if (const RECT* inner = engine->getRect()) MUIApp::instance().notePageViewRect(*inner);
    if (MZVPage* p = currentPage()) p->revealFocusedInput();
}

int MBrowserWindow::routePenEarly(int x, int y) {
    const POINT pt{x, y};
    if (MZoneView::onPenDown(&pt, 0)) return 1;
    return selectViewEngine()->MZoneList::onPenDown(&pt, 1);
}

void MBrowserWindow::penDown(int x, int y, int flag) {
    const POINT pt{x, y};
    if (MZoneView::onPenDown(&pt, 0)) {
        MUIApp::instance().setPenPosition(1);
        return;
    }
    selectViewEngine()->onPenDown(&pt, flag);
}

void MBrowserWindow::penUp(int x, int y) {
    const POINT pt{x, y};
    if (MZoneView::onPenUp(&pt, 0)) {
        MUIApp::instance().setPenPosition(1);
        return;
    }
    selectViewEngine()->onPenUp(&pt);
}

void MBrowserWindow::penMove(int x, int y) {
    const POINT pt{x, y};
    IViewEngine* engine = selectViewEngine();
    if (MZoneView::onPenMove(&pt, 0)) {
        MUIApp::instance().setPenPosition(1);
        return;
    }
    engine->onPenMove(&pt);
}

int MBrowserWindow::onKey(int key) {
    // The page stays while what the key runs shows a box whose loop may drop it.
    const PageHold hold(currentPage());
    return routeWindowKey(*this, key);
}

// ---- slides and zoom

intptr_t MBrowserWindow::prepareNeighbour(bool forward) {
    // The neighbour drawn last, by serial: a freed page's address may come
    // back as a new page, which must be drawn.
    static uint64_t lastNeighbour = UINT64_MAX;
    MZVPage* page = stack_.neighbour(forward);
    const uint64_t serial = page ? page->serial : 0;
    if (serial == lastNeighbour) return 2;
    lastNeighbour = serial;
    MDrawer* drawer = MUIApp::instance().getDrawer();
    if (!drawer) return 1;
    if (!page || getViewEngine(0)->drawPageContent(drawer, page) == 0) drawer->fillBackground(nullptr);
    return 1;
}

namespace {

// Page units of a screen length at zoom (n, d): v x d / (d - n), in 64 bits.
int64_t scaledAt(int v, int n, int d) { return int64_t(v) * d / std::max(d - n, 1); }

}  // namespace

intptr_t MBrowserWindow::onZoom(int id, intptr_t argument) {
    MZVPage* p = currentPage();
    if (!p) return 1;
    const int d = std::max(p->zoomD, 1);
    p->zoomD = d;
    // n stays within [5 - d, max], and below d so that d - n never reaches 0.
    auto clampN = [&](int n) { return std::min(std::clamp(n, 5 - d, std::max(p->zoomMax, 5 - d)), d - 1); };
    switch (id) {
    case cmd::kZoomStep: p->zoomN = clampN(p->zoomN + (argument > 0 ? 1 : -1)); break;
    case cmd::kZoomOut:
        if (p->zoomN <= 0) return 1;
        --p->zoomN;
        break;
    case cmd::kZoomIn:
        if (p->zoomN >= MUIApp::instance().getPageFontSizeSmall() || p->zoomN + 1 >= d) return 1;
        ++p->zoomN;
        break;
    case cmd::kSwitchOverview:
        if (!p->serverFormat || !p->isTall()) return 1;
        if (p->zoomSuspended)
            p->resumeZoom();
        else
            p->suspendZoomIfTall();
        break;
    case cmd::kOverview:
        if (argument == 0)
            p->suspendZoomIfTall();
        else
            p->resumeZoom();
        break;
    case cmd::kZoomAtPoint: {
        // {in, x, y}: one step in or out around the point.
        if (!argument) return 1;
        const auto* at = commandObject<cmd::kZoomAtPoint>(argument);
        const int old = p->zoomN, next = old + (at[0] ? 1 : -1);
        if (next != clampN(next)) return 1;
        const int64_t dx = scaledAt(at[1], next, d) - scaledAt(at[1], old, d);
        const int64_t dy = scaledAt(at[2], next, d) - scaledAt(at[2], old, d);
        p->zoomN = next;
        p->setScrollX(int(std::clamp<int64_t>(p->scrollX - dx, INT32_MIN, INT32_MAX)));
        p->setScrollY(int(std::clamp<int64_t>(p->scrollY - dy, INT32_MIN, INT32_MAX)));
        break;
    }
    default: return -1;
    }
    repaint();
    return 1;
}
