// MPageHost: the status-holding base of a window's page host.
//
// It keeps what the load handler and the load jobs write while a page loads
// (state word, status text, progress, the counter and the start and
// last-activity ticks) and the window's current load job, and it answers the
// questions the main handler asks about the window's current page. A window
// derives its host from this and fills in the page answers; the defaults
// describe a window without a page.
//
// The load job is held by one reference of the host from setLoadJob until it
// is replaced or cleared; the job lock guards it, since load threads clear it
// when they finish.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/page_request.h"
#include "platform/cstring.h"
#include "support/ref_data.h"
#include "view/view_engine.h"
#include "support/shell_services.h"

class ILoadBean;
class MBrowserZone;

class MPageHost : public MZoneListener {
public:
    // The load states the shell itself sets (jobs set 1 and 2).
    static constexpr int kIdle = 0;
    static constexpr int kLoading = 3;

    ~MPageHost() override;

    void setProgress(int value) override { progress_ = value; }
    void setStatusText(const CString& text) override;
    void setStatusDetail(const char16_t* text) override;
    void setLoadState(int state) override { state_ = state; }
    void setProgressCount(int count) override { counter_ = count; }

    int loadState() const { return state_; }
    int progress() const { return progress_; }
    int progressCount() const { return counter_; }
    CString statusText() const;
    uint32_t startTick() const { return startTick_; }
    uint32_t lastTick() const { return lastTick_; }
    void setLoadTicks(uint32_t tick) { startTick_ = lastTick_ = tick; }
    // The progress strip's figures: the phase is the load state (the
    // shell's own "loading" counts as connecting), the percent the counter,
    // the percent step's tick the start tick, the pattern's offset and tick
    // the spare word and the last tick.
    bool readProgress(MLoadProgress* out) const;
    void writeProgress(const MLoadProgress& p);

    // Takes a reference to the job and gives up the one it held before.
    virtual void setLoadJob(ILoadBean* job);
    // The current job with a reference for the caller, or null.
    virtual ILoadBean* loadJob();

    // The window this host belongs to (may be null for pop-up hosts).
    virtual MBrowserZone* window() { return nullptr; }
    // Questions about the window's current page.
    virtual MZVPage* currentPage() { return nullptr; }
    virtual int currentFetchMode() { return fetch_mode::kUndecided; }
    virtual CString currentPageUrl() { return CString(); }
    // The text the page stack compares (the page's key).
    virtual CString currentPageKey() { return CString(); }
    // Scrolls the current page to a position named by the target; false
    // when the page has no such position.
    virtual bool scrollToTarget(const CString& target) {
        (void)target;
        return false;
    }
    virtual void repaint();
    // The page the window shows from now on; stop the window's load; whether
    // it loads (a window's host forwards these to its window).
    virtual void showPage(MZVPage* page) { (void)page; }
    virtual void stopLoading() { setLoadJob(nullptr); }
    // A number for the load about to start; a page it brings is taken only
    // while no later load started and no stop came (0: every page is taken).
    virtual uint32_t newLoadTicket() { return 0; }
    virtual bool isCurrentLoad(uint32_t ticket) {
        (void)ticket;
        return true;
    }
    virtual int isLoading() { return 0; }
    // "status(detail)", or the status alone without a detail.
    void describe(CString* text, int* progress) const;

private:
    mutable tovalib::MLock lock_;
    CString status_;
    CString detail_;
    std::atomic<int> state_{kIdle};
    std::atomic<int> progress_{0};
    std::atomic<int> counter_{0};
    std::atomic<uint32_t> startTick_{0};
    std::atomic<uint32_t> lastTick_{0};
    std::atomic<int> spare_{0};
    ILoadBean* job_ = nullptr;
};

class MBrowserWindow;
class MPageRequest;

// MWindowHost: the page host of one browser window, and the one place where
// a load thread crosses to the UI thread. The window owns its host, so the
// host lives exactly as long as the window; a load job keeps the window (and
// with it this host) alive from the moment it is registered with setLoadJob
// until its last call, onLoadFinished (see MBrowserWindow).
//
// pageReady hands the page's reference over: posted (async), or sent up to
// ten times until the stack answers 333. A page that cannot be delivered
// (no view to post to, or ten refusals) is released here and the failure is
// logged and shown as the status, so no page is lost silently or leaked.
class MWindowHost : public MPageHost, public IViewPageSource {
public:
    explicit MWindowHost(MBrowserWindow* window) : window_(window) {}

    // The pause between two refused sends of a finished page (ms).
    static void setRetryPause(uint32_t ms);
    static constexpr int kPageReadyTries = 10;

    MBrowserZone* window() override;
    MBrowserWindow* browserWindow() const { return window_; }
    MZVPage* currentPage() override;
    int currentFetchMode() override;
    CString currentPageUrl() override;
    CString currentPageKey() override;
    bool scrollToTarget(const CString& target) override;
    void repaint() override;
    void showPage(MZVPage* page) override;
    void stopLoading() override;
    uint32_t newLoadTicket() override;
    bool isCurrentLoad(uint32_t ticket) override;
    int isLoading() override;
    MZoneListener* pageSink() override { return this; }
    const RECT* windowRect() override;
    bool loadProgress(MLoadProgress* out) override { return isLoading() && readProgress(out); }
    void storeLoadProgress(const MLoadProgress& p) override { writeProgress(p); }
    void setLoadJob(ILoadBean* job) override;
    ILoadBean* loadJob() override;
    // Only while the window loads: the status text and progress, answer 1;
    // else 0 with the outputs untouched.
    int describeLoad(CString* text, int* progress);

    // MZoneListener
    void notifyBusy(int paintNow, int code, int countPaint) override;
    void pageReady(MZVPage* page, int async) override;
    int onLoadStarted(MPageRequest* request, ILoadBean* job) override;
    void onLoadFinished(ILoadBean* job, MPageRequest* request) override;
    void loadRequest(MPageRequest* request) override;
    void openUrl(const CString& address) override;
    void openPageUrl(const CString& address) override;
    intptr_t sendCommand(int command, intptr_t argument) override;

private:
    MBrowserWindow* window_;
};
