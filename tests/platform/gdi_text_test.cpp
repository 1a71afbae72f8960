// Text output: line breaking, alignment, measuring with DT_CALCRECT,
// ellipsis and clipping, with the default face.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gdi.h"

using namespace platform;

namespace {

FontPtr font16() {
    FontSpec s;
    s.height = 16;
    return FontInstance::create(s);
}

RECT calc(DeviceContext& dc, std::u16string_view text, int width, unsigned flags) {
    RECT r{0, 0, width, 0};
    dc.drawText(text, &r, flags | DT_CALCRECT);
    return r;
}

// Columns [first, last] that hold ink in a row band, -1 when none.
std::pair<int, int> inkColumns(const Surface& s, int top, int bottom) {
    int a = -1, b = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < s.width(); ++x)
            if ((s.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                if (a < 0 || x < a) a = x;
                b = std::max(b, x);
            }
    return {a, b};
}

}  // namespace

TEST(GdiText, LineBreaking) {
    DeviceContext dc;
    FontPtr f = font16();
    ASSERT_NE(f, nullptr);
    dc.selectFont(f);
    int word = f->textWidth(u"word"), space = f->advance(U' '), han = f->advance(U'中');
    struct Case {
        const char* name;
        std::u16string text;
        int width;
        unsigned flags;
        int lines, widest;
    } cases[] = {
        {"wraps at spaces", u"word word word", word * 2 + space, DT_WORDBREAK, 2, word * 2 + space},
        {"no wrap without the flag", u"word word", word, 0, 1, word * 2 + space},
        {"CJK breaks anywhere", u"中文中文中", han * 2, DT_WORDBREAK, 3, han * 2},
        {"CR, LF and CR LF end lines", u"a\rb\nc\r\nd", 1000, 0, 4,
         std::max({f->advance(U'a'), f->advance(U'b'), f->advance(U'c'), f->advance(U'd')})},
        {"single line ignores breaks", u"a\r\nb", 1000, DT_SINGLELINE | DT_WORDBREAK, 1,
         f->advance(U'a') + f->advance(U'b')},
        {"long word stays whole", u"a wordwordword b", word, DT_WORDBREAK, 3, f->textWidth(u"wordwordword")},
        {"empty text is one line", u"", 100, DT_WORDBREAK, 1, 0},
    };
    for (const Case& c : cases) {
        RECT r = calc(dc, c.text, c.width, c.flags);
        EXPECT_EQ(r.bottom, 16 * c.lines) << c.name;
        EXPECT_EQ(r.right, c.widest) << c.name;
    }
}

TEST(GdiText, AlignmentClipAndEllipsis) {
    FontPtr f = font16();
    auto s = Surface::create(120, 48);
    DeviceContext dc(s);
    dc.selectFont(f);
    int w = f->textWidth(u"Hi");

    for (unsigned align : {DT_LEFT, DT_CENTER, DT_RIGHT}) {
        s->fill(0xFFFFFFFF);
        RECT r{10, 0, 110, 48};
        dc.drawText(u"Hi", &r, align | DT_SINGLELINE | DT_VCENTER);
        auto [a, b] = inkColumns(*s, 0, 48);
        int expectLeft = align == DT_LEFT ? 10 : align == DT_CENTER ? 10 + (100 - w) / 2 : 110 - w;
        EXPECT_GE(a, expectLeft - 1) << align;
        EXPECT_LE(b, expectLeft + w) << align;
        // Vertically centred: nothing in the top or bottom 16 rows.
        EXPECT_EQ(inkColumns(*s, 0, 16).first, -1);
        EXPECT_EQ(inkColumns(*s, 32, 48).first, -1);
    }

    // Clipped to the rectangle unless DT_NOCLIP.
    s->fill(0xFFFFFFFF);
    RECT narrow{0, 0, 5, 16};
    dc.drawText(u"WWWW", &narrow, DT_SINGLELINE);
    EXPECT_LE(inkColumns(*s, 0, 16).second, 4);
    s->fill(0xFFFFFFFF);
    dc.drawText(u"WWWW", &narrow, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(inkColumns(*s, 0, 16).second, 10);

    // Ellipsis: a too-long line is cut and ends with "...".
    RECT e{0, 0, f->textWidth(u"abcdef"), 0};
    dc.drawText(u"abcdefghijkl", &e, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(e.right, f->textWidth(u"abcdef"));
    EXPECT_GE(e.right, f->textWidth(u"a..."));
}

TEST(GdiText, HostileText) {
    FontPtr f = font16();
    auto s = Surface::create(50, 50);
    DeviceContext dc(s);
    dc.selectFont(f);
    std::u16string t(5000, u'x');
    t[100] = 0xD800;   // lone high surrogate
    t[200] = 0xDC00;   // lone low surrogate
    t[4999] = 0xD83D;  // cut pair at the end
    RECT r{0, 0, 50, 50};
    dc.drawText(t, &r, DT_WORDBREAK);
    RECT c{0, 0, 0, 0};
    dc.drawText(t, &c, DT_WORDBREAK | DT_CALCRECT);  // zero width: one unbreakable word
    EXPECT_EQ(c.bottom, 16);
    // The extent of a lone surrogate is that of U+FFFD.
    SIZE a, b;
    std::u16string lone(1, char16_t(0xDC00));
    dc.getTextExtent(lone, &a);
    dc.getTextExtent(u"\uFFFD", &b);
    EXPECT_EQ(a, b);
}

TEST(GdiText, GlyphCacheEvictsGraduallyAndKeepsHeldGlyphs) {
    FontSpec want;
    want.height = 64;
    FontPtr f = FontInstance::create(want);
    ASSERT_NE(f, nullptr);
    auto s = Surface::create(160, 64);
    DeviceContext dc(s);
    dc.selectFont(f);
    auto draw = [&](std::u16string_view t) {
        s->fill(0xFFFFFFFF);
        RECT r{0, 0, 160, 64};
        dc.drawText(t, &r, DT_SINGLELINE);
        return std::vector<uint32_t>(s->pixels(), s->pixels() + 160 * 64);
    };
    auto before = draw(u"中a");
    int width = f->textWidth(u"中a");
    // A glyph a caller holds stays whole whatever the cache drops.
    std::shared_ptr<const Glyph> held = f->glyph(U'中');
    ASSERT_NE(held, nullptr);
    const std::vector<uint8_t> coverage = held->coverage;
    std::shared_ptr<const Glyph> busy = f->glyph(U'a');
    // Thousands of distinct large glyphs, several times the cache's budget,
    // with one glyph in use all along.
    size_t most = 0;
    for (char32_t c = 0x4E01; c < 0x4E01 + 3000; ++c) {
        f->glyph(c);
        EXPECT_EQ(f->glyph(U'a'), busy) << "a glyph in use was dropped at U+" << std::hex << uint32_t(c);
        most = std::max(most, f->cachedGlyphBytes());
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LE(most, FontInstance::kMaxGlyphBytes);
    // Dropped a little at a time: the cache is still mostly full.
    EXPECT_GE(f->cachedGlyphBytes(), FontInstance::kMaxGlyphBytes / 2);
    EXPECT_EQ(held->coverage, coverage);
    std::u16string many;
    for (char16_t c = 0x5E00; c < 0x5E00 + 3000; ++c) many += c;
    draw(many);
    EXPECT_EQ(draw(u"中a"), before);
    EXPECT_EQ(f->textWidth(u"中a"), width);
}
