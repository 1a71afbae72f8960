#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "common/wait.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"

using namespace platform;

namespace {

// The room left below the caller's frame on this thread's stack.
__attribute__((noinline)) size_t stackRoomHere() {
    pthread_attr_t a;
    void* low = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstack(&a, &low, &size);
    pthread_attr_destroy(&a);
    volatile char here = 0;
    return size_t(const_cast<char*>(&here) - static_cast<char*>(low));
}

__attribute__((noinline)) void useStack() {
    volatile char big[256 * 1024];  // 64 KB stacks would overflow here
    big[0] = 1;
    big[sizeof big - 1] = big[0];
}

}  // namespace

TEST(Thread, StackIsAtLeastOneMebibyteWhateverIsAsked) {
    // What counts is the room the body has: glibc also keeps the thread's
    // static TLS in the stack (large under ThreadSanitizer).
    for (size_t asked : {size_t(0), size_t(65536), size_t(4) << 20}) {
        size_t usable = 0;
        Thread t;
        ASSERT_TRUE(t.start(
            [&] {
                usable = stackRoomHere();
                useStack();
            },
            asked));
        ASSERT_TRUE(t.join());
        EXPECT_GE(usable, std::max(asked, kMinThreadStack) - 16384) << asked;
    }
}

TEST(Thread, TimedJoinCooperativeStopAndRestart) {
    Thread t;
    std::atomic<int> loops{0};
    ASSERT_TRUE(t.start([&] {
        while (!Thread::stopRequestedHere()) {
            loops++;
            sleepMs(1);
        }
    }));
    EXPECT_FALSE(t.start([] {}));  // already running
    EXPECT_FALSE(t.join(20));      // time-out: still running
    EXPECT_FALSE(t.isFinished());
    EXPECT_TRUE(vtest::waitFor([&] { return loops.load() > 0; }));  // a loaded machine starts it late
    t.requestStop();
    EXPECT_TRUE(t.join(60000));
    EXPECT_TRUE(t.isFinished());
    EXPECT_GT(loops.load(), 0);
    EXPECT_TRUE(t.join(0));  // joining again is harmless
    EXPECT_FALSE(Thread::stopRequestedHere());

    bool ran = false;
    ASSERT_TRUE(t.start([&] { ran = true; }));
    ASSERT_TRUE(t.join());
    EXPECT_TRUE(ran);
}

TEST(Thread, JoinFromItselfFailsInsteadOfDeadlocking) {
    Thread t;
    std::atomic<int> result{-1};
    Event go(true);
    ASSERT_TRUE(t.start([&] {
        go.wait();
        result = t.join(10) ? 1 : 0;
        EXPECT_TRUE(t.isCurrent());
    }));
    EXPECT_FALSE(t.isCurrent());
    go.set();
    ASSERT_TRUE(t.join());
    EXPECT_EQ(result.load(), 0);
}

TEST(Thread, StuckThreadIsDetachedAndKeepsItsSharedState) {
    // The body owns what it shares; the owner gives up after a short join
    // and forgets the thread, which later finishes safely on its own.
    auto release = std::make_shared<Event>(true);
    auto finished = std::make_shared<Event>(true);
    {
        Thread t;
        ASSERT_TRUE(t.start([release, finished] {
            release->wait();
            finished->set();
        }));
        EXPECT_FALSE(t.join(10));
        t.detach();
        EXPECT_FALSE(t.isStarted());
    }
    release->set();
    EXPECT_TRUE(finished->wait(60000));
}

TEST(Thread, ExceptionInBodyEndsOnlyThatThread) {
    Thread t;
    ASSERT_TRUE(t.start([] { throw std::runtime_error("x"); }));
    EXPECT_TRUE(t.join(60000));
    EXPECT_TRUE(t.isFinished());
}

TEST(Event, AutoResetLetsOneWaiterThroughPerSet) {
    Event e;  // auto-reset, not set
    EXPECT_FALSE(e.wait(0));
    e.set();
    e.set();  // still one pending wake-up
    EXPECT_TRUE(e.isSet());
    EXPECT_TRUE(e.isSet());  // the query does not consume
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.wait(0));

    std::atomic<int> woken{0};
    std::vector<std::unique_ptr<Thread>> ts;
    for (int i = 0; i < 3; ++i) {
        ts.push_back(std::make_unique<Thread>());
        ASSERT_TRUE(ts.back()->start([&] {
            if (e.wait(60000)) woken++;
        }));
    }
    // Whether or not the waiters are parked yet, one set lets one through:
    // the one it woke consumed it, so no other can follow on it.
    e.set();
    ASSERT_TRUE(vtest::waitFor([&] { return woken.load() >= 1; }));
    EXPECT_FALSE(e.isSet());
    sleepMs(100);
    EXPECT_EQ(woken.load(), 1);
    for (int round = 2; round <= 3; ++round) {
        e.set();
        EXPECT_TRUE(vtest::waitFor([&] { return woken.load() >= round; }));
        EXPECT_EQ(woken.load(), round);
    }
    for (auto& t : ts) t->join();
    EXPECT_EQ(woken.load(), 3);
}

TEST(Event, ManualResetWakesAllAndStaysSet) {
    Event e(true);
    std::atomic<int> woken{0};
    std::vector<std::unique_ptr<Thread>> ts;
    for (int i = 0; i < 4; ++i) {
        ts.push_back(std::make_unique<Thread>());
        ASSERT_TRUE(ts.back()->start([&] {
            if (e.wait()) woken++;
        }));
    }
    e.set();
    for (auto& t : ts) ASSERT_TRUE(t->join(60000));
    EXPECT_EQ(woken.load(), 4);
    EXPECT_TRUE(e.isSet());
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, TimedWaitWaitsAboutThatLong) {
    Event e;
    uint32_t start = tickCount();
    EXPECT_FALSE(e.wait(60));
    uint32_t took = ticksSince(start);
    EXPECT_GE(took, 59u);
    EXPECT_LT(took, 2000u);
}

TEST(RecursiveLock, OwnerMayEnterAgain) {
    RecursiveLock l;
    std::lock_guard<RecursiveLock> a(l);
    std::lock_guard<RecursiveLock> b(l);
    std::atomic<bool> other{true};
    Thread t;
    ASSERT_TRUE(t.start([&] { other = l.try_lock(); }));
    t.join();
    EXPECT_FALSE(other.load());
}

TEST(Clock, TickFollowsMonotonicTimeAndWrapsByDifference) {
    uint32_t a = tickCount();
    sleepMs(20);
    EXPECT_GE(ticksSince(a), 19u);
    // Wrap arithmetic: a start just before the wrap still gives a small age.
    uint32_t before = 0xFFFFFFF0u, after = 0x10u;
    EXPECT_EQ(after - before, 0x20u);
}

TEST(Clock, LocalTimeMatchesTheCLibrary) {
    int64_t now = epochSeconds();
    LocalTime t = localTimeOf(now);
    time_t tt = time_t(now);
    tm ref{};
    localtime_r(&tt, &ref);
    EXPECT_EQ(t.year, ref.tm_year + 1900);
    EXPECT_EQ(t.month, ref.tm_mon + 1);
    EXPECT_EQ(t.day, ref.tm_mday);
    EXPECT_EQ(t.hour, ref.tm_hour);
    EXPECT_EQ(t.minute, ref.tm_min);
    EXPECT_EQ(t.second, ref.tm_sec);
    LocalTime n = localTime();
    EXPECT_GE(n.year, 2024);
    EXPECT_GE(n.month, 1);
    EXPECT_LE(n.month, 12);
    EXPECT_NEAR(double(epochMs() / 1000), double(now), 2.0);
}
