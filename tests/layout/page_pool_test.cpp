// Where a page's regions and text live: the page's pool (blocks given back
// with the page), and style records shared between box regions.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include "layout/type_set.h"
#include "layout/type_set_info.h"
#include "layout/html_form.h"
#include "layout/string_region.h"
#include "layout/table.h"
#include "layout_fixture.h"
#include "render/font.h"

using namespace layout_test;

TEST(PagePool, KeptTextStaysPutAcrossBlocksAndAlignmentHolds) {
    MPagePool pool;
    std::vector<std::pair<std::u16string_view, std::u16string>> kept;
    // Enough text for many blocks, with one piece larger than any block.
    for (int i = 0; i < 3000; ++i) {
        std::u16string s = std::u16string(size_t(1 + i % 97), char16_t(u'a' + i % 26)) + u"\u624B\u673A";
        if (i == 1500) s.assign(700000, u'\u65B0');
        kept.emplace_back(pool.keepText(s), s);
        void* p = pool.allocate(24, 8);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    }
    for (const auto& [view, text] : kept) ASSERT_EQ(view, text);
    EXPECT_GT(pool.bytesHeld(), 1400000u);
    EXPECT_TRUE(pool.keepText(u"").empty());
    pool.reset();
    EXPECT_EQ(pool.bytesHeld(), 0u);
    EXPECT_EQ(pool.keepText(u"again"), u"again");
}

// A page filled by the typesetter takes its regions and their text from its
// pool; clearing it gives the blocks back, and it can be filled again (the
// sanitizers see any region used after its block went).
TEST(PagePool, TypesetPageFillsClearsAndRefills) {
    MFontCache::setFixedMetrics(6, 10);
    Page page(240, 400);
    for (int round = 0; round < 2; ++round) {
        {
            MTypeSet ts;
            ts.begin(page.page, fixedFont(), 240, 2);
            for (int i = 0; i < 400; ++i) {
                ts.appendText(CString::formatted(u"run %d \u65B0\u95FB weather news", i));
                if (i % 7 == 0) ts.addParagraph();
                if (i % 50 == 0) ts.addLink(CString(u"link"), CString(u"http://a/b"), -1);
                if (i % 40 == 0) {
                    // Boxes, divisions and tables take their markers from the
                    // pool as well.
                    MCSSBoxStyle box;
                    box.box.setMargin(2);
                    MCSSBKStyle bk;
                    bk.color = 0xeeeeee;
                    ts.openStyledBlock(box, bk);
                    ts.beginDiv(CString(), false, CString(u"d"), true);
                    ts.beginTable(WIDTH_AUTO, 0, -1, 0x000000);
                    ts.beginTableRow();
                    for (int c = 0; c < 2; ++c) {
                        ts.addTableCell(1, 1, WIDTH_AUTO, 0, 0xffffcc, -1);
                        ts.appendText(CString::formatted(u"cell %d", c));
                        ts.endTableCell();
                    }
                    ts.closeTable();
                    ts.addInsideLink(CString(u"anchor"), CString(u"a"));
                    ts.endDiv(CString(u"d"));
                    ts.endBlock();
                }
            }
            ts.finishPage();
        }
        EXPECT_GT(page.page->pool().bytesHeld(), 0u);
        std::vector<CString> texts;
        for (int i = 0; i < page.page->regionCount(); ++i)
            if (page.page->regionAt(i)->getKind() == REGION_TEXT) texts.push_back(page.page->regionAt(i)->getText());
        ASSERT_EQ(texts.size(), 408u + 10 * 2);
        EXPECT_EQ(texts[0], CString(u"run 0 \u65B0\u95FB weather news"));
        EXPECT_EQ(texts.back(), CString(u"run 399 \u65B0\u95FB weather news"));
        page.page->layout();  // the runs read their pooled text again
        CString all;
        ASSERT_TRUE(page.page->getText(all, page_text::kWholePage));
        EXPECT_GE(all.Find(u"run 399"), 0);
        int cells = 0;
        for (int i = 0; i < page.page->regionCount(); ++i) {
            const MRegion* r = page.page->regionAt(i);
            if (r->getKind() != REGION_TABLE_CELL) continue;
            ++cells;
            EXPECT_GT(r->width, 0);
        }
        EXPECT_EQ(cells, 20);
        page.page->clear();
        EXPECT_EQ(page.page->pool().bytesHeld(), 0u);
        EXPECT_EQ(page.page->regionCount(), 0);
    }
    MFontCache::setFixedMetrics(0, 0);
}

// A page cleared while its typesetter still holds an open block (the
// markup never closed it): the block is still the typesetter's, which
// ends it whole (the leak checker sees a block or its style records left
// behind, and a block made in the cleared pool read after the clear).
TEST(PagePool, PageClearedUnderAnOpenBlock) {
    MFontCache::setFixedMetrics(6, 10);
    Page page(240, 400);
    {
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        MCSSBKStyle bk;
        bk.color = 0xddeeff;
        ts.openStyledBlock(MCSSBoxStyle(), bk);
        ts.beginBackground(0x123456, false);
        ts.appendText(CString(u"inside an open block"));
        page.page->clear();
    }
    {
        // Ended after the clear: the styled block the clear took is not read
        // again, the plain one inside it ends as before.
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        MCSSBKStyle bk;
        bk.color = 0xddeeff;
        ts.openStyledBlock(MCSSBoxStyle(), bk);
        ts.beginBackground(0x123456, false);
        ts.appendText(CString(u"inside an open block"));
        page.page->clear();
        ts.appendText(CString(u"after the clear"));
        ts.endBlock();
        ts.endBlock();
    }
    {
        // Blocks left open on a page that was not cleared go with the
        // typesetter (the leak checker sees one left behind).
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        MCSSBKStyle bk;
        bk.color = 0xddeeff;
        ts.openStyledBlock(MCSSBoxStyle(), bk);
        ts.appendText(CString(u"never closed"));
    }
    EXPECT_GT(page.page->regionCount(), 0);
    MFontCache::setFixedMetrics(0, 0);
}

// Styled blocks, block and inline alike, are made in the page's pool: a
// page of many boxes holds none of them on the heap.
TEST(PagePool, StyledBlocksComeFromThePool) {
    MFontCache::setFixedMetrics(6, 10);
    Page page(240, 400);
    {
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        MCSSBKStyle bk;
        bk.color = 0xddeeff;
        ts.openStyledBlock(MCSSBoxStyle(), bk);
        ts.appendText(CString(u"in a box"));
        ts.openInlineBackground(MCSSBoxStyle(), bk);
        ts.appendText(CString(u"in a span"));
        ts.endBlock();
        ts.endBlock();
    }
    auto g = page.page->lock();
    int styled = 0;
    for (const MRegion* r : page.page->floatingRef()) {
        if (r->getKind() != REGION_CSS_BACKGROUND) continue;
        ++styled;
        EXPECT_TRUE(r->inPool());
    }
    EXPECT_EQ(styled, 2);
    MFontCache::setFixedMetrics(0, 0);
}

TEST(PagePool, RegionsFromHeapAndPoolBothDelete) {
    MPagePool pool;
    MResource link, other;
    MRegion* pooled = MStringRegion::create(&pool, u"pooled text of a run", nullptr, 0, &link, -1, false);
    MRegion* heap = MStringRegion::create(CString(u"heap text of a run"), nullptr, 0, &link, -1, false);
    MRegion* plain = new (pool) MTypesetRegion(TS_LINE_BREAK, 0);
    EXPECT_EQ(pooled->getText(), CString(u"pooled text of a run"));
    EXPECT_EQ(heap->getText(), CString(u"heap text of a run"));
    // Where a region came from never shows in its resource.
    for (MRegion* r : {pooled, heap}) {
        EXPECT_EQ(r->rawResource(), &link);
        EXPECT_EQ(r->getResource(), &link);
        r->setResource(&other);
        EXPECT_EQ(r->rawResource(), &other);
        r->setResource(nullptr);
        EXPECT_FALSE(r->hasResource());
    }
    EXPECT_FALSE(plain->hasResource());
    delete pooled;  // nothing given back until the pool goes
    delete plain;
    delete heap;  // freed at once (a leak or a bad free shows under the sanitizers)
}

// A command keeps its code and value in the word that holds a region's
// flags: setting and clearing the flags, or giving it a resource, changes
// neither, and the flags of a region with a resource leave the resource be.
TEST(PagePool, CommandsKeepCodeAndValueBesideTheFlags) {
    struct Case {
        int code;
        int32_t value, kept;
    };
    const Case cases[] = {
        {TS_LINE_BREAK, 0, 0},
        {TS_VERTICAL_GAP, -40000, -kMaxPageLength},  // lengths are clamped
        {TS_HORIZONTAL_GAP, 40000, kMaxPageLength},
        {TS_TEXT_ALIGN, ALIGN_TEXT_CENTER, ALIGN_TEXT_CENTER},  // words are not
        {TS_ALIGNMENT, int32_t(0xF0000008u), int32_t(0xF0000008u)},
        {TS_HIDE_MARK, -1, -1},
        {-3, 5, 5},  // an unknown code stays unknown
        {0x7FFF, 1, 1},
    };
    MPagePool pool;
    MResource link;
    for (const Case& k : cases) {
        for (bool pooled : {false, true}) {
            SCOPED_TRACE(std::to_string(k.code) + (pooled ? " pooled" : " heap"));
            MTypesetRegion* r =
                pooled ? new (pool) MTypesetRegion(k.code, k.value) : new MTypesetRegion(k.code, k.value);
            EXPECT_EQ(r->inPool(), pooled);
            for (int flags = 0; flags < 4; ++flags) {
                r->setHidden(flags & 1);
                r->setDisabled(flags & 2);
                r->setResource(&link);
                EXPECT_EQ(r->code(), k.code);
                EXPECT_EQ(r->value(), k.kept);
                EXPECT_EQ(r->isHidden(), (flags & 1) != 0);
                EXPECT_EQ(r->isDisabled(), (flags & 2) != 0);
                EXPECT_EQ(r->rawResource(), nullptr);
                EXPECT_EQ(r->inPool(), pooled);
            }
            delete r;
        }
    }
    MRegion* run = MStringRegion::create(&pool, u"text", nullptr, 0, &link, -1, false);
    run->setDisabled(true);
    EXPECT_EQ(run->getResource(), nullptr);
    EXPECT_EQ(run->rawResource(), &link);
    run->setDisabled(false);
    run->setHidden(true);
    EXPECT_EQ(run->getResource(), nullptr);
    run->setHidden(false);
    EXPECT_EQ(run->getResource(), &link);
    EXPECT_TRUE(run->inPool());
    delete run;
}

// A box edge that also does the paragraph or line end before it keeps that
// lead above its gap, whatever the flags do; only the pool's last piece
// goes back to it.
TEST(PagePool, EdgesKeepTheirLeadBesideTheirGapAndOnlyTheLastPieceGoesBack) {
    MPagePool pool;
    MStyleRecords records;
    MBoxEdgeStyle closing;
    closing.box.opening = 0;
    closing.gapAfter = 7;
    records.share(MBoxEdgeStyle{});
    const auto kept = records.share(closing);
    ASSERT_EQ(kept->number, 1u);
    for (int lead : {TS_PARAGRAPH, TS_SKIP_TO_LINE_END}) {
        auto* edge = new (pool) MTypesetMarginPaddingRegion(*kept);
        EXPECT_FALSE(edge->takeLead(TS_LINE_BREAK, 0));
        EXPECT_FALSE(edge->takeLead(lead, MTypesetRegion::kMaxLeadRepeats + 1));
        EXPECT_EQ(edge->leadCode(), 0);
        ASSERT_TRUE(edge->takeLead(lead, MTypesetRegion::kMaxLeadRepeats));
        EXPECT_FALSE(edge->takeLead(lead, 0));  // one lead at most
        for (int flags = 0; flags < 4; ++flags) {
            edge->setHidden(flags & 1);
            edge->setDisabled(flags & 2);
            EXPECT_EQ(edge->code(), TS_BOX_EDGE);
            EXPECT_EQ(edge->edge(&records), kept.get());
            EXPECT_EQ(edge->carriedGaps(&records), 1);
            EXPECT_EQ(edge->leadCode(), lead);
            EXPECT_EQ(edge->leadRepeats(), MTypesetRegion::kMaxLeadRepeats);
            EXPECT_EQ(edge->isHidden(), (flags & 1) != 0);
        }
        const int ends = 1 + MTypesetRegion::kMaxLeadRepeats;
        EXPECT_EQ(edge->paragraphs(), lead == TS_PARAGRAPH ? ends : 0);
        EXPECT_EQ(edge->lineEnds(), lead == TS_SKIP_TO_LINE_END ? ends : 0);
        EXPECT_EQ(edge->getText(), lead == TS_PARAGRAPH ? CString(std::u16string(size_t(ends), u'\n')) : CString());
        delete edge;
    }
    // The largest number a page can give keeps its bits beside the code and
    // the lead.
    MBoxEdgeStyle far;
    far.number = uint32_t(INT32_MAX) - 1;
    auto* edge = new (pool) MTypesetMarginPaddingRegion(far);
    ASSERT_TRUE(edge->takeLead(TS_PARAGRAPH, MTypesetRegion::kMaxLeadRepeats));
    EXPECT_EQ(edge->edgeNumber(), far.number);
    EXPECT_EQ(edge->code(), TS_BOX_EDGE);
    EXPECT_EQ(edge->leadCode(), TS_PARAGRAPH);
    EXPECT_EQ(edge->leadRepeats(), MTypesetRegion::kMaxLeadRepeats);
    delete edge;
    void* first = pool.allocate(32, 8);
    void* second = pool.allocate(32, 8);
    EXPECT_FALSE(pool.giveBack(first, 32));
    EXPECT_FALSE(pool.giveBack(second, 24));
    EXPECT_TRUE(pool.giveBack(second, 32));
    EXPECT_EQ(pool.allocate(32, 8), second);
}

TEST(StyleRecords, OneRecordPerDistinctStyle) {
    MStyleRecords records;
    MCSSMarginPaddingStyle a, b;
    a.setMargin(3);
    b.setMargin(3);
    EXPECT_EQ(records.share(a).get(), records.share(b).get());
    b.margin[kSideLeft] = 4;
    EXPECT_NE(records.share(a).get(), records.share(b).get());
    b = a;
    b.opening = 0;  // the closing edge of the same box is a style of its own
    EXPECT_NE(records.share(a).get(), records.share(b).get());
    // Any one side of any group tells two styles apart.
    for (int group = 0; group < 3; ++group)
        for (int side = 0; side < 4; ++side) {
            b = a;
            int32_t* sides = group == 0 ? b.padding : group == 1 ? b.margin : b.insets;
            sides[side] += 7;
            EXPECT_NE(records.share(a).get(), records.share(b).get()) << group << " " << side;
        }

    MCSSBoxStyle box1, box2;
    box1.setSides(0xff0000, 0xff0000, 0xff0000, 0xff0000);
    box2.setSides(0xff0000, 0xff0000, 0xff0000, 0x00ff00);
    EXPECT_NE(records.share(box1).get(), records.share(box2).get());
    box2.setSides(0xff0000, 0xff0000, 0xff0000, 0xff0000);
    EXPECT_EQ(records.share(box1).get(), records.share(box2).get());

    MCSSBKStyle k1, k2;
    k1.color = k2.color = 0xeeeeee;
    k2.image = CString(u"a.png");
    EXPECT_NE(records.share(k1).get(), records.share(k2).get());
    k2.image.Empty();
    EXPECT_EQ(records.share(k1).get(), records.share(k2).get());
    EXPECT_EQ(records.size(), 7u + 12u);  // with the twelve one-side styles
}

// A thousand boxes of two styles keep two background records between them,
// and each block still draws with its own style.
TEST(StyleRecords, BoxesOfAPageShareTheirRecords) {
    MFontCache::setFixedMetrics(6, 10);
    Page page(240, 400);
    {
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        for (int i = 0; i < 1000; ++i) {
            MCSSBoxStyle box;
            box.box.setMargin(i % 2 ? 3 : 5);
            box.setSides(0x9999cc, 0x9999cc, 0x9999cc, 0x9999cc);
            MCSSBKStyle bk;
            bk.color = i % 2 ? 0xf4f6fb : 0xfff4f0;
            ts.openStyledBlock(box, bk);
            ts.appendText(CString(u"box"));
            ts.endBlock();
        }
        ts.finishPage();
    }
    std::set<const void*> boxes, backgrounds, edges;
    int blocks = 0;
    auto g = page.page->lock();
    for (MRegion* r : page.page->floatingRef()) {
        if (r->getKind() != REGION_CSS_BACKGROUND) continue;
        auto* b = static_cast<MCSSBackground*>(r);
        ++blocks;
        boxes.insert(&b->box());
        backgrounds.insert(&b->background());
        EXPECT_EQ(b->color, blocks % 2 ? 0xfff4f0 : 0xf4f6fb);
        EXPECT_EQ(b->box().box.margin[kSideTop], blocks % 2 ? 5 : 3);
    }
    for (MRegion* r : page.page->regionsRef())
        if (auto* e = dynamic_cast<MTypesetMarginPaddingRegion*>(r)) edges.insert(e->edge(&page.page->styleRecords()));
    EXPECT_EQ(blocks, 1000);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(backgrounds.size(), 2u);
    EXPECT_LE(edges.size(), 4u);  // opening and closing edges of two styles
    MFontCache::setFixedMetrics(0, 0);
}

// A typesetter that goes on after its page was cleared finds every box edge's
// record among the page's records as they are now, not those it kept before.
TEST(StyleRecords, EdgesAfterAClearFindTheirNewRecords) {
    MFontCache::setFixedMetrics(6, 10);
    Page page(240, 400);
    MTypeSet ts;
    auto block = [&](int margin) {
        MCSSBoxStyle box;
        box.box.setMargin(margin);
        MCSSBKStyle bk;
        bk.color = 0xeeeeee;
        ts.openStyledBlock(box, bk);
        ts.appendText(CString(u"box"));
        ts.endBlock();
    };
    ts.begin(page.page, fixedFont(), 240, 2);
    block(5);
    page.page->clear();
    ts.begin(page.page, fixedFont(), 240, 2);
    block(3);
    block(5);
    ts.finishPage();
    std::vector<int> opened;
    auto g = page.page->lock();
    for (MRegion* r : page.page->regionsRef())
        if (auto* e = dynamic_cast<MTypesetMarginPaddingRegion*>(r)) {
            const MBoxEdgeStyle* record = e->edge(&page.page->styleRecords());
            ASSERT_NE(record, nullptr);
            if (record->box.opening) opened.push_back(record->box.margin[kSideTop]);
        }
    EXPECT_EQ(opened, (std::vector<int>{3, 5}));
    MFontCache::setFixedMetrics(0, 0);
}

// The page's region list (and its resource list, of the same kind) keeps
// every pointer, in order, as it grows past its first block again and
// again, and after a clear it fills again.
TEST(RegionList, KeepsOrderAcrossGrowthAndRefills) {
    MRegionList list(16);
    // Only the addresses are kept, never followed: distinct ones will do.
    std::vector<MRegion*> regions(100000);
    for (size_t i = 0; i < regions.size(); ++i) regions[i] = reinterpret_cast<MRegion*>(uintptr_t(4096 + 16 * i));
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(list.empty());
        for (MRegion* r : regions) list.push_back(r);
        ASSERT_EQ(list.size(), regions.size());
        size_t i = 0;
        for (MRegion* r : list) ASSERT_EQ(r, regions[i++]);
        // Backwards too (the page looks for the last resource that way).
        for (auto it = list.rbegin(); it != list.rend(); ++it) ASSERT_EQ(*it, regions[--i]);
        EXPECT_EQ(list.back(), regions.back());
        EXPECT_EQ(list[4242], regions[4242]);
        list.pop_back();
        EXPECT_EQ(list.back(), regions[regions.size() - 2]);
        list.clear();
    }
}

// Runs made in the pool keep their line tables there: a resize to a
// narrower view (more lines) and back gives the same lines as before, and
// going back and forth again takes no more of the pool.
TEST(PagePool, LineTablesFollowResizesWithoutGrowingThePool) {
    MFontCache::setFixedMetrics(6, 10);
    Page page(240, 400);
    {
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        for (int i = 0; i < 60; ++i) {
            ts.appendText(
                CString::formatted(u"paragraph %d with words enough to wrap over several lines of a "
                                   u"narrow view \u65B0\u95FB\u624B\u673A\u65B0\u95FB",
                                   i));
            ts.addParagraph();
        }
        ts.finishPage();
    }
    auto runs = [&] {
        std::vector<MStringRegion*> out;
        for (int i = 0; i < page.page->regionCount(); ++i)
            if (page.page->regionAt(i)->getKind() == REGION_TEXT)
                out.push_back(static_cast<MStringRegion*>(page.page->regionAt(i)));
        return out;
    };
    auto linesAt = [&](int width) {
        RECT r{0, 0, width, 400};
        page.page->setRect(&r, 0);
        page.page->layout();
        std::vector<std::vector<int32_t>> all;
        for (MStringRegion* run : runs()) {
            all.push_back(lineEnds(run));
            EXPECT_EQ(all.back().back(), run->text().GetLength());  // every character on a line
        }
        return all;
    };
    ASSERT_EQ(runs().size(), 60u);
    const auto wide = linesAt(240);
    const auto narrow = linesAt(90);
    for (size_t i = 0; i < wide.size(); ++i) EXPECT_GT(narrow[i].size(), wide[i].size()) << i;
    EXPECT_EQ(linesAt(240), wide);
    const size_t held = page.page->pool().bytesHeld();
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(linesAt(90), narrow);
        EXPECT_EQ(linesAt(240), wide);
    }
    EXPECT_EQ(page.page->pool().bytesHeld(), held);
    page.page->clear();
    MFontCache::setFixedMetrics(0, 0);
}

// A pool of a page of a megabyte or so is a few MB: past its first 2 MB its
// blocks come 2 MB-aligned and marked for huge pages (the kernel's "hg" in
// smaps), so touching one costs one fault, not 512. The 2 MB before that
// stay on the heap.
TEST(PagePool, BlocksPastTheFirstTwoMegabytesAskForHugePages) {
    // The VmFlags line of the mapping that holds `p`, by the kernel's own
    // account.
    auto flagsOf = [](const void* p) -> std::string {
        std::ifstream smaps("/proc/self/smaps");
        const auto at = reinterpret_cast<uintptr_t>(p);
        bool inside = false;
        for (std::string line; std::getline(smaps, line);) {
            unsigned long lo = 0, hi = 0;
            char dash = 0;
            if (std::sscanf(line.c_str(), "%lx%c%lx", &lo, &dash, &hi) == 3 && dash == '-')
                inside = at >= lo && at < hi;
            else if (inside && line.rfind("VmFlags:", 0) == 0)
                return line + " ";
        }
        return std::string();
    };
    MPagePool pool;
    constexpr size_t kPiece = 4096, kTwoMb = size_t(2) << 20;
    std::vector<std::pair<size_t, void*>> blocks;  // pool size before the block, its first piece
    while (pool.bytesHeld() < 7 * (size_t(1) << 20)) {
        const size_t held = pool.bytesHeld();
        void* p = pool.allocate(kPiece);
        std::memset(p, 1, kPiece);
        if (pool.bytesHeld() != held) blocks.emplace_back(held, p);
    }
    int huge = 0, small = 0;
    for (const auto& [held, p] : blocks) {
        const std::string flags = flagsOf(p);
        ASSERT_FALSE(flags.empty()) << "no mapping holds the block after " << held;
        if (held >= kTwoMb) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kTwoMb, 0u) << "the block after " << held;
            EXPECT_NE(flags.find(" hg "), std::string::npos) << "the block after " << held << ": " << flags;
            ++huge;
        } else {
            EXPECT_EQ(flags.find(" hg "), std::string::npos) << "the heap block after " << held << ": " << flags;
            ++small;
        }
    }
    EXPECT_EQ(huge, 3);
    EXPECT_GE(small, 5);
}
