// ILoadBean: the interface of the page-load jobs (direct and through the
// service) that carry an MPageRequest out.
//
// The shell creates a job (reference count 1), opens it with the window's
// load sink and the request, and starts it when admitted (at most three run
// at once); state() and cancel() may come from any thread at any time. The
// job's thread holds a further reference while it runs.
#pragma once

#include <atomic>

#include "net/page_request.h"
#include "support/ref_data.h"

class MZoneListener;

// A page-load job: counted, with a thread of its own. The state is 0 while
// the job may go on and 1 once cancelled (never back to 0); implementations
// keep it in an atomic, since it is written and read on different threads.
class ILoadBean : public tovalib::MRefThread {
public:
    static constexpr int kRunning = 0;
    static constexpr int kCancelled = 1;

    void run() override = 0;
    virtual void setObserver(MZoneListener* observer) = 0;
    // Takes the observer, copies the request, and starts at once when startNow.
    virtual int open(MZoneListener* observer, const MPageRequest& request, int startNow) = 0;
    // Starts the thread (when the shell admits the job); non-zero when it started.
    virtual int start() = 0;
    virtual int state() = 0;
    virtual void cancel() = 0;

protected:
    // Starts the thread counted among the running load jobs; counted says
    // whether it is (the job's run lowers the count at its end). 1, or 0
    // when the thread could not start (nothing is counted then).
    int startCounted(bool& counted);
};

// The process-wide count of running load jobs: a job raises it when its
// thread starts and lowers it when its run ends; the shell admits at most
// three at once.
inline std::atomic<int>& runningLoadJobs() {
    static std::atomic<int> count{0};
    return count;
}

inline int ILoadBean::startCounted(bool& counted) {
    counted = true;
    runningLoadJobs().fetch_add(1);
    if (tovalib::MRefThread::start()) return 1;
    counted = false;
    runningLoadJobs().fetch_sub(1);
    return 0;
}
