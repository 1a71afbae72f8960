// Polls a condition until it holds or the time runs out: for tests that
// watch another thread reach a state. The time only ends a failing run: a
// loaded machine may take seconds to get a thread or a peer going, so it is
// long, and a wait that holds returns at once.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/sync.h"

namespace vtest {

template <class F>
bool waitFor(F done, uint32_t ms = 60000) {
    const uint32_t start = platform::tickCount();
    while (!done()) {
        if (platform::ticksSince(start) > ms) return false;
        platform::sleepMs(1);
    }
    return true;
}

}  // namespace vtest
