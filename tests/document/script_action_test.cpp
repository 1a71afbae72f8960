// The script action tree: the order handlers are asked in, the tick, and the
// view words with their stack of saved page views.
#include "platform/command_ids.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../common/fake_shell.h"
#include "document/script_action.h"

namespace {

struct RepaintApp : FakeUIApp {
    std::vector<bool> repaints;
    void repaint(bool now) override { repaints.push_back(now); }
};

struct Child : IScriptAction {
    int answer;
    int* asked;
    int* ticks;
    Child(int answer, int* asked, int* ticks) : answer(answer), asked(asked), ticks(ticks) {}
    int handleUrl(const CString&, MZoneListener*) override { return ++*asked, answer; }
    int handleNotify(int, MZoneListener*) override { return ++*ticks, 1; }
};

// Counts rebuilds and changes the scroll position, as a rebuilt page would.
struct Rebuilding : MSuperScriptAction {
    using MSuperScriptAction::MSuperScriptAction;
    int rebuilds = 0;
    void rebuild() override {
        ++rebuilds;
        page_->scrollY = 0;
        page_->focusIndex = 0;
    }
};

}  // namespace

TEST(ScriptActionTree, ChildrenAreAskedInOrderUntilOneAnswers) {
    MSuperScriptAction root;
    int asked[3] = {}, ticks[3] = {};
    root.addChild(std::make_unique<Child>(-1, &asked[0], &ticks[0]));
    root.addChild(std::make_unique<Child>(7, &asked[1], &ticks[1]));
    root.addChild(std::make_unique<Child>(9, &asked[2], &ticks[2]));
    EXPECT_EQ(root.doAction(u"ext:script:x", nullptr), 7);
    EXPECT_EQ(asked[0], 1);
    EXPECT_EQ(asked[1], 1);
    EXPECT_EQ(asked[2], 0);  // the walk stopped at the answer
    // The tick reaches every child, whatever an earlier one did.
    root.doNotify(1000, nullptr);
    EXPECT_EQ(ticks[0] + ticks[1] + ticks[2], 3);
    IScriptAction plain;
    EXPECT_EQ(plain.doAction(u"ext:script:reload", nullptr), -1);
    EXPECT_EQ(plain.addChild(std::make_unique<IScriptAction>()), 0);
}

TEST(ScriptActionTree, ViewWords) {
    struct Case {
        const char16_t* address;
        int rebuilds;
        bool command;  // 2305 sent
        int arg;
        bool restored;  // the scroll state came back
        int depth;
    } cases[] = {
        {u"ext:script:reload:pushview:change", 1, true, 1, false, 1},
        // Push and pop: the same view saved and restored; no command.
        {u"ext:script:reload:pushview:popview:change", 1, false, 0, true, 0},
        // The bare word: rebuild and repaint only. The word matches whole:
        // another page's word that starts with it is not the reload word.
        {u"ext:script:reload", 1, false, 0, false, 0},
        {u"ext:script:reloadlist", 0, false, 0, false, 0},
        {u"ext:script:reloadanything:pushview", 0, false, 0, false, 0},
        {u"ext:script:other", 0, false, 0, false, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(CString(c.address).toUtf8());
        RepaintApp app;
        MZVPage* page = new MZVPage(RECT{0, 0, 100, 100});
        page->contentHeight = 1000;
        page->contentHeight = 1000;  // room to scroll
        page->scrollY = 40;
        page->focusIndex = 3;
        Rebuilding action(page);
        int r = action.doAction(c.address, nullptr);
        EXPECT_EQ(r, c.rebuilds ? 1 : -1);
        EXPECT_EQ(action.rebuilds, c.rebuilds);
        auto cmds = app.commands();
        EXPECT_EQ(!cmds.empty(), c.command);
        if (c.command) {
            EXPECT_EQ(cmds[0].command, cmd::kBusyState);
            EXPECT_EQ(cmds[0].argument, c.arg);
            EXPECT_EQ(app.repaints, std::vector<bool>{true});
        } else if (c.rebuilds) {
            EXPECT_EQ(app.repaints, std::vector<bool>{false});
        }
        EXPECT_EQ(page->scrollY, c.restored ? 40 : c.rebuilds ? 0 : 40);
        EXPECT_EQ(action.viewDepth(), c.depth);
        page->release();
    }
}

TEST(ScriptActionTree, PopRestoresThePushedViewAndAnEmptyStackRestoresNothing) {
    RepaintApp app;
    MZVPage* page = new MZVPage(RECT{0, 0, 100, 100});
    page->contentHeight = 1000;  // room to scroll
    Rebuilding action(page);
    page->scrollY = 25;
    page->focusIndex = 2;
    action.doAction(u"ext:script:reload:pushview", nullptr);
    EXPECT_EQ(page->scrollY, 0);
    action.doAction(u"ext:script:reload:popview:change", nullptr);
    EXPECT_EQ(page->scrollY, 25);
    EXPECT_EQ(page->focusIndex, 2);
    ASSERT_EQ(app.commands().size(), 1u);
    EXPECT_EQ(app.commands()[0].argument, 2);
    action.doAction(u"ext:script:reload:popview", nullptr);  // empty: nothing to restore
    EXPECT_EQ(page->scrollY, 0);
    page->release();
}

TEST(ScriptActionTree, ViewAddressIsOpenedByTheWindow) {
    FakeUIApp app;
    EXPECT_EQ(makeViewScriptUrl(true, false, true), CString(u"ext:script:reload:pushview:change"));
    makeViewScriptUrlThunk();
    auto a = app.addresses();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1], CString(u"ext:script:reload:pushview:popview"));
}

// A child that has the page rebuilt while it runs (a box's loop served a
// refresh) lives on until the walk is done with it, and the walk stops
// there: the children it would go on to are gone.
TEST(ScriptActionTree, AChildReleasedWhileItRunsLivesUntilTheWalkEnds) {
    struct Child : IScriptAction {
        MSuperScriptAction* root;
        int* alive;
        std::string mark = "ran";
        Child(MSuperScriptAction* r, int* a) : root(r), alive(a) { ++*alive; }
        ~Child() override { --*alive; }
        int handleUrl(const CString&, MZoneListener*) override {
            root->releaseChildren();
            mark += " and went on";  // itself, after the release
            return -1;
        }
    };
    int alive = 0;
    MSuperScriptAction root;
    root.addChild(std::make_unique<Child>(&root, &alive));
    root.addChild(std::make_unique<Child>(&root, &alive));
    EXPECT_EQ(root.doAction(u"ext:script:x", nullptr), -1);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(root.childCount(), 0);
    // Released outside a walk, they go at once.
    root.addChild(std::make_unique<Child>(&root, &alive));
    root.releaseChildren();
    EXPECT_EQ(alive, 0);
}
