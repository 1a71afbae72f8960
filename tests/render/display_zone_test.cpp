// Zones and layouters: event order, ownership, docking and the row
// layouters' worked examples.
#include "render/display_zone.h"

#include <gtest/gtest.h>

#include "render/render_env.h"

namespace {

// Set by LogScope and null outside one. Leaf's destructor checks for null, but its draw, pen and
// command handlers do not, so those need a live LogScope.
std::vector<std::string>* g_log;

// A zone that logs its events and answers them with canned values. Rectangles handed to it by a
// layout land in given, where the tests read them back.
class Leaf : public IDisplayZone {
public:
    // A pen answer of -2 hands the event to the base class, and a command answer of -1 counts as
    // not handled.
    Leaf(std::string name, RECT r, int penAnswer = -2, intptr_t cmdAnswer = -1)
        : name_(std::move(name)), rect_(r), pen_(penAnswer), cmd_(cmdAnswer) {}
    ~Leaf() override {
        if (g_log) g_log->push_back("free " + name_);
    }
    RECT* getRect() override { return &rect_; }
    void draw(MDrawer*, const RECT*) override { g_log->push_back("draw " + name_); }
    int onPenDown(const POINT* pt, int extra) override {
        g_log->push_back("pen " + name_);
        return pen_ == -2 ? IDisplayZone::onPenDown(pt, extra) : pen_;
    }
    intptr_t onCommand(int, intptr_t, intptr_t) override {
        g_log->push_back("cmd " + name_);
        return cmd_;
    }
    void getLayoutHint(RECT* h) override { *h = hint; }
    void setRect(const RECT* r, int) override {
        // Only given changes. getRect() keeps returning the constructor's rectangle, so a layout
        // never moves the area a Leaf reports.
        given = *r;
        ++placed;
    }
    // Also recorded in given, but not counted in placed.
    void moveTo(const RECT* r) override { given = *r; }
    SIZE* getPreferredSize(SIZE* out) override {
        *out = preferred;
        return out;
    }
    // With -1 on all four sides the zone claims no edge and leaves the docking area as it was.
    RECT hint{-1, -1, -1, -1};
    RECT given{};
    SIZE preferred{0, 0};
    int placed = 0;

private:
    std::string name_;
    RECT rect_;
    int pen_;
    intptr_t cmd_;
};

class Listener : public IZoneListener {
public:
    intptr_t onZoneNotify(IDisplayZone*, intptr_t arg) override { return arg * 2; }
};

// Declare it before the zones of a test: locals are destroyed in reverse order, so their "free"
// entries still reach the log.
struct LogScope {
    std::vector<std::string> log;
    LogScope() { g_log = &log; }
    ~LogScope() { g_log = nullptr; }
};

// A plain list of items for the row layouters.
struct Items : ILayoutAbleList {
    std::vector<Leaf*> v;
    int count() override { return int(v.size()); }
    ILayoutAble* at(int i) override { return v[size_t(i)]; }
    ~Items() override {
        for (Leaf* l : v) l->release();
    }
    Leaf* add(int w, int h) {
        v.push_back(new Leaf("i", RECT{}));
        v.back()->preferred = SIZE{w, h};
        return v.back();
    }
};

}  // namespace

TEST(Zones, EventsGoFirstToLastAndDrawingLastToFirst) {
    LogScope s;
    {
        MZoneList list;
        EXPECT_EQ(list.onTimer(105, 0, nullptr, 0), 0);
        POINT p{5, 5};
        EXPECT_EQ(list.onPenDown(&p, 0), 0);
        EXPECT_EQ(list.onCommand(1, 0, 0), -1);
        EXPECT_EQ(list.onUrl(u"ext:x", 0), -1);

        list.addChild(new Leaf("a", RECT{0, 0, 10, 10}, -2, 0));
        list.addChild(new Leaf("b", RECT{0, 0, 10, 10}, -2, 7));
        EXPECT_EQ(list.onPenDown(&p, 0), 1);    // both take it; only the first sees it
        EXPECT_EQ(list.onCommand(1, 0, 0), 0);  // 0 is a result: b is not asked
        POINT out{50, 50};
        // Outside both rectangles neither takes the event, so the list asks a and then b; that is
        // the second "pen a" in the log below.
        EXPECT_EQ(list.onPenDown(&out, 0), 0);
        // Drawing backwards puts a on top, matching its first claim on events.
        list.draw(nullptr, nullptr);
        EXPECT_EQ(s.log, (std::vector<std::string>{"pen a", "cmd a", "pen a", "pen b", "draw b", "draw a"}));
    }
    EXPECT_EQ(s.log.back(), "free b");  // the list released its children
}

TEST(Zones, OwnershipIdsAndListeners) {
    LogScope s;
    MZoneList list;
    Leaf* a = new Leaf("a", RECT{});
    a->setId(u"title");
    // The list takes over the creator's reference, which is why the count is back at 1 after
    // removeChild.
    list.addChild(a);
    EXPECT_EQ(a->getListener(), &list);
    EXPECT_EQ(list.findById(nullptr), nullptr);
    EXPECT_EQ(list.findById(u"title"), a);
    EXPECT_EQ(list.findById(u"Title"), nullptr);
    EXPECT_EQ(list.findById(u"titl"), nullptr);
    // Notices bubble up to the window's listener.
    Listener top;
    list.setListener(&top);
    // The leaf's listener is the list, which passes the notice on to top; 21 doubled there gives
    // 42.
    EXPECT_EQ(a->notifyListener(0, 21), 42);
    // removeChild hands the reference back.
    EXPECT_EQ(list.removeChild(a), 1);
    EXPECT_EQ(list.removeChild(a), 0);
    EXPECT_EQ(a->refCount(), 1);
    a->release();
    EXPECT_EQ(s.log.back(), "free a");
}

TEST(Zones, DockingFollowsTheHints) {
    LogScope s;
    MZoneView view;
    Leaf* bar = new Leaf("bar", RECT{});
    bar->hint = RECT{-1, 29, -1, -1};
    Leaf* side = new Leaf("side", RECT{});
    side->hint = RECT{0, -1, 200, -1};  // left 0 leaves the edge free
    Leaf* rest = new Leaf("rest", RECT{});
    view.addChild(bar);
    view.addChild(side);
    view.addChild(rest);
    RECT r{0, 0, 240, 320};
    // Each child is given the whole area left at its turn, and its hint then shrinks that area for
    // the next. The bar's top hint of 29 moves the top to 30, and the side's right hint of 200
    // moves the right edge to 199.
    view.setRect(&r, 0);
    EXPECT_EQ(bar->given, (RECT{0, 0, 240, 320}));
    EXPECT_EQ(side->given, (RECT{0, 30, 240, 320}));
    EXPECT_EQ(rest->given, (RECT{0, 30, 199, 320}));
    // After a layout the view reports what the docked children left over, not the rectangle it was
    // given.
    EXPECT_EQ(*view.getRect(), (RECT{0, 30, 199, 320}));
    // Same rectangle, nothing new: no layout; forced or a new child: layout.
    view.setRect(&r, 0);
    EXPECT_EQ(rest->placed, 1);
    view.setRect(&r, 1);
    EXPECT_EQ(rest->placed, 2);
    view.addChild(new Leaf("late", RECT{}));
    view.setRect(&r, 0);
    EXPECT_EQ(rest->placed, 3);
    view.clear();
    EXPECT_EQ(view.count(), 0);
    // Clearing gives the full rectangle back without another setRect.
    EXPECT_EQ(*view.getRect(), r);
}

TEST(Layouters, RowsAndColumns) {
    LogScope s;
    {
        // Mode 7: three items of 40 in 240, margin 2, gap 0, limit 48.
        Items it;
        for (int i = 0; i < 3; ++i) it.add(40, 20);
        RECT r{0, 0, 240, 30};
        // An even share of the 236 px inside the margins would be about 78, so the limit of 48
        // decides: 2 to 50, 50 to 98, and so on.
        MMidLayoutOuter(&it, MMidLayoutOuter::kStretchedRow, 0, 2, 240 / 5).layout(&r);
        EXPECT_EQ(it.v[0]->given, (RECT{2, 0, 50, 30}));
        EXPECT_EQ(it.v[1]->given.left, 50);
        EXPECT_EQ(it.v[2]->given.left, 98);
    }
    {
        // Mode 5: widths 30 and 50 spread over 200.
        Items it;
        it.add(30, 10);
        it.add(50, 20);
        RECT r{0, 0, 200, 40};
        // The 120 px left over go between the items. Both get the larger height, 20, centred in
        // 40, hence top 10.
        MMidLayoutOuter(&it, MMidLayoutOuter::kSpreadRow, 0, 0).layout(&r);
        EXPECT_EQ(it.v[0]->given, (RECT{0, 10, 30, 30}));
        EXPECT_EQ(it.v[1]->given, (RECT{150, 10, 200, 30}));
    }
    {
        // Mode 0: a centred column with a gap; items as wide as the widest.
        Items it;
        it.add(20, 10);
        it.add(60, 5);
        RECT r{0, 0, 100, 100};
        // The widest item, 60, is centred in 100, giving 20 to 80. Downwards the column starts at
        // the margin: 1 + 10 = 11, plus the gap of 3 is 14, plus 5 is 19.
        MMidLayoutOuter(&it, MMidLayoutOuter::kColumn, 3, 1).layout(&r);
        EXPECT_EQ(it.v[0]->given, (RECT{20, 1, 80, 11}));
        EXPECT_EQ(it.v[1]->given, (RECT{20, 14, 80, 19}));
        // An empty or degenerate rectangle places nothing.
        RECT none{0, 0, 0, 100};
        // Wiped first, since the earlier result would hide whether the next layout wrote anything.
        it.v[0]->given = RECT{};
        MMidLayoutOuter(&it, MMidLayoutOuter::kColumn).layout(&none);
        EXPECT_EQ(it.v[0]->given, RECT{});
    }
    {
        // Items asking for "as wide as possible" fit inside together.
        Items it;
        it.add(-1, 10);
        it.add(-1, 10);
        it.add(40, 10);
        RECT r{0, 0, 200, 10};
        MMidLayoutOuter(&it, MMidLayoutOuter::kStretchedRow, 0, 0).layout(&r);
        EXPECT_LE(it.v[2]->given.right, 200);
        EXPECT_GT(rectWidth(it.v[0]->given), 0);
    }
    {
        Items it;
        it.add(30, 10);
        RECT r{0, 0, 100, 30};
        MTwoLayouter(&it).layout(&r);
        EXPECT_EQ(it.v[0]->given, (RECT{20, 0, 50, 30}));  // inset 2 x 30 / 3, height at least the bar's
    }
    {
        MRenderEnv::setScreen(240, 320, 0);
        Items it;
        it.add(30, 10);
        it.add(40, 12);
        it.add(1, 1);
        RECT r{0, 0, 240, 30};
        // List order is left, right, middle. The outer two keep their size, 5 px from the ends and
        // centred vertically: (30 - 10) / 2 = 10 and (30 - 12) / 2 = 9. The third ignores its own
        // size and fills from 35 + 10 = 45 to 195 at full height.
        MLRMLayouter(&it).layout(&r);
        EXPECT_EQ(it.v[0]->given, (RECT{5, 10, 35, 20}));
        EXPECT_EQ(it.v[1]->given, (RECT{195, 9, 235, 21}));
        EXPECT_EQ(it.v[2]->given, (RECT{45, 0, 195, 30}));
    }
    {
        Items it;
        it.add(0, 10);
        it.add(0, 25);
        RECT r{5, 7, 50, 20};
        // Items take the full width and their own height, stacked from the top: 7 + 10 = 17, then
        // 17 + 25 = 42.
        MFullVerLayouter(&it).layout(&r);
        EXPECT_EQ(it.v[0]->given, (RECT{5, 7, 50, 17}));
        EXPECT_EQ(it.v[1]->given, (RECT{5, 17, 50, 42}));  // no clipping at the bottom
    }
}
