// Style records: unset values, merging, and keyword interpretation.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "layout/style.h"

namespace {

// Checks the style records by themselves, without a page or a parser. A number nobody has set is
// -1, and merge() and addTo() rely on that to tell an unset side from a zero one. For borders,
// lists and backgrounds the tests fill in text and numbers first and then call interpret(), which
// turns the words into constants and says whether the record counts. Sides are compared as four
// numbers, with top at index 0 and left at 3.
std::vector<int32_t> sides(const int32_t* g) { return {g[0], g[1], g[2], g[3]}; }

TEST(StyleRecords, NewRecordsAreUnset) {
    MCSSMarginPaddingStyle box;
    EXPECT_TRUE(box.allUnset());
    EXPECT_EQ(box.opening, 1);
    MCSSBorderStyle border;
    // Zero could not mark an unset value, as a width of 0 and the colour black are both real
    // settings.
    EXPECT_EQ(border.width, -1);
    EXPECT_EQ(border.color, -1);
    EXPECT_EQ(border.style, kBorderNone);
    EXPECT_EQ(border.absent, 1);
    EXPECT_EQ(MCSSBKStyle().color, -1);
}

TEST(StyleRecords, MergeCopiesOnlySetSides) {
    MCSSMarginPaddingStyle base;
    base.setPadding(3);
    base.setMargin(4);
    base.setInsets(5);
    MCSSMarginPaddingStyle only;
    only.padding[kSideLeft] = 9;
    // The opening flag has no unset state, so merge() takes it over from the argument: m starts
    // with 1 and ends with 0.
    only.opening = 0;

    MCSSMarginPaddingStyle m = base;
    m.merge(only);
    EXPECT_EQ(sides(m.padding), (std::vector<int32_t>{3, 3, 3, 9}));
    EXPECT_EQ(sides(m.margin), (std::vector<int32_t>{4, 4, 4, 4}));
    EXPECT_EQ(sides(m.insets), (std::vector<int32_t>{5, 5, 5, 5}));
    EXPECT_EQ(m.opening, 0);

    // A zero side is set and does override.
    MCSSMarginPaddingStyle zero;
    zero.insets[kSideTop] = 0;
    m = base;
    m.mergeInsets(zero);
    // The zero was put into insets alone, so the padding of zero is still unset and the 3s remain.
    m.mergePadding(zero);
    EXPECT_EQ(sides(m.insets), (std::vector<int32_t>{0, 5, 5, 5}));
    EXPECT_EQ(sides(m.padding), (std::vector<int32_t>{3, 3, 3, 3}));
}

TEST(StyleRecords, AddToOpensAndClosesMargins) {
    MCSSMarginPaddingStyle cursor;  // unset sides count as 0
    cursor.margin[kSideTop] = 10;
    MCSSMarginPaddingStyle open;
    open.margin[kSideTop] = 4;
    open.margin[kSideLeft] = 6;
    cursor.addTo(open);
    // Top is 10 + 4 = 14, left is 0 + 6 = 6, and sides unset in both records stay -1.
    EXPECT_EQ(sides(cursor.margin), (std::vector<int32_t>{14, -1, -1, 6}));
    open.opening = 0;
    cursor.addTo(open);
    // With opening at 0 the same record is subtracted: 14 - 4 = 10 and 6 - 6 = 0. Left stays a set
    // zero and does not return to -1.
    EXPECT_EQ(sides(cursor.margin), (std::vector<int32_t>{10, -1, -1, 0}));

    MCSSMarginPaddingStyle big;
    big.setMargin(INT_MAX);
    cursor.addTo(big);
    cursor.addTo(big);
    EXPECT_EQ(cursor.margin[kSideTop], INT_MAX);  // saturates, never wraps
}

TEST(StyleRecords, BorderInterpret) {
    // A width or a colour makes a border present; a given width of 0 is kept and counts too, while
    // a missing one becomes 1.
    struct Case {
        const char16_t* text;
        int32_t width, color;
        bool present;
        int32_t wantWidth, wantStyle;
    } cases[] = {
        {u"solid", -1, -1, false, -1, kBorderNone},                // style alone stays absent
        {u"", -1, 0xFF0000, true, 1, kBorderNone},                 // colour only: width 1, style none
        {u";solid", -1, 0, true, 1, kBorderSolid},                 // black is a colour
        {u";dotted;bogus;DASHED", 3, -1, true, 3, kBorderDashed},  // last known word, any case
        {u"groove ridge", 2, -1, true, 2, kBorderRidge},
        {u";inset;outset;double;hidden", 0, -1, true, 0, kBorderHidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.text).toUtf8());
        MCSSBorderStyle b;
        b.text = c.text;
        b.width = c.width;
        b.color = c.color;
        EXPECT_EQ(b.interpret(), c.present);
        EXPECT_EQ(b.absent, c.present ? 0 : 1);
        EXPECT_EQ(b.width, c.wantWidth);
        EXPECT_EQ(b.style, c.wantStyle);
    }
}

TEST(StyleRecords, BoxSetSides) {
    MCSSBoxStyle box;
    // Arguments run top, bottom, left, right, which is not the order of the side indexes.
    box.setSides(0x111111, 0x222222, 0x333333, 0x444444);
    EXPECT_EQ(box.top().color, 0x111111);
    EXPECT_EQ(box.bottom().color, 0x222222);
    EXPECT_EQ(box.left().color, 0x333333);
    EXPECT_EQ(box.right().color, 0x444444);
    for (const MCSSBorderStyle& b : box.border) {
        // setSides() makes the borders complete by itself, with no interpret() call.
        EXPECT_EQ(b.width, 1);
        EXPECT_EQ(b.style, kBorderSolid);
        EXPECT_EQ(b.absent, 0);
    }
    EXPECT_TRUE(box.box.allUnset());
}

TEST(StyleRecords, ListAndBackgroundWords) {
    struct Case {
        const char16_t* text;
        int32_t want;
    } lists[] = {
        {u";square;none", kListNone},
        {u";upper-roman", kListUpperAlpha},
        {u";lower-alpha", kListLowerAlpha},
        {u";Decimal", kListDecimal},
        {u";square inside", kListSquare},
        {u";circle;outside", kListCircle},
        {u";disc", kListDisc},
        {u";nothing", -1},
    };
    for (const Case& c : lists) {
        SCOPED_TRACE(CString(c.text).toUtf8());
        MCSSListStyle l;
        l.text = c.text;
        // The result is expected to be true just for types above zero, so the type is checked
        // separately.
        EXPECT_EQ(l.interpret(), c.want > 0);
        EXPECT_EQ(l.type, c.want);
    }

    MCSSBKStyle bk;
    EXPECT_FALSE(bk.interpret());
    bk.color = 0x00FF00;
    bk.text = u";repeat-y;top;No-Repeat";
    EXPECT_TRUE(bk.interpret());
    // The last known word wins in either case of letters, and "top" is passed over.
    EXPECT_EQ(bk.repeat, kRepeatNone);
    MCSSBKStyle img;
    img.image = u"a.png";
    img.text = u";repeat-x";
    // An image does here what the colour did above.
    EXPECT_TRUE(img.interpret());
    EXPECT_EQ(img.repeat, kRepeatX);
}

}  // namespace
