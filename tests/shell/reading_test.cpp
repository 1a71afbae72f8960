// Pages read right, end to end: the program itself on small fixture pages
// served by nginx on loopback, one behaviour each (charsets named in a meta,
// in the header or nowhere; named and numeric entities; the elements of
// XHTML-MP; blanks between inline elements), and on real manuals of Debian
// packages. Words are checked in the text dump against what iconv, the
// entity sets and lynx make of the same bytes, layout in the screenshot.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/temp_dir.h"

namespace {

vtest::NginxPeer& site() { return vtest::fixtureSite(); }

// The fixture site with tests/fixtures/reading under /reading/ and, when
// installed, the bzip2 manual under /manuals/.
void addReadingPages() {
    static const bool added = [] {
        std::filesystem::copy(
            VORLA_FIXTURES "/reading", site().docRoot() + "/reading",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        std::filesystem::create_directories(site().docRoot() + "/manuals");
        std::error_code ec;
        std::filesystem::copy("/usr/share/doc/bzip2/manual.html", site().docRoot() + "/manuals/bzip2.html",
                              std::filesystem::copy_options::overwrite_existing, ec);
        return true;
    }();
    (void)added;
}

#define START_SITE()                \
    do {                            \
        VORLA_START_FIXTURE_SITE(); \
        addReadingPages();          \
    } while (0)

struct BatchRun {
    int status = -1;
    std::string text;
    platform::SurfacePtr png;
};

// The program on the address until it has loaded: exit status, text dump, screenshot.
BatchRun batch(const std::string& address, const std::string& screen = "240x320") {
    vtest::AppOptions options;
    options.screen = screen;
    const vtest::AppRun run = vtest::runApp(address, "", options);
    return {run.status, run.text, run.png()};
}

std::string fixture(const std::string& name) { return vtest::readFile(VORLA_FIXTURES "/reading/" + name); }

// iconv's UTF-8 for bytes in a charset.
std::string iconvToUtf8(const char* from, const std::string& in) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == iconv_t(-1)) return std::string();
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

// Whether the row band [top, bottom) holds pixels close to the colour.
int pixelsNear(const platform::Surface& s, uint32_t rgb, int top = 0, int bottom = 1 << 30) {
    int n = 0;
    for (int y = std::max(0, top); y < bottom && y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const uint32_t p = s.pixel(x, y);
            int d = 0;
            for (int shift : {0, 8, 16}) d += std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF));
            if (d < 90) ++n;
        }
    return n;
}

// The rows [first, last] that hold dark ink, and the leftmost inked column
// of each band of ink rows.
struct InkLine {
    int top, bottom, left, right;
};
std::vector<InkLine> inkLines(const platform::Surface& s) {
    std::vector<InkLine> lines;
    bool in = false;
    for (int y = 0; y < s.height(); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < s.width(); ++x) {
            const uint32_t p = s.pixel(x, y);
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 110) {
                if (left < 0) left = x;
                right = x;
            }
        }
        if (left >= 0 && !in) lines.push_back({y, y, left, right});
        if (left >= 0) {
            lines.back().bottom = y;
            lines.back().left = std::min(lines.back().left, left);
            lines.back().right = std::max(lines.back().right, right);
        }
        in = left >= 0;
    }
    return lines;
}

// The dump's lines in order; a missing one fails with the whole dump.
void expectLines(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "no \"" << line << "\" in:\n" << text;
        if (found != std::string::npos) at = found + line.size();
    }
}

TEST(PagesRead, CharsetsNamedInAMetaTheHeaderOrNowhere) {
    START_SITE();
    struct Case {
        const char* page;
        const char* path;     // where nginx serves it
        const char* charset;  // iconv's name for the fixture's bytes
        std::vector<std::string> words;
    } cases[] = {
        // GB2312 in an http-equiv meta; the heading is there too.
        {"meta-gbk.html", "/reading/", "GBK", {"中文标题", "编码测试网页"}},
        // A charset of no own decoder, named by <meta charset>.
        {"meta-koi8.html", "/reading/", "KOI8-R", {"Привет мир"}},
        // ISO-8859-1 in a meta reads as Windows-1252: the curly quotes stay.
        {"cp1252-meta.html", "/reading/", "WINDOWS-1252", {"\u201cQuoted\u201d café"}},
        // ISO-8859-1 in the Content-Type header only.
        {"latin1.html", "/latin1/reading/", "ISO-8859-1", {"Grüße aus Köln"}},
        // Nothing names a charset and the bytes are no UTF-8: GBK.
        {"unlabelled-gbk.html", "/reading/", "GBK", {"没有标注的中文"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string viaIconv = iconvToUtf8(c.charset, fixture(c.page));
        const BatchRun r = batch(site().url(std::string(c.path) + c.page));
        EXPECT_EQ(r.status, 0);
        for (const std::string& w : c.words) {
            ASSERT_NE(viaIconv.find(w), std::string::npos) << "the fixture's bytes changed: " << viaIconv;
            EXPECT_NE(r.text.find(w), std::string::npos) << w << " not in:\n" << r.text;
        }
        EXPECT_EQ(r.text.find("\xEF\xBF\xBD"), std::string::npos) << r.text;  // no U+FFFD
    }
}

TEST(PagesRead, EntitiesAndBlanksBetweenInlineElements) {
    START_SITE();
    BatchRun r = batch(site().url("/reading/entities.html"));
    // &#149; and &#128; are the Windows-1252 bullet and euro; &nbsp; a no-break space.
    expectLines(r.text, {"It\u2019s\u2026 \u00b61 \u2022 \u2022 \u00a9 \u20ac\u20ac A\u00a0B"});
    EXPECT_EQ(r.text.find('&'), std::string::npos) << r.text;

    r = batch(site().url("/reading/inline-blanks.html"));
    expectLines(r.text, {"Julian Seward", "small BIG code link"});
    // No blank opens a line where a block begins.
    EXPECT_EQ(r.text.find("\n "), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("  "), std::string::npos) << r.text;
}

TEST(PagesRead, TablesWithHeaderRowsAndCaptions) {
    START_SITE();
    const BatchRun r = batch(site().url("/reading/header-row.html"));
    // The header row is a line above the first data row, not over it.
    expectLines(r.text, {"The caption\n", "Name Age\n", "Ann 31\n"});
    ASSERT_TRUE(r.png);
    // The caption is a centred line above the table; the framed table holds
    // two rows of text.
    const std::vector<InkLine> lines = inkLines(*r.png);
    ASSERT_GE(lines.size(), 2u);
    const InkLine& caption = lines[0];
    const InkLine& table = lines[1];
    EXPECT_LT(caption.bottom, table.top);
    EXPECT_LT(std::abs((caption.left + caption.right) - 240), 20) << caption.left << ".." << caption.right;
    EXPECT_GT(table.bottom - table.top, 2 * (caption.bottom - caption.top));
}

TEST(PagesRead, DefinitionListsQuotesAndPreformattedText) {
    START_SITE();
    BatchRun r = batch(site().url("/reading/definitions.html"));
    expectLines(r.text, {"Term one", "Meaning one", "Term two", "Meaning two"});
    ASSERT_TRUE(r.png);
    {
        // Terms start at the margin, meanings further right.
        const std::vector<InkLine> lines = inkLines(*r.png);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_GT(lines[1].left, lines[0].left + 6);
        EXPECT_GT(lines[3].left, lines[2].left + 6);
        EXPECT_EQ(lines[0].left, lines[2].left);
    }

    r = batch(site().url("/reading/pre.html"));
    // Every line of the block is a line, the tab kept as blanks.
    expectLines(r.text, {"Before\n", "int main()\n", "{\n", "return 0;\n", "}\n", "After\n"});
    ASSERT_TRUE(r.png);
    {
        const std::vector<InkLine> lines = inkLines(*r.png);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_GT(lines[3].left, lines[2].left + 12);  // the tab's blanks are drawn
    }

    r = batch(site().url("/reading/quote.html"));
    expectLines(r.text, {"Plain line", "Quoted line", "Legend line", "Field text"});
    ASSERT_TRUE(r.png);
    {
        const std::vector<InkLine> lines = inkLines(*r.png);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_GT(lines[1].left, lines[0].left + 6);  // the quote is indented
        EXPECT_EQ(lines[2].left, lines[0].left);
    }
}

// A select whose options sit in a group shows its first option, not the
// group's heading.
TEST(PagesRead, AnOptionGroupHeadingIsNotTheChoice) {
    START_SITE();
    const BatchRun r = batch(site().url("/reading/optgroup.html"));
    expectLines(r.text, {"Apple"});
    EXPECT_EQ(r.text.find("Fruit"), std::string::npos) << r.text;
}

TEST(PagesRead, AStyleSheetInsideACommentKeepsItsRules) {
    START_SITE();
    const BatchRun r = batch(site().url("/reading/style-comment.html"));
    expectLines(r.text, {"Red words in a rule hidden in a comment"});
    EXPECT_EQ(r.text.find("-->"), std::string::npos) << r.text;
    ASSERT_TRUE(r.png);
    EXPECT_GT(pixelsNear(*r.png, 0xFF0000), 20);
}

// A real manual: the words lynx shows are there, and no reference is raw.
TEST(PagesRead, TheBzip2Manual) {
    START_SITE();
    const std::string manual = "/usr/share/doc/bzip2/manual.html";
    if (!std::filesystem::exists(manual)) GTEST_SKIP() << "bzip2-doc is not installed (scripts/install-deps)";
    vtest::TempDir dir("vorla-lynx");
    const std::string command = "lynx -dump -nolist -display_charset=utf-8 " + manual + " > " + dir.file("lynx.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string lynx = vtest::readFile(dir.file("lynx.txt"));
    const BatchRun r = batch(site().url("/manuals/bzip2.html"), "480x320");
    EXPECT_EQ(r.status, 0);
    for (const char* words : {"Julian Seward", "A program and library for data compression",
                              "Copyright \u00a9 1996-2019", "Redistributions of source code must retain"}) {
        ASSERT_NE(lynx.find(words), std::string::npos) << words << " is not what lynx shows";
        EXPECT_NE(r.text.find(words), std::string::npos) << words << " not in:\n" << r.text.substr(0, 3000);
    }
    for (const char* raw : {"&amp;", "&lt;", "&gt;", "&rsquo;", "&nbsp;", "&copy;"})
        EXPECT_EQ(r.text.find(raw), std::string::npos) << raw;
}

}  // namespace
