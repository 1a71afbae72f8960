// A long page turned on its side: the program shows the lines of the new
// width at once (the rest of the page follows between the user's keys), and
// what it shows, first and once settled, is what a load at that size shows,
// keys pressed while the rest was still being laid out included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/app_run.h"
#include "common/peers.h"

namespace {

// A portal page long enough (tens of thousands of regions) to be laid out
// the screen first: boxes with backgrounds, a table, lists, centred and
// right-aligned lines, Chinese text, links and a form at the top.
std::string longPage() {
    std::string m =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
        "<title>Long</title><style>.box { background-color: #eef; border: 2px solid #336; padding: 4px; margin: 6px }"
        " .r { text-align: right } .c { text-align: center }</style></head><body>"
        "<form action=\"/s\"><p><input type=\"text\" name=\"q\"/><input type=\"submit\" value=\"Go\"/></p></form>"
        "<div class=\"box\"><table border=\"1\" width=\"100%\">";
    for (int row = 0; row < 40; ++row)
        m += "<tr><td>cell " + std::to_string(row) + " with words</td><td>\xE6\x96\xB0\xE9\x97\xBB</td></tr>";
    m += "</table>";
    for (int s = 0; s < 1200; ++s) {
        const std::string n = std::to_string(s);
        m += "<div class=\"box\"><h3>Section " + n + "</h3><p class=\"c\">centred words " + n +
             "</p><p class=\"r\">right words</p><ul><li><a href=\"/a" + n + "\">link " + n +
             "</a></li><li>\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE6\x96\xB0\xE9\x97\xBB\xE6\xA0\x87\xE9\xA2\x98</li>"
             "</ul><p>plain words that fill a line or two of the narrow screen</p></div>";
    }
    m += "</div></body></html>\n";
    return m;
}

int differing(const platform::Surface& a, const platform::Surface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int i = 0; i < a.width() * a.height(); ++i) n += a.pixels()[i] != b.pixels()[i];
    return n;
}

}  // namespace

TEST(LongPageResize, TheNewWidthShowsAtOnceAsALoadAtThatSizeShowsIt) {
    VORLA_START_FIXTURE_SITE();
    static const bool written = [] {
        std::filesystem::create_directories(vtest::fixtureSite().docRoot() + "/long");
        std::ofstream(vtest::fixtureSite().docRoot() + "/long/page.xhtml") << longPage();
        return true;
    }();
    ASSERT_TRUE(written);
    const std::string url = vtest::fixtureSite().url("/long/page.xhtml");

    // The reference: loaded at the size, keys pressed once it is in.
    vtest::AppOptions wide;
    wide.screen = "320x240";
    const vtest::AppRun ref =
        vtest::runApp(url, "screenshot first.png\nkey Down\nkey Down\nscreenshot keys.png\n", wide);
    ASSERT_EQ(ref.status, 0) << ref.errors;

    // Turned: the first frame right after the new size, before the rest of
    // the page is laid out; then two keys pressed at once, with the rest
    // still to come.
    const vtest::AppRun turned =
        vtest::runApp(url,
                      "nowait resize 320 240\nscreenshot first.png\nnowait resize 240 320\nnowait resize 320 240\n"
                      "key Down\nkey Down\nscreenshot keys.png\n");
    ASSERT_EQ(turned.status, 0) << turned.errors;
    EXPECT_EQ(turned.errors.find("did not settle"), std::string::npos) << turned.errors;
    for (const char* shot : {"first.png", "keys.png"}) {
        SCOPED_TRACE(shot);
        const platform::SurfacePtr want = ref.png(shot), got = turned.png(shot);
        ASSERT_TRUE(want && got);
        EXPECT_EQ(differing(*want, *got), 0);
    }
    EXPECT_EQ(turned.text, ref.text);
}
