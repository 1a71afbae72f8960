// Calls made when their time comes, all from one thread: jobs that must be
// cut off at a deadline share it rather than each keeping a thread asleep
// until then.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tovalib {

class MDeadlines {
public:
    using Clock = std::chrono::steady_clock;

    // The process-wide one; its thread starts with the first add(). Throws
    // std::system_error when that thread cannot start.
    static MDeadlines& instance();

    // Calls fn on the deadlines' thread once `when` has come, unless it is
    // removed before. fn must be short: later calls wait for it.
    uint64_t add(Clock::time_point when, std::function<void()> fn);
    // Takes the call back. When it is running, waits for it to return
    // (unless asked from that very call); once this returns, fn is not
    // running and never will be.
    void remove(uint64_t id);

private:
    struct State;
    MDeadlines();
    void run();

    State* const s_;
};

}  // namespace tovalib
