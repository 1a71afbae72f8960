// Threads over pthreads.
//
// Every thread gets a stack of at least kMinThreadStack (1 MiB), whatever
// size the caller asks for: the engine's 64 KB figure is too tight for its
// deeper readers. Threads stop cooperatively only: the owner asks (a stop
// flag here, or its own flag, event or socket shutdown), then joins with a
// time limit. A thread that does not end in time is never killed; the owner
// logs it and detaches it, and the body keeps alive whatever it shares (the
// thread's own state here lives in a shared block that outlives this object).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sync.h"

namespace platform {

inline constexpr size_t kMinThreadStack = size_t(1) << 20;

class Thread {
public:
    Thread() = default;
    // Detaches a thread that is still running (it is never killed). Owners
    // stop and join before they destroy what the body uses.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread with a stack of max(stackSize, 1 MiB).
    // False when the system refuses the thread or this object already runs
    // one (nothing else changes then).
    bool start(std::function<void()> body, size_t stackSize = 0);
    // Waits up to ms milliseconds (kInfinite: no limit) for the body to
    // return, then reaps the thread. True when it ended, or was never
    // started; false on time-out (the thread keeps running and can be joined
    // again or detached) and when called from the thread itself.
    bool join(uint32_t ms = kInfinite);
    // Lets the thread run on by itself; this object forgets it.
    void detach();

    // The cooperative stop flag: the owner sets it, the body polls it
    // (through this object, or through stopRequestedHere on its own thread).
    void requestStop();
    bool stopRequested() const;
    // The stop flag of the calling thread when it was started by a Thread;
    // false on other threads.
    static bool stopRequestedHere();

    // True from a successful start until detach (a joined thread stays
    // "started" and "finished"; start may be called again after join).
    bool isStarted() const { return state_ != nullptr; }
    // True once the body has returned.
    bool isFinished() const;
    // True when called on this object's thread.
    bool isCurrent() const;

    // A number that identifies the calling thread.
    static uint64_t currentId();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
