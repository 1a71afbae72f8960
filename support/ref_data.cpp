// Reference counts and the thread classes (see ref_data.h).
#include "support/ref_data.h"

#include "support/log.h"

namespace tovalib {

int MRefData::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

int MRefData::release() {
    const int32_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        delete this;
        return 0;
    }
    if (before <= 0) {
        // Over-release: the object is either gone already or owned by someone
        // who still counts on it. Freeing again would be a double free.
        refs_.fetch_add(1, std::memory_order_relaxed);
        MLog::instance()->printf(u"[MRefData::release] released below zero (%d)\n", int(before));
        return before;
    }
    return before - 1;
}

bool MRefThread::start() {
    addRef();  // the thread's own reference, taken before it can run
    const bool ok = thread_.start(
        [this] {
            try {
                run();
            } catch (...) {
                MLog::instance()->printf(u"[MRefThread::threadProc] <catch>\n");
            }
            release();  // may free this object; nothing touches it afterwards
        },
        kStackSize);
    if (!ok) release();
    return ok;
}

}  // namespace tovalib

MSimpleThread::~MSimpleThread() {
    if (!thread_.isStarted()) return;
    if (thread_.isCurrent()) {
        // Destroyed by its own thread: nobody to wait for.
        thread_.detach();
        return;
    }
    if (!stopAndJoin(kJoinLimitMs)) thread_.detach();
}

bool MSimpleThread::start() {
    return thread_.start(
        [this] {
            state_.store(1, std::memory_order_release);
            try {
                run();
            } catch (...) {
                MLog::instance()->printf(u"[MSimpleThread::threadProc] <catch>\n");
            }
            state_.store(2, std::memory_order_release);
            try {
                afterRun();
            } catch (...) {
                MLog::instance()->printf(u"[MSimpleThread::afterRun] <catch>\n");
            }
        },
        tovalib::MRefThread::kStackSize);
}

void MSimpleThread::requestStop() {
    stop_.store(true, std::memory_order_release);
    wake();
}

bool MSimpleThread::stopAndJoin(uint32_t ms) {
    requestStop();
    if (!thread_.isStarted()) return true;
    if (thread_.join(ms)) return true;
    MLog::instance()->printf(u"[MSimpleThread] thread of %p did not stop within %d ms; left running\n",
                             static_cast<const void*>(this), int(ms));
    return false;
}
