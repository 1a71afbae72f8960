// The shared deadlines: calls come in the order of their times, never
// before, a call taken back never comes, and taking back a running call
// waits for it to end.
#include "support/deadlines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/wait.h"

using tovalib::MDeadlines;
using Clock = MDeadlines::Clock;

namespace {

struct Calls {
    std::mutex m;
    std::vector<int> order;
    std::vector<Clock::time_point> at;
    void add(int n) {
        std::lock_guard<std::mutex> g(m);
        order.push_back(n);
        at.push_back(Clock::now());
    }
    size_t size() {
        std::lock_guard<std::mutex> g(m);
        return order.size();
    }
};

}  // namespace

TEST(MDeadlines, CallsComeInTheirTimesOrderAndNotBefore) {
    MDeadlines& d = MDeadlines::instance();
    Calls calls;
    const Clock::time_point t0 = Clock::now();
    const int offsets[] = {120, 40, 80, 0};
    std::vector<Clock::time_point> due;
    for (int i = 0; i < 4; ++i) {
        due.push_back(t0 + std::chrono::milliseconds(offsets[i]));
        d.add(due.back(), [&calls, i] { calls.add(i); });
    }
    // Taken back before its time: never called.
    const uint64_t gone = d.add(t0 + std::chrono::milliseconds(60), [&calls] { calls.add(99); });
    d.remove(gone);
    ASSERT_TRUE(vtest::waitFor([&] { return calls.size() == 4; }));
    EXPECT_EQ(calls.order, (std::vector<int>{3, 1, 2, 0}));
    for (size_t k = 0; k < calls.order.size(); ++k) EXPECT_GE(calls.at[k], due[size_t(calls.order[k])]);
    // A later add comes in its turn; removing one that was called is harmless.
    const uint64_t late = d.add(Clock::now(), [&calls] { calls.add(4); });
    ASSERT_TRUE(vtest::waitFor([&] { return calls.size() == 5; }));
    d.remove(late);
    EXPECT_EQ(calls.order.back(), 4);
}

TEST(MDeadlines, TakingBackARunningCallWaitsForItsEnd) {
    MDeadlines& d = MDeadlines::instance();
    std::atomic<bool> started{false}, release{false}, ended{false};
    const uint64_t id = d.add(Clock::now(), [&] {
        started = true;
        while (!release) std::this_thread::yield();
        ended = true;
    });
    ASSERT_TRUE(vtest::waitFor([&] { return started.load(); }));
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release = true;
    });
    d.remove(id);
    EXPECT_TRUE(ended.load());
    letGo.join();
    // A call may take itself back without waiting on itself.
    std::atomic<bool> done{false};
    uint64_t self = 0;
    std::atomic<bool> added{false};
    self = d.add(Clock::now(), [&] {
        while (!added) std::this_thread::yield();
        d.remove(self);
        done = true;
    });
    added = true;
    EXPECT_TRUE(vtest::waitFor([&] { return done.load(); }));
}
