// One background thread that cuts download connections that stopped
// making progress.
//
// Each connection registers an item while its thread runs. While the
// connection receives, the item is active; every eleventh read that also
// brought at least kMinBytesPerSignal bytes since the last signal sets the
// item's event. The watchdog wakes every period (50 s; a setting, so tests
// take seconds): an active item whose event was not set since the last look
// is marked stalled, and a stalled one is aborted (its transport's cancel,
// under the item's lock, which makes the blocked read return). A peer that
// trickles a byte at a time therefore cannot keep a connection alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"

class MHttpConnection;

class WatchdogItem {
public:
    static constexpr int kTicksPerSignal = 11;
    static constexpr int64_t kMinBytesPerSignal = 1024;

    // The transport to cancel; null before the request and after it ended
    // (set back to null before the transport is deleted).
    void setTarget(MHttpConnection* connection);
    // Stores the flag and signals the event.
    void setActive(bool active);
    // One read of n bytes.
    void tick(int n);

    // Watchdog side: one look at the item; true when it was aborted now.
    bool inspect();
    bool isActive() const { return active_.load(); }
    bool isStalled() const { return stalled_.load(); }

private:
    int ticks_ = 0;
    int64_t bytes_ = 0;
    std::mutex lock_;  // guards target_ and the abort
    MHttpConnection* target_ = nullptr;
    platform::Event event_;
    std::atomic<bool> active_{false};
    std::atomic<bool> stalled_{false};
};

class MTimeoutWatchdog {
public:
    static constexpr int kDefaultTimeoutMs = 50000;

    // The process-wide watchdog; its thread starts on the first call.
    static MTimeoutWatchdog& instance();

    void add(WatchdogItem* item);
    void remove(WatchdogItem* item);

    // The watch period; takes effect at the next wait.
    static void setTimeoutMs(int ms);
    static int timeoutMs();
    // Counts aborts since start (tests and logs).
    int aborts() const { return aborts_.load(); }

    // Runs one watch pass at once (tests).
    void scanNow();

private:
    MTimeoutWatchdog();
    ~MTimeoutWatchdog();
    void run();

    std::mutex lock_;
    std::vector<WatchdogItem*> items_;
    platform::Event wake_;
    std::atomic<bool> quit_{false};
    std::atomic<int> aborts_{0};
    platform::Thread thread_;
};
