// Locks, events and sleeping.
//
// RecursiveLock is a plain recursive mutex (the owner may enter again).
// Event is a wake-up flag over a mutex and a condition variable: an
// auto-reset event lets exactly one waiter through per set() and clears
// itself; a manual-reset event stays set until reset(). Because the flag is
// tracked here, isSet() can answer "is it set?" without consuming it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A wait that never times out.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

using RecursiveLock = std::recursive_mutex;

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false) : manual_(manualReset), set_(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Sets the flag; wakes one waiter (auto-reset) or all (manual-reset).
    // Setting an event that is already set changes nothing: one pending
    // wake-up, never two.
    void set();
    void reset();
    // Waits until the flag is set or ms milliseconds have passed (kInfinite:
    // no limit; 0: just test). True when it was set; an auto-reset event is
    // cleared by the waiter that it let through.
    bool wait(uint32_t ms = kInfinite);
    // Whether the flag is set, without consuming it.
    bool isSet() const;
    bool isManualReset() const { return manual_; }

private:
    const bool manual_;
    bool set_;
    mutable std::mutex m_;
    std::condition_variable cv_;
};

// Sleeps the calling thread for ms milliseconds (0 yields).
void sleepMs(uint32_t ms);

}  // namespace platform
