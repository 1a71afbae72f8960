// The page object: content size, band search, scrolling, zoom, focus,
// find, text extraction and the changed-field list.
#include <gtest/gtest.h>

#include <random>

#include "layout/control.h"
#include "layout_fixture.h"
#include "support/name_value.h"

using namespace layout_test;

namespace {

// Each test builds a page, calls one family of its methods and compares the results with numbers
// worked out by hand. Regions are addressed by the order in which they were added, counted from
// zero with command regions included; registered resources have an index of their own. Scroll
// position, focus, selection and step index carry over from one expectation to the next, so the
// order of lines within a test matters. Tests that create an MZVPage themselves must end it with
// release(). The last two arguments of box() are sizes, not edges.
MRegion* box(int x, int y, int w, int h) {
    auto* r = new MRegion();
    r->setGeometry(x, y, w, h);
    return r;
}

// The height comes from the lowest bottom edge, not from the last region, and 25 is added only
// when that edge passes the 200 pixel view. In the third case the first box ends at 300 and the
// later ones at 15, which gives 325.
TEST(Page, ContentSize) {
    struct Case {
        std::vector<RECT> boxes;  // x, y, w, h
        int left;
        int height;
        int width;
    } cases[] = {
        {{}, 0, 0, 0},
        {{{0, 0, 10, 200}}, 0, 200, 10},                                  // exactly the view height: nothing added
        {{{0, 0, 10, 201}}, 0, 226, 10},                                  // one pixel taller: 25 more
        {{{0, 0, 50, 300}, {10, 10, 5, 5}, {10, 10, 5, 5}}, 0, 325, 50},  // the walk reaches the tall one
        {{{500, 0, 0, 10}, {10, 20, 50, 10}}, 0, 30, 60},                 // zero-width regions never widen
        {{{0, 0, 10, 10}}, 20, 10, 0},                                    // all left of the view's left edge
    };
    for (auto& c : cases) {
        MZVPage* page = new MZVPage(RECT{c.left, 0, c.left + 100, 200});
        for (auto& b : c.boxes) page->addRegion(box(b.left, b.top, b.right, b.bottom));
        page->layoutHeight(true);
        EXPECT_EQ(page->contentHeight, c.height);
        // Width is the furthest right edge of the regions that have a width: in the fifth case the
        // box at 500 is 0 wide and is passed over, so 10 + 50 = 60 remains.
        EXPECT_EQ(page->contentWidth, c.width);
        EXPECT_EQ(page->isEmpty(), c.boxes.empty());
        page->release();
    }
}

// Owned objects are kept apart from registered resources, so adding one, even an empty pointer,
// must leave resourceCount() at 0. The second half checks which cells a nearest-cell search may
// return.
TEST(Page, OwnedObjectsAndCellsStayOutOfResourceLookups) {
    Page p;
    p.page->addOwnedObject(std::make_unique<CString>(u"kept"));
    p.page->addOwnedObject(std::unique_ptr<CString>());
    EXPECT_EQ(p.page->resourceCount(), 0);
    auto cell = [&](int x, int y, int w) {
        auto* c = new MCellRegion(0, nullptr);
        c->setGeometry(x, y, w, 20);
        return p.page->addRegion(c);
    };
    cell(0, 0, 40);  // too narrow
    // This is index 1, since the narrow cell before it took index 0. Both are 10 away from x 50,
    // one ending at 40 and the other starting at 60, so only the width decides between them.
    int near = cell(60, 0, 60);
    cell(200, 0, 60);
    cell(70, 100, 60);  // outside the band
    EXPECT_EQ(p.page->findNearestCell(50, 0, 30), near);
    EXPECT_EQ(p.page->findNearestCell(150, 0, 150, 30), -1);  // 50 away from both
    // Index 2 is the cell at x 200, 10 away from 190; the cell at 60 ends at 120 and is further
    // off than the 30 allowed.
    EXPECT_EQ(p.page->findNearestCell(190, 0, 30), 2);
}

// With fixedLayout set, layout() must leave both the region's box and the hand-set content height
// alone. It still raises the change counter, by exactly one, so whoever compares counters sees
// that a layout ran.
TEST(Page, FixedLayoutPagesKeepTheirGeometry) {
    Page p;
    MStringRegion* t = p.text(u"ab");
    t->setGeometry(40, 50, 7, 7);
    p.page->fixedLayout = 1;
    p.page->contentHeight = 999;
    uint32_t before = p.page->getChangeCounter();
    p.layout();
    EXPECT_EQ(t->x, 40);
    EXPECT_EQ(p.page->contentHeight, 999);
    EXPECT_EQ(p.page->getChangeCounter(), before + 1);
}

// Every region that meets the band lies in [first, last], on pages in
// reading order and on pages whose regions jump back up (table cells,
// positioned items), and again after regions moved and the page was touched
// (an image that changed a height), and after a re-layout. The range is no wider than
// it must be: every region before it ends above the band and every region
// after it starts below.
TEST(Page, BandSearchCoversEveryRegionInTheBand) {
    // The fixed seed gives the same pages on each run, so a failure can be repeated from the round
    // and pass in its message.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        bool monotone = round % 2 == 0;
        MZVPage* page = new MZVPage(RECT{0, 0, 100, 200});
        int n = int(rng() % 300);
        int y = 0;
        for (int i = 0; i < n; ++i) {
            if (monotone) {
                // The top moves down by 0 to 29 in about one step of three, so many regions share
                // a top. Heights vary from 0 to 39, so bottoms are not in order even here: a tall
                // region can end below several that follow it.
                if (rng() % 3 == 0) y += int(rng() % 30);
            } else {
                y = int(rng() % 800);
            }
            page->addRegion(box(0, y, 10, int(rng() % 40)));
        }
        // Pass 0 searches the page as built, pass 1 after regions were moved and the page touched,
        // pass 2 after a layout. An index kept from an earlier pass would give wrong ranges in the
        // next.
        for (int pass = 0; pass < 3; ++pass) {
            for (int q = 0; q < 20; ++q) {
                // Bands start between -50 and 849, so some begin above the page and some lie
                // wholly below its regions.
                int top = int(rng() % 900) - 50, h = int(rng() % 300);
                int first, last;
                page->findInRectStartEndIndex(top, h, &first, &last);
                for (int i = 0; i < n; ++i) {
                    MRegion* r = page->regionAt(i);
                    // Both edges count as inside: a region that ends exactly at top, or starts
                    // exactly at top + h, must be in the range.
                    if (r->getBottom() >= top && r->y <= top + h) {
                        ASSERT_GE(i, first) << round << " pass " << pass;
                        ASSERT_LE(i, last) << round << " pass " << pass;
                    }
                    const bool outside = r->getBottom() < top || r->y > top + h;
                    // A negative first means that nothing was found, which is right only if each
                    // region lies outside the band.
                    if (first < 0) {
                        ASSERT_TRUE(outside) << round << " pass " << pass;
                    } else if (i < first) {
                        ASSERT_LT(r->getBottom(), top) << round << " pass " << pass;
                    } else if (i > last) {
                        ASSERT_GT(r->y, top + h) << round << " pass " << pass;
                    }
                }
            }
            if (pass == 1) {
                // A re-layout indexes the bands in its own walk.
                page->layout();
                continue;
            }
            for (int i = 0; i < n; ++i)
                if (rng() % 4 == 0) page->regionAt(i)->setGeometry(0, int(rng() % 800), 10, int(rng() % 200));
            // The regions were moved through their own setGeometry(), not through the page, so
            // touch() has to tell the page that its band index is out of date before the next
            // search.
            page->touch();
        }
        if (n == 0) {
            // Both start at 0 so that the -1 values below prove that the call wrote them.
            int first = 0, last = 0;
            page->findInRectStartEndIndex(0, 100, &first, &last);
            EXPECT_EQ(first, -1);
            EXPECT_EQ(last, -1);
        }
        page->release();
    }
}

TEST(Page, ScrollClamping) {
    struct Case {
        int content;
        int request;
        int stored;
        int result;
        int resultX;  // the view is 100 wide: the horizontal maximum is 100 more
    } cases[] = {
        {500, -5, 0, 0, 0},    {500, 0, 0, 1, 1},  {500, 150, 150, 1, 1}, {500, 300, 300, 1, 1},
        {500, 301, 300, 0, 1}, {100, 10, 0, 0, 0}, {100, 0, 0, 1, 1},     {500, INT32_MAX, 300, 0, 0},
    };
    for (auto& c : cases) {
        MZVPage* page = new MZVPage(RECT{0, 0, 100, 200});
        page->contentHeight = c.content;
        page->contentWidth = c.content;
        // The result tells whether the request was within range, not whether the page moved: 0 on
        // a page already at 0 gives 1. With 500 of content and a 200 view the maximum is 300, so
        // 301 is stored as 300 and gives 0.
        EXPECT_EQ(page->setScrollY(c.request), c.result) << c.content << " " << c.request;
        EXPECT_EQ(page->scrollY, c.stored);
        // The same request can be fine sideways: the maximum here is 500 - 100 = 400, so 301 gives
        // 1. Content of 100 just fills the width, so 10 is refused there as well.
        EXPECT_EQ(page->setScrollX(c.request), c.resultX);
        page->release();
    }
}

TEST(Page, ZoomConversionsRoundTrip) {
    // The view is 240 wide and 300 high and does not start at the origin, so a conversion that
    // mixes up left, top and scroll shows in the numbers.
    MZVPage* page = new MZVPage(RECT{5, 30, 245, 330});
    page->fixedLayout = 1;
    page->zoomD = 16;
    page->contentHeight = 2000;
    page->contentWidth = 1000;
    page->setZoom(0);
    page->scrollY = 40;
    page->scrollX = 7;
    // No zoom: page and view differ by the scroll and the top only.
    EXPECT_EQ(page->toZoomed(POINT{100, 100}).x, 93);
    // 100 less the scroll of 40 plus the view's top of 30 is 90. The left edge of 5 plays no part
    // in x: 100 - 7 = 93.
    EXPECT_EQ(page->toZoomed(POINT{100, 100}).y, 90);
    page->setZoom(4);
    EXPECT_TRUE(page->isZoomActive());
    // At n = 4 and d = 16 the scale is 12/16, so the 300 pixel view shows 300 * 16 / 12 = 400 page
    // pixels and the maximum is 1600.
    EXPECT_EQ(page->getMaxScrollY(), 2000 - 300 * 16 / 12);
    // The grid starts below zero so that negative coordinates, where integer division rounds the
    // other way, are covered too.
    for (int x = -50; x < 600; x += 37)
        for (int y = -20; y < 900; y += 53) {
            POINT v = page->toZoomed(POINT{x, y});
            POINT back = page->fromZoomed(v);
            // One view pixel is 16/12 page pixels: the way back may lose that much.
            EXPECT_LE(std::abs(back.x - x), 2) << x << "," << y;
            EXPECT_LE(std::abs(back.y - y), 2) << x << "," << y;
        }
    // n is kept below d, so no conversion divides by zero.
    page->setZoom(16);
    EXPECT_EQ(page->zoomN, 15);
    page->setZoom(-3);
    EXPECT_EQ(page->zoomN, 0);
    page->zoomSuspended = 1;
    // While zoom is suspended, setting a level that was active before must not make it active
    // again.
    page->setZoom(4);
    EXPECT_FALSE(page->isZoomActive());
    EXPECT_TRUE(page->isZoomSuspended());
    page->contentWidth = 360;  // exactly 1.5 x 240: not tall
    EXPECT_FALSE(page->isTall());
    page->contentWidth = 361;
    EXPECT_TRUE(page->isTall());
    page->release();
}

TEST(Page, ScrollRegionIntoView) {
    MZVPage* page = new MZVPage(RECT{0, 0, 100, 200});
    page->addRegion(box(0, 0, 10, 200));  // exactly one view tall
    page->addRegion(box(0, 500, 10, 20));
    page->addRegion(box(0, 900, 10, 20));
    // The lowest bottom is 920, so the content becomes 945 and the maximum scroll 745. The 25
    // added matter below: without them the maximum would be 720, less than the 724 expected for
    // region 2.
    page->layoutHeight(true);
    EXPECT_EQ(page->scrollRegionIntoView(0), 1);
    EXPECT_EQ(page->scrollY, 0);  // already in view
    page->scrollRegionIntoView(1);
    // A region below the view is brought up just far enough for its bottom, 520, to stand 4 pixels
    // above the view's bottom edge.
    EXPECT_EQ(page->scrollY, 520 - 200 + 4);
    page->scrollRegionIntoView(2);
    EXPECT_EQ(page->scrollY, 920 - 200 + 4);
    page->scrollRegionIntoView(0);
    EXPECT_EQ(page->scrollY, 0);
    // There is no region 7: the call reports 0 instead of reading past the end.
    EXPECT_EQ(page->scrollRegionIntoView(7), 0);
    page->release();
}

// A link broken into several runs is one focus stop. Runs 0 to 2 share l1, run 3 has no link and
// run 4 carries l2, so one step forward from 0 lands on 4.
TEST(Page, FocusStopsOncePerResource) {
    Page p;
    MLinkControl l1(u"http://a/"), l2(u"http://b/");
    p.text(u"one ", nullptr, &l1);
    p.text(u"two ", nullptr, &l1);
    p.text(u"three", nullptr, &l1);
    p.text(u"plain");
    p.text(u"other", nullptr, &l2);
    p.layout();
    MZVPage* page = p.page;
    page->focusIndex = 0;
    EXPECT_EQ(page->findNextFocusFromFocus(true), 4);
    page->focusIndex = 4;
    EXPECT_EQ(page->findNextFocusFromFocus(true), -1);  // no wrap
    // Going back lands on the nearest run of the earlier link, its last one, not on the run where
    // that link begins.
    EXPECT_EQ(page->findNextFocusFromFocus(false), 2);
    page->focusIndex = 2;
    EXPECT_EQ(page->findNextFocusFromFocus(false), -1);  // the rest of the same link
    EXPECT_EQ(page->focusLast(), 1);
    EXPECT_EQ(page->focusIndex, 4);
    EXPECT_EQ(page->getFocusedResource(), &l2);
    // An index past the last region must give null from both getters.
    page->focusIndex = 99;
    EXPECT_EQ(page->getFocusedRegion(), nullptr);
    EXPECT_EQ(page->getFocusedResource(), nullptr);
}

TEST(Page, PointSearchPrefersOrdinaryLinks) {
    Page p;
    MLinkControl img(u"img:http://x/i.png"), link(u"http://y/");
    auto* a = p.add(new MRegion(&img));
    auto* b = p.add(new MRegion(&link));
    auto* c = p.add(new MRegion(&img));
    a->setGeometry(0, 0, 50, 50);
    b->setGeometry(10, 10, 10, 10);
    c->setGeometry(60, 0, 10, 10);
    EXPECT_EQ(img.imageLinkMarker(), 999);
    // The point lies in the image link's box, 0 to 50, and in the ordinary link's, 10 to 20; the
    // ordinary one wins. At 40, 40 only the image link is left, so it is found.
    EXPECT_EQ(p.page->findFocusableAt(POINT{15, 15}), 1);
    EXPECT_EQ(p.page->findFocusableAt(POINT{40, 40}), 0);
    EXPECT_EQ(p.page->findFocusableAt(POINT{-5, 15}), -1);  // outside the page
    EXPECT_EQ(p.page->findFocusableAt(POINT{15, 5000}), -1);
    // A kind of -1 accepts any region, while REGION_TEXT in the next call rejects the one at this
    // point.
    EXPECT_EQ(p.page->findRegionAt(POINT{65, 5}, -1), 2);
    EXPECT_EQ(p.page->findRegionAt(POINT{65, 5}, REGION_TEXT), -1);
}

TEST(Page, FindInPage) {
    Page p;
    p.text(u"foo bar foo");
    p.text(u"a foo");
    p.layout();
    // The record is both input and output: each search goes on from the match it holds and
    // overwrites it with the next, so the calls below depend on their order.
    MSelectionRecord rec;
    EXPECT_EQ(p.page->findText(u"", rec, true), 0);
    ASSERT_EQ(p.page->findText(u"foo", rec, true), 1);
    EXPECT_EQ(rec.w[0], 0);
    EXPECT_EQ(rec.w[1], 0);
    // The end is inclusive: "foo" covers characters 0 to 2.
    EXPECT_EQ(rec.w[3], 2);
    ASSERT_EQ(p.page->findText(u"foo", rec, true), 1);
    EXPECT_EQ(rec.w[1], 8);  // the second occurrence on the same run
    ASSERT_EQ(p.page->findText(u"foo", rec, true), 1);
    EXPECT_EQ(rec.w[0], 1);
    EXPECT_EQ(rec.w[1], 2);
    EXPECT_EQ(p.page->findText(u"foo", rec, true), 0);
    EXPECT_EQ(rec.w[0], 1);  // left as it was
    // Backwards from run 1, character 2, the nearest match is the later one in run 0, at character
    // 8, not the one at 0.
    ASSERT_EQ(p.page->findText(u"foo", rec, false), 1);
    EXPECT_EQ(rec.w[0], 0);
    EXPECT_EQ(rec.w[1], 8);
    EXPECT_EQ(p.page->findText(u"zzz", rec, true), 0);
}

TEST(Page, TextExtraction) {
    Page p;
    MLinkControl anchor(u"#sec");
    p.text(u"hello");
    p.cmd(TS_LINE_BREAK);
    p.text(u"world", nullptr, &anchor);
    p.layout();
    MZVPage* page = p.page;
    // The old fragment is there to be replaced: "#sec" resolved against this address must drop
    // "#old", while kPageAddress still returns the address whole.
    page->request().url = u"http://a/b#old";
    CString out;
    EXPECT_TRUE(page->getText(out, page_text::kWholePage));
    EXPECT_EQ(out, CString(u"hello\nworld"));
    EXPECT_FALSE(page->getText(out, page_text::kSelection));  // no selection
    // The first pair is the start region and character, the second the end region and its last
    // character, inclusive: "hello" from 1 gives "ello", "world" up to 2 gives "wor", and the
    // break between them becomes a newline.
    page->selection.w[0] = 0;
    page->selection.w[1] = 1;
    page->selection.w[2] = 2;
    page->selection.w[3] = 2;
    EXPECT_TRUE(page->getText(out, page_text::kSelection));
    EXPECT_EQ(out, CString(u"ello\nwor"));
    page->focusIndex = 2;
    EXPECT_TRUE(page->getText(out, page_text::kFocusedLink));
    EXPECT_EQ(out, CString(u"http://a/b#sec"));
    EXPECT_TRUE(page->getText(out, page_text::kFocusedElement));
    EXPECT_EQ(out, CString(u"world"));
    EXPECT_TRUE(page->getText(out, page_text::kPageAddress));
    EXPECT_EQ(out, CString(u"http://a/b#old"));
    // The focused region is a text link, so there is no image to report; 7 in the next call is not
    // a known kind and must fail as well.
    EXPECT_FALSE(page->getText(out, page_text::kFocusedImage));
    EXPECT_FALSE(page->getText(out, 7));
}

TEST(Page, SelectionFromPenPoints) {
    Page p;
    p.text(u"abcdef");
    p.cmd(TS_LINE_BREAK);
    p.text(u"ghijkl");
    p.layout();
    MZVPage* page = p.page;
    // Pen from the third character of the second run up to the second of the first.
    page->selection.w[4] = 3 + 6 * 2 + 1;
    page->selection.w[5] = 15;
    page->selection.w[6] = 3 + 6 + 1;
    page->selection.w[7] = 4;
    page->updateSelection();
    // The pen moved upwards, yet the stored range runs in reading order: the end point becomes the
    // start. The second run is region 2 because the line break is region 1.
    EXPECT_EQ(page->selection.w[0], 0);
    EXPECT_EQ(page->selection.w[1], 1);
    EXPECT_EQ(page->selection.w[2], 2);
    EXPECT_EQ(page->selection.w[3], 2);
    CString out;
    EXPECT_TRUE(page->getText(out, page_text::kSelection));
    EXPECT_EQ(out, CString(u"bcdef\nghi"));
}

TEST(Page, ChangedFieldsAndVisitStates) {
    Page p;
    MZVPage* page = p.page;
    // Wraps a field in a control and registers it, then hands back the bare field so that the test
    // can change it directly. The page's collecting goes by registered resources; none of these
    // controls is placed as a region.
    auto add = [&](MHtmlControl* f) {
        auto* c = new MControl(f);
        page->registerResource(c);
        return f;
    };
    MHtmlControl* text = add(new MHtmlControl(u"t", u"old", 1, 0, 0));
    MHtmlControl* boxOn = add(new MHtmlControl(u"c", u"v", 2, 2, 0));
    MHtmlControl* boxOff = add(new MHtmlControl(u"d", u"v", 3, 2, 1));
    MHtmlControl* radioOn = add(new MHtmlControl(u"r", u"1", 4, 3, 0));
    MHtmlControl* radioOff = add(new MHtmlControl(u"r", u"2", 5, 3, 1));
    auto* select = static_cast<MHtmlSelect*>(add(new MHtmlSelect(u"s", 6, 1)));
    MHtmlControl* button = add(new MHtmlControl(u"b", u"go", 7, 4, 0));
    MHtmlControl* keyless = add(new MHtmlControl(u"", u"x", 0, 0, 0));
    add(new MHtmlControl(u"same", u"v", 8, 0, 0));
    for (auto* o : {u"a", u"b", u"c"}) select->addOption(o, nullptr, nullptr, false);
    // Everything but "same" is changed from its starting state here. The list must hold only what
    // differs, so "same" may not appear.
    text->setValue(u"new");
    boxOn->setState(1);
    boxOff->setState(0);
    radioOn->setState(1);
    radioOff->setState(0);
    select->setSelectedIndex(0);
    // The select keeps both choices, 0 and 2, which come out as "0,2,", each index followed by a
    // comma.
    select->setSelectedIndex(2);
    button->setValue(u"x");
    keyless->setValue(u"y");
    NameValueList list;
    page->collectChangedFields(list);
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < list.count(); ++i) got.emplace_back(list.nameAt(i).toUtf8(), list.valueAt(i).toUtf8());
    // Entries are keyed by the control's number, not its name, in order of registration. A box
    // reports "check" or "n"; the radio that was switched off (5) and the button (7) give no entry
    // although both changed.
    std::vector<std::pair<std::string, std::string>> want{
        {"1", "new"}, {"2", "check"}, {"3", "n"}, {"4", "check"}, {"6", "0,2,"}};
    EXPECT_EQ(got, want);
    NameValueList again;
    // Collecting also takes the present values as the new starting point, so a second call without
    // changes in between finds nothing.
    page->collectChangedFields(again);
    EXPECT_EQ(again.count(), 0);  // committed

    MLinkControl link(u"http://v/");
    p.text(u"v", nullptr, &link);
    uint32_t counter = page->getChangeCounter();
    CString other(u"http://other/");
    // When no link has the address, the result is 0 and the counter stays put.
    EXPECT_EQ(page->setLinkVisitState(&other, 1), 0);
    EXPECT_EQ(page->getChangeCounter(), counter);
    EXPECT_EQ(page->setLinkVisitState(nullptr, 1), 0);
    CString url(u"http://v/");
    EXPECT_EQ(page->setLinkVisitState(&url, 1), 1);
    // The state passed in and the one stored on the link differ: 1 is stored as 3, and 3 further
    // down as 0.
    EXPECT_EQ(link.state, 3);
    EXPECT_GT(page->getChangeCounter(), counter);
    page->setLinkVisitState(&url, 3);
    EXPECT_EQ(link.state, 0);
}

// Stepping walks from the item next to the index in either direction, moves
// the index onto the first match and leaves it alone when none is left.
TEST(Page, StepsFindTheNextMatchEitherWay) {
    Page p;
    MZVPage* page = p.page;
    auto* ctl = new MControl(new MHtmlControl(u"name", u"42", CString(u"q"), 0));
    auto* radio = new MControl(new MHtmlControl(u"grp", u"yes", 3, 3, 1));
    auto* form = new MHtmlForm(u"/f", false, u"", u"", false);
    page->registerResource(ctl);
    page->registerResource(radio);
    page->registerResource(form);
    // The regions are 0 text, 1 break, 2 the control's holder and 3 break; the resources
    // registered above are 0 ctl, 1 radio and 2 form. The same variable i counts in one list or
    // the other, depending on the method called.
    MStringRegion* text = p.text(u"x");
    MTypesetRegion* first = p.cmd(TS_LINE_BREAK);
    MRegion* holder = p.add(new MRegion(ctl));
    MTypesetRegion* second = p.cmd(TS_LINE_BREAK);

    // Starting at -1 makes region 0 the first candidate of a forward step.
    int i = -1;
    EXPECT_EQ(page->stepToRegionOfKind(&i, REGION_COMMAND, true), first);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(page->stepToRegionOfKind(&i, REGION_COMMAND, true), second);
    EXPECT_EQ(page->stepToRegionOfKind(&i, REGION_COMMAND, true), nullptr);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(page->stepToRegionOfKind(&i, REGION_COMMAND, false), first);
    EXPECT_EQ(page->stepToRegionOfKind(&i, -1, false), text);
    EXPECT_EQ(page->stepToRegionOfKind(&i, -1, false), nullptr);
    EXPECT_EQ(i, 0);

    i = -1;
    EXPECT_EQ(page->stepToResource(&i, -1, true), ctl);  // regions without a resource are passed
    EXPECT_EQ(i, 2);
    EXPECT_EQ(holder->getResource(), ctl);
    EXPECT_EQ(page->stepToResource(&i, -1, true), nullptr);

    // One past the last resource, so that the first step back looks at resource 2, the form.
    i = 3;
    EXPECT_EQ(page->stepToRegisteredResource(&i, -1, false), form);
    EXPECT_EQ(page->stepToRegisteredResource(&i, -1, false), radio);
    EXPECT_EQ(i, 1);
    i = -1;
    // Kind 3 is the radio's, so ctl at index 0 is passed over.
    EXPECT_EQ(page->stepToField(&i, 3, true), radio->getField());
    EXPECT_EQ(i, 1);
    EXPECT_EQ(page->stepToField(&i, -1, true), nullptr);  // the form has no field
    EXPECT_EQ(page->stepToField(&i, -1, false), ctl->getField());
    EXPECT_EQ(i, 0);
}

TEST(Page, FieldLookupsAndFocusRestore) {
    Page p;
    MZVPage* page = p.page;
    auto* field = new MHtmlControl(u"name", u"42", CString(u"q"), 0);
    auto* ctl = new MControl(field);
    page->registerResource(ctl);
    auto* radio = new MControl(new MHtmlControl(u"grp", u"yes", 3, 3, 1));
    page->registerResource(radio);
    auto* form = new MHtmlForm(u"/f", false, u"", u"", false);
    form->setId(3);
    page->registerResource(form);
    p.text(u"x");
    p.add(new MRegion(ctl));
    // Starts at 0 so that the 42 below can only come from the call, which turns the field's text
    // into a number.
    int v = 0;
    EXPECT_TRUE(page->getFieldIntValue(u"q", &v));
    EXPECT_EQ(v, 42);
    EXPECT_EQ(page->findResource(u"name"), field);  // by name when no id matches
    EXPECT_TRUE(page->setControlValue(u"q", u"7"));
    EXPECT_EQ(field->getValue(), CString(u"7"));
    EXPECT_FALSE(page->setControlValue(u"nope", u"7"));
    CString checked;
    EXPECT_EQ(page->getCheckedValue(u"grp", checked), 1);
    EXPECT_EQ(checked, CString(u"yes"));
    // Forms are looked up by "id" followed by their number, here the 3 given to setId().
    EXPECT_EQ(page->findForm(u"id3"), form);
    EXPECT_EQ(page->findForm(u"id0"), nullptr);  // the control is no form
    CString action;
    // The action id is taken from the field itself and then looked up, so the test holds whatever
    // its format is.
    field->getActionId(action);
    EXPECT_EQ(page->findFieldByActionId(action), field);
    // The field exists but is not a select, so it has no selected index.
    EXPECT_EQ(page->getSelectedIndexByName(u"q"), -1);

    EXPECT_EQ(page->restoreFocusByCid(MFocusRecord{u"0", 0, 0}), 0);
    EXPECT_EQ(page->restoreFocusByCid(MFocusRecord{u"", 0, 0}), 0);
    EXPECT_EQ(page->restoreFocusByCid(MFocusRecord{u"zz", 0, 0}), 0);
    EXPECT_EQ(page->restoreFocusByCid(MFocusRecord{u"name", 0, 0}), 1);
    // Focus is a region index: the control is resource 0 but sits in region 1, after the text.
    EXPECT_EQ(page->focusIndex, 1);
}

}  // namespace
