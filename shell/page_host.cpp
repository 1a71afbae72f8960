/*
 * Keeps a load's status for a window and links the loading code with that window and the
 * application. MPageHost holds the status texts and the current job under lock_, while the
 * progress numbers are loaded and stored one by one without it. MWindowHost passes most calls
 * straight to its window, or to the application with the window as the target. A finished page
 * comes in through pageReady, which either hands it over or releases it.
 */
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "shell/url_access.h"

#include "net/load_bean.h"
#include "layout/zv_page.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "shell/browser_window.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "support/log.h"

MPageHost::~MPageHost() { setLoadJob(nullptr); }

void MPageHost::setStatusText(const CString& text) {
    tovalib::MLockGuard g(lock_);
    status_ = text;
}

void MPageHost::setStatusDetail(const char16_t* text) {
    tovalib::MLockGuard g(lock_);
    detail_ = text ? CString(text) : CString();
}

CString MPageHost::statusText() const {
    tovalib::MLockGuard g(lock_);
    return status_;
}

// The host keeps a reference of its own, taken before the old job's is given up; the caller's
// stays with the caller. Setting the job already held changes no count.
void MPageHost::setLoadJob(ILoadBean* job) {
    ILoadBean* old;
    {
        tovalib::MLockGuard g(lock_);
        if (job == job_) return;
        if (job) job->addRef();
        old = job_;
        job_ = job;
    }
    // Outside the lock: the last release may run the job's destructor.
    if (old) old->release();
}

ILoadBean* MPageHost::loadJob() {
    tovalib::MLockGuard g(lock_);
    // Counted while the lock is held, so that a setLoadJob on another thread cannot drop the last
    // reference first. The caller must release a job it gets.
    if (job_) job_->addRef();
    return job_;
}

void MPageHost::repaint() { IUIApp::instance().repaint(false); }

void MPageHost::describe(CString* text, int* progress) const {
    tovalib::MLockGuard g(lock_);
    if (progress) *progress = progress_;
    // Status "Loading" with detail "3 KB" gives "Loading(3 KB)"; without a detail the status
    // stands alone.
    if (text) *text = detail_.IsEmpty() ? status_ : status_ + u"(" + detail_ + u")";
}

// ---- the window's host

namespace {
// Milliseconds to wait after a refused try in pageReady, read anew for each wait.
std::atomic<uint32_t> g_retryPause{1000};
}

void MWindowHost::setRetryPause(uint32_t ms) { g_retryPause.store(ms); }

MBrowserZone* MWindowHost::window() { return window_; }
MZVPage* MWindowHost::currentPage() { return window_->currentPage(); }

int MWindowHost::currentFetchMode() {
    MZVPage* p = currentPage();
    return p ? p->request().fetchMode : fetch_mode::kUndecided;
}

CString MWindowHost::currentPageUrl() {
    MZVPage* p = currentPage();
    return p ? p->getAddress() : CString();
}

CString MWindowHost::currentPageKey() {
    MZVPage* p = currentPage();
    return p ? p->keyText : CString();
}

// -1 means no busy code, so notifyBusy takes its repaint branch, and only if the window is active.
void MWindowHost::repaint() { notifyBusy(0, -1, 0); }
bool MWindowHost::scrollToTarget(const CString& target) { return window_->jumpToAnchor(target); }
void MWindowHost::showPage(MZVPage* page) { window_->showPage(page); }
void MWindowHost::stopLoading() { window_->stopLoading(); }
uint32_t MWindowHost::newLoadTicket() { return window_->newLoadTicket(); }
bool MWindowHost::isCurrentLoad(uint32_t ticket) { return window_->isCurrentLoad(ticket); }
int MWindowHost::isLoading() { return window_->isLoading() ? 1 : 0; }
const RECT* MWindowHost::windowRect() { return window_->getRect(); }
void MWindowHost::setLoadJob(ILoadBean* job) { window_->setLoadJob(job); }
ILoadBean* MWindowHost::loadJob() { return window_->loadJob(); }

bool MPageHost::readProgress(MLoadProgress* out) const {
    if (!out) return false;
    const int state = state_.load();
    out->phase = state == kLoading ? 0 : state;
    out->percent = counter_.load();
    out->percentTick = startTick_.load();
    out->offset = spare_.load();
    out->patternTick = lastTick_.load();
    return true;
}

// p.phase is not taken over: state_ keeps its value.
void MPageHost::writeProgress(const MLoadProgress& p) {
    counter_ = p.percent;
    startTick_ = p.percentTick;
    spare_ = p.offset;
    lastTick_ = p.patternTick;
}

int MWindowHost::describeLoad(CString* text, int* progress) {
    if (!isLoading()) return 0;
    describe(text, progress);
    return 1;
}

void MWindowHost::notifyBusy(int paintNow, int code, int countPaint) {
    // Counted before the test for the active window, so a window in the background counts as well.
    if (countPaint)
        if (MZVPage* p = currentPage()) ++p->paintCounter;
    if (!window_->isActive()) return;
    if (code != -1)
        sendCommand(cmd::kBusyState, code);
    else
        IUIApp::instance().repaint(paintNow != 0);
}

// Takes over one reference to the page: once it is posted or answered with kPageTaken the receiver
// has it, and otherwise it is released here. Without async the calling thread sleeps after each
// refusal, the last one included, so at the default pause it is held for at least kPageReadyTries
// seconds before the page is dropped.
void MWindowHost::pageReady(MZVPage* page, int async) {
    if (!page) return;
    IUIApp& app = IUIApp::instance();
    if (async) {
        // The post never drops a finished page while the view lives; without
        // a view the page has nowhere to go.
        if (app.postCommand(cmd::kPageReady, commandArgument<cmd::kPageReady>(page), window_) != -1) return;
        MLog::instance()->printf(u"[MZoneListener]page ready: no view to post to; page dropped\n");
        page->release();
        return;
    }
    for (int i = 0; i < kPageReadyTries; ++i) {
        if (sendCommand(cmd::kPageReady, commandArgument<cmd::kPageReady>(page)) == cmd::kPageTaken) return;
        platform::sleepMs(g_retryPause.load());
    }
    MLog::instance()->printf(u"[MZoneListener]page ready refused %d times; page dropped\n", kPageReadyTries);
    setStatusText(CString(u"The page could not be shown"));
    page->release();
}

int MWindowHost::onLoadStarted(MPageRequest*, ILoadBean*) { return window_->onLoadStarted(); }

void MWindowHost::onLoadFinished(ILoadBean* job, MPageRequest*) {
    // The window may be freed in there: nothing here touches it afterwards.
    window_->onLoadFinished(job);
}

void MWindowHost::loadRequest(MPageRequest* request) { IUIApp::instance().sendLoadRequest(request, window_); }
void MWindowHost::openUrl(const CString& address) { IUIApp::instance().sendUserMessage(address, window_); }

void MWindowHost::openPageUrl(const CString& address) {
    // Unlike openUrl, sends what originOf gives for the current page along with the address.
    MUIApp::instance().sendUrlAs(address, window_, UrlAccess::originOf(window_ ? window_->currentPage() : nullptr));
}

intptr_t MWindowHost::sendCommand(int command, intptr_t argument) {
    return IUIApp::instance().sendCommand(command, argument, window_);
}
