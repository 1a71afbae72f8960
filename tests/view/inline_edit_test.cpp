// The inline edit's text rules, with fonts of fixed metrics (narrow 6 px,
// wide 10 px, 10 px high): typing, the max-length cut, surrogate pairs kept
// whole, the keys, the wrap of a multi-line box and the change reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/font.h"
#include "view/inline_edit.h"

namespace {

class InlineEdit : public ::testing::Test {
protected:
    void SetUp() override { MFontCache::setFixedMetrics(6, 10); }
    void TearDown() override { MFontCache::setFixedMetrics(0, 0); }

    // A box 60 px wide inside (64 with its insets), three lines high.
    void make(const std::u16string& text, int max = 0, bool multi = false) {
        e.create(MFontCache::getFont(10, 0), CString(text), RECT{0, 0, 64, 34}, false, max, multi);
        e.setControlId(7);
        e.setChangeListener([this](const CString& t, intptr_t id) {
            reports.push_back(t.str());
            EXPECT_EQ(id, 7);
        });
    }
    std::u16string text() const { return e.getText().str(); }
    std::pair<int, int> sel() const {
        int a, b;
        e.getSel(&a, &b);
        return {a, b};
    }
    void type(const std::u16string& s) {
        for (char16_t c : s) e.onChar(c);
    }

    CCEdit e;
    std::vector<std::u16string> reports;
};

constexpr int kBack = 0x08, kReturn = 0x0D, kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27,
              kDown = 0x28, kDelete = 0x2E;

}  // namespace

// Opening selects the whole value, so the first character typed replaces
// it; each change is reported with the text as it is then.
TEST_F(InlineEdit, TypingReplacesTheSelectedValueAndReportsEachChange) {
    make(u"old");
    EXPECT_EQ(sel(), std::make_pair(0, 3));
    type(u"h\u00e9\U0001F600");
    EXPECT_EQ(text(), u"h\u00e9\U0001F600");
    EXPECT_EQ(sel(), std::make_pair(4, 4));
    // The high surrogate alone changes nothing: the pair comes in whole.
    EXPECT_EQ(reports, (std::vector<std::u16string>{u"h", u"h\u00e9", u"h\u00e9\U0001F600"}));
    e.setText(CString(u"h\u00e9\U0001F600"));
    EXPECT_EQ(reports.size(), 3u);  // the same text is no change
    // Control characters other than a line break are not typed; a lone low
    // surrogate is dropped.
    type(u"\x01\x7f\xDC00");
    EXPECT_EQ(text(), u"h\u00e9\U0001F600");
}

// The max length cuts whatever goes past it, the caret at the end; the cut
// never leaves half a surrogate pair.
TEST_F(InlineEdit, TheMaxLengthCutsTypingAndPastes) {
    struct Case {
        std::u16string start;
        int max;
        std::u16string typed, pasted, text;
    } cases[] = {
        {u"", 5, u"abcdefgh", u"", u"abcde"},
        {u"", 5, u"", u"abcdefgh", u"abcde"},
        {u"", 4, u"abc", u"\U0001F600", u"abc"},  // no room for the pair
        {u"", 5, u"abc", u"\U0001F600x", u"abc\U0001F600"},
        {u"abcdefg", 3, u"", u"", u"abc"},                                    // a longer value is cut on opening
        {u"", 0, std::u16string(200, u'x'), u"", std::u16string(200, u'x')},  // 0: the default limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        make(c.start, c.max);
        e.setSel(e.getText().GetLength(), e.getText().GetLength());
        type(c.typed);
        if (!c.pasted.empty()) e.insertText(CString(c.pasted));
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(sel(), std::make_pair(int(c.text.size()), int(c.text.size())));
    }
    // Typing in the middle of a full field keeps the limit: the end goes.
    make(u"abcde", 5);
    e.setSel(1, 1);
    type(u"X");
    EXPECT_EQ(text(), u"aXbcd");
    EXPECT_EQ(e.maxLength(), 5);
    make(u"", 0);
    EXPECT_EQ(e.maxLength(), CCEdit::kDefaultMaxLength);
}

// Keys step over surrogate pairs and line breaks whole, delete and select.
TEST_F(InlineEdit, KeysMoveDeleteAndKeepPairsWhole) {
    make(u"a\U0001F600b\r\nc", 0, true);
    e.setSel(0, 0);
    const int steps[] = {1, 3, 4, 6, 7, 7};  // after each Right
    for (int want : steps) {
        EXPECT_TRUE(e.onKey(kRight, false));
        EXPECT_EQ(sel().second, want);
    }
    e.setSel(3, 3);
    EXPECT_TRUE(e.onKey(kBack, false));  // the whole pair
    EXPECT_EQ(text(), u"ab\r\nc");
    EXPECT_TRUE(e.onKey(kDelete, false));  // b
    EXPECT_TRUE(e.onKey(kDelete, false));  // the whole line break
    EXPECT_EQ(text(), u"ac");
    e.setSel(2, 2);
    e.onKey(kHome, false);
    EXPECT_EQ(sel(), std::make_pair(0, 0));
    e.onKey(kEnd, false);
    EXPECT_EQ(sel(), std::make_pair(2, 2));
    e.onKey(kLeft, true);  // shift: the selection grows
    EXPECT_EQ(sel(), std::make_pair(1, 2));
    CString picked;
    EXPECT_TRUE(e.replaceText(&picked));
    EXPECT_EQ(picked.str(), u"c");
    e.onKey(kBack, false);
    EXPECT_EQ(text(), u"a");
    // A position set inside a pair moves off it.
    make(u"\U0001F600", 0);
    e.setSel(1, 1);
    EXPECT_EQ(sel(), std::make_pair(0, 0));
    // The soft keys are never the edit's.
    EXPECT_FALSE(e.onKey(0x70, false));
    EXPECT_FALSE(e.onKey(0x71, false));
}

// A one-line box leaves Up, Down and Enter to the page; a multi-line box
// wraps at its width, moves between its lines and takes Enter as a break.
TEST_F(InlineEdit, LinesOfAMultiLineBox) {
    make(u"abc", 0, false);
    EXPECT_FALSE(e.onKey(kUp, false));
    EXPECT_FALSE(e.onKey(kDown, false));
    EXPECT_FALSE(e.onKey(kReturn, false));
    // 60 px hold ten narrow characters: twelve wrap after the tenth.
    make(u"abcdefghijkl", 0, true);
    e.setSel(2, 2);
    EXPECT_TRUE(e.onKey(kDown, false));
    EXPECT_EQ(sel().second, 12);  // line 2 is "kl": the end is nearest
    EXPECT_TRUE(e.onKey(kUp, false));
    EXPECT_EQ(sel().second, 2);
    EXPECT_FALSE(e.onKey(kUp, false));  // off the first line: the page's
    const RECT first = e.caretRect();
    e.setSel(11, 11);
    const RECT second = e.caretRect();
    EXPECT_EQ(second.top - first.top, 10);
    EXPECT_EQ(second.left - CCEdit::kInset, 6);  // after "k"
    EXPECT_TRUE(e.onKey(kReturn, false));
    EXPECT_EQ(text(), u"abcdefghijk\r\nl");
    // A pen down on the third line ("l") past its end puts the caret there.
    EXPECT_TRUE(e.onPen(CCEdit::kInset + 13, CCEdit::kInset + 22));
    EXPECT_EQ(sel(), std::make_pair(14, 14));
    EXPECT_FALSE(e.onPen(100, 5));
}

// A long value scrolled to its end and replaced by a short one shows from
// its first character: the caret stands where it stands in a box that only
// ever held the short text.
TEST_F(InlineEdit, AShortTextReplacingALongOneShowsFromItsStart) {
    make(u"");
    type(u"ab");
    const RECT want = e.caretRect();
    make(u"http://a.long.address.example/that/is/wider/than/the/box");
    ASSERT_NE(e.caretRect().left, want.left);
    type(u"ab");
    EXPECT_EQ(text(), u"ab");
    EXPECT_EQ(e.caretRect().left, want.left);
}
