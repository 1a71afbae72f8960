/*
 * Selects the cache engine through one atomic pointer, without a lock.
 */
#include "document/cache_access.h"

#include <atomic>

#include "document/cache_engine.h"

namespace {
std::atomic<MCacheEngine*> override_{nullptr};
}

MCacheEngine* activeCacheEngine() {
    MCacheEngine* e = override_.load(std::memory_order_acquire);
    // An override skips getInstance, whose first call would open the process-wide cache folder.
    return e ? e : MCacheEngine::getInstance();
}

void setActiveCacheEngine(MCacheEngine* engine) { override_.store(engine, std::memory_order_release); }
