// Box edges, background blocks and their drawing, and page placement.
#include <gtest/gtest.h>

#include "layout/page_skin.h"
#include "layout_fixture.h"
#include "render/gif_writer.h"
#include "render/image.h"
#include "render/drawer.h"
#include "render/paint_record.h"

using namespace layout_test;

namespace {

// A 30 by 20 GIF of one colour.
std::shared_ptr<MImage> solidPicture(uint32_t rgb) {
    giftest::Picture pic;
    pic.screenW = 30;
    pic.screenH = 20;
    pic.globalTable = {0x000000, rgb};
    giftest::FrameSpec f;
    f.width = 30;
    f.height = 20;
    f.pixels.assign(600, 1);
    pic.frames.push_back(f);
    return std::shared_ptr<MImage>(MImage::create(giftest::write(pic)));
}

TEST(Regions, BoxEdgesNarrowTheLinesAndRestoreThem) {
    Page p;
    MCSSMarginPaddingStyle saved, open;
    saved.setPadding(3);
    saved.setInsets(0);
    saved.setMargin(0);
    open.margin[kSideLeft] = 10;
    open.margin[kSideRight] = 20;
    open.padding[kSideLeft] = 4;
    p.text(u"a");
    p.cmd(TS_PARAGRAPH);
    p.add(new MTypesetMarginPaddingRegion(*p.page->styleRecords().share(MBoxEdgeStyle{saved, open})));
    MStringRegion* inside = p.text(u"bbbbbbbbbbbbbbbbbbbb");
    p.cmd(TS_PARAGRAPH);
    MCSSMarginPaddingStyle close = open;
    close.opening = 0;
    saved.opening = 0;
    p.add(new MTypesetMarginPaddingRegion(*p.page->styleRecords().share(MBoxEdgeStyle{saved, close})));
    MStringRegion* after = p.text(u"c");
    p.layout();
    // Inside: left 10, width 70, left padding 4, right indent 3: x 14 to 77.
    EXPECT_EQ(inside->x, 14);
    EXPECT_EQ(lineEnds(inside), (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(inside->lineTable()[1], 14);
    EXPECT_EQ(inside->getRight(), 77);
    EXPECT_EQ(after->x, 3);
    EXPECT_EQ(after->y, inside->getBottom() + 2);
}

// A box edge does the gaps after it (an opening edge its top margin and
// padding, a closing one the gap it was given) as gap commands of their own
// would: the same layout of everything around it, at any width, with the
// edge standing where the last of those commands would stand.
TEST(Regions, BoxEdgesDoTheirGapsAsGapCommandsWould) {
    struct Case {
        const char* name;
        int marginLeft, marginTop, paddingTop, gapAfter;
        int align;            // text align before the box
        bool aboveLineTop;    // a negative gap first: the edge stands above the line's top
        bool hidden;          // the box between hide marks
        bool breakAfterEdge;  // a paragraph right after the opening edge
        bool endsInside;      // the page ends after the opening edge
    };
    const Case cases[] = {
        {"plain", 0, 7, 5, 4, 0, false, false, false, false},
        {"right aligned, the edge ends the line", 30, 7, 5, 4, ALIGN_TEXT_RIGHT, false, false, true, false},
        {"centred, one gap", 30, 0, 5, 0, ALIGN_TEXT_CENTER, false, false, true, false},
        {"above the line top", 30, 7, 0, 4, ALIGN_TEXT_RIGHT, true, false, true, false},
        {"hidden", 10, 7, 5, 4, 0, false, true, false, false},
        {"the page ends inside", 10, 7, 5, 0, 0, false, false, false, true},
    };
    for (const Case& k : cases) {
        for (int width : {100, 40}) {
            SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(width));
            // merged: the edges do the gaps; separate: edges without them,
            // then gap commands.
            auto build = [&](Page& p, bool merged) {
                MCSSMarginPaddingStyle saved, box;
                saved.setPadding(3);
                saved.setInsets(0);
                saved.setMargin(0);
                box.margin[kSideLeft] = k.marginLeft;
                box.padding[kSideLeft] = 4;
                if (merged) {
                    box.margin[kSideTop] = k.marginTop;
                    box.padding[kSideTop] = k.paddingTop;
                }
                box.opening = 1;
                p.text(u"aaaa");
                if (k.align) p.cmd(TS_TEXT_ALIGN, k.align);
                if (k.aboveLineTop) p.cmd(TS_VERTICAL_GAP, -5);
                if (k.hidden) p.cmd(TS_HIDE_MARK, 0);
                p.add(new MTypesetMarginPaddingRegion(*p.page->styleRecords().share(MBoxEdgeStyle{saved, box})));
                if (!merged) {
                    if (k.marginTop > 0) p.cmd(TS_VERTICAL_GAP, k.marginTop);
                    if (k.paddingTop > 0) p.cmd(TS_VERTICAL_GAP, k.paddingTop);
                }
                if (k.endsInside) return;
                if (k.breakAfterEdge) p.cmd(TS_PARAGRAPH);
                p.text(u"bbbbbb");
                if (k.hidden) p.cmd(TS_HIDE_MARK, 1);
                saved.opening = box.opening = 0;
                p.add(new MTypesetMarginPaddingRegion(
                    *p.page->styleRecords().share(MBoxEdgeStyle{saved, box, merged ? k.gapAfter : 0})));
                if (!merged && k.gapAfter > 0) p.cmd(TS_VERTICAL_GAP, k.gapAfter);
                p.cmd(TS_BLOCK_ANCHOR);
                p.text(u"cc");
            };
            Page merged(width), separate(width);
            build(merged, true);
            build(separate, false);
            merged.layout();
            separate.layout();
            EXPECT_EQ(merged.page->contentHeight, separate.page->contentHeight);
            auto& a = merged.page->regionsRef();
            auto& b = separate.page->regionsRef();
            size_t j = 0;
            for (size_t i = 0; i < a.size(); ++i, ++j) {
                ASSERT_LT(j, b.size());
                SCOPED_TRACE("region " + std::to_string(i));
                auto* edge = dynamic_cast<MTypesetMarginPaddingRegion*>(a[i]);
                const int gaps = edge ? edge->carriedGaps(&merged.page->styleRecords()) : 0;
                EXPECT_EQ(a[i]->y, b[j]->y);
                EXPECT_EQ(a[i]->isDisabled(), b[j]->isDisabled());
                // The edge stands where its last gap command stood.
                j += size_t(gaps);
                ASSERT_LT(j, b.size());
                EXPECT_EQ(a[i]->getRight(), b[j]->getRight());
                EXPECT_EQ(a[i]->getBottom(), b[j]->getBottom());
                if (!edge) {
                    EXPECT_EQ(a[i]->x, b[j]->x);
                }
            }
            EXPECT_EQ(j, b.size());
        }
    }
}

TEST(Regions, BackgroundBlocksSpanTheirRegions) {
    Page p;
    p.text(u"a");
    p.cmd(TS_PARAGRAPH);
    MStringRegion* b = p.text(u"b");
    p.cmd(TS_PARAGRAPH);
    p.cmd(TS_HIDE_MARK, 0);
    p.text(u"hidden");
    p.cmd(TS_HIDE_MARK, 1);
    auto* block = new MBackground(2, 3, 0x00FF00);
    auto* empty = new MBackground(3, 3, 0x00FF00);
    auto* overHidden = new MBackground(2, 6, 0x00FF00);
    auto* outside = new MBackground(70000, 70001, 0x00FF00);  // past any page: no crash, no size
    for (auto* f : {block, empty, overHidden, outside}) p.page->addFloatingItem(f);
    p.layout();
    EXPECT_EQ(block->y, b->y);
    EXPECT_EQ(block->height, 10);
    EXPECT_EQ(block->x, 0);
    EXPECT_EQ(block->width, 100);
    EXPECT_EQ(empty->height, 0);
    EXPECT_EQ(overHidden->height, 0);
    EXPECT_EQ(outside->height, 0);
}

TEST(Regions, CssBackgroundDrawsFillAndBorders) {
    Page p;
    p.text(u"a");
    MCSSBoxStyle style;
    style.left().width = 3;
    style.left().color = 0xFF0000;
    style.left().text = u"solid";
    style.left().interpret();
    style.top().color = 0x0000FF;  // width 1 after interpret, but style none: not drawn
    style.top().interpret();
    MCSSBKStyle bk;
    bk.color = 0x00FF00;
    auto* bg = new MCSSBackground(0, 1, p.page->styleRecords().share(MCSSBackground::clamped(style)).get(),
                                  p.page->styleRecords().share(bk).get());
    p.page->addFloatingItem(bg);
    p.layout();
    ASSERT_GT(bg->height, 5);
    MDrawer d(RECT{0, 0, 100, 40});
    MPaintRecord rec;
    rec.clip = RECT{0, 0, 100, 40};
    p.page->paint(&d, &rec);
    platform::Surface* s = d.getSurface();
    EXPECT_EQ(s->pixel(bg->x + 1, bg->y + 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(s->pixel(bg->x + 50, bg->y) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(s->pixel(bg->x + 90, bg->y + 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(bg->getKind(), REGION_CSS_BACKGROUND);
}

TEST(Regions, DeliveredImagesTakeTheirOwnSize) {
    std::shared_ptr<MImage> image = solidPicture(0xFFFFFF);
    Page p;
    auto* byUrl = p.add(new MImageRegion(u"http://x/a.gif", u"", 0, 0, false));
    auto* byId = p.add(new MImageRegion(u"", u"", 0, 0, false, 7));
    auto* sized = p.add(new MImageRegion(u"http://x/a.gif", u"", 60, 40, false));
    auto* other = p.add(new MImageRegion(u"http://x/b.gif", u"", 5, 5, false));
    uint32_t counter = p.page->getChangeCounter();
    p.page->deliverImageByUrl(image, u"http://x/a.gif");
    p.page->deliverImageById(image, 7);
    p.page->deliverImageById(image, -1);  // "no request" never matches
    EXPECT_GT(p.page->getChangeCounter(), counter);
    p.layout();
    EXPECT_EQ(byUrl->width, 30);
    EXPECT_EQ(byUrl->height, 20);
    EXPECT_TRUE(byUrl->loaded);
    EXPECT_EQ(byId->image(), image);
    EXPECT_EQ(byId->width, 30);
    EXPECT_EQ(sized->width, 60);  // an explicit size stays
    EXPECT_EQ(other->image(), nullptr);
    EXPECT_EQ(byId->x, byUrl->getRight() + 3);  // item spacing
    MDrawer d(RECT{0, 0, 100, 60});
    d.fillRectColor(RECT{0, 0, 100, 60}, 0xFF808080);
    MPaintRecord rec;
    rec.clip = RECT{0, 0, 100, 60};
    p.page->paint(&d, &rec);
    EXPECT_EQ(d.getSurface()->pixel(byUrl->x + 5, byUrl->y + 5) & 0xFFFFFF, 0xFFFFFFu);
}

// A picture without a size is drawn at 0x0 until it comes; once it has come
// it shows. One that never comes and has no alt text keeps a frame the size
// of the "not available" icon: a link it carries can still be seen and
// tapped.
TEST(Regions, APictureShowsWhenItComesAndAFailedOneKeepsAFrame) {
    std::shared_ptr<MImage> image = solidPicture(0x0000FF);
    Page p;
    auto* late = p.add(new MImageRegion(u"http://x/a.gif", u"", 0, 0, false));
    auto* failedAlt = p.add(new MImageRegion(u"http://x/b.gif", u"Gone", 0, 0, false));
    auto* failedBare = p.add(new MImageRegion(u"http://x/c.gif", u"", 0, 0, false));
    p.layout();
    MDrawer d(RECT{0, 0, 100, 60});
    MPaintRecord rec;
    rec.clip = RECT{0, 0, 100, 60};
    p.page->paint(&d, &rec);
    EXPECT_EQ(late->width, 0);
    EXPECT_TRUE(late->isHidden());  // drawn before it came
    EXPECT_EQ(failedBare->width, 0);

    late->setImageByUrl(image, u"http://x/a.gif");
    failedAlt->failed = 1;
    failedBare->failed = 1;
    p.layout();
    d.fillRectColor(RECT{0, 0, 100, 60}, 0xFFFFFFFF);
    p.page->paint(&d, &rec);
    EXPECT_FALSE(late->isHidden());
    EXPECT_EQ(late->width, 30);
    EXPECT_EQ(d.getSurface()->pixel(late->x + 5, late->y + 5) & 0xFFFFFF, 0x0000FFu);
    // (Its alt text needs the application's font: the program's own run
    // shows it.)
    EXPECT_EQ(failedAlt->getText(), u"Gone");
    const int icon = MPageSkin::get().indicatorSize;
    EXPECT_EQ(failedBare->width, icon + 2);
    EXPECT_EQ(failedBare->height, icon + 2);
    EXPECT_FALSE(failedBare->isHidden());
    // Its frame is drawn: the corner is not the background.
    EXPECT_NE(d.getSurface()->pixel(failedBare->x, failedBare->y) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(Page, PlacementAndWellInView) {
    MZVPage* page = new MZVPage(RECT{0, 0, 100, 200});
    auto add = [&](int y, int h) {
        auto* r = new MRegion();
        r->setGeometry(0, y, 10, h);
        return page->addRegion(r);
    };
    int a = add(190, 20), b = add(400, 20), c = add(500, 20);
    add(980, 20);
    page->layoutHeight(true);
    struct Case {
        int index, mode, result, scroll;
    } cases[] = {{c, 2, 1, 500}, {c, 3, 1, 300}, {c, 4, 1, 410}, {c, 9, 0, 410}, {99, 2, 0, 410}, {a, 3, 1, 0}};
    for (auto& k : cases) {
        EXPECT_EQ(page->placeRegion(k.index, k.mode), k.result) << k.index << " " << k.mode;
        EXPECT_EQ(page->scrollY, k.scroll) << k.index << " " << k.mode;
    }
    page->scrollY = 0;
    EXPECT_TRUE(page->isRegionWellInView(page->regionAt(a), false));
    EXPECT_FALSE(page->isRegionWellInView(page->regionAt(a), true));  // cut by the bottom edge
    EXPECT_TRUE(page->isRegionWellInView(page->regionAt(b), true));   // far below: far enough to jump
    EXPECT_TRUE(page->isRegionVisible(page->regionAt(a), true));
    EXPECT_FALSE(page->isRegionVisible(page->regionAt(b), true));
    auto* anchor = new MInsideLinkRegion(u"", u"sec2");
    anchor->setGeometry(0, 450, 0, 0);
    page->addRegion(anchor);
    EXPECT_EQ(page->restoreState(u"sec2", 0), 1);
    EXPECT_EQ(page->scrollY, 450);
    EXPECT_EQ(page->restoreState(u"none", 0), 0);
    page->release();
}

}  // namespace
