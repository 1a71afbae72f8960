// Dialogs, context menus and the keys that reach the page, end to end: the
// real program driven by its scripted input against the fixture site
// (nginx, whose access log says what was fetched) and the scripted peer.
#include <gtest/gtest.h>

#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "platform/png.h"

namespace {

bool exists(const std::string& path) { return !vtest::readFile(path).empty(); }

// The yes/no box of "ext:quit" at 240x320: 224 px wide, centred, its two
// buttons ("OK", "Cancel") side by side on its last row.
constexpr int kButtonsY = 173;
constexpr int kOkX = 91, kCancelX = 138;

}  // namespace

// "ext:quit" asks first. Tapping the second button (Cancel) keeps the
// program going: the script's next lines still run. Tapping the first ends
// it there. A box still open when the script ends is what the screenshot
// shows.
TEST(DialogEndToEnd, QuitAsksAndTheSecondButtonCancels) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("second.xhtml");
    const vtest::AppRun cancel = vtest::runApp(page, "open ext:quit\nscreenshot ask.png\ntap " + std::to_string(kCancelX) +
                                                         " " + std::to_string(kButtonsY) + "\ndump-text after.txt\n");
    ASSERT_EQ(cancel.status, 0) << cancel.errors;
    EXPECT_TRUE(exists(cancel.file("after.txt")));
    platform::SurfacePtr ask = cancel.png("ask.png"), end = cancel.png();
    ASSERT_TRUE(ask && end);
    // The box: a frame and fill across the middle of the screen, gone once
    // answered.
    EXPECT_GT(vtest::inkIn(*ask, 8, 130, 232, 190), 2000);
    EXPECT_EQ(vtest::inkIn(*end, 8, 130, vtest::kPageRight, 190), 0);

    const vtest::AppRun yes = vtest::runApp(page, "open ext:quit\ntap " + std::to_string(kOkX) + " " +
                                                      std::to_string(kButtonsY) + "\ndump-text after.txt\n");
    EXPECT_EQ(yes.status, 0) << yes.errors;
    EXPECT_FALSE(exists(yes.file("after.txt")));

    const vtest::AppRun open = vtest::runApp(page, "open ext:quit\n");
    ASSERT_EQ(open.status, 0) << open.errors;
    platform::SurfacePtr shown = open.png();
    ASSERT_TRUE(shown);
    EXPECT_GT(vtest::inkIn(*shown, 8, 130, 232, 190), 2000);
}

// A pen held on a link gives the link's menu; its first item, "Open in nw",
// opens the link in a second window, which becomes the one shown: the
// window menu then lists both windows.
TEST(DialogEndToEnd, AHoldOnALinkOpensItInANewWindow) {
    VORLA_START_FIXTURE_SITE();
    // The page's link is on its second line, under the heading.
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "hold 40 27 800\nscreenshot menu.png\nkey Down\nkey Enter\n"
                                          "dump-text opened.txt\nwait 400\ncommand 2586\n");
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
    // (2586) opens over the page, above the bottom bar, with a row for each.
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

// '#' twice opens the shortcut keys' help over the page: the heading and a
// line a key, the combination actions in the box's right half; its button
// closes it and the page is back, unchanged.
TEST(DialogEndToEnd, HashTwiceShowsTheShortcutHelpAndCloseEndsIt) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("second.xhtml"),
                                          "screenshot page.png\nkey Hash\nkey Hash\nscreenshot help.png\n"
                                          "key Enter\nscreenshot closed.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    platform::SurfacePtr page = r.png("page.png"), help = r.png("help.png"), closed = r.png("closed.png");
    ASSERT_TRUE(page && help && closed);
    // Bands of ink in the right half (x 122 on) of the box's body (the rows
    // whose left margin has the box's fill): the heading, the twelve keys'
    // combination actions, each its own line, and the button.
    const uint32_t fill = help->pixel(10, 160) & 0xFFFFFF;
    EXPECT_NE(fill, page->pixel(10, 160) & 0xFFFFFF);
    // (A band starting within 8 rows of the last is the same line: the
    // gap under an "i"'s dot.)
    int bands = 0, last = -100;
    bool inBand = false;
    for (int y = 0; y < 320; ++y) {
        const bool ink = (help->pixel(10, y) & 0xFFFFFF) == fill && vtest::inkIn(*help, 122, y, 225, y + 1) > 0;
        if (ink && !inBand && y - last > 8) ++bands, last = y;
        inBand = ink;
    }
    EXPECT_EQ(bands, 14);
    // Closed, the page is as it was.
    int changed = 0;
    for (int y = 0; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) changed += (page->pixel(x, y) != closed->pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(changed, 0);
}

// The copy menu is a choice box (5920): its third button, picked with Down
// and the keypad's 8 (as Down there), copies the whole page's text, which
// paste then types into a field; the form sends it to the peer.
TEST(DialogEndToEnd, TheCopyMenuCopiesTheWholePageIntoTheClipboard) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("copied.xhtml", vtest::xhtmlPage("Copied", "<p>Thanks.</p>"));
    vtest::scriptPeer().setCanned("copy.xhtml",
                                  vtest::xhtmlPage("Copy", "<form action=\"copied.xhtml\" method=\"get\">"
                                                           "<p><input type=\"text\" name=\"t\" value=\"\"/></p>"
                                                           "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"
                                                           "<p>Alpha words.</p>"));
    const size_t before = vtest::pageRequests("copied.xhtml").size();
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/copy.xhtml"),
                                          "command 1545\nscreenshot choice.png\nkey Down\nkey 8\nkey Enter\n"
                                          "screenshot after.png\nkey Enter\ncommand 1544\nkey Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<vtest::ScriptPeer::Request> sent = vtest::pageRequests("copied.xhtml", before);
    ASSERT_EQ(sent.size(), 1u) << r.text << r.errors;
    EXPECT_NE(sent[0].target.find("t=%0A%0A%0A%0AAlpha%20words.%0A&"), std::string::npos) << sent[0].target;
    platform::SurfacePtr choice = r.png("choice.png"), after = r.png("after.png");
    ASSERT_TRUE(choice && after);
    EXPECT_GT(vtest::inkIn(*choice, 8, 100, 232, 220), 2000);
    EXPECT_LT(vtest::inkIn(*after, 8, 100, 232, 220), vtest::inkIn(*choice, 8, 100, 232, 220) / 4);
}

// A yes/no box asked for by a page's link, with a message of 20,000
// characters: it shows, wrapped within the screen; Escape closes it and
// the page is as it was.
TEST(DialogEndToEnd, APageAsksWithAHugeMessageAndEscapeCloses) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("ask.xhtml", vtest::xhtmlPage("Ask", "<p><a href=\"ext:dlg:yesno:?title=Sure%3F&amp;msg=" +
                                                                           std::string(20000, 'w') + "\">Ask me</a></p>"));
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/ask.xhtml"),
                                          "screenshot page.png\nkey Enter\nscreenshot box.png\nkey Escape\n"
                                          "screenshot closed.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Ask me\n");
    platform::SurfacePtr page = r.png("page.png"), box = r.png("box.png"), closed = r.png("closed.png");
    ASSERT_TRUE(page && box && closed);
    EXPECT_GT(vtest::inkIn(*box, 8, 40, 232, 280), 5000);
    int changed = 0;
    for (int y = 0; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) changed += (page->pixel(x, y) != closed->pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(changed, 0);
}
