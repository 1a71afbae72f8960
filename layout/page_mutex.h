// The lock a page of the layout is guarded by (see MZVPage::lock).
#pragma once

#include <atomic>
#include <mutex>

// The page's lock: re-entrant, for the typesetter takes it once around a
// tag and again in every call it makes on the page. The owner's re-entry,
// by far the most frequent, is answered inline, without a call into the
// thread library.
class MPageMutex {
public:
    void lock() {
        if (owner_.load(std::memory_order_relaxed) == self()) {
            ++depth_;
            return;
        }
        m_.lock();
        owner_.store(self(), std::memory_order_relaxed);
        depth_ = 1;
    }
    bool try_lock() {
        if (owner_.load(std::memory_order_relaxed) == self()) {
            ++depth_;
            return true;
        }
        if (!m_.try_lock()) return false;
        owner_.store(self(), std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }
    void unlock() {
        if (--depth_ > 0) return;
        owner_.store(nullptr, std::memory_order_relaxed);
        m_.unlock();
    }

private:
    // A mark of the calling thread: only that thread stores it, and it
    // clears it before it lets the mutex go.
    static const void* self() {
        static thread_local const char mark = 0;
        return &mark;
    }
    std::mutex m_;
    std::atomic<const void*> owner_{nullptr};
    int depth_ = 0;  // the owner's alone
};
using MPageLock = std::unique_lock<MPageMutex>;
