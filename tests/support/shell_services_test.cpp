// The shell services answer "no view" until a shell registers, and a timer
// listener takes its timers with it when it dies.
#include "support/shell_services.h"

#include <gtest/gtest.h>

#include "common/fake_shell.h"

namespace {

// Counts its callbacks, so with several timers on one listener each firing adds one to the same
// counter.
struct Ticker : ITimerListener {
    int ticks = 0;
    int onTimer(int, intptr_t) override { return ++ticks; }
};

}  // namespace

TEST(ShellServices, NoShellGivesTheNoViewAnswers) {
    IUIApp& app = IUIApp::instance();
    EXPECT_EQ(app.sendCommand(777, 0, nullptr), 1);
    EXPECT_EQ(app.postCommand(2304, 0, nullptr), -1);
    EXPECT_EQ(app.sendUserMessage(CString(u"ext:back"), nullptr), 1);
    EXPECT_EQ(app.sendLoadRequest(nullptr, nullptr), 1);
    EXPECT_EQ(app.handleCommand(2817, 0, nullptr), -1);
    EXPECT_EQ(app.currentPage(), nullptr);
    EXPECT_EQ(app.isPlatformFlagSet(), 1);
    EXPECT_EQ(IConnectionManager::instance().state(true), 1);
    Ticker t;
    EXPECT_EQ(ITimer::service(), nullptr);
    // Zero means no timer was set; with a registered timer service the tests below expect a value
    // above 0.
    EXPECT_EQ(ITimer::set(&t, 100), 0);
    ITimer::kill(&t);
}

TEST(ShellServices, RegisteredFakesReceiveTheCalls) {
    {
        // The fake is registered only while it lives, so the inner block must close before the
        // last check can see the no-view answer 1 again.
        FakeUIApp fake;
        fake.sendResult = 333;
        EXPECT_EQ(IUIApp::instance().sendCommand(2304, 42, nullptr), 333);
        fake.postResult = -1;
        EXPECT_EQ(IUIApp::instance().postCommand(5919, 7, nullptr), -1);
        ASSERT_EQ(fake.commands().size(), 1u);
        // The one entry is the sent command with argument 42; the post that answered -1 left none.
        EXPECT_EQ(fake.commands()[0].argument, 42);
    }
    EXPECT_EQ(IUIApp::instance().sendCommand(2304, 42, nullptr), 1);
}

TEST(ShellServices, ListenerDestructionRemovesItsTimers) {
    FakeTimer timer;
    // On the heap so that it can die before the timer service and before b, which must keep its
    // own entry.
    auto* a = new Ticker;
    Ticker b;
    EXPECT_GT(ITimer::set(a, 100), 0);
    EXPECT_GT(ITimer::set(a, 200), 0);
    EXPECT_GT(ITimer::set(&b, 50), 0);
    timer.fire();
    // One fire() runs both of its timers once, giving 2.
    EXPECT_EQ(a->ticks, 2);
    delete a;
    ASSERT_EQ(timer.entries().size(), 1u);
    EXPECT_EQ(timer.entries()[0].listener, &b);
    timer.fire();
    EXPECT_EQ(b.ticks, 2);
}
