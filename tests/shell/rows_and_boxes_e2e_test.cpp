// What a user meets in the rows, keys and boxes, end to end on the real
// program (headless, scripted keys and pen, nginx serving
// tests/fixtures/site): the start-up check's row without a portal, the
// start page's two boxes taking what is typed, a picture's own address
// copied and pasted over the address entry's text, the message rows on a
// device that sends no messages, a saved page named by its device path on
// the command line, and the full-screen switch on a soft key.
#include <gtest/gtest.h>

#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"

namespace {

std::string down(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "key Down\n";
    return s;
}

std::string dumped(const vtest::AppRun& r, const std::string& name) { return vtest::readFile(r.file(name)); }

}  // namespace

// Settings > Inicialization on a profile whose configuration names no
// portal: the check page says there is no check to run (no probe of an
// empty address), and its soft key leads to the start page.
TEST(RowsAndBoxesE2E, InicializationWithoutAPortalSaysNoCheckIsSetUp) {
    // Menu > Settings > Inicialization: the shipped page, whose link leads
    // to the check.
    const vtest::AppRun r = vtest::runApp(
        "", vtest::menuPath(6, {5}) + "wait 500\nkey Enter\nwait 1500\ndump-text check.txt\nkey SoftRight\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string check = dumped(r, "check.txt");
    EXPECT_NE(check.find("No network check is set up"), std::string::npos) << check;
    EXPECT_EQ(check.find("unknown name"), std::string::npos) << check;
    EXPECT_EQ(check.find("http://"), std::string::npos) << check;
    EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << r.text;
}

// The start page's "Search" box (in focus as the page opens) and its
// "Enter URL" box (one down) look like fields: what is typed on either
// opens its page and goes on into that page's field, every character.
TEST(RowsAndBoxesE2E, TypingOnTheStartPagesBoxesGoesIntoTheirPagesFields) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun search = vtest::runApp("", "text abc\n");
    ASSERT_EQ(search.status, 0) << search.errors;
    EXPECT_NE(search.text.find("\nabc\n"), std::string::npos) << search.text;
    const std::string second = vtest::fixtureUrl("second.xhtml");
    const vtest::AppRun address = vtest::runApp("", "key Down\ntext " + second + "\ndump-text typed.txt\nkey Enter\n");
    ASSERT_EQ(address.status, 0) << address.errors;
    EXPECT_EQ(dumped(address, "typed.txt"), "Enter URL\n" + second + " GO\n");
    EXPECT_EQ(address.text.substr(0, 25), "This is the second page.\n") << address.text;
}

// Tools > Copy > Selected Link with a picture in focus (one that is no
// link's) copies the picture's own address. Pasted over the address
// entry's selected text (a pen hold on it, Paste), it replaces that text
// whole.
TEST(RowsAndBoxesE2E, APicturesAddressCopiedAndPastedOverTheEntrysSelection) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"), "key Down\n" + vtest::menuPath(5, {0, 1}) + vtest::menuPath(1) +
                                                           "hold 60 282 800\ndump-text menu.txt\nkey Down\nkey Enter\n"
                                                           "dump-text pasted.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "menu.txt"), "Paste\nCopy\n");
    EXPECT_EQ(dumped(r, "pasted.txt"), "Enter URL\n" + vtest::fixtureUrl("pic.png") + " GO\n");
}

// Without a phone library nothing can send a message: Send URL (the held
// pen's menu on the page's text) and Tools > Tell a friend say so at once,
// without asking for a receiver first.
TEST(RowsAndBoxesE2E, MessageRowsSayAtOnceThatMessagesAreNotSupported) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "hold 60 76 1200\n" + down(6) + "key Enter\ndump-text send.txt\nkey Enter\n" +
                                              vtest::menuPath(5, {7}) + "dump-text friend.txt\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    for (const char* name : {"send.txt", "friend.txt"})
        EXPECT_EQ(dumped(r, name), "Tips\nText messages are not supported\n\xD0\x9E\xD0\x9A\n") << name;
}

// A saved page named by its device path on the command line (as the
// desktop passes "\\Img.zvd") opens from the profile's device folder.
TEST(RowsAndBoxesE2E, ASavedPageByItsDevicePathOnTheCommandLineOpens) {
    vtest::AppOptions o;
    o.files.push_back({"profile/root/Img.zvd", vtest::readFile(std::string(VORLA_FIXTURES) + "/site/second.xhtml")});
    const vtest::AppRun r = vtest::runApp("\\Img.zvd", "", o);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "This is the second page.\nBack to the fixture page\n");
}

// A paused download's row menu (Enter on the row), "Search Resources": the
// page searches for the same file name, and its "Search" without an
// engine says why it does nothing.
TEST(RowsAndBoxesE2E, SearchingResourcesWithoutAnEngineSaysSo) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned(
        "getfile.xhtml",
        vtest::xhtmlPage("Files", "<p><a href=\"/dl?len=600000&amp;rate=100000&amp;name=slow.bin\">Get it</a></p>"));
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/getfile.xhtml"),
                                          "key Enter\nwait 500\n"
                                          // The row's menu: "Pause".
                                          "key Down\nkey Enter\nkey Down\nkey Enter\nwait 300\n"
                                          // Again: "Resume", "Delete task", "Search Resources".
                                          "key Enter\nkey Down\nkey Down\nkey Down\nkey Enter\nwait 300\n"
                                          "dump-text search.txt\nkey SoftLeft\ndump-text box.txt\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "search.txt"), "Search the same file name\nslow.bin\nRecently Input\n");
    EXPECT_EQ(dumped(r, "box.txt"), "Search\nNo search engine is configured\n\xD0\x9E\xD0\x9A\n");
}

// "Switch Full screen" on the right soft key (row 5 of the soft-key
// actions) with the menu bar off: the show-toolbar setting it turns on
// brings the docked scroll bar in beside the page at once, and pressed
// again it goes.
TEST(RowsAndBoxesE2E, SwitchFullScreenOnTheSoftKeyShowsItsChangeAtOnce) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "52=5,132=0");
    const vtest::AppRun r = vtest::runApp(
        vtest::fixtureUrl("page.xhtml"),
        "screenshot off.png\nkey SoftRight\nscreenshot on.png\nkey SoftRight\nscreenshot again.png\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const platform::SurfacePtr off = r.png("off.png"), on = r.png("on.png"), again = r.png("again.png");
    ASSERT_TRUE(off && on && again);
    // The scroll bar's strip, right of the page's band, above the bottom bar.
    auto bar = [](const platform::Surface& s) { return vtest::inkIn(s, vtest::kPageRight + 2, 20, 240, 200); };
    EXPECT_EQ(bar(*off), 0);
    EXPECT_GT(bar(*on), 100);
    EXPECT_EQ(bar(*again), 0);
}
