// Kinetic scrolling: flicks from timed drags and their deceleration, against
// numbers worked out by hand from the tuning tables.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "view/drag_tracker.h"
#include "render/render_env.h"

namespace {

uint32_t g_now = 0;

struct Kinetic : ::testing::Test {
    void SetUp() override {
        g_now = 5000;
        MRenderEnv::setClock([] { return g_now; });
        MRenderEnv::setScreen(240, 320, 0);
    }
    void TearDown() override {
        MRenderEnv::setClock(nullptr);
        MRenderEnv::setScreen(240, 320, 0);
    }
};

struct At {
    int t, x, y;
};

FlickVelocity flickOf(const std::vector<At>& samples, DragTracker* keep = nullptr) {
    DragTracker d;
    g_now = 5000 + uint32_t(samples.front().t);
    d.begin(samples.front().x, samples.front().y);
    for (size_t i = 1; i < samples.size(); ++i) {
        g_now = 5000 + uint32_t(samples[i].t);
        d.addSample(samples[i].x, samples[i].y);
    }
    FlickVelocity f;
    d.computeFlick(f);
    if (keep) *keep = d;
    return f;
}

}  // namespace

TEST_F(Kinetic, FlicksFromDrags) {
    struct Case {
        const char* what;
        std::vector<At> samples;
        float vx, vy;
    };
    const Case cases[] = {
        // Base 200 ms back: 30 px x 36 / 200 = 5.4, above the drop limit 40 x 0.125.
        {"steady upward drag", {{0, 50, 300}, {100, 50, 285}, {200, 50, 270}, {300, 50, 255}, {400, 50, 240}}, 0, 5.4f},
        {"capped at 40", {{0, 50, 200}, {20, 50, 150}, {40, 50, 100}}, 0, 40},
        {"too slow: 20 x 36 / 180 = 4", {{0, 50, 100}, {90, 50, 90}, {180, 50, 80}}, 0, 0},
        {"diagonal keeps both", {{0, 110, 109}, {18, 105, 104}, {36, 100, 100}}, 10, 9},
        {"mostly sideways drops vertical", {{0, 110, 105}, {18, 105, 103}, {36, 100, 100}}, 10, 0},
        // 1.5 x 6 = 9 < 10: the sideways part of a mostly vertical flick goes;
        // with 9 down it just stays (9 >= 9).
        {"mostly vertical drops sideways", {{0, 106, 110}, {18, 103, 105}, {36, 100, 100}}, 0, 10},
        {"sideways kept at 1.5 times", {{0, 106, 109}, {18, 103, 104}, {36, 100, 100}}, 6, 9},
        {"a pause over 400 ms: the newer side", {{0, 50, 500}, {100, 50, 400}, {600, 50, 300}, {610, 50, 290}}, 0, 36},
        {"downward drag scrolls back", {{0, 50, 100}, {30, 50, 110}, {60, 50, 120}}, 0, -12},
        {"two samples never flick", {{0, 50, 300}, {20, 50, 100}}, 0, 0},
        {"total drag of 2 px on x is dropped", {{0, 52, 300}, {1, 51, 300}, {2, 50, 300}}, 0, 0},  // 36 otherwise
        {"no time passed", {{0, 50, 300}, {0, 50, 250}, {0, 50, 200}}, 0, 0},
    };
    for (const Case& c : cases) {
        const FlickVelocity f = flickOf(c.samples);
        EXPECT_NEAR(f.vx, c.vx, 1e-4) << c.what;
        EXPECT_NEAR(f.vy, c.vy, 1e-4) << c.what;
    }
    // Friction splits 1.6 in proportion to the speed: 1.6 x (10, 9) / |(10, 9)|.
    const FlickVelocity diag = flickOf(cases[3].samples);
    EXPECT_NEAR(diag.fx, 1.6f * 10 / std::sqrt(181.0f), 1e-5);
    EXPECT_NEAR(diag.fy, 1.6f * 9 / std::sqrt(181.0f), 1e-5);
    FlickVelocity none;
    none.fx = 3;
    DragTracker().computeFlick(none);  // no samples: speeds 0, friction untouched
    EXPECT_TRUE(none.isZero());
    EXPECT_EQ(none.fx, 3);
}

TEST_F(Kinetic, LargeScreensFlickFasterAndTheAxisIsFixedOnceTheDragIsLongEnough) {
    MRenderEnv::setScreen(480, 640, 1);  // cap 160, drop limit 20, friction 4
    EXPECT_NEAR(flickOf({{0, 50, 400}, {20, 50, 300}, {40, 50, 200}}).vy, 160, 1e-4);
    EXPECT_NEAR(flickOf({{0, 50, 100}, {90, 50, 60}, {180, 50, 0}}).vy, 20, 1e-4);

    MRenderEnv::setScreen(240, 320, 0);  // minDrag 10
    DragTracker d;
    d.begin(0, 0);
    d.addSample(3, 9);  // 9 px: not yet
    EXPECT_EQ(d.axis(), DragTracker::kUndecided);
    d.addSample(3, 10);  // trunc(10.44) = 10
    EXPECT_EQ(d.axis(), DragTracker::kVertical);
    d.addSample(100, 10);  // decided once
    EXPECT_EQ(d.axis(), DragTracker::kVertical);
    EXPECT_EQ(d.getDelta(), (POINT{97, 0}));
    EXPECT_EQ(d.getTotalDelta(), (POINT{100, 10}));
    for (auto [x, y, axis] : {std::tuple{12, 5, 2}, std::tuple{6, 9, 3}, std::tuple{-4, -12, 1}}) {
        d.begin(0, 0);
        d.addSample(x, y);
        EXPECT_EQ(d.axis(), axis) << x << "," << y;
    }
}

TEST_F(Kinetic, AFlickSlowsToAStopAndBouncesBack) {
    FlickVelocity f;  // class 0: min friction 0.1, factor 1, limit 8
    f.vy = 5.4f;
    f.fy = 1.6f;
    // Below the limit the friction first eases by 0.1 each step, then bites.
    const float want[] = {3.9f, 2.5f, 1.2f};
    for (float v : want) {
        ASSERT_EQ(f.step(), 1);
        EXPECT_NEAR(f.vy, v, 1e-5);
    }
    int more = 0;  // 1.2 - 1.2 leaves a float crumb or nothing
    while (f.step() && more < 5) ++more;
    EXPECT_LE(more, 1);
    EXPECT_TRUE(f.isZero());

    FlickVelocity fast;
    fast.vy = -20;  // above the limit: full friction
    fast.fy = 1;
    EXPECT_EQ(fast.step(), 1);
    EXPECT_NEAR(fast.vy, -19, 1e-5);
    EXPECT_NEAR(fast.fy, 1, 1e-5);

    FlickVelocity side;
    side.vx = 10;
    side.fx = 1;
    side.damp();
    EXPECT_NEAR(side.vx, -5, 1e-5);
    EXPECT_NEAR(side.fx, 1.3f, 1e-5);
    side.vy = 4;
    side.fy = 0.5f;
    side.dampY();
    EXPECT_NEAR(side.vy, -2, 1e-5);
    EXPECT_NEAR(side.fy, 0.65f, 1e-5);
    side.reset();
    EXPECT_TRUE(side.isZero());
}
