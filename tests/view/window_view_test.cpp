// Window views: placement hints, the off-screen image and when it is
// repainted, scrolling and the coordinate conversions.
#include <gtest/gtest.h>

#include "render/drawer.h"
#include "view/view_engine.h"
#include "view/window_view.h"
#include "view_test_util.h"

using namespace view_test;

namespace {

// Paints horizontal bands of 10 px in content coordinates, each band's
// colour its index; content twice as tall as the view.
struct Banded : MWindowView {
    void setClientRect(const RECT* r) override { content_ = RECT{0, 0, r->right - r->left, 2 * (r->bottom - r->top)}; }
    void layoutContent(const RECT*) override { ++layouts; }
    void paint(MDrawer* own) override {
        ++paints;
        paintedAt = viewRect();
        for (int y = 0; y < content_.bottom; y += 10)
            own->fillRectColor(RECT{0, y, content_.right, y + 10}, uint32_t(y / 10 + 1));
    }
    int layouts = 0, paints = 0;
    RECT paintedAt{};
};

struct CountingServices : IViewServices {
    void repaint(bool) override { ++repaints; }
    MDrawer* screenDrawer() override { return screen; }
    void present(const RECT* r) override { presented.push_back(*r); }
    int repaints = 0;
    MDrawer* screen = nullptr;
    std::vector<RECT> presented;
};

struct WindowViews : ::testing::Test {
    void SetUp() override { IViewServices::registerServices(&app); }
    void TearDown() override {
        IViewServices::registerServices(nullptr);
        view->release();
    }
    CountingServices app;
    Banded* view = new Banded;
};

}  // namespace

TEST_F(WindowViews, DockHintsLeaveTheRestFree) {
    const RECT at{0, 0, 240, 26};
    struct Case {
        int dock;
        RECT hint;
    } cases[] = {{0, {-1, 25, -1, -1}},
                 {1, {239, -1, -1, -1}},
                 {2, {-1, -1, 1, -1}},
                 {3, {-1, -1, -1, 1}},
                 {4, {-1, -1, -1, -1}}};
    view->moveTo(&at);
    for (const Case& c : cases) {
        view->setDockSide(c.dock);
        RECT h;
        view->getLayoutHint(&h);
        EXPECT_EQ(h, c.hint) << c.dock;
    }
}

TEST_F(WindowViews, ShowCopiesTheScrolledImageAndRepaintsOnlyWhenNeeded) {
    const RECT at{20, 40, 60, 100};  // 40 x 60, content 40 x 120
    view->moveTo(&at);
    EXPECT_EQ(view->layouts, 1);
    EXPECT_EQ(app.repaints, 0);  // a new view is dirty already
    view->moveTo(&at);           // the same rectangle: nothing happens
    EXPECT_EQ(view->layouts, 1);
    EXPECT_TRUE(view->setScrollY(30));
    MDrawer screen(RECT{0, 0, 100, 200});
    view->show(&screen);
    EXPECT_EQ(view->paints, 1);
    EXPECT_EQ(view->paintedAt, (RECT{0, 0, 40, 120}));  // painted whole, at the origin
    EXPECT_EQ(view->viewRect(), at);
    // Screen row 40 shows content row 30 (band 4), row 99 content 89 (band 9).
    EXPECT_EQ(rgb(screen, 20, 40), 4u);
    EXPECT_EQ(rgb(screen, 59, 99), 9u);
    EXPECT_EQ(rgb(screen, 19, 40), 0u);
    EXPECT_EQ(rgb(screen, 20, 100), 0u);
    view->show(&screen);
    EXPECT_EQ(view->paints, 1);
    // Moved once painted: laid out again, and one later repaint is asked.
    const RECT moved2{21, 40, 61, 100};
    view->moveTo(&moved2);
    EXPECT_EQ(view->layouts, 2);
    EXPECT_EQ(app.repaints, 1);
    view->moveTo(&at);
    view->setScrollY(30);
    view->show(&screen);
    EXPECT_EQ(view->paints, 2);
    // A new generation (skin change) repaints at the next show.
    MWindowView::raiseGeneration();
    view->show(&screen);
    EXPECT_EQ(view->paints, 3);
    // invalidate(false) asks the window for one later repaint; now paints.
    const int before = app.repaints;
    view->invalidate(false);
    view->invalidate(false);
    EXPECT_EQ(app.repaints, before + 1);
    app.screen = &screen;
    view->invalidate(true);
    EXPECT_EQ(view->paints, 4);
    ASSERT_EQ(app.presented.size(), 1u);
    EXPECT_EQ(app.presented[0], at);
}

TEST_F(WindowViews, ScrollClampsAndCoordinatesConvert) {
    const RECT at{10, 20, 110, 120};
    view->moveTo(&at);
    const RECT content{0, 0, 100, 300};
    view->setContentRect(&content);
    struct Case {
        int y, stored;
        bool inside;
    } cases[] = {{-5, 0, false}, {50, 50, true}, {999, 200, false}, {30, 30, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(view->setScrollY(c.y), c.inside) << c.y;
        EXPECT_EQ(view->scrollY(), c.stored) << c.y;
    }
    POINT out, back;
    const POINT origin{0, 0};
    view->contentToScreen(&out, &origin);
    EXPECT_EQ(out, (POINT{10, -10}));
    view->screenToContent(&back, &out);
    EXPECT_EQ(back, origin);
    RECT r;
    const RECT box{0, 30, 5, 40};
    view->contentToScreenRect(&r, &box);
    EXPECT_EQ(r, (RECT{10, 20, 15, 30}));
    // Content no taller than the view never scrolls.
    const RECT small{0, 0, 100, 100};
    view->setContentRect(&small);
    EXPECT_FALSE(view->setScrollY(10));
}

TEST_F(WindowViews, ShownOnlyWhenVisibleAndInState) {
    EXPECT_FALSE(view->isShown(0, 0));
    view->setVisible(true);
    EXPECT_TRUE(view->isShown(0, 0));
    view->setState(0);
    EXPECT_FALSE(view->isShown(0, 0));
    view->setName(u"spbar");
    EXPECT_TRUE(view->hasName(u"spbar"));
    EXPECT_FALSE(view->hasName(nullptr));
    view->setName(nullptr);
    EXPECT_TRUE(view->name().IsEmpty());
}
