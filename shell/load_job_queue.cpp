/*
 * Keeps waiting load jobs in order, holding one reference to each, and starts at most one per
 * timer tick while fewer than kMaxRunning run. A job leaves when it starts, is found cancelled,
 * fails too often, or is taken out by remove() or clear(). Its reference is released after the
 * lock is let go.
 */
#include "shell/load_job_queue.h"

#include "net/load_bean.h"
#include "shell/browser_window.h"
#include "support/log.h"

MLoadJobQueue& MLoadJobQueue::instance() {
    static MLoadJobQueue queue;
    return queue;
}

MLoadJobQueue::~MLoadJobQueue() { clear(); }

void MLoadJobQueue::enqueue(ILoadBean* job) {
    if (!job) return;
    {
        tovalib::MLockGuard g(lock_);
        job->addRef();
        jobs_.push_back({job, 0});
    }
    ITimer::set(this, 1000, 0);
}

size_t MLoadJobQueue::size() {
    tovalib::MLockGuard g(lock_);
    return jobs_.size();
}

void MLoadJobQueue::clear() {
    // The entries are swapped out under the lock, so dropping leases and releasing jobs happens
    // without holding it.
    std::vector<Entry> gone;
    {
        tovalib::MLockGuard g(lock_);
        gone.swap(jobs_);
    }
    for (Entry& e : gone) {
        MBrowserWindow::dropLease(e.job);
        e.job->release();
    }
    ITimer::kill(this);
}

// Takes out the first entry for this job only; one queued twice keeps its second place.
bool MLoadJobQueue::remove(ILoadBean* job) {
    ILoadBean* found = nullptr;
    {
        tovalib::MLockGuard g(lock_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
            if (it->job == job) {
                found = job;
                jobs_.erase(it);
                break;
            }
    }
    if (found) found->release();
    return found != nullptr;
}

int MLoadJobQueue::onTimer(int, intptr_t) {
    ILoadBean* leaving = nullptr;
    bool neverRuns = false;
    bool empty;
    {
        tovalib::MLockGuard g(lock_);
        if (!jobs_.empty() && runningLoadJobs().load() < kMaxRunning) {
            Entry& first = jobs_.front();
            if (first.job->state() != ILoadBean::kRunning) {
                leaving = first.job;  // cancelled while it waited
                neverRuns = true;
            } else if (first.job->start()) {
                leaving = first.job;
            } else if (++first.failures >= kMaxStartFailures) {
                // A job that cannot start must not hold back every later load.
                MLog::instance()->printf(u"[MLoadJobQueue]a job failed to start %d times; dropped\n", first.failures);
                // Failures 1 and 2 leave the job at the front for the next tick; the third cancels
                // it and makes room for the one behind.
                first.job->cancel();
                leaving = first.job;
                neverRuns = true;
            }
            if (leaving) jobs_.erase(jobs_.begin());
        }
        empty = jobs_.empty();
    }
    // A job that never runs makes no last call: the lease on its window goes here.
    if (neverRuns) MBrowserWindow::dropLease(leaving);
    if (leaving) leaving->release();
    if (empty) ITimer::kill(this);
    return 1;
}
