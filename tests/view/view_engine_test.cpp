// The view-engine base: the page's visible rectangle and the plain full
// paint of a page into an off-screen drawer.
#include <gtest/gtest.h>

#include "layout/region.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/paint_record.h"
#include "view/view_engine.h"
#include "view_test_util.h"

using namespace view_test;

TEST(ViewEngineBase, VisibleRectAndViewSizeFollowThePage) {
    PageSource src(new MZVPage(RECT{0, 0, 240, 300}));
    src.page->contentHeight = 2000;
    src.page->setScrollY(200);
    BaseEngine e;
    e.setPage(&src);
    RECT r;
    e.getVisibleRect(&r, src.page);
    EXPECT_EQ(r, (RECT{0, 200, 240, 500}));
    // The view size is asked of the page the source shows now.
    PageSource other(new MZVPage(RECT{0, 0, 100, 50}));
    e.setPage(&other);
    EXPECT_EQ(e.getViewHeight(), 50);
    EXPECT_EQ(e.getViewWidth(), 100);
}

TEST(ViewEngineBase, FullPaintPutsRegionsAtPageCoordinatesUnderTheView) {
    // The page's view starts 20 px down the drawer and is scrolled by 100.
    PageSource src(new MZVPage(RECT{0, 20, 120, 220}));
    MZVPage* p = src.page;
    p->contentHeight = 1000;
    auto* a = new BoxRegion(RECT{10, 110, 30, 130}, 0xFF0000);  // on screen at y 30..50
    auto* b = new BoxRegion(RECT{40, 500, 60, 520}, 0x00FF00);  // far below the view
    p->addRegion(a);
    p->addRegion(b);
    p->setScrollY(100);
    MDrawer d(RECT{0, 0, 120, 240});
    d.fillRectColor(RECT{0, 0, 120, 240}, 0x000000);
    BaseEngine e;
    e.setPage(&src);
    EXPECT_EQ(e.drawPageContent(&d, p), 0);
    EXPECT_EQ(rgb(d, 15, 35), 0xFF0000u);
    EXPECT_EQ(rgb(d, 5, 35), 0xFFFFFFu);  // background of the page
    EXPECT_EQ(rgb(d, 5, 10), 0x000000u);  // above the view: untouched
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 0);
    EXPECT_EQ(d.getOriginX(), 0);
    EXPECT_EQ(d.getOriginY(), 0);
    EXPECT_FALSE(e.timerArmed(IViewEngine::kTimerAnimate));
}

TEST(ViewEngineBase, AnimatedRegionsArmTheRedrawUnlessDisabled) {
    struct Case {
        bool regions, animated, disabled, armed;
    } cases[] = {
        {false, false, false, false},  // background only
        {true, true, false, true},
        {true, true, true, false},  // the only animated region is disabled
        {true, false, false, false},
    };
    for (const Case& c : cases) {
        PageSource src(new MZVPage(RECT{0, 0, 100, 100}));
        if (c.regions) {
            auto* r = new BoxRegion(RECT{0, 0, 10, 10}, 0x0000FF);
            r->animated = c.animated;
            r->setDisabled(c.disabled);
            src.page->addRegion(r);
        }
        BaseEngine e;
        e.setPage(&src);
        MDrawer d(RECT{0, 0, 100, 100});
        EXPECT_EQ(e.drawPageContent(&d, src.page), c.regions ? 0 : 1);
        EXPECT_EQ(e.timerArmed(IViewEngine::kTimerAnimate), c.armed) << c.regions << c.animated << c.disabled;
        EXPECT_EQ(src.page->animatedContent != 0, c.armed);
        EXPECT_EQ(rgb(d, 50, 50), 0xFFFFFFu);
    }
}

TEST(ViewEngineBase, SelectionOffsetsGoToTheRegionsInsideIt) {
    PageSource src(new MZVPage(RECT{0, 0, 100, 100}));
    std::vector<BoxRegion*> rs;
    for (int i = 0; i < 5; ++i) {
        rs.push_back(new BoxRegion(RECT{0, i * 10, 50, i * 10 + 10}, 0x111111));
        src.page->addRegion(rs.back());
    }
    auto& sel = src.page->selection;
    sel.startRegion() = 1, sel.startOffset() = 3, sel.endRegion() = 3, sel.endOffset() = 5;
    BaseEngine e;
    e.setPage(&src);
    MDrawer d(RECT{0, 0, 100, 100});
    e.drawPageContent(&d, src.page);
    const std::pair<int, int> want[] = {{-1, -1}, {3, -1}, {0, -1}, {0, 5}, {-1, -1}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rs[size_t(i)]->selection, want[i]) << i;
}
