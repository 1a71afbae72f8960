// The markup-page engine on small pages: painting into an off-screen drawer,
// scrolling by commands, keys, drags and flicks within the page's clamps,
// taps on links and focus moves in reading order.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/control.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/font.h"
#include "view/markup_view_engine.h"
#include "render/render_env.h"
#include "view_test_util.h"

using namespace view_test;

namespace {

uint32_t g_now = 0;

struct Services : IViewServices {
    int clientWidth() override { return 240; }  // drag threshold 24
    bool dragMode() override { return drag; }
    bool smoothScroll() override { return smooth; }
    int pageFontSize() override { return 16; }
    int defaultFontSize() override { return 14; }
    MDrawer* screenDrawer() override { return screen; }
    void present(const RECT* r) override { presented.push_back(*r); }
    void repaint(bool now) override { (now ? nowRepaints : laterRepaints)++; }
    int slideTarget() override { return slide; }
    void setSlideTarget(int offset) override { slide = offset; }
    bool drag = true, smooth = false;
    MDrawer* screen = nullptr;
    std::vector<RECT> presented;
    int nowRepaints = 0, laterRepaints = 0, slide = 0;
};

struct Engine : MViewEngine2Page {
    ~Engine() override = default;
};

// A 240 x 300 view at the top of the screen over a page 2000 high, with
// links as boxes at the given page rectangles.
struct MarkupEngine : ::testing::Test {
    void SetUp() override {
        g_now = 10000;
        MRenderEnv::setClock([] { return g_now; });
        IViewServices::registerServices(&app);
    }
    void TearDown() override {
        engine.stopTimer(IViewEngine::kTimerFlick);
        IViewServices::registerServices(nullptr);
        MRenderEnv::setClock(nullptr);
    }
    MLinkControl* link(RECT r, const char16_t* url) {
        auto* l = new MLinkControl(CString(url));
        src.page->registerResource(l);
        src.page->addRegion(new BoxRegion(r, 0x0000FF, l));
        return l;
    }
    void text(RECT r) { src.page->addRegion(new BoxRegion(r, 0x808080)); }
    void attach(int contentHeight = 2000, int contentWidth = 240) {
        src.page->contentHeight = contentHeight;
        src.page->contentWidth = contentWidth;
        RECT r{0, 0, 240, 300};
        engine.setPage(&src);
        engine.MZoneView::setRect(&r, 1);
    }
    void pen(int kind, int x, int y, int atMs) {
        g_now = 10000 + uint32_t(atMs);
        POINT p{x, y};
        if (kind == 0) engine.onPenDown(&p, 0);
        if (kind == 1) engine.onPenMove(&p);
        if (kind == 2) engine.onPenUp(&p);
    }
    // Runs the flick timer until it stops; answers the ticks run.
    int runFlick() {
        int ticks = 0;
        while (ticks < 10000 && engine.onTimer(IViewEngine::kTimerFlick, 0)) ++ticks;
        return ticks;
    }

    Services app;
    PageSource src{new MZVPage(RECT{0, 0, 240, 300})};
    Engine engine;
};

}  // namespace

TEST_F(MarkupEngine, PaintsTheVisibleBandAtScreenPlaces) {
    text(RECT{0, 10, 100, 30});
    link(RECT{20, 400, 80, 420}, u"http://a/");
    attach();
    MDrawer d(RECT{0, 0, 240, 300});
    engine.OnPaint(&d);
    EXPECT_EQ(rgb(d, 50, 20), 0x808080u);
    EXPECT_EQ(rgb(d, 150, 20), 0xFFFFFFu);
    // Scrolled by 390 the link sits at screen y 10..30 and the text is gone.
    ASSERT_EQ(engine.setScrollTop(390), 1);
    engine.OnPaint(&d);
    EXPECT_EQ(rgb(d, 50, 20), 0x0000FFu);
    EXPECT_EQ(rgb(d, 10, 20), 0xFFFFFFu);
    EXPECT_EQ(d.getOriginY(), 0);
    // The paint's focus fix-up put the focus on the only link on screen.
    EXPECT_EQ(src.page->focusIndex, 1);
}

TEST_F(MarkupEngine, PaintsATypesetPageWithTheRealFace) {
    MFont* font = MFontCache::getFont(16, 0);
    if (!font || !font->handle()) GTEST_SKIP() << "no font face installed";
    MTypeSet ts;
    ts.begin(src.page, font, 240, 2);
    ts.addText(u"Hello page");
    ts.newLine();
    ts.addLink(CString(u"Next"), CString(u"http://b/"), 0x0000CC);
    ts.finishPage();
    attach(src.page->contentHeight > 0 ? src.page->contentHeight : 100);
    MDrawer d(RECT{0, 0, 240, 300});
    engine.OnPaint(&d);
    MRegion* linkRegion = nullptr;
    for (int i = 0; i < src.page->regionCount(); ++i)
        if (src.page->regionAt(i)->getResource()) linkRegion = src.page->regionAt(i);
    ASSERT_NE(linkRegion, nullptr);
    ASSERT_GT(linkRegion->y, 0) << "the link is on the second line";
    int inked = 0;
    RECT b = linkRegion->getRect();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) inked += rgb(d, x, y) != 0xFFFFFFu;
    EXPECT_GT(inked, 10);
    EXPECT_EQ(rgb(d, 230, 290), 0xFFFFFFu);  // nothing drawn off the text
}

TEST_F(MarkupEngine, CommandsAndKeysScrollWithinTheClamps) {
    // Content 2000 high in a 300 view: maximum scroll y 1700; S = 16.
    struct Case {
        int start, command;
        intptr_t arg;
        int answer, y;
    } cases[] = {
        {0, 267, 500, 1, 500},      {0, 267, -5, 0, 0},    {0, 267, 5000, 0, 1700},
        {100, 269, 0, 1, 100 + 71},                                                // (300 - 16) / 4
        {50, 270, 0, 0, 0},         {0, 271, 0, 0, 1700},                          // 2000 - 300 + 16 is past the end
        {0, 274, 3, 1, 100},        {600, 275, 2, 1, 450}, {600, 274, 0, 1, 600},  // no fraction of zero
        {600, 275, -2, 1, 600},     {0, 521, 0, 1, 1700},                          // at the top: to the end
        {200, 521, 0, 1, 0},                                                       // past a fifth of 300: to the top
        {0, 262, 0, 0, 284},                                                       // page down: H - S
        {1000, 261, 0, 1, 716},     {600, 999, 0, 1, 600},                         // unknown: stays
    };
    text(RECT{0, 0, 100, 2000});
    attach();
    for (const Case& c : cases) {
        src.page->setScrollY(c.start);
        EXPECT_EQ(engine.onCommand(c.command, c.arg), c.answer) << c.command << " from " << c.start;
        EXPECT_EQ(src.page->scrollY, c.y) << c.command << " from " << c.start;
    }
    // Keys on a page no wider than its view: right pages down, left up.
    src.page->setScrollY(0);
    EXPECT_EQ(engine.onKey(39), 1);
    EXPECT_EQ(src.page->scrollY, 284);
    EXPECT_EQ(engine.onKey(37), 1);
    EXPECT_EQ(src.page->scrollY, 0);
    EXPECT_EQ(engine.onKey(65), -1);
    src.page->setFlag109(true);
    EXPECT_EQ(engine.onKey(40), -1);
}

TEST_F(MarkupEngine, SmoothPageScrollPaintsFourSteps) {
    app.smooth = true;
    text(RECT{0, 0, 100, 2000});
    attach();
    EXPECT_EQ(engine.onCommand(262, 0), 0);
    EXPECT_EQ(src.page->scrollY, 4 * 71);
    EXPECT_EQ(app.nowRepaints, 4);
    EXPECT_EQ(engine.onCommand(261, 0), 0);
    EXPECT_EQ(src.page->scrollY, 0);
    EXPECT_EQ(app.nowRepaints, 8);
    // Near the end the steps stop at the clamp.
    src.page->setScrollY(1650);
    engine.onCommand(262, 0);
    EXPECT_EQ(src.page->scrollY, 1700);
}

TEST_F(MarkupEngine, WidePagesScrollSidewaysByKeys) {
    text(RECT{0, 0, 600, 2000});
    attach(2000, 600);
    EXPECT_EQ(engine.onKey(39), 1);
    EXPECT_EQ(src.page->scrollX, 14);
    EXPECT_EQ(src.page->scrollY, 0);
    EXPECT_EQ(engine.onKey(37), 1);
    EXPECT_EQ(src.page->scrollX, 0);
    EXPECT_EQ(engine.onCommand(272, 0), 0);  // past the right end: clamped
    EXPECT_EQ(src.page->scrollX, 360);
}

TEST_F(MarkupEngine, EmptyPageAnswersZeroToEveryCommand) {
    attach(0);
    for (int id : {257, 262, 267, 521, 999}) EXPECT_EQ(engine.onCommand(id, 10), 0);
}

TEST_F(MarkupEngine, PageDownOnTheLastScreenFocusesTheLastLink) {
    link(RECT{0, 10, 50, 30}, u"http://first/");
    text(RECT{0, 40, 100, 1900});
    link(RECT{0, 1920, 50, 1940}, u"http://last/");
    attach();
    src.page->focusIndex = 0;
    src.page->setScrollY(1600);
    engine.onCommand(262, 0);
    EXPECT_EQ(src.page->scrollY, 1700);
    EXPECT_EQ(src.page->focusIndex, 2);
}

TEST_F(MarkupEngine, ArrowKeysMoveTheFocusInReadingOrder) {
    // Lines of links; one far below the view: reaching it scrolls first.
    link(RECT{0, 10, 50, 30}, u"http://a/");
    text(RECT{0, 40, 200, 60});
    link(RECT{0, 70, 50, 90}, u"http://b/");
    link(RECT{60, 70, 110, 90}, u"http://c/");
    link(RECT{0, 600, 50, 620}, u"http://d/");
    attach(1000);
    src.page->focusIndex = 0;
    engine.onKey(40);
    EXPECT_EQ(src.page->focusIndex, 2);
    engine.onKey(40);
    EXPECT_EQ(src.page->focusIndex, 3);
    // d is hidden below the view: the page scrolls by 2 x S, focus stays.
    engine.onKey(40);
    EXPECT_EQ(src.page->focusIndex, 3);
    EXPECT_EQ(src.page->scrollY, 32);
    for (int i = 0; i < 20 && src.page->focusIndex != 4; ++i) engine.onKey(40);
    EXPECT_EQ(src.page->focusIndex, 4);
    EXPECT_GE(src.page->scrollY + 300, 620);
    engine.onKey(38);
    EXPECT_EQ(src.page->focusIndex, 4) << "c is above the view: scroll first";
    // Enter activates the focused link.
    engine.onKey(13);
    ASSERT_EQ(src.sink.opened.size(), 1u);
    EXPECT_EQ(src.sink.opened[0], CString(u"http://d/"));
}

TEST_F(MarkupEngine, WrapAroundGoesToTheFirstLinkAtTheEnd) {
    link(RECT{0, 10, 50, 30}, u"http://a/");
    link(RECT{0, 100, 50, 120}, u"http://b/");
    attach(300);
    src.page->wrapAround = 1;
    src.page->focusIndex = 1;
    engine.onKey(40);
    EXPECT_EQ(src.page->focusIndex, 0);
    EXPECT_EQ(src.page->scrollY, 0);
    engine.onKey(38);
    EXPECT_EQ(src.page->focusIndex, 1);
}

TEST_F(MarkupEngine, EnterWithoutAFocusedResourceDoesNothing) {
    text(RECT{0, 0, 100, 20});
    attach();
    EXPECT_EQ(engine.onKey(13), 1);
    EXPECT_EQ(engine.onKey(53), 1);
    EXPECT_TRUE(src.sink.opened.empty());
}

TEST_F(MarkupEngine, TapsActivateOrMoveTheFocus) {
    link(RECT{0, 10, 100, 30}, u"http://a/");
    link(RECT{0, 40, 100, 60}, u"http://b/");
    attach();
    // Down and up on a: the down focuses it, the up activates it.
    pen(0, 20, 20, 0);
    EXPECT_EQ(src.page->focusIndex, 0);
    pen(2, 22, 21, 80);
    ASSERT_EQ(src.sink.opened.size(), 1u);
    EXPECT_EQ(src.sink.opened[0], CString(u"http://a/"));
    EXPECT_GT(src.sink.contentRepaints, 0);
    // Down on a, released on b 20 px below (within T = 24): focus only.
    pen(0, 20, 25, 1000);
    pen(2, 20, 45, 1100);
    EXPECT_EQ(src.page->focusIndex, 1);
    EXPECT_EQ(src.sink.opened.size(), 1u);
    // A held pen (past 1000 ms) is no tap.
    pen(0, 20, 45, 3000);
    pen(2, 20, 45, 4200);
    EXPECT_EQ(src.sink.opened.size(), 1u);
    // Outside the engine nothing is taken.
    POINT out{20, 400};
    EXPECT_EQ(engine.onPenUp(&out), 0);
}

TEST_F(MarkupEngine, DragsScrollWithinTheClamps) {
    text(RECT{0, 0, 100, 2000});
    attach();
    struct Case {
        int start, dy, y;
    } cases[] = {{0, 100, 100}, {500, -120, 380}, {0, -50, 0}, {1650, 200, 1700}};
    for (const Case& c : cases) {
        src.page->setScrollY(c.start);
        pen(0, 120, 150, 0);
        pen(1, 120, 150 - c.dy / 2, 300);
        pen(1, 120, 150 - c.dy, 600);
        EXPECT_EQ(src.page->scrollY, c.y) << c.start << " by " << c.dy;
        pen(2, 120, 150 - c.dy, 2000);  // slow release: no flick
        EXPECT_FALSE(engine.timerArmed(IViewEngine::kTimerFlick) && !engine.flick().isZero());
    }
}

TEST_F(MarkupEngine, AFlickRunsOnAndStopsInsideThePage) {
    text(RECT{0, 0, 100, 2000});
    attach();
    // Fast upward drag: 30 px every 20 ms.
    pen(0, 120, 250, 0);
    for (int i = 1; i <= 6; ++i) pen(1, 120, 250 - 30 * i, 20 * i);
    const int afterDrag = src.page->scrollY;
    EXPECT_EQ(afterDrag, 180);
    pen(2, 120, 70, 130);
    EXPECT_TRUE(engine.timerArmed(IViewEngine::kTimerFlick));
    EXPECT_GT(engine.flick().vy, 0.0f);
    EXPECT_EQ(engine.flick().vx, 0.0f);
    EXPECT_GT(runFlick(), 3);
    EXPECT_GT(src.page->scrollY, afterDrag);
    EXPECT_LE(src.page->scrollY, 1700);
    // A pen down stops a running flick.
    pen(0, 120, 250, 1000);
    for (int i = 1; i <= 6; ++i) pen(1, 120, 250 - 30 * i, 1000 + 20 * i);
    pen(2, 120, 70, 1130);
    EXPECT_FALSE(engine.flick().isZero());
    pen(0, 120, 200, 1200);
    EXPECT_TRUE(engine.flick().isZero());
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerFlick, 0), 0);
}

TEST_F(MarkupEngine, AFlickAtTheEndBouncesOrStops) {
    text(RECT{0, 0, 100, 2000});
    attach();
    src.page->setScrollY(1690);
    auto& f = const_cast<FlickVelocity&>(engine.flick());
    f.vy = 30;
    f.fy = 1;
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerFlick, 0), 1);
    EXPECT_EQ(src.page->scrollY, 1700);
    EXPECT_FLOAT_EQ(f.vy, -14.5f);  // (30 - 1) halved and reversed
    src.page->setScrollY(1695);
    f.vy = 8;
    f.fy = 0.5f;
    engine.onTimer(IViewEngine::kTimerFlick, 0);
    EXPECT_TRUE(f.isZero());
}

TEST_F(MarkupEngine, AHorizontalSwipeAsksForTheNeighbourPage) {
    text(RECT{0, 0, 100, 2000});
    attach();
    src.sink.commandAnswer = 7;  // the neighbour page exists
    pen(0, 200, 150, 0);
    pen(1, 150, 152, 50);
    pen(1, 100, 153, 100);
    // The first move past T starts the slide; the next ones only scroll.
    ASSERT_EQ(src.sink.commands.size(), 2u);
    EXPECT_EQ(src.sink.commands[0], (std::pair<int, intptr_t>{4608, 1}));
    EXPECT_EQ(src.sink.commands[1].first, 4614);
    EXPECT_EQ(app.slide, 50);
    pen(2, 100, 153, 150);
    // An internal page never swipes.
    src.sink.commands.clear();
    app.slide = 0;
    src.page->localPage = 1;
    pen(0, 200, 150, 1000);
    pen(1, 100, 150, 1100);
    EXPECT_TRUE(src.sink.commands.empty());
}

TEST_F(MarkupEngine, AnimatedRegionsRedrawOnTheTimerOnlyWhenIdle) {
    auto* r = new BoxRegion(RECT{10, 10, 30, 30}, 0x00FF00);
    r->animated = true;
    src.page->addRegion(r);
    attach();
    MDrawer screen(RECT{0, 0, 240, 300});
    app.screen = &screen;
    engine.OnPaint(&screen);
    EXPECT_TRUE(engine.timerArmed(IViewEngine::kTimerAnimate));
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerAnimate, 0), 1);
    EXPECT_EQ(r->updates, 1);
    ASSERT_EQ(app.presented.size(), 1u);
    EXPECT_EQ(app.presented[0], (RECT{10, 10, 30, 30}));
    src.loading = 1;
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerAnimate, 0), 0);
    src.loading = 0;
    app.setDragPosition(50);
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerAnimate, 0), 0);
    // Pen up ends the recorded drag, and the redraw runs again.
    POINT p{5, 250};
    engine.onPenUp(&p);
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerAnimate, 0), 1);
}

TEST_F(MarkupEngine, DragModeOffSelectsAndScrollsNearTheEdge) {
    app.drag = false;
    text(RECT{0, 0, 100, 2000});
    attach();
    pen(0, 50, 100, 0);
    pen(1, 60, 290, 50);  // within T of the view bottom
    EXPECT_EQ(src.page->scrollY, 71);
    pen(1, 60, 150, 100);  // mid view: no scroll
    EXPECT_EQ(src.page->scrollY, 71);
    pen(2, 60, 150, 150);
    EXPECT_TRUE(engine.flick().isZero());
}

TEST_F(MarkupEngine, DirectPaintHandsSelectionOffsetsOnlyForAForwardSelection) {
    std::vector<BoxRegion*> rs;
    for (int i = 0; i < 4; ++i) {
        rs.push_back(new BoxRegion(RECT{0, i * 10, 50, i * 10 + 10}, 0x111111));
        src.page->addRegion(rs.back());
    }
    attach(300);
    auto& sel = src.page->selection;
    sel.startRegion() = 1, sel.startOffset() = 2, sel.endRegion() = 2, sel.endOffset() = 4;
    MDrawer d(RECT{0, 0, 240, 300});
    engine.drawPage(&d, src.page);
    const std::pair<int, int> want[] = {{-1, -1}, {2, -1}, {0, 4}, {-1, -1}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rs[size_t(i)]->selection, want[i]) << i;
    // Running backwards it is no selection at all.
    sel.startRegion() = 2, sel.endRegion() = 1;
    engine.drawPage(&d, src.page);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rs[size_t(i)]->selection, (std::pair<int, int>{-1, -1})) << i;
}
