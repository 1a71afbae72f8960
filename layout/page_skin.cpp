#include "layout/page_skin.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {
std::mutex g_lock;
// Counts the changes; a thread takes a new copy under the lock only when it
// moved, so that reading the skin for every region a page places costs no lock.
std::atomic<uint64_t> g_version{0};
MPageSkin& current() {
    static MPageSkin skin;
    return skin;
}
}  // namespace

MPageSkin MPageSkin::get() {
    thread_local uint64_t seen = UINT64_MAX;
    thread_local MPageSkin copy;
    if (g_version.load(std::memory_order_acquire) != seen) {
        std::lock_guard<std::mutex> g(g_lock);
        copy = current();
        seen = g_version.load(std::memory_order_relaxed);
    }
    return copy;
}

void MPageSkin::set(const MPageSkin& skin) {
    std::lock_guard<std::mutex> g(g_lock);
    current() = skin;
    g_version.fetch_add(1, std::memory_order_release);
}
