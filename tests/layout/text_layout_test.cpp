// Line breaking and region geometry on the layout cursor, with fixed-advance
// fonts: Latin 6 px, CJK 10 px, height 10. A 100 px page has lines from x 3
// to 97 (inner width 94), the first at y 2, the next ones 12 px lower.
#include <gtest/gtest.h>

#include "layout/control.h"
#include "layout_fixture.h"

using namespace layout_test;

namespace {

TEST(TextRun, LineBreakingTable) {
    struct Case {
        const char16_t* text;
        std::vector<int32_t> ends;
        int lastWidth;
    } cases[] = {
        {u"hello world foo", {15}, 90},
        {u"aaaa bbbb cccc dddd", {15, 19}, 24},      // back to after the space
        {u"一二三四五六七八九十百千", {9, 12}, 30},  // full-width characters, 9 a line
        {u"a\r\nb", {3, 4}, 6},                      // CR LF ends a line, both consumed
        {u"x\ny", {2, 3}, 6},
        {u"abcdefghijklmnopqrstuvwxyz", {15, 26}, 66},  // one long word is cut
        // A word whose only earlier break is the first character is cut too:
        // the break never moves back to just after index 0.
        {u"-abcdefghijklmnopq", {15, 18}, 18},
        {u"", {0}, 0},
        {u"中文and English混排在一起的文字", {13, 21}, 80},  // 20 + 66, then CJK passes 94
    };
    for (auto& c : cases) {
        Page p;
        MStringRegion* r = p.text(c.text);
        p.layout();
        SCOPED_TRACE(CString(c.text).toUtf8());
        EXPECT_EQ(lineEnds(r), c.ends);
        EXPECT_EQ(r->x, 3);
        EXPECT_EQ(r->y, 2);
        if (c.ends.size() == 1) {
            EXPECT_FALSE(r->hasLineTable());
            EXPECT_EQ(r->width, c.lastWidth);
            EXPECT_EQ(r->getRight(), 3 + c.lastWidth);
            EXPECT_EQ(r->height, 10);
        } else {
            EXPECT_EQ(r->lineTable()[3], 3 + c.lastWidth);  // end x of the last line
            EXPECT_EQ(r->getRight(), 97);
            EXPECT_EQ(r->height, 12 * int(c.ends.size()) - 2);
        }
    }
}

TEST(TextRun, QuarterLineRuleAndFirstLineWithoutCharacters) {
    {
        // 22 px left (< 94 / 4): the run starts on the next line.
        Page p;
        p.text(u"aaaaaaaaaaaa");
        MStringRegion* r = p.text(u"bbbbbbbb");
        p.layout();
        EXPECT_EQ(r->x, 3);
        EXPECT_EQ(r->y, 14);
        EXPECT_FALSE(r->hasLineTable());
    }
    {
        // 28 px left: the run starts here, but its word (48 px) fits a line
        // of its own, so it goes there whole: line 0 takes nothing.
        Page p;
        p.text(u"aaaaaaaaaaa");
        MStringRegion* r = p.text(u"bbbbbbbb");
        p.layout();
        EXPECT_EQ(r->x, 69);
        EXPECT_EQ(lineEnds(r), (std::vector<int32_t>{0, 8}));
        EXPECT_EQ(r->getLineStart(1), 0);
        EXPECT_EQ(r->getLineEnd(1), 7);
        EXPECT_EQ(r->getLineEnd(2), -1);
    }
    {
        // 28 px left but the first character is 30 px wide: line 0 stays empty.
        Page p;
        p.text(u"aaaaaaaaaaa");
        MStringRegion* r = p.text(u"xyz", fixedFont(30, 30, 30));
        p.layout();
        EXPECT_EQ(lineEnds(r), (std::vector<int32_t>{0, 3}));
        EXPECT_EQ(r->lineTable()[1], 3);
    }
}

// A blank takes no room where it would open a line: the run that starts at
// the left edge does not draw it, and one that does not fit at a line's end
// hangs there instead of opening the next line. Expected values by hand:
// 15 characters (90 px) fit a line from 3 to 97.
TEST(TextRun, BlanksAtTheEdgesOfLines) {
    struct Case {
        const char* what;
        std::vector<const char16_t*> before;  // runs laid out first
        const char16_t* text;                 // the run looked at
        bool centred;
        int x, y;
        std::vector<int32_t> ends;
        int endX;       // right of a one-line run, end x of a table's last line
        POINT nextPen;  // where a following "z" lands
    } cases[] = {
        {"leading blank at the left margin", {}, u" only.", false, 3, 2, {6}, 33, {33, 2}},
        {"leading blank after the quarter-line wrap", {u"aaaaaaaaaaaa"}, u" bbbb", false, 3, 14, {5}, 27, {27, 14}},
        {"wrap after the first word", {u"aaaaaaaaaa"}, u"bbbbb cc", false, 63, 2, {6, 8}, 15, {15, 14}},
        {"wrap at a blank inside a long run", {}, u"aaaaaaaaaaaaaaa bbb", false, 3, 2, {16, 19}, 21, {21, 14}},
        {"only a blank, at the line start", {}, u" ", false, 3, 2, {1}, 3, {3, 2}},
        {"only a blank, mid-line (kept)", {u"a"}, u" ", false, 9, 2, {1}, 15, {15, 2}},
        {"trailing blank at the right edge", {}, u"aaaaaaaaaaaaaaa ", false, 3, 2, {16}, 93, {3, 14}},
        {"interior and closing blanks mid-line (kept)", {u"a"}, u"b c ", false, 9, 2, {4}, 33, {33, 2}},
        {"centred run without its edge blanks", {}, u" ab ", true, 3 + (94 - 12) / 2, 2, {4}, 56, {3, 14}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Page p;
        if (c.centred) p.cmd(TS_ALIGNMENT, ALIGN_TEXT_CENTER);
        for (auto* b : c.before) p.text(b);
        MStringRegion* r = p.text(c.text);
        if (c.centred) p.cmd(TS_ALIGNMENT, 0);
        MStringRegion* z = p.text(u"z");
        p.layout();
        EXPECT_EQ(r->x, c.x);
        EXPECT_EQ(r->y, c.y);
        EXPECT_EQ(lineEnds(r), c.ends);
        EXPECT_EQ(r->hasLineTable() ? r->lineTable()[3] : r->getRight(), c.endX);
        EXPECT_EQ(z->x, c.nextPen.x);
        EXPECT_EQ(z->y, c.nextPen.y);
        EXPECT_EQ(r->getText(), CString(c.text));  // the text keeps its blanks
    }
}

// Break opportunities follow the Unicode line-breaking rules; expected
// values by hand with the 6 px / 10 px font (15 Latin or 9 CJK characters a
// line from 3 to 97).
TEST(TextRun, LinesEndWhereTheUnicodeRulesAllow) {
    struct Case {
        const char* what;
        const char16_t* before;  // a run laid out first, on the same line
        const char16_t* text;
        std::vector<int32_t> ends;
        int x;
    } cases[] = {
        // "bbbbbbbbbb," does not fit after "aaaa ": the comma goes with its
        // word to the next line instead of opening it.
        {"comma stays with its word", nullptr, u"aaaa bbbbbbbbbb, cc", {5, 19}, 3},
        // The ideographic comma may not open a line: "九" goes with it.
        {"no line opens with a CJK comma", nullptr, u"一二三四五六七八九，十", {8, 11}, 3},
        // A run that opens with a comma right after another run's word
        // keeps the comma on that line (past its edge by 2 px) and wraps
        // after the blank.
        {"closing punctuation of the run before", u"aaaaaaaaaaaaaaa", u", bb", {2, 4}, 93},
        // A word that fits a line of its own goes there whole.
        {"a word moves whole", u"aaaaaaaaaa ", u"bbbbbbbb cc", {0, 11}, 69},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Page p;
        if (c.before) p.text(c.before);
        MStringRegion* r = p.text(c.text);
        p.layout();
        EXPECT_EQ(lineEnds(r), c.ends);
        EXPECT_EQ(r->x, c.x);
    }
}

TEST(TextRun, SkippedBlankIsNotUnderThePoint) {
    // " only." at x 3: 'o' is drawn from 3 to 9, 'n' from 9 to 15.
    Page p;
    MStringRegion* r = p.text(u" only.");
    p.layout();
    EXPECT_EQ(r->charOffsetAt(POINT{4, 3}), 1);
    EXPECT_EQ(r->charOffsetAt(POINT{10, 3}), 2);
    // After a wrap at a blank, line 1 starts with "cc" at x 3.
    Page q;
    q.text(u"aaaaaaaaaa");
    MStringRegion* w = q.text(u"bbbbb cc");
    q.layout();
    EXPECT_EQ(w->getLineStart(1), 6);
    EXPECT_EQ(w->charOffsetAt(POINT{4, 15}), 6);
    EXPECT_EQ(w->charOffsetAt(POINT{64, 3}), 0);
}

TEST(TextRun, NarrowLinesKeepEveryCharacter) {
    // Inner width 6, characters 10 wide: one character a line, none dropped.
    Page p(12);
    MStringRegion* r = p.text(u"一二三");
    p.layout();
    EXPECT_EQ(lineEnds(r), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(r->lineCount(), 4);
}

TEST(TextRun, LinkSpacingCentringAndHitTests) {
    Page p;
    MLinkControl link(u"http://x/");
    MStringRegion* a = p.text(u"ab", nullptr, &link);
    MStringRegion* b = p.text(u"cd");
    p.cmd(TS_LINE_BREAK);
    p.cmd(TS_ALIGNMENT, ALIGN_TEXT_CENTER);
    MStringRegion* c = p.text(u"ef");
    MStringRegion* d = p.text(u"gh");
    p.layout();
    EXPECT_EQ(b->x, a->getRight() + 2);  // 2 px after a linked run
    EXPECT_EQ(c->x, 3 + (94 - 12) / 2);
    EXPECT_EQ(c->y, 14);
    EXPECT_EQ(d->x, c->x);  // a centred run mid-line begins a new line
    EXPECT_EQ(d->y, 26);

    Page q;
    q.text(u"aaaaaaaaaaa");
    MStringRegion* m = q.text(u"bbbbbbbbbbbbbbbbbbbbbb");  // lines at 69.., 3..97, 3..
    q.layout();
    ASSERT_EQ(m->lineCount(), 3);
    EXPECT_TRUE(m->hitTest(POINT{70, 3}));    // first line
    EXPECT_FALSE(m->hitTest(POINT{60, 3}));   // left of the run on its first line
    EXPECT_TRUE(m->hitTest(POINT{50, 15}));   // a middle line
    EXPECT_TRUE(m->hitTest(POINT{10, 27}));   // last line: 18 - 4 - 15 = 3 chars, to x 21
    EXPECT_FALSE(m->hitTest(POINT{30, 27}));  // past the last line's end
    // Characters under points: line 1 starts with character 4 at x 3.
    EXPECT_EQ(m->charOffsetAt(POINT{3 + 6 * 2 + 1, 15}), 4 + 2);
    EXPECT_EQ(m->charOffsetAt(POINT{0, 0}), -1);
    EXPECT_EQ(m->charIndexAt(5), 1);
    EXPECT_EQ(m->charIndexAt(99), 0);
}

// A right or centred run that wraps: every line, not only the last, sits
// against the right edge or in the middle of the 94 px between 3 and 97.
// "aaaa bbbbbbbbbbbb cccccccccc dd" breaks after "aaaa " and after the b's:
// inks of 4, 12 and 13 characters (24, 72 and 78 px).
TEST(TextRun, WrappedRightAndCentredLinesKeepTheirAlignment) {
    struct Case {
        const char* what;
        int align;
        std::vector<int> xs;  // left of each line's ink
    } cases[] = {
        {"right", ALIGN_TEXT_RIGHT, {97 - 24, 97 - 72, 97 - 78}},
        {"centred", ALIGN_TEXT_CENTER, {3 + (94 - 24) / 2, 3 + (94 - 72) / 2, 3 + (94 - 78) / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page p;
        p.cmd(TS_TEXT_ALIGN, c.align);
        MStringRegion* r = p.text(u"aaaa bbbbbbbbbbbb cccccccccc dd");
        p.layout();
        ASSERT_EQ(lineEnds(r), (std::vector<int32_t>{5, 18, 31}));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r->lineBox(k).left, c.xs[size_t(k)]) << "line " << k;
    }
}

// A run remembers how wide its text is once it fitted a line, and a later
// layout uses that in place of measuring: a page laid out at one width and
// then at another must come out as a page laid out at the second width
// only, whichever runs fitted before. The reference is the first layout.
TEST(TextRun, RelayoutAtAnotherWidthMatchesAFreshLayout) {
    const std::vector<std::vector<const char16_t*>> pages = {
        {u"hello world foo", u" only.", u"aaaa bbbb cccc dddd"},
        {u"aaaaaaaaaa", u"bbbbb cc", u" bbbb", u"z"},
        {u" lead blank then words", u"x\ny", u"a\r\nb", u"ab\n", u"中文and English混排"},
        {u"aaaaaaaaaaaaaaa ", u"b c ", u"一二三四五六七八九十百千"},
    };
    struct Layout {
        std::vector<int32_t> x, y, width, ends;
    };
    auto shape = [](Page& p, const std::vector<MStringRegion*>& runs) {
        Layout l;
        for (MStringRegion* r : runs) {
            l.x.push_back(r->x);
            l.y.push_back(r->y);
            l.width.push_back(r->width);
            for (int32_t e : lineEnds(r)) l.ends.push_back(e);
        }
        l.y.push_back(p.page->contentHeight);
        return l;
    };
    for (const int align : {0, int(ALIGN_TEXT_CENTER)})
        for (size_t i = 0; i < pages.size(); ++i)
            for (const int width : {60, 100, 400}) {
                SCOPED_TRACE(testing::Message() << "page " << i << " width " << width << " align " << align);
                auto build = [&](Page& p) {
                    std::vector<MStringRegion*> runs;
                    if (align) p.cmd(TS_ALIGNMENT, align);
                    for (const char16_t* t : pages[i]) runs.push_back(p.text(t));
                    return runs;
                };
                Page fresh(width);
                const std::vector<MStringRegion*> freshRuns = build(fresh);
                fresh.layout();
                Page again(width == 400 ? 100 : 400);
                const std::vector<MStringRegion*> runs = build(again);
                again.layout();
                const RECT r{0, 0, width, 200};
                again.page->setRect(&r, 1);
                again.layout();
                const Layout want = shape(fresh, freshRuns), got = shape(again, runs);
                EXPECT_EQ(got.x, want.x);
                EXPECT_EQ(got.y, want.y);
                EXPECT_EQ(got.width, want.width);
                EXPECT_EQ(got.ends, want.ends);
            }
}

// A run keeps its colour and its measured widths when it starts to wrap and
// when it fits one line again (they move into its line tables and stay).
TEST(TextRun, AWrappingRunKeepsItsColourAndWidths) {
    Page p(400);
    const int ink = 0x123456;
    MStringRegion* measured =
        p.add(MStringRegion::create(u"aaaa bbbb cccc dddd", fixedFont(), ink, nullptr, -1, false));
    MStringRegion* fresh = p.add(MStringRegion::create(u"eeee ffff gggg hhhh", fixedFont(), ink, nullptr, -1, false));
    int narrowest = 0, whole = 0;
    measured->contentWidths(&narrowest, &whole);
    EXPECT_EQ(narrowest, 4 * 6);
    EXPECT_EQ(whole, 19 * 6);
    for (const int width : {60, 400, 60}) {
        SCOPED_TRACE(width);
        const RECT r{0, 0, width, 200};
        p.page->setRect(&r, 1);
        p.layout();
        EXPECT_EQ(measured->hasLineTable(), width == 60);
        for (MStringRegion* run : {measured, fresh}) {
            EXPECT_EQ(run->getColor(), ink);
            run->contentWidths(&narrowest, &whole);
            EXPECT_EQ(narrowest, 4 * 6);
            EXPECT_EQ(whole, 19 * 6);
        }
    }
}

TEST(Cursor, CommandsBreaksAndEmptyLines) {
    Page p;
    p.text(u"ab");
    p.cmd(TS_LINE_BREAK);
    p.cmd(TS_LINE_BREAK);  // at line start: nothing
    MStringRegion* cd = p.text(u"cd");
    p.cmd(TS_LINE_BREAK);
    p.cmd(TS_DOUBLE_SPACE);  // leaves the line empty but not at its start
    p.cmd(TS_LINE_BREAK);
    MStringRegion* ef = p.text(u"ef");
    p.cmd(TS_HORIZONTAL_GAP, 7);
    MStringRegion* gh = p.text(u"gh");
    p.cmd(TS_PARAGRAPH);
    p.cmd(TS_VERTICAL_GAP, 5);
    MStringRegion* ij = p.text(u"ij");
    p.layout();
    EXPECT_EQ(cd->y, 14);
    // One empty line: its height (the page font's 10) plus the gap.
    EXPECT_EQ(ef->y, cd->y + 12 + 10 + 2);
    EXPECT_EQ(gh->x, 3 + 12 + 7);
    EXPECT_EQ(ij->y, ef->y + 12 + 5);

    MTypeSetInfo c;
    c.beginLine(10, 5, 100, -1, 0);
    EXPECT_EQ(c.padding[kSideLeft], 3);
    EXPECT_EQ(c.gap, 3);
    EXPECT_EQ(c.y, 8);
    EXPECT_EQ(c.x, 13);
}

TEST(Cursor, AlignPassActsOnlyOnReplay) {
    Page p;
    p.cmd(TS_TEXT_ALIGN, ALIGN_TEXT_RIGHT);
    MStringRegion* ab = p.text(u"ab");
    MStringRegion* cd = p.text(u"cd");
    p.cmd(TS_LINE_BREAK);
    MStringRegion* ef = p.text(u"ef");  // the page's last line is aligned too
    p.layout();
    EXPECT_EQ(cd->getRight(), 97);
    EXPECT_EQ(ab->x, 97 - 24);
    EXPECT_EQ(ef->getRight(), 97);

    // A first pass (region index stays 0) moves nothing.
    MTypeSetInfo c;
    MRegionList rs;
    rs.push_back(ab);
    c.regions = &rs;
    c.beginLine(0, 0, 100, 3, 2);
    c.textAlign = ALIGN_TEXT_RIGHT;
    ab->setLine(c);
    c.newLine();
    EXPECT_EQ(ab->x, 3);
}

struct SizedControl : MControl {
    SIZE size;
    explicit SizedControl(SIZE s) : size(s) {}
    SIZE getPreferredSize() const override { return size; }
};

TEST(Cursor, AlignPassSkipsLinesWithControls) {
    Page p;
    SizedControl ctl(SIZE{20, 10});
    p.cmd(TS_TEXT_ALIGN, ALIGN_TEXT_RIGHT);
    p.add(new MControlRegion(&ctl));
    MStringRegion* t = p.text(u"ab");
    p.layout();
    EXPECT_EQ(t->x, 3 + 20 + 3);
}

TEST(Regions, ControlPlacement) {
    SizedControl full(SIZE{0, 20}), wide(SIZE{200, 10}), reserved(SIZE{50, 10});
    Page p;
    p.text(u"ab");
    MRegion* f = p.add(new MControlRegion(&full));
    p.text(u"cd");
    MRegion* w = p.add(new MControlRegion(&wide));
    p.cmd(TS_LINE_BREAK);
    MRegion* r = p.add(new MControlRegion(&reserved, true, 10));
    p.layout();
    // A line of its own across the whole width, moved up by half the gap.
    EXPECT_EQ(f->x, 0);
    EXPECT_EQ(f->width, 100);
    EXPECT_EQ(f->y, 14 - 1);
    EXPECT_EQ(f->height, 20);
    // Too wide: a new line, cut to it.
    EXPECT_EQ(w->x, 3);
    EXPECT_EQ(w->width, 94);
    // A reserve of 10: ten pixels narrower than the room left.
    EXPECT_EQ(r->width, 94 - 10);
}

TEST(Regions, HideMarksAndDivisions) {
    {
        Page p;
        p.text(u"ab");
        p.cmd(TS_HIDE_MARK, 0);
        MStringRegion* cd = p.text(u"cd");
        p.cmd(TS_HIDE_MARK, 1);
        MStringRegion* ef = p.text(u"ef");
        p.layout();
        EXPECT_EQ(cd->width, 0);
        EXPECT_EQ(cd->height, 0);
        EXPECT_EQ(cd->getResource(), nullptr);
        EXPECT_EQ(ef->x, 15);
        EXPECT_EQ(ef->y, 2);
    }
    {
        Page p;
        p.text(u"a");
        p.add(new MDivRegion(true, true, false, u"d"));
        MStringRegion* bb = p.text(u"bb");
        p.add(new MDivRegion(false, false, false, u"d"));
        MStringRegion* c = p.text(u"c");
        p.layout();
        EXPECT_EQ(bb->width, 0);
        EXPECT_EQ(c->x, 3);
        EXPECT_EQ(c->y, 14);
        uint32_t counter = p.page->getChangeCounter();
        EXPECT_EQ(p.page->toggleDiv(u"nope"), 0);
        EXPECT_EQ(p.page->getChangeCounter(), counter);
        EXPECT_EQ(p.page->toggleDiv(u"d"), 1);
        EXPECT_EQ(bb->x, 8);  // indented 5 inside the division
        EXPECT_EQ(bb->width, 12);
        EXPECT_EQ(c->y, 26);
        EXPECT_EQ(p.page->toggleDiv(u"d"), 1);
        EXPECT_EQ(bb->width, 0);
        EXPECT_EQ(c->y, 14);
    }
    {
        // A collapsed division opened at the line start leaves the indents
        // of what follows as they were.
        Page p;
        p.add(new MDivRegion(true, true, false, u"d"));
        p.text(u"x");
        p.add(new MDivRegion(false, false, false, u"d"));
        MStringRegion* after = p.text(u"after");
        p.layout();
        EXPECT_EQ(after->x, 3);
    }
    {
        // Nesting: 5 px a level; a shown division inside a collapsed one
        // stays hidden, and so does the rest of the collapsed one.
        Page p;
        p.add(new MDivRegion(true, false, false, u"o"));
        MStringRegion* a = p.text(u"a");
        p.add(new MDivRegion(true, false, false, u"i"));
        MStringRegion* b = p.text(u"b");
        p.add(new MDivRegion(false, false, false, u"i"));
        p.add(new MDivRegion(false, false, false, u"o"));
        p.add(new MDivRegion(true, true, false, u"h"));
        p.text(u"p");
        p.add(new MDivRegion(true, false, false, u"s"));
        MStringRegion* inner = p.text(u"q");
        p.add(new MDivRegion(false, false, false, u"s"));
        MStringRegion* rest = p.text(u"r");
        p.add(new MDivRegion(false, false, false, u"h"));
        MStringRegion* after = p.text(u"z");
        p.layout();
        EXPECT_EQ(a->x, 8);
        EXPECT_EQ(b->x, 13);
        EXPECT_EQ(inner->width, 0);
        EXPECT_EQ(rest->width, 0);
        EXPECT_EQ(after->x, 3);
        EXPECT_GT(after->width, 0);
    }
}

TEST(Regions, WideImagesFitOnlyWhenTheRequestAsks) {
    for (int mode : {0, 1}) {
        Page p;
        p.page->request().fetchMode = mode;
        p.text(u"ab");
        p.cmd(TS_LINE_BREAK);
        p.cmd(TS_VERTICAL_GAP, 10);
        auto* img = p.add(new MImageRegion(u"http://x/i.png", u"", 188, 50, false));
        p.layout();
        EXPECT_EQ(img->width, mode == 1 ? 94 : 188);
        EXPECT_EQ(img->height, mode == 1 ? 25 : 50);
    }
    // Page-supplied sizes are clamped into range.
    MImageRegion huge(u"u", u"", 1 << 30, -7, false);
    EXPECT_EQ(huge.width, kMaxPageLength);
    EXPECT_EQ(huge.height, 0);
    EXPECT_FALSE(huge.explicitSize);
}

TEST(TextRun, RealDefaultFaceBreaksWithinTheLine) {
    // The installed default face: every line fits the room it was given and
    // the lines put together give back the text.
    MFont font(16, 0, u"WenQuanYi Micro Hei");
    if (font.getWideCharWidth() <= 0) GTEST_SKIP() << "no default face";
    Page p(240);
    CString text(u"这是一段中文文字，with some English words and http://example.com/a/long/path 混排。");
    MStringRegion* r = p.text(text, &font);
    p.layout();
    ASSERT_GT(r->lineCount(), 1);
    CString joined;
    for (int k = 0; k < r->lineCount(); ++k) {
        int s = r->getLineStart(k), e = r->getLineEnd(k);
        SIZE sz{0, 0};
        font.getStringWidth(&sz, text.GetString() + s, e - s + 1);
        EXPECT_LE(sz.cx, 240 - 6) << k;
        EXPECT_GE(e - s + 1, 1) << k;
        joined += text.Mid(s, e - s + 1);
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(r->height, (16 + 2) * r->lineCount() - 2);
}

}  // namespace
