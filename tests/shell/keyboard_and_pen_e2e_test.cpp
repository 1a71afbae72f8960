// Typing with key events, the page's soft keys over an open edit, the pen
// selecting text and what the copy rows take: the real program, headless,
// driven by keys and the pen against nginx serving tests/fixtures/site (or
// the scripted peer).
#include <gtest/gtest.h>

#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/temp_dir.h"

namespace {

std::string down(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "key Down\n";
    return s;
}

// The main menu by its left soft key, the row n down (none is chosen when it
// opens), Enter. No wait before it: each line waits for the program to
// settle, the menu's re-entry guard too.
std::string mainMenu(int row) { return "key SoftLeft\n" + down(row) + "key Enter\n"; }
// Menu > Tools > Clipboard: the copied texts, newest first.
const std::string kClipboardPage = mainMenu(5) + "key Down\nkey Enter\n";
// The context menu of a plain text point of page.xhtml ("Plain words under
// the picture." at y 76): "Select All Text", "Refresh", "Add bookmark",
// "Page information", "Pen selection Mode", "Send URL".
const std::string kHoldOnText = "hold 60 76 1200\n";
const std::string kPenSelectionOn = kHoldOnText + down(5) + "key Enter\n";

std::string dumped(const vtest::AppRun& r, const std::string& name) { return vtest::readFile(r.file(name)); }

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// Letters and a digit pressed as keys on the focused search field (its
// editor not open): the first opens the editor with its character, the
// digit is typed rather than running its shortcut (0: the start page), and
// the form sends what was typed. Off the field, the same digit is the
// shortcut again.
TEST(KeyboardE2E, KeysPressedOnAFocusedFieldAreTypedIntoIt) {
    VORLA_START_FIXTURE_SITE();
    const std::string sent = "GET /site/second.xhtml?q=tel0 ";
    const int before = count(vtest::fixtureSite().accessLog(), sent);
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("search.xhtml"), "key t\nkey e\nkey l\nkey 0\nkey Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(count(vtest::fixtureSite().accessLogWith(sent, before + 1), sent), before + 1) << r.text;
    EXPECT_EQ(r.text, "This is the second page.\nBack to the fixture page\n");

    const vtest::AppRun off = vtest::runApp(vtest::fixtureUrl("search.xhtml"), "key Down\nkey 0\n");
    ASSERT_EQ(off.status, 0) << off.errors;
    EXPECT_EQ(off.text.find("Find"), std::string::npos) << off.text;  // the start page, not the form
}

// Menu > Tools > Clipboard, the page's menu's "New used phrase": the words
// pressed as keys (or typed as text) go into its field, and one press of
// ОК (the right soft key, over the open edit) keeps the phrase and comes
// back to the list.
TEST(KeyboardE2E, ANewPhraseTypedWithKeysIsKeptByOnePressOfOk) {
    for (const char* typing : {"key h\nkey i\n", "text hi\n"}) {
        const vtest::AppRun r =
            vtest::runApp("", kClipboardPage + "key SoftLeft\n" + down(4) + "key Enter\n" + typing + "key SoftRight\n");
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.text, "hi\n") << typing;
    }
}

// The address page's ОК (its left soft key, pressed over the open entry)
// goes the way Enter goes: a typed internal address opens that page, and
// the address joins the typed addresses, which the page lists again after
// a restart.
TEST(KeyboardE2E, TheAddressPagesOkOpensAndKeepsTheTypedAddress) {
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    const vtest::AppRun r = vtest::runApp("", mainMenu(1) + "text ext:page:help\nkey SoftLeft\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("\nSlide to the left\n"), std::string::npos) << r.text;

    const vtest::AppRun again = vtest::runApp("", mainMenu(1), opt);
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_NE(again.text.find("\next:page:help\n"), std::string::npos) << again.text;
}

// A menu asked for by the left soft key on the line after another menu
// closed is shown: the script's wait for the program to settle covers the
// menu's re-entry guard.
TEST(KeyboardE2E, AMenuAskedForRightAfterAnotherClosedIsShown) {
    const vtest::AppRun r = vtest::runApp("", "key SoftLeft\nkey Escape\nkey SoftLeft\ndump-text menu.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "menu.txt").substr(0, 9), "Open URL\n") << dumped(r, "menu.txt");
}

// Check boxes and radio buttons read in the text dump as they are drawn,
// on or off, and follow the keys that turn them.
TEST(KeyboardE2E, CheckBoxesDumpTheirState) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned(
        "boxes.xhtml",
        vtest::xhtmlPage("Boxes",
                         "<form action=\"boxes.xhtml\"><p><input type=\"checkbox\" name=\"a\" value=\"1\"/>A</p>"
                         "<p><input type=\"checkbox\" name=\"b\" value=\"1\" checked=\"checked\"/>B</p>"
                         "<p><input type=\"radio\" name=\"r\" value=\"x\" checked=\"checked\"/>X</p>"
                         "<p><input type=\"radio\" name=\"r\" value=\"y\"/>Y</p></form>"));
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/boxes.xhtml"),
                                          "dump-text before.txt\nkey Enter\nkey Down\nkey Enter\nkey Down\nkey Down\n"
                                          "key Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "before.txt"), "[ ] A\n[x] B\n(*) X\n( ) Y\n");
    EXPECT_EQ(r.text, "[x] A\n[ ] B\n( ) X\n(*) Y\n");
}

// Pen selection Mode, picked from the menu of a pen held on the page's
// text: a drag across a line selects it (before, a drag only scrolled),
// and the held menu's first row is then "Copy", which takes the selected
// words to the clipboard.
TEST(PenSelectionE2E, ADragSelectsTextThatTheHeldMenusCopyTakes) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          kPenSelectionOn + "drag 3 76 230 76 400\n" + kHoldOnText +
                                              "dump-text menu.txt\nkey Down\nkey Enter\n" + kClipboardPage);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "menu.txt").substr(0, 13), "Copy\nRefresh\n") << dumped(r, "menu.txt");
    EXPECT_EQ(r.text, "Plain words under the picture.\n");
}

// "Select All Text" selects the page's text; the main menu's Tools > Copy
// > "Selection text" then copies all of it.
TEST(PenSelectionE2E, SelectAllTextSelectsThePagesText) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                      kHoldOnText + "key Down\nkey Enter\n" + mainMenu(5) + "key Enter\nkey Enter\n" + kClipboardPage);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text.substr(0, 13), "Fixture page ") << r.text;
    EXPECT_NE(r.text.find("Plain words under the picture."), std::string::npos) << r.text;
}

// Tools > Copy > Selected Link with the page's link focused copies the
// link's address.
TEST(PenSelectionE2E, SelectedLinkCopiesTheFocusedLinksAddress) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"), mainMenu(5) + "key Enter\nkey Enter\n" + kClipboardPage);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, vtest::fixtureUrl("second.xhtml") + "\n");
}
