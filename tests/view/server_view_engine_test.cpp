// The server-page engine and the overview on small pages: tiles painted
// only when what they show changed (counted on the grid), the tiled paint
// equal pixel for pixel to the direct paint, the pointer snapping to the
// nearest control, a flick cut by one slow paint, and the overview's scale,
// tap and swipe on the test clock.
#include "platform/command_ids.h"
#include <gtest/gtest.h>

#include "layout/control.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/render_env.h"
#include "view/fit_width_view_engine.h"
#include "view/part_zv6_view_engine.h"
#include "view/tile_grid.h"
#include "view_test_util.h"

using namespace view_test;

namespace {

uint32_t g_now = 0;

struct Services : IViewServices {
    int clientWidth() override { return 240; }
    int pageFontSize() override { return 16; }
    int defaultFontSize() override { return 14; }
    std::string highlight;
    CString highlightText() override { return CString::fromUtf8(highlight); }
    MDrawer* screenDrawer() override { return screen; }
    void present(const RECT*) override { ++presents; }
    MDrawer* screen = nullptr;
    int presents = 0;
};

struct Engine : MPartZV6ViewEngine {
    using MPartZV6ViewEngine::flick_;
    using MPartZV6ViewEngine::lastPaintMs_;
    ~Engine() override = default;
};

struct Overview : MFitWidthViewEngine {
    ~Overview() override = default;
};

// A 240 x 300 view over a server page of the given size with boxes.
struct ServerEngine : ::testing::Test {
    void SetUp() override {
        g_now = 10000;
        MRenderEnv::setClock([] { return g_now; });
        IViewServices::registerServices(&app);
        TileGrid::instance().invalidateAll();
    }
    void TearDown() override {
        engine.stopTimer(IViewEngine::kTimerFlick);
        overview.stopTimer(IViewEngine::kTimerFlick);
        IViewServices::registerServices(nullptr);
        MRenderEnv::setClock(nullptr);
    }
    void attach(IViewEngine& e, int cw, int ch) {
        src.page->contentWidth = cw;
        src.page->contentHeight = ch;
        src.page->fixedLayout = 1;
        src.page->serverFormat = 1;
        src.page->zoomD = 16;
        RECT r{0, 0, 240, 300};
        e.setPage(&src);
        e.MZoneView::setRect(&r, 1);
    }
    MLinkControl* link(RECT r) {
        auto* l = new MLinkControl(CString(u"http://h/x"));
        src.page->registerResource(l);
        src.page->addRegion(new BoxRegion(r, 0x0000FF, l));
        return l;
    }
    uint64_t paintsOf(MDrawer& d) {
        const uint64_t before = TileGrid::instance().paints;
        engine.drawPageContent(&d, src.page);
        return TileGrid::instance().paints - before;
    }

    Services app;
    PageSource src{new MZVPage(RECT{0, 0, 240, 300})};
    Engine engine;
    Overview overview;
};

TEST_F(ServerEngine, TilesArePaintedOnlyWhenWhatTheyShowChanged) {
    for (int i = 0; i < 40; ++i)
        src.page->addRegion(new BoxRegion(RECT{10 + (i % 3) * 70, i * 37, 60 + (i % 3) * 70, i * 37 + 25},
                                          0x101010u * uint32_t(i % 15 + 1)));
    attach(engine, 240, 1500);
    MDrawer screen(RECT{0, 0, 240, 300});
    // Ten rows of 30 px fill the view; a second paint paints none.
    EXPECT_EQ(paintsOf(screen), 10u);
    EXPECT_EQ(paintsOf(screen), 0u);
    // Scrolling less than a tile height exposes one new row.
    src.page->setScrollY(12);
    EXPECT_EQ(paintsOf(screen), 1u);
    // A change of the page's content repaints every visible tile; so does a
    // change of its zoom.
    src.page->touch();
    EXPECT_EQ(paintsOf(screen), 11u);
    src.page->zoomN = 2;
    EXPECT_GE(paintsOf(screen), 11u);
    EXPECT_EQ(paintsOf(screen), 0u);
    src.page->zoomN = 0;
    src.page->setScrollY(0);

    // The tiles show exactly what the direct paint shows (the pointer aside,
    // drawn the same way by both).
    MDrawer tiled(RECT{0, 0, 240, 300}), direct(RECT{0, 0, 240, 300});
    engine.drawPageContent(&tiled, src.page);
    app.highlight = "x";  // highlighted text is always painted directly
    const uint64_t before = TileGrid::instance().paints;
    engine.drawPageContent(&direct, src.page);
    EXPECT_EQ(TileGrid::instance().paints, before);
    int differ = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 240; ++x) differ += rgb(tiled, x, y) != rgb(direct, x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(rgb(tiled, 15, 5), 0x101010u);
}

TEST_F(ServerEngine, PointerSnapsToTheNearestControlAndStaysOnThePage) {
    src.page->addRegion(new BoxRegion(RECT{0, 0, 240, 10}, 0xEEEEEE));  // region 0 is never a target
    link(RECT{100, 120, 140, 130});
    attach(engine, 240, 1000);
    src.page->pointer = POINT{120, 100};
    engine.onKey(40);
    // The link's part inside the search box (y 105..127) has its centre at 123.
    EXPECT_EQ(src.page->focusIndex, 1);
    EXPECT_EQ(src.page->pointer.x, 120);
    EXPECT_EQ(src.page->pointer.y, (120 + 127) / 2);
    // Nothing further down: the pointer moves by the box's 22 px.
    const POINT at = src.page->pointer;
    engine.onKey(40);
    EXPECT_EQ(src.page->pointer.y, at.y + 22);
    EXPECT_EQ(src.page->pointer.x, at.x);
    // It never leaves 0 .. content size - 2, and the view follows it.
    for (int i = 0; i < 100; ++i) engine.onKey(40);
    EXPECT_EQ(src.page->pointer.y, 1000 - 2);
    EXPECT_EQ(src.page->scrollY, src.page->getMaxScrollY());
    for (int i = 0; i < 30; ++i) engine.onKey(37);
    EXPECT_EQ(src.page->pointer.x, 0);
}

TEST_F(ServerEngine, OneSlowPaintEndsAFlick) {
    attach(engine, 480, 3000);
    src.page->addRegion(new BoxRegion(RECT{0, 0, 10, 10}, 0));
    engine.flick_.vy = 30;
    engine.lastPaintMs_ = 20;
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerFlick, 0), 1);
    EXPECT_GT(src.page->scrollY, 0);
    engine.lastPaintMs_ = MZV6ViewEngineEx::kSlowPaintMs;
    const int y = src.page->scrollY;
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerFlick, 0), 0);
    EXPECT_TRUE(engine.flick().isZero());
    EXPECT_EQ(src.page->scrollY, y);
}

TEST_F(ServerEngine, OverviewScalesTapsBackAndSwipes) {
    // A page three views wide, in the overview.
    src.page->addRegion(new BoxRegion(RECT{510, 30, 710, 90}, 0xE00000));
    attach(overview, 720, 900);
    src.page->zoomSuspended = 1;
    EXPECT_EQ(overview.getContentHeight(), 300);
    MDrawer screen(RECT{0, 0, 240, 300});
    overview.OnPaint(&screen);
    // The red box at a third of its place and size; the window frame
    // around the first third.
    EXPECT_EQ(rgb(screen, 510 / 3 + 2, 30 / 3 + 2), 0xE00000u);
    EXPECT_EQ(rgb(screen, 700 / 3, 80 / 3), 0xE00000u);
    EXPECT_TRUE(rgb(screen, 79, 60) != 0xFFFFFFu || rgb(screen, 80, 60) != 0xFFFFFFu);  // the frame's right side
    EXPECT_EQ(rgb(screen, 120, 60), 0xFFFFFFu);

    // A tap: the window centres on it, and after the 200 ms pause (a
    // timer) the normal view opens there.
    POINT p{200, 40};
    overview.onPenDown(&p, 0);
    g_now += 100;
    overview.onPenUp(&p);
    EXPECT_TRUE(overview.tapPending());
    EXPECT_TRUE(src.page->zoomSuspended);
    EXPECT_EQ(src.page->scrollX, 480);  // 600 - 120, at its maximum
    EXPECT_EQ(overview.onTimer(IViewEngine::kTimerFlick, 0), 0);
    EXPECT_FALSE(src.page->zoomSuspended);

    // A quick swipe of 40 px or more to the left sends 4611.
    src.page->zoomSuspended = 1;
    POINT a{150, 200}, b{100, 205};
    overview.onPenDown(&a, 0);
    g_now += 200;
    overview.onPenMove(&b);
    ASSERT_FALSE(src.sink.commands.empty());
    EXPECT_EQ(src.sink.commands.back().first, cmd::kSwipeForward);
}

// Only content that changes by itself makes a page animated; its timer
// redraws just that content and empties just the tiles under it.
TEST_F(ServerEngine, AnimatedContentRedrawsItselfAndEmptiesItsTiles) {
    auto* still = new BoxRegion(RECT{10, 100, 200, 200}, 0x00FF00);
    src.page->addRegion(still);
    attach(engine, 240, 1000);
    MDrawer screen(RECT{0, 0, 240, 300});
    app.screen = &screen;
    engine.drawPageContent(&screen, src.page);
    EXPECT_FALSE(src.page->animatedContent);
    EXPECT_FALSE(engine.timerArmed(IViewEngine::kTimerAnimate));

    auto* moving = new BoxRegion(RECT{10, 10, 50, 50}, 0xFF0000);
    moving->animated = true;
    src.page->addRegion(moving);
    src.page->touch();
    EXPECT_EQ(paintsOf(screen), 10u);
    EXPECT_TRUE(src.page->animatedContent);
    EXPECT_TRUE(engine.timerArmed(IViewEngine::kTimerAnimate));
    const int stillDraws = still->draws;
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerAnimate, 0), 1);
    EXPECT_EQ(moving->updates, 1);
    EXPECT_EQ(still->draws, stillDraws);
    EXPECT_EQ(app.presents, 1);
    // Rows 0 and 1 (30 px each) lie under the box at 10..50.
    EXPECT_EQ(paintsOf(screen), 2u);

    // The window goes while the animation runs: the engine (which outlives
    // every window) keeps neither it nor the timer that would ask it.
    engine.forgetSource(nullptr);
    EXPECT_EQ(engine.pageSource(), &src);
    engine.forgetSource(&src);
    EXPECT_EQ(engine.pageSource(), nullptr);
    EXPECT_FALSE(engine.timerArmed(IViewEngine::kTimerAnimate));
    EXPECT_EQ(engine.onTimer(IViewEngine::kTimerAnimate, 0), 0);
    EXPECT_EQ(moving->updates, 1);
}

// Keys in the overview move the normal view's window: Down by 60 with the
// overview following, Right to a cell 30 px to the right or else by 60.
TEST_F(ServerEngine, OverviewKeysMoveTheWindow) {
    auto* cell = new MCellRegion(0xE00000, 0);
    cell->setGeometry(270, 100, 100, 100);
    src.page->addRegion(cell);
    attach(overview, 720, 2000);
    src.page->zoomSuspended = 1;
    src.page->setScrollX(240);
    EXPECT_EQ(overview.onKey(39), 1);
    EXPECT_EQ(src.page->scrollX, 270);  // snapped to the cell's left edge
    EXPECT_EQ(overview.onKey(39), 1);
    EXPECT_EQ(src.page->scrollX, 330);  // no cell within reach: 60 on
    EXPECT_EQ(overview.onKey(37), 1);
    EXPECT_EQ(src.page->scrollX, 270);  // back to the cell on the left
    // The window (a 300-high view) goes down past the overview's bottom
    // (900 page units at 1/3): the overview follows.
    for (int i = 0; i < 12; ++i) overview.onKey(40);
    EXPECT_EQ(src.page->scrollY, 720);
    EXPECT_EQ(src.page->overviewOffsetY, 720 + 300 - 900);
    overview.onKey(38);
    EXPECT_EQ(src.page->scrollY, 660);
    EXPECT_EQ(src.page->overviewOffsetY, 120);
    EXPECT_EQ(overview.onKey(13), 1);
    EXPECT_FALSE(src.page->zoomSuspended);
}

}  // namespace
