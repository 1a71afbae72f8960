// Polls a condition until it holds or the time runs out: for tests that
// watch another thread reach a state.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/sync.h"

namespace vtest {

template <class F>
bool waitFor(F done, uint32_t ms = 5000) {
    const uint32_t start = platform::tickCount();
    while (!done()) {
        if (platform::ticksSince(start) > ms) return false;
        platform::sleepMs(1);
    }
    return true;
}

}  // namespace vtest
