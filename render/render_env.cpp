// Registered screen values, clock and transition frame hook.
#include "render/render_env.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace {
std::atomic<int> g_w{240}, g_h{320}, g_class{0};
std::atomic<uint32_t (*)()> g_clock{nullptr};
std::mutex g_hookLock;
std::function<void(int)> g_hook;
}  // namespace

void MRenderEnv::setScreen(int width, int height, int screenClass) {
    // Sizes below 1 are stored as 1, so readers never get zero or a negative: (-5, 320) becomes 1
    // x 320.
    g_w = width > 0 ? width : 1;
    g_h = height > 0 ? height : 1;
    g_class = screenClass;
}
int MRenderEnv::screenWidth() { return g_w; }
int MRenderEnv::screenHeight() { return g_h; }
int MRenderEnv::screenClass() { return g_class; }

uint32_t MRenderEnv::tickCount() {
    // Loaded once, so the pointer tested is the pointer called even if setClock() runs meanwhile.
    if (auto c = g_clock.load()) return c();
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void MRenderEnv::setClock(uint32_t (*clock)()) { g_clock = clock; }

void MRenderEnv::setFrameHook(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> l(g_hookLock);
    g_hook = std::move(hook);
}
void MRenderEnv::frameStep(int sleepMs) {
    std::function<void(int)> h;
    {
        std::lock_guard<std::mutex> l(g_hookLock);
        // The copy is called after the lock is released, so a hook may itself call setFrameHook()
        // without deadlock, and replacing it does not destroy the one running.
        h = g_hook;
    }
    if (h) h(sleepMs);
}
