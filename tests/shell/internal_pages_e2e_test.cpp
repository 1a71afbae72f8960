// The program's small pages, end to end: the real program, headless and
// driven by its scripted input, opens help, system information, page
// information and error pages (text dump and pixels); picks a phrase from
// the clipboard page into a form field of a page on the scripted peer,
// which receives it; edits a copied text through the text edit page (the
// stored list read back by the fixture script's own decoder); and steps
// through the pictures of a folder in the image viewer. Other programs
// (the media player, the desktop program) are stub programs that log what
// they were given.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/stub_program.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/png.h"
#include "platform/registry.h"
#include "support/records.h"
#include "support/reg_data_store.h"
#include "support/sync_data_store.h"

namespace {

const std::string kFixtures = std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py";

vtest::ScriptPeer& peer() {
    static vtest::ScriptPeer p;
    return p;
}

#define START_PEER()                                                         \
    do {                                                                     \
        static const vtest::PeerStart r_ = peer().start();                   \
        if (r_ == vtest::PeerStart::Missing) GTEST_SKIP() << peer().error(); \
        ASSERT_EQ(r_, vtest::PeerStart::Ok) << peer().error();               \
    } while (0)

std::string xhtml(const std::string& title, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
           title + "</title></head><body>" + body + "</body></html>";
}

platform::SurfacePtr shot(const vtest::AppRun& run, const std::string& name) {
    const std::string bytes = vtest::readFile(run.file(name));
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Writes records and registry values into a profile before the program starts.
struct Profile {
    vtest::TempDir temp{"vorla-pages"};
    std::string dir = temp.file("profile");
    Profile() { std::filesystem::create_directories(dir + "/root"); }
    void open() {
        platform::setProfileFolder(dir);
        ASSERT_TRUE(platform::registryOpen(dir + "/registry.db"));
        ASSERT_NE(MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB"), nullptr);
    }
    void close() {
        MSyncDataStore::destroy();
        platform::registryClose();
    }
    void list(const char16_t* key, const std::vector<CString>& items) {
        open();
        RecordWriter w;
        writeStringList(w, items);
        EXPECT_TRUE(IDataStore::global()->writeObject(key, w));
        close();
    }
    void value(const char16_t* key, const char16_t* name, const std::string& text) {
        open();
        MRegKey k;
        ASSERT_TRUE(k.create(key));
        EXPECT_TRUE(k.setString(CString(name), CString::fromUtf8(text)));
        close();
    }
    std::string stored(const std::string& key) {
        return vtest::commandOutput("python3 " + kFixtures + " list " + dir + "/registry.db " + key);
    }
    vtest::AppOptions options() {
        vtest::AppOptions o;
        o.profile = dir;
        return o;
    }
};

using vtest::menuRowsAt;

std::string dumped(const vtest::AppRun& r, const std::string& name) { return vtest::readFile(r.file(name)); }

std::string downs(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "key Down\n";
    return s;
}
// Menu > Tools > Clipboard (a menu's submenu opens with its first row chosen).
const std::string kClipboard = "wait 300\nkey SoftLeft\n" + downs(5) + "key Enter\nkey Down\nkey Enter\n";
// Menu > Tools > Copy > Whole Page.
const std::string kCopyWholePage =
    "wait 300\nkey SoftLeft\n" + downs(5) + "key Enter\nkey Enter\nkey Down\nkey Down\nkey Enter\n";
// Menu > Tools > Help and Menu > Tools > Page Info.
const std::string kHelp = vtest::menuPath(5, {5});
const std::string kPageInfo = vtest::menuPath(5, {3});
// A row of the page's own menu (the left soft key), which opens with none chosen.
std::string pageMenu(int row) { return "wait 400\nkey SoftLeft\n" + downs(row + 1) + "key Enter\n"; }

// The place of `name` among the rows of the file explorer's listing of
// `folder`: folders first, each kind in the order the folder lists them
// (readdir's, which directory_iterator keeps), not counting "..".
int rowOf(const std::string& folder, const std::string& name) {
    std::vector<std::string> folders, files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        (e.is_directory() ? folders : files).push_back(e.path().filename().string());
    folders.insert(folders.end(), files.begin(), files.end());
    for (size_t i = 0; i < folders.size(); ++i)
        if (folders[i] == name) return int(i);
    ADD_FAILURE() << name << " not in " << folder;
    return 0;
}

}  // namespace

TEST(InternalPagesE2E, HelpShowsTheConfiguredContactsOnly) {
    Profile bare;
    const std::string script = kHelp + "dump-text help.txt\nscreenshot help.png\n";
    const vtest::AppRun plain = vtest::runApp("", script, bare.options());
    ASSERT_EQ(plain.status, 0) << plain.errors;
    EXPECT_EQ(
        dumped(plain, "help.txt"),
        "Version:1.0.0.27\nSlide to the left\nBack\nSlide to the right\nForward\nLong by page\nShortcut menu\n"
        "Bookmark succession\nImports the shortcuts of your desktop\nfolder\nSynchronization Manager\n"
        "From the local to the server bookmarks\nPen selection Mode\nIn this mode, the page text can be\nselected\n");

    Profile configured;
    configured.value(u"Software\\DU_VUZ", u"HelpUrl", "http://help.test/vorla");
    configured.value(u"Software\\DU_VUZ", u"ServicePhone", "+86-4001234");
    const vtest::AppRun r = vtest::runApp("", script, configured.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string text = dumped(r, "help.txt");
    EXPECT_NE(text.find("selected\nMore help\nContact Customer Service\nPhone +86-4001234\nTime 9:00 - 22:00\n"),
              std::string::npos)
        << text;
    const platform::SurfacePtr a = shot(plain, "help.png"), b = shot(r, "help.png");
    ASSERT_TRUE(a && b);
    // The logo at the top, the rows below it; the contacts add ink lower down.
    EXPECT_GT(vtest::inkIn(*a, 0, 0, 40, 30), 40);
    EXPECT_GT(vtest::inkIn(*b, 0, 150, vtest::kPageRight, vtest::kPageBottom),
              vtest::inkIn(*a, 0, 150, vtest::kPageRight, vtest::kPageBottom) + 100);
}

TEST(InternalPagesE2E, SystemPageAndErrorPagesShowTheirValues) {
    START_PEER();
    peer().setCanned("proper.xhtml", xhtml("Proper", "<p><a href=\"ext:tel/123\">Call</a></p>"));
    const std::string page = peer().url("/page/proper.xhtml?q=1");
    Profile p;
    // The page information of a page whose focused link calls, and its
    // menu's "Copy Page URL" and "Copy Link URL". The system information
    // page and the error page (which shows the pairs its address carries)
    // are reached by their addresses, typed.
    const std::string script = kPageInfo +
                               "dump-text proper.txt\n"
                               "screenshot proper.png\n" +
                               pageMenu(0) + pageMenu(2) + "key Back\n" + vtest::typedAddress("ext:page:sysinfo") +
                               "dump-text sysinfo.txt\n"
                               "screenshot sysinfo.png\n" +
                               "key Back\n" + vtest::typedAddress("ext:page:errormsg?code=404&msg=x%20y") +
                               "dump-text error.txt\n";
    const vtest::AppRun r = vtest::runApp(page, script, p.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string sys = dumped(r, "sysinfo.txt");
    EXPECT_EQ(sys.find("System UA:"), 0u) << sys;
    for (const char* want : {"\nDispatcher\nSave Default\nProxy server:\nSave Clear Access\nCurrent proxy: none\n",
                             "\nSYS UA: Mozilla/4.0\n",
                             "\nPage loads: ", "\nLongitude: 0.000000  Latitude: 0.000000\nlac:: 0  cellID: 0\n"})
        EXPECT_NE(sys.find(want), std::string::npos) << want << "\n" << sys;
    // The link address that is not a web address is shown, not linked. (A
    // long address wraps: the lines joined.)
    std::string proper = dumped(r, "proper.txt");
    std::erase(proper, '\n');
    EXPECT_EQ(proper, "Page URL:" + page + "Image URL:Link URL:ext:tel/123");
    EXPECT_EQ(dumped(r, "error.txt"), "code: 404\nmsg: x y\n");
    // The copy items put the addresses on the clipboard list, newest first.
    EXPECT_EQ(p.stored("CPD"), "ext:tel/123\n" + page);
    const platform::SurfacePtr s = shot(r, "sysinfo.png"), q = shot(r, "proper.png");
    ASSERT_TRUE(s && q);
    EXPECT_GT(vtest::inkIn(*s, 0, 0, vtest::kPageRight, 100), 300);
    EXPECT_GT(vtest::inkIn(*q, 0, 0, vtest::kPageRight, 100), 200);
}

// A page of the program named on the command line stays: the start page
// that began loading first does not come in over it.
TEST(InternalPagesE2E, APageNamedOnTheCommandLineIsWhatShows) {
    Profile p;
    const vtest::AppRun r = vtest::runApp("ext:page:errormsg?code=404&msg=x%20y", "", p.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "code: 404\nmsg: x y\n");
    const platform::SurfacePtr png = r.png();
    ASSERT_TRUE(png);
    // Two short lines at the top (the names in red), nothing below them.
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint32_t c = png->pixel(x, y) & 0xFFFFFF;
            red += (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(vtest::inkIn(*png, 0, 60, vtest::kPageRight, vtest::kPageBottom), 0);
    // Pages built at once while the start page still loads: the start page
    // that comes in afterwards is dropped, not shown over them.
    for (const auto& [address, first] :
         {std::pair{"ext:page:sysset", "Appearance\n"}, std::pair{"ext:page:shortkeyset", "Key settings\n"},
          std::pair{"ext:page:favman", "Recent Visited\n"}}) {
        Profile fresh;
        const vtest::AppRun page = vtest::runApp(address, "", fresh.options());
        ASSERT_EQ(page.status, 0) << page.errors;
        EXPECT_EQ(page.text.substr(0, std::string(first).size()), first) << address;
        EXPECT_EQ(page.text.find("Search\nEnter URL"), std::string::npos) << address;
    }
}

// "Paste" in the menu of a field being edited opens the clipboard page for it; the
// phrase row goes back and its text lands at the caret; the form sends it.
TEST(InternalPagesE2E, TheClipboardPagePicksAPhraseIntoAFormField) {
    START_PEER();
    peer().setCanned("done.xhtml", xhtml("Done", "<p>Received.</p>"));
    peer().setCanned("form.xhtml", xhtml("Form",
                                         "<form action=\"done.xhtml\" method=\"get\">"
                                         "<p><input type=\"text\" name=\"t\" value=\"ab\"/></p>"
                                         "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"));
    Profile p;
    p.list(u"CPD", {u"copied one"});
    p.list(u"CMW", {CString::fromUtf8("Hello \xe4\xb8\x96\xe7\x95\x8c & more")});
    const std::string script =
        "key Enter\n"
        "key End\n"
        "key SoftLeft\nkey Down\nkey Enter\n"  // the open field's menu: "Paste"
        "dump-text clip.txt\n"
        "screenshot clip.png\n"
        "key Down\n"
        "key Down\n"
        "key Enter\n"
        "dump-text back.txt\n"
        "key Down\n"
        "key Enter\n";
    const vtest::AppRun r = vtest::runApp(peer().url("/page/form.xhtml"), script, p.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "clip.txt"), "copied one\nHello \xe4\xb8\x96\xe7\x95\x8c & more\n");
    std::string query;
    for (const auto& q : peer().received())
        if (q.target.rfind("/page/done.xhtml?", 0) == 0) query = q.target.substr(17);
    // Decoded by Python's parse_qs: the phrase went in at the caret.
    EXPECT_EQ(vtest::commandOutput("python3 -c 'import sys,urllib.parse\n"
                                   "for k,v in urllib.parse.parse_qsl(sys.argv[1]): print(k+\"=\"+v)' '" +
                                   query + "'"),
              "t=abHello \xe4\xb8\x96\xe7\x95\x8c & more\ngo=Send")
        << query << "\n"
        << dumped(r, "back.txt");
    const platform::SurfacePtr clip = shot(r, "clip.png");
    ASSERT_TRUE(clip);
    EXPECT_GT(vtest::inkIn(*clip, 0, 0, vtest::kPageRight, 60), 100);
}

// The plain clipboard page: a row opens the text edit page with its text;
// what is typed there replaces the row, stored as typed (a '%' or ':' in it
// is no format and no separator). Marking moves a copied text to the
// phrases, up to six.
TEST(InternalPagesE2E, TheClipboardPageEditsAndMarksThroughTheTextEditPage) {
    Profile p;
    p.list(u"CPD", {u"first", u"second"});
    p.list(u"CMW", {u"p1", u"p2", u"p3", u"p4", u"p5"});
    const std::string script = kClipboard +
                               "key Enter\n"
                               "dump-text edit.txt\n"
                               "screenshot edit.png\n"
                               "key Enter\n"
                               "key End\n"
                               "text  50% %s:x\n"
                               // Enter ends the edit (the page has no other field to move on to);
                               // the text edit page's "ОК" is its right soft key.
                               "key Enter\n"
                               "key SoftRight\n"
                               "dump-text edited.txt\n"
                               // "Marked as used phrase": the fifth row of the page's menu (a
                               // menu asked for within 300 ms of the last one closing is not
                               // opened: a user's pause first).
                               "wait 300\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n"
                               "dump-text marked.txt\n"
                               "key Down\n"
                               "wait 300\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n"
                               "key Enter\n"
                               "dump-text full.txt\n";
    const vtest::AppRun r = vtest::runApp("", script, p.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "edit.txt"), "Edit\nfirst\n");
    EXPECT_EQ(dumped(r, "edited.txt"), "first 50% %s:x\nsecond\np1\np2\np3\np4\np5\n");
    EXPECT_EQ(dumped(r, "marked.txt"), "second\np1\np2\np3\np4\np5\nfirst 50% %s:x\n");
    // The seventh phrase is refused with the limit message (answered by the
    // Enter); nothing changes.
    EXPECT_EQ(dumped(r, "full.txt"), dumped(r, "marked.txt"));
    EXPECT_EQ(p.stored("CPD"), "second");
    EXPECT_EQ(p.stored("CMW"), "p1\np2\np3\np4\np5\nfirst 50% %s:x");
}

// Copying a page with fifty copied texts kept: the copy goes first and the
// oldest (the last) makes room for it. The clipboard page lists it first,
// on one line (the page's text begins with a line break).
TEST(InternalPagesE2E, ACopyGoesFirstAndTheOldestCopiedTextMakesRoom) {
    VORLA_START_FIXTURE_SITE();
    Profile p;
    std::vector<CString> fifty;
    for (int i = 0; i < 50; ++i) fifty.push_back(CString::fromUtf8("copy " + std::to_string(i)));
    p.list(u"CPD", fifty);
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("second.xhtml"),
                      kCopyWholePage + kClipboard + "dump-text clip.txt\nscreenshot clip.png\n", p.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    // Read by the fixture script: how many, the first (its lines joined),
    // the second and the last.
    EXPECT_EQ(vtest::commandOutput("python3 " + kFixtures + " read " + p.dir +
                                   "/registry.db CPD | python3 -c '"
                                   "import json,sys; l=json.load(sys.stdin); "
                                   "print(len(l), \"|\".join(l[0].split()), l[1], l[-1], sep=\"/\")'"),
              "50/This|is|the|second|page.|Back|to|the|fixture|page/copy 0/copy 48");
    const std::string clip = dumped(r, "clip.txt");
    EXPECT_EQ(clip.substr(0, clip.find('\n')).find("This is the second page."), 0u) << clip;
    EXPECT_EQ(clip.find("copy 49"), std::string::npos);
    // The first row shows its words after the icon, not only the dots:
    // glyphs stand out from the row's fill (its commonest colour) there.
    const platform::SurfacePtr c = shot(r, "clip.png");
    ASSERT_TRUE(c);
    std::map<uint32_t, int> colours;
    for (int y = 2; y < 20; ++y)
        for (int x = 60; x < 200; ++x) ++colours[c->pixel(x, y) & 0xFFFFFF];
    uint32_t fill = 0;
    int most = 0;
    for (const auto& [colour, n] : colours)
        if (n > most) fill = colour, most = n;
    auto sum = [](uint32_t px) { return int((px >> 16) & 0xFF) + int((px >> 8) & 0xFF) + int(px & 0xFF); };
    int glyphs = 0;
    for (const auto& [colour, n] : colours)
        if (std::abs(sum(colour) - sum(fill)) > 150) glyphs += n;
    EXPECT_GT(glyphs, 60);
}

// A pen hold on a clipboard row opens the row's own menu: "Delete" (after
// its question) takes a copied text; "Unmark used phrase" moves a phrase
// back to the end of the copied texts.
TEST(InternalPagesE2E, APenHoldOnAClipboardRowOpensItsMenu) {
    Profile p;
    p.list(u"CPD", {u"first", u"second"});
    p.list(u"CMW", {u"p1"});
    constexpr int kRow = 22;  // a row's height in the page
    // Held near the left edge, where the menu opens without being moved.
    auto hold = [](int row) { return "hold 20 " + std::to_string(row * kRow + kRow / 2) + " 800\n"; };
    const std::string script = kClipboard + hold(1) +
                               "screenshot menu.png\nkey Down\nkey Down\nkey Enter\nkey Enter\n"
                               "dump-text deleted.txt\n" +
                               hold(1) + "key Down\nkey Down\nkey Down\nkey Down\nkey Enter\ndump-text unmarked.txt\n";
    const vtest::AppRun r = vtest::runApp("", script, p.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "deleted.txt"), "first\np1\n");
    EXPECT_EQ(dumped(r, "unmarked.txt"), "first\np1\n");
    EXPECT_EQ(p.stored("CPD"), "first\np1");
    EXPECT_EQ(p.stored("CMW"), "");
    // The row's menu: five rows from where the row was held.
    const platform::SurfacePtr menu = shot(r, "menu.png");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuRowsAt(*menu, 20, kRow + kRow / 2), 5);
}

TEST(InternalPagesE2E, TheImageViewerStepsThroughTheFolderAndStopsAtItsEnds) {
    Profile p;
    const std::string folder = p.dir + "/root/My Documents";
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        uint32_t colour;
    } files[] = {{"a.png", 0xFF0000}, {"b.txt", 0}, {"c.png", 0x0000FF}};
    for (const auto& f : files) {
        if (!f.colour) {
            vtest::writeFile(folder + "/" + f.name, "not a picture");
            continue;
        }
        platform::SurfacePtr s = platform::Surface::create(100, 60);
        s->fill(f.colour);
        ASSERT_TRUE(platform::writePng(*s, folder + "/" + f.name));
    }
    // Menu > Actions > File Explorer, into "My Documents", onto a.png.
    std::filesystem::create_directories(p.dir + "/root/Program Files/vorla");
    const std::string script = "wait 300\nkey SoftLeft\n" + downs(4) + "key Enter\n" + downs(2) + "key Enter\n" +
                               downs(rowOf(p.dir + "/root", "My Documents")) + "key Enter\n" +
                               downs(rowOf(folder, "a.png") + 1) +
                               "key Enter\n"
                               "screenshot first.png\n"
                               // The bottom bar: "Previous", "Next" and "Back" from the left.
                               "tap 80 306\n"
                               "screenshot next.png\n"
                               "tap 80 306\n"
                               "screenshot end.png\n"
                               "tap 30 306\n"
                               "tap 30 306\n"
                               "screenshot start.png\n";
    const vtest::AppRun r = vtest::runApp("", script, p.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    const char* shots[] = {"first.png", "next.png", "end.png", "start.png"};
    const uint32_t want[] = {0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000};
    for (int i = 0; i < 4; ++i) {
        const platform::SurfacePtr s = shot(r, shots[i]);
        ASSERT_TRUE(s) << shots[i];
        // The 100 x 60 picture whole, in its colour.
        int n = 0;
        for (int y = 0; y < vtest::kPageBottom; ++y)
            for (int x = 0; x < vtest::kPageRight; ++x) n += (s->pixel(x, y) & 0xFFFFFF) == want[i];
        EXPECT_EQ(n, 6000) << shots[i];
    }
}

// "ext:zv:vazuzo:" starts the player the registry names, and
// "ext:back_to_app:" the desktop program, each with the rest of the address
// as its one argument, whatever a shell would make of it.
TEST(InternalPagesE2E, PlayerAndDesktopProgramGetTheAddressAsOneArgument) {
    Profile p;
    const std::string programs = p.temp.file("program files");
    std::filesystem::create_directories(programs);
    ASSERT_TRUE(vtest::writeStubProgram(programs + "/ZUREZIRO.exe"));
    ASSERT_TRUE(vtest::writeStubProgram(programs + "/DOZEZURUR.exe"));
    p.value(u"Software\\VAZuzo", u"HOMEPATH", programs);
    p.value(u"Software\\DOZezuRur", u"HOMEPATH", programs);
    const std::string marker = p.temp.file("shell-was-here");
    const std::string video = "http://v.test/a b.3gp?x=\"1\"&y='2';touch " + marker + ";$(touch " + marker + ")";
    const std::string line = "-sync \"a b\" ;$(touch " + marker + ") `id`";
    // The start page is a file loaded directly: each typed address asks
    // first (Enter is yes); the third is answered no by a tap on its second
    // row.
    const vtest::AppRun r =
        vtest::runApp("",
                      vtest::typedAddress("ext:zv:vazuzo:" + video) + "screenshot ask.png\nkey Enter\n" +
                          vtest::typedAddress("ext:back_to_app:" + line) + "key Enter\n" +
                          vtest::typedAddress("ext:back_to_app:no") + "tap 30 192\nwait 500\n",
                      p.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto player = vtest::waitForStubStarts(programs + "/ZUREZIRO.exe", 1);
    const auto desktop = vtest::waitForStubStarts(programs + "/DOZEZURUR.exe", 1);
    ASSERT_EQ(player.size(), 1u);
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(player[0].args, (std::vector<std::string>{"--", video}));
    EXPECT_EQ(desktop[0].args, (std::vector<std::string>{"--", line}));
    EXPECT_EQ(player[0].fds, "0 1 2");
    EXPECT_EQ(desktop[0].fds, "0 1 2");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    const platform::SurfacePtr ask = shot(r, "ask.png");
    ASSERT_TRUE(ask);
    EXPECT_GT(vtest::inkIn(*ask, 8, 40, 232, 280), 3000);  // the question box (with what is passed), its heading dark
}

// The first run leaves a standard shortcut to the portal in the configured
// favourites folder (read back by Python's configparser); the bookmarks
// page's menu entry "Advanced", "Bookmark succession" (where the help page
// says the import is) takes the folder's link files (the fixture folder:
// CRLF, a file without '=', "WsP:", a "News" folder, "a.url.txt" which is
// no shortcut) and the shortcut into the stored bookmarks, each once.
TEST(InternalPagesE2E, TheFavouritesFolderJoinsTheBookmarks) {
    Profile p;
    const std::string links = p.temp.file("links");
    std::filesystem::copy(std::string(VORLA_FIXTURES) + "/favorites", links, std::filesystem::copy_options::recursive);
    p.value(u"Software\\DU_VUZ", u"FavoritesFolder", links);
    // The main menu's third row, "Bookmarks"; on its page the page's menu:
    // "Advanced" is its fifth row, its submenu opens on "Synchronise". Once
    // a folder is in, "Move to" comes before it.
    const std::string import =
        "wait 400\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\n"
        "key Enter\nkey Down\nkey Enter\n";
    const vtest::AppRun r = vtest::runApp(
        "",
        "key SoftLeft\nkey Down\nkey Down\nkey Down\nkey Enter\n"
        "wait 400\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\ndump-text menu.txt\n"
        "key Down\nkey Enter\nkey Enter\n" +
            import + "dump-text told.txt\nkey Enter\ndump-text fav.txt\nscreenshot fav.png\n",
        p.options());
    // Each import tells the user what came in (its box closed by Enter).
    EXPECT_NE(dumped(r, "told.txt").find("imported"), std::string::npos) << dumped(r, "told.txt");
    EXPECT_NE(dumped(r, "menu.txt").find("\nSynchronise\nBookmark succession\n"), std::string::npos)
        << dumped(r, "menu.txt");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string portal = vtest::commandOutput(
        "python3 -c 'import configparser,sys; c=configparser.ConfigParser(); "
        "c.read(sys.argv[1], encoding=\"utf-8\"); print(c[\"InternetShortcut\"][\"URL\"])' '" +
        links + "/vorla.url'");
    EXPECT_EQ(portal.rfind("file:///", 0), 0u) << portal;
    // Name, URL, folder, direct, time: the first run's two bookmarks, then
    // the records as the fixture's README describes them, in the folder's
    // name order, then the folder record.
    EXPECT_EQ(vtest::commandOutput("python3 " + kFixtures + " read " + p.dir + "/registry.db FAVX"),
              "Mobile browser VORLA\t" + portal +
                  "\t\t1\t0\n"
                  "Web search\thttp://search.vorla.example/b?id=baidu\t\t0\t0\n"
                  "Gateway\thttp://gateway.test/deck.wml\t\t0\t0\n"
                  "Daily\thttp://news.test/daily\tNews\t0\t0\n"
                  "Site of the day\twspx://site.test/\tNews\t0\t0\n"
                  "Vorla Home\thttp://vorla.test/home?a=b=c\t\t0\t0\n"
                  "gbk\xe4\xb8\xad\thttp://gbk.test/\xe4\xb8\xad\xe6\x96\x87\t\t0\t0\n"
                  "vorla\t" +
                  portal +
                  "\t\t0\t0\n"
                  "News\t\t\t0\t0");
    const std::string text = dumped(r, "fav.txt");
    for (const char* row : {"\nNews\n", "\nGateway\n", "\nVorla Home\n", "\nvorla\n"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
    EXPECT_EQ(text.find("Daily"), std::string::npos) << text;  // inside its folder
    const platform::SurfacePtr shot_ = shot(r, "fav.png");
    ASSERT_TRUE(shot_);
    EXPECT_GT(vtest::inkIn(*shot_, 0, 0, vtest::kPageRight, 120), 500);
}
