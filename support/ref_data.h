// Reference-counted objects, the two thread classes, locks and events.
//
// MRefData is the intrusive count behind most engine objects: the creator
// holds the first reference, the object frees itself when the count drops
// from 1 to 0 (never again after that). MRefThread is a counted object with a
// thread that holds its own reference while it runs. MSimpleThread is a plain
// thread base. Neither thread is ever killed: an owner asks it to stop
// (stop flag plus the wake() hook), joins with a time limit, and on time-out
// logs the stuck thread and lets it run on.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "platform/thread.h"

namespace tovalib {

class MRefData {
public:
    MRefData() = default;
    MRefData(const MRefData&) = delete;
    MRefData& operator=(const MRefData&) = delete;

    // Both answer the new count. release() frees the object on the step from
    // 1 to 0; a release on a count that is already 0 or less is a caller's
    // bug: it is logged and frees nothing.
    virtual int addRef();
    virtual int release();
    int refCount() const { return refs_.load(std::memory_order_acquire); }
    virtual ~MRefData() = default;

private:
    std::atomic<int32_t> refs_{1};
};

// A counted object with its own thread. start() takes a reference for the
// thread, which gives it back after run() returns, so the object lives at
// least as long as its thread needs it.
class MRefThread : public MRefData {
public:
    // The engine's stack size; the platform raises it to its minimum.
    static constexpr size_t kStackSize = 65536;

    // False when the system refused the thread (the count is then as before).
    bool start();
    virtual void run() = 0;

    // The stop byte: set by an owner, polled by run().
    void requestStop() { stop_.store(true, std::memory_order_release); }
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> stop_{false};
    platform::Thread thread_;
};

}  // namespace tovalib

// A thread base that is not reference counted: the owner decides when it
// goes. The owner must call stopAndJoin() before the derived parts that
// run() touches are destroyed (from the most-derived destructor, or before
// deleting); the base destructor only covers a thread that has already
// finished or is about to.
class MSimpleThread {
public:
    static constexpr uint32_t kJoinLimitMs = 5000;

    MSimpleThread() = default;
    MSimpleThread(const MSimpleThread&) = delete;
    MSimpleThread& operator=(const MSimpleThread&) = delete;
    virtual ~MSimpleThread();

    virtual bool start();
    virtual void run() = 0;
    // Runs on the thread after run() returns.
    virtual void afterRun() {}

    // 0 created, 1 running, 2 finished.
    int state() const { return state_.load(std::memory_order_acquire); }
    bool isRunning() const { return state() == 1; }

    void requestStop();
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
    // Sets the stop flag, wakes the thread, and waits up to ms for it to end.
    // False on time-out: the thread is logged and left to run on by itself,
    // so whatever it uses must stay alive (the owner keeps or leaks it).
    bool stopAndJoin(uint32_t ms = kJoinLimitMs);
    // True when called on this object's own thread.
    bool isCurrentThread() const { return thread_.isCurrent(); }
    // Whether the thread was started and has not yet been reaped.
    bool isStarted() const { return thread_.isStarted(); }

protected:
    // Unblocks run() after a stop request (set its event, shut its socket).
    virtual void wake() {}

private:
    std::atomic<int> state_{0};
    std::atomic<bool> stop_{false};
    platform::Thread thread_;
};

// One auto-reset event.
class MEventHandle {
public:
    explicit MEventHandle(bool manualReset = false) : event_(manualReset) {}
    virtual ~MEventHandle() = default;
    void set() { event_.set(); }
    void reset() { event_.reset(); }
    bool wait(uint32_t ms = platform::kInfinite) { return event_.wait(ms); }
    bool isSet() const { return event_.isSet(); }

private:
    platform::Event event_;
};

namespace tovalib {

// A recursive critical section (the owner may enter again).
class MLock {
public:
    MLock() = default;
    MLock(const MLock&) = delete;
    MLock& operator=(const MLock&) = delete;
    virtual ~MLock() = default;
    void enter() { m_.lock(); }
    void leave() { m_.unlock(); }
    // For std::lock_guard and friends.
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    platform::RecursiveLock m_;
};

// Holds a lock for a scope; a null lock is allowed and does nothing.
class MLockGuard {
public:
    explicit MLockGuard(MLock* lock) : lock_(lock) {
        if (lock_) lock_->enter();
    }
    explicit MLockGuard(MLock& lock) : MLockGuard(&lock) {}
    ~MLockGuard() {
        if (lock_) lock_->leave();
    }
    MLockGuard(const MLockGuard&) = delete;
    MLockGuard& operator=(const MLockGuard&) = delete;

private:
    MLock* lock_;
};

}  // namespace tovalib

// The shared do-nothing bodies of many engine slots.
inline int stubReturnMinusOne() { return -1; }
inline int stubReturnMinusNine() { return -9; }
inline int ReturnZeroStub() { return 0; }
