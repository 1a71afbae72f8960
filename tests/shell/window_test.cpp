// The browser window, its page stack and host, and the window list: back and
// forward over a stack of pages, reuse of a held page, windows opened,
// switched and closed, and a window closed while its page still loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/wait.h"
#include "layout/input_controls.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/load_bean.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "profile/user_settings.h"
#include "render/font.h"
#include "render/render_env.h"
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

// A page made the way loaders make them: typeset, titled, with its request.
MZVPage* typesetPage(const std::u16string& name) {
    auto* page = new MZVPage(RECT{0, 0, 240, 320});
    MTypeSet ts;
    ts.begin(page, testFont(), 240, 2);
    ts.addText(name.c_str());
    ts.finishPage();
    page->title = CString(name.c_str());
    page->request().url = CString((u"http://h/" + name).c_str());
    page->request().fetchMode = 2;
    return page;
}

std::string nameOf(const MZVPage* p) {
    if (!p) return "-";
    return p->title.IsEmpty() ? "blank" : p->title.toUtf8();
}

// "A B [C]" for the history with the current page bracketed, then "+L" for
// each pending page.
std::string describe(MPageStack& s) {
    std::string out;
    for (int i = 0; i < s.count(); ++i) {
        if (!out.empty()) out += ' ';
        const bool cur = i == s.currentIndex() && s.pendingCount() == 0;
        out += cur ? "[" + nameOf(s.at(i)) + "]" : nameOf(s.at(i));
    }
    if (s.pendingCount()) out += " +" + nameOf(s.current());
    return out;
}

// The number of the load the window started last in a script (0: none).
uint32_t g_ticket = 0;

// Runs one step of a script on a window, as the dispatch would: "A" (a
// finished page A of the last load started arrives), "L:A" (an internal page
// A), "load" (a load starts), "stop", "back", "fwd", "close".
void runStep(MBrowserWindow& w, const std::string& step) {
    if (step == "load")
        g_ticket = w.newLoadTicket();
    else if (step == "stop")
        w.stopLoading();
    else if (step == "back")
        EXPECT_EQ(w.onCommand(cmd::kBack, 0), 1);
    else if (step == "fwd")
        EXPECT_EQ(w.onCommand(cmd::kForward, 0), 1);
    else if (step == "close")
        EXPECT_EQ(w.onCommand(cmd::kClosePage, 0), 1);
    else {
        const bool local = step.rfind("L:", 0) == 0;
        MZVPage* p = typesetPage(std::u16string(CString::fromUtf8(local ? step.substr(2) : step).c_str()));
        p->localPage = local;
        if (!local) p->request().loadTicket = g_ticket;
        EXPECT_EQ(w.onCommand(cmd::kPageReady, intptr_t(p)), cmd::kPageTaken);
    }
}

struct StackCase {
    const char* name;
    std::vector<std::string> steps;
    const char* stack;    // describe() afterwards
    const char* current;  // the window's current page
};

// A headless 240 x 320 window serving the application's messages, made its
// main view.
std::unique_ptr<platform::UiWindow> headlessMainView() {
    auto ui = platform::UiWindow::createHeadless(240, 320);
    ui->setHandler([](uint32_t msg, intptr_t wp, intptr_t lp) -> intptr_t {
        intptr_t r = 0;
        MUIApp::serveMessage(msg, wp, lp, &r);
        return r;
    });
    MUIApp::instance().setMainView(ui.get());
    MUIApp::instance().setViewSize(240, 320);
    return ui;
}

}  // namespace

TEST(PageStack, BackForwardAndCloseSequences) {
    const StackCase cases[] = {
        {"first page replaces the blank one", {"A"}, "[A]", "A"},
        {"back then forward", {"A", "B", "C", "back", "back", "fwd"}, "A [B] C", "B"},
        {"back on the first page stays", {"A", "back", "back"}, "[A]", "A"},
        {"forward at the end stays", {"A", "B", "fwd"}, "A [B]", "B"},
        {"a new page drops the forward pages", {"A", "B", "C", "back", "back", "D"}, "A [D]", "D"},
        {"closing the middle page shows the one before", {"A", "B", "C", "back", "close"}, "[A] C", "A"},
        {"closing the only page leaves a blank one", {"A", "close"}, "[blank]", "blank"},
        {"internal page sits above the history", {"A", "B", "L:S"}, "A B +S", "S"},
        {"back over an internal page", {"A", "B", "L:S", "back"}, "A [B]", "B"},
        {"forward with an internal page changes nothing", {"A", "B", "back", "L:S", "fwd"}, "A B +S", "S"},
        {"close on an internal page leaves it", {"A", "L:S", "L:T", "close"}, "A +S", "S"},
        {"a history page drops the internal pages", {"A", "L:S", "B"}, "A [B]", "B"},
        // A page handed over by a load the window stopped since is not shown:
        // an internal page opened meanwhile stays, and so does Back's page.
        {"a page of the latest load is taken", {"A", "load", "B"}, "A [B]", "B"},
        {"a stopped load's page is dropped", {"A", "load", "stop", "L:S", "B"}, "A +S", "S"},
        {"a later load's page is taken", {"A", "load", "stop", "load", "B"}, "A [B]", "B"},
        {"back drops the page on its way", {"A", "B", "load", "back", "C"}, "[A] B", "A"},
    };
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = MZVPage::livePages();
        g_ticket = 0;
        {
            auto* w = new MBrowserWindow;
            for (const std::string& s : c.steps) runStep(*w, s);
            EXPECT_EQ(describe(w->stack()), c.stack);
            EXPECT_EQ(nameOf(w->currentPage()), c.current);
            EXPECT_EQ(nameOf(w->stack().current()), c.current);
            // Every page the window dropped is gone; the ones it holds stay.
            EXPECT_EQ(MZVPage::livePages() - before, w->stack().count() + w->stack().pendingCount());
            w->release();
        }
        EXPECT_EQ(MZVPage::livePages(), before);
    }
    g_ticket = 0;
}

TEST(PageStack, LimitAndRedundantPages) {
    const int before = MZVPage::livePages();
    MPageStack::setLimit(10);
    {
        MPageStack s;
        for (int i = 0; i < 11; ++i) s.push(typesetPage(u"P" + std::u16string(1, char16_t(u'a' + i))));
        EXPECT_EQ(s.count(), 10);
        EXPECT_EQ(nameOf(s.at(0)), "Pb");  // the oldest went
        EXPECT_EQ(s.currentIndex(), 9);

        // Same key, both proxied: the reload replaces the old copy. A direct
        // page with the same key stays.
        MZVPage* direct = typesetPage(u"K0");
        direct->keyText = CString(u"k");
        s.push(direct);
        MZVPage* k1 = typesetPage(u"K1");
        k1->keyText = CString(u"k");
        k1->request().fetchMode = 1;
        s.push(k1);
        MZVPage* k2 = typesetPage(u"K2");
        k2->keyText = CString(u"k");
        k2->request().fetchMode = 1;
        s.push(k2);
        EXPECT_TRUE(s.find(direct));
        EXPECT_FALSE(s.find(k1));
        // Equal name texts and equal tag texts make the older page redundant.
        MZVPage* n1 = typesetPage(u"N1");
        n1->nameText = CString(u"n");
        s.push(n1);
        MZVPage* n2 = typesetPage(u"N2");
        n2->nameText = CString(u"n");
        s.push(n2);
        EXPECT_FALSE(s.find(n1));
        MZVPage* t1 = typesetPage(u"T1");
        t1->tagText = CString(u"rt1");
        s.push(t1);
        MZVPage* t2 = typesetPage(u"T2");
        t2->tagText = CString(u"rt1");
        s.push(t2);
        EXPECT_FALSE(s.find(t1));
        EXPECT_EQ(s.current(), t2);
        EXPECT_EQ(MZVPage::livePages() - before, s.count());
    }
    MPageStack::setLimit(6);
    EXPECT_EQ(MZVPage::livePages(), before);
}

TEST(PageStack, ReusesAHeldPageOnlyWhileItMay) {
    const int before = MZVPage::livePages();
    auto* w = new MBrowserWindow;
    MZVPage* pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = typesetPage(u"R" + std::u16string(1, char16_t(u'0' + i)));
        pages[i]->reusable = 1;
        pages[i]->reuseDeadline = platform::tickCount() + 60000;
        pages[i]->refreshInterval = 30000;
        EXPECT_EQ(w->onCommand(cmd::kPageReady, intptr_t(pages[i])), cmd::kPageTaken);
    }
    runStep(*w, "L:S");
    MPageRequest again;
    again.url = CString(u"http://h/R1");
    again.fetchMode = 2;
    EXPECT_EQ(w->findLoadedPage(again), 1);
    EXPECT_EQ(w->currentPage(), pages[1]);
    EXPECT_EQ(w->stack().currentIndex(), 1);
    EXPECT_EQ(w->stack().pendingCount(), 0);
    EXPECT_EQ(pages[1]->refreshInterval, 0);  // a reused page no longer refreshes itself

    MPageRequest first = again;
    first.url = CString(u"http://h/R0");
    EXPECT_EQ(w->findLoadedPage(first), -1);  // index 0 is never reused
    MPageRequest form = again;
    form.addField(CString(u"q"), CString(u"x"));
    EXPECT_EQ(w->findLoadedPage(form), -1);
    pages[2]->reuseDeadline = platform::tickCount() - 1;
    MPageRequest late = again;
    late.url = CString(u"http://h/R2");
    EXPECT_EQ(w->findLoadedPage(late), -1);
    MPageRequest bg = again;
    bg.background = 1;
    EXPECT_EQ(w->findLoadedPage(bg), -1);

    // A page the stack already holds arrives again: it becomes current at its
    // index, and the extra reference goes back.
    pages[2]->addRef();
    EXPECT_EQ(w->onCommand(cmd::kPageReady, intptr_t(pages[2])), cmd::kPageTaken);
    EXPECT_EQ(describe(w->stack()), "R0 R1 [R2]");
    EXPECT_EQ(w->onCommand(cmd::kPageReady, 0), 1);
    w->release();
    EXPECT_EQ(MZVPage::livePages(), before);
}

TEST(BrowserWindow, UnknownCommandsAndWordsAnswerMinusOneAndChangeNothing) {
    const int before = MZVPage::livePages();
    auto* w = new MBrowserWindow;
    runStep(*w, "A");
    runStep(*w, "B");
    runStep(*w, "back");
    const std::string stack = describe(w->stack());
    for (int id : {0, -1, 1, 999, 2566, cmd::kSkinChanged, 9999, 1 << 20}) EXPECT_EQ(w->onCommand(id, 0), -1) << id;
    for (const char16_t* url : {u"ext:", u"ext:nosuchword", u"ext:cmd:", u"ext:cmd:bogus", u"ext:set:radio:1:2",
                                u"ext:set:check", u"ext:script:reload", u"ext:backward", u"ext:stopit"})
        EXPECT_EQ(w->handleExtUrl(CString(url)), -1) << CString(url).toUtf8();
    EXPECT_EQ(describe(w->stack()), stack);
    EXPECT_EQ(nameOf(w->currentPage()), "A");
    // The window's own words do act.
    EXPECT_EQ(w->handleExtUrl(CString(u"ext:cmd:closepage")), 1);
    EXPECT_EQ(describe(w->stack()), "[B]");
    EXPECT_EQ(w->handleExtUrl(CString(u"ext:set:value:nosuchid:x")), 1);
    w->release();
    EXPECT_EQ(MZVPage::livePages(), before);
}

TEST(PageHost, APageWithNowhereToGoIsReleased) {
    ASSERT_EQ(MUIApp::instance().mainView(), nullptr);
    const int before = MZVPage::livePages();
    auto* w = new MBrowserWindow;
    MWindowHost::setRetryPause(1);
    w->host()->pageReady(typesetPage(u"X"), 1);   // no view to post to
    EXPECT_EQ(MZVPage::livePages(), before + 1);  // the window's blank page
    const uint32_t t0 = platform::tickCount();
    w->host()->pageReady(typesetPage(u"Y"), 0);  // ten refused sends
    EXPECT_GE(platform::ticksSince(t0), 10u);
    EXPECT_EQ(MZVPage::livePages(), before + 1);
    EXPECT_EQ(w->host()->statusText().toUtf8(), "The page could not be shown");
    // Not loading: the load description leaves its outputs alone.
    CString text(u"untouched");
    int progress = -7;
    EXPECT_EQ(w->host()->describeLoad(&text, &progress), 0);
    EXPECT_EQ(text.toUtf8(), "untouched");
    EXPECT_EQ(progress, -7);
    MWindowHost::setRetryPause(1000);
    w->release();
    EXPECT_EQ(MZVPage::livePages(), before);
}

// ---- the window list

struct WindowListTest : ::testing::Test {
    MWindowList& list = MWindowList::instance();
    int windowsBefore = 0;
    void SetUp() override {
        windowsBefore = MBrowserWindow::liveWindows();
        list.reset();
    }
    void TearDown() override {
        list.clear();
        EXPECT_EQ(MBrowserWindow::liveWindows(), windowsBefore);
        EXPECT_EQ(MBrowserZone::current(), nullptr);
    }
    intptr_t command(int id, intptr_t argument = 0) {
        return dispatchCommand(MInputState::instance(), id, argument, nullptr);
    }
};

TEST_F(WindowListTest, OpenSwitchAndCloseWindows) {
    MCommandHandlerChain::instance().add(&list);
    struct Step {
        int id;
        intptr_t answer;
        int count, current;
    };
    const Step steps[] = {
        {776, 1, 1, 0},       // one window: closing does nothing
        {778, 1, 1, 0},       // nor closing the others
        {1281, 1, 1, 0},      // nor closing by number
        {769, 1, 2, 1},       // a new window becomes current
        {769, 1, 3, 2},       //
        {770, 1, 3, 2},       // next without wrap on the last: nothing
        {771, 1, 3, 0},       // next with wrap: the first
        {772, 1, 3, 0},       // previous without wrap on the first: nothing
        {1024 + 2, 1, 3, 2},  // activate by number
        {1024 + 7, 1, 3, 2},  // beyond the last: nothing
        {1281 + 0, 1, 2, 1},  // closing a window before the current one keeps it current
        {cmd::kWindowCount, 2, 2, 1},
        {776, 1, 1, 0},  // closing the current one
        {769, 1, 2, 1},
        {778, 1, 1, 0},  // close the others
        {cmd::kAnyLoading, -1, 1, 0},
        {12345, -1, 1, 0},  // nobody's command
    };
    MBrowserWindow* kept = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        if (list.count() == 3) kept = list.at(2);
        EXPECT_EQ(command(s.id), s.answer);
        EXPECT_EQ(list.count(), s.count);
        EXPECT_EQ(list.currentIndex(), s.current);
        EXPECT_EQ(MBrowserZone::current(), list.current());
        for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.at(i)->isActive(), i == s.current);
        if (s.id == 1281 && s.count == 2) {
            EXPECT_EQ(list.current(), kept);
        }
        // Closed windows are freed at once (no load holds them).
        EXPECT_EQ(MBrowserWindow::liveWindows() - windowsBefore, list.count());
    }
    // Words nobody knows pass the window and the whole chain untaken.
    for (const char16_t* url : {u"ext:nosuchword", u"ext:cmd:bogus", u"ext:wo"})
        EXPECT_EQ(openUrl(CString(url), nullptr), -1) << CString(url).toUtf8();
    EXPECT_EQ(list.count(), 1);
    int index = -1;
    EXPECT_EQ(command(782, intptr_t(&index)), 1);
    EXPECT_EQ(index, 0);
    CString empty, named(u"x");
    EXPECT_EQ(command(780, intptr_t(&empty)), 1);
    EXPECT_EQ(command(780, intptr_t(&named)), -1);
    EXPECT_EQ(command(780, 0), -1);
    MCommandHandlerChain::instance().remove(&list);
}

TEST_F(WindowListTest, BackgroundWindowsAndTheCap) {
    CString url(u"ext:page:help");
    EXPECT_EQ(list.handleCommand(cmd::kBackgroundWindow, intptr_t(&url), nullptr), 1);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.currentIndex(), 0);  // stays current
    while (list.count() < MWindowList::kMaxWindows) list.handleCommand(769, 0, nullptr);
    EXPECT_EQ(MBrowserWindow::liveWindows() - windowsBefore, MWindowList::kMaxWindows);
    EXPECT_EQ(list.handleCommand(769, 0, nullptr), 1);
    EXPECT_EQ(list.handleCommand(cmd::kNewWindow, intptr_t(&url), nullptr), 1);
    EXPECT_EQ(list.count(), MWindowList::kMaxWindows);
    EXPECT_EQ(MBrowserWindow::liveWindows() - windowsBefore, MWindowList::kMaxWindows);
}

TEST(BrowserWindow, ZoomStepsStayWithinTheirLimits) {
    struct Case {
        const char* name;
        int n, d, max, id, arg, want;
    };
    const Case cases[] = {
        {"in one step", 0, 16, 8, 4865, 1, 1},
        {"out one step", 0, 16, 8, 4865, 0, -1},
        {"in at the page's maximum", 8, 16, 8, 4865, 1, 8},
        {"out at the lower limit 5 - d", -11, 16, 8, 4865, 0, -11},
        {"in never reaches d (no division by zero)", 2, 3, 10, 4865, 1, 2},
        {"a zero d counts as 1", 0, 0, 10, 4865, 1, 0},
        {"4866 lowers a positive n", 2, 16, 8, 4866, 0, 1},
        {"4866 leaves n at 0", 0, 16, 8, 4866, 0, 0},
        {"4867 raises n below the small font size", 0, 16, 20, 4867, 0, 1},
        {"4867 stops below d", 2, 3, 20, 4867, 0, 2},
    };
    auto* w = new MBrowserWindow;
    runStep(*w, "Z");
    MZVPage* p = w->currentPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->zoomN = c.n;
        p->zoomD = c.d;
        p->zoomMax = c.max;
        EXPECT_EQ(w->onCommand(c.id, c.arg), 1);
        EXPECT_EQ(p->zoomN, c.want);
        EXPECT_GE(p->zoomD, 1);
    }
    w->release();
}

TEST(BrowserWindow, TheSameSlideNeighbourIsDrawnOnce) {
    const int before = MZVPage::livePages();
    auto* w = new MBrowserWindow;
    runStep(*w, "A");
    runStep(*w, "B");
    EXPECT_EQ(w->onCommand(cmd::kSlideNeighbour, 1), 1);  // A, behind B
    EXPECT_EQ(w->onCommand(cmd::kSlideNeighbour, 1), 2);
    EXPECT_EQ(w->onCommand(cmd::kSlideNeighbour, 0), 1);  // nothing ahead: the background
    EXPECT_EQ(w->onCommand(cmd::kSlideNeighbour, 0), 2);
    // Another neighbour is drawn again.
    runStep(*w, "back");
    runStep(*w, "close");  // A goes
    runStep(*w, "C");
    EXPECT_EQ(w->onCommand(cmd::kSlideNeighbour, 1), 1);
    // A slide that ended towards the back went back one page.
    EXPECT_EQ(w->onCommand(cmd::kSlideDoneBack, 0), 1);
    EXPECT_EQ(nameOf(w->currentPage()), "B");
    EXPECT_EQ(w->onCommand(cmd::kSlideDoneForward, 0), 1);
    EXPECT_EQ(nameOf(w->currentPage()), "C");
    w->release();
    EXPECT_EQ(MZVPage::livePages(), before);
}

TEST(BrowserWindow, TimedRefreshFiresOnTheSecondTick) {
    struct Refreshes : MCommandHandler {
        int count = 0;
        intptr_t handleCommand(int id, intptr_t, MZoneListener*) override { return id == cmd::kRefresh ? ++count : -1; }
    } refreshes;
    // Without a view the host's sends answer 1 at once; the chain is asked
    // on the UI thread instead, so run the window's send through a view.
    auto ui = platform::UiWindow::createHeadless(16, 16);
    ui->setHandler([](uint32_t msg, intptr_t wp, intptr_t lp) -> intptr_t {
        intptr_t r = 0;
        MUIApp::serveMessage(msg, wp, lp, &r);
        return r;
    });
    MUIApp::instance().setMainView(ui.get());
    MCommandHandlerChain::instance().add(&refreshes);
    auto* w = new MBrowserWindow;
    runStep(*w, "R");
    w->currentPage()->refreshInterval = 10000;
    w->tickRefresh(10000);
    EXPECT_EQ(refreshes.count, 0);
    w->tickRefresh(10000);
    EXPECT_EQ(refreshes.count, 1);
    EXPECT_EQ(w->currentPage()->refreshElapsed, 0);
    w->currentPage()->refreshInterval = 0;
    w->tickRefresh(10000);
    w->tickRefresh(10000);
    EXPECT_EQ(refreshes.count, 1);
    w->release();
    MCommandHandlerChain::instance().clear();
    MUIApp::instance().setMainView(nullptr);
}

TEST(BrowserWindow, SoftKeyStateFollowsThePageAndTheStack) {
    auto* w = new MBrowserWindow;
    const std::pair<const char*, int> steps[] = {
        {"A", 3}, {"B", 2}, {"back", 1}, {"fwd", 2}, {"L:S", 2}, {"back", 2},
    };
    for (const auto& [step, state] : steps) {
        runStep(*w, step);
        EXPECT_EQ(w->windowState(), state) << step;
    }
    w->currentPage()->nameText = CString(u"n");
    EXPECT_EQ(w->windowState(), 6);
    w->currentPage()->nameText = CString();
    w->currentPage()->serverFormat = 1;
    w->currentPage()->contentWidth = 1000;  // more than 1.5 views wide
    EXPECT_EQ(w->windowState(), 5);
    w->currentPage()->zoomSuspended = 1;
    EXPECT_EQ(w->windowState(), 2);

    // A focused text field being edited: 8 (its soft key reads "ОК"); once
    // the editing ends, the page's state again.
    auto* page = new MZVPage(RECT{0, 0, 240, 320});
    MTypeSet ts;
    ts.begin(page, testFont(), 240, 2);
    MControl* control = ts.addTextField(u"q", u"", FIELD_TEXT, 0, false, -1);
    ts.finishPage();
    page->request().url = u"http://h/field";
    page->request().fetchMode = 2;
    page->request().loadTicket = g_ticket;
    ASSERT_EQ(w->onCommand(cmd::kPageReady, intptr_t(page)), cmd::kPageTaken);
    for (int i = 0; i < page->regionCount(); ++i)
        if (page->regionAt(i)->getResource() == control) page->focusIndex = i;
    auto* field = dynamic_cast<MTextInputControl*>(control);
    ASSERT_TRUE(field);
    EXPECT_EQ(w->windowState(), 2);
    field->editing = 1;
    EXPECT_EQ(w->windowState(), 8);
    field->editing = 0;
    EXPECT_EQ(w->windowState(), 2);
    w->release();
}

// A page switch plays its effect when the window is painted again (-1):
// frame by frame, each frame waiting an eighth of the chosen speed (the
// frame hook sees the waits; a headless run has none and is instant). A
// window painted anew (999), the same page again, the speed 0 and a window
// whose effects were turned off play none.
TEST(BrowserWindow, APageSwitchPlaysItsEffectAtTheChosenSpeed) {
    auto ui = headlessMainView();
    MUIApp& app = MUIApp::instance();
    std::vector<int> waits;
    MRenderEnv::setFrameHook([&](int ms) { waits.push_back(ms); });
    const UserSettingsFields saved = MUserSettings::instance().fields();
    auto setSpeed = [](int pdv) {
        UserSettingsFields f = MUserSettings::instance().fields();
        f.pdv = uint16_t(pdv);
        f.animKind = -2;
        MUserSettings::instance().setFields(f);
    };
    setSpeed(160);
    auto* w = new MBrowserWindow;
    MDrawer* drawer = app.createDrawer();
    // Each step, then the paint, then what the frame hook saw.
    auto paint = [&](const char* step, int mode) {
        if (*step) runStep(*w, step);
        waits.clear();
        w->draw(drawer, mode);
        return waits;
    };
    EXPECT_TRUE(paint("A", 999).empty()) << "painted anew";
    EXPECT_TRUE(paint("", -1).empty()) << "the same page";
    const std::vector<int> forward = paint("B", -1);
    EXPECT_GE(forward.size(), 7u) << "a new page";
    for (int ms : forward) EXPECT_EQ(ms, 160 / 8);
    EXPECT_TRUE(paint("", -1).empty());
    const std::vector<int> back = paint("back", -1);
    EXPECT_GE(back.size(), 7u) << "back";
    for (int ms : back) EXPECT_EQ(ms, 160 / 8);
    setSpeed(0);
    EXPECT_TRUE(paint("fwd", -1).empty()) << "speed 0";
    setSpeed(160);
    EXPECT_EQ(w->onCommand(cmd::kBusyState, 3), 1);
    EXPECT_TRUE(paint("back", -1).empty()) << "effects off";
    w->release();
    MUserSettings::instance().setFields(saved);
    MRenderEnv::setFrameHook(nullptr);
    app.setMainView(nullptr);
}

namespace {

// The side a transition's first frame brings the new picture in from: the
// band of pixels no longer `old`, 'T' or 'B' when it lies across the view,
// 'L' or 'R' when it stands along it; 0 when nothing changed.
char enteredFrom(const platform::Surface& s, uint32_t old) {
    int left = s.width(), top = s.height(), right = -1, bottom = -1;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.pixel(x, y) != old) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) return 0;
    if (right - left > 2 * (bottom - top)) return top + bottom < s.height() ? 'T' : 'B';
    return left + right < s.width() ? 'L' : 'R';
}

}  // namespace

// With the kind taken from the navigation: Back (the index falls, the
// stack keeps its size) plays kind 2, which slides vertically, Forward
// kind 3, which slides sideways; a page added pushes in from the right
// (-6, push kind 2) and a page closed from above (-5, push kind 1).
TEST(BrowserWindow, BackAndForwardSlideOnTheirOwnAxesAndNewAndClosedPagesPush) {
    auto ui = headlessMainView();
    MUIApp& app = MUIApp::instance();
    constexpr uint32_t kOld = 0xFF00FF00;  // the picture before the switch
    char seen = 0;
    MRenderEnv::setFrameHook([&](int) {
        if (!seen) seen = enteredFrom(ui->frameBuffer(), kOld);
    });
    const UserSettingsFields saved = MUserSettings::instance().fields();
    UserSettingsFields f = saved;
    f.pdv = 160;
    f.animKind = -2;
    MUserSettings::instance().setFields(f);
    auto* w = new MBrowserWindow;
    MDrawer* drawer = app.createDrawer();
    auto paint = [&](const char* step, int mode) {
        runStep(*w, step);
        ui->frameBuffer().fill(kOld);
        seen = 0;
        w->draw(drawer, mode);
        return std::string(1, seen ? seen : '-');
    };
    paint("A", 999);
    EXPECT_EQ(paint("B", -1), "R") << "a new page";
    EXPECT_NE(std::string("TB").find(paint("back", -1)), std::string::npos) << "back";
    EXPECT_NE(std::string("LR").find(paint("fwd", -1)), std::string::npos) << "forward";
    EXPECT_NE(std::string("TB").find(paint("back", -1)), std::string::npos) << "back again";
    EXPECT_EQ(paint("close", -1), "T") << "a page closed";
    w->release();
    MUserSettings::instance().setFields(saved);
    MRenderEnv::setFrameHook(nullptr);
    app.setMainView(nullptr);
}
