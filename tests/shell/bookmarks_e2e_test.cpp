// The bookmarks pages and the address page, end to end: the real program,
// headless and driven by its scripted input, against the fixture site on
// the loopback nginx. One profile is carried from run to run; after each
// step the stored "FAVX" record must be byte for byte what the fixture
// script builds with Python's struct from the records expected.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "platform/png.h"

#ifndef VORLA_FAKE_VORLAINF_DIR
#define VORLA_FAKE_VORLAINF_DIR ""
#endif

namespace {

const std::string kFixtures = std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py";

int logged(const std::string& request) {
    const std::string log = vtest::fixtureSite().accessLog();
    int n = 0;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++n;
    return n;
}

// The key presses from the first row of a folder without a parent to the
// row of `name`, in the order the folder lists its folders (readdir's,
// which Python's os.listdir keeps).
std::string downToFolder(const std::string& folder, const std::string& name) {
    const std::string out = vtest::commandOutput(
        "python3 -c 'import os,sys; d=sys.argv[1]; "
        "print(\"\\n\".join(x for x in os.listdir(d) if os.path.isdir(os.path.join(d,x))))' '" +
        folder + "'");
    std::string keys;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        if (out.substr(at, nl - at) == name) return keys;
        keys += "key Down\n";
        at = nl + 1;
    }
    ADD_FAILURE() << name << " not in " << folder;
    return keys;
}

using vtest::menuRowsAt;

std::string repeat(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

// The left soft key's menu, its row `row` (from the top, 0 first); with
// `sub`, that row's submenu and its row `sub`. A menu asked for within
// 300 ms of the last one closing is not opened: the wait is a user's pause.
std::string menu(int row, int sub = -1) {
    std::string keys = "wait 300\nkey SoftLeft\n" + repeat("key Down\n", row + 1);
    if (sub < 0) return keys + "key Enter\n";
    return keys + "key Right\n" + repeat("key Down\n", sub) + "key Enter\n";
}
// The bookmarks page's menu: "Move Up", "Move Down", "Open in bg", "Move
// to" (only with a folder to move to), "Manage", "Advanced", "Import",
// "Export"; under "Manage" the rows below.
int manage(bool folder) { return folder ? 4 : 3; }
int importRow(bool folder) { return folder ? 6 : 5; }
int exportRow(bool folder) { return folder ? 7 : 6; }
constexpr int kMoveUp = 0, kOpenInBg = 2, kMoveTo = 3;
constexpr int kNewBookmark = 0, kDelete = 1, kEdit = 2, kNewFolder = 3, kDeleteAll = 4, kSortUp = 5, kSortDown = 6;
// The main menu's "Bookmarks" (its third row): the bookmarks page that
// offers to add the page shown first, then the list.
const std::string kBookmarksOfPage = menu(2);
// From the start page (a page of its own, so offered too): Down leaves the
// offer for the list's first row, "Recent Visited".
const std::string kList = kBookmarksOfPage + "key Down\n";
// The list's text: the offer, then the rows.
const std::string kOffer = "Add the current page to Favorites\n";
// The bookmark edit page's and the explorer's "ОК": the left soft key.
const std::string kOk = "key SoftLeft\n";
// Adds the page shown: the offer, then the edit page's "ОК".
const std::string kAddThisPage = kBookmarksOfPage + "key Enter\n" + kOk;
// A tap on the list's row (22 pixels high, under the offer; "Recent
// Visited" first).
std::string tapRow(int row) { return "tap 120 " + std::to_string(33 + 22 * row) + "\n"; }

platform::SurfacePtr shot(const vtest::AppRun& run, const std::string& name) {
    const std::string bytes = vtest::readFile(run.file(name));
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

struct Bookmarks : ::testing::Test {
    vtest::TempDir profile{"vorla-bookmarks"};
    // A fresh profile's start stores the two built-in bookmarks; the tests
    // start from a list emptied on the page.
    void SetUp() override { run("", kList + menu(manage(false), kDeleteAll) + "key Enter\n"); }
    vtest::AppOptions options() const {
        vtest::AppOptions o;
        o.profile = profile.path();
        return o;
    }
    // Runs begin at the start page and open the bookmarks page from the
    // main menu, once the start page is in.
    vtest::AppRun run(const std::string& address, const std::string& script) {
        vtest::AppRun r = vtest::runApp(address, script, options());
        EXPECT_EQ(r.status, 0) << r.errors;
        return r;
    }
    // "same" when the stored record has exactly the bytes of these records
    // ([name, url, folder, direct, time] each).
    std::string favx(const std::string& json) {
        return vtest::commandOutput("python3 " + kFixtures + " favx " + profile.file("registry.db") + " '" + json +
                                    "'");
    }
};

}  // namespace

TEST_F(Bookmarks, AddOpenMoveSortRenameAndDeleteAFolder) {
    VORLA_START_FIXTURE_SITE();
    const std::string url = vtest::fixtureUrl("page.xhtml");
    const std::string bookmark = "[\"Fixture page\", \"" + url + "\", ";

    // Command 1576 on a page: the bookmarks page offers to add it; the edit
    // page comes filled with its title and address; "ОК" stores it (fetched
    // directly, so opened directly).
    vtest::AppRun r =
        run(url, kBookmarksOfPage + "dump-text add.txt\nkey Enter\ndump-text edit.txt\nscreenshot edit.png\n" + kOk);
    EXPECT_EQ(vtest::readFile(r.file("add.txt")), "Add the current page to Favorites\nRecent Visited\n");
    EXPECT_EQ(vtest::readFile(r.file("edit.txt")), "Title\nFixture page\nOpen URL\n" + url + "\nFolder\n");
    EXPECT_EQ(r.text, "Add the current page to Favorites\nRecent Visited\nFixture page\n");
    EXPECT_EQ(favx("[" + bookmark + "\"\", 1, 0]]"), "same");
    // The edit page's fields are as wide as the line: the whole title, and
    // the address on to the right.
    platform::SurfacePtr edit = shot(r, "edit.png");
    ASSERT_TRUE(edit);
    EXPECT_GT(vtest::inkIn(*edit, 60, 20, 120, 36), 20);
    EXPECT_GT(vtest::inkIn(*edit, 120, 60, 200, 76), 40);
    // Rows: the folder and bookmark icons at the left of their rows, the
    // text beside them.
    platform::SurfacePtr page = r.png();
    ASSERT_TRUE(page);
    EXPECT_GT(vtest::inkIn(*page, 4, 22, 22, 42), 20);
    EXPECT_GT(vtest::inkIn(*page, 4, 44, 22, 64), 20);
    EXPECT_GT(vtest::inkIn(*page, 26, 44, 120, 64), 40);

    // Opening it fetches the page and stamps the bookmark.
    const int fetched = logged("GET /site/page.xhtml ");
    r = run("", kList + "key Down\nkey Down\nkey Enter\n");
    EXPECT_EQ(logged("GET /site/page.xhtml "), fetched + 1);
    EXPECT_EQ(r.text.substr(0, 13), "Fixture page\n");
    EXPECT_EQ(favx("[" + bookmark + "\"\", 1, 1]]"), "same");

    // A new folder, and the bookmark moved into it.
    r = run("", kList + menu(manage(false), kNewFolder) + "text News\nkey Enter\ndump-text folder.txt\n" + kOk +
                    "key Down\nkey Down\n" + menu(kMoveTo, 0));
    EXPECT_EQ(vtest::readFile(r.file("folder.txt")), "Title\nNews\n");
    EXPECT_EQ(r.text, kOffer + "Recent Visited\nNews\n");
    EXPECT_EQ(favx("[" + bookmark + "\"News\", 1, 1], [\"News\", \"\", \"\", 0, 0]]"), "same");

    // Sorted: the folder first.
    r = run("", kList + menu(manage(true), kSortUp));
    EXPECT_EQ(favx("[[\"News\", \"\", \"\", 0, 0], " + bookmark + "\"News\", 1, 1]]"), "same");

    // Renamed: its bookmark follows.
    r = run("", kList + "key Down\n" + menu(manage(true), kEdit) + "text Daily\nkey Enter\n" + kOk +
                    "dump-text renamed.txt\n" + tapRow(1));
    EXPECT_EQ(vtest::readFile(r.file("renamed.txt")), kOffer + "Recent Visited\nDaily\n");
    EXPECT_EQ(r.text, kOffer + "...\nFixture page\n");
    EXPECT_EQ(favx("[[\"Daily\", \"\", \"\", 0, 0], " + bookmark + "\"Daily\", 1, 1]]"), "same");

    // Deleted after a yes: its bookmark goes with it.
    r = run("", kList + "key Down\n" + menu(manage(true), kDelete) + "screenshot ask.png\nkey Enter\n");
    EXPECT_EQ(r.text, kOffer + "Recent Visited\n");
    EXPECT_EQ(favx("[]"), "same");
    platform::SurfacePtr ask = shot(r, "ask.png");
    ASSERT_TRUE(ask);
    EXPECT_GT(vtest::inkIn(*ask, 8, 120, vtest::kPageRight, 200), 1000);
}

// The row menu's "Send URL": through the companion library's message entry
// when there is one (its log shows the text), else a box says it cannot.
TEST_F(Bookmarks, SendUrlGoesByMessageOrSaysItCannot) {
    VORLA_START_FIXTURE_SITE();
    const std::string url = vtest::fixtureUrl("page.xhtml");
    run(url, kAddThisPage);
    ASSERT_EQ(favx("[[\"Fixture page\", \"" + url + "\", \"\", 1, 0]]"), "same");
    // The start page's bookmark block lists it; opening it from there
    // fetches it.
    const int fetched = logged("GET /site/page.xhtml ");
    // Its row is under "Recent Visited", below the search and address boxes.
    vtest::AppRun start = run("", "dump-text start.txt\ntap 80 107\n");
    EXPECT_NE(vtest::readFile(start.file("start.txt")).find("Enter URL\nRecent Visited\nFixture page\n"),
              std::string::npos);
    EXPECT_EQ(logged("GET /site/page.xhtml "), fetched + 1);
    EXPECT_EQ(favx("[[\"Fixture page\", \"" + url + "\", \"\", 1, 1]]"), "same");

    // No library: the box, answered.
    // "Send URL" is the bookmark row menu's sixth row.
    const std::string sendUrl = "hold 120 55 800\n" + repeat("key Down\n", 6) + "key Enter\n";
    vtest::AppRun r = run("", kList + sendUrl + "screenshot box.png\nkey Enter\n");
    platform::SurfacePtr box = shot(r, "box.png");
    ASSERT_TRUE(box);
    EXPECT_GT(vtest::inkIn(*box, 8, 120, vtest::kPageRight, 200), 1000);

    // The fake library: the message goes with the name, address and the
    // product's mark, to no number.
    vtest::TempDir fake{"vorla-fake-phone"};
    vtest::writeFile(fake.file("config"), "ican=1\nsms_result=1\nlog=" + fake.file("calls") + "\n");
    const char* oldPath = getenv("LD_LIBRARY_PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("VORLA_FAKE_VORLAINF", fake.file("config").c_str(), 1);
    setenv("LD_LIBRARY_PATH", (std::string(VORLA_FAKE_VORLAINF_DIR) + (saved.empty() ? "" : ":" + saved)).c_str(), 1);
    r = run("", kList + sendUrl + "screenshot sent.png\n");
    unsetenv("VORLA_FAKE_VORLAINF");
    if (oldPath)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    const std::string calls = vtest::readFile(fake.file("calls"));
    EXPECT_NE(calls.find("Fixture page " + url + " (VORLA)"), std::string::npos) << calls;
    platform::SurfacePtr sent = shot(r, "sent.png");
    ASSERT_TRUE(sent);
    EXPECT_EQ(vtest::inkIn(*sent, 8, 120, vtest::kPageRight, 200), 0);
}

namespace {
// The address page's entry bar at the foot of a 240 x 320 page: the middle
// of its field's line, and its GO button.
constexpr int kBarY = 282, kGoX = 210;
}  // namespace

// The address page, opened from the menu's "Open URL" with the keys: its
// entry bar, at the foot of the page under the "Enter URL" strip, takes the
// keys at once and holds the address of the page shown, selected, so that
// typing replaces it; Enter fetches what it holds; a full-width full stop
// is fetched as '.', and the text is kept among the typed addresses; Down
// leaves the entry for a row of those, which only fills the entry (the soft
// keys are then the address page's own, so Back leaves it first); text
// beginning "ext:" opens as it stands, by a tap on GO as by Enter.
TEST(UrlInputE2E, EnterFetchesTheTypedAddressAndARecentRowOnlyFillsTheEntry) {
    VORLA_START_FIXTURE_SITE();
    const std::string first = vtest::fixtureUrl("page.xhtml");
    const std::string second = vtest::fixtureUrl("second.xhtml");
    std::string typed = second;
    typed.replace(typed.rfind('.'), 1, "\xEF\xBC\x8E");
    const int before = logged("GET /site/second.xhtml ");
    // The menu opens on the soft key with no row chosen; Down reaches its
    // first row, "Open URL". (A menu asked for within 300 ms of the last
    // one's closing is not shown: the script waits as a user would.)
    const std::string openUrl = "wait 400\nkey SoftLeft\nkey Down\nkey Enter\n";
    const vtest::AppRun r = vtest::runApp(
        first, openUrl + "dump-text opened.txt\nscreenshot opened.png\ntext " + typed +
                   "\nkey Enter\ndump-text went.txt\n" + openUrl +
                   "dump-text recent.txt\nkey Down\nkey Enter\ndump-text filled.txt\nscreenshot filled.png\n"
                   "key Back\n" +
                   openUrl + "text ext:page:historyman\ntap " + std::to_string(kGoX) + " " + std::to_string(kBarY) +
                   "\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    // The strip's title first, the entry bar (its text and GO) last.
    EXPECT_EQ(vtest::readFile(r.file("opened.txt")), "Enter URL\n" + first + " GO\n");
    EXPECT_EQ(vtest::readFile(r.file("went.txt")), "This is the second page.\nBack to the fixture page\n");
    EXPECT_EQ(logged("GET /site/second.xhtml "), before + 1);
    EXPECT_EQ(vtest::readFile(r.file("recent.txt")), "Enter URL\n" + second + "\n" + second + " GO\n");
    EXPECT_EQ(vtest::readFile(r.file("filled.txt")), "Enter URL\n" + second + "\n" + second + " GO\n");
    EXPECT_EQ(r.text, "Second\nFixture page\n");
    EXPECT_EQ(vtest::commandOutput("python3 " + kFixtures + " read " + r.file("profile") + "/registry.db IUL"),
              "[\"" + second + "\", \"ext:page:historyman\"]");
    // Opened: the title strip at the top, the address selected in the
    // entry at the foot.
    platform::SurfacePtr opened = shot(r, "opened.png");
    ASSERT_TRUE(opened);
    EXPECT_GT(vtest::inkIn(*opened, 0, 0, 240, 20), 3000);
    EXPECT_GT(vtest::inkIn(*opened, 12, kBarY - 5, kGoX - 24, kBarY + 7), 1000);
    // The chosen row is shown focused under the strip, and its address is
    // in the entry (no longer being edited).
    platform::SurfacePtr filled = shot(r, "filled.png");
    ASSERT_TRUE(filled);
    EXPECT_GT(vtest::inkIn(*filled, 0, 28, 220, 44), 1000);
    EXPECT_GT(vtest::inkIn(*filled, 12, kBarY - 5, kGoX - 24, kBarY + 7), 300);
}

// Over the start page (the shipped file) the entry starts empty too, not
// with the file's path.
TEST(UrlInputE2E, TheEntryStartsEmptyOverTheStartPage) {
    const vtest::AppRun r = vtest::runApp("", vtest::menuPath(1) + "dump-text entry.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("entry.txt")), "Enter URL\nGO\n");
}

// On the browser's own pages the entry starts empty: their addresses are
// not the user's to edit. Left with "Back" while typing, the page takes its
// entry's box with it.
TEST(UrlInputE2E, TheEntryStartsEmptyOverAnInternalPage) {
    // Menu > Tools > Help.
    const vtest::AppRun r =
        vtest::runApp("", menu(4, 5) +
                              "screenshot help.png\nwait 300\nkey SoftLeft\nkey Down\nkey Enter\n"
                              "dump-text entry.txt\nscreenshot entry.png\ntext typed\nkey SoftRight\n"
                              "screenshot left.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("entry.txt")), "Enter URL\nGO\n");
    platform::SurfacePtr help = shot(r, "help.png"), left = shot(r, "left.png");
    ASSERT_TRUE(help && left);
    EXPECT_EQ(vtest::inkIn(*left, 0, kBarY - 14, 240, kBarY + 12), vtest::inkIn(*help, 0, kBarY - 14, 240, kBarY + 12));
    platform::SurfacePtr entry = shot(r, "entry.png");
    ASSERT_TRUE(entry);
    EXPECT_EQ(vtest::inkIn(*entry, 12, kBarY - 5, kGoX - 24, kBarY + 7), 0);
    EXPECT_GT(vtest::inkIn(*entry, 0, 0, 240, 20), 3000);  // the page is there, under its strip
}

// Export through the file explorer into a folder the user picks, then
// import that file into an emptied list: the file is the line form the
// fixture script writes, and the list comes back with stamps and direct
// flags cleared.
TEST_F(Bookmarks, ExportThroughTheFileExplorerAndImportIntoAnEmptyList) {
    VORLA_START_FIXTURE_SITE();
    const std::string url = vtest::fixtureUrl("page.xhtml");
    // The program folder first, so the root lists as it will in the run.
    std::filesystem::create_directories(profile.file("root/Program Files/vorla"));
    std::filesystem::create_directories(profile.file("root/docs"));
    run(url, kAddThisPage + menu(manage(false), kNewFolder) + "text News\nkey Enter\n" + kOk);
    ASSERT_EQ(favx("[[\"Fixture page\", \"" + url + "\", \"\", 1, 0], [\"News\", \"\", \"\", 0, 0]]"), "same");

    // Export: the explorer asks for a place (the name on its entry bar, which
    // Down leaves for the root's folders); "docs", then its "ОК"; the box
    // says it worked.
    vtest::AppRun r = run("", kList + menu(exportRow(true)) + "dump-text ask.txt\nkey Down\n" +
                                  downToFolder(profile.file("root"), "docs") + "key Enter\n" + kOk +
                                  "screenshot done.png\nkey Enter\n");
    // The root on the strip first, the name proposed on the entry bar last.
    const std::string ask = vtest::readFile(r.file("ask.txt"));
    EXPECT_EQ(ask.substr(0, 2), "\\\n");
    EXPECT_NE(ask.find("\nzvfav\n"), std::string::npos) << ask;
    const std::string want = profile.file("want.txt");
    vtest::commandOutput("python3 " + kFixtures + " export " + want + " '[[\"Fixture page\", \"" + url +
                         "\", \"\", 1, 0], [\"News\", \"\", \"\", 0, 0]]'");
    EXPECT_EQ(vtest::readFile(profile.file("root/docs/zvfav")), vtest::readFile(want));
    EXPECT_EQ(r.text, kOffer + "Recent Visited\nNews\nFixture page\n");
    platform::SurfacePtr done = shot(r, "done.png");
    ASSERT_TRUE(done);
    EXPECT_GT(vtest::inkIn(*done, 8, 120, vtest::kPageRight, 200), 400);

    // Emptied (asked first), then imported: the explorer opens in the
    // folder it showed last, where the file is the only one.
    r = run("", kList + menu(manage(true), kDeleteAll) + "key Enter\n");
    EXPECT_EQ(favx("[]"), "same");
    r = run("", kList + menu(importRow(false)) +
                    "key Enter\ndump-text choose.txt\nkey Down\n"
                    "key Enter\nkey Enter\n");
    EXPECT_EQ(vtest::readFile(r.file("choose.txt")), "\\docs\\\n..\nzvfav\n");
    EXPECT_EQ(favx("[[\"Fixture page\", \"" + url + "\", \"\", 0, 0], [\"News\", \"\", \"\", 0, 0]]"), "same");
    EXPECT_EQ(r.text, kOffer + "Recent Visited\nNews\nFixture page\n");
}

// The explorer's answer fills the export's address ("ext:script:saveas:"
// and the path) in place of its "%s" as plain text: a file name full of
// '%' ("%s", "%d", "%20", "%%") is the name the file gets.
TEST_F(Bookmarks, AnExportedFilesNameKeepsItsPercentSignsAsTyped) {
    VORLA_START_FIXTURE_SITE();
    const std::string url = vtest::fixtureUrl("page.xhtml");
    std::filesystem::create_directories(profile.file("root/Program Files/vorla"));
    std::filesystem::create_directories(profile.file("root/docs"));
    run(url, kAddThisPage);
    const std::string name = "50%s%d%20%%n.txt";
    run("", kList + menu(exportRow(false)) + "text " + name + "\nkey Down\n" +
                downToFolder(profile.file("root"), "docs") + "key Enter\n" + kOk + "key Enter\n");
    const std::string want = profile.file("want.txt");
    vtest::commandOutput("python3 " + kFixtures + " export " + want + " '[[\"Fixture page\", \"" + url +
                         "\", \"\", 1, 0]]'");
    EXPECT_EQ(vtest::readFile(profile.file("root/docs/" + name)), vtest::readFile(want));

    // Over a file that is there: asked first; No keeps the file, Yes replaces it.
    vtest::writeFile(profile.file("root/docs/" + name), "the user's own words");
    // (The explorer opens in the folder it showed last.)
    const std::string exportAgain = kList + menu(exportRow(false)) + "text " + name + "\nkey Down\n" + kOk;
    vtest::AppRun no = run("", exportAgain + "dump-text ask.txt\nkey Down\nkey Enter\n");
    EXPECT_NE(vtest::readFile(no.file("ask.txt")).find("The file already exists. Replace it?"), std::string::npos)
        << vtest::readFile(no.file("ask.txt"));
    EXPECT_EQ(vtest::readFile(profile.file("root/docs/" + name)), "the user's own words");
    run("", exportAgain + "key Enter\nkey Enter\n");
    EXPECT_EQ(vtest::readFile(profile.file("root/docs/" + name)), vtest::readFile(want));
}

// The edit page refuses an empty name or address with a box, and keeps a
// '|' typed in a name as U+FF5C; "Move Up" swaps the record with the row's
// above and the focus goes with it.
TEST_F(Bookmarks, TheEditPageChecksItsInputAndMoveUpTakesTheFocusAlong) {
    VORLA_START_FIXTURE_SITE();
    const std::string url = vtest::fixtureUrl("page.xhtml");
    const std::string bookmark = "[\"Fixture page\", \"" + url + "\", \"\", 1, 0]";
    const vtest::AppRun r = run(url, kAddThisPage + menu(manage(false), kNewBookmark) + kOk +
                                         "screenshot empty.png\nkey Enter\n"
                                         "text x|y\nkey Enter\nkey Down\ntext http://x.test/\nkey Enter\n" +
                                         kOk + "dump-text added.txt\nkey Down\nkey Down\nkey Down\n" + menu(kMoveUp));
    platform::SurfacePtr empty = shot(r, "empty.png");
    ASSERT_TRUE(empty);
    EXPECT_GT(vtest::inkIn(*empty, 8, 120, vtest::kPageRight, 200), 1000);
    EXPECT_EQ(vtest::readFile(r.file("added.txt")),
              "Add the current page to Favorites\nRecent Visited\nx\xEF\xBD\x9Cy\nFixture page\n");
    EXPECT_EQ(r.text, "Add the current page to Favorites\nRecent Visited\nFixture page\nx\xEF\xBD\x9Cy\n");
    EXPECT_EQ(favx("[[\"x\xEF\xBD\x9Cy\", \"http://x.test/\", \"\", 0, 0], " + bookmark + "]"), "same");
    // The moved bookmark's row (the third) has the focus fill, the last
    // row only its text.
    platform::SurfacePtr moved = r.png();
    ASSERT_TRUE(moved);
    EXPECT_GT(vtest::inkIn(*moved, 30, 46, 220, 62), 2000);
    EXPECT_LT(vtest::inkIn(*moved, 30, 68, 220, 84), 1000);
}

// A pen hold on a bookmark's row opens the row's own menu, whose "Delete"
// asks and removes it; the "Recent Visited" row has no menu.
TEST_F(Bookmarks, APenHoldOnABookmarkRowOpensItsMenu) {
    VORLA_START_FIXTURE_SITE();
    const std::string url = vtest::fixtureUrl("page.xhtml");
    run(url, kAddThisPage);
    ASSERT_EQ(favx("[[\"Fixture page\", \"" + url + "\", \"\", 1, 0]]"), "same");
    // Rows are 22 pixels high: the offer, "Recent Visited", then the bookmark.
    const vtest::AppRun r = run("", kList +
                                        "screenshot list.png\nhold 120 33 800\nscreenshot recent.png\n"
                                        "hold 120 55 800\nscreenshot menu.png\n"
                                        "key Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\nkey Enter\n");
    EXPECT_EQ(r.text, kOffer + "Recent Visited\n");
    EXPECT_EQ(favx("[]"), "same");
    platform::SurfacePtr list = shot(r, "list.png"), recent = shot(r, "recent.png"), menu = shot(r, "menu.png");
    ASSERT_TRUE(list && recent && menu);
    // Nothing opened over the recent row; the bookmark's menu has six rows
    // ("Send URL" last) from where it was held.
    EXPECT_EQ(vtest::inkIn(*recent, 0, 0, vtest::kPageRight, vtest::kPageBottom),
              vtest::inkIn(*list, 0, 0, vtest::kPageRight, vtest::kPageBottom));
    EXPECT_EQ(menuRowsAt(*recent, 120, 33), 0);
    EXPECT_EQ(menuRowsAt(*menu, 120, 55), 6);
}

// Opening stamps a bookmark; "Open in bg" fetches it in another window and
// stamps it too, while this one keeps the list; the recently-opened view
// lists the opened ones newest first, and opening the newest again changes
// no stamp. "Sort Ascend" then "Sort Descend" invert what the screen shows.
TEST_F(Bookmarks, TheRecentViewListsOpenedBookmarksNewestFirstAndTheSortsInvert) {
    VORLA_START_FIXTURE_SITE();
    const std::string first = vtest::fixtureUrl("page.xhtml"), second = vtest::fixtureUrl("second.xhtml");
    run(first, kAddThisPage);
    run(second, kAddThisPage);
    run("", kList + menu(manage(false), kNewFolder) + "text News\nkey Enter\n" + kOk);
    const std::string fixture = "[\"Fixture page\", \"" + first + "\", \"\", 1, ";
    const std::string secondPage = "[\"Second\", \"" + second + "\", \"\", 1, ";
    const std::string news = "[\"News\", \"\", \"\", 0, 0]";
    ASSERT_EQ(favx("[" + fixture + "0], " + secondPage + "0], " + news + "]"), "same");

    // The list shows the newest first: News, Second, Fixture page.
    const int firstFetched = logged("GET /site/page.xhtml "), secondFetched = logged("GET /site/second.xhtml ");
    run("", kList + "key Down\nkey Down\nkey Down\nkey Enter\n");
    EXPECT_EQ(logged("GET /site/page.xhtml "), firstFetched + 1);
    vtest::AppRun r = run("", kList + "key Down\nkey Down\n" + menu(kOpenInBg) + "dump-text still.txt\n" +
                                  // "Recent Visited", under the tabs the other window
                                  // brought and the offer.
                                  "tap 120 55\ndump-text recent.txt\nscreenshot recent.png\n"
                                  "tap 120 77\n");
    EXPECT_EQ(vtest::readFile(r.file("still.txt")), kOffer + "Recent Visited\nNews\nSecond\nFixture page\n");
    EXPECT_EQ(vtest::readFile(r.file("recent.txt")), kOffer + "...\nSecond\nFixture page\n");
    EXPECT_EQ(logged("GET /site/second.xhtml "), secondFetched + 2);
    EXPECT_EQ(r.text, "This is the second page.\nBack to the fixture page\n");
    EXPECT_EQ(favx("[" + fixture + "1], " + secondPage + "2], " + news + "]"), "same");
    // Its two rows under the way back, each with its icon and text, below
    // the tabs the second window brought.
    platform::SurfacePtr recent = shot(r, "recent.png");
    ASSERT_TRUE(recent);
    auto top = [](int row) { return 44 + row * 22; };
    for (int row = 1; row <= 2; ++row) {
        EXPECT_GT(vtest::inkIn(*recent, 4, top(row), 22, top(row) + 20), 20) << row;
        EXPECT_GT(vtest::inkIn(*recent, 26, top(row), 120, top(row) + 20), 40) << row;
    }
    EXPECT_EQ(vtest::inkIn(*recent, 0, top(3) + 2, vtest::kPageRight, top(5)), 0);

    r = run("", kList + menu(manage(true), kSortUp) + "dump-text up.txt\n" + menu(manage(true), kSortDown));
    EXPECT_EQ(vtest::readFile(r.file("up.txt")), kOffer + "Recent Visited\nFixture page\nSecond\nNews\n");
    EXPECT_EQ(r.text, kOffer + "Recent Visited\nNews\nSecond\nFixture page\n");
    EXPECT_EQ(favx("[" + fixture + "1], " + secondPage + "2], " + news + "]"), "same");
}

// Same names: moving a bookmark into a folder that holds one of its name
// asks first (No leaves it where it was, Yes replaces the other); the edit
// page asks before a new bookmark or folder replaces one of its name and
// kind (No keeps the page and stores nothing), and a bookmark named like a
// folder is no such twin.
TEST_F(Bookmarks, SameNamesAreAskedAboutBeforeOneReplacesTheOther) {
    VORLA_START_FIXTURE_SITE();
    const std::string url = vtest::fixtureUrl("page.xhtml");
    const std::string add = kAddThisPage;
    run(url, add);
    run("", kList + menu(manage(false), kNewFolder) + "text News\nkey Enter\n" + kOk + "key Down\nkey Down\n" +
                menu(kMoveTo, 0));
    // The same page again, at the top: the other one is in News.
    run(url, add);
    const std::string inNews = "[\"Fixture page\", \"" + url + "\", \"News\", 1, 0]";
    const std::string atTop = "[\"Fixture page\", \"" + url + "\", \"\", 1, 0]";
    const std::string news = "[\"News\", \"\", \"\", 0, 0]";
    ASSERT_EQ(favx("[" + inNews + ", " + news + ", " + atTop + "]"), "same");

    // Rows: Recent Visited, the top bookmark, News. Declined, then accepted.
    vtest::AppRun r = run("", kList + "key Down\n" + menu(kMoveTo, 0) +
                                  "dump-text ask.txt\n"
                                  "screenshot ask.png\nkey Down\nkey Enter\n");
    EXPECT_EQ(vtest::readFile(r.file("ask.txt")),
              "Tips\nBookmark with the same title already\nexists,overwrite it?\nYes\nNo\n");
    EXPECT_EQ(r.text, kOffer + "Recent Visited\nFixture page\nNews\n");
    EXPECT_EQ(favx("[" + inNews + ", " + news + ", " + atTop + "]"), "same");
    platform::SurfacePtr ask = shot(r, "ask.png");
    ASSERT_TRUE(ask);
    EXPECT_GT(vtest::inkIn(*ask, 8, 120, vtest::kPageRight, 200), 1000);
    r = run("", kList + "key Down\n" + menu(kMoveTo, 0) + "key Enter\n" + tapRow(1));
    EXPECT_EQ(r.text, kOffer + "...\nFixture page\n");
    EXPECT_EQ(favx("[" + news + ", " + inNews + "]"), "same");

    // A bookmark named News beside the folder: no question. A second one:
    // asked, declined (the page stays), then accepted (it replaces the
    // first). A folder named News: asked, declined.
    const std::string newBookmark =
        menu(manage(true), kNewBookmark) + "text News\nkey Enter\nkey Down\ntext http://x.test/\nkey Enter\n" + kOk;
    r = run("", kList + newBookmark + "dump-text added.txt\n" + menu(manage(true), kNewBookmark) +
                    "text News\nkey Enter\nkey Down\ntext http://y.test/\nkey Enter\n" + kOk +
                    "key Down\nkey Enter\ndump-text stayed.txt\n" + kOk + "key Enter\ndump-text replaced.txt\n" +
                    menu(manage(true), kNewFolder) + "text News\nkey Enter\n" + kOk +
                    "dump-text folder.txt\nkey Down\nkey Enter\ndump-text kept.txt\n");
    EXPECT_EQ(vtest::readFile(r.file("added.txt")), kOffer + "Recent Visited\nNews\nNews\n");
    EXPECT_EQ(vtest::readFile(r.file("stayed.txt")), "Title\nNews\nOpen URL\nhttp://y.test/\nFolder\n");
    EXPECT_EQ(vtest::readFile(r.file("replaced.txt")), kOffer + "Recent Visited\nNews\nNews\n");
    EXPECT_EQ(vtest::readFile(r.file("folder.txt")),
              "Tips\nFolder with the same name already\nexists, overwrite it?\nYes\nNo\n");
    EXPECT_EQ(vtest::readFile(r.file("kept.txt")), "Title\nNews\n");
    EXPECT_EQ(favx("[" + news + ", " + inNews + ", [\"News\", \"http://y.test/\", \"\", 0, 0]]"), "same");
}

// A bookmark row's word typed into the address entry ("#" then "1") over
// the list without its index or address, with an index and nothing after
// it, or with a "bookmark" that is the word again: the page does nothing
// with it (the bare word was once taken for a folder's link and opened
// again and again until the stack ran out). The list stays as it was, its
// bookmark not even marked as opened.
TEST_F(Bookmarks, ARowsWordTypedWithoutItsPartsDoesNothing) {
    VORLA_START_FIXTURE_SITE();
    const std::string url = vtest::fixtureUrl("page.xhtml");
    std::string typed;
    for (const char* word : {"ext:script:clickurl", "ext:script:clickurl:", "ext:script:clickurl:0=",
                             "ext:script:clickurl:0=ext%3Ascript%3Aclickurl"})
        typed += std::string("key Hash\nkey 1\ntext ") + word + "\nkey Enter\n";
    const vtest::AppRun r = run(url, kAddThisPage + typed);
    EXPECT_EQ(r.text, "Add the current page to Favorites\nRecent Visited\nFixture page\n");
    EXPECT_EQ(favx("[[\"Fixture page\", \"" + url + "\", \"\", 1, 0]]"), "same");
}
