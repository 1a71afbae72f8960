// The page tools of the menus end to end: page information, adding a
// bookmark from a page, the marked phrases typed into a field and the turn
// of the screen. The real program, headless, driven by its scripted input
// against the fixture site (nginx, whose access log says what was fetched)
// and the scripted peer (which keeps what a form sent).
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "platform/png.h"
#include "platform/registry.h"
#include "support/records.h"
#include "support/sync_data_store.h"

namespace {

int logged(const std::string& request) {
    const std::string log = vtest::fixtureSite().accessLog();
    int n = 0;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++n;
    return n;
}

// Stores the marked phrases ("CMW": the strings one after the other) in a
// profile before the program starts.
void storePhrases(const std::string& profile, const std::vector<CString>& phrases) {
    ASSERT_TRUE(platform::registryOpen(profile + "/registry.db"));
    ASSERT_NE(MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB"), nullptr);
    RecordWriter out;
    writeStringList(out, phrases);
    EXPECT_TRUE(IDataStore::global()->writeObject(u"CMW", out));
    MSyncDataStore::destroy();
    platform::registryClose();
}

const std::string kFixtures = std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py";

// Menu > Tools > Help. Menu > Bookmarks, whose list first offers to add
// the page shown (the start page too): Down goes on to the list.
const std::string kHelp = vtest::menuPath(5, {5});
const std::string kBookmarks = vtest::menuPath(3) + "key Down\n";
// Menu > Tools > Page Info.
const std::string kPageInfo = vtest::menuPath(5, {3});

}  // namespace

// Page information (Menu > Tools > Page Info, and the "ext:pageinfo" address):
// the page's address and the focused link's, each a link of its own that
// loads; an internal page has none to show.
TEST(PageToolsEndToEnd, PageInformationShowsTheAddressesAndTheyLoad) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("page.xhtml"), second = vtest::fixtureUrl("second.xhtml");
    const int before = logged("GET /site/second.xhtml ");
    // The page's first link has the focus when it opens.
    const vtest::AppRun r = vtest::runApp(page, kPageInfo +
                                                    "dump-text info.txt\nscreenshot info.png\n"
                                                    "key Down\nkey Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    // (A long address wraps: the lines joined.)
    std::string infoText = vtest::readFile(r.file("info.txt"));
    std::erase(infoText, '\n');
    EXPECT_EQ(infoText, "Page URL:" + page + "Image URL:Link URL:" + second);
    // The link address, followed, is fetched and shown.
    EXPECT_EQ(logged("GET /site/second.xhtml "), before + 1);
    EXPECT_EQ(r.text.substr(0, 25), "This is the second page.\n");
    platform::SurfacePtr info = r.png("info.png");
    ASSERT_TRUE(info);
    EXPECT_GT(vtest::inkIn(*info, 0, 0, vtest::kPageRight, 100), 500);

    // The address word gives the same page; on an internal page nothing opens
    // (the help page, from the page again: the information page's menu is its own).
    const vtest::AppRun word =
        vtest::runApp(page, vtest::typedAddress("ext:pageinfo") + "dump-text info.txt\nkey Back\n" + kHelp +
                                "dump-text help.txt\n" + kPageInfo);
    ASSERT_EQ(word.status, 0) << word.errors;
    EXPECT_EQ(vtest::readFile(word.file("info.txt")), vtest::readFile(r.file("info.txt")));
    EXPECT_EQ(word.text, vtest::readFile(word.file("help.txt")));
}

// "Add bookmark" on a page: the bookmark edit page comes filled with the
// page's title and address, and its "ОК" stores the bookmark (fetched
// directly, so marked direct) once the page is back.
TEST(PageToolsEndToEnd, AddBookmarkStoresThePageFromTheEditPage) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir profile("vorla-addfav");
    vtest::AppOptions o;
    o.profile = profile.path();
    // The built-in bookmarks out of the way first.
    const vtest::AppRun clear =
        vtest::runApp("",
                      kBookmarks +
                          "wait 400\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Right\nkey Down\n"
                          "key Down\nkey Down\nkey Down\nkey Enter\nkey Enter\n",
                      o);
    ASSERT_EQ(clear.status, 0) << clear.errors;
    const std::string url = vtest::fixtureUrl("page.xhtml");
    const vtest::AppRun r =
        // Menu, Actions, Add Bookmark, by the keys.
        vtest::runApp(url,
                      "wait 400\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Right\nkey Enter\n"
                      "dump-text edit.txt\nkey SoftLeft\n",
                      o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("edit.txt")), "Title\nFixture page\nOpen URL\n" + url + "\nFolder\n");
    EXPECT_EQ(r.text.substr(0, 13), "Fixture page\n");
    EXPECT_EQ(vtest::commandOutput("python3 " + kFixtures + " favx " + profile.file("registry.db") +
                                   " '[[\"Fixture page\", \"" + url + "\", \"\", 1, 0]]'"),
              "same");
}

// The marked phrases in the menu of a field being edited: each a row of
// its own after a separator, one line, its '.' as a full-width stop and a
// long one cut; choosing one types it into the field, and the form sends
// it. The row past the last phrase's command opens the clipboard page.
TEST(PageToolsEndToEnd, APhraseFromTheMenuIsTypedIntoTheField) {
    VORLA_START_SCRIPT_PEER();
    vtest::TempDir profile("vorla-phrases");
    storePhrases(profile.path(),
                 {CString(u"Best.\r\nregards"), CString(u"\u4F60\u597D\u4F60\u597D\u4F60\u597D\u4F60")});
    vtest::AppOptions o;
    o.profile = profile.path();
    vtest::scriptPeer().setCanned("done.xhtml", vtest::xhtmlPage("Done", "<p>Thanks.</p>"));
    vtest::scriptPeer().setCanned(
        "phrase.xhtml", vtest::xhtmlPage("Phrase",
                                         "<form action=\"done.xhtml\" method=\"get\">"
                                         "<p><input type=\"text\" name=\"t\" value=\"\"/></p>"
                                         "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"));
    const size_t before = vtest::pageRequests("done.xhtml").size();
    // The field's edit, a few letters, then the menu (its soft key): "Paste",
    // "Copy", then the two phrases; the second one.
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/phrase.xhtml"),
                                          "key Enter\ntext Hi \nkey SoftLeft\nscreenshot menu.png\n"
                                          "key Down\nkey Down\nkey Down\nkey Down\nkey Enter\n"
                                          // Again: the first phrase (Down passes over the separator).
                                          "wait 400\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Enter\n"
                                          "key Down\nkey Enter\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<vtest::ScriptPeer::Request> done = vtest::pageRequests("done.xhtml", before);
    ASSERT_EQ(done.size(), 1u) << r.text << r.errors;
    // (The escapes' hex digits in either case.)
    std::string target = done[0].target;
    for (char& c : target) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(target,
              "/page/done.xhtml?t=hi%20%e4%bd%a0%e5%a5%bd%e4%bd%a0%e5%a5%bd%e4%bd%a0%e5%a5%bd%e4%bd%a0"
              "best.%0d%0aregards&go=send");
    platform::SurfacePtr menu = r.png("menu.png");
    ASSERT_TRUE(menu);
    EXPECT_GT(vtest::inkIn(*menu, 0, 0, 240, vtest::kPageBottom), 1000);

    // One past the last phrase: the clipboard page, to pick a text from (no
    // menu row has that number: only the command itself can send it).
    const vtest::AppRun past =
        vtest::runApp(vtest::scriptPeer().url("/page/phrase.xhtml"), "key Enter\ncommand 1583\n", o);
    ASSERT_EQ(past.status, 0) << past.errors;
    EXPECT_NE(past.text.find("Best"), std::string::npos) << past.text;
}

// The screen turns between portrait and landscape: the window's size
// swaps and the page is laid out to the new width; turned again, it is
// back as it was.
TEST(PageToolsEndToEnd, TurningTheScreenSwapsItsSize) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("second.xhtml"),
                                          // The phone turning: no key or menu row turns the view.
                                          "screenshot before.png\ncommand 1578\nscreenshot turned.png\n"
                                          "dump-text turned.txt\ncommand 1578\nscreenshot back.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    platform::SurfacePtr before = r.png("before.png"), turned = r.png("turned.png"), back = r.png("back.png");
    ASSERT_TRUE(before && turned && back);
    EXPECT_EQ(turned->width(), 320);
    EXPECT_EQ(turned->height(), 240);
    EXPECT_EQ(vtest::readFile(r.file("turned.txt")), r.text);
    // Turned, the bottom bar is 240 rows down, not 320, and spans 320.
    EXPECT_GT(vtest::inkIn(*turned, 250, 240 - 20, 300, 240), 50);
    ASSERT_EQ(back->width(), 240);
    ASSERT_EQ(back->height(), 320);
    int changed = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x) changed += (before->pixel(x, y) != back->pixel(x, y)) ? 1 : 0;
    EXPECT_LT(changed, 200);  // the clock may have moved on
}

// Find from the keypad: the menu's Tools, Find opens the find bar with its
// field taking the keys, the text typed shows in it, and Enter goes to the
// place the text stands (far down the page: the page moves).
TEST(PageToolsEndToEnd, TheFindBarTakesTheTypedTextAndEnterFindsIt) {
    VORLA_START_FIXTURE_SITE();
    // The menu opens with no row chosen: Tools is its fifth row; its
    // submenu opens on its first row, Find is the third.
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("long.xhtml"),
                                          "key SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\n"
                                          "key Enter\nkey Down\nkey Down\nkey Enter\nscreenshot open.png\n"
                                          "text Line 57\nscreenshot typed.png\nkey Enter\nscreenshot found.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    platform::SurfacePtr open = r.png("open.png"), typed = r.png("typed.png"), found = r.png("found.png");
    ASSERT_TRUE(open && typed && found);
    // The field on the bar at the top (between the magnifier and the
    // arrows) holds the text.
    EXPECT_GT(vtest::inkIn(*typed, 36, 4, 180, 22), vtest::inkIn(*open, 36, 4, 180, 22) + 40);
    // The page below the bar moved to the text found.
    int moved = 0;
    for (int y = 40; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x)
            moved += (typed->pixel(x, y) & 0xFFFFFF) != (found->pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(moved, 1000);
}

// Page information of a focused picture link: the picture's address as it
// is fetched, without the page's own size key after a '#'.
TEST(PageToolsEndToEnd, PageInformationShowsThePicturesAddressAsFetched) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("red.png", vtest::readFile(std::string(VORLA_FIXTURES) + "/site/pic.png"));
    vtest::scriptPeer().setCanned("pic.xhtml", vtest::xhtmlPage("Pic",
                                                                "<p><a href=\"pic.xhtml\"><img src=\"red.png\" "
                                                                "alt=\"r\"/></a></p>"));
    const std::string page = vtest::scriptPeer().url("/page/pic.xhtml");
    // The menu's Tools (fifth row), its Page Info (fourth).
    const vtest::AppRun r = vtest::runApp(page,
                                          "key SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\n"
                                          "key Enter\nkey Down\nkey Down\nkey Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Page URL:\n" + page + "\nImage URL:\n" + vtest::scriptPeer().url("/page/red.png") +
                          "\nLink URL:\n" + page + "\n");
}

// Copy > Image URL copies the picture's address as it is fetched; the
// clipboard page (Menu > Tools > Clipboard) lists what was copied.
TEST(PageToolsEndToEnd, CopyImageUrlCopiesThePicturesAddressAsFetched) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("red.png", vtest::readFile(std::string(VORLA_FIXTURES) + "/site/pic.png"));
    vtest::scriptPeer().setCanned("copypic.xhtml", vtest::xhtmlPage("Pic",
                                                                    "<p><a href=\"copypic.xhtml\"><img src=\"red.png\" "
                                                                    "alt=\"r\" width=\"48\" height=\"32\"/></a></p>"));
    // Tools (fifth row), Copy (its first), Image URL (the first there).
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/copypic.xhtml"),
                                          vtest::menuPath(5, {0, 0}) + vtest::menuPath(5, {1}));
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string address = vtest::scriptPeer().url("/page/red.png");
    EXPECT_NE(r.text.find(address + "\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find(address + "#"), std::string::npos) << r.text;
}
