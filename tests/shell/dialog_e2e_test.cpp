// Dialogs, context menus and the keys that reach the page, end to end: the
// real program driven by its scripted input against the fixture site
// (nginx, whose access log says what was fetched) and the scripted peer.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/png.h"

namespace {

bool exists(const std::string& path) { return !vtest::readFile(path).empty(); }

uint32_t rgb(const platform::Surface& s, int x, int y) { return s.pixel(x, y) & 0xFFFFFF; }

// Within 48 steps of the colour in each channel (text is drawn smoothed).
bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 48) return false;
    return true;
}

// The first colour of a group's value list in a skin file (values counted
// as the file writes them: a gradient is two).
uint32_t skinColour(const std::string& file, const std::string& marker, int word) {
    std::ifstream in(std::string(VORLA_SOURCE_DIR) + "/resources/skins/" + file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string m;
        words >> m;
        if (m != marker) continue;
        std::string v;
        for (int i = 0; i <= word && words >> v;) ++i;
        return uint32_t(std::stoul(v.substr(1), nullptr, 16));
    }
    return 0xFFFFFFFF;
}

// A yes/no box at 240x320 is a page in a box 224 px wide, centred: the
// title strip, then one button a row, "ОК" above "Cancel" (a message line
// between moves them 8 pixels lower; these points hit them either way).
constexpr int kButtonX = 24, kOkY = 166, kCancelY = 188;
// The main menu's last row, "Exit" (below "Settings").
const std::string kExit = vtest::menuPath(7);

// The rows above the bottom bar that are of the colour across the box
// (at x 12, 120 and 220): top and bottom, or {-1, -1}.
std::pair<int, int> bandOf(const platform::Surface& s, uint32_t colour) {
    int top = -1, bottom = -1;
    for (int y = 0; y < vtest::kPageBottom; ++y)
        if (rgb(s, 12, y) == colour && rgb(s, 120, y) == colour && rgb(s, 220, y) == colour) {
            if (top < 0) top = y;
            bottom = y;
        }
    return {top, bottom};
}

std::string tap(int x, int y) { return "tap " + std::to_string(x) + " " + std::to_string(y) + "\n"; }

// Stores a shortcut record "SCK" in the profile: the default assignment
// with the given combination interval, packed by Python's struct (the
// interval, the prefix key '#', the combination and single-press actions,
// three zero words).
void storeShortcuts(const std::string& profile, int interval) {
    mkdir(profile.c_str(), 0700);
    const std::string file = profile + "/sck.bin";
    ASSERT_EQ(std::system(("python3 -c 'import struct,sys\n"
                           "open(sys.argv[1],\"wb\").write(struct.pack(\"<Ii12i12i3i\"," +
                           std::to_string(interval) + ",11,*range(15,27),*range(1,12),0,0,0,0))' " + file)
                              .c_str()),
              0);
    const std::string bytes = vtest::readFile(file);
    ASSERT_EQ(bytes.size(), 116u);
    ASSERT_TRUE(platform::registryOpen(profile + "/registry.db"));
    ASSERT_NE(MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB"), nullptr);
    EXPECT_TRUE(IDataStore::global()->write(u"SCK", bytes.data(), int(bytes.size())));
    MSyncDataStore::destroy();
    platform::registryClose();
}

}  // namespace

// Exit asks first, in a box whose heading is drawn in the skin's
// title colours. Tapping the second button (Cancel) keeps the program
// going: the script's next lines still run. Tapping the first ends it
// there. A box still open when the script ends is what the screenshot
// shows.
TEST(DialogEndToEnd, QuitAsksAndTheSecondButtonCancels) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("second.xhtml");
    const vtest::AppRun cancel = vtest::runApp(
        page, kExit + "screenshot ask.png\ndump-text box.txt\n" + tap(kButtonX, kCancelY) + "dump-text after.txt\n");
    ASSERT_EQ(cancel.status, 0) << cancel.errors;
    EXPECT_EQ(vtest::readFile(cancel.file("box.txt")), "Exit?\nОК\nCancel\n");
    EXPECT_TRUE(exists(cancel.file("after.txt")));
    EXPECT_NE(vtest::readFile(cancel.file("after.txt")), vtest::readFile(cancel.file("box.txt")));
    platform::SurfacePtr ask = cancel.png("ask.png"), end = cancel.png();
    ASSERT_TRUE(ask && end);
    // The title strip: a band in the title bar's fill across the box, with
    // the title's text, centred, in the title colour on it.
    const uint32_t titleFill = skinColour("0-black.txt", "FF000009", 0);
    const uint32_t titleText = skinColour("0-black.txt", "FF000009", 6);
    const auto [top, bottom] = bandOf(*ask, titleFill);
    ASSERT_GE(top, 0);
    EXPECT_LT(bottom - top, 30);
    EXPECT_LT(bottom, kOkY - 8);
    int titleInk = 0;
    for (int y = top; y < top + 28; ++y)  // the strip: twice the bold font high
        for (int x = 12; x < 228; ++x) titleInk += rgb(*ask, x, y) == titleText ? 1 : 0;
    EXPECT_GT(titleInk, 5);
    // Gone once answered.
    EXPECT_EQ(bandOf(*end, titleFill).first, -1);
    EXPECT_EQ(vtest::inkIn(*end, 8, 130, vtest::kPageRight, 190), 0);

    const vtest::AppRun yes = vtest::runApp(page, kExit + tap(kButtonX, kOkY) + "dump-text after.txt\n");
    EXPECT_EQ(yes.status, 0) << yes.errors;
    EXPECT_FALSE(exists(yes.file("after.txt")));

    const vtest::AppRun open = vtest::runApp(page, kExit);
    ASSERT_EQ(open.status, 0) << open.errors;
    platform::SurfacePtr shown = open.png();
    ASSERT_TRUE(shown);
    EXPECT_GE(bandOf(*shown, titleFill).first, 0);
}

// A page's own "ext:dlg:yesno" link: the box shows the page's title and
// message; its second button, tapped, closes it and the page is back as it
// was. By keys, the keypad's 8 moves to "Cancel" and Enter presses it: the
// Exit then keeps the program going, while the box's
// first button, pressed through its own address ("ext:script:close:0"
// goes to the dialog page that is open), ends it. A dialog asked for while
// one is open (the shortcut help, the copy menu's choice box) is refused:
// the box stays as it was.
TEST(DialogEndToEnd, APagesYesNoLinkAnsweredByTapAndByKeys) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("yesno.xhtml",
                                  vtest::xhtmlPage("Yes no",
                                                   "<p><a href=\"ext:dlg:yesno:?title=Sure%3F&amp;msg=Go%20on%3F\">"
                                                   "Ask me</a></p><p><a href=\"ext:quit\">Leave</a></p>"));
    const vtest::AppRun r = vtest::runApp(
        vtest::scriptPeer().url("/page/yesno.xhtml"),
        "dump-text page.txt\nscreenshot page.png\nkey Enter\ndump-text ask.txt\n" + tap(kButtonX, kCancelY) +
            "screenshot tapped.png\ndump-text tapped.txt\n" + kExit + "key 8\nkey Enter\ndump-text kept.txt\n" + kExit +
            // No key reaches the page past an open box: the nested requests
            // and the box's own answer address are what the program itself
            // sends, so the script sends them.
            "open ext:dlg:shortcuthelp\ndump-text nested.txt\ncommand 1545\ndump-text choice.txt\n"
            "open ext:script:close:0\ndump-text gone.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("page.txt")), "Ask me\nLeave\n");
    EXPECT_EQ(vtest::readFile(r.file("ask.txt")), "Sure?\nGo on?\nОК\nCancel\n");
    EXPECT_EQ(vtest::readFile(r.file("tapped.txt")), "Ask me\nLeave\n");
    EXPECT_EQ(vtest::readFile(r.file("kept.txt")), "Ask me\nLeave\n");
    EXPECT_EQ(vtest::readFile(r.file("nested.txt")), "Exit?\nОК\nCancel\n");
    EXPECT_EQ(vtest::readFile(r.file("choice.txt")), "Exit?\nОК\nCancel\n");
    EXPECT_FALSE(exists(r.file("gone.txt")));
    platform::SurfacePtr page = r.png("page.png"), tapped = r.png("tapped.png");
    ASSERT_TRUE(page && tapped);
    int changed = 0;
    for (int y = 0; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) changed += (page->pixel(x, y) != tapped->pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(changed, 0);
}

// In the Night skin (dark pages) the box takes Night's colours: the page in
// its internal pages' fill, the title in Night's title colour, and buttons
// whose text shows on their fill.
TEST(DialogEndToEnd, TheBoxTakesTheSkinsColours) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "16=3");
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("second.xhtml"), kExit, opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    platform::SurfacePtr shown = r.png();
    ASSERT_TRUE(shown);
    const uint32_t fill = skinColour("3-night.txt", "FF000007", 0);
    const uint32_t title = skinColour("3-night.txt", "FF000009", 6);
    const uint32_t text = skinColour("3-night.txt", "FF000002", 4);
    EXPECT_EQ(rgb(*shown, 200, kOkY), fill);
    int titleInk = 0, okInk = 0, cancelInk = 0;
    for (int y = 120; y < 145; ++y)
        for (int x = 12; x < 228; ++x) titleInk += near(rgb(*shown, x, y), title) ? 1 : 0;
    for (int x = 13; x < 60; ++x) {
        for (int y = kOkY - 7; y < kOkY + 8; ++y) okInk += near(rgb(*shown, x, y), text) ? 1 : 0;
        for (int y = kCancelY - 7; y < kCancelY + 8; ++y) cancelInk += near(rgb(*shown, x, y), text) ? 1 : 0;
    }
    EXPECT_GT(titleInk, 5);
    EXPECT_GT(okInk, 5);
    EXPECT_GT(cancelInk, 5);
}

// Answers that name no row of the Exit box, given through the open
// dialog page's address or the dialog closing address, are a cancel: the
// program goes on each time.
TEST(DialogEndToEnd, AnswersOutsideTheRowsCancel) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(
        vtest::fixtureUrl("second.xhtml"),
        // The answers are the addresses under test: only the
        // box itself sends them.
        "dump-text page.txt\n" + kExit + "open ext:script:close:9\ndump-text a.txt\n" + kExit +
            "open ext:script:close:x\ndump-text b.txt\n" + kExit +
            "open ext:script:close:99999999999\ndump-text c.txt\n" + kExit + "open ext:dlg:close:n\ndump-text d.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string page = vtest::readFile(r.file("page.txt"));
    ASSERT_FALSE(page.empty());
    for (const char* f : {"a.txt", "b.txt", "c.txt", "d.txt"}) EXPECT_EQ(vtest::readFile(r.file(f)), page) << f;
}

// Turned to landscape while it is up, the box is laid out anew across the
// wider view: its heading spans the new width, centred in the new height.
TEST(DialogEndToEnd, TheBoxFollowsTheViewWhenItTurns) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("second.xhtml"), kExit + "resize 320 240\ndump-text box.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("box.txt")), "Exit?\nОК\nCancel\n");
    platform::SurfacePtr shown = r.png();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width(), 320);
    const uint32_t titleFill = skinColour("0-black.txt", "FF000009", 0);
    int top = -1;
    for (int y = 0; y < 200 && top < 0; ++y)
        if (rgb(*shown, 12, y) == titleFill && rgb(*shown, 300, y) == titleFill) top = y;
    ASSERT_GE(top, 0);
    // The frame: from the left margin to the right one.
    const uint32_t frame = skinColour("0-black.txt", "FF000001", 2);
    EXPECT_EQ(rgb(*shown, 8, top + 5), frame);
    EXPECT_EQ(rgb(*shown, 311, top + 5), frame);
    EXPECT_NE(rgb(*shown, 7, top + 5), frame);
}

// A pen held on a link gives the link's menu; its first item, "Open in nw",
// opens the link in a second window, which becomes the one shown: the
// window menu then lists both windows.
TEST(DialogEndToEnd, AHoldOnALinkOpensItInANewWindow) {
    VORLA_START_FIXTURE_SITE();
    // The page's link is on its second line, under the heading.
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "hold 40 27 800\nscreenshot menu.png\nkey Down\nkey Enter\n"
                                          "dump-text opened.txt\nwait 400\n"
                                          "tap 216 307\n");  // the bottom bar's window button
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("opened.txt")), "This is the second page.\nBack to the fixture page\n");
    platform::SurfacePtr menu = r.png("menu.png"), windows = r.png();
    ASSERT_TRUE(menu && windows);
    // The link's menu under the point: "Open in nw", "Open in bg", "Save
    // as", -, "Add bookmark", "Page information", -, "Pen selection Mode",
    // -, "Quick Search", -, "Send URL": eight rows, four separators.
    const uint32_t frame = menu->pixel(41, 27) & 0xFFFFFF;
    int bottom = 28;
    while (bottom < 319 && (menu->pixel(41, bottom) & 0xFFFFFF) != frame) ++bottom;
    EXPECT_EQ(bottom - 27 + 1, 8 * 21 + 4 * 10 + 2);
    // Two windows now: their tabs across the top, and the window list
    // (its button on the bottom bar) opens over the page, above the bottom bar, with a row for each.
    EXPECT_GT(vtest::inkIn(*windows, 0, 0, 240, 20), 1000);
    EXPECT_GT(vtest::inkIn(*windows, 0, 220, vtest::kPageRight, 290), 5000);
}

// The keypad: the phone's Back key and '7' go back, '9' goes forward, '2'
// moves the focus up; '#' then '9' (within the interval) is "Page
// Top/Bottom"; the Back key in a field being edited takes back a character.
TEST(DialogEndToEnd, KeysOfTheKeypadBrowse) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "key Enter\ndump-text second.txt\nkey Back\ndump-text back.txt\n"
                                          "key 9\ndump-text forward.txt\nkey 7\ndump-text seven.txt\n"
                                          "key Down\nkey Down\nkey Enter\ntext xy\nkey Back\n"
                                          "key Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string fixture = "Fixture page\n", second = "This is the second page.\n";
    EXPECT_EQ(vtest::readFile(r.file("second.txt")).substr(0, second.size()), second);
    EXPECT_EQ(vtest::readFile(r.file("back.txt")).substr(0, fixture.size()), fixture);
    EXPECT_EQ(vtest::readFile(r.file("forward.txt")).substr(0, second.size()), second);
    EXPECT_EQ(vtest::readFile(r.file("seven.txt")).substr(0, fixture.size()), fixture);
    // The form sent what was typed less the character taken back.
    const std::string log = vtest::fixtureSite().accessLog();
    EXPECT_NE(log.find("/site/second.xhtml?n=x "), std::string::npos) << log;
}

// '#' twice opens the shortcut keys' help over the page: its title, the
// heading and a line a key, the combination actions in a column of their
// own in the box's right half; its "Close" button, tapped, closes it and
// the page is back, unchanged.
TEST(DialogEndToEnd, HashTwiceShowsTheShortcutHelpAndCloseEndsIt) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("second.xhtml"),
                                          "screenshot page.png\ndump-text page.txt\nkey Hash\nkey Hash\n"
                                          "screenshot help.png\ndump-text help.txt\n" +
                                              tap(25, 275) + "screenshot closed.png\ndump-text closed.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("help.txt")),
              "shortcuts help\nSingle Combination keys#\n0: Start Page Save image\n1: Right menu Enter URL\n"
              "2: Joy Up Open bookmarks\n3: Switch window Search\n4: Joy Left Save as\n5: OK/Open Open in bg\n"
              "6: Joy Right Close window\n7: Back Add Bookmark\n8: Joy Down Copy\n9: Forward Page Top/Bottom\n"
              "*: Refresh No Image/Normal\n#: shortcuts help\nClose\n");
    EXPECT_EQ(vtest::readFile(r.file("closed.txt")), vtest::readFile(r.file("page.txt")));
    platform::SurfacePtr page = r.png("page.png"), help = r.png("help.png"), closed = r.png("closed.png");
    ASSERT_TRUE(page && help && closed);
    // Bands of ink in the right half (x 122 on) of the box's body (the rows
    // whose left margin has the page's fill): the heading and the twelve
    // keys' combination actions, each its own line.
    const uint32_t fill = skinColour("0-black.txt", "FF000007", 0);
    // (A band starting within 8 rows of the last is the same line: the
    // gap under an "i"'s dot.)
    int bands = 0, last = -100;
    bool inBand = false;
    for (int y = 0; y < 320; ++y) {
        const bool ink = rgb(*help, 10, y) == fill && vtest::inkIn(*help, 122, y, 225, y + 1) > 0;
        if (ink && !inBand && y - last > 8) ++bands, last = y;
        inBand = ink;
    }
    EXPECT_EQ(bands, 13);
    // Closed, the page is as it was.
    int changed = 0;
    for (int y = 0; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) changed += (page->pixel(x, y) != closed->pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(changed, 0);
}

// The copy menu ("#" then "8" with nothing selected, pressed off the text
// field, where they would be typed) is a choice box: its
// third button, picked with Down and the keypad's 8 (as Down there), copies
// the whole page's text, which "Paste" in the field's menu (a pen held on the
// field being edited) then types into it; the form sends it to the peer.
TEST(DialogEndToEnd, TheCopyMenuCopiesTheWholePageIntoTheClipboard) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("copied.xhtml", vtest::xhtmlPage("Copied", "<p>Thanks.</p>"));
    vtest::scriptPeer().setCanned("copy.xhtml",
                                  vtest::xhtmlPage("Copy",
                                                   "<form action=\"copied.xhtml\" method=\"get\">"
                                                   "<p><input type=\"text\" name=\"t\" value=\"\"/></p>"
                                                   "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"
                                                   "<p>Alpha words.</p>"));
    const size_t before = vtest::pageRequests("copied.xhtml").size();
    const vtest::AppRun r =
        vtest::runApp(vtest::scriptPeer().url("/page/copy.xhtml"),
                      "key Down\nkey Hash\nkey 8\nscreenshot choice.png\ndump-text choice.txt\nkey Down\nkey 8\n"
                      "key Enter\nscreenshot after.png\nkey Up\nkey Enter\nhold 40 10 1500\nkey Down\nkey Enter\n"
                      "key Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<vtest::ScriptPeer::Request> sent = vtest::pageRequests("copied.xhtml", before);
    EXPECT_EQ(vtest::readFile(r.file("choice.txt")),
              "Copy selected\nCopy the entire screen\nCopy the entire page\nCancel\n");
    ASSERT_EQ(sent.size(), 1u) << r.text << r.errors;
    EXPECT_NE(sent[0].target.find("t=%0A%0A%0A%0AAlpha%20words.%0A&"), std::string::npos) << sent[0].target;
    platform::SurfacePtr choice = r.png("choice.png"), after = r.png("after.png");
    ASSERT_TRUE(choice && after);
    EXPECT_GT(vtest::inkIn(*choice, 8, 100, 232, 220), 2000);
    EXPECT_LT(vtest::inkIn(*after, 8, 100, 232, 220), vtest::inkIn(*choice, 8, 100, 232, 220) / 4);
}

// A yes/no box asked for by a page's link, with a message of 20,000
// characters: it shows its first 4096, wrapped within the box, which fills
// the view less its margins; Escape closes it and the page is as it was.
TEST(DialogEndToEnd, APageAsksWithAHugeMessageAndEscapeCloses) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("ask.xhtml",
                                  vtest::xhtmlPage("Ask", "<p><a href=\"ext:dlg:yesno:?title=Sure%3F&amp;msg=" +
                                                              std::string(20000, 'w') + "\">Ask me</a></p>"));
    const vtest::AppRun r =
        vtest::runApp(vtest::scriptPeer().url("/page/ask.xhtml"),
                      "screenshot page.png\nkey Enter\nscreenshot box.png\ndump-text box.txt\nkey Escape\n"
                      "screenshot closed.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Ask me\n");
    platform::SurfacePtr page = r.png("page.png"), box = r.png("box.png"), closed = r.png("closed.png");
    ASSERT_TRUE(page && box && closed);
    EXPECT_GT(vtest::inkIn(*box, 8, 40, 232, 280), 5000);
    const std::string shown = vtest::readFile(r.file("box.txt"));
    EXPECT_EQ(shown.substr(0, 6), "Sure?\n");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 'w'), 4096);
    EXPECT_EQ(shown.substr(shown.size() - 13), "\nОК\nCancel\n");
    // The box's frame runs from the top margin to the bottom one.
    const uint32_t frame = skinColour("0-black.txt", "FF000001", 2);
    EXPECT_EQ(rgb(*box, 120, 8), frame);
    EXPECT_EQ(rgb(*box, 120, 311), frame);
    int changed = 0;
    for (int y = 0; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) changed += (page->pixel(x, y) != closed->pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(changed, 0);
}

// The keypad's shortcuts as stored: '2' alone is Up for the page (the
// focus goes from the picture back to the link, which Enter then opens);
// '#' then '2' inside the interval opens the bookmarks. (The interval is
// stored at 9 s here, so that a slow machine's pauses between the keys stay
// inside it; the first press after the start, 10 s after the last prefix
// press the program assumes, still is not.) With an interval of 0 there
// are no combinations: '#' only
// arms again, so '#' twice shows no help and the page stays as it was.
TEST(DialogEndToEnd, ShortcutKeysRunTheStoredActionsAndAnIntervalOfZeroKeepsThemSingle) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir dir;
    vtest::AppOptions longer;
    longer.profile = dir.file("long");
    storeShortcuts(longer.profile, 9000);
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "key Down\nkey 2\nkey Enter\ndump-text up.txt\n"
                                          "key Hash\nkey 2\ndump-text favs.txt\n",
                                          longer);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string second = "This is the second page.\n";
    EXPECT_EQ(vtest::readFile(r.file("up.txt")).substr(0, second.size()), second);
    const std::string favs = "Add the current page to Favorites\n";
    EXPECT_EQ(vtest::readFile(r.file("favs.txt")).substr(0, favs.size()), favs);

    vtest::AppOptions none;
    none.profile = dir.file("none");
    storeShortcuts(none.profile, 0);
    const vtest::AppRun n = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "dump-text page.txt\nkey Hash\nkey Hash\ndump-text hash.txt\n"
                                          "key Hash\nkey 2\nkey Enter\ndump-text two.txt\n",
                                          none);
    ASSERT_EQ(n.status, 0) << n.errors;
    const std::string page = vtest::readFile(n.file("page.txt"));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(vtest::readFile(n.file("hash.txt")), page);
    // '2' there is Up (from the link at the top nothing moves), and Enter
    // opens the link.
    EXPECT_EQ(vtest::readFile(n.file("two.txt")).substr(0, second.size()), second);
}

// The menus hold the rows of the Parts' tables (what dump-text writes while
// a menu is open): a pen held on a link, on a picture that is a link, on
// the page's blank, on a text field; the main menu and its "Settings",
// "Skin" (the separator before the last skin); the main menu while a field
// is edited (only "Paste" and "Copy").
TEST(DialogEndToEnd, MenusHoldTheRowsOfThePartsTables) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("menus.xhtml"),
                                          "hold 20 9 800\ndump-text link.txt\nkey Escape\n"
                                          "hold 25 35 800\ndump-text image.txt\nkey Escape\n"
                                          "hold 150 200 800\ndump-text plain.txt\nkey Escape\n"
                                          "wait 400\nkey SoftLeft\ndump-text main.txt\nkey Up\nkey Up\nkey Right\n"
                                          "key Down\nkey Down\nkey Right\ndump-text skins.txt\n"
                                          "key Escape\nkey Escape\nkey Escape\n"
                                          "hold 100 62 800\ndump-text field.txt\nkey Escape\n"
                                          "wait 400\nkey SoftLeft\ndump-text editing.txt\nkey Escape\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("link.txt")),
              "Open in nw\nOpen in bg\nSave as\n-\nAdd bookmark\nPage information\n-\nPen selection Mode\n-\n"
              "Quick Search\n-\nSend URL\n");
    EXPECT_EQ(vtest::readFile(r.file("image.txt")),
              "Image Zoom\nSave image\nOpen in bg\nSave as\n-\nAdd bookmark\nPage information\n-\nSend URL\n");
    EXPECT_EQ(vtest::readFile(r.file("plain.txt")),
              "Select All Text\nRefresh\n-\nAdd bookmark\nPage information\n-\nPen selection Mode\n-\nSend URL\n");
    const std::string main = "Open URL\nSearch\nBookmarks\nActions\nTools\nSettings\nExit\n";
    EXPECT_EQ(vtest::readFile(r.file("main.txt")), main);
    EXPECT_EQ(vtest::readFile(r.file("skins.txt")),
              main +
                  "\nGeneral Settings\nBrowse Mode\nSkin\nClear\nCheck for Update\nInicialization\n"
                  "Show Window Bar\nAuto Refresh\n\nBlack\nPink\nClassic\n-\nNight\n");
    EXPECT_EQ(vtest::readFile(r.file("field.txt")), "Paste\nCopy\n");
    EXPECT_EQ(vtest::readFile(r.file("editing.txt")), "Paste\nCopy\n");
}

// A box answers for the window it was opened over, and goes with it. A user
// opens a link into a second window and presses a phone link there ("Phone
// calls are not supported"); while the box is up a second start of the
// program closes the current window. The box closes with the window, the
// keys after it reach the first window's page, and the program runs on to
// its end.
TEST(DialogEndToEnd, ABoxGoesWithTheWindowASecondStartCloses) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("call.xhtml", vtest::xhtmlPage("Call", "<p><a href=\"tel:5550100\">Call us</a></p>"));
    vtest::scriptPeer().setCanned(
        "first.xhtml", vtest::xhtmlPage("First", "<p><a href=\"ext:wo:" + vtest::scriptPeer().url("/page/call.xhtml") +
                                                     "\">Open</a></p>"));
    vtest::TempDir dir("vorla-box");
    const std::string profile = dir.file("profile"), box = dir.file("box.txt"), after = dir.file("after.txt");
    vtest::AppOptions options;
    options.profile = profile;
    vtest::AppRun r;
    std::thread first([&] {
        r = vtest::runApp(vtest::scriptPeer().url("/page/first.xhtml"),
                          "key Enter\nwait 500\nkey Enter\ndump-text " + box +
                              "\nwait 3000\nwait 3000\nwait 3000\nkey Escape\nkey Escape\ndump-text " + after + "\n",
                          options);
    });
    const bool asked = vtest::waitFor([&] { return exists(box); }, 60000);
    if (asked) {
        const vtest::AppRun second = vtest::runApp("ext:close_window", "", [&] {
            vtest::AppOptions o;
            o.profile = profile;
            o.exitWhenLoaded = false;
            return o;
        }());
        // The batch run's own outputs are not made by a second start: it
        // hands the address over, says so and fails.
        EXPECT_NE(second.errors.find("was handed the address"), std::string::npos) << second.errors;
    }
    first.join();
    ASSERT_TRUE(asked) << r.errors;
    ASSERT_EQ(r.status, 0) << r.errors;
    // A page's call link asks first; the box goes with its window all the same.
    EXPECT_EQ(vtest::readFile(box), "Tips\nCall 5550100?\nYes\nNo\n");
    EXPECT_EQ(vtest::readFile(after), "Open\n");
}
