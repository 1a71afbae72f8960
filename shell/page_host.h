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

#include "platform/cstring.h"
#include "support/ref_data.h"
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

    // Takes a reference to the job and gives up the one it held before.
    void setLoadJob(ILoadBean* job);
    // The current job with a reference for the caller, or null.
    ILoadBean* loadJob();

    // The window this host belongs to (may be null for pop-up hosts).
    virtual MBrowserZone* window() { return nullptr; }
    // Questions about the window's current page.
    virtual MZVPage* currentPage() { return nullptr; }
    virtual int currentFetchMode() { return 0; }
    virtual CString currentPageUrl() { return CString(); }
    // The text the page stack compares (the page's key).
    virtual CString currentPageKey() { return CString(); }
    virtual bool currentPageIsWml() { return true; }
    // Scrolls the current page to a position named by the target; false
    // when the page has no such position.
    virtual bool scrollToTarget(const CString& target) { (void)target; return false; }
    virtual void repaint();

private:
    mutable tovalib::MLock lock_;
    CString status_;
    CString detail_;
    std::atomic<int> state_{kIdle};
    std::atomic<int> progress_{0};
    std::atomic<int> counter_{0};
    std::atomic<uint32_t> startTick_{0};
    std::atomic<uint32_t> lastTick_{0};
    ILoadBean* job_ = nullptr;
};
