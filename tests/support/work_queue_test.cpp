// The worker pool: priority order, bound workers, the wake rule that prefers
// an idle worker, items that throw, and a clean (or logged) shut-down.
#include "support/work_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/wait.h"
#include "platform/clock.h"

using tovalib::MWork;
using tovalib::MWorkQueue;

namespace {

using vtest::waitFor;

// Which worker of the queue runs the calling thread; -1 when none.
int currentWorker(MWorkQueue* q) {
    for (int i = 0; i < q->workerCount(); ++i)
        if (q->worker(i)->isCurrentThread()) return i;
    return -1;
}

struct Log {
    std::mutex m;
    std::vector<std::string> order;
    void add(const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        order.push_back(s);
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> g(m);
        return order;
    }
};

struct Item : MWork {
    std::string name;
    int prio;
    int bound;
    Log* log;
    MWorkQueue* queue;
    std::atomic<bool>* gate = nullptr;  // run blocks until it is true
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> ranOn{-2};
    std::atomic<int>* frees = nullptr;
    bool throws = false;
    Item(std::string n, int p, int b, Log* l, MWorkQueue* q)
        : name(std::move(n)), prio(p), bound(b), log(l), queue(q) {}
    ~Item() override {
        if (frees) frees->fetch_add(1);
    }
    void run() override {
        // Which worker first: a test that saw `started` reads ranOn next.
        ranOn = currentWorker(queue);
        started = true;
        while (gate && !gate->load()) platform::sleepMs(1);
        if (log) log->add(name);
        finished = true;
        if (throws) throw std::runtime_error("item failed");
    }
    int priority() override { return prio; }
    int boundWorker() override { return bound; }
};

// Posts an item and drops the poster's reference.
Item* post(MWorkQueue* q, Item* it) {
    q->post(it);
    return it;
}

struct QueueFixture : ::testing::Test {
    MWorkQueue* q = new MWorkQueue;
    void TearDown() override {
        // Idle workers end at once; the limit only ends a run whose workers
        // do not (a loaded two-core machine may take seconds to schedule them).
        EXPECT_TRUE(q->shutdown(60000));
        q->release();
    }
};

}  // namespace

TEST_F(QueueFixture, HigherPriorityFirstThenPostingOrder) {
    q->startWorkers(1);
    Log log;
    std::atomic<bool> gate{false};
    auto* blocker = new Item("gate", 0, -1, &log, q);
    blocker->gate = &gate;
    q->post(blocker);
    ASSERT_TRUE(waitFor([&] { return blocker->started.load(); }));
    const struct {
        const char* name;
        int prio;
    } posts[] = {{"a10", 10}, {"b100", 100}, {"c10", 10}, {"d110", 110}, {"e100", 100}, {"f10", 10}};
    std::vector<Item*> items;
    for (auto& p : posts) items.push_back(post(q, new Item(p.name, p.prio, -1, &log, q)));
    EXPECT_EQ(q->queuedCount(), 6);
    gate = true;
    ASSERT_TRUE(waitFor([&] { return log.get().size() == 7; }));
    EXPECT_EQ(log.get(), (std::vector<std::string>{"gate", "d110", "b100", "e100", "a10", "c10", "f10"}));
    blocker->release();
    for (Item* it : items) it->release();
}

TEST_F(QueueFixture, BoundItemsRunOnlyOnTheirWorker) {
    q->startWorkers(3);
    std::atomic<bool> gate{false};
    // Hold worker 1 busy, then queue more work for it and some for anyone.
    auto* hold = new Item("hold", 100, 1, nullptr, q);
    hold->gate = &gate;
    q->post(hold);
    ASSERT_TRUE(waitFor([&] { return hold->started.load(); }));
    EXPECT_EQ(hold->ranOn.load(), 1);
    std::vector<Item*> bound, loose;
    for (int i = 0; i < 5; ++i) bound.push_back(post(q, new Item("b", 100, 1, nullptr, q)));
    for (int i = 0; i < 5; ++i) loose.push_back(post(q, new Item("l", 10, -1, nullptr, q)));
    // Out-of-range bindings mean "any worker".
    loose.push_back(post(q, new Item("far", 10, 3, nullptr, q)));
    loose.push_back(post(q, new Item("neg", 10, -7, nullptr, q)));
    ASSERT_TRUE(
        waitFor([&] { return std::all_of(loose.begin(), loose.end(), [](Item* i) { return i->ranOn.load() >= 0; }); }));
    for (Item* i : loose) EXPECT_NE(i->ranOn.load(), 1) << "worker 1 is busy";
    // Higher priority does not let another worker take worker 1's items.
    EXPECT_EQ(q->queuedCount(), 5);
    gate = true;
    ASSERT_TRUE(waitFor([&] { return hold->finished.load(); }));
    ASSERT_TRUE(waitFor([&] { return q->queuedCount() == 0 && bound.back()->ranOn.load() >= 0; }));
    for (Item* i : bound) {
        ASSERT_TRUE(waitFor([&] { return i->ranOn.load() >= 0; }));
        EXPECT_EQ(i->ranOn.load(), 1);
    }
    hold->release();
    for (Item* i : bound) i->release();
    for (Item* i : loose) i->release();
}

TEST_F(QueueFixture, PostWakesAnIdleWorkerNotTheBusyOne) {
    q->startWorkers(3);
    ASSERT_TRUE(waitFor([&] { return q->idleCount() == 3; }));
    std::atomic<bool> gate{false};
    auto* slow = new Item("slow", 110, -1, nullptr, q);
    slow->gate = &gate;
    q->post(slow);
    ASSERT_TRUE(waitFor([&] { return slow->started.load(); }));
    // Several lone items, one at a time: each must run while the slow item
    // still holds its worker (the busy worker's event is clear too).
    for (int i = 0; i < 10; ++i) {
        auto* quick = new Item("quick", 10, -1, nullptr, q);
        q->post(quick);
        const bool ran = waitFor([&] { return quick->ranOn.load() >= 0; });
        EXPECT_TRUE(ran) << "item " << i;
        EXPECT_NE(quick->ranOn.load(), slow->ranOn.load());
        quick->release();
        if (!ran) break;  // the rest would wait the same way
    }
    gate = true;
    EXPECT_TRUE(waitFor([&] { return slow->finished.load(); }));  // before the gate goes
    slow->release();
}

// A loop that waits for the pool to go idle is told, not left to poll: the
// hook runs each time a worker runs out of work, and once the last one did
// the whole pool reads idle.
TEST_F(QueueFixture, IdleHookRunsWhenAWorkerRunsOutOfWork) {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    q->setIdleHook([&] {
        std::lock_guard<std::mutex> g(m);
        ++calls;
        cv.notify_all();
    });
    q->startWorkers(2);
    auto idleCalls = [&](int n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(60), [&] { return calls >= n; });
    };
    ASSERT_TRUE(idleCalls(2));  // both started with nothing to do
    std::atomic<bool> gate{false};
    auto* item = new Item("one", 0, -1, nullptr, q);
    item->gate = &gate;
    q->post(item);
    ASSERT_TRUE(waitFor([&] { return item->started.load(); }));
    EXPECT_LT(q->idleCount(), 2);
    gate = true;
    ASSERT_TRUE(idleCalls(3)) << "the worker that ran the item went idle";
    EXPECT_EQ(q->idleCount(), 2);
    EXPECT_EQ(q->queuedCount(), 0);
    item->release();
    q->setIdleHook(nullptr);
}

TEST_F(QueueFixture, ItemThatThrowsIsHandedBack) {
    q->startWorkers(2);
    std::atomic<int> frees{0};
    auto* bad = new Item("bad", 10, -1, nullptr, q);
    bad->throws = true;
    bad->frees = &frees;
    q->post(bad);
    bad->release();  // only the queue's reference is left
    EXPECT_TRUE(waitFor([&] { return frees.load() == 1; }));
    // The worker goes on serving.
    auto* next = new Item("next", 10, -1, nullptr, q);
    q->post(next);
    EXPECT_TRUE(waitFor([&] { return next->ranOn.load() >= 0; }));
    next->release();
}

TEST(MWorkQueue, NoWorkersKeepsItemsAndReleasesThemAtTheEnd) {
    auto* q = new MWorkQueue;
    q->startWorkers(0);
    std::atomic<int> frees{0};
    for (int i = 0; i < 3; ++i) {
        auto* it = new Item("x", 10, -1, nullptr, q);
        it->frees = &frees;
        q->post(it);
        it->release();
    }
    EXPECT_EQ(q->queuedCount(), 3);
    MWork* taken = q->takeNext(nullptr);  // an outside taker gets the oldest
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(q->shutdown(100));
    q->release();
    EXPECT_EQ(frees.load(), 2);  // the taken one is still ours
    taken->release();
    EXPECT_EQ(frees.load(), 3);
}

TEST(MWorkQueue, ShutdownStopsEveryWorker) {
    auto* q = new MWorkQueue;
    q->startWorkers(5);
    std::vector<Item*> items;
    for (int i = 0; i < 50; ++i) items.push_back(post(q, new Item("w", i % 3 * 50, i % 5 == 0 ? 1 : -1, nullptr, q)));
    ASSERT_TRUE(waitFor([&] { return q->queuedCount() == 0; }));
    const uint32_t t0 = platform::tickCount();
    EXPECT_TRUE(q->shutdown(5000));
    EXPECT_LT(platform::ticksSince(t0), 2000u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(q->worker(i)->state(), 2) << "worker " << i;
    q->release();
    for (Item* it : items) it->release();
}

TEST(MWorkQueue, StuckWorkerKeepsTheQueueAliveUntilItEnds) {
    auto* q = new MWorkQueue;
    q->startWorkers(2);
    std::atomic<bool> gate{false};
    auto* stuck = new Item("stuck", 10, -1, nullptr, q);
    stuck->gate = &gate;
    q->post(stuck);
    ASSERT_TRUE(waitFor([&] { return stuck->started.load(); }));
    EXPECT_FALSE(q->shutdown(50));
    // Posted after the stop: nobody takes it, the queue's end releases it.
    std::atomic<int> frees{0};
    auto* late = new Item("late", 10, -1, nullptr, q);
    late->frees = &frees;
    q->post(late);
    late->release();
    q->release();  // the stuck worker still holds the queue
    EXPECT_EQ(frees.load(), 0);
    gate = true;
    EXPECT_TRUE(waitFor([&] { return frees.load() == 1; }));
    stuck->release();
}

TEST(MWorkQueue, ProcessWideQueueRunsItems) {
    MWorkQueue* q = MWorkQueue::instance();
    ASSERT_EQ(q, MWorkQueue::instance());
    // The last worker's item brings the whole pool.
    auto* it = new Item("x", 10, MWorkQueue::kPoolSize - 1, nullptr, q);
    q->post(it);
    EXPECT_TRUE(waitFor([&] { return it->ranOn.load() == MWorkQueue::kPoolSize - 1; }));
    EXPECT_EQ(q->workerCount(), MWorkQueue::kPoolSize);
    it->release();
}

TEST_F(QueueFixture, WorkersStartOnlyWhenNoIdleOneCanTakeTheItem) {
    q->allowWorkers(3);
    EXPECT_EQ(q->workerCount(), 0);
    // One item after another: the first worker takes each.
    for (int i = 0; i < 3; ++i) {
        Item* it = post(q, new Item("one", 10, -1, nullptr, q));
        ASSERT_TRUE(waitFor([&] { return it->finished.load() && q->idleCount() == 1; }));
        EXPECT_EQ(it->ranOn.load(), 0);
        it->release();
    }
    EXPECT_EQ(q->workerCount(), 1);
    // Items that hold their workers bring more, up to the limit; the rest
    // wait for one to come free.
    std::atomic<bool> gate{false};
    std::vector<Item*> held;
    for (int i = 0; i < 5; ++i) {
        auto* it = new Item("held", 10, -1, nullptr, q);
        it->gate = &gate;
        held.push_back(post(q, it));
    }
    auto started = [&] { return std::count_if(held.begin(), held.end(), [](Item* i) { return i->started.load(); }); };
    ASSERT_TRUE(waitFor([&] { return started() == 3; }));
    EXPECT_EQ(q->queuedCount(), 2);
    EXPECT_EQ(q->workerCount(), 3);
    gate = true;
    for (Item* i : held) {
        ASSERT_TRUE(waitFor([&] { return i->finished.load(); }));
        i->release();
    }
    EXPECT_EQ(q->workerCount(), 3);
    // A stopped queue starts none.
    auto* fresh = new MWorkQueue;
    fresh->allowWorkers(2);
    EXPECT_TRUE(fresh->shutdown(1000));
    std::atomic<int> frees{0};
    auto* late = new Item("late", 10, -1, nullptr, fresh);
    late->frees = &frees;
    fresh->post(late);
    late->release();
    EXPECT_EQ(fresh->workerCount(), 0);
    fresh->release();
    EXPECT_EQ(frees.load(), 1);
}

TEST_F(QueueFixture, ParkWaitsForTheRunningItemAndLeavesTheRestQueued) {
    q->startWorkers(2);
    std::atomic<bool> gate{false};
    auto* running = new Item("running", 10, -1, nullptr, q);
    running->gate = &gate;
    q->post(running);
    ASSERT_TRUE(waitFor([&] { return running->started.load(); }));
    EXPECT_FALSE(q->park(30));  // the item still runs
    auto* later = post(q, new Item("later", 10, -1, nullptr, q));
    std::thread letGo([&] {
        platform::sleepMs(30);
        gate = true;
    });
    EXPECT_TRUE(q->park(60000));
    EXPECT_TRUE(running->finished.load());
    letGo.join();
    // Nobody takes what comes after, though a worker is idle and woken.
    platform::sleepMs(50);
    EXPECT_FALSE(later->started.load());
    EXPECT_EQ(q->queuedCount(), 1);
    EXPECT_EQ(q->workerCount(), 2);
    running->release();
    later->release();
}
