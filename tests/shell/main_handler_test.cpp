// The main handler: "ext:go:" fetch modes, phone targets by scheme only,
// confirmations for web pages, the request it fills, and the job queue.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "layout/type_set.h"
#include "document/loader_factory.h"
#include "layout/zv_page.h"
#include "net/load_bean.h"
#include "net/request_params.h"
#include "net/service_context.h"
#include "platform/command_ids.h"
#include "shell/app_context.h"
#include "shell/main_handler.h"
#include "shell/url_access.h"
#include "shell/page_host.h"
#include "shell/win_timer.h"
#include "support/dictionary.h"

namespace {

// A job that records what the handler does with it and never runs a thread.
struct Job : ILoadBean {
    bool direct;
    int starts = 0;
    bool startOk = true;
    MPageRequest request;
    std::atomic<int> st{kRunning};
    explicit Job(bool d) : direct(d) {}
    void run() override {}
    void setObserver(MZoneListener*) override {}
    int open(MZoneListener*, const MPageRequest& r, int) override {
        request = r;
        return 1;
    }
    int start() override {
        ++starts;
        return startOk;
    }
    int state() override { return st; }
    void cancel() override { st = kCancelled; }
};

struct Env : IMainHandlerEnv {
    std::vector<Job*> jobs;
    std::vector<std::string> actions;
    bool uw = false;
    bool answer = false;
    ~Env() override {
        for (Job* j : jobs) j->release();
    }
    Job* make(bool direct) {
        Job* j = new Job(direct);
        j->addRef();  // the test's own reference
        jobs.push_back(j);
        return j;
    }
    ILoadBean* createDirectJob() override { return make(true); }
    ILoadBean* createProxiedJob() override { return make(false); }
    bool compressionOff() override { return uw; }
    bool dial(const CString& n) override {
        actions.push_back("dial " + n.toUtf8());
        return true;
    }
    bool sendSms(const CString& n, const CString& body) override {
        actions.push_back("sms " + n.toUtf8() + " / " + body.toUtf8());
        return true;
    }
    bool canSendSms() override { return true; }
    bool confirm(const CString& q) override {
        actions.push_back("ask " + q.toUtf8());
        return answer;
    }
};

// A window's host whose load requests come straight back to the handler, as
// they would through the UI thread.
struct Host : MPageHost {
    MMainHandler* handler = nullptr;
    int pageMode = 0;
    CString pageUrl;
    MZVPage* page = nullptr;
    std::vector<std::string> calls;
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage*, int) override {}
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest* r) override { handler->handleLoad(r, this); }
    void openUrl(const CString& a) override { calls.push_back("open " + a.toUtf8()); }
    intptr_t sendCommand(int c, intptr_t) override {
        calls.push_back("cmd " + std::to_string(c));
        return -1;
    }
    int currentFetchMode() override { return pageMode; }
    CString currentPageUrl() override { return pageUrl; }
    MZVPage* currentPage() override { return page; }
};

struct MainHandlerTest : ::testing::Test {
    Env env;
    MMainHandler handler{&env};
    Host host;
    void SetUp() override {
        host.handler = &handler;
        runningLoadJobs() = 0;
    }
    void TearDown() override {
        host.setLoadJob(nullptr);
        MLoadJobQueue::instance().clear();
        runningLoadJobs() = 0;
        // A command may have started the device query; it ends with the
        // test, not while the process exits under it.
        EXPECT_TRUE(MRequestParams::joinDeviceThread());
    }
};

}  // namespace

TEST_F(MainHandlerTest, ModeWordsChooseTheJob) {
    struct Case {
        const char16_t* url;
        bool uw;
        int pageMode;
        int result;
        int jobs;  // 0: none made
        bool direct;
        int mode;
    };
    const Case cases[] = {
        {u"ext:go:local:http://a/x", false, 0, 1, 1, true, 2},
        {u"ext:go:zv:http://a/x", false, 0, 1, 1, false, 1},
        {u"ext:go:guess:m.site.com/", false, 0, 1, 1, false, 1},
        {u"ext:go:guess:m.site.com/", true, 0, 1, 1, true, 2},
        {u"ext:go:guess:www.site.com/", true, 0, 1, 1, false, 1},
        {u"ext:go:go:http://a/", false, 2, 1, 1, true, 2},        // the current page's mode
        {u"ext:go:un:http://a/", false, 4, 1, 1, true, 4},        // undecided takes the page's
        {u"ext:go:un:http://a/", false, 0, 1, 1, false, 1},       // and is proxied without one
        {u"ext:go:zv:file:///p/a.wml", false, 0, 1, 1, true, 1},  // a local deck is always direct
        {u"ext:go:bogus:http://a/", false, 0, -1, 0, false, 0},
        {u"ext:go:go:", false, 0, -1, 0, false, 0},
        {u"ext:go:go:#top", false, 0, 1, 0, false, 0},
        {u"ext:e:http://a/", false, 0, 1, 1, false, 1},
        {u"ext:a:http://a/", false, 0, 1, 1, true, 2},
        {u"ext:as:w:http://a/", true, 0, 1, 1, true, 2},
        {u"ext:es:w:http://a/", true, 0, 1, 1, false, 1},
    };
    for (const Case& c : cases) {
        env.uw = c.uw;
        host.pageMode = c.pageMode;
        const size_t before = env.jobs.size();
        EXPECT_EQ(handler.handleUrl(CString(c.url), &host), c.result) << CString(c.url);
        ASSERT_EQ(int(env.jobs.size() - before), c.jobs) << CString(c.url);
        if (!c.jobs) continue;
        Job* j = env.jobs.back();
        EXPECT_EQ(j->direct, c.direct) << CString(c.url);
        EXPECT_EQ(j->request.fetchMode, c.mode) << CString(c.url);
        EXPECT_EQ(j->starts, 1) << CString(c.url);
        EXPECT_EQ(host.loadState(), MPageHost::kLoading);
    }
}

TEST_F(MainHandlerTest, PhoneAndSmsActionsGoByTheTargetsSchemeOnly) {
    struct Case {
        const char16_t* url;
        std::vector<std::string> actions;
        size_t jobs;  // page loads made instead
    };
    const Case cases[] = {
        {u"ext:go:go:http://x/hotel:1", {}, 1},
        {u"ext:go:go:http://x/?next=sms:555", {}, 1},
        {u"ext:go:go:http://x/wtai://wp/mc;1", {}, 1},
        {u"ext:go:go:tel:+1-555-0100", {"dial +1-555-0100"}, 0},
        {u"ext:go:local:wtai://wp/mc;5550100", {"dial 5550100"}, 0},
        {u"ext:go:go:sms:5550100?body=hello%20there%7Cx", {"sms 5550100 / hello there|x"}, 0},
        {u"ext:go:go:SMSTO:777", {"sms 777 / "}, 0},
        {u"ext:tel/123", {"dial 123"}, 0},
        {u"ext:sms/hi|5550100|", {"sms 5550100 / hi"}, 0},
        {u"ext:sms/just text", {"sms  / just text"}, 0},
    };
    for (const Case& c : cases) {
        env.actions.clear();
        const size_t before = env.jobs.size();
        EXPECT_EQ(handler.handleUrl(CString(c.url), &host), 1) << CString(c.url);
        EXPECT_EQ(env.actions, c.actions) << CString(c.url);
        EXPECT_EQ(env.jobs.size() - before, c.jobs) << CString(c.url);
    }
}

TEST_F(MainHandlerTest, AWebPageLoadedDirectlyMustAskBeforeDialling) {
    host.pageMode = 2;
    env.answer = false;
    EXPECT_EQ(handler.handleUrl(CString(u"ext:tel/123"), &host), 1);
    EXPECT_EQ(handler.handleUrl(CString(u"ext:go:go:sms:9"), &host), 1);
    EXPECT_EQ(env.actions, (std::vector<std::string>{"ask Call 123?", "ask Send a message to 9?"}));
    env.actions.clear();
    env.answer = true;
    handler.handleUrl(CString(u"ext:tel/123"), &host);
    EXPECT_EQ(env.actions, (std::vector<std::string>{"ask Call 123?", "dial 123"}));
    env.actions.clear();
    host.pageMode = 1;  // the service's own pages are trusted
    handler.handleUrl(CString(u"ext:tel/4"), &host);
    EXPECT_EQ(env.actions, std::vector<std::string>{"dial 4"});
}

TEST_F(MainHandlerTest, UnknownWordsAnswerMinusOneAndChangeNothing) {
    for (const char16_t* u : {u"ext:nonsense", u"ext:", u"ext:cmd:search:x", u"ext:sercmd:", u"ext:tel/", u"ext:lp:x",
                              u"ext:search:words"}) {
        EXPECT_EQ(handler.handleUrl(CString(u), &host), -1) << CString(u);
        EXPECT_EQ(handler.handleUrl(CString(u), nullptr), -1) << CString(u);
    }
    EXPECT_TRUE(env.jobs.empty());
    EXPECT_TRUE(env.actions.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.loadState(), MPageHost::kIdle);
    EXPECT_EQ(handler.handleCommand(4242, 0, &host), -1);
    // The page commands whose parts are not built yet answer -1 and do
    // nothing; refresh without a page has nothing to load.
    for (int id : {1554, 1555, 1556, 1558, 1559, 1565, 1566, 1580, 2597, 2820, 3847, 3848, cmd::kRefresh})
        EXPECT_EQ(handler.handleCommand(id, 0, &host), -1) << id;
    // Save image without a picture in focus does nothing.
    EXPECT_EQ(handler.handleCommand(1564, 0, &host), 1);
    EXPECT_TRUE(env.jobs.empty());
    EXPECT_TRUE(host.calls.empty());
}

// The loader switch flips on and off; "Disable Auto Refresh" stops the
// page's refresh and leaves the switch as it was.
TEST_F(MainHandlerTest, TheLoaderSwitchFlipsAndDisablingARefreshLeavesItAlone) {
    ASSERT_FALSE(MPageLoaderFactory::errorPageSwitch());
    EXPECT_EQ(handler.handleCommand(cmd::kLoaderSwitch, 0, &host), 1);
    EXPECT_TRUE(MPageLoaderFactory::errorPageSwitch());
    EXPECT_EQ(handler.handleCommand(cmd::kLoaderSwitch, 0, nullptr), 1);
    EXPECT_FALSE(MPageLoaderFactory::errorPageSwitch());

    auto* page = new MZVPage(RECT{0, 0, 240, 320});
    page->request().url = u"http://a.example/";
    page->refreshInterval = 30000;
    page->refreshElapsed = 12000;
    host.page = page;
    EXPECT_EQ(handler.handleCommand(cmd::kToggleTimedRefresh, 0, &host), 1);
    EXPECT_EQ(page->refreshInterval, 0);
    EXPECT_EQ(page->refreshElapsed, 0);
    EXPECT_FALSE(MPageLoaderFactory::errorPageSwitch());
    host.page = nullptr;
    page->release();
}

TEST_F(MainHandlerTest, WordsForTheWindowGoToItsHost) {
    const char16_t* urls[] = {u"ext:login",     u"ext:bookmark",     u"ext:help:x",       u"ext:pageinfo",
                              u"ext:url_input", u"ext:wo:http://a/", u"ext:bo:http://b/", u"ext:show_nav:t"};
    for (const char16_t* u : urls) EXPECT_EQ(handler.handleUrl(CString(u), &host), 1) << CString(u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"open ext:page:login", "cmd 1576", "open ext:page:help", "cmd 1559",
                                                    "cmd 1567", "cmd 773", "cmd 774", "cmd 5700"}));
}

TEST_F(MainHandlerTest, LogoutForgetsTheLoginAndTheServiceNumber) {
    MAppContext& context = MAppContext::instance();
    context.setLogin(CString(u"someone"));
    context.setDSN(CString(u"4711"));
    EXPECT_EQ(handler.handleUrl(CString(u"ext:logout"), &host), 1);
    EXPECT_TRUE(context.login().IsEmpty());
    EXPECT_TRUE(context.dsn().IsEmpty());
    // The windows are reset later, from the window list (the end-to-end
    // tests watch that); nothing goes to this window's host.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(MainHandlerTest, APagesLinkNamesThePageAsReferrerUnlessInternal) {
    struct Case {
        const char16_t* page;
        const char16_t* referrer;
    };
    const Case cases[] = {
        {u"http://next.example/text", u"http://next.example/text"},  // "ext" inside is fine
        {u"https://a.example/", u"https://a.example/"},              // keeps its scheme
        {u"a.example/x", u"http://a.example/x"},
        {u"ext:page:help", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        host.pageUrl = CString(c.page);
        // Asked by the page: its link.
        UrlAccess::Scope scope(UrlOrigin::kWeb);
        handler.handleUrl(CString(u"ext:go:local:http://z/"), &host);
        EXPECT_EQ(env.jobs.back()->request.refererUrl, CString(c.referrer)) << CString(c.page);
    }
    // An address the user typed or picked, or one of the program's own
    // pages asked for, names no page.
    host.pageUrl = CString(u"http://a.example/?secret=1");
    for (UrlOrigin origin : {UrlOrigin::kUser, UrlOrigin::kInternal}) {
        UrlAccess::Scope scope(origin);
        handler.handleUrl(CString(u"ext:go:local:http://z/"), &host);
        EXPECT_EQ(env.jobs.back()->request.refererUrl, CString()) << int(origin);
    }
}

TEST_F(MainHandlerTest, AFourthJobWaitsForAFreePlaceAndTheQueueDropsWhatCannotRun) {
    MWinTimer timers;  // the queue's one-second tick comes from here
    runningLoadJobs() = 3;
    handler.handleUrl(CString(u"ext:go:local:http://a/1"), &host);
    handler.handleUrl(CString(u"ext:go:local:http://a/2"), &host);
    handler.handleUrl(CString(u"ext:go:local:http://a/3"), &host);
    ASSERT_EQ(env.jobs.size(), 3u);
    Job *first = env.jobs[0], *cancelled = env.jobs[1], *stuck = env.jobs[2];
    EXPECT_EQ(first->starts, 0);
    EXPECT_EQ(MLoadJobQueue::instance().size(), 3u);
    EXPECT_EQ(timers.activeCount(), 1);

    MLoadJobQueue& q = MLoadJobQueue::instance();
    q.onTimer(1000, 0);  // still three running: nothing moves
    EXPECT_EQ(first->starts, 0);
    runningLoadJobs() = 2;
    q.onTimer(1000, 0);
    EXPECT_EQ(first->starts, 1);
    EXPECT_EQ(q.size(), 2u);
    cancelled->cancel();
    q.onTimer(1000, 0);  // dropped without a start
    EXPECT_EQ(cancelled->starts, 0);
    EXPECT_EQ(q.size(), 1u);
    stuck->startOk = false;
    for (int i = 0; i < MLoadJobQueue::kMaxStartFailures; ++i) q.onTimer(1000, 0);
    EXPECT_EQ(stuck->starts, MLoadJobQueue::kMaxStartFailures);
    EXPECT_EQ(stuck->state(), ILoadBean::kCancelled);
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(timers.activeCount(), 0);                                    // an empty queue stops its timer
    for (Job* j : env.jobs) EXPECT_EQ(j->refCount(), j == stuck ? 2 : 1);  // the test's and the host's
}

TEST_F(MainHandlerTest, AStoredPageAddressTakesTheKeptPageOutOfTheContextsStoreFirst) {
    struct Keeping : IAppContext {
        MDictionary kept;
        Keeping() { IAppContext::registerContext(this); }
        ~Keeping() override { IAppContext::registerContext(nullptr); }
        MDictionary* dictionary() override { return &kept; }
    } context;
    struct Shown : Host {
        std::vector<MZVPage*> pages;
        ~Shown() {
            for (MZVPage* p : pages) p->release();
        }
        void pageReady(MZVPage* p, int) override { pages.push_back(p); }
    } shown;
    shown.handler = &handler;

    // "ext:asb:WORD:URL" loads the URL directly and says where it came from.
    EXPECT_EQ(handler.handleUrl(CString(u"ext:asb:lp_news:http://a.example/n"), &shown), 1);
    ASSERT_EQ(env.jobs.size(), 1u);
    EXPECT_EQ(env.jobs[0]->request.url, CString(u"http://a.example/n"));
    EXPECT_EQ(env.jobs[0]->request.sourceText, CString(u"ext:asb:lp_news:http://a.example/n"));
    shown.setLoadJob(nullptr);

    auto* page = new MZVPage(RECT{0, 0, 240, 320});
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        ts->appendText(CString(u"Kept words"));
        ts->finishPage();
    }
    context.kept.put(CString(u"lp_news"), page);
    EXPECT_EQ(handler.handleUrl(CString(u"ext:lp:lp_news"), &shown), 1);
    ASSERT_EQ(shown.pages.size(), 1u);
    EXPECT_EQ(shown.pages[0], page);
    EXPECT_EQ(page->refCount(), 2);  // ours and the window's, none left in the store
    EXPECT_EQ(context.kept.size(), 0);
    // Taken out once: with no stored page of that name the address fails.
    EXPECT_EQ(handler.handleUrl(CString(u"ext:lp:lp_news"), &shown), -1);
    EXPECT_EQ(shown.pages.size(), 1u);
    page->release();
}
