#include "layout/page_skin.h"

#include <mutex>

namespace {
std::mutex g_lock;
MPageSkin& current() {
    static MPageSkin skin;
    return skin;
}
}  // namespace

MPageSkin MPageSkin::get() {
    std::lock_guard<std::mutex> g(g_lock);
    return current();
}

void MPageSkin::set(const MPageSkin& skin) {
    std::lock_guard<std::mutex> g(g_lock);
    current() = skin;
}
