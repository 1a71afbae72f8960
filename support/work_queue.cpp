// The work queue and its workers (see work_queue.h).
#include "support/work_queue.h"

#include <algorithm>

#include "platform/clock.h"
#include "support/log.h"

namespace tovalib {

MWorkQueue* MWorkQueue::instance() {
    // Never destroyed: workers may still be asleep on it while the process
    // exits (the application parks them rather than ending their threads).
    static MWorkQueue* queue = [] {
        auto* q = new MWorkQueue;
        q->allowWorkers(kPoolSize);
        return q;
    }();
    return queue;
}

MWorkQueue::~MWorkQueue() {
    // Every worker held a reference, so by now their loops have ended; this
    // only reaps the threads (and skips the one we may be running on).
    shutdown(kShutdownLimitMs);
    workers_.clear();
    for (Item& it : items_) it.work->release();
    items_.clear();
}

void MWorkQueue::post(MWork* work) {
    if (!work) return;
    work->addRef();
    const int priority = work->priority();
    const int bound = work->boundWorker();
    std::vector<MWorker*> more;
    {
        MLockGuard guard(lock_);
        items_.push_back({work, priority, bound});
        wake(bound, more);
    }
    for (MWorker* w : more) startWorker(w);
}

void MWorkQueue::wake(int bound, std::vector<MWorker*>& more) {
    const int n = int(workers_.size());
    if (bound >= 0 && bound < n) {
        workers_[size_t(bound)]->wakeEvent().set();
        return;
    }
    // The worker an item is bound to is started with those before it; a new
    // worker looks at the queue first thing.
    if (bound >= 0 && bound < limit_) {
        if (!stopped_)
            while (int(workers_.size()) <= bound) more.push_back(addWorkerLocked());
        return;
    }
    // Prefer a worker that is waiting for work: a busy worker's event is
    // clear too, but it would not look at the queue until its item is done.
    for (auto& w : workers_) {
        if (w->idle() && !w->wakeEvent().isSet()) {
            w->wakeEvent().set();
            return;
        }
    }
    // None is: a new one while the pool may still grow.
    if (n < limit_ && !stopped_) {
        more.push_back(addWorkerLocked());
        return;
    }
    for (auto& w : workers_) {
        if (!w->wakeEvent().isSet()) {
            w->wakeEvent().set();
            return;
        }
    }
}

MWorker* MWorkQueue::addWorkerLocked() {
    workers_.push_back(std::make_unique<MWorker>(this, int(workers_.size())));
    return workers_.back().get();
}

void MWorkQueue::startWorker(MWorker* w) {
    addRef();  // the worker's, given back in its afterRun
    if (!w->start()) {
        release();
        MLog::instance()->printf(u"[MWorkQueue] worker %d not started\n", w->index());
    }
}

void MWorkQueue::allowWorkers(int count) {
    MLockGuard guard(lock_);
    limit_ = std::max(limit_, count);
}

void MWorkQueue::startWorkers(int count) {
    for (int i = 0; i < count; ++i) {
        MWorker* w;
        {
            MLockGuard guard(lock_);
            w = addWorkerLocked();
            limit_ = std::max(limit_, int(workers_.size()));
        }
        startWorker(w);
    }
}

MWork* MWorkQueue::takeNext(MWorker* worker) {
    MLockGuard guard(lock_);
    // An item bound to a worker not started yet waits for that worker.
    const int n = std::max(int(workers_.size()), limit_);
    const int self = worker ? worker->index() : -1;
    auto best = items_.end();
    for (auto it = parked_ ? items_.end() : items_.begin(); it != items_.end(); ++it) {
        const bool eligible = it->bound < 0 || it->bound >= n || it->bound == self;
        if (!eligible) continue;
        if (best == items_.end() || it->priority > best->priority) best = it;
    }
    if (best == items_.end()) {
        if (worker && !worker->idle()) {
            worker->setIdle(true);
            if (idleHook_) idleHook_();
        }
        return nullptr;
    }
    MWork* work = best->work;
    if (worker) {
        worker->setIdle(false);
        worker->setCurrent(work);
    }
    items_.erase(best);
    return work;
}

void MWorkQueue::handBack(MWork* work) {
    if (work) work->release();
}

bool MWorkQueue::shutdown(uint32_t ms) {
    std::vector<MWorker*> all;
    {
        MLockGuard guard(lock_);
        stopped_ = true;  // what is posted from now on stays queued
        for (auto& w : workers_) all.push_back(w.get());
    }
    for (MWorker* w : all) w->requestStop();
    const uint32_t start = platform::tickCount();
    bool allStopped = true;
    for (MWorker* w : all) {
        if (w->isCurrentThread()) continue;
        const uint32_t used = platform::ticksSince(start);
        if (!w->stopAndJoin(used < ms ? ms - used : 0)) allStopped = false;
    }
    return allStopped;
}

bool MWorkQueue::park(uint32_t ms) {
    {
        MLockGuard guard(lock_);
        stopped_ = parked_ = true;
    }
    auto running = [this] {
        MLockGuard guard(lock_);
        for (auto& w : workers_)
            if (w->current()) return true;
        return false;
    };
    const uint32_t start = platform::tickCount();
    while (running()) {
        if (platform::ticksSince(start) >= ms) return false;
        platform::sleepMs(1);
    }
    return true;
}

void MWorkQueue::setIdleHook(std::function<void()> hook) {
    MLockGuard guard(lock_);
    idleHook_ = std::move(hook);
}

int MWorkQueue::workerCount() const {
    MLockGuard guard(lock_);
    return int(workers_.size());
}

int MWorkQueue::queuedCount() const {
    MLockGuard guard(lock_);
    return int(items_.size());
}

bool MWorkQueue::waitIdle(uint32_t ms) const {
    const uint32_t start = platform::tickCount();
    auto busy = [this] { return queuedCount() > 0 || idleCount() < workerCount(); };
    while (busy()) {
        if (platform::ticksSince(start) >= ms) return false;
        platform::sleepMs(5);
    }
    return true;
}

int MWorkQueue::idleCount() const {
    MLockGuard guard(lock_);
    int n = 0;
    for (auto& w : workers_) n += w->idle() ? 1 : 0;
    return n;
}

MWorker* MWorkQueue::worker(int index) const {
    MLockGuard guard(lock_);
    return index >= 0 && index < int(workers_.size()) ? workers_[size_t(index)].get() : nullptr;
}

// ---- MWorker

MWorker::MWorker(MWorkQueue* queue, int index) : queue_(queue), index_(index) {}

MWorker::~MWorker() = default;

void MWorker::run() {
    while (!stopRequested()) {
        MWork* work = nullptr;
        try {
            work = queue_->takeNext(this);
        } catch (...) {
            MLog::instance()->printf(u"[MWorker::run] <catch> takeNext\n");
        }
        if (!work) {
            event_.wait();
            continue;
        }
        try {
            work->run();
        } catch (...) {
            MLog::instance()->printf(u"[MWorker::run] <catch>\n");
        }
        current_.store(nullptr, std::memory_order_release);
        // Also after a throw: the queue's reference must not leak.
        queue_->handBack(work);
    }
}

void MWorker::afterRun() {
    // May free the queue, and with it this worker: nothing may follow.
    queue_->release();
}

}  // namespace tovalib
