// The handler chain and the three dispatch routines, the timer table, and
// the screen classes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/page_request.h"
#include "platform/ui.h"
#include "shell/browser_zone.h"
#include "shell/command_handler.h"
#include "platform/command_ids.h"
#include "shell/ui_app.h"
#include "shell/win_timer.h"

namespace {

struct Recording : MCommandHandler {
    std::string name;
    std::vector<std::string>* log;
    int urlAnswer = -1;
    intptr_t commandAnswer = -1;
    Recording(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    int handleUrl(const CString& url, MZoneListener*) override {
        log->push_back(name + " url " + url.toUtf8());
        return urlAnswer;
    }
    intptr_t handleCommand(int id, intptr_t, MZoneListener*) override {
        log->push_back(name + " cmd " + std::to_string(id));
        return commandAnswer;
    }
    int handleLoad(MPageRequest* r, MZoneListener*) override {
        log->push_back(name + " load " + r->url.toUtf8());
        return 1;
    }
};

struct Window : MBrowserZone {
    std::vector<std::string>* log;
    intptr_t commandAnswer = -1;
    int reuse = -1;
    explicit Window(std::vector<std::string>* l) : log(l) {}
    intptr_t onCommand(int id, intptr_t) override {
        log->push_back("window cmd " + std::to_string(id));
        return commandAnswer;
    }
    int handleExtUrl(const CString& url) override {
        log->push_back("window url " + url.toUtf8());
        return -1;
    }
    int findLoadedPage(const MPageRequest&) override { return reuse; }
};

// Installs two handlers and a current window for one test.
struct ChainFixture : ::testing::Test {
    std::vector<std::string> log;
    Recording a{"a", &log}, b{"b", &log};
    Window window{&log};
    void SetUp() override {
        MCommandHandlerChain::instance().clear();
        MCommandHandlerChain::instance().add(&b);
        MCommandHandlerChain::instance().add(&a, true);
        MBrowserZone::setCurrent(&window);
    }
    void TearDown() override {
        MCommandHandlerChain::instance().clear();
        MBrowserZone::setCurrent(nullptr);
    }
};

}  // namespace

TEST_F(ChainFixture, OpenUrlPrefixesPlainAddressesAndSplitsListsAtEveryAngleRun) {
    struct Case {
        const char16_t* url;
        int result;
        std::vector<std::string> log;  // handler "a" only (window and "b" asked the same)
    };
    const Case cases[] = {
        {u"http://a/x", -1, {"a url ext:go:go:http://a/x"}},
        {u"ext:>>ext:p>>ext:q", 1, {"a url ext:p", "a url ext:q"}},
        {u"ext:>>", 1, {}},
        {u"ext:>>ext:p>ext:q>>>http://r/", 1, {"a url ext:p", "a url ext:q", "a url ext:go:go:http://r/"}},
        {u"ext:>>ext:>>x", 1, {"a url ext:", "a url ext:go:go:x"}},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(openUrl(CString(c.url), nullptr), c.result) << CString(c.url);
        std::vector<std::string> asked;
        for (const std::string& l : log)
            if (l.rfind("a ", 0) == 0) asked.push_back(l);
        EXPECT_EQ(asked, c.log) << CString(c.url);
    }
    EXPECT_EQ(openUrl(nullptr, nullptr), -1);
}

// A web page's list runs a few words, and only the first that raises a box
// or opens a window; a word it may not open stops it, and it ends after the
// first word that changes the page. The user's list runs whole.
TEST_F(ChainFixture, APagesListIsCutAndRaisesOneBox) {
    std::u16string many = u"ext:";
    for (int i = 0; i < 2000; ++i) many += u">>ext:stop";
    const struct Case {
        std::u16string url;
        UrlOrigin origin;
        size_t asked;  // addresses handler "a" was asked for
    } cases[] = {
        {many, UrlOrigin::kWeb, size_t(UrlAccess::kMaxPageListWords)},
        {many, UrlOrigin::kService, size_t(UrlAccess::kMaxPageListWords)},
        {many, UrlOrigin::kUser, 2000},
        {u"ext:>>ext:dlg:yesno:?msg=1>>ext:dlg:yesno:?msg=2>>http://a/", UrlOrigin::kWeb, 2},
        {u"ext:>>ext:wo:http://a/>>ext:bo:http://b/>>tel:1>>ext:down:add:x|http://c/", UrlOrigin::kWeb, 1},
        {u"ext:>>ext:dlg:yesno:?msg=1>>ext:dlg:yesno:?msg=2", UrlOrigin::kUser, 2},
        // Refused at the settings page: nothing after it runs.
        {u"ext:>>ext:stop>>ext:page:sysset>>http://b/", UrlOrigin::kWeb, 1},
        // A page's list ends at the word that changes the page; the user's goes on.
        {u"ext:>>ext:stop>>ext:back>>ext:stop", UrlOrigin::kWeb, 2},
        {u"ext:>>http://a/>>ext:stop", UrlOrigin::kWeb, 1},
        {u"ext:>>ext:refresh>>ext:stop", UrlOrigin::kService, 1},
        {u"ext:>>ext:stop>>ext:back>>ext:stop", UrlOrigin::kUser, 3},
    };
    for (const Case& c : cases) {
        log.clear();
        openUrl(CString(c.url), nullptr, c.origin);
        size_t asked = 0;
        for (const std::string& l : log)
            if (l.rfind("a url ", 0) == 0 && l.find("errormsg") == std::string::npos) ++asked;
        EXPECT_EQ(asked, c.asked) << CString(c.url).Left(80) << " origin " << int(c.origin);
    }
}

TEST_F(ChainFixture, TheWindowFirstThenHandlersInOrderUntilAnAnswerOtherThanMinusOne) {
    EXPECT_EQ(dispatchCommand(MInputState::instance(), 9999, 0, nullptr), -1);
    EXPECT_EQ(log, (std::vector<std::string>{"window cmd 9999", "a cmd 9999", "b cmd 9999"}));

    log.clear();
    a.commandAnswer = 0;  // a 0 stops the asking as surely as a 1
    EXPECT_EQ(dispatchCommand(MInputState::instance(), 42, 0, nullptr), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"window cmd 42", "a cmd 42"}));

    log.clear();
    window.commandAnswer = 7;
    EXPECT_EQ(dispatchCommand(MInputState::instance(), 42, 0, nullptr), 7);
    EXPECT_EQ(log, std::vector<std::string>{"window cmd 42"});
}

TEST_F(ChainFixture, ReleasingThePenThatTheWindowRefusesNeverReachesTheChain) {
    MInputState::instance().penCaptured = true;
    EXPECT_EQ(dispatchCommand(MInputState::instance(), cmd::kReleasePen, 0, nullptr), -1);
    EXPECT_FALSE(MInputState::instance().penCaptured);
    EXPECT_EQ(log, std::vector<std::string>{"window cmd 2579"});
}

TEST_F(ChainFixture, LoadRequestsAPageTheWindowHoldsAreNotLoadedAgain) {
    MPageRequest r;
    r.url = u"http://a/";
    EXPECT_EQ(dispatchLoadRequest(nullptr, nullptr), 1);
    EXPECT_EQ(dispatchLoadRequest(&r, nullptr), 1);
    window.reuse = 1;
    EXPECT_EQ(dispatchLoadRequest(&r, nullptr), -1);
    EXPECT_EQ(log, std::vector<std::string>{"a load http://a/"});
    EXPECT_EQ(MCommandHandlerChain::instance().remove(&a), 1);
    EXPECT_EQ(MCommandHandlerChain::instance().remove(&a), 0);
}

// A handler that opens an address while it handles one nests the opens:
// the same address again stops at once, a chain of new ones at the depth
// bound, and commands the same way; each ends with the handler's caller
// going on, never with the stack running out.
TEST_F(ChainFixture, OpensThatLeadBackOrNestTooDeepStop) {
    struct Reopener : MCommandHandler {
        int calls = 0;
        bool renumber = false;  // each open asks for a new address
        int handleUrl(const CString& url, MZoneListener*) override {
            ++calls;
            const CString next = renumber ? CString::formatted(u"ext:x:%d", calls) : url;
            openUrl(next, nullptr);
            return 1;
        }
        intptr_t handleCommand(int id, intptr_t argument, MZoneListener*) override {
            if (id != 4242) return -1;
            ++calls;
            return dispatchCommand(MInputState::instance(), id, argument + 1, nullptr) == -1 ? argument : -2;
        }
    } reopener;
    MCommandHandlerChain::instance().add(&reopener, true);
    EXPECT_EQ(openUrl(CString(u"ext:script:clickurl"), nullptr), 1);
    EXPECT_EQ(reopener.calls, 1);

    reopener.calls = 0;
    reopener.renumber = true;
    EXPECT_EQ(openUrl(CString(u"ext:x:start"), nullptr), 1);
    EXPECT_EQ(reopener.calls, kMaxOpenDepth);

    // The bound counts opens under way, not opens done: after the above,
    // a fresh one runs as deep again.
    reopener.calls = 0;
    EXPECT_EQ(openUrl(CString(u"ext:x:again"), nullptr), 1);
    EXPECT_EQ(reopener.calls, kMaxOpenDepth);

    // Commands: the deepest one dispatched is refused (-1) and its caller
    // answers with the depth it had reached.
    reopener.calls = 0;
    EXPECT_EQ(dispatchCommand(MInputState::instance(), 4242, 0, nullptr), -2);
    EXPECT_EQ(reopener.calls, kMaxCommandDepth);
    MCommandHandlerChain::instance().remove(&reopener);
}

TEST(WinTimer, TheTableKeepsFifteenSlotsAndRoutesTicks) {
    auto w = platform::UiWindow::createHeadless(8, 8);
    MWinTimer table;
    table.setTimerWindow(w.get());
    static std::vector<std::pair<uintptr_t, int>> fired;
    fired.clear();
    table.setDefaultTimerHandler([](uintptr_t id, int interval, intptr_t) {
        fired.push_back({id, interval});
        return 1;
    });

    EXPECT_EQ(table.setTimer(104, 1000, 0), 1);
    EXPECT_EQ(table.setTimer(104, 1000, 0), 1);  // the same: nothing changes
    EXPECT_EQ(table.activeCount(), 1);
    table.setTimer(104, 500, 0);  // refilled, not added
    EXPECT_EQ(table.activeCount(), 1);
    EXPECT_EQ(table.slot(0).interval, 500);
    table.setTimer(200, 0, 0);  // a new slot gets at least 1
    EXPECT_EQ(table.slot(1).interval, 1);
    table.setTimer(200, 0, 5);  // a refill keeps 0
    EXPECT_EQ(table.slot(1).interval, 0);
    EXPECT_TRUE(w->hasTimer(104));

    struct Listener : ITimerListener {
        std::vector<int> got;
        int onTimer(int interval, intptr_t arg) override {
            got.push_back(interval + int(arg));
            return 1;
        }
    } listener;
    EXPECT_EQ(ITimer::set(&listener, 1000, 3), 1);  // through the process-wide service
    const uintptr_t listenerId = uintptr_t(&listener);
    EXPECT_TRUE(w->hasTimer(listenerId));
    for (int id = 1; id <= 12; ++id) table.setTimer(uintptr_t(id), 10, 0);
    EXPECT_EQ(table.activeCount(), 15);
    EXPECT_EQ(table.setTimer(999, 10, 0), 0);  // the sixteenth is not recorded
    table.fire(999);
    table.fire(104);
    table.fire(listenerId);
    EXPECT_EQ(fired, (std::vector<std::pair<uintptr_t, int>>{{104, 500}}));
    EXPECT_EQ(listener.got, std::vector<int>{1003});

    table.removeListener(&listener);
    EXPECT_FALSE(w->hasTimer(listenerId));
    EXPECT_EQ(table.activeCount(), 14);
    table.fire(listenerId);
    EXPECT_EQ(listener.got.size(), 1u);
    table.setTimerWindow(nullptr);
}

TEST(WinTimer, NoThreadIsInsideAWindowOnceItIsDetached) {
    // A worker sets and removes its timer while the UI side detaches each
    // window and frees it at once, as the program does at its end. A call
    // that had read the window before it was detached and went on into it
    // afterwards would touch freed memory (ASan and TSan see it).
    MWinTimer table;
    struct Listener : ITimerListener {
    } listener;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) {
            table.setTimerTagged(&listener, 50, 0);
            table.removeListener(&listener);
        }
    });
    for (int round = 0; round < 300; ++round) {
        auto w = platform::UiWindow::createHeadless(8, 8);
        table.setTimerWindow(w.get());
        std::this_thread::yield();
        table.setTimerWindow(nullptr);
        EXPECT_EQ(table.timerWindow(), nullptr);
    }
    stop = true;
    worker.join();
}

TEST(ScreenClass, FromSizeThenDpi) {
    struct Case {
        int w, h, dpi, cls;
        bool highRes;
    };
    const Case cases[] = {
        {320, 480, 50, 3, false},  {480, 320, 300, 3, false}, {640, 480, 96, 0, false}, {640, 480, 192, 1, true},
        {176, 220, 150, 2, false}, {240, 320, 96, 0, false},  {240, 320, 130, 0, true}, {321, 400, 150, 0, true},
        {322, 400, 150, 1, true},  {480, 800, 99, 0, false},  {480, 800, 100, 1, true},
    };
    for (const Case& c : cases) {
        bool hr = !c.highRes;
        EXPECT_EQ(MUIApp::screenClassFor(c.w, c.h, c.dpi, &hr), c.cls) << c.w << "x" << c.h << "@" << c.dpi;
        EXPECT_EQ(hr, c.highRes) << c.w << "x" << c.h << "@" << c.dpi;
    }
}

TEST(Slide, StepsAtLeastOnePixelSoANarrowViewEndsItsSlide) {
    MUIApp& app = MUIApp::instance();
    ASSERT_EQ(app.mainView(), nullptr);
    app.setViewSize(5, 5);  // a tenth of the width is 0
    app.setSlideTarget(3);
    app.setSlideTarget(2);  // back towards the rest position
    EXPECT_TRUE(app.isScrolling());
    EXPECT_EQ(app.slideStep(), 1);
    EXPECT_EQ(app.getSlideOffset(), 1);
    EXPECT_EQ(app.slideStep(), 1);
    EXPECT_EQ(app.getSlideOffset(), 0);
    EXPECT_FALSE(app.isScrolling());
    EXPECT_EQ(app.slideStep(), 0);

    app.setViewSize(100, 50);
    app.setSlideTarget(-30);  // away from rest: grows by a tenth of the width to the paint width
    int steps = 0;
    while (app.getSlideOffset() > -100 && steps < 20) steps += app.slideStep();
    EXPECT_EQ(steps, 7);
    EXPECT_EQ(app.getSlideOffset(), -100);
    app.killTimer(timer_id::kSlide);
    app.setViewSize(240, 320);
}
