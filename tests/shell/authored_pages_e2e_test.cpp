// Pages written the way mobile sites write them, read by the program itself
// from nginx on loopback: style sheets imported from a page's own style
// element, font sizes relative to the reader's page font, a server's error
// with its reasons in the body, WML variables in addresses, inline
// backgrounds and block margins, a picture that will not decode. What the
// server saw comes from its access log, what the reader sees from the text
// dump and the screenshot.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"

namespace {

vtest::NginxPeer& site() { return vtest::fixtureSite(); }

// The fixture site with tests/fixtures/authored under /authored/.
void addAuthoredPages() {
    static const bool added = [] {
        std::filesystem::copy(
            VORLA_FIXTURES "/authored", site().docRoot() + "/authored",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        return true;
    }();
    (void)added;
}

#define START_SITE()                \
    do {                            \
        VORLA_START_FIXTURE_SITE(); \
        addAuthoredPages();         \
    } while (0)

std::string url(const std::string& page) { return site().url("/authored/" + page); }

// How often the log holds the text.
int countIn(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// The access log's lines that hold the text.
std::vector<std::string> logLines(const std::string& text) {
    std::vector<std::string> out;
    const std::string log = site().accessLog();
    size_t from = 0;
    while (from < log.size()) {
        size_t end = log.find('\n', from);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(from, end - from);
        if (line.find(text) != std::string::npos) out.push_back(line);
        from = end + 1;
    }
    return out;
}

// Bands of rows with dark ink (text), top to bottom, with their ink's
// leftmost and rightmost columns, within the page's band.
struct Ink {
    int top, bottom, left, right;
    int height() const { return bottom - top + 1; }
};
std::vector<Ink> inkBands(const platform::Surface& s, int top = 0, int bottom = vtest::kPageBottom) {
    std::vector<Ink> bands;
    bool in = false;
    for (int y = std::max(0, top); y < std::min(bottom, s.height()); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < std::min(vtest::kPageRight, s.width()); ++x) {
            const uint32_t p = s.pixel(x, y);
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 110) {
                if (left < 0) left = x;
                right = x;
            }
        }
        if (left >= 0 && !in) bands.push_back({y, y, left, right});
        if (left >= 0) {
            bands.back().bottom = y;
            bands.back().left = std::min(bands.back().left, left);
            bands.back().right = std::max(bands.back().right, right);
        }
        in = left >= 0;
    }
    return bands;
}

// "%xx" decoded (the way a server reads a query field).
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && std::isxdigit((unsigned char)s[i + 1]) &&
            std::isxdigit((unsigned char)s[i + 2])) {
            out += char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The query's fields of the one logged GET of the path, each "name=value".
std::vector<std::string> queryFields(const std::string& pathAndFirstField) {
    const std::string log = site().accessLogWith("GET " + pathAndFirstField);
    const size_t at = log.find("GET " + pathAndFirstField);
    if (at == std::string::npos) return {};
    const size_t q = log.find('?', at);
    const size_t end = log.find(' ', q);
    const std::string query = log.substr(q + 1, end - q - 1);
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t amp = query.find('&', from);
        fields.push_back(query.substr(from, amp == std::string::npos ? std::string::npos : amp - from));
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return fields;
}

}  // namespace

// A style element's @import is fetched and its rules apply, as a linked
// sheet's would; the page's own rules apply too.
TEST(AuthoredPages, AStyleElementImportsASheet) {
    START_SITE();
    const vtest::AppRun r = vtest::runApp(url("import.html"));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(site().accessLogWith("GET /authored/imported.css ").find("\"GET /authored/imported.css HTTP/1.1\" 200"),
              std::string::npos)
        << site().accessLog();
    auto shot = r.png();
    ASSERT_TRUE(shot);
    const vtest::Box red = vtest::boxOf(*shot, 0xFF0000), blue = vtest::boxOf(*shot, 0x0000FF);
    ASSERT_FALSE(red.empty()) << "the imported rule's colour is nowhere";
    ASSERT_FALSE(blue.empty()) << "the page's own rule's colour is nowhere";
    EXPECT_LT(red.bottom, blue.top);  // the first paragraph in the first colour
}

// Size words and percentages are of the page font the reader chose: 100%,
// medium, large and x-large come out as large as unstyled text (the sizes
// this browser gives them), small smaller; at the default page font and at
// a larger one.
TEST(AuthoredPages, FontSizesFollowTheReadersPageFont) {
    START_SITE();
    int plainAtDefault = 0;
    for (const char* fsize : {"", "11"}) {  // the settings' choice 11 is 20 pixels
        SCOPED_TRACE(*fsize ? "page font 20" : "default page font");
        vtest::TempDir dir("vorla-sizes");
        vtest::AppOptions o;
        o.profile = dir.file("profile");
        if (*fsize) vtest::storeSettings(o.profile, std::string("22=") + fsize);
        const vtest::AppRun r = vtest::runApp(url("sizes.html"), "", o);
        ASSERT_EQ(r.status, 0) << r.errors;
        auto shot = r.png();
        ASSERT_TRUE(shot);
        const std::vector<Ink> lines = inkBands(*shot);
        ASSERT_GE(lines.size(), 6u) << r.text;
        const int plain = lines[0].height();
        for (int i = 1; i <= 4; ++i) {
            EXPECT_NEAR(lines[size_t(i)].height(), plain, 1) << "line " << i;
            EXPECT_NEAR(lines[size_t(i)].right - lines[size_t(i)].left, lines[0].right - lines[0].left, 2)
                << "line " << i;
        }
        EXPECT_LT(lines[5].height(), plain) << "small is smaller";
        EXPECT_LT(lines[5].right - lines[5].left, lines[0].right - lines[0].left);
        if (!*fsize)
            plainAtDefault = plain;
        else
            EXPECT_GT(plain, plainAtDefault + 2) << "the larger page font was not taken";
    }
}

// A server's error that says why in its body: one request (no second try,
// no Range), and the error page shows the body's lines, the empty one as
// an empty line, whether the address was typed or a link was followed.
TEST(AuthoredPages, AServerErrorShowsItsBodyAfterOneRequest) {
    START_SITE();
    struct Case {
        const char* path;
        bool typed;  // typed into the address entry, else a link followed
        const char* code;
        const char* firstLine;
    } cases[] = {
        {"/status/500-body", true, "500", "The database is down."},
        {"/status/502-body", true, "502", "The upstream is gone."},
        {"/status/504-body", true, "504", "The upstream took too long."},
        {"/status/500-body", false, "500", "The database is down."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.typed ? " typed" : " by a link"));
        const std::string request = "\"GET " + std::string(c.path) + " HTTP/1.1\"";
        const int before = countIn(site().accessLog(), request);
        const std::string openUrl = "wait 400\nkey SoftLeft\nkey Down\nkey Enter\n";
        const vtest::AppRun r = c.typed ? vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                                        openUrl + "text " + site().url(c.path) + "\nkey Enter\n")
                                        : vtest::runApp(url("errors.html"), "key Down\nkey Enter\n");
        EXPECT_EQ(r.status, 2) << r.errors;  // an error page is shown
        EXPECT_NE(r.text.find(std::string("Error code:") + c.code), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("check the network configuration"), std::string::npos) << r.text;
        const size_t first = r.text.find(c.firstLine), last = r.text.find("Try again in an hour.");
        ASSERT_NE(first, std::string::npos) << r.text;
        ASSERT_NE(last, std::string::npos) << r.text;
        EXPECT_LT(first, last);
        const std::string log = site().accessLogWith(request, before + 1);
        EXPECT_EQ(countIn(log, request), before + 1) << log;
        for (const std::string& line : logLines(request))
            EXPECT_NE(line.find("range=\"-\""), std::string::npos) << line;
        // The empty line between the body's two lines: the gap between the
        // last two bands of text is a line's height or more.
        auto shot = r.png();
        ASSERT_TRUE(shot);
        const std::vector<Ink> bands = inkBands(*shot);
        ASSERT_GE(bands.size(), 2u);
        const Ink& a = bands[bands.size() - 2];
        const Ink& b = bands.back();
        EXPECT_GE(b.top - a.bottom, a.height()) << "no empty line between " << a.top << " and " << b.top;
    }
}

// WML: "$(x)" in an address is escaped, so a value holding a blank, '&'
// and '=' stays one field; "$(x:n)" puts the value in as it stands.
TEST(AuthoredPages, WmlVariablesInAddressesAreEscaped) {
    START_SITE();
    struct Case {
        const char* keys;                   // card two opens with its first link focused
        const char* field;                  // the first field's name
        std::vector<std::string> expected;  // the request's fields, decoded
    } cases[] = {
        {"key Enter\n", "go", {"go=a b&c=d", "end=1"}},
        {"key Down\nkey Enter\n", "a", {"a=a b&c=d", "end=2"}},
        // Raw: the '&' parts the value, and the '=' after it makes a field.
        {"key Down\nkey Down\nkey Enter\n", "raw", {"raw=a b", "c=d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const vtest::AppRun r = vtest::runApp(url("vars.wml"), std::string("key Down\nkey Enter\n") + c.keys);
        EXPECT_EQ(r.status, 0) << r.errors;
        const std::vector<std::string> fields = queryFields("/echo-query?" + std::string(c.field) + "=");
        ASSERT_EQ(fields.size(), c.expected.size()) << site().accessLog();
        for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(percentDecoded(fields[i]), c.expected[i]);
    }
}

// A span's background is behind its own words only; a bordered block's
// margins stand outside its border.
TEST(AuthoredPages, InlineBackgroundsAndBlockMargins) {
    START_SITE();
    const vtest::AppRun r = vtest::runApp(url("boxes.html"));
    ASSERT_EQ(r.status, 0) << r.errors;
    auto shot = r.png();
    ASSERT_TRUE(shot);
    const vtest::Box green = vtest::boxOf(*shot, 0x00FF00);
    ASSERT_FALSE(green.empty());
    // "Before " stands to its left and " after" to its right, on the line.
    EXPECT_GT(green.left, 25) << green.left << ".." << green.right;
    EXPECT_LT(green.right, 160) << green.left << ".." << green.right;
    EXPECT_LT(green.height(), 30);
    EXPECT_GT(vtest::inkIn(*shot, green.left, green.top, green.right + 1, green.bottom + 1), 10);  // the word on it

    // The body has no margin of its own but the 3 pixels the page keeps at
    // its left and right; the div's 20 pixels lie outside its border.
    const vtest::Box border = vtest::boxOf(*shot, 0x0000FF), fill = vtest::boxOf(*shot, 0xFFFF00);
    ASSERT_FALSE(border.empty());
    ASSERT_FALSE(fill.empty());
    EXPECT_NEAR(border.left, 3 + 20, 2);
    EXPECT_NEAR(border.right, vtest::kPageRight - 1 - 3 - 20, 3);
    EXPECT_GT(fill.left, border.left);
    EXPECT_LT(fill.right, border.right);
    EXPECT_GT(border.top, green.bottom + 15) << "the top margin";
    EXPECT_GT(vtest::inkIn(*shot, fill.left, fill.top, fill.right + 1, fill.bottom + 1), 10);  // its words inside
}

// A box lies over the box around it, the page's own background included:
// an outer block ends after the blocks inside it, yet it is painted under
// them, so a bar's white words are not white on white.
TEST(AuthoredPages, AnInnerBoxLiesOverTheBoxAroundIt) {
    START_SITE();
    const vtest::AppRun r = vtest::runApp(url("nested-boxes.html"));
    ASSERT_EQ(r.status, 0) << r.errors;
    auto shot = r.png();
    ASSERT_TRUE(shot);
    const vtest::Box bar = vtest::boxOf(*shot, 0x336699), outer = vtest::boxOf(*shot, 0xFFFF00),
                     inner = vtest::boxOf(*shot, 0x00FF00), border = vtest::boxOf(*shot, 0x0000FF);
    ASSERT_FALSE(bar.empty()) << "the body's white covers the bar";
    EXPECT_GT(bar.width(), 200);
    EXPECT_GE(bar.height(), 12);
    ASSERT_FALSE(outer.empty()) << "the body's white covers the box";
    ASSERT_FALSE(inner.empty()) << "the outer box covers the inner one";
    ASSERT_FALSE(border.empty());
    EXPECT_GT(outer.top, bar.bottom);
    // The inner box stands inside the outer one, between its words.
    EXPECT_GE(inner.left, border.left);
    EXPECT_LE(inner.right, border.right);
    EXPECT_GT(inner.top, outer.top + 5);
    EXPECT_LT(inner.bottom, outer.bottom - 5);
}

// A picture whose bytes decode to nothing shows its alt text, as one that
// could not be fetched does.
TEST(AuthoredPages, APictureThatDoesNotDecodeShowsItsAltText) {
    START_SITE();
    const vtest::AppRun r = vtest::runApp(url("picture.html"));
    ASSERT_EQ(r.status, 0) << r.errors;
    site().accessLogWith("GET /authored/broken.gif ");
    auto shot = r.png();
    ASSERT_TRUE(shot);
    // Three bands of text: above, the alt text in its frame, below.
    const std::vector<Ink> bands = inkBands(*shot);
    ASSERT_GE(bands.size(), 3u) << r.text;
    EXPECT_GT(bands[1].right - bands[1].left, 60) << "no alt text between the lines";
}
