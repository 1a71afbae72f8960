// Container views, bar widgets and list views on their own: the sizes and
// places the layout rules give by hand (three 40-wide widgets in a 240 bar
// get 48 each at x = 2, 50, 98; an empty bar is 18 thick; an icon of 16 x 16
// over a 30 x 12 caption is 38 x 36), the item records of 6145, the pen's
// press, slide-off and lift, the URL bar's address, and a list's key moves,
// drags and flick. Posted and sent commands are recorded by a stand-in
// application (the program's own road is tested end to end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "render/render_env.h"
#include "render/ui_resources.h"
#include "view/chrome_zones.h"
#include "view/container_view.h"
#include "view/soft_key_bars.h"
#include "view/title_bar_view.h"
#include "view/list_view.h"
#include "view/side_bar_view.h"
#include "layout/popup_menu.h"
#include "view/view_engine.h"

namespace {

// 6 px a character, cell height = size.
MFont* fixedFont(int size) {
    static MFont f12(12, 0, MFont::FixedMetrics{6, 12});
    static MFont f14(14, 0, MFont::FixedMetrics{6, 12});
    return size == 12 ? &f12 : &f14;
}

struct Services : IViewServices {
    MFont* defaultFont() override { return fixedFont(14); }
    MFont* boldFont() override { return fixedFont(14); }
    void repaint(bool) override {}
    int windowCount() override { return windows; }
    int currentWindowIndex() override { return current; }
    CString windowTitle(int i) override { return i == 1 ? CString(u"Second page") : CString(u"First"); }
    void addTypedUrl(const CString& t) override { typed.push_back(t); }
    bool pageAtTop() override { return atTop; }
    uint32_t tickCount() override { return now; }
    int windows = 1, current = 0;
    uint32_t now = 1000;
    bool atTop = true;
    std::vector<CString> typed;
};

struct App : IUIApp {
    intptr_t sendCommand(int c, intptr_t a, MBrowserZone*) override {
        sent.push_back(c);
        if (c == 5915 && a) values.push_back(*reinterpret_cast<const CString*>(a));
        if (c == 2305) directions.push_back(int(a));
        if (c == 5923 && a) {
            const auto* m = reinterpret_cast<const MPopupMenu*>(a);
            menu.clear();
            for (int i = 0; i < m->getCount(); ++i) menu.push_back(*m->getItem(i));
            menuAt = POINT{m->word0, m->word1};
        }
        return 1;
    }
    int postCommand(int c, intptr_t, MBrowserZone*) override {
        posted.push_back(c);
        return 1;
    }
    int sendUserMessage(const CString& url, MBrowserZone*) override {
        opened.push_back(url);
        return 1;
    }
    int postOpenUrl(const CString& url, MBrowserZone*) override {
        opened.push_back(url);
        return 1;
    }
    int postOpenUrlAs(const CString& url, MBrowserZone*, UrlOrigin origin) override {
        opened.push_back(url);
        origins.push_back(origin);
        return 1;
    }
    std::vector<UrlOrigin> origins;
    std::vector<int> sent, posted, directions;
    std::vector<CString> opened, values;
    std::vector<MPopupMenuItem> menu;  // the last one shown (5923)
    POINT menuAt{0, 0};
};

struct Bars : ::testing::Test {
    void SetUp() override {
        IViewServices::registerServices(&services);
        IUIApp::registerApp(&app);
        MUiResources::setUp(0);
    }
    void TearDown() override {
        IUIApp::registerApp(nullptr);
        IViewServices::registerServices(nullptr);
    }
    Services services;
    App app;
};

// A plain widget with a preferred size of its own.
struct Sized : MBarWidget {
    Sized(int w, int h, int id = -1) : MBarWidget(nullptr, nullptr, id), w_(w), h_(h) {}
    SIZE* getPreferredSize(SIZE* out) override {
        *out = SIZE{w_, h_};
        return out;
    }
    int w_, h_;
};

// A bar at the top of a 240-wide screen.
MContainerView* topBar() {
    auto* v = new MContainerView;
    v->setDockSide(MWindowView::kTop);
    return v;
}

void place(MContainerView* v, RECT r) { v->setRect(&r, 0); }

void tap(MWindowView* v, int x, int y) {
    POINT p{x, y};
    v->onPenDown(&p);
    v->onPenUp(&p);
}

}  // namespace

TEST_F(Bars, RowOfThreeGetsTheFifthWidthLimit) {
    MContainerView* v = topBar();
    for (int i = 0; i < 3; ++i) v->addChild(new Sized(40, 20));
    v->itemsChanged();
    place(v, RECT{0, 0, 240, 320});
    EXPECT_EQ(v->viewRect(), (RECT{0, 0, 240, 20}));
    const int lefts[] = {2, 50, 98};
    for (int i = 0; i < 3; ++i) {
        const RECT& r = v->getChild(i)->getRect();
        EXPECT_EQ(r.left, lefts[i]) << i;
        EXPECT_EQ(r.right - r.left, 48) << i;
        EXPECT_EQ(r.bottom - r.top, 20) << i;  // mode 7: the bar's height
    }
    // The next docked item starts at the bar's bottom.
    RECT hint;
    v->getLayoutHint(&hint);
    EXPECT_EQ(hint.top, 19);
    v->release();
}

TEST_F(Bars, EmptyBarIsEighteenAndNullRecordsEmptyIt) {
    MContainerView* v = new MContainerView;  // a bottom bar
    place(v, RECT{0, 0, 240, 320});
    EXPECT_EQ(v->viewRect(), (RECT{0, 302, 240, 320}));
    const MBarItemRecord recs[] = {{u"One", nullptr, 2593, -1, 0},
                                   {u"Two", u"http://x/", -1, 11, 0},
                                   {u"Off", nullptr, 7, 12, 4},
                                   {u"NoImage", nullptr, 8, 13, 2}};
    MBarItems items{recs, 4};
    EXPECT_EQ(v->onCommand(6145, intptr_t(&items)), 1);
    ASSERT_EQ(v->getChildCount(), 4);
    EXPECT_EQ(v->getChild(0)->commandId(), 2593);
    EXPECT_EQ(v->getChild(1)->secondText(), CString(u"http://x/"));
    EXPECT_NE(v->getChild(1)->icon(), nullptr);
    EXPECT_FALSE(v->getChild(2)->enabled());
    EXPECT_EQ(v->getChild(3)->icon(), nullptr);
    EXPECT_EQ(v->findChild(u"Two", -1), 1);
    EXPECT_EQ(v->findChild(nullptr, 8), 3);
    EXPECT_EQ(v->findChild(nullptr, 99), -1);
    EXPECT_EQ(v->onCommand(6145, 0), 1);
    EXPECT_EQ(v->getChildCount(), 0);
    SIZE s;
    v->getPreferredSize(&s);
    EXPECT_EQ(s.cx, 18);
    EXPECT_EQ(s.cy, 18);
    EXPECT_EQ(v->onCommand(6146, 0), -1);
    v->release();
}

TEST_F(Bars, WidgetSizesByMode) {
    // Neither text nor icon: 12 x 12 whatever the padding.
    auto* bare = new MBarWidget;
    bare->setPadding(20, 20);
    SIZE s;
    bare->getPreferredSize(&s);
    EXPECT_EQ(s.cx, 12);
    EXPECT_EQ(s.cy, 12);
    bare->release();
    // Mode 3, a 16 x 16 icon over a 30 x 12 caption: 38 x 36.
    struct Caption : MBarWidget {
        Caption() : MBarWidget(u"abcde", nullptr, -1, loadUiImage(11)) {}
        void updateFont() override { font_ = fixedFont(12); }
    };
    auto* w = new Caption;
    w->setLayoutMode(MBarWidget::kLayoutIconOverText);
    w->getPreferredSize(&s);
    EXPECT_EQ(s.cx, 38);
    EXPECT_EQ(s.cy, 36);
    w->setLayoutMode(MBarWidget::kLayoutText);
    w->getPreferredSize(&s);
    EXPECT_EQ(s.cx, 38);
    EXPECT_EQ(s.cy, 20);
    w->setLayoutMode(MBarWidget::kLayoutIcon);
    w->getPreferredSize(&s);
    EXPECT_EQ(s.cx, 24);
    EXPECT_EQ(s.cy, 24);
    w->release();
}

TEST_F(Bars, PressSlideOffAndLiftActivatesNothing) {
    MContainerView* v = topBar();
    v->addChild(new Sized(40, 20, 514));
    v->addChild(new Sized(40, 20, 519));
    v->addChild(new MBarWidget(u"none"));  // no command, no address
    v->itemsChanged();
    place(v, RECT{0, 0, 240, 320});
    tap(v, 20, 10);
    EXPECT_EQ(app.posted, (std::vector<int>{514}));
    POINT down{20, 10}, off{70, 10}, up{70, 10};
    v->onPenDown(&down);
    v->onPenMove(&off);
    v->onPenUp(&up);
    EXPECT_EQ(app.posted, (std::vector<int>{514}));
    tap(v, 70, 10);
    tap(v, 110, 10);  // a widget with neither command nor address
    EXPECT_EQ(app.posted, (std::vector<int>{514, 519}));
    // Outside the bar the pen is not taken.
    POINT out{20, 100};
    EXPECT_FALSE(v->onPenDown(&out));
    v->release();
}

TEST_F(Bars, UrlBarOpensTheTypedAddress) {
    struct Case {
        const char16_t* typed;
        const char16_t* opened;
    } cases[] = {
        {u"example.org", u"ext:go:guess:example.org"},
        {u"ext:page:history", u"ext:page:history"},
        // Only a leading "ext:" skips the guess mode.
        {u"http://a/?next=ext:x", u"ext:go:guess:http://a/?next=ext:x"},
    };
    auto* bar = new MUrlBarView(u"Go", -1, 0);
    for (const Case& c : cases) {
        app.opened.clear();
        app.sent.clear();
        const CString typed(c.typed);
        EXPECT_EQ(bar->onCommand(5915, intptr_t(&typed)), 1);
        ASSERT_EQ(app.opened.size(), 1u);
        EXPECT_EQ(app.opened[0], CString(c.opened));
        EXPECT_EQ(app.sent, (std::vector<int>{519}));
    }
    EXPECT_EQ(services.typed.size(), 3u);
    // The edit's commit record puts the text in; Enter while editing sends
    // the value (5915) after the edit ends (5905).
    MEditClosedRecord reply{0, intptr_t(bar->edit()->controlId()), CString(u"typed.example")};
    EXPECT_EQ(bar->onCommand(5902, intptr_t(&reply)), 1);
    EXPECT_EQ(bar->getText(), CString(u"typed.example"));
    MEditedText other{nullptr, CString(u"x")};
    EXPECT_EQ(bar->onCommand(5906, intptr_t(&other)), -1);
    EXPECT_EQ(bar->onCommand(2565, 13), -1);  // not editing
    EXPECT_EQ(bar->onCommand(5909, intptr_t(bar->edit())), 1);
    EXPECT_TRUE(bar->edit()->editing());
    app.sent.clear();
    app.posted.clear();
    EXPECT_EQ(bar->onCommand(2565, 13), 1);
    EXPECT_FALSE(bar->edit()->editing());
    EXPECT_EQ(app.posted, (std::vector<int>{5905}));
    EXPECT_EQ(app.sent, (std::vector<int>{5915}));
    ASSERT_EQ(app.values.size(), 1u);
    EXPECT_EQ(app.values[0], CString(u"typed.example"));
    bar->release();
}

TEST_F(Bars, EditRequestFollowsTheWidget) {
    auto* bar = new MUrlBarView(nullptr, -1, 0);
    bar->setDockSide(MWindowView::kTop);
    place(bar, RECT{0, 40, 240, 320});
    const RECT w = bar->edit()->getRect();
    const MEditorRecord q = bar->edit()->request();
    // The inline edit's rectangle is (left, top, width, height).
    EXPECT_EQ(q.rect.left, w.left + 5);
    EXPECT_EQ(q.rect.top, 40 + w.top + 5);
    EXPECT_EQ(q.rect.right, (w.right - 3) - (w.left + 5));
    EXPECT_EQ(q.rect.bottom, (40 + w.bottom - 3) - (40 + w.top + 5));
    EXPECT_EQ(q.control, bar->edit()->controlId());
    EXPECT_EQ(q.maxLength, 0);
    bar->release();
}

TEST_F(Bars, ListKeysWrapAndScrollToTheEnds) {
    auto* list = new MListView;
    for (int i = 0; i < 10; ++i) list->addChild(new Sized(-1, 30, 100 + i));
    list->itemsChanged();
    const RECT r{0, 0, 240, 100};
    list->moveTo(&r);
    // Content 300 high in 100: the list opens at its end.
    EXPECT_EQ(list->getContentRect().bottom, 300);
    EXPECT_EQ(list->scrollY(), 200);
    list->setSelected(9, 1);
    EXPECT_EQ(list->onCommand(2565, 40), 1);  // down on the last wraps
    EXPECT_EQ(list->getSelectedIndex(), 0);
    EXPECT_EQ(list->scrollY(), 0);
    EXPECT_EQ(list->onCommand(2565, 38), 1);  // up on the first wraps
    EXPECT_EQ(list->getSelectedIndex(), 9);
    EXPECT_EQ(list->scrollY(), 200);
    for (int i = 0; i < 5; ++i) list->onCommand(2565, 38);
    EXPECT_EQ(list->getSelectedIndex(), 4);
    EXPECT_EQ(list->scrollY(), 120);  // row 4's top meets the band's top
    list->getChild(3)->setEnabled(0);
    list->onCommand(2565, 38);
    EXPECT_EQ(list->getSelectedIndex(), 2);  // the disabled row is skipped
    app.posted.clear();
    EXPECT_EQ(list->onCommand(2565, 13), 1);
    EXPECT_EQ(app.posted, (std::vector<int>{102}));
    EXPECT_EQ(list->onCommand(2565, 37), -1);
    list->setState(0);
    EXPECT_EQ(list->onCommand(2565, 40), -1);
    list->release();
}

TEST_F(Bars, ListFlickStopsAtTheEnd) {
    auto* list = new MListView;
    for (int i = 0; i < 40; ++i) list->addChild(new Sized(-1, 30, 100 + i));
    list->itemsChanged();
    const RECT r{0, 0, 240, 300};
    list->moveTo(&r);
    list->setScrollY(0);
    // A fast upward drag, then the flick runs on to the end and stops there.
    static uint32_t now = 1000;
    MRenderEnv::setClock([] { return now; });
    POINT p{100, 280};
    list->onPenDown(&p);
    for (int y = 260; y >= 100; y -= 20) {
        now += 10;
        p.y = y;
        list->onPenMove(&p);
    }
    list->onPenUp(&p);
    MRenderEnv::setClock(nullptr);
    EXPECT_GT(list->scrollY(), 0);
    EXPECT_TRUE(app.posted.empty());  // a drag activates no row
    int ticks = 0;
    while (ticks < 1000 && list->onFlickTick()) ++ticks;
    EXPECT_LT(ticks, 1000);
    EXPECT_LE(list->scrollY(), 900);
    list->release();
}

TEST_F(Bars, WindowListRowsAndCloseSquares) {
    auto* wl = new MWindowListView;
    EXPECT_EQ(wl->state(0, 0), 0);
    // One window: only "New window".
    EXPECT_EQ(wl->onCommand(2586, 0), 1);
    EXPECT_EQ(wl->state(0, 0), 1);
    ASSERT_EQ(wl->getChildCount(), 1);
    EXPECT_EQ(wl->getChild(0)->text(), CString(u"New window"));
    EXPECT_EQ(wl->getChild(0)->commandId(), 769);
    services.windows = 2;
    services.current = 0;
    wl->onCommand(2586, 0);
    ASSERT_EQ(wl->getChildCount(), 3);
    EXPECT_EQ(wl->getChild(0)->text(), CString(u"1.First"));
    EXPECT_EQ(wl->getChild(1)->text(), CString(u"2.Second page"));
    EXPECT_EQ(wl->getSelectedIndex(), 2);
    // Two rows of twice the font size, and the "New window" row's caption
    // height and padding.
    EXPECT_EQ(wl->panelHeight(), 2 * 28 + 14 + 8);
    place(wl, RECT{0, 0, 240, 300});
    EXPECT_EQ(wl->viewRect(), (RECT{0, 300 - 78, 240, 300}));
    const int row2 = 222 + 28 + 14;
    tap(wl, 235, row2);  // the close square of row 2
    EXPECT_EQ(app.posted, (std::vector<int>{1282, 2586}));
    app.posted.clear();
    // Pressing the row and lifting on its close square does nothing.
    POINT down{100, row2}, up{235, row2};
    wl->onPenDown(&down);
    wl->onPenMove(&up);
    wl->onPenUp(&up);
    EXPECT_TRUE(app.posted.empty());
    EXPECT_EQ(app.sent, std::vector<int>{});
    // Another row switches; the current row hides the list.
    tap(wl, 100, row2);
    EXPECT_EQ(app.sent, (std::vector<int>{1025}));
    tap(wl, 100, 222 + 14);
    EXPECT_EQ(wl->state(0, 0), 0);
    // A pen-down outside the panel hides it.
    wl->onCommand(2586, 0);
    place(wl, RECT{0, 0, 240, 300});
    POINT out{100, 20};
    wl->onPenDown(&out);
    EXPECT_EQ(wl->state(0, 0), 0);
    wl->release();
}

// The load-progress strip's percent by phase: a step every 300 ms while
// connecting (at most 51) and finishing (80 to 100), every 100 ms while
// receiving (at most 80); a wrapped tick still counts forward.
TEST(ProgressStrip, PercentAdvancesWithinItsPhase) {
    struct Case {
        int phase, percent;
        uint32_t since, now;
        int want, steps;
    } cases[] = {
        {0, 0, 1000, 1299, 0, 0},
        {0, 0, 1000, 1300, 1, 1},
        {0, 50, 0, 3000, 51, 10},
        {1, 10, 0, 250, 12, 2},
        {1, 79, 0, 1000, 80, 10},
        {2, 10, 0, 100, 80, 0},
        {2, 99, 0, 900, 100, 3},
        {0, 0, 0xFFFFFF00u, 300, 1, 1},  // 556 ms across the wrap
        {1, 0, 0, 0xFFFFFFFFu, 80, 42949672},
    };
    for (const Case& c : cases) {
        MLoadProgress p;
        p.phase = c.phase;
        p.percent = c.percent;
        p.percentTick = c.since;
        EXPECT_EQ(MSpBarZone::advance(p, c.now), c.steps) << c.phase << " " << c.now;
        EXPECT_EQ(p.percent, c.want) << c.phase << " " << c.now;
    }
}

// A window view hosted in a zone list: its hint and pen only while active;
// without a view the zone answers no command.
TEST_F(Bars, WinZoneForwardsOnlyWhileTheViewIsActive) {
    MContainerView* v = topBar();
    v->addChild(new Sized(40, 20, 514));
    v->itemsChanged();
    auto* zone = new MWinZone(v);
    EXPECT_EQ(zone->getId(), CString(u"WinZone"));
    RECT r{0, 0, 240, 320};
    zone->setRect(&r, 0);
    RECT hint;
    zone->getLayoutHint(&hint);
    EXPECT_EQ(hint.top, 19);
    POINT p{20, 10};
    EXPECT_EQ(zone->onPenDown(&p, 0), 1);
    EXPECT_EQ(zone->onPenUp(&p, 0), 1);
    EXPECT_EQ(app.posted, (std::vector<int>{514}));
    v->setState(0);
    zone->getLayoutHint(&hint);
    EXPECT_EQ(hint.top, -1);
    EXPECT_EQ(zone->onPenDown(&p, 0), 0);
    // Commands still reach an inactive view.
    EXPECT_EQ(zone->onCommand(6145, 0, 0), 1);
    zone->release();
    v->release();
    auto* empty = new MWinZone(nullptr);
    EXPECT_EQ(empty->onCommand(6145, 0, 0), -1);
    empty->release();
}

// The caption strip is twice its bold font high, docked at the top of the
// rectangle it is given: its hint's top is its last row, so the next zone
// starts at its bottom. The same rectangle again changes nothing unless
// forced.
TEST_F(Bars, TitleZoneIsTwiceItsFontHigh) {
    struct Case {
        int font, top, bottom;
    } cases[] = {{12, 0, 24}, {12, 30, 54}, {14, 0, 28}};
    for (const Case& c : cases) {
        struct Bold : Services {
            MFont* boldFont() override { return fixedFont(size); }
            int size = 14;
        } s;
        s.size = c.font;
        IViewServices::registerServices(&s);
        auto* zone = new MTitleZone(true);
        RECT r{0, c.top, 240, 320};
        zone->setRect(&r, 0);
        EXPECT_EQ(*zone->getRect(), (RECT{0, c.top, 240, c.bottom})) << c.font;
        RECT hint;
        zone->getLayoutHint(&hint);
        EXPECT_EQ(hint, (RECT{-1, c.bottom - 1, -1, -1})) << c.font;
        IViewServices::registerServices(&services);
        zone->release();
    }
}

// A list from the server's parameter store: an empty one changes nothing;
// entries whose images are damaged, cut short or claim a picture of 60000 x
// 60000 pixels still give their rows, with no icon bigger than the image
// caps allow (the row is no taller than its caption then).
TEST_F(Bars, ListItemsFromTheStoreSurviveBadImages) {
    auto png = [](uint32_t w, uint32_t h) {
        std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        auto be = [&](uint32_t v) {
            for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
        };
        be(13);
        const size_t start = b.size();
        for (char c : std::string("IHDR")) b.push_back(uint8_t(c));
        be(w);
        be(h);
        for (uint8_t v : {8, 2, 0, 0, 0}) b.push_back(v);
        uint32_t crc = 0xFFFFFFFFu;  // the chunk's CRC-32, bit by bit
        for (size_t i = start; i < b.size(); ++i) {
            crc ^= b[i];
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        be(~crc);
        return b;
    };
    auto* bar = new MContainerView;
    bar->setDockSide(MWindowView::kTop);
    bar->addChild(new Sized(40, 20, 514));
    bar->itemsChanged();
    EXPECT_EQ(bar->setItemsFromList({}, nullptr), 0);
    ASSERT_EQ(bar->getChildCount(), 1);
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    const std::vector<uint8_t> small = png(16, 16), cut(small.begin(), small.begin() + 20);
    const std::vector<MBarListEntry> list = {
        {CString(u"huge"), CString(u"http://a/"), png(60000, 60000)},
        {CString(u"garbage"), CString(u"http://b/"), std::vector<uint8_t>(300, 0xAB)},
        {CString(u"cut"), CString(u"http://c/"), cut},
        {CString(u"no frame"), CString(u"http://d/"), gif},
        {CString(u"plain"), CString(u"http://e/"), {}},
    };
    EXPECT_EQ(bar->setItemsFromList(list, u"cut"), 1);
    ASSERT_EQ(bar->getChildCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SIZE s;
        bar->getChild(i)->getPreferredSize(&s);
        EXPECT_LE(s.cy, 14 + 2 * 4) << i;
        EXPECT_LE(s.cx, 6 * 8 + 2 * 4) << i;
    }
    EXPECT_TRUE(bar->getChild(2)->isPressed());
    MDrawer d(RECT{0, 0, 240, 40});
    RECT r{0, 0, 240, 320};
    bar->setRect(&r, 0);
    bar->show(&d);
    bar->release();
}

// Two published items replace the text soft keys; three put Menu and Back
// back; the soft keys press the first two widgets.
TEST_F(Bars, SoftKeyBarTakesTwoItemsAndTheKeysPressThem) {
    auto* bar = new MSoftKeyBarView;
    EXPECT_TRUE(bar->hasName(u"spbar"));
    ASSERT_EQ(bar->getChildCount(), 3);
    EXPECT_EQ(bar->getChild(0)->text(), CString(u"Menu"));
    EXPECT_EQ(bar->getChild(1)->text(), CString(u"Back"));
    const MBarItemRecord two[] = {{u"Save", nullptr, 700, -1, 0}, {u"Cancel", nullptr, 701, -1, 0}};
    MBarItems items{two, 2};
    bar->onCommand(6145, intptr_t(&items));
    EXPECT_EQ(bar->getChild(0)->text(), CString(u"Save"));
    EXPECT_EQ(bar->getChild(1)->text(), CString(u"Cancel"));
    bar->onCommand(2564, 112);
    bar->onCommand(2564, 113);
    EXPECT_EQ(app.posted, (std::vector<int>{700, 701}));
    const MBarItemRecord three[] = {two[0], two[1], two[0]};
    MBarItems items3{three, 3};
    bar->onCommand(6145, intptr_t(&items3));
    EXPECT_EQ(bar->getChild(0), bar->menuWidget());
    EXPECT_EQ(bar->getChild(1), bar->backWidget());
    bar->release();
}

// The text soft-key bar follows the current window: while it loads, the
// right key takes the caption the shell gives ("Stop") and the status takes
// the clock's place; when the load ends the clock and "Back" return. Two
// published keys stay in place through a load.
TEST_F(Bars, SoftKeyBarShowsTheStatusAndStopWhileTheWindowLoads) {
    struct Loading : Services {
        bool windowLoading(int) override { return loading; }
        bool softKeyCaption(CString* out) override {
            if (int(loading) == told) return false;
            told = loading;
            *out = loading ? u"Stop" : u"Back";
            return true;
        }
        bool loading = false;
        int told = -1;
    } s;
    IViewServices::registerServices(&s);
    auto* bar = new MSoftKeyBarView;
    place(bar, RECT{0, 0, 240, 320});
    bar->drawBackground(nullptr);
    EXPECT_EQ(bar->getChild(2), bar->clockWidget());
    EXPECT_EQ(bar->getChild(1)->text(), CString(u"Back"));
    s.loading = true;
    bar->drawBackground(nullptr);
    EXPECT_EQ(bar->getChild(2), bar->statusWidget());
    EXPECT_EQ(bar->getChild(1)->text(), CString(u"Stop"));
    s.loading = false;
    bar->drawBackground(nullptr);
    EXPECT_EQ(bar->getChild(2), bar->clockWidget());
    EXPECT_EQ(bar->getChild(1)->text(), CString(u"Back"));
    const MBarItemRecord two[] = {{u"OK", nullptr, 700, -1, 0}, {u"Cancel", nullptr, 701, -1, 0}};
    MBarItems items{two, 2};
    bar->onCommand(6145, intptr_t(&items));
    s.loading = true;
    bar->drawBackground(nullptr);
    EXPECT_EQ(bar->getChild(1)->text(), CString(u"Cancel"));
    EXPECT_EQ(bar->getChild(2), bar->statusWidget());
    bar->release();
    IViewServices::registerServices(&services);
}

// The tab formula: t = (A - (2N - 2) - 4) / N, the row centred, 2 pixels
// between tabs; a tap's tab is x x N / A, guarded against no area.
TEST(TitleBarTabs, WidthsAndPlacesByHand) {
    struct Case {
        int area, n, width, first;
    } cases[] = {{240, 2, 117, 2}, {240, 3, 77, 2}, {240, 7, 32, 2}, {480, 2, 237, 2}, {240, 255, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MTitleBarView::tabWidth(c.area, c.n), c.width) << c.n;
        if (c.width > 0) {
            EXPECT_EQ(MTitleBarView::firstTabX(c.area, c.n), c.first) << c.n;
        }
    }
    EXPECT_EQ(MTitleBarView::tabAt(119, 240, 2), 0);
    EXPECT_EQ(MTitleBarView::tabAt(120, 240, 2), 1);
    EXPECT_EQ(MTitleBarView::tabAt(239, 240, 7), 6);
    EXPECT_EQ(MTitleBarView::tabAt(10, 0, 2), -1);
    EXPECT_EQ(MTitleBarView::tabAt(10, 240, 0), -1);
    EXPECT_EQ(MTitleBarView::tabWidth(240, 0), 0);
}

TEST_F(Bars, TitleBarShowsWithTwoWindowsAndADoubleTapCloses) {
    auto* bar = new MTitleBarView;
    EXPECT_EQ(bar->state(0, 0), 0);  // one window: no bar
    services.windows = 2;
    EXPECT_EQ(bar->state(0, 0), 1);
    RECT r{0, 0, 240, 320};
    bar->setRect(&r, 0);
    EXPECT_EQ(bar->viewRect(), (RECT{0, 0, 240, 24}));  // font size + 10
    RECT hint;
    bar->getLayoutHint(&hint);
    EXPECT_EQ(hint.top, 23);
    POINT tab1{180, 10};
    bar->onPenDown(&tab1);
    EXPECT_EQ(app.sent, (std::vector<int>{1025}));
    bar->release();
}

// A second tap on the same tab 10 to 500 ms after the first closes its
// window (776); sooner, later or on the other tab it only switches again.
TEST_F(Bars, ADoubleTapOnATabClosesItsWindowOnlyWithinHalfASecond) {
    services.windows = 2;
    struct Case {
        uint32_t gap;
        int secondX;
        bool closes;
    } cases[] = {{9, 180, false}, {10, 180, true}, {500, 180, true}, {501, 180, false}, {100, 60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gap << " ms, x " << c.secondX);
        auto* bar = new MTitleBarView;
        RECT r{0, 0, 240, 320};
        bar->setRect(&r, 0);
        app.sent.clear();
        services.now = 5000;
        POINT first{180, 10}, second{c.secondX, 10};
        bar->onPenDown(&first);
        services.now += c.gap;
        bar->onPenDown(&second);
        const int switched = c.secondX == 180 ? 1025 : 1024;
        EXPECT_EQ(app.sent, c.closes ? (std::vector<int>{1025, 776}) : (std::vector<int>{1025, switched}));
        bar->release();
    }
}

// The side bar of three tabs: the keys along the bar step (wrapping, with
// the slide direction), the key towards it takes the focus only at the
// page's top and the key away gives it back, for a row at the top and a
// column at the left alike; the pen menu is suppressed only while the bar
// has the focus.
TEST_F(Bars, SideBarKeysStepTheTabsAndMoveTheFocus) {
    struct Case {
        int flag;  // layout: 0 a row at the top, 1 a column at the left
        int towards, away, next, previous;
    };
    for (const Case& c : {Case{0, 0x26, 0x28, 0x27, 0x25}, Case{1, 0x25, 0x27, 0x28, 0x26}}) {
        SCOPED_TRACE(c.flag);
        app.opened.clear();
        app.directions.clear();
        auto* bar = new MSideBarView;
        bar->load({{u"A", u"http://a/", {}}, {u"B", u"http://b/", {}}, {u"C", u"http://c/", {}}});
        bar->layout(c.flag);
        place(bar, RECT{0, 0, 240, 320});
        EXPECT_EQ(bar->getDockSide(), c.flag ? MWindowView::kLeft : MWindowView::kTop);
        bar->markCurrent(u"http://c/");
        EXPECT_EQ(bar->currentTab(), 2);
        // Without the focus the page keeps its keys and its pen menu.
        EXPECT_EQ(bar->onCommand(2565, c.next), -1);
        EXPECT_EQ(bar->onCommand(2592, 0), -1);
        services.atTop = false;
        EXPECT_EQ(bar->onCommand(2565, c.towards), -1);
        services.atTop = true;
        EXPECT_EQ(bar->onCommand(2565, c.towards), 1);
        EXPECT_TRUE(bar->hasFocus());
        EXPECT_EQ(bar->onCommand(2592, 0), 1);
        // Past the last tab: the first, sliding forward; before the first:
        // the last, sliding back.
        EXPECT_EQ(bar->onCommand(2565, c.next), 1);
        EXPECT_EQ(bar->currentTab(), 0);
        EXPECT_EQ(bar->onCommand(2565, c.previous), 1);
        EXPECT_EQ(bar->currentTab(), 2);
        EXPECT_EQ(app.opened, (std::vector<CString>{u"http://a/", u"http://c/"}));
        EXPECT_EQ(app.directions, (std::vector<int>{1, 2}));
        EXPECT_EQ(bar->onCommand(2565, c.away), 1);
        EXPECT_FALSE(bar->hasFocus());
        EXPECT_EQ(bar->onCommand(2592, 0), -1);
        bar->release();
    }
}

// "ext:setsidebar:n" picks tab n unless it is current, and always lets the
// address travel on; the right menu (with the focus only) lists the tabs
// under the bar with the current one checked; a bar built later from the
// same list starts where the first left off; a tap opens its tab.
TEST_F(Bars, SideBarAddressMenuAndSharedState) {
    auto shared = std::make_shared<MSideBarView::Shared>();
    auto* bar = new MSideBarView(shared);
    const std::vector<MBarListEntry> tabs = {
        {u"One", u"http://1/", {}}, {u"Two", u"http://2/", {}}, {u"Three", u"http://3/", {}}};
    bar->load(tabs);
    bar->layout(0);
    place(bar, RECT{0, 0, 240, 320});
    for (const char16_t* url : {u"ext:setsidebar:1", u"ext:setsidebar:1", u"ext:setsidebar:3", u"ext:setsidebar:-1",
                                u"ext:setsidebar:x", u"ext:setsidebar:", u"ext:other:1"})
        EXPECT_EQ(bar->onUrl(url, 0), -1) << CString(url).toUtf8();
    EXPECT_EQ(bar->currentTab(), 1);
    EXPECT_EQ(app.opened, (std::vector<CString>{u"http://2/"}));
    // The service wrote the tabs: they open with its standing, not the user's.
    EXPECT_EQ(app.origins, (std::vector<UrlOrigin>{UrlOrigin::kService}));
    EXPECT_TRUE(app.directions.empty());

    EXPECT_EQ(bar->onCommand(2591, 0), -1);
    EXPECT_TRUE(app.menu.empty());
    ASSERT_EQ(bar->onCommand(2565, 0x26), 1);
    EXPECT_EQ(bar->onCommand(2591, 0), 1);
    ASSERT_EQ(app.menu.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(app.menu[size_t(i)].label, tabs[size_t(i)].text);
        EXPECT_EQ(app.menu[size_t(i)].url, CString::formatted(u"ext:setsidebar:%d", i));
        EXPECT_EQ(app.menu[size_t(i)].flags & kMenuItemChecked, i == 1 ? kMenuItemChecked : 0u) << i;
    }
    EXPECT_EQ(app.menuAt.x, bar->viewRect().left);
    EXPECT_EQ(app.menuAt.y, bar->viewRect().bottom);

    auto* next = new MSideBarView(shared);
    next->load(tabs);
    next->markCurrent(u"http://3/");  // a tab is current already
    EXPECT_EQ(next->currentTab(), 1);
    EXPECT_TRUE(next->hasFocus());
    next->layout(0);
    place(next, RECT{0, 0, 240, 320});
    const RECT third = next->getChild(2)->getRect();
    tap(next, third.left + 2, third.top + 2);
    EXPECT_EQ(app.opened.back(), CString(u"http://3/"));
    EXPECT_EQ(app.directions, (std::vector<int>{1}));
    EXPECT_EQ(bar->currentTab(), 1);  // each view keeps its own marks
    EXPECT_EQ(shared->current.load(), 2);
    next->release();
    bar->release();
}
