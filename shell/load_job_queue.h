// MLoadJobQueue: the load jobs waiting for a free place. At most three run
// at once; a one-second timer starts the next waiting job when one has
// ended. The queue has a lock because load threads end jobs meanwhile.
#pragma once

#include <vector>

#include "support/ref_data.h"
#include "support/shell_services.h"

class ILoadBean;

class MLoadJobQueue : public ITimerListener {
public:
    static constexpr int kMaxRunning = 3;
    // Starts that fail this many ticks in a row drop the job.
    static constexpr int kMaxStartFailures = 3;

    static MLoadJobQueue& instance();
    ~MLoadJobQueue() override;

    // Takes a reference to the job and arms the one-second timer.
    void enqueue(ILoadBean* job);
    int onTimer(int interval, intptr_t argument) override;
    size_t size();
    void clear();
    // Takes the job out of the queue; true when it was waiting there (it
    // then never runs).
    bool remove(ILoadBean* job);

private:
    struct Entry {
        ILoadBean* job;
        int failures;
    };
    tovalib::MLock lock_;
    std::vector<Entry> jobs_;
};
