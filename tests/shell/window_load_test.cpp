// A window's page arriving from a load thread over the real road (open URL,
// main handler, load job, page ready, page stack), and a window closed while
// its page still loads: the window stays until the job's last call and is
// freed then, and the page is released exactly once. Run under ASan and TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "common/wait.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/load_bean.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "render/font.h"
#include "shell/browser_window.h"
#include "shell/command_handler.h"
#include "platform/command_ids.h"
#include "shell/main_handler.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "shell/window_list.h"

namespace {

MFont* testFont() {
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    return &font;
}

std::atomic<int> g_jobsAlive{0};

// A load job standing in for the direct one: it reports the start, waits at
// its gate, typesets a page named after the URL's last path step, hands it
// over and makes its last call. It hands the page over even when cancelled,
// the worst case for the window.
class TestJob : public ILoadBean {
public:
    TestJob(platform::Event* gate, int async, bool failStart = false)
        : gate_(gate), async_(async), failStart_(failStart) {
        ++g_jobsAlive;
    }
    ~TestJob() override { --g_jobsAlive; }
    void setObserver(MZoneListener* o) override { observer_ = o; }
    int open(MZoneListener* o, const MPageRequest& r, int startNow) override {
        observer_ = o;
        request_ = r;
        return startNow ? start() : 1;
    }
    int start() override {
        if (failStart_) return 0;  // as when no thread can be made
        ++runningLoadJobs();
        if (MRefThread::start()) return 1;
        --runningLoadJobs();
        return 0;
    }
    int state() override { return state_.load(); }
    void cancel() override { state_.store(kCancelled); }
    void run() override {
        if (observer_) observer_->onLoadStarted(&request_, this);
        gate_->wait(10000);
        auto* page = new MZVPage(RECT{0, 0, 240, 320});
        {
            MTypeSet ts;
            ts.begin(page, testFont(), 240, 2);
            ts.addText(u"loaded");
            ts.finishPage();
        }
        const CString url = request_.url;
        page->title = url.Mid(url.ReverseFind(u'/') + 1);
        page->request() = request_;
        if (observer_) observer_->pageReady(page, async_);
        // As the real job: counted until the window's last call is made.
        if (observer_) observer_->onLoadFinished(this, &request_);
        --runningLoadJobs();
    }

private:
    platform::Event* gate_;
    int async_;
    bool failStart_;
    MZoneListener* observer_ = nullptr;
    MPageRequest request_;
    std::atomic<int> state_{kRunning};
};

struct Env : IMainHandlerEnv {
    platform::Event* gate = nullptr;
    int async = 1;
    bool failStart = false;
    ILoadBean* createDirectJob() override { return new TestJob(gate, async, failStart); }
};

// The test thread is the UI thread: a headless view MUIApp sends to.
struct LoadFixture : ::testing::Test {
    std::unique_ptr<platform::UiWindow> ui;
    Env env;
    MMainHandler handler{&env};
    MWindowList& list = MWindowList::instance();
    platform::Event gate{true, false};
    int windowsBefore = 0, pagesBefore = 0;

    void SetUp() override {
        windowsBefore = MBrowserWindow::liveWindows();
        pagesBefore = MZVPage::livePages();
        ui = platform::UiWindow::createHeadless(240, 320);
        ui->setHandler([](uint32_t msg, intptr_t wp, intptr_t lp) -> intptr_t {
            intptr_t r = 0;
            MUIApp::serveMessage(msg, wp, lp, &r);
            return r;
        });
        MUIApp::instance().setMainView(ui.get());
        env.gate = &gate;
        MCommandHandlerChain::instance().add(&handler);
        MCommandHandlerChain::instance().add(&list);
        list.reset();
    }
    void TearDown() override {
        gate.set();
        EXPECT_TRUE(pumpUntil([] { return g_jobsAlive.load() == 0; }));
        list.clear();
        MCommandHandlerChain::instance().clear();
        MUIApp::instance().setMainView(nullptr);
        ui.reset();
        EXPECT_EQ(MBrowserWindow::liveWindows(), windowsBefore);
        EXPECT_EQ(MZVPage::livePages(), pagesBefore);
    }
    template <class F>
    bool pumpUntil(F done, uint32_t ms = 10000) {
        return vtest::waitFor(
            [&] {
                while (ui->pumpMessage(false)) {
                }
                return done();
            },
            ms);
    }
    MBrowserWindow* secondWindow() {
        auto* w = new MBrowserWindow;
        list.add(w, false);
        return w;
    }
};

}  // namespace

TEST_F(LoadFixture, APageArrivesPostedOrSent) {
    for (int async : {1, 0}) {
        SCOPED_TRACE(async);
        env.async = async;
        gate.reset();
        MBrowserWindow* w = list.current();
        const int depth = w->stack().count();
        EXPECT_EQ(openUrl(CString(async ? u"ext:go:local:http://h/A" : u"ext:go:local:http://h/B"), nullptr), 1);
        EXPECT_TRUE(w->isLoading());
        if (async) {
            // A flood of posts fills the ring: the finished page still gets
            // through. (The load job may take a slot of its own meanwhile.)
            int refused = 0;
            for (int i = 0; i < MUIApp::kRingSlots + 1; ++i)
                if (MUIApp::instance().postCommand(12345, 0, w) == -1) ++refused;
            EXPECT_GE(refused, 1);
        }
        gate.set();
        ASSERT_TRUE(pumpUntil([&] { return !w->isLoading() && g_jobsAlive.load() == 0; }));
        EXPECT_EQ(w->currentPage()->title.toUtf8(), async ? "A" : "B");
        EXPECT_EQ(w->stack().count(), async ? 1 : depth + 1);  // the blank page went
    }
}

TEST_F(LoadFixture, AWindowClosedWhileItsPageLoads) {
    for (int async : {1, 0}) {
        SCOPED_TRACE(async);
        env.async = async;
        gate.reset();
        MBrowserWindow* first = list.current();
        MBrowserWindow* w = secondWindow();
        EXPECT_EQ(openUrl(CString(u"ext:go:local:http://h/C"), nullptr), 1);
        ASSERT_TRUE(w->isLoading());
        EXPECT_EQ(dispatchCommand(MInputState::instance(), cmd::kCloseWindow, 0, nullptr), 1);
        EXPECT_EQ(list.count(), 1);
        EXPECT_EQ(list.current(), first);
        // Out of the list, kept by its job.
        EXPECT_EQ(MBrowserWindow::liveWindows() - windowsBefore, 2);
        gate.set();
        ASSERT_TRUE(
            pumpUntil([&] { return g_jobsAlive.load() == 0 && MBrowserWindow::liveWindows() - windowsBefore == 1; }));
        // The closed window took the page and let it go with itself.
        EXPECT_EQ(MZVPage::livePages() - pagesBefore, first->stack().count());
        EXPECT_EQ(first->currentPage()->title.toUtf8(), "");
    }
}

TEST_F(LoadFixture, AWindowClosedWhileItsJobWaitsInTheQueue) {
    runningLoadJobs() += MLoadJobQueue::kMaxRunning;  // every place taken
    MBrowserWindow* w = secondWindow();
    EXPECT_EQ(openUrl(CString(u"ext:go:local:http://h/D"), nullptr), 1);
    ASSERT_TRUE(w->isLoading());
    EXPECT_EQ(MLoadJobQueue::instance().size(), 1u);
    EXPECT_EQ(dispatchCommand(MInputState::instance(), cmd::kCloseWindow, 0, nullptr), 1);
    // The job will never run: it and its window go at once.
    EXPECT_EQ(MLoadJobQueue::instance().size(), 0u);
    EXPECT_EQ(MBrowserWindow::liveWindows() - windowsBefore, 1);
    EXPECT_EQ(g_jobsAlive.load(), 0);
    runningLoadJobs() -= MLoadJobQueue::kMaxRunning;
}

TEST_F(LoadFixture, AJobThatCannotStartEndsTheWindowsLoad) {
    env.failStart = true;
    MBrowserWindow* w = list.current();
    EXPECT_EQ(openUrl(CString(u"ext:go:local:http://h/E"), nullptr), 1);
    EXPECT_TRUE(w->isLoading());
    EXPECT_EQ(MLoadJobQueue::instance().size(), 1u);  // waits for another try
    for (int i = 0; i < MLoadJobQueue::kMaxStartFailures; ++i) MLoadJobQueue::instance().onTimer(1000, 0);
    EXPECT_EQ(MLoadJobQueue::instance().size(), 0u);
    EXPECT_FALSE(w->isLoading());
    EXPECT_EQ(g_jobsAlive.load(), 0);
}

TEST(WindowLoad, ASecondLoadWaitsForTheFirstAndAReplacedJobClearsNothing) {
    const int windowsBefore = MBrowserWindow::liveWindows();
    platform::Event gate(true, true);
    auto* w = new MBrowserWindow;
    auto* first = new TestJob(&gate, 1);
    auto* second = new TestJob(&gate, 1);
    w->setLoadJob(first);
    w->setLoadJob(second);  // the first is stopped, yet may still make its calls
    EXPECT_EQ(first->state(), ILoadBean::kCancelled);
    EXPECT_EQ(w->host()->onLoadStarted(nullptr, first), 1);  // the window was idle: no wait
    std::atomic<bool> passed{false};
    std::thread t([&] {
        w->host()->onLoadStarted(nullptr, second);
        passed = true;
    });
    platform::sleepMs(100);
    EXPECT_FALSE(passed.load());
    const uint32_t t0 = platform::tickCount();
    w->host()->onLoadFinished(first, nullptr);  // the replaced job's last call
    t.join();
    EXPECT_LT(platform::ticksSince(t0), MBrowserWindow::kLoadWaitMs);
    EXPECT_TRUE(w->isLoading());  // the new job stays the window's
    ILoadBean* job = w->loadJob();
    EXPECT_EQ(job, second);
    job->release();
    // The window goes while its job's last call is still to come.
    w->release();
    EXPECT_EQ(MBrowserWindow::liveWindows(), windowsBefore + 1);
    w->host()->onLoadFinished(second, nullptr);  // the lease was its last hold
    EXPECT_EQ(MBrowserWindow::liveWindows(), windowsBefore);
    first->release();
    second->release();
    EXPECT_EQ(g_jobsAlive.load(), 0);
}
