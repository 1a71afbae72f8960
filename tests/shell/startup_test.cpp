// Start-up: the single-instance hand-over through the profile's lock and
// socket, what a command line opens, the engine's start on the first paint,
// and the engine timers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/ui.h"
#include "shell/browser_zone.h"
#include "shell/browser_window.h"
#include "platform/command_ids.h"
#include "shell/single_instance.h"
#include "shell/ui_app.h"
#include "shell/vorla_view.h"

TEST(SingleInstance, ASecondStartHandsItsLineToTheFirstAndEnds) {
    vtest::TempDir profile("vorla-si");
    MSingleInstance first;
    std::string error;
    ASSERT_EQ(first.acquire(profile.path(), CString(u"unused"), &error), MSingleInstance::kFirst) << error;
    std::mutex m;
    std::vector<CString> lines;
    ASSERT_TRUE(first.listen(
        [&](const CString& l) {
            std::lock_guard<std::mutex> g(m);
            lines.push_back(l);
        },
        &error))
        << error;
    struct stat st {};
    ASSERT_EQ(stat(profile.file("vorla.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const char16_t* line : {u"http://a.example/\u4E2D", u""}) {
        MSingleInstance second;
        EXPECT_EQ(second.acquire(profile.path(), CString(line), &error), MSingleInstance::kForwarded) << error;
    }
    // The answer byte goes out just before the line is handed on.
    ASSERT_TRUE(vtest::waitFor([&] {
        std::lock_guard<std::mutex> g(m);
        return lines.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(lines, (std::vector<CString>{CString(u"http://a.example/\u4E2D"), CString()}));
    }

    // A peer announcing more than the cap gets no answer and changes nothing.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", profile.file("vorla.sock").c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const uint32_t tooMany = MSingleInstance::kMaxUnits + 1;
    ASSERT_EQ(send(fd, &tooMany, 4, MSG_NOSIGNAL), 4);
    char ack = 0;
    EXPECT_LE(recv(fd, &ack, 1, 0), 0);  // closed without the answer byte
    close(fd);
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(lines.size(), 2u);
}

TEST(SingleInstance, AStartWhileTheFirstIsNotYetListeningGivesUpWithAnError) {
    vtest::TempDir profile("vorla-si");
    MSingleInstance first;
    std::string error;
    ASSERT_EQ(first.acquire(profile.path(), CString(), &error), MSingleInstance::kFirst);
    MSingleInstance second;  // the first holds the lock but never listens
    EXPECT_EQ(second.acquire(profile.path(), CString(u"x"), &error), MSingleInstance::kFailed);
    EXPECT_FALSE(error.empty());
}

TEST(CommandLine, WhatALineOpens) {
    struct Case {
        const char16_t* line;
        const char16_t* url;
        bool zvd;
    };
    const Case cases[] = {
        {u"ext:page:help", u"ext:page:help", false},
        {u"/home/u/saved.zvd", u"ext:go:guess:file:///home/u/saved.zvd", true},
        {u"/home/u/saved.zvdata", u"ext:go:guess:file:///home/u/saved.zvdata", true},
        {u"/home/u/saved.ZVD", u"ext:go:guess:/home/u/saved.ZVD", false},  // the test is case-sensitive
        {u"\\Img.zvd", u"ext:go:guess:file://\\Img.zvd", true},            // a device path
        {u"\\My Documents\\a.ZVD", u"ext:go:guess:\\My Documents\\a.ZVD", false},
        {u"saved.zvd", u"ext:go:guess:saved.zvd", false},  // not absolute
        {u"wap.example.com", u"ext:go:guess:wap.example.com", false},
    };
    for (const Case& c : cases) {
        bool zvd = !c.zvd;
        EXPECT_EQ(CVorlaView::commandLineUrl(CString(c.line), &zvd), CString(c.url)) << CString(c.line);
        EXPECT_EQ(zvd, c.zvd) << CString(c.line);
    }
}

namespace {

struct Recorder : MCommandHandler {
    std::vector<std::string> log;
    int handleUrl(const CString& url, MZoneListener*) override {
        log.push_back("url " + url.toUtf8());
        return -1;
    }
    intptr_t handleCommand(int id, intptr_t arg, MZoneListener*) override {
        if (id == cmd::kOpenInCurrent || id == cmd::kNewWindow)
            log.push_back("cmd " + std::to_string(id) + " " + reinterpret_cast<CString*>(arg)->toUtf8());
        else if (id != cmd::kChoiceBox)
            log.push_back("cmd " + std::to_string(id));
        return -1;
    }
};

}  // namespace

TEST(Startup, TheFirstPaintStartsTheEngineInOrderAndForwardedLinesOpen) {
    auto w = platform::UiWindow::createHeadless(240, 320);
    Recorder rec;
    MBrowserWindow::setStartPage(CString(u"ext:go:local:file:///start.xhtml"));
    {
        CVorlaView view(*w, CString(u"wap.example.com"));
        MCommandHandlerChain::instance().add(&rec);  // after the frame, before the engine's own
        w->invalidate();
        ASSERT_TRUE(w->runUntilIdle());
        ASSERT_TRUE(view.engineStarted());
        EXPECT_EQ(MUIApp::instance().mainView(), w.get());
        EXPECT_TRUE(w->hasTimer(timer_id::kWindowTick));
        EXPECT_TRUE(w->hasTimer(timer_id::kWindowListTick));
        // The stored skin is chosen (2583) once the settings are in; the
        // first window asks for the start page (the one the program named)
        // before the timers and the activation, which turns the animation
        // timer on by the stored setting (2567).
        const std::vector<std::string> startup = {
            "cmd 2561",
            "cmd 2563",
            "cmd 2583",
            "url ext:go:local:file:///start.xhtml",
            "cmd 2566",
            "cmd 2567",
            "url ext:go:guess:wap.example.com",
        };
        EXPECT_EQ(rec.log, startup);
        EXPECT_EQ(w->frameBuffer().pixel(10, 10), 0xFFFFFFFFu);  // the empty view

        // A second start's line, through the socket listener's message.
        rec.log.clear();
        w->post(CVorlaView::kMsgRemoteLine, intptr_t(new CString(u"/tmp/a.zvd")));
        w->post(CVorlaView::kMsgRemoteLine, intptr_t(new CString(u"ext:page:help")));
        // And the same protocol a character at a time.
        for (char16_t c : std::u16string(u"m.x")) w->post(MUIApp::kMsgCommandLineChar, c, 10001);
        w->post(MUIApp::kMsgCommandLineChar, 0, 10002);
        w->runUntilIdle();
        // 773 reaches the window list, whose new window opens the file; 775
        // is the current window's: it opens the line in itself. The bars
        // hear of the new window (2578, posted, so it comes last). The help
        // page first asks whether a start-page block shows its own help.
        EXPECT_EQ(rec.log, (std::vector<std::string>{"cmd 773 ext:go:guess:file:///tmp/a.zvd",
                                                     "url ext:go:guess:file:///tmp/a.zvd", "url ext:page:help",
                                                     "url ext:lp:help", "url ext:go:guess:m.x", "cmd 2578"}));
        MCommandHandlerChain::instance().remove(&rec);
    }
    EXPECT_EQ(MUIApp::instance().mainView(), nullptr);
    EXPECT_EQ(MCommandHandlerChain::instance().size(), 0u);
    MBrowserWindow::setStartPage(CString());
}

TEST(Startup, EngineTimersWithoutAWindowKeepRunningAndOneShotsStop) {
    MUIApp& app = MUIApp::instance();
    auto w = platform::UiWindow::createHeadless(8, 8);
    app.setMainView(w.get());
    app.setDefaultTimerHandler(&CVorlaView::onEngineTimer);
    app.setTimer(timer_id::kWindowTick, 1000, 0);
    app.setTimer(timer_id::kRepaintOnce, 50, 0);
    app.fire(timer_id::kWindowTick);
    app.fire(timer_id::kRepaintOnce);
    EXPECT_TRUE(w->hasTimer(timer_id::kWindowTick));
    EXPECT_FALSE(w->hasTimer(timer_id::kRepaintOnce));
    EXPECT_TRUE(w->isInvalid());
    app.killTimer(timer_id::kWindowTick);
    app.setMainView(nullptr);
}

namespace {

struct KeyWindow : MBrowserZone {
    std::atomic<int> presses{0};
    intptr_t onCommand(int id, intptr_t arg) override {
        if (id == cmd::kKeyPress && arg == VK_DOWN) ++presses;
        return id == cmd::kKeyPress ? 1 : -1;
    }
};

}  // namespace

TEST(Startup, HoldingAnArrowRepeatsItFromAWorkerUntilTheKeyComesUp) {
    auto w = platform::UiWindow::createHeadless(64, 64);
    KeyWindow window;
    CVorlaView view(*w, CString());
    w->invalidate();
    w->runUntilIdle();
    MBrowserZone::setCurrent(&window);
    w->keyDown(VK_DOWN);
    w->keyDown(VK_DOWN, true);  // the second press of the same arrow starts the worker
    w->runUntilIdle();
    EXPECT_EQ(window.presses.load(), 1);
    // The worker's sends reach the loop as it pumps.
    ASSERT_TRUE(w->runModal([&] { return window.presses.load() >= 4; }));
    w->keyUp(VK_DOWN);
    w->runUntilIdle();
    platform::sleepMs(150);  // several worker intervals
    w->runUntilIdle();
    const int after = window.presses.load();
    platform::sleepMs(100);
    w->runUntilIdle();
    EXPECT_EQ(window.presses.load(), after);
    MBrowserZone::setCurrent(nullptr);
}

namespace {

struct PenWindow : MBrowserZone {
    std::vector<std::string> log;
    void penDown(int x, int y, int) override { log.push_back("down " + std::to_string(x) + "," + std::to_string(y)); }
    void penMove(int x, int y) override { log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
    void penUp(int x, int y) override { log.push_back("up " + std::to_string(x) + "," + std::to_string(y)); }
};

struct MenuAsked : MCommandHandler {
    std::vector<std::string>* log;
    intptr_t handleCommand(int id, intptr_t arg, MZoneListener*) override {
        if (id != cmd::kContextMenu) return -1;
        const POINT* p = reinterpret_cast<const POINT*>(arg);
        log->push_back("menu " + std::to_string(p->x) + "," + std::to_string(p->y));
        return 1;
    }
};

}  // namespace

TEST(Startup, AStillPenAsksForTheContextMenuAndTheGestureGoesWithIt) {
    auto w = platform::UiWindow::createHeadless(64, 64);
    PenWindow window;
    MenuAsked menu;
    menu.log = &window.log;
    CVorlaView view(*w, CString());
    CVorlaView::setHoldTime(80);
    w->invalidate();
    w->runUntilIdle();
    MCommandHandlerChain::instance().add(&menu, true);  // before the tools, which would show it
    MBrowserZone::setCurrent(&window);

    w->penDown(10, 10);  // a tap
    w->penUp(10, 10);
    w->penDown(10, 10);  // a drag away
    w->penMove(10, 30);
    w->penUp(10, 30);
    w->runUntilIdle();
    EXPECT_EQ(window.log, (std::vector<std::string>{"down 10,10", "up 10,10", "down 10,10", "move 10,30", "up 10,30"}));

    window.log.clear();
    const uint32_t start = platform::tickCount();
    w->penDown(20, 40);  // held, with a tremble inside the slop
    w->penMove(22, 41);
    w->runUntilIdle();
    EXPECT_GE(platform::ticksSince(start), 80u);
    w->penMove(50, 50);
    w->penUp(50, 50);
    w->penDown(5, 5);  // the next gesture is the window's again
    w->penUp(5, 5);
    w->runUntilIdle();
    EXPECT_EQ(window.log, (std::vector<std::string>{"menu 20,40", "down 5,5", "up 5,5"}));

    CVorlaView::setHoldTime(500);
    MBrowserZone::setCurrent(nullptr);
    MCommandHandlerChain::instance().remove(&menu);
}
