// The UI queue: order of service, cross-thread sends (also into nested modal
// loops), timers without backlog, merged invalidations, and the key table.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/ui.h"

using namespace platform;

namespace {

constexpr uint32_t kSent = WM_USER + 1;
constexpr uint32_t kPostA = WM_USER + 2;
constexpr uint32_t kPostB = WM_USER + 3;

struct Recorder {
    std::vector<uint32_t> seen;
    void attach(UiWindow& w) {
        w.setHandler([this](uint32_t msg, intptr_t wp, intptr_t) -> intptr_t {
            seen.push_back(msg);
            return msg == kSent ? wp + 1 : 0;
        });
    }
};

}  // namespace

TEST(UiQueue, ServesSentThenPostedThenInputThenOnePaintThenTimers) {
    auto w = UiWindow::createHeadless(32, 32);
    uint32_t clock = 1000;
    w->setClock([&] { return clock; });
    Recorder rec;
    rec.attach(*w);

    // Queued in the reverse of the order of service.
    w->setTimer(9, 10);
    clock += 50;  // long overdue
    w->invalidate();
    w->postInput(WM_KEYDOWN, VK_DOWN);
    w->post(kPostA);
    w->invalidate();
    w->post(kPostB);
    w->invalidate();
    std::atomic<intptr_t> answer{0};
    std::thread sender([&] { answer = w->send(kSent, 41); });
    ASSERT_TRUE(vtest::waitFor([&] { return w->pendingSends() == 1; }));

    ASSERT_TRUE(w->runUntilIdle());
    sender.join();
    EXPECT_EQ(answer.load(), 42);
    const std::vector<uint32_t> want = {kSent, kPostA, kPostB, WM_KEYDOWN, WM_PAINT, WM_TIMER};
    EXPECT_EQ(rec.seen, want);
}

TEST(UiQueue, ASendFromTheUiThreadIsADirectCall) {
    auto w = UiWindow::createHeadless(8, 8);
    Recorder rec;
    rec.attach(*w);
    w->post(kPostA);
    EXPECT_EQ(w->send(kSent, 1), 2);  // not queued behind the post
    EXPECT_EQ(rec.seen, std::vector<uint32_t>{kSent});
}

TEST(UiQueue, ASendReachesANestedModalLoop) {
    auto w = UiWindow::createHeadless(8, 8);
    Event modalRunning;
    std::atomic<intptr_t> answer{0};
    bool done = false, modalEnded = false;
    w->setHandler([&](uint32_t msg, intptr_t, intptr_t) -> intptr_t {
        if (msg == kPostA) {  // a dialog: pumps until the send below ends it
            modalRunning.set();
            modalEnded = w->runModal([&] { return done; });
        } else if (msg == kSent) {
            done = true;
            return 7;
        }
        return 0;
    });
    std::thread sender([&] {
        modalRunning.wait();
        answer = w->send(kSent);
    });
    w->post(kPostA);
    ASSERT_TRUE(w->runUntilIdle(60000));
    sender.join();
    EXPECT_TRUE(modalEnded);
    EXPECT_EQ(answer.load(), 7);
}

TEST(UiQueue, EachConcurrentSenderGetsItsOwnResult) {
    auto w = UiWindow::createHeadless(8, 8);
    w->setHandler([](uint32_t msg, intptr_t wp, intptr_t) -> intptr_t { return msg == kSent ? wp * 3 : 0; });
    constexpr int kThreads = 8, kEach = 200;
    std::atomic<int> wrong{0}, finished{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const intptr_t v = t * 100000 + i;
                if (w->send(kSent, v) != v * 3) ++wrong;
            }
            if (++finished == kThreads) w->quit(5);
        });
    EXPECT_EQ(w->run(), 5);
    for (auto& s : senders) s.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(UiQueue, CloseReleasesBlockedSendersAndAnswersLaterOnesAtOnce) {
    auto w = UiWindow::createHeadless(8, 8);
    std::atomic<intptr_t> answer{-5};
    std::thread sender([&] { answer = w->send(kSent); });  // the UI thread never pumps
    ASSERT_TRUE(vtest::waitFor([&] { return w->pendingSends() == 1; }));
    w->close(1);
    sender.join();
    EXPECT_EQ(answer.load(), 1);
    std::thread late([&] { answer = w->send(kSent); });
    late.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_FALSE(w->post(kPostA));
}

TEST(UiQueue, ALateLoopGetsOneTickPerTimerNotABacklog) {
    auto w = UiWindow::createHeadless(8, 8);
    uint32_t clock = 0xFFFFFF00u;  // the tick wraps on the way
    w->setClock([&] { return clock; });
    std::vector<intptr_t> ticks;
    bool killInHandler = false;
    w->setHandler([&](uint32_t msg, intptr_t wp, intptr_t) -> intptr_t {
        if (msg != WM_TIMER) return 0;
        ticks.push_back(wp);
        if (killInHandler) w->killTimer(uintptr_t(wp));
        return 0;
    });
    const uintptr_t big = uintptr_t(&ticks);  // a listener address as id
    w->setTimer(big, 10);
    w->setTimer(3, 100);

    clock += 9;
    w->runUntilIdle();
    EXPECT_TRUE(ticks.empty());
    clock += 500;  // fifty periods late for one, five for the other
    w->runUntilIdle();
    EXPECT_EQ(ticks, (std::vector<intptr_t>{intptr_t(big), 3}));  // most overdue first, one each
    ticks.clear();
    clock += 10;  // re-armed from when it was served
    w->runUntilIdle();
    EXPECT_EQ(ticks, std::vector<intptr_t>{intptr_t(big)});

    killInHandler = true;
    clock += 100;
    w->runUntilIdle();
    EXPECT_FALSE(w->hasTimer(big));
    EXPECT_FALSE(w->hasTimer(3));
}

TEST(UiQueue, TimersRunAtAboutTheirIntervalOnTheRealClock) {
    auto w = UiWindow::createHeadless(8, 8);
    int ticks = 0;
    w->setHandler([&](uint32_t msg, intptr_t, intptr_t) -> intptr_t {
        if (msg == WM_TIMER && ++ticks == 20) w->quit(0);
        return 0;
    });
    w->setTimer(1, 10);
    const auto t0 = std::chrono::steady_clock::now();
    w->run();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 190);   // never early
    EXPECT_LT(ms.count(), 2000);  // and not starved by the idle wait
}

TEST(UiQueue, InvalidationsFromManyThreadsMergeIntoOnePaint) {
    auto w = UiWindow::createHeadless(8, 8);
    Recorder rec;
    rec.attach(*w);
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            for (int j = 0; j < 50; ++j) w->invalidate();
        });
    for (auto& t : ts) t.join();
    w->runUntilIdle();
    EXPECT_EQ(rec.seen, std::vector<uint32_t>{WM_PAINT});
}

// The paint the loop sends for an invalid window may be put off; the one
// asked for now may not.
TEST(UiQueue, OnlyTheLoopsPaintMayWait) {
    auto w = UiWindow::createHeadless(8, 8);
    std::vector<intptr_t> flags;
    w->setHandler([&](uint32_t msg, intptr_t wp, intptr_t) -> intptr_t {
        if (msg == WM_PAINT) flags.push_back(wp);
        return 0;
    });
    w->invalidate();
    w->runUntilIdle();
    w->sendPaint();
    EXPECT_EQ(flags, (std::vector<intptr_t>{UiWindow::kPaintMayWait, 0}));
}

// The step log names each step longer than every one before it, timed
// without the messages served inside it: here the inner message's sleep is
// the longest step, not the outer one that served it.
TEST(UiQueue, TheStepLogNamesTheLongestStepWithoutNestedOnes) {
    vtest::TempDir dir;
    const std::string log = dir.file("steps.txt");
    vtest::ScopedEnv env("VORLA_UI_STEP_LOG", log);
    {
        auto w = UiWindow::createHeadless(8, 8);
        UiWindow* win = w.get();
        w->setHandler([win](uint32_t msg, intptr_t, intptr_t) -> intptr_t {
            if (msg == kPostA) {
                win->post(kPostB);
                win->runUntilIdle();  // serves kPostB inside this step
            } else if (msg == kPostB) {
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            }
            return 0;
        });
        w->post(kPostA);
        w->runUntilIdle();
    }
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    double ms = 0;
    unsigned msg = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "%lf msg %u", &ms, &msg), 2) << last;
    EXPECT_EQ(msg, kPostB);
    EXPECT_GE(ms, 120);
}

TEST(UiQueue, RemovedInputNeverArrives) {
    auto w = UiWindow::createHeadless(8, 8);
    Recorder rec;
    rec.attach(*w);
    w->penDown(1, 2);
    w->keyDown(VK_UP);
    w->post(kPostA);
    w->penUp(-3, 4);
    w->removeMessages(WM_MOUSEFIRST, WM_MOUSELAST);
    w->runUntilIdle();
    EXPECT_EQ(rec.seen, (std::vector<uint32_t>{kPostA, WM_KEYDOWN}));
    EXPECT_EQ(pointParamX(makePointParam(-3, 4)), -3);
    EXPECT_EQ(pointParamY(makePointParam(-3, 4)), 4);
}

TEST(UiKeys, SdlKeysMapToThePlatformKeys) {
    struct Case {
        int32_t sdl;
        uint16_t mod;
        int vk;
    };
    // The platform's documented key values, written out.
    const Case cases[] = {
        {SDLK_LEFT, 0, 0x25},       {SDLK_UP, 0, 0x26},      {SDLK_RIGHT, 0, 0x27},
        {SDLK_DOWN, 0, 0x28},       {SDLK_RETURN, 0, 0x0D},  {SDLK_KP_ENTER, 0, 0x0D},
        {SDLK_F1, 0, 0x70},         {SDLK_F2, 0, 0x71},      {SDLK_0, 0, 48},
        {SDLK_5, 0, 0x35},          {SDLK_9, 0, 57},         {SDLK_KP_7, 0, 55},
        {SDLK_KP_0, 0, 48},         {SDLK_ASTERISK, 0, 119}, {SDLK_KP_MULTIPLY, 0, 119},
        {SDLK_8, KMOD_LSHIFT, 119}, {SDLK_HASH, 0, 120},     {SDLK_KP_DIVIDE, 0, 120},
        {SDLK_3, KMOD_RSHIFT, 120}, {SDLK_F8, 0, 119},       {SDLK_F9, 0, 120},
        {SDLK_BACKSPACE, 0, 0x08},  {SDLK_DELETE, 0, 0x2E},  {SDLK_HOME, 0, 0x24},
        {SDLK_END, 0, 0x23},        {SDLK_ESCAPE, 0, 0x1B},  {SDLK_a, KMOD_LSHIFT, 0x41},
        {SDLK_LSHIFT, 0, 0},        {SDLK_CAPSLOCK, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtualKeyFromSdl(c.sdl, c.mod), c.vk) << SDL_GetKeyName(c.sdl) << " mod " << c.mod;
}

// A composition from the input method: the newest is what the handler
// reads; a long one is cut, never inside a surrogate pair, its cursor kept
// within it; an empty one ends it.
TEST(UiInput, ACompositionIsCutWholeAndItsCursorStaysInside) {
    auto w = UiWindow::createHeadless(40, 40);
    int compositions = 0;
    w->setHandler([&](uint32_t msg, intptr_t, intptr_t) -> intptr_t {
        compositions += msg == WM_IME_COMPOSITION;
        return 0;
    });
    int cursor = -1;
    w->compose(u"ni", 5);
    EXPECT_EQ(w->composition(&cursor), u"ni");
    EXPECT_EQ(cursor, 2);
    // 255 letters and a pair that would end at 257: the pair goes whole.
    std::u16string longText(UiWindow::kMaxComposition - 1, u'a');
    longText += u"\U0001D11E";
    longText += std::u16string(1000, u'b');
    w->compose(longText, 100000);
    EXPECT_EQ(w->composition(&cursor), std::u16string(UiWindow::kMaxComposition - 1, u'a'));
    EXPECT_EQ(cursor, int(UiWindow::kMaxComposition) - 1);
    w->compose(u"", 3);
    EXPECT_EQ(w->composition(&cursor), u"");
    EXPECT_EQ(cursor, 0);
    w->runUntilIdle(1000);
    EXPECT_EQ(compositions, 3);
}
