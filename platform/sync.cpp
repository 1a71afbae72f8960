// Event and sleep over the standard library (see sync.h).
#include "platform/sync.h"

#include <chrono>
#include <thread>

namespace platform {

void Event::set() {
    // Notified under the lock: a waiter that owns the event may destroy it as
    // soon as it sees the flag, so set() must be done with it by then.
    std::lock_guard<std::mutex> g(m_);
    if (set_) return;
    set_ = true;
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(m_);
    set_ = false;
}

bool Event::wait(uint32_t ms) {
    std::unique_lock<std::mutex> l(m_);
    if (ms == kInfinite) {
        cv_.wait(l, [this] { return set_; });
    } else if (!cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return set_; })) {
        return false;
    }
    if (!manual_) set_ = false;
    return true;
}

bool Event::isSet() const {
    std::lock_guard<std::mutex> g(m_);
    return set_;
}

void sleepMs(uint32_t ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
