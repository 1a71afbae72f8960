// The side bar, end to end: the real program, driven by its scripted input,
// opens pages the service stored whose "show_site_bar" element asks for the
// bar, with the bar's link list kept in the store under the empty name (both
// written by protoc through tests/peers/stored_page.py). The tabs are the
// site's home page, a page of the fixture site (nginx) and a second stored
// page; the pen, the arrows and the tab menu pick them.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "platform/png.h"

namespace {

// A profile whose server parameter store holds the generator's entries.
std::shared_ptr<vtest::TempDir> siteProfile(const std::string& base) {
    auto dir = std::make_shared<vtest::TempDir>("vorla-profile");
    const std::string store = dir->path() + "/root/Program Files/vorla/CDDATA";
    std::filesystem::create_directories(store);
    const std::pair<const char*, const char*> entries[] = {
        {"sitelinks", ".empty-name"}, {"sitebar", "lp_sitebar"}, {"sitemore", "lp_sitemore"}};
    for (const auto& [gencase, file] : entries) {
        const std::string cmd = "/usr/bin/python3 " VORLA_SOURCE_DIR "/tests/peers/stored_page.py " +
                                std::string(gencase) + " '" + store + "/" + file + "' " + base + " > /dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    return dir;
}

uint32_t rgb(const platform::Surface& s, int x, int y) { return s.pixel(x, y) & 0xFFFFFF; }

// The focus colour of the first skin (its controls group's first value),
// which marks the current tab.
constexpr uint32_t kFocus = 0x3366CC;

// The columns of the bar's band holding the focus colour in row y.
std::pair<int, int> focusSpan(const platform::Surface& s, int y) {
    std::pair<int, int> span{-1, -1};
    for (int x = 0; x < vtest::kPageRight; ++x)
        if (rgb(s, x, y) == kFocus) {
            if (span.first < 0) span.first = x;
            span.second = x;
        }
    return span;
}

// How many rows from the top the bar takes, read right of its tabs.
int barHeight(const platform::Surface& s) {
    int y = 0;
    while (y < 60 && rgb(s, 200, y) != 0xFFFFFF) ++y;
    return y;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// The bar shows the stored list's tabs above the page, the page's own tab
// marked; a tap opens a tab's page of the fixture site (which has no bar);
// back shows the bar again with the tapped tab marked; Up at the page's top
// gives the bar the focus and Right opens the next tab, whose page brings
// the bar still focused; the right menu lists the tabs and its second row
// opens the second tab again.
TEST(SideBarEndToEnd, TabsOpenTheSitesPagesByPenKeysAndMenu) {
    VORLA_START_FIXTURE_SITE();
    auto profile = siteProfile(vtest::fixtureUrl(""));
    vtest::AppOptions opt;
    opt.profile = profile->path();
    const std::string before = vtest::fixtureSite().accessLog();
    const std::string script = vtest::typedAddress("ext:lp:lp_sitebar") +
                               "dump-text home.txt\nscreenshot home.png\n"
                               "tap 69 10\n"  // the second of three tabs, each a fifth of the width
                               "dump-text news.txt\nscreenshot news.png\n"
                               "key Back\n"  // the phone's back key
                               "dump-text back.txt\nscreenshot back.png\n"
                               "key Up\nscreenshot focus.png\n"
                               "key Right\n"
                               "dump-text more.txt\nscreenshot more.png\n"
                               // The right menu, after a user's pause: a menu asked for within
                               // 300 ms of the last one's closing is not shown.
                               "wait 400\nkey 1\nscreenshot menu.png\n"
                               "key Down\nkey Down\nkey Enter\n"
                               "dump-text picked.txt\n";
    const vtest::AppRun r = vtest::runApp("", script, opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string home = "Site home text\nPlain link\n",
                      news = "This is the second page.\nBack to the fixture page\n";
    EXPECT_EQ(vtest::readFile(r.file("home.txt")), home);
    EXPECT_EQ(vtest::readFile(r.file("news.txt")), news);
    EXPECT_EQ(vtest::readFile(r.file("back.txt")), home);
    EXPECT_EQ(vtest::readFile(r.file("more.txt")), "More page text\n");
    EXPECT_EQ(vtest::readFile(r.file("picked.txt")), news);
    // The fixture site saw the tap's request and the menu's.
    const std::string log = vtest::fixtureSite().accessLog().substr(before.size());
    EXPECT_EQ(count(log, "GET /site/second.xhtml "), 2) << log;

    platform::SurfacePtr homePng = r.png("home.png"), newsPng = r.png("news.png"), backPng = r.png("back.png"),
                         focusPng = r.png("focus.png"), morePng = r.png("more.png"), menuPng = r.png("menu.png");
    ASSERT_TRUE(homePng && newsPng && backPng && focusPng && morePng && menuPng);
    // The bar spans the page's width at its top; the page's text starts
    // under it. The fixture page has none: its top is the page's white.
    const int bar = barHeight(*homePng);
    EXPECT_GE(bar, 16);
    EXPECT_LE(bar, 40);
    EXPECT_GT(vtest::inkIn(*homePng, 0, bar, 100, bar + 20), 20);
    EXPECT_EQ(barHeight(*newsPng), 0);
    EXPECT_EQ(vtest::inkIn(*newsPng, 0, 0, vtest::kPageRight, 3), 0);
    // The current tab carries a line of the focus colour along its bottom:
    // "Home" (its own page) first, "News" once tapped.
    const auto homeLine = focusSpan(*homePng, bar - 2), backLine = focusSpan(*backPng, bar - 2);
    EXPECT_LE(homeLine.first, 4);
    EXPECT_GT(homeLine.second - homeLine.first, 20);
    EXPECT_LT(homeLine.second, 47);
    EXPECT_GT(backLine.first, homeLine.second);
    EXPECT_LT(backLine.second, 2 * 47);
    EXPECT_EQ(focusSpan(*backPng, bar / 2).first, -1);  // a line only
    // With the focus the current tab's face is the focus colour; the next
    // page's bar has the focus on the tab that opened it.
    EXPECT_EQ(focusSpan(*focusPng, bar / 2), backLine);
    const auto moreFace = focusSpan(*morePng, bar / 2);
    EXPECT_GT(moreFace.first, backLine.second);
    EXPECT_LT(moreFace.second, 3 * 47);
    // The tab menu opens under the bar.
    EXPECT_NE(rgb(*menuPng, 10, bar + 10), rgb(*morePng, 10, bar + 10));
}
