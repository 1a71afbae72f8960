// The scroll-bar zone on a markup engine: the thumb's geometry by hand
// (track = bar height less two arrows; thumb = track x view / (view +
// range), at least 30 and at most the track), docking that takes the bar's
// width from the page, the arrow and track steps with their repeat, a thumb
// drag, and overlay thumbs that keep the page's width and fade from 152 to
// 255 on an injected clock.
#include <gtest/gtest.h>

#include "layout/zv_page.h"
#include "render/drawer.h"
#include "view/markup_view_engine.h"
#include "view/scroll_bar_zone.h"
#include "view_test_util.h"

using namespace view_test;

namespace {

struct Services : IViewServices {
    uint32_t tickCount() override { return now; }
    int scrollBarWidth() override { return bar; }
    ChromeSettings chromeSettings() override { return settings; }
    void repaint(bool) override { ++repaints; }
    uint32_t now = 5000;
    int bar = 15;
    ChromeSettings settings;
    int repaints = 0;
};

struct Engine : MViewEngine2Page {
    ~Engine() override = default;
};

struct ScrollBars : ::testing::Test {
    void SetUp() override { IViewServices::registerServices(&app); }
    void TearDown() override {
        zone->release();
        IViewServices::registerServices(nullptr);
    }
    // A view of 240 x height over a page of the given content size; the
    // first paint settles the bars' mode and docks them.
    void attach(int contentHeight, int contentWidth = 200, int height = 300) {
        src.page->contentHeight = contentHeight;
        src.page->contentWidth = contentWidth;
        zone = new MScrollBarZone(&engine);
        zone->addRef();  // the test keeps one
        engine.addChild(zone);
        engine.setPage(&src);
        RECT r{0, 0, 240, height};
        engine.MZoneView::setRect(&r, 1);
        paint();
        // Docking laid the (empty) page out again at its new width.
        src.page->contentHeight = contentHeight;
        src.page->contentWidth = contentWidth;
        paint();
    }
    void paint() { engine.OnPaint(&drawer); }
    void pen(int kind, int x, int y) {
        POINT p{x, y};
        if (kind == 0) engine.onPenDown(&p, 0);
        if (kind == 1) engine.onPenMove(&p);
        if (kind == 2) engine.onPenUp(&p);
    }

    Services app;
    PageSource src{new MZVPage(RECT{0, 0, 240, 300})};
    Engine engine;
    MScrollBarZone* zone = nullptr;
    MDrawer drawer{RECT{0, 0, 240, 300}};
};

}  // namespace

TEST(ScrollBarGeometry, ThumbLengthAndOffsetByHand) {
    struct Case {
        int track, view, range, thumb;
    } cases[] = {
        {270, 300, 1700, 40},   // 270 x 300 / 2000
        {270, 300, 1, 269},     // a page no taller than the view fills the track
        {270, 300, 99700, 30},  // never below 30
        {20, 300, 1700, 20},    // ... unless the track is shorter
        {0, 300, 1700, 0},      // no track: no thumb, no division
        {-5, 300, 1700, 0},    {270, 0, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        EXPECT_EQ(MScrollBarZone::thumbLength(c.track, c.view, c.range), c.thumb);
    }
    // (track - thumb) x scroll / range, the scroll clamped into the range.
    EXPECT_EQ(MScrollBarZone::thumbOffset(270, 40, 850, 1700), 115);
    EXPECT_EQ(MScrollBarZone::thumbOffset(270, 40, 1700, 1700), 230);
    EXPECT_EQ(MScrollBarZone::thumbOffset(270, 40, 99999, 1700), 230);
    EXPECT_EQ(MScrollBarZone::thumbOffset(270, 40, -3, 0), 0);
    EXPECT_EQ(MScrollBarZone::thumbOffset(20, 30, 100, 1700), 0);
}

TEST_F(ScrollBars, DockedBarTakesItsWidthFromThePage) {
    attach(2000);
    EXPECT_FALSE(zone->overlay());
    EXPECT_TRUE(zone->verticalShown());
    EXPECT_EQ(engine.getRect()->right, 225);
    EXPECT_EQ(src.page->getViewRect().right, 225);
    // Thumb right under the up arrow: 15 .. 55 (40 long).
    EXPECT_EQ(zone->verticalThumb().rect.top, 15);
    EXPECT_EQ(zone->verticalThumb().rect.bottom, 55);
    paint();
    // Bar fill between thumb and down arrow, the page left of it.
    const uint32_t bar = rgb(drawer, 232, 200);
    EXPECT_NE(bar, 0xFFFFFFu);
    EXPECT_EQ(rgb(drawer, 220, 200), 0xFFFFFFu);
    // A short page keeps the docked bar, its thumb filling the track.
    src.page->contentHeight = 100;
    paint();
    EXPECT_TRUE(zone->verticalShown());
    EXPECT_EQ(zone->verticalThumb().rect.top, 15);
    EXPECT_EQ(zone->verticalThumb().rect.bottom, 15 + 269);
}

TEST_F(ScrollBars, ArrowsAndTrackStepAndRepeatWhileHeld) {
    attach(2000);
    pen(0, 232, 290);  // the down arrow
    EXPECT_EQ(engine.getScrollTop(), 15);
    EXPECT_EQ(zone->onRepeatTick(), 1);
    EXPECT_EQ(zone->onRepeatTick(), 1);
    EXPECT_EQ(engine.getScrollTop(), 45);
    pen(2, 232, 290);
    EXPECT_EQ(zone->onRepeatTick(), 0);  // lifted: the repeat stops
    EXPECT_EQ(engine.getScrollTop(), 45);
    pen(0, 232, 5);  // the up arrow
    EXPECT_EQ(engine.getScrollTop(), 30);
    pen(2, 232, 5);
    paint();
    // Below the thumb: a view less one bar width (300 - 15).
    pen(0, 232, 250);
    EXPECT_EQ(engine.getScrollTop(), 315);
    pen(2, 232, 250);
}

TEST_F(ScrollBars, ThumbDragScrollsByContentOverTrack) {
    attach(2000);
    pen(0, 232, 30);  // on the thumb
    pen(1, 232, 57);  // 27 px down: 27 x 2000 / 270 = 200
    EXPECT_EQ(engine.getScrollTop(), 200);
    pen(1, 190, 84);  // 35 px left of the bar still drags
    EXPECT_EQ(engine.getScrollTop(), 400);
    pen(1, 150, 111);  // more than 40 px left: the drag ends
    EXPECT_EQ(engine.getScrollTop(), 400);
    pen(2, 150, 111);
}

// A bar no taller than its two arrows has no track: an empty thumb between
// them, arrows that still step, and a drag over it that moves nothing.
TEST_F(ScrollBars, BarOnlyTwoArrowsTallNeverDividesByZero) {
    attach(2000, 200, 30);
    ASSERT_TRUE(zone->verticalShown());
    EXPECT_EQ(zone->verticalThumb().rect.top, 15);
    EXPECT_EQ(zone->verticalThumb().rect.bottom, 15);
    pen(0, 232, 25);  // the down arrow
    pen(1, 232, 20);
    pen(2, 232, 20);
    EXPECT_EQ(engine.getScrollTop(), 15);
    pen(0, 232, 10);  // the up arrow
    pen(1, 232, 25);
    pen(2, 232, 25);
    EXPECT_EQ(engine.getScrollTop(), 0);
    engine.setScrollTop(500);
    paint();
    EXPECT_EQ(zone->verticalThumb().rect.top, 15);
    EXPECT_EQ(zone->verticalThumb().rect.bottom, 15);
}

TEST_F(ScrollBars, OverlayKeepsThePageWidthAndFadesIn) {
    app.settings.hideScrollBars = true;
    attach(2000);
    EXPECT_TRUE(zone->overlay());
    EXPECT_EQ(engine.getRect()->right, 240);
    EXPECT_EQ(src.page->getViewRect().right, 240);
    // The scroll changed: the fade starts now.
    engine.setScrollTop(500);
    paint();
    EXPECT_EQ(zone->alpha(), 152);
    struct {
        uint32_t after;
        int alpha;
    } steps[] = {{500, 152}, {1000, 200}, {1200, 240}, {1275, 255}, {5000, 255}};
    const uint32_t start = app.now;
    for (auto& s : steps) {
        app.now = start + s.after;
        paint();
        EXPECT_EQ(zone->alpha(), s.alpha) << s.after;
    }
    // A slim thumb of 5 pixels at the right edge, the page left of it white.
    const RECT t = zone->verticalThumb().rect;
    const int mid = (t.top + t.bottom) / 2;
    EXPECT_NE(rgb(drawer, 237, mid), 0xFFFFFFu);
    EXPECT_EQ(rgb(drawer, 234, mid), 0xFFFFFFu);
    // Neither bottom nor tool bar shown also means overlay.
    app.settings.hideScrollBars = false;
    app.settings.menuBar = false;
    paint();
    EXPECT_TRUE(zone->overlay());
    app.settings.menuBar = true;
    paint();
    EXPECT_FALSE(zone->overlay());
    EXPECT_EQ(engine.getRect()->right, 225);
}

TEST_F(ScrollBars, OverlayShowsNoThumbOnAShortPage) {
    app.settings.hideScrollBars = true;
    attach(200);
    EXPECT_FALSE(zone->verticalShown());
    paint();
    for (int y = 0; y < 300; y += 10) EXPECT_EQ(rgb(drawer, 238, y), 0xFFFFFFu) << y;
}
