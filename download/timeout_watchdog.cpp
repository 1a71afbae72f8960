/*
 * Finds stalled connections by having one thread look at each registered WatchdogItem once per
 * period. Connections report through tick and setActive; inspect consumes that signal and cancels
 * the target on the second look without one. At the default period, that comes about 100 to 150
 * seconds after the last signal.
 */
#include "download/timeout_watchdog.h"

#include <algorithm>

#include "net/http_connection.h"

namespace {
std::atomic<int> g_timeoutMs{MTimeoutWatchdog::kDefaultTimeoutMs};
std::atomic<MTimeoutWatchdog*> g_instance{nullptr};
}  // namespace

// inspect holds the same lock while cancelling, so once setTarget(nullptr) returns, the old
// transport can be deleted.
void WatchdogItem::setTarget(MHttpConnection* connection) {
    std::lock_guard<std::mutex> g(lock_);
    target_ = connection;
}

void WatchdogItem::setActive(bool active) {
    active_.store(active);
    if (active) stalled_.store(false);
    event_.set();
}

// Both counters run on until both limits are met: with 10-byte reads, the signal comes at the
// 103rd.
void WatchdogItem::tick(int n) {
    ++ticks_;
    bytes_ += n > 0 ? n : 0;
    if (ticks_ >= kTicksPerSignal && bytes_ >= kMinBytesPerSignal) {
        ticks_ = 0;
        bytes_ = 0;
        stalled_.store(false);
        event_.set();
    }
}

bool WatchdogItem::inspect() {
    if (!active_.load()) return false;
    if (event_.wait(0)) return false;  // progress since the last look (consumed)
    if (!stalled_.load()) {
        stalled_.store(true);
        return false;
    }
    active_.store(false);
    event_.set();
    std::lock_guard<std::mutex> g(lock_);
    if (target_) target_->cancel();
    return true;
}

MTimeoutWatchdog& MTimeoutWatchdog::instance() {
    // Never destroyed: connection threads may outlive static destruction.
    static MTimeoutWatchdog* w = [] {
        auto* made = new MTimeoutWatchdog();
        g_instance.store(made);
        return made;
    }();
    return *w;
}

MTimeoutWatchdog::MTimeoutWatchdog() {
    thread_.start([this] { run(); });
}

MTimeoutWatchdog::~MTimeoutWatchdog() {
    quit_.store(true);
    wake_.set();
    thread_.join(5000);
}

void MTimeoutWatchdog::setTimeoutMs(int ms) {
    // Stored before the wake, so run's next wait reads the new period.
    g_timeoutMs.store(std::max(ms, 10));
    // A running wait starts again with the new period.
    if (MTimeoutWatchdog* w = g_instance.load()) w->wake_.set();
}
int MTimeoutWatchdog::timeoutMs() { return g_timeoutMs.load(); }

void MTimeoutWatchdog::add(WatchdogItem* item) {
    std::lock_guard<std::mutex> g(lock_);
    items_.push_back(item);
}

// Waits for a running scan; afterwards the item may be destroyed.
void MTimeoutWatchdog::remove(WatchdogItem* item) {
    std::lock_guard<std::mutex> g(lock_);
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

// cancel runs under this lock, so it must not call add or remove.
void MTimeoutWatchdog::scanNow() {
    std::lock_guard<std::mutex> g(lock_);
    for (WatchdogItem* item : items_)
        if (item->inspect()) aborts_.fetch_add(1);
}

void MTimeoutWatchdog::run() {
    while (!quit_.load()) {
        if (wake_.wait(uint32_t(g_timeoutMs.load()))) {
            if (quit_.load()) return;
            continue;
        }
        scanNow();
    }
}
