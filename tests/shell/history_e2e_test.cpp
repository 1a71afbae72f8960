// History and the start page, end to end: the real program, headless and
// driven by its scripted input, visits pages of the fixture site on the
// loopback nginx; the history page and the start page then list them
// (text dump and pixels), and the stored "his2" record, read back by the
// fixture script's own decoder, holds them. A fetched page's "zvf"
// elements show nothing and its timed jumps go nowhere; a fresh profile
// with no address shows the start page.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "platform/png.h"

namespace {

const std::string kFixtures = std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py";

const std::string kHistoryPage = vtest::menuPath(4, {3});  // Menu > Actions > History

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

platform::SurfacePtr decodeFile(const std::string& path) {
    const std::string png = slurp(path);
    return platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
}

int logged(const std::string& request) {
    const std::string log = vtest::fixtureSite().accessLog();
    int n = 0;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++n;
    return n;
}

// Rows of pixels in [top, bottom) whose colour at x is exactly rgb.
int rowsOf(const platform::Surface& s, int x, int top, int bottom, uint32_t rgb) {
    int n = 0;
    for (int y = top; y < bottom; ++y) n += (s.pixel(x, y) & 0xFFFFFF) == rgb;
    return n;
}

}  // namespace

TEST(HistoryE2E, VisitedPagesShowOnTheHistoryPageAndTheStartPage) {
    VORLA_START_FIXTURE_SITE();
    const int before = logged("GET /site/long.xhtml ");
    // Four pages of one host: the third is dropped to keep three per host.
    const std::string script = "open " + vtest::fixtureUrl("second.xhtml") + "\n" + "open " +
                               vtest::fixtureUrl("long.xhtml") + "\n" + "open " + vtest::fixtureUrl("anchors.xhtml") +
                               "\n" + kHistoryPage +
                               "dump-text history.txt\n"
                               "screenshot history.png\n"
                               "key 0\n";  // the keypad's 0: the start page
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), script);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(logged("GET /site/long.xhtml "), before + 1);

    EXPECT_EQ(slurp(r.file("history.txt")), "Anchors\nSecond\nFixture page\n");
    // The start page: its blocks, the history block newest first, the
    // version line, and nothing of the dropped page.
    EXPECT_NE(r.text.find("Search\nEnter URL\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("\xC2\xBB Anchors\n\xC2\xBB Second\n\xC2\xBB Fixture page\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("vorla 1.0\nV1.0.0.27 linux pf35(CN)(Build 20261212)\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("Long"), std::string::npos) << r.text;

    // Stored: the same three, fetched directly.
    const std::string site = vtest::fixtureUrl("");
    EXPECT_EQ(vtest::commandOutput("python3 " + kFixtures + " read " + r.file("profile") + "/registry.db his2"),
              "Anchors\t" + site + "anchors.xhtml\t1\nSecond\t" + site + "second.xhtml\t1\nFixture page\t" + site +
                  "page.xhtml\t1");

    // The history rows are two-tone buttons: the upper half of each in the
    // row colour, the lower half in the second one, framed.
    const platform::SurfacePtr shot = decodeFile(r.file("history.png"));
    ASSERT_TRUE(shot);
    const int x = 120;
    EXPECT_GE(rowsOf(*shot, x, 0, 120, 0xF4F4F4), 12);
    EXPECT_GE(rowsOf(*shot, x, 0, 120, 0xE6E6E6), 12);
    EXPECT_GT(vtest::inkIn(*shot, 0, 0, 240, 60), 60);
    const platform::SurfacePtr start = r.png();
    ASSERT_TRUE(start);
    EXPECT_GT(vtest::inkIn(*start, 0, 0, 240, 320), 400);
}

TEST(HistoryE2E, TheHistoryPageStaysOutOfTheWindowsPageList) {
    // An internal page: Back from it returns to the page it was opened
    // from, and Forward from there finds nothing more (the history page is
    // not a page of the list to come back to).
    VORLA_START_FIXTURE_SITE();
    const std::string script = "open " + vtest::fixtureUrl("second.xhtml") + "\n" + kHistoryPage +
                               "key Back\n"
                               "dump-text back.txt\n"
                               "key 9\n";
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), script);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(slurp(r.file("back.txt")).find("This is the second page."), std::string::npos)
        << slurp(r.file("back.txt"));
    EXPECT_NE(r.text.find("This is the second page."), std::string::npos) << r.text;
}

TEST(HistoryE2E, AFetchedPagesStartPageTagsShowNothingAndItsJumpsGoNowhere) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("zvf.xhtml"), "wait 3500\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Plain words.\nEnd words.\n");
}

TEST(HistoryE2E, AFreshProfileWithNoAddressShowsTheStartPage) {
    const vtest::AppRun r = vtest::runApp("", kHistoryPage + "dump-text empty.txt\nkey Back\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(slurp(r.file("empty.txt")), "");
    // The bookmark block: the way to the recent view, then the two built-in
    // bookmarks a fresh profile gets, newest first.
    EXPECT_EQ(r.text,
              "Search\nEnter URL\nRecent Visited\nWeb search\nMobile browser VORLA\nDemo site | About | WML deck\n"
              "History\nvorla 1.0\n"
              "V1.0.0.27 linux pf35(CN)(Build 20261212)\n");
    const platform::SurfacePtr png = r.png();
    ASSERT_TRUE(png);
    // The logo at the top left, alone on its line; the search box under it.
    EXPECT_GT(vtest::inkIn(*png, 0, 0, 20, 18), 40);
    EXPECT_EQ(vtest::inkIn(*png, 40, 0, vtest::kPageRight, 16), 0);  // left of the scroll bar
    EXPECT_GT(vtest::inkIn(*png, 0, 20, 240, 45), 200);
}

namespace {

using vtest::menuPath;
const std::string kClearHistory = menuPath(6, {3, 0});  // Settings, Clear, History
const std::string kClearAll = menuPath(6, {3, 4});      // Settings, Clear, Clear All

}  // namespace

// Menu, Settings, Clear, History asks first: Cancel keeps the list, OK
// empties it, on the history page and in the stored record.
TEST(HistoryE2E, ClearHistoryFromTheMenuAsksAndEmptiesTheList) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(
        vtest::fixtureUrl("second.xhtml"),
        "open " + vtest::fixtureUrl("page.xhtml") + "\n" + kClearHistory + "dump-text asked.txt\nkey Escape\n" +
            kHistoryPage + "dump-text kept.txt\nkey Back\n" + kClearHistory + "key Enter\n" + kHistoryPage);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("asked.txt")), "Tips\nClear history?\nОК\nCancel\n");
    EXPECT_EQ(vtest::readFile(r.file("kept.txt")), "Fixture page\nSecond\n");
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(vtest::commandOutput("python3 " + kFixtures + " read " + r.file("profile") + "/registry.db his2"), "");
}

// Clear All asks once and clears the cookies of the pages fetched and the
// history; the page shown stays.
TEST(HistoryE2E, ClearAllClearsTheCookiesAndTheHistory) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    const std::string page = vtest::xhtmlPage("Cookie", "<p>A cookie is set.</p>");
    peer.setCanned("setck",
                   "HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml\r\nSet-Cookie: r=1; Path=/\r\n"
                   "Content-Length: " +
                       std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    peer.setCanned("before.xhtml", vtest::xhtmlPage("Before", "<p>Before.</p>"));
    peer.setCanned("after.xhtml", vtest::xhtmlPage("After", "<p>After.</p>"));
    const size_t before = vtest::pageRequests("before.xhtml").size(), after = vtest::pageRequests("after.xhtml").size();
    const vtest::AppRun r =
        vtest::runApp(peer.url("/raw/setck"), "open " + peer.url("/page/before.xhtml") + "\n" + kClearAll +
                                                  "dump-text asked.txt\nkey Enter\n"
                                                  "dump-text stays.txt\nopen " +
                                                  peer.url("/page/after.xhtml") + "\n" + kHistoryPage);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("asked.txt")), "Tips\nClear all records?\nОК\nCancel\n");
    EXPECT_EQ(vtest::readFile(r.file("stays.txt")), "Before.\n");
    // The cookie went with the page before the clearing, not after it.
    const std::vector<vtest::ScriptPeer::Request> sentBefore = vtest::pageRequests("before.xhtml", before),
                                                  sentAfter = vtest::pageRequests("after.xhtml", after);
    ASSERT_FALSE(sentBefore.empty());
    ASSERT_FALSE(sentAfter.empty());
    EXPECT_EQ(sentBefore.back().header("Cookie"), "r=1");
    EXPECT_EQ(sentAfter.back().header("Cookie"), "");
    // Only the page visited after the clearing is in the history.
    EXPECT_EQ(r.text, "After\n");
}
