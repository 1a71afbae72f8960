// Work items, the work queue and its worker threads.
//
// Short jobs (fetching an image, closing a socket) are posted as counted work
// items to one queue that worker threads drain. Each worker takes the oldest
// eligible item of the highest priority; an item may be bound to one worker.
// A post wakes the named worker for a bound item, and otherwise prefers a
// worker that is idle over one busy with a long item. Each worker holds a
// reference on its queue, so a queue that had to leave a stuck worker behind
// at shut-down stays alive until that worker is done.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "support/ref_data.h"

namespace tovalib {

class MWorker;

// A job for the pool. The poster and the queue each hold a reference.
class MWork : public MRefData {
public:
    virtual void run() = 0;
    // Larger runs first.
    virtual int priority() { return 0; }
    // The index of the one worker allowed to run it; negative (or not below
    // the worker count) for any worker.
    virtual int boundWorker() { return stubReturnMinusOne(); }
};

class MWorkQueueBase {
public:
    virtual ~MWorkQueueBase() = default;
    // Producer side.
    virtual void post(MWork* work) = 0;
    virtual void startWorkers(int count) = 0;
    // Consumer side, called by the workers.
    virtual MWork* takeNext(MWorker* worker) = 0;
    virtual void handBack(MWork* work) = 0;
};

class MWorkQueue : public MRefData, public MWorkQueueBase {
public:
    static constexpr int kPoolSize = 5;
    static constexpr uint32_t kShutdownLimitMs = 5000;

    MWorkQueue() = default;
    // Stops the workers (see shutdown) and releases the items still queued.
    ~MWorkQueue() override;

    // The process-wide queue of up to five workers, created on first use.
    // A worker is started when an item comes that no idle worker can take:
    // a run that posts little starts few threads.
    static MWorkQueue* instance();

    // Takes a reference on the item, queues it and wakes a worker.
    void post(MWork* work) override;
    // Creates and starts `count` more workers (none for count <= 0).
    void startWorkers(int count) override;
    // Lets posts start workers, as items find none idle, up to `count` in
    // all.
    void allowWorkers(int count);
    // The next item for that worker: the oldest eligible item of the highest
    // priority; null when none is eligible. The queue's reference travels
    // with the item.
    MWork* takeNext(MWorker* worker) override;
    // Gives back the queue's reference taken at post.
    void handBack(MWork* work) override;

    // Stops every worker after its current item and waits up to ms in all.
    // True when every worker thread ended; a stuck worker is logged and left
    // running (it keeps the queue alive by its reference). Safe to call more
    // than once; items still queued stay queued.
    bool shutdown(uint32_t ms = kShutdownLimitMs);

    // Called, under the queue's lock, whenever a worker finds nothing left
    // to do; it must only signal (e.g. wake a loop that waits for the pool
    // to go idle). An empty function removes it.
    void setIdleHook(std::function<void()> hook);

    // For the process's end: no worker takes an item from now on (they stay
    // queued), and this waits up to ms for the items being run to end. The
    // workers stay asleep until the process ends with them, which costs
    // less than ending each thread. True when no item is running.
    bool park(uint32_t ms = kShutdownLimitMs);

    // Waits up to ms for nothing to be queued and every worker to be idle;
    // true when that happened. Workers keep running: the queue stays usable.
    bool waitIdle(uint32_t ms) const;

    int workerCount() const;
    int queuedCount() const;
    // Workers whose last look at the queue found nothing for them.
    int idleCount() const;
    MWorker* worker(int index) const;

private:
    struct Item {
        MWork* work;
        int priority;  // asked once, at post
        int bound;
    };
    // Wakes a worker for a posted item, or adds one (under the lock) to
    // `more`, for the caller to start once the lock is let go.
    void wake(int bound, std::vector<MWorker*>& more);
    MWorker* addWorkerLocked();
    void startWorker(MWorker* w);

    mutable MLock lock_;
    std::list<Item> items_;
    std::vector<std::unique_ptr<MWorker>> workers_;
    std::function<void()> idleHook_;
    int limit_ = 0;         // workers the queue may have
    bool stopped_ = false;  // shut down or parked: no new workers
    bool parked_ = false;   // no worker takes an item
};

class MWorker : public MSimpleThread {
public:
    MWorker(MWorkQueue* queue, int index);
    ~MWorker() override;

    void run() override;
    // Gives back the worker's reference on its queue, last thing on the thread.
    void afterRun() override;
    int index() const { return index_; }
    // The item being run, null between items (for diagnostics).
    MWork* current() const { return current_.load(std::memory_order_acquire); }

    // Queue side, under the queue's lock.
    MEventHandle& wakeEvent() { return event_; }
    bool idle() const { return idle_; }
    void setIdle(bool idle) { idle_ = idle; }
    // The item taken, set as the queue hands it over: one taken is never
    // seen as not running.
    void setCurrent(MWork* work) { current_.store(work, std::memory_order_release); }

protected:
    void wake() override { event_.set(); }

private:
    MWorkQueue* queue_;
    const int index_;
    std::atomic<MWork*> current_{nullptr};
    MEventHandle event_;
    bool idle_ = false;  // guarded by the queue's lock
};

}  // namespace tovalib
