// MUIApp's command messages through a real UI queue on a thread of its own:
// the ten-slot post ring, objects handed over by post never lost, one
// record per sender, one copy per posted URL, and no view.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/wait.h"
#include "platform/ui.h"
#include "shell/chrome.h"
#include "shell/command_handler.h"
#include "platform/command_ids.h"
#include "shell/ui_app.h"

namespace {

// Stands in for the program's command handlers and logs what MUIApp dispatches. Calls arrive on
// the UI thread while the test thread polls the vectors, so both sides lock m; once a Ui has been
// destroyed its thread is joined, and the tests read without the lock.
struct Recorder : MCommandHandler {
    std::mutex m;
    std::vector<std::pair<int, intptr_t>> commands;
    std::vector<std::string> urls;
    int handleUrl(const CString& url, MZoneListener*) override {
        std::lock_guard<std::mutex> g(m);
        urls.push_back(url.toUtf8());
        return 1;
    }
    intptr_t handleCommand(int id, intptr_t arg, MZoneListener*) override {
        std::lock_guard<std::mutex> g(m);
        commands.push_back({id, arg});
        // Command 1 answers double its argument, so a sender can tell its own answer from
        // another's. The choice box gets -1, meaning nobody chose; other commands get 1.
        return id == 1 ? arg * 2 : id == cmd::kChoiceBox ? -1 : 1;
    }
};

// A UI thread with the view's message handling, MUIApp pointed at it.
struct Ui {
    std::unique_ptr<platform::UiWindow> window;
    std::thread thread;
    std::atomic<bool> ready{false};
    platform::Event go;

    // Returns only once the window exists and is the main view, so a test can post at once. With
    // startPumping false the thread then parks on go before its message loop, and posts and sends
    // pile up until the test sets go. The thread starts in the body, not the initialiser list,
    // because it uses ready and go, which are declared after it.
    explicit Ui(bool startPumping = true) {
        thread = std::thread([this, startPumping] {
            window = platform::UiWindow::createHeadless(16, 16);
            window->setHandler([](uint32_t msg, intptr_t wp, intptr_t lp) -> intptr_t {
                intptr_t r = 0;
                MUIApp::serveMessage(msg, wp, lp, &r);
                return r;
            });
            MUIApp::instance().setMainView(window.get());
            ready = true;
            if (!startPumping) go.wait();
            window->run();
        });
        while (!ready) platform::sleepMs(1);
    }
    ~Ui() {
        // A thread still parked on go would never reach its loop and join would hang, so go is set
        // first even if the test has already done so.
        go.set();
        window->quit(0);
        thread.join();
        // The application object outlives this window; clearing the view keeps later tests from
        // posting to a destroyed one.
        MUIApp::instance().setMainView(nullptr);
    }
};

struct UiAppTest : ::testing::Test {
    Recorder rec;
    void SetUp() override { MCommandHandlerChain::instance().add(&rec); }
    // The chain is shared by the whole process and holds a pointer to rec, which dies with the
    // fixture.
    void TearDown() override { MCommandHandlerChain::instance().clear(); }
};

}  // namespace

TEST_F(UiAppTest, TenPostsWaitInTheRingTheEleventhIsRefused) {
    MUIApp& app = MUIApp::instance();
    {
        Ui ui(false);  // the UI thread does not pump yet
        for (int i = 0; i < 10; ++i) EXPECT_EQ(app.postCommand(100 + i, i, nullptr), 1);
        // Commands 100 to 109 hold all ten slots, so 110 is turned away and must not turn up
        // later: the eleventh record checked below is 111.
        EXPECT_EQ(app.postCommand(110, 10, nullptr), -1);
        ui.go.set();
        ASSERT_TRUE(vtest::waitFor([&] {
            std::lock_guard<std::mutex> g(rec.m);
            return rec.commands.size() == 10;
        }));
        // The slots are free again once dispatched.
        EXPECT_EQ(app.postCommand(111, 11, nullptr), 1);
        ASSERT_TRUE(vtest::waitFor([&] {
            std::lock_guard<std::mutex> g(rec.m);
            return rec.commands.size() == 11;
        }));
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rec.commands[size_t(i)], (std::pair<int, intptr_t>{100 + i, i}));
    EXPECT_EQ(rec.commands[10].first, 111);
}

TEST_F(UiAppTest, AFloodOfPostsNeverLosesAFinishedPage) {
    MUIApp& app = MUIApp::instance();
    // Arguments are t * 1000 + i with i below 200, so no two threads share one: thread 3 sends
    // pages 3000 to 3049. Relayouts reuse the same numbers and are told apart by command id.
    constexpr int kThreads = 4, kPages = 50, kOthers = 200;
    std::atomic<int> accepted{0}, refusedPages{0};
    {
        Ui ui;
        std::vector<std::thread> loaders;
        for (int t = 0; t < kThreads; ++t)
            loaders.emplace_back([&, t] {
                for (int i = 0; i < kOthers; ++i)
                    if (app.postCommand(cmd::kRelayout, t * 1000 + i, nullptr) == 1) ++accepted;
                for (int i = 0; i < kPages; ++i)
                    if (app.postCommand(cmd::kPageReady, t * 1000 + i, nullptr) != 1) ++refusedPages;
            });
        for (auto& l : loaders) l.join();
        ASSERT_TRUE(vtest::waitFor([&] {
            std::lock_guard<std::mutex> g(rec.m);
            // The loaders are joined, so accepted is final. Relayouts may be refused under load
            // and count only if accepted; all 4 * 50 = 200 pages are expected.
            return int(rec.commands.size()) == accepted + kThreads * kPages;
        }));
    }
    EXPECT_EQ(refusedPages.load(), 0);
    std::map<intptr_t, int> pages, others;
    for (auto& [id, arg] : rec.commands) ++(id == cmd::kPageReady ? pages : others)[arg];
    EXPECT_EQ(int(pages.size()), kThreads * kPages);  // each page once
    for (auto& [arg, n] : pages) EXPECT_EQ(n, 1) << arg;
    EXPECT_EQ(int(others.size()), accepted.load());  // nothing accepted was lost or doubled
    for (auto& [arg, n] : others) EXPECT_EQ(n, 1) << arg;
}

TEST_F(UiAppTest, ConcurrentSendsEachGetTheirOwnAnswer) {
    MUIApp& app = MUIApp::instance();
    std::atomic<int> wrong{0};
    {
        Ui ui;
        std::vector<std::thread> senders;
        for (int t = 0; t < 8; ++t)
            senders.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    const intptr_t arg = t * 1000 + i;
                    // Thread 2 at i = 5 sends 2005 and must get 4010. The answer 1 given without a
                    // view would count as wrong too, since a doubled argument is even.
                    if (app.sendCommand(1, arg, nullptr) != arg * 2) ++wrong;
                }
            });
        for (auto& s : senders) s.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(UiAppTest, EveryPostedUrlArrivesWithItsOwnText) {
    MUIApp& app = MUIApp::instance();
    {
        Ui ui(false);
        EXPECT_EQ(app.postOpenUrl(CString(u"ext:one"), nullptr), 1);
        EXPECT_EQ(app.postOpenUrl(CString(u"http://two/"), nullptr), 1);
        // A send blocks until the UI thread answers, and that thread is parked, so it needs a
        // thread of its own.
        std::thread sender([&] { EXPECT_EQ(app.sendUserMessage(CString(u"ext:three"), nullptr), 1); });
        // Waiting until the send is queued makes the order certain: all three requests are pending
        // before pumping starts.
        ASSERT_TRUE(vtest::waitFor([&] { return ui.window->pendingSends() == 1; }));
        ui.go.set();  // the send is served before the posts
        sender.join();
        ASSERT_TRUE(vtest::waitFor([&] {
            std::lock_guard<std::mutex> g(rec.m);
            return rec.urls.size() == 3;
        }));
    }
    // The posts keep their order between themselves. The web address arrives wrapped in
    // "ext:go:go:", while "ext:" addresses arrive as given.
    EXPECT_EQ(rec.urls, (std::vector<std::string>{"ext:three", "ext:one", "ext:go:go:http://two/"}));
}

TEST_F(UiAppTest, WithoutAViewSendsAnswerOneAndPostsAreRefused) {
    MUIApp& app = MUIApp::instance();
    ASSERT_EQ(app.mainView(), nullptr);
    // The recorder would have answered 10, so 1 shows that no handler was asked.
    EXPECT_EQ(app.sendCommand(1, 5, nullptr), 1);
    EXPECT_EQ(app.postCommand(cmd::kPageReady, 5, nullptr), -1);  // the caller keeps its page
    EXPECT_EQ(app.postOpenUrl(CString(u"ext:x"), nullptr), -1);
    EXPECT_EQ(app.sendLoadRequest(nullptr, nullptr), 1);
    EXPECT_TRUE(rec.commands.empty());

    // A sender blocked when the view goes is released with 1.
    std::atomic<intptr_t> answer{0};
    {
        Ui ui(false);
        std::thread sender([&] { answer = app.sendCommand(1, 21, nullptr); });
        ASSERT_TRUE(vtest::waitFor([&] { return ui.window->pendingSends() == 1; }));
        // The UI thread is still parked and cannot serve the send, so only removing the view can
        // release it. The answer is then 1, not the recorder's 42, and the abandoned command is
        // not dispatched when the thread runs on.
        app.setMainView(nullptr);
        sender.join();
    }
    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(rec.commands.empty());
}

TEST_F(UiAppTest, AChoiceNobodyAnswersIsACancel) {
    Ui ui;
    EXPECT_EQ(AppMessageBox(CString(u"Clear history?"), CString(u"Tips"), BoxKind::kOkCancel), BoxAnswer::kCancel);
    // Declared after ui, so the lock is released before ui's destructor joins the UI thread.
    std::lock_guard<std::mutex> g(rec.m);
    ASSERT_EQ(rec.commands.size(), 1u);
    EXPECT_EQ(rec.commands[0].first, cmd::kChoiceBox);
}

// The right soft key's caption follows the current window's state: given
// once when the state changes, then nothing until it changes again; state 8
// (a field being edited) reads "ОК" in Cyrillic letters, and a state without
// a caption (9) gives nothing.
TEST(ChromeCaption, GivenOnceForEachNewState) {
    // The steps build on each other, as the chrome remembers the last state. State 4 after 2 gives
    // "Back" again because the state counts, not the text, and the empty caption of state 3 is
    // still a change, unlike null.
    struct Step {
        int state;
        const char16_t* caption;  // null: nothing to change
    } steps[] = {{9, nullptr},         {0, u"Stop"}, {0, nullptr}, {1, u"Forward"}, {2, u"Back"},
                 {4, u"Back"},         {4, nullptr}, {3, u""},     {5, u"Narrow"},  {6, u"Switch"},
                 {8, u"\u041E\u041A"}, {8, nullptr}, {0, u"Stop"}};
    MChrome& chrome = MChrome::instance();
    for (const Step& s : steps) {
        // The preset text shows that a call returning false leaves the output alone.
        CString out(u"unchanged");
        EXPECT_EQ(chrome.getSoftKeyCaption(s.state, &out), s.caption != nullptr) << s.state;
        EXPECT_EQ(out, CString(s.caption ? s.caption : u"unchanged")) << s.state;
    }
}
