// Tables: cell slots by HTML's table-forming rules, column widths and row
// tops with the fixed-advance test font, and clamping of page-given spans.
#include <gtest/gtest.h>

#include <array>

#include "layout/table.h"
#include "layout/type_set.h"
#include "layout_fixture.h"
#include "render/font.h"
#include "support/shell_services.h"

using layout_test::fixedFont;

namespace {

struct Cell {
    int rowspan = 1, colspan = 1, widthKind = WIDTH_AUTO, width = 0;
    const char16_t* text = u"x";
};

struct Typeset {
    explicit Typeset(int width = 240, int fontSize = 10) : page(width, 400) {
        MFontCache::setFixedMetrics(6, 10);
        ts.begin(page.page, fixedFont(fontSize), width, 2);
    }
    ~Typeset() { MFontCache::setFixedMetrics(0, 0); }
    // rows of cells; a row of nullptr-free vectors, each row opened by <tr>
    // unless implied.
    std::vector<MHTMLTD*> table(const std::vector<std::vector<Cell>>& rows, bool openRows = true, int kind = 0,
                                int w = 0) {
        std::vector<MHTMLTD*> out;
        ts.beginTable(kind, w, -1, -1);
        for (auto& row : rows) {
            if (openRows) ts.beginTableRow();
            for (auto& c : row) {
                ts.addTableCell(c.rowspan, c.colspan, c.widthKind, c.width, -1, -1);
                out.push_back(ts.currentTable()->lastCell());
                ts.appendText(CString(c.text));
                ts.endTableCell();
            }
        }
        ts.closeTable();
        return out;
    }
    layout_test::Page page;
    MTypeSet ts;
};

}  // namespace

// Expected slots follow HTML's "forming a table" algorithm worked by hand:
// a rowspan keeps its columns taken in later rows, a cell takes the first
// free column at or after the previous cell's end, overlaps are allowed.
TEST(TableTest, CellSlotsFollowTheHtmlFormingRules) {
    struct Case {
        const char* name;
        std::vector<std::vector<Cell>> rows;
        std::vector<std::pair<int, int>> slots;
        bool openRows = true;
    } cases[] = {
        {"plain 2x2", {{{}, {}}, {{}, {}}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"rowspan shifts the next row", {{{2, 1}, {}}, {{}}}, {{0, 0}, {0, 1}, {1, 1}}},
        {"colspan", {{{1, 2}, {}}, {{}, {}, {}}}, {{0, 0}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
        {"rowspan in the middle", {{{}, {2, 1}, {}}, {{}, {}}}, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}}},
        {"colspan overlapping a rowspan", {{{}, {2, 1}}, {{1, 3}, {}}}, {{0, 0}, {0, 1}, {1, 0}, {1, 3}}},
        {"rowspan 3", {{{3, 1}, {}}, {{}}, {{}, {}}}, {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}}},
        {"two rowspans side by side", {{{2, 1}, {2, 1}, {}}, {{}}}, {{0, 0}, {0, 1}, {0, 2}, {1, 2}}},
        {"wide rowspan", {{{2, 3}}, {{}, {}}}, {{0, 0}, {1, 3}, {1, 4}}},
        // No <tr>: the cells form row 0, as with HTML's implied row.
        {"cells before any row", {{{}, {}}}, {{0, 0}, {0, 1}}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Typeset t;
        auto cells = t.table(c.rows, c.openRows);
        ASSERT_EQ(cells.size(), c.slots.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i]->row, c.slots[i].first) << "cell " << i;
            EXPECT_EQ(cells[i]->column, c.slots[i].second) << "cell " << i;
        }
    }
}

TEST(TableTest, PageSpansAndWidthsAreClamped) {
    Typeset t;
    auto cells = t.table({{{-5, 100000000, WIDTH_PIXELS, 99999999}, {70000, 1, WIDTH_PERCENT, 5000}}});
    EXPECT_EQ(cells[0]->rowspan, 1);
    EXPECT_EQ(cells[0]->colspan, kMaxColspan);
    EXPECT_EQ(cells[0]->widthValue, kMaxPageLength);
    EXPECT_EQ(cells[1]->rowspan, kMaxRowspan);
    EXPECT_EQ(cells[1]->widthValue, 100);
    EXPECT_LE(t.ts.getPage()->regionCount(), 10);
    MHTMLTable* table = cells[0]->table;
    EXPECT_LE(table->columnCount(), kMaxTableColumns);
    // The second cell was pushed to the last column the table allows.
    EXPECT_EQ(cells[1]->column, kMaxTableColumns - 1);
    t.page.layout();  // a replay of the clamped table stays sane
    EXPECT_GE(cells[1]->x, 0);
    EXPECT_LE(cells[0]->width, kMaxPageLength);
}

TEST(TableTest, DeclaredWidthsPlaceColumns) {
    Typeset t;
    // Row 0: 50 px and 80 px; row 1: auto cells take the same columns.
    auto cells = t.table({{{1, 1, WIDTH_PIXELS, 50, u"ab"}, {1, 1, WIDTH_PIXELS, 80, u"c"}}, {{}, {}}});
    for (bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "replay" : "first pass");
        if (replay) t.page.layout();
        EXPECT_EQ(cells[1]->x - cells[0]->x, 50);
        EXPECT_EQ(cells[1]->width, 80);
        EXPECT_EQ(cells[0]->width, 50);
        EXPECT_EQ(cells[2]->x, cells[0]->x);
        EXPECT_EQ(cells[3]->x, cells[1]->x);
        // Rows stack: row 1 starts on row 0's last pixel line (the borders
        // share it); a row's cells share a height.
        EXPECT_EQ(cells[2]->y, cells[0]->getBottom() - 1);
        EXPECT_EQ(cells[0]->height, cells[1]->height);
        EXPECT_GT(cells[0]->height, 10);
    }
}

// Column lefts by hand: the test font advances 6 px a character and a cell
// needs its text plus 2 px each side, so "A1" needs 16 px, "A2 wide" 46.
// A wide cell of a later row moves its column's right edge in every row
// once the page is laid out again (the first pass cannot see later rows).
TEST(TableTest, LaterRowsWidenColumnsOfEarlierRows) {
    struct Case {
        const char* name;
        std::vector<std::vector<Cell>> rows;
        std::vector<int> lefts;  // per cell, from the table's left
    } cases[] = {
        {"colspan in row 1",
         {{{1, 1, 0, 0, u"A1"}, {1, 1, 0, 0, u"B1"}, {1, 1, 0, 0, u"C1"}},
          {{1, 2, 0, 0, u"A2 wide"}, {1, 1, 0, 0, u"C2"}}},
         {0, 16, 46, 0, 46}},
        {"wider cell in row 1",
         {{{1, 1, 0, 0, u"A1"}, {1, 1, 0, 0, u"B1"}}, {{1, 1, 0, 0, u"A2 wide"}, {1, 1, 0, 0, u"B2"}}},
         {0, 46, 0, 46}},
        // The 100 px of a cell spanning two columns do not all go to the
        // first: "a" needs 10 px and "b" starts there.
        {"pixel width on a colspan",
         {{{1, 2, WIDTH_PIXELS, 100}}, {{1, 1, 0, 0, u"a"}, {1, 1, 0, 0, u"b"}}},
         {0, 0, 10}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Typeset t;
        auto cells = t.table(c.rows);
        for (int pass = 0; pass < 2; ++pass) {
            t.page.layout();
            int left = cells[0]->table->x;
            for (size_t i = 0; i < cells.size(); ++i) {
                EXPECT_EQ(cells[i]->x - left, c.lefts[i]) << "cell " << i << " pass " << pass;
                EXPECT_GE(cells[i]->width, cells[i]->contentWidth) << "cell " << i;
            }
        }
    }
}

TEST(TableTest, PercentAndSharedAutoWidths) {
    Typeset t;
    // A 200 px table: 25% is 50 px; the cells of row 0 without a pixel
    // width (the percent one too) share what the pixel cells leave:
    // (200 - 40) / 3 = 53 each.
    auto cells = t.table({{{1, 1, WIDTH_PERCENT, 25}, {1, 1, WIDTH_PIXELS, 40}, {}, {}}}, true, WIDTH_PIXELS, 200);
    t.page.layout();
    EXPECT_EQ(cells[0]->getColumnWidth(), 50);
    EXPECT_EQ(cells[2]->getColumnWidth(), 53);
    EXPECT_EQ(cells[1]->x - cells[0]->x, 50);
    EXPECT_EQ(cells[2]->x - cells[1]->x, 40);
    EXPECT_EQ(cells[3]->x - cells[2]->x, 53);
}

// A table of a declared width keeps it: a cell whose text fits its share
// when wrapped at its blanks wraps there instead of pushing the columns
// after it past the table's right edge, however often the page is laid
// out again. With the 6 px test font "snow showers" needs 12 x 6 + 4 px on
// one line but only "showers" (46 px) once wrapped; each share is 200 / 3
// (66 px, so the columns end 2 px short of the declared 200).
TEST(TableTest, ADeclaredWidthTableWrapsCellsInsteadOfGrowing) {
    for (int kind : {WIDTH_PERCENT, WIDTH_PIXELS}) {
        SCOPED_TRACE(kind == WIDTH_PERCENT ? "percent" : "pixels");
        Typeset t(200);
        auto cells = t.table({{{1, 1, 0, 0, u"City"}, {1, 1, 0, 0, u"Today"}, {1, 1, 0, 0, u"Tomorrow"}},
                              {{1, 1, 0, 0, u"Leeds"}, {1, 1, 0, 0, u"snow showers"}, {1, 1, 0, 0, u"1"}}},
                             true, kind, kind == WIDTH_PERCENT ? 100 : 200);
        for (int pass = 0; pass < 3; ++pass) {
            t.page.layout();
            MHTMLTable* table = cells[0]->table;
            EXPECT_EQ(table->width, 3 * 66) << "pass " << pass;
            EXPECT_LE(cells[5]->x + cells[5]->width, table->x + 200) << "pass " << pass;
            EXPECT_GT(cells[4]->contentHeight, cells[3]->contentHeight) << "pass " << pass;
        }
    }
}

TEST(TableTest, RowspanCellCoversBothRowsAndTextFollowsTheTable) {
    Typeset t;
    auto cells = t.table(
        {{{2, 1, WIDTH_PIXELS, 60, u"tall"}, {1, 1, WIDTH_PIXELS, 60, u"a"}}, {{1, 1, WIDTH_PIXELS, 60, u"b"}}});
    t.ts.appendText(u"after");
    t.page.layout();
    MHTMLTD* tall = cells[0];
    EXPECT_EQ(tall->getBottom(), cells[2]->getBottom());
    EXPECT_EQ(cells[2]->x, cells[1]->x);
    MRegion* after = t.page.page->regionAt(t.page.page->regionCount() - 1);
    EXPECT_EQ(after->getText(), CString(u"after"));
    EXPECT_GE(after->y, tall->getBottom());
    EXPECT_TRUE(t.page.page->getFlagA());
}

TEST(TableTest, MarkersOutsideATableAreHarmless) {
    Typeset t;
    t.ts.beginTableRow();
    t.ts.addTableCell(1, 1, 0, 0, -1, -1);
    t.ts.endTableCell();
    t.ts.closeTable();
    EXPECT_EQ(t.page.page->regionCount(), 0);
}

// Cells break the "y never goes back" order of regions: the second cell's
// text starts at the row top after a tall first cell. The band search must
// still cover every region that meets the band.
TEST(TableTest, BandSearchCoversEveryRegionOfATablePage) {
    Typeset t(120);
    for (int i = 0; i < 6; ++i) t.ts.appendText(u"intro line ");
    t.table(
        {{{1, 1, WIDTH_PIXELS, 40, u"a long first cell that wraps over many lines"}, {1, 1, WIDTH_PIXELS, 40, u"b"}},
         {{}, {}}});
    t.ts.appendText(u"after the table");
    t.page.layout();
    MZVPage* p = t.page.page;
    for (int y = 0; y < 200; y += 7) {
        int first = -1, last = -1;
        p->findInRectStartEndIndex(y, 20, &first, &last);
        for (int i = 0; i < p->regionCount(); ++i) {
            MRegion* r = p->regionAt(i);
            if (r->height == 0 || r->getBottom() < y || r->y > y + 20) continue;
            EXPECT_TRUE(i >= first && i <= last) << "region " << i << " band " << y;
        }
    }
}

TEST(TableTest, NestedTableStaysInsideItsCell) {
    Typeset t;
    t.ts.beginTable(WIDTH_AUTO, 0, -1, -1);
    t.ts.beginTableRow();
    t.ts.addTableCell(1, 1, WIDTH_PIXELS, 150, -1, -1);
    MHTMLTD* outer = t.ts.currentTable()->lastCell();
    auto inner = t.table({{{1, 1, WIDTH_PIXELS, 60, u"i1"}, {1, 1, WIDTH_PIXELS, 60, u"i2"}}, {{}, {}}});
    t.ts.appendText(u"below");
    MRegion* below = t.page.page->regionAt(t.page.page->regionCount() - 1);
    t.ts.endTableCell();
    t.ts.addTableCell(1, 1, WIDTH_PIXELS, 50, -1, -1);
    MHTMLTD* second = t.ts.currentTable()->lastCell();
    t.ts.appendText(u"s");
    t.ts.endTableCell();
    t.ts.closeTable();
    for (bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "replay" : "first pass");
        if (replay) t.page.layout();
        for (MHTMLTD* c : inner) {
            EXPECT_GE(c->x, outer->x);
            EXPECT_LE(c->getRight(), outer->getRight());
            EXPECT_GE(c->y, outer->y);
        }
        EXPECT_GE(below->y, inner[3]->getBottom());
        EXPECT_GE(outer->getBottom(), below->getBottom());
        EXPECT_EQ(second->x - outer->x, 150);
        EXPECT_EQ(second->height, outer->height);
    }
}

// Auto widths by hand with the 6 px test font on a 240 px page (room 237,
// from the table's left to the line's right).
TEST(TableTest, AutoColumnsComeFromEveryRowAndFitTheLine) {
    {
        // A 200 px table whose first row is one cell over both columns: the
        // two columns share the width, 100 px each (not 200 each).
        Typeset t;
        auto cells = t.table({{{1, 2, 0, 0, u"Question"}}, {{1, 1, 0, 0, u"A:"}, {1, 1, 0, 0, u"Yes"}}}, true,
                             WIDTH_PIXELS, 200);
        t.page.layout();
        const int left = cells[0]->table->x;
        EXPECT_EQ(cells[1]->x - left, 0);
        EXPECT_EQ(cells[2]->x - left, 100);
        EXPECT_EQ(cells[0]->width, 200);
    }
    {
        // Three auto columns of "aaaa bbbb cccc dddd": narrowest 24 + 4 =
        // 28, widest 114 + 4 = 118; 84 <= 237 < 354, so each gets
        // 28 + 90 x (237 - 84) / (354 - 84) = 79, and the text wraps inside.
        Typeset t;
        const Cell c{1, 1, 0, 0, u"aaaa bbbb cccc dddd"};
        auto cells = t.table({{c, c, c}});
        t.page.layout();
        const int left = cells[0]->table->x;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cells[size_t(i)]->x - left, 79 * i) << i;
            EXPECT_EQ(cells[size_t(i)]->width, 79) << i;
        }
        EXPECT_LE(cells[0]->table->width, 237);
    }
    {
        // Narrowest content wider than the line: the columns keep what their
        // content needs and the table is wider than the screen.
        Typeset t;
        const Cell c{1, 1, 0, 0, u"aaaaaaaaaaaaaaaaaaaa"};  // 120 px unbreakable
        auto cells = t.table({{c, c}});
        t.page.layout();
        EXPECT_GE(cells[1]->x - cells[0]->table->x, 124);
    }
}

// A column that comes out narrower than 10 px lays its cells out in 200 px
// (the text stays on one line, as in a cell of ample width); one of 10 px
// keeps its width, and the words wrap.
TEST(TableTest, AColumnUnderTenPixelsGetsTwoHundredForItsContent) {
    Typeset ample;
    const int oneLine = ample.table({{{1, 1, WIDTH_AUTO, 0, u"ab cd ef"}}})[0]->contentHeight;
    ASSERT_GT(oneLine, 0);
    struct Case {
        int width;
        bool wraps;
    } cases[] = {{9, false}, {10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Typeset t;
        auto cells = t.table({{{1, 1, WIDTH_PIXELS, c.width, u"ab cd ef"}}});
        if (c.wraps)
            EXPECT_GT(cells[0]->contentHeight, oneLine);
        else
            EXPECT_EQ(cells[0]->contentHeight, oneLine);
    }
    // The room is 200 exactly: forty one-letter words (12 px a word) wrap
    // in the 9 px column as in a column declared 200 wide, and otherwise
    // than in columns of 188 and 212.
    std::u16string words;
    for (int i = 0; i < 40; ++i) words += u"a ";
    auto laidOut = [&](int width) {
        Typeset t;
        MHTMLTD* cell = t.table({{{1, 1, WIDTH_PIXELS, width, words.c_str()}}})[0];
        return std::pair{cell->contentWidth, cell->contentHeight};
    };
    const auto at200 = laidOut(200);
    EXPECT_EQ(laidOut(9), at200);
    EXPECT_NE(laidOut(188), at200);
    EXPECT_NE(laidOut(212), at200);
}

// A table is laid out a second time where it closes, so the page's first
// pass is final: a later row's wide cell has moved the column in the first
// row already, as the page's re-layout would move it, and text after the
// table stands where the re-layout puts it. A table that holds a picture
// (whose place holder may change size) is left to the re-layout, as is every
// table when settling is off (the control that the page needs it).
TEST(TableTest, ATableIsSettledWhereItCloses) {
    struct Case {
        const char* name;
        bool settle, picture;
        bool settled;
        int final;  // the first pass is the re-layout's (-1: not asked)
    } cases[] = {
        {"settled", true, false, true, 1},
        {"with a picture", true, true, false, -1},
        {"settling off", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page font is the application's, as in the program: its size
        // is what empty lines take in either pass.
        Typeset t(240, IUIApp::instance().getPageFontSize());
        t.ts.settleTablesAtClose(c.settle);
        t.ts.appendText(u"before the table");
        t.table({{{1, 1, WIDTH_AUTO, 0, u"a"}, {1, 1, WIDTH_AUTO, 0, u"b"}},
                 {{1, 1, WIDTH_AUTO, 0, u"a much wider cell"}, {}}});
        t.ts.beginTable(WIDTH_AUTO, 0, -1, -1);
        t.ts.beginTableRow();
        t.ts.addTableCell(1, 1, WIDTH_AUTO, 0, -1, -1);
        t.ts.appendText(u"outer");
        // A nested table goes with its outer one.
        t.ts.beginTable(WIDTH_AUTO, 0, -1, -1);
        t.ts.beginTableRow();
        t.ts.addTableCell(1, 1, WIDTH_AUTO, 0, -1, -1);
        if (c.picture) t.ts.addLinkedImage(u"http://h/p.png", 0, 0, true, u"a picture");
        t.ts.appendText(u"x");
        t.ts.endTableCell();
        t.ts.beginTableRow();
        t.ts.addTableCell(1, 1, WIDTH_AUTO, 0, -1, -1);
        t.ts.appendText(u"inner words");
        t.ts.endTableCell();
        t.ts.closeTable();
        t.ts.endTableCell();
        t.ts.addTableCell(1, 1, WIDTH_AUTO, 0, -1, -1);
        t.ts.appendText(u"y");
        t.ts.endTableCell();
        t.ts.closeTable();
        t.ts.appendText(u"after the tables");
        t.ts.finishFirstPass();
        EXPECT_EQ(t.ts.tablesSettled(), c.settled);
        MZVPage* page = t.page.page;
        auto geometry = [&] {
            std::vector<std::array<int, 4>> out;
            for (int i = 0; i < page->regionCount(); ++i) {
                MRegion* r = page->regionAt(i);
                out.push_back({r->x, r->y, r->width, r->height});
            }
            return out;
        };
        const auto first = geometry();
        page->layout();
        if (c.final >= 0) {
            EXPECT_EQ(first == geometry(), c.final == 1);
        }
    }
}
