// Fonts: widths against the face's own advances, ink inside the measured
// box, the fit rules, the face list rule and the cache keys.
#include "render/font.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/gdi.h"

using namespace platform;

namespace {

int fitOf(MFont& f, const std::u16string& s, int limit, bool words, int* widthOut = nullptr) {
    int w = limit;
    int n = f.getTextFit(&w, s.c_str(), int(s.size()), words);
    if (widthOut) *widthOut = w;
    return n;
}

int widthOf(MFont& f, const std::u16string& s) {
    SIZE sz;
    f.getStringWidth(&sz, s.c_str(), int(s.size()));
    return sz.cx;
}

}  // namespace

TEST(Font, CjkWidthIsTheFullWidthAndMatchesTheFace) {
    // An independent look at the face: its unhinted advance of "他", scaled
    // so that ascent + descent is the cell height, within a pixel.
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0, &face), 0);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    FT_Load_Char(face, U'他', FT_LOAD_NO_SCALE);
    double adv = face->glyph->advance.x;
    double cell = os2->usWinAscent + os2->usWinDescent;

    for (int size : {12, 14, 16, 20, 28}) {
        MFont f(size, 0, u"WenQuanYi Micro Hei");
        ASSERT_NE(f.handle(), nullptr);
        EXPECT_NEAR(f.getWideCharWidth(), adv * size / cell, 1.0) << size;
        SIZE s;
        f.getStringWidth(&s, u"中文", 2);
        EXPECT_EQ(s.cx, 2 * f.getWideCharWidth()) << size;
        EXPECT_EQ(s.cy, size);
        // Every ideograph is the same width, punctuation is measured.
        EXPECT_EQ(f.getCharWidth(U'龥'), f.getWideCharWidth());
        EXPECT_GT(f.getCharWidth(U'，'), 0);
        EXPECT_EQ(f.getFixedWidth(u"abc"), 3 * f.getWideCharWidth());
        // Latin widths add up, and the byte cache gives the same answer twice.
        int sum = 0;
        for (char16_t c : std::u16string(u"Hello, World")) sum += f.getCharWidth(c);
        EXPECT_EQ(widthOf(f, u"Hello, World"), sum);
        EXPECT_EQ(f.getCharWidth(u'W'), f.getCharWidth(u'W'));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// The default face draws the curly quotes as wide as an ideograph and the
// ellipsis in the middle of the line; they come from DejaVu Sans at the same
// em size, read here from the font files themselves.
TEST(Font, CurlyQuotesAndTheEllipsisAreLatinWidth) {
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face cjk, latin;
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0, &cjk), 0);
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &latin), 0);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(cjk, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    const double cell = os2->usWinAscent + os2->usWinDescent;
    for (int size : {12, 16, 20}) {
        MFont f(size, 0, u"WenQuanYi Micro Hei");
        ASSERT_NE(f.handle(), nullptr);
        const double em = double(size) * cjk->units_per_EM / cell;  // pixels
        for (char16_t c : {u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2026'}) {
            FT_Load_Char(latin, c, FT_LOAD_NO_SCALE);
            const double want = latin->glyph->advance.x * em / latin->units_per_EM;
            EXPECT_NEAR(f.getCharWidth(c), want, 1.0) << size << " U+" << std::hex << int(c);
            if (c != u'\u2026') {
                EXPECT_LT(f.getCharWidth(c) * 4, f.getWideCharWidth() * 3) << size << " U+" << std::hex << int(c);
            }
        }
        // The full-width forms stay the face's own.
        EXPECT_EQ(f.getCharWidth(u'\uFF0C'), f.getWideCharWidth());
    }
    FT_Done_Face(cjk);
    FT_Done_Face(latin);
    FT_Done_FreeType(lib);
}

TEST(Font, SurrogatesAreOneCharacterOrReplacement) {
    MFont f(16, 0, u"WenQuanYi Micro Hei");
    std::u16string pair = u"a\U0001F600b";  // a, one pair, b
    int wa = f.getCharWidth(u'a');
    EXPECT_EQ(widthOf(f, pair), wa + f.getCharWidth(0x1F600) + f.getCharWidth(u'b'));
    // A limit just past "a" never splits the pair.
    EXPECT_EQ(fitOf(f, pair, wa + 1, false), 1);
    EXPECT_EQ(fitOf(f, pair, wa + f.getCharWidth(0x1F600), false), 3);
    // A lone surrogate measures as U+FFFD.
    std::u16string lone = u"x";
    lone += char16_t(0xD800);
    EXPECT_EQ(widthOf(f, lone), f.getCharWidth(u'x') + f.getCharWidth(0xFFFD));
}

TEST(Font, TextFitRules) {
    MFont f(16, 0, u"WenQuanYi Micro Hei");
    int wAbc = widthOf(f, u"abc "), wD = widthOf(f, u"d");
    struct Case {
        const char* name;
        std::u16string text;
        int limit;
        bool words;
        int count;
    } cases[] = {
        {"break inside second word moves back", u"abc def", wAbc + wD + 1, true, 4},
        {"without word breaking", u"abc def", wAbc + wD + 1, false, 5},
        {"CR LF counts both", u"ab\r\ncd", 1000, true, 4},
        {"lone CR", u"ab\rcd", 1000, true, 3},
        {"LF counted", u"ab\ncd", 1000, false, 3},
        {"one long word stays", u"abcdefgh", wD * 3, true, 3},
        {"only the first character is not a word character", u" abcdefgh", widthOf(f, u" abc"), true, 4},
        {"zero limit", u"abc", 0, true, 0},
        {"all fits", u"ab cd", 1000, true, 5},
        {"url characters are word characters", u"go a.b/c:d", widthOf(f, u"go a.b/"), true, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(fitOf(f, c.text, c.limit, c.words), c.count) << c.name;
    // The width is that of the characters counted before the word move.
    int w;
    fitOf(f, u"abc def", wAbc + wD + 1, true, &w);
    EXPECT_EQ(w, wAbc + wD);
}

TEST(Font, InkStaysInsideTheMeasuredBox) {
    for (int size : {12, 16, 24}) {
        // "中文网页：浏览器。" as a page would send it, in GBK bytes.
        std::u16string gbk =
            platform::decodeCodePage(936, "\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3\xA3\xBA\xE4\xAF\xC0\xC0\xC6\xF7\xA1\xA3");
        ASSERT_EQ(gbk, u"中文网页：浏览器。");
        for (std::u16string text : {std::u16string(u"Hello, gjpqy ÉÅ"), gbk, std::u16string(u"《书》Mixed 中文")}) {
            MFont f(size, 0, u"WenQuanYi Micro Hei");
            SIZE box;
            f.getStringWidth(&box, text.c_str(), int(text.size()));
            auto s = Surface::create(box.cx + 40, size + 40);
            s->fill(0xFFFFFFFF);
            DeviceContext dc(s);
            dc.selectFont(f.handle());
            RECT r{20, 20, 20 + box.cx, 20 + size};
            dc.drawText(text, &r, DT_NOCLIP | DT_SINGLELINE);
            int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
            for (int y = 0; y < s->height(); ++y)
                for (int x = 0; x < s->width(); ++x)
                    if ((s->pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                        minX = std::min(minX, x), maxX = std::max(maxX, x);
                        minY = std::min(minY, y), maxY = std::max(maxY, y);
                    }
            ASSERT_GE(maxX, 0) << "no ink at size " << size;
            // One pixel of slack on the sides for bearings.
            EXPECT_GE(minX, 19) << size;
            EXPECT_LE(maxX, 20 + box.cx) << size;
            EXPECT_GE(minY, 20) << size;
            EXPECT_LT(maxY, 20 + size) << size;
        }
    }
}

TEST(Font, EveryGbkIdeographHasAGlyphInTheDefaultFace) {
    FontSpec want;
    want.height = 16;
    FontPtr f = FontInstance::create(want);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->family(), "WenQuanYi Micro Hei");
    int missing = 0;
    for (char32_t c = 0x4E00; c <= 0x9FA5; ++c) missing += !f->hasGlyph(c);
    EXPECT_EQ(missing, 0);
    for (char32_t c : {U'，', U'。', U'、', U'《', U'」', U'Ａ', U'ｚ'}) EXPECT_TRUE(f->hasGlyph(c)) << uint32_t(c);
    // Every GB2312 hanzi, CJK punctuation (row 1) and full-width form (row 3),
    // decoded from its GBK bytes.
    std::string bytes;
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
        if (lead != 0xA1 && lead != 0xA3 && lead < 0xB0) continue;
        for (int trail = 0xA1; trail <= 0xFE; ++trail) bytes += {char(lead), char(trail)};
    }
    std::u16string text = platform::decodeCodePage(936, bytes);
    int gbMissing = 0, decoded = 0;
    for (char16_t c : text) {
        if (c == 0xFFFD || c < 0x80 || (c >= 0xE000 && c <= 0xF8FF)) continue;  // unassigned or private use
        ++decoded;
        gbMissing += !f->hasGlyph(c);
    }
    EXPECT_GT(decoded, 6700);
    EXPECT_EQ(gbMissing, 0);
}

// A face reads its file rather than mapping it: glyphs from all over a CJK
// face would otherwise leave much of its file resident in the process.
TEST(Font, FacesReadTheirFilesWithoutMappingThem) {
    FontSpec want;
    want.height = 16;
    FontPtr f = FontInstance::create(want);
    ASSERT_NE(f, nullptr);
    int inked = 0;
    for (char32_t c = 0x4E00; c <= 0x9FA5; c += 97) {
        auto g = f->glyph(c);
        ASSERT_NE(g, nullptr);
        inked += !g->coverage.empty();
    }
    EXPECT_GT(inked, 200);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* kind : {".ttf", ".ttc", ".otf"}) EXPECT_EQ(line.find(kind), std::string::npos) << line;
    }
}

TEST(Font, StylesChangeTheGlyphs) {
    MFont plain(20, 0, u"WenQuanYi Micro Hei"), bold(20, FONT_BOLD, u"WenQuanYi Micro Hei");
    EXPECT_GT(widthOf(bold, u"Hello"), widthOf(plain, u"Hello"));
    // Underline: a full bar below the baseline, still inside the cell.
    MFont under(20, FONT_UNDERLINE, u"WenQuanYi Micro Hei");
    auto s = Surface::create(100, 20);
    s->fill(0xFFFFFFFF);
    DeviceContext dc(s);
    dc.selectFont(under.handle());
    RECT r{0, 0, 100, 20};
    dc.drawText(u"a  b", &r, DT_SINGLELINE);
    int w = widthOf(under, u"a  b");
    int fullRows = 0;
    for (int y = under.handle()->ascent(); y < 20; ++y) {
        bool full = true;
        for (int x = 0; x < w; ++x) full = full && (s->pixel(x, y) & 0xFFFFFF) == 0;
        fullRows += full;
    }
    EXPECT_GE(fullRows, 1);
}

TEST(Font, MeasureStringWidensTheWrappedBox) {
    MFont f(16, 0, u"WenQuanYi Micro Hei");
    int word = widthOf(f, u"word");
    RECT r{10, 5, 10 + word + 2, 100};
    f.measureString(&r, u"word word", -1);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.top, 3);
    EXPECT_EQ(r.right, 10 + word + 2);
    EXPECT_EQ(r.bottom, (5 + 2 * 16) + 5 + 2);
}

TEST(FontCache, FaceListPrefersTheSongFaceThenTheSystemFace) {
    auto all = [](const CString&) { return true; };
    std::vector<CString> fams = {u"A", u"Sys", u"B"};
    EXPECT_EQ(MFontCache::buildFaceList(fams, u"Sys", all), (std::vector<CString>{u"Sys", u"A", u"B"}));
    fams.push_back(u"宋体");
    EXPECT_EQ(MFontCache::buildFaceList(fams, u"Sys", all), (std::vector<CString>{u"宋体", u"Sys", u"B", u"A"}));
    // The real test accepts the CJK face and refuses Latin-only ones.
    EXPECT_TRUE(MFontCache::acceptFace(u"WenQuanYi Micro Hei"));
    EXPECT_FALSE(MFontCache::acceptFace(u"DejaVu Sans"));
    EXPECT_FALSE(MFontCache::acceptFace(u"Arial"));
    const auto& faces = MFontCache::instance().faces();
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(faces[0], u"WenQuanYi Micro Hei");
}

TEST(FontCache, KeysOnSizeFaceAndStyleAndResetsABadFace) {
    MFont* a = MFontCache::getFont(14, 0);
    EXPECT_EQ(MFontCache::getFont(14, 0), a);
    // A caller's low style bit does not alias another size.
    MFont* styled = MFontCache::getFont(14, 1);
    MFont* bigger = MFontCache::getFont(15, 0);
    EXPECT_NE(styled, bigger);
    EXPECT_EQ(styled->getSize(), 14);
    EXPECT_EQ(bigger->getSize(), 15);
    MFontCache::setFaceId(999);
    MFont* f = MFontCache::getFont(17, 0);
    EXPECT_EQ(MFontCache::getFaceId(), 0);
    EXPECT_EQ(f->getFaceName(), MFontCache::instance().faces()[0]);
}

TEST(FontCache, ConcurrentUseFromTwoThreads) {
    // Layout measures on the load thread while the UI thread draws. Each
    // thread records every width it measured and a checksum of every picture
    // it drew; the same work done again on one thread must give the same
    // figures. A style bit of the caller's own makes fonts no other test
    // made, so the threads also race to create them and fill their caches.
    using Record = std::vector<uint64_t>;
    auto work = [](int seed, Record& out) {
        auto s = Surface::create(200, 40);
        DeviceContext dc(s);
        for (int i = 0; i < 200; ++i) {
            MFont* f = MFontCache::getFont(10 + (i + seed) % 20, 0x40 | ((i % 2) ? uint32_t(FONT_BOLD) : 0u));
            std::u16string t = u"混合 text ";
            t += char16_t(0x3000 + (i * 7 + seed) % 64);
            t += char16_t(0x4E00 + i * 13);
            t += char16_t(0x430 + i % 32);  // Cyrillic
            t += char16_t(0xE0 + i % 32);   // Latin-1
            SIZE sz;
            f->getStringWidth(&sz, t.c_str(), int(t.size()));
            out.push_back(uint64_t(sz.cx) << 32 | uint32_t(sz.cy));
            out.push_back(uint64_t(f->getCharWidth(t.back())));
            s->fill(0xFFFFFFFF);
            dc.selectFont(f->handle());
            RECT r{0, 0, 200, 40};
            dc.drawText(t, &r, DT_WORDBREAK);
            uint64_t sum = 1469598103934665603ull;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 200; ++x) sum = (sum ^ s->pixel(x, y)) * 1099511628211ull;
            out.push_back(sum);
        }
    };
    Record a, b;
    std::thread t1(work, 1, std::ref(a)), t2(work, 2, std::ref(b));
    t1.join();
    t2.join();
    Record ra, rb;
    work(1, ra);
    work(2, rb);
    ASSERT_EQ(a.size(), ra.size());
    EXPECT_EQ(a, ra);
    EXPECT_EQ(b, rb);
}

TEST(FontCache, FixedMetricsForTests) {
    MFontCache::setFixedMetrics(6, 12);
    MFont* f = MFontCache::getFont(12, 0);
    EXPECT_EQ(widthOf(*f, u"ab中，"), 6 + 6 + 12 + 12);
    EXPECT_EQ(fitOf(*f, u"abc def", 6 * 5, true), 4);
    RECT r{0, 0, 6 * 4, 0};
    f->measureString(&r, u"abc def", -1);
    EXPECT_EQ(r.bottom, 2 * 12 + 0 + 2);
    MFontCache::setFixedMetrics(0, 0);
    EXPECT_NE(MFontCache::getFont(12, 0), f);
    EXPECT_NE(MFontCache::getFont(12, 0)->handle(), nullptr);
}

// A run names its font by number: each live font has its own, and a font
// that is gone is no longer found under it.
TEST(FontCache, FontNumbersNameLiveFontsOnly) {
    MFont kept(12, 0, MFont::FixedMetrics{6, 12});
    uint32_t goneId = 0;
    {
        MFont gone(14, FONT_BOLD, MFont::FixedMetrics{7, 14});
        goneId = gone.id();
        EXPECT_NE(goneId, 0u);
        EXPECT_NE(goneId, kept.id());
        EXPECT_EQ(MFont::byId(goneId), &gone);
    }
    EXPECT_EQ(MFont::byId(kept.id()), &kept);
    EXPECT_EQ(MFont::byId(goneId), nullptr);
    EXPECT_EQ(MFont::byId(0), nullptr);
    EXPECT_EQ(MFont::byId(MFont::kMaxIds), nullptr);
}
