// Deferred page opening: a queued page opens once fewer than 10 windows are
// open and the current page is not the setup page; it is tried every 10 s
// meanwhile, and the timer goes with the last entry.
#include "shell/res_timer.h"

#include <gtest/gtest.h>

#include "common/fake_shell.h"
#include "layout/zv_page.h"
#include "platform/command_ids.h"

namespace {

TEST(DeferredOpening, OpensOnlyWhenTheInterfaceIsFree) {
    FakeTimer timer;
    FakeUIApp app;
    MZVPage setup, other;
    setup.request().url = u"ext:page:setup";
    other.request().url = u"http://example.org/";
    MResTimer queue;
    queue.add(std::make_unique<MPendingOpen>(u"ext:bo:ext:lp:file://a.w"));
    ASSERT_EQ(timer.entries().size(), 1u);
    EXPECT_EQ(timer.entries()[0].periodMs, 10000);

    struct Step {
        int windows;
        MZVPage* page;
        bool opens;
    };
    const Step steps[] = {
        {10, &other, false}, {11, &other, false}, {1, nullptr, false}, {1, &setup, false}, {9, &other, true}};
    for (const Step& s : steps) {
        app.sendResult = s.windows;
        app.page = s.page;
        queue.onTimer(10000, 0);
        EXPECT_EQ(app.addresses().size(), s.opens ? 1u : 0u) << s.windows;
        EXPECT_EQ(queue.pending(), s.opens ? 0u : 1u);
        // Still waiting: one timer, every 10 s; once opened: none.
        EXPECT_EQ(timer.entries().size(), s.opens ? 0u : 1u);
        if (!s.opens) {
            EXPECT_EQ(timer.entries()[0].periodMs, 10000);
        }
    }
    EXPECT_EQ(app.addresses()[0], CString(u"ext:bo:ext:lp:file://a.w"));
    for (const auto& c : app.commands()) EXPECT_EQ(c.command, cmd::kWindowCount);
}

}  // namespace
