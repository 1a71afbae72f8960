// Reference counts under contention, the two thread classes' life cycles,
// cooperative stop with a time limit, and the lock guard.
#include "support/ref_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/wait.h"
#include "platform/clock.h"
#include "support/log.h"

namespace {

using vtest::waitFor;

// The destructor reports to a counter outside the object, because the object itself is gone when
// the test looks.
struct Counted : tovalib::MRefData {
    std::atomic<int>* frees;
    explicit Counted(std::atomic<int>* f) : frees(f) {}
    ~Counted() override { frees->fetch_add(1); }
};

}  // namespace

TEST(MRefData, FreedOnceAfterConcurrentCounting) {
    std::atomic<int> frees{0};
    auto* obj = new Counted(&frees);
    std::vector<std::thread> threads;
    // The creator's reference stays in place during the loops, so the count moves between 1 and 5
    // and no thread's release can be the last one.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([obj] {
            for (int i = 0; i < 20000; ++i) {
                obj->addRef();
                obj->release();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(obj->refCount(), 1);
    EXPECT_EQ(obj->addRef(), 2);
    EXPECT_EQ(obj->release(), 1);
    // This release brings the count to 0 and runs the destructor, so obj must not be used
    // afterwards.
    EXPECT_EQ(obj->release(), 0);
    EXPECT_EQ(frees.load(), 1);
}

namespace {

struct Runner : tovalib::MRefThread {
    std::atomic<int>* frees;
    std::atomic<bool> running{false};
    explicit Runner(std::atomic<int>* f) : frees(f) {}
    ~Runner() override { frees->fetch_add(1); }
    void run() override {
        running = true;
        while (!stopRequested()) platform::sleepMs(1);
    }
};

struct Thrower : tovalib::MRefThread {
    std::atomic<int>* frees;
    explicit Thrower(std::atomic<int>* f) : frees(f) {}
    ~Thrower() override { frees->fetch_add(1); }
    // The exception leaves run() on the new thread, so whatever calls run() there has to catch it
    // and still drop the thread's reference.
    void run() override { throw std::runtime_error("boom"); }
};

}  // namespace

TEST(MRefThread, ThreadHoldsItsOwnReference) {
    std::atomic<int> frees{0};
    auto* r = new Runner(&frees);
    ASSERT_TRUE(r->start());
    ASSERT_TRUE(waitFor([&] { return r->running.load(); }));
    // One reference belongs to the creator and one to the thread. Waiting for running first makes
    // sure the thread has not ended before the count is read.
    EXPECT_EQ(r->refCount(), 2);
    // The stop must be requested before the release, since the object may be gone as soon as the
    // creator's reference is.
    r->requestStop();
    r->release();  // the creator lets go first; the thread frees it
    ASSERT_TRUE(waitFor([&] { return frees.load() == 1; }));

    // A run that throws still gives the thread's reference back.
    auto* t = new Thrower(&frees);
    ASSERT_TRUE(t->start());
    t->release();
    EXPECT_TRUE(waitFor([&] { return frees.load() == 2; }));
}

namespace {

struct Simple : MSimpleThread {
    std::atomic<bool> ignoreStop{false};
    std::atomic<bool> release{false};
    std::atomic<int> afterRunState{-1};
    std::atomic<int> wakes{0};
    // The join belongs in this destructor: run() uses this class's members and virtual methods,
    // which are gone once the base destructor starts.
    ~Simple() override { stopAndJoin(); }
    void run() override {
        // With ignoreStop set a stop request has no effect, and the loop ends through release,
        // which lets a test hold the thread as long as it needs.
        while (!stopRequested() || ignoreStop) {
            if (release) break;
            platform::sleepMs(1);
        }
    }
    void afterRun() override { afterRunState = state(); }
    void wake() override { ++wakes; }
};

}  // namespace

TEST(MSimpleThread, StatesStopAndJoin) {
    Simple s;
    EXPECT_EQ(s.state(), 0);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(waitFor([&] { return s.isRunning(); }));
    const uint32_t t0 = platform::tickCount();
    EXPECT_TRUE(s.stopAndJoin(5000));
    // The limit given was 5000 ms, so a result below 2000 shows that the join returns when the
    // thread ends and does not wait out its limit.
    EXPECT_LT(platform::ticksSince(t0), 2000u);
    EXPECT_EQ(s.state(), 2);
    EXPECT_EQ(s.afterRunState.load(), 2);  // afterRun came after run, on the thread
    EXPECT_GE(s.wakes.load(), 1);
}

TEST(MSimpleThread, StuckThreadIsLoggedAndLeftRunning) {
    Simple s;
    s.ignoreStop = true;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(waitFor([&] { return s.isRunning(); }));
    // Clearing the log first ties the message found below to this stop attempt.
    MLog::instance()->clear();
    EXPECT_FALSE(s.stopAndJoin(50));
    EXPECT_TRUE(s.isRunning());
    EXPECT_NE(MLog::instance()->text().Find(u"did not stop"), -1);
    // Once it does end, the owner can still join it.
    s.release = true;
    EXPECT_TRUE(s.stopAndJoin(5000));
    EXPECT_EQ(s.state(), 2);
}

TEST(MLock, GuardIsRecursiveAndToleratesNull) {
    tovalib::MLock lock;
    std::atomic<bool> entered{false};
    // Declared outside the block so that it can be joined after both guards are gone; a join
    // inside would wait for a lock this thread still holds.
    std::thread other;
    {
        tovalib::MLockGuard a(&lock);
        {
            tovalib::MLockGuard b(&lock);  // the owner may enter again
            tovalib::MLockGuard none(nullptr);
            other = std::thread([&] {
                tovalib::MLockGuard g(&lock);
                entered = true;
            });
            platform::sleepMs(50);
            EXPECT_FALSE(entered) << "another thread got in while the lock was held twice";
        }
        platform::sleepMs(50);
        EXPECT_FALSE(entered) << "one leave of two released the lock";
    }
    // Both guards gone: the other thread gets in.
    EXPECT_TRUE(vtest::waitFor([&] { return entered.load(); }));
    // A std::thread destroyed while still joinable terminates the process, and the thread also
    // uses lock and entered, which are locals here.
    other.join();
}
