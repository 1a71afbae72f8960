// The frame both page-load jobs share, around loads of its own: the running
// count is raised only for a job the queue started and always lowered again
// once the window has had its last call, and the window hears of the end,
// also when the load throws (as a page's layout does when memory runs out):
// otherwise a place among the three running jobs and the window's load would
// be gone for good.
#include "document/load_job.h"

#include <gtest/gtest.h>

#include <new>

#include "common/wait.h"
#include "document/loader_test_util.h"

namespace {

class FramedJob : public MLoadJob {
public:
    explicit FramedJob(bool throws) : MLoadJob(false), throws_(throws) {}
    std::atomic<int> countDuringLoad{-1};

private:
    void load() override {
        countDuringLoad.store(runningLoadJobs().load());
        if (throws_) throw std::bad_alloc();
    }
    int loadTimeMs() const override { return 60000; }
    void onTimeUsedUp() override {}
    const bool throws_;
};

// The window's sink, noting how many jobs count as running at the job's
// last call to it.
struct CountingSink : vtest::PageSink {
    std::atomic<int> countAtLastCall{-1};
    void onLoadFinished(ILoadBean* job, MPageRequest* request) override {
        countAtLastCall.store(runningLoadJobs().load());
        PageSink::onLoadFinished(job, request);
    }
};

TEST(LoadJob, TheJobEndsAndGivesItsPlaceBackWhateverItsLoadDid) {
    const struct Case {
        const char* name;
        bool throws;
        bool queued;  // started by start(), as the queue does; else by open()
    } cases[] = {
        {"ends", false, true},
        {"throws", true, true},
        {"throws, opened to start at once", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingSink sink;
        const int before = runningLoadJobs().load();
        FramedJob* job = new FramedJob(c.throws);
        ASSERT_EQ(job->open(&sink, MPageRequest(), c.queued ? 0 : 1), 1);
        if (c.queued) {
            ASSERT_EQ(job->start(), 1);
        }
        {
            std::unique_lock<std::mutex> l(sink.m);
            EXPECT_TRUE(sink.cv.wait_for(l, std::chrono::seconds(60), [&] { return sink.finished; }));
        }
        EXPECT_EQ(job->countDuringLoad.load(), before + (c.queued ? 1 : 0));
        // Still counted while it tells the window (a loop that sees no job
        // running finds the window's news queued), lowered right after.
        EXPECT_EQ(sink.countAtLastCall.load(), before + (c.queued ? 1 : 0));
        EXPECT_TRUE(vtest::waitFor([&] { return runningLoadJobs().load() == before; }));
        EXPECT_EQ(job->state(), c.throws ? ILoadBean::kCancelled : ILoadBean::kRunning);
        vtest::releaseEndedJob(job);
    }
}

}  // namespace
