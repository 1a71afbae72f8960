// The watchdog's periods, the running limit, and pause/resume racing the
// connection threads.
#include <condition_variable>
#include <future>

#include "download_fixture.h"

namespace dltest {
namespace {

TEST(Watchdog, AbortsAtTheThirdSilentPeriodAndNeverASteadyOrInactiveItem) {
    WatchdogItem silent;
    silent.setActive(true);
    EXPECT_FALSE(silent.inspect());  // consumes the activation signal
    EXPECT_FALSE(silent.inspect());  // marks it stalled
    EXPECT_TRUE(silent.isStalled());
    EXPECT_TRUE(silent.inspect());  // aborts
    EXPECT_FALSE(silent.isActive());

    WatchdogItem steady;
    steady.setActive(true);
    for (int period = 0; period < 10; ++period) {
        for (int i = 0; i < WatchdogItem::kTicksPerSignal; ++i) steady.tick(1000);
        EXPECT_FALSE(steady.inspect()) << period;
    }
    // A trickle of a byte per read does not count as progress.
    WatchdogItem trickle;
    trickle.setActive(true);
    bool aborted = false;
    for (int period = 0; period < 4 && !aborted; ++period) {
        for (int i = 0; i < 50; ++i) trickle.tick(1);
        aborted = trickle.inspect();
    }
    EXPECT_TRUE(aborted);

    WatchdogItem idle;
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(idle.inspect());
}

class SchedulingTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        VORLA_START_PEER(peer_);
    }
    vtest::ScriptPeer peer_;
};

TEST_F(SchedulingTest, RunningTasksStayWithinTheLimit) {
    settings_.values.dtc = 1;
    MDownloadManager m(store_.get());
    for (int i = 0; i < 3; ++i) {
        DownloadTaskRequest r;
        r.url = CString::fromUtf8(peer_.url("/dl?len=300000&rate=1000000&n=" + std::to_string(i)));
        r.path = target("limit" + std::to_string(i) + ".bin");
        ASSERT_TRUE(m.addTask(r));
    }
    int most = 0;
    ASSERT_TRUE(waitFor([&] {
        int running = 0, done = 0;
        for (int i = 0; i < m.count(); ++i) {
            running += m.taskAt(i)->state() == kDownloadRun;
            done += m.taskAt(i)->state() == kDownloadDone;
        }
        most = std::max(most, running);
        return done == 3;
    }));
    EXPECT_EQ(most, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(vtest::readFile(nativeOf(m.taskAt(i)->path())) == vtest::patternBytes(300000));
}

TEST_F(SchedulingTest, PauseMidDownloadKeepsWhatWasWrittenAndResumeFinishes) {
    MDownloadManager m(store_.get());
    DownloadTaskRequest r;
    r.url = CString::fromUtf8(peer_.url("/dl?len=2000000&rate=300000"));
    r.path = target("paused.bin");
    ASSERT_TRUE(m.addTask(r));
    auto t = m.taskAt(0);
    const std::string source = vtest::patternBytes(2000000);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(waitFor([&] { return t->downloadedBytes() > 200000 * (round + 1); }));
        m.pauseTask(0);
        EXPECT_EQ(t->state(), kDownloadPaused);
        EXPECT_EQ(t->connectionCount(), 0);
        // Paused, every counted byte is on disk, under the partial name.
        expectSegmentsOnDisk(t->segments(), vtest::readFile(nativeOf(t->partPath())), source);
        EXPECT_FALSE(platform::pathExists(t->path()));
        m.resumeTask(0);
    }
    ASSERT_TRUE(waitFor([&] { return t->state() == kDownloadDone; })) << t->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(t->path())) == source);
    EXPECT_FALSE(platform::pathExists(t->partPath()));
    // Deleting a running task stops its connections first.
    DownloadTaskRequest d;
    d.url = CString::fromUtf8(peer_.url("/dl?len=2000000&rate=300000&d=1"));
    d.path = target("deleted.bin");
    ASSERT_TRUE(m.addTask(d));
    auto dt = m.taskAt(1);
    ASSERT_TRUE(waitFor([&] { return dt->downloadedBytes() > 50000; }));
    m.deleteTask(1, true);
    EXPECT_EQ(dt->connectionCount(), 0);
    EXPECT_FALSE(platform::pathExists(d.path));
    EXPECT_FALSE(platform::pathExists(MDownloadTask::partPathOf(d.path)));
    EXPECT_EQ(m.count(), 1);
}

// Holds every command a connection thread posts until the test lets it go:
// the task's last connection then sits in its notices, after the task's
// state already says it ended.
class HoldingShell : public RecordingShell {
public:
    int postCommand(int command, intptr_t argument, MBrowserZone* zone) override {
        if (std::this_thread::get_id() != testThread_) {
            std::unique_lock<std::mutex> g(m_);
            held_ = true;
            cv_.notify_all();
            cv_.wait(g, [&] { return released_; });
        }
        return RecordingShell::postCommand(command, argument, zone);
    }
    bool waitHeld(int ms) {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return held_; });
    }
    void release() {
        std::lock_guard<std::mutex> g(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    const std::thread::id testThread_ = std::this_thread::get_id();
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool released_ = false;
};

TEST_F(SchedulingTest, ManagerEndsOnlyAfterALastConnectionDeliveredItsNotices) {
    // The task reads Done (or Error) before its last connection has made
    // its last call into the manager; a manager destroyed at that moment
    // must wait for that call instead of leaving it freed memory.
    const struct {
        const char* query;
        int state;
    } cases[] = {{"/dl?len=1000", kDownloadDone}, {"/status/404", kDownloadError}};
    for (const auto& c : cases) {
        HoldingShell holding;
        IUIApp::registerApp(&holding);
        auto m = std::make_unique<MDownloadManager>(store_.get());
        struct Restore {  // also on a failed assertion, before the manager goes
            HoldingShell& holding;
            RecordingShell& shell;
            ~Restore() {
                holding.release();
                IUIApp::registerApp(&shell);
            }
        } restore{holding, shell_};
        auto t = download(*m, peer_.url(c.query), std::string("last") + std::to_string(c.state) + ".bin");
        ASSERT_EQ(t->state(), c.state) << c.query;
        ASSERT_TRUE(holding.waitHeld(60000)) << c.query;
        EXPECT_TRUE(m->finishing()) << c.query;
        auto gone = std::async(std::launch::async, [&] { m.reset(); });
        EXPECT_EQ(gone.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << c.query;
        holding.release();
        ASSERT_EQ(gone.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.query;
    }
}

}  // namespace
}  // namespace dltest
