// The file manager end to end: the real program, headless and driven by its
// scripted input, over a real folder tree in its profile's root/. Browsing
// (enter, up, the exact-extension filter, delete declined and accepted,
// rename, a link to a folder outside root/), choosing a file for a form's
// file field ("sel", the upload reaching the script peer) and choosing a
// place to save a page ("save", the bytes nginx served landing there). The
// listing order the rows follow is the folder's own, read by Python.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "platform/png.h"

namespace {

// The explorer's menu (the left soft key): "Open", "Rename", "Delete",
// "Close"; a menu asked for within 300 ms of the last one closing is not
// opened, so a user's pause comes first.
const std::string kDelete = "wait 300\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Enter\n";
// "ОК" of the explorer's choosing modes and of the rename page: the left
// soft key.
const std::string kOk = "key SoftLeft\n";
// Menu > Tools > Save Page (the submenu opens with its first row chosen).
const std::string kSavePage =
    "wait 300\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n"
    "key Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n";

// Menu > Actions > File Explorer: the folder shown last (the root on a
// fresh profile).
const std::string kFileExplorer = vtest::menuPath(4, {2});
// From the explorer (whose menu is its own): Back to the start page, and the
// explorer afresh.
const std::string kExplorerAgain = "key Back\n" + kFileExplorer;

namespace fs = std::filesystem;

void touch(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The names of a folder in the order the folder lists them (Python's
// os.listdir reads them as readdir gives them), folders first as the page
// shows them.
std::vector<std::string> listed(const std::string& folder) {
    const std::string out = vtest::commandOutput(
        "python3 -c 'import os,sys; d=sys.argv[1]; n=os.listdir(d); "
        "print(\"\\n\".join([x for x in n if os.path.isdir(os.path.join(d,x))]+"
        "[x for x in n if not os.path.isdir(os.path.join(d,x))]))' '" +
        folder + "'");
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= out.size() && !out.empty()) {
        const size_t nl = out.find('\n', at);
        names.push_back(out.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return names;
}

// Key presses that move the focus from the ".." row (where a page shown
// afresh has it) to the row of `name` in a folder listed as `names`.
std::string downTo(const std::vector<std::string>& names, const std::string& name) {
    std::string keys;
    for (const std::string& n : names) {
        keys += "key Down\n";
        if (n == name) return keys;
    }
    ADD_FAILURE() << name << " not listed";
    return keys;
}

// Key presses from the first row of a folder without a parent (the root)
// to the row of `name`.
std::string downFromFirst(const std::vector<std::string>& names, const std::string& name) {
    std::string keys;
    for (const std::string& n : names) {
        if (n == name) return keys;
        keys += "key Down\n";
    }
    ADD_FAILURE() << name << " not listed";
    return keys;
}

using vtest::menuRowsAt;

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

struct Tree {
    vtest::TempDir run{"vorla-fileman-e2e"};
    vtest::TempDir outside{"vorla-fileman-outside"};
    std::string profile = run.file("profile");
    std::string docs = profile + "/root/docs";
    Tree() {
        // The program folder, made before the run so that the root's
        // listing order is known beforehand.
        fs::create_directories(profile + "/root/Program Files/vorla");
        fs::create_directories(docs + "/sub");
        touch(docs + "/sub/inner.txt", "inner");
        touch(docs + "/a.txt", "alpha");
        touch(docs + "/b.mp3", "song");
        touch(docs + "/c.MP3", "SONG");
        touch(docs + "/old.txt", "old");
        touch(outside.file("keep.txt"), "outside");
        EXPECT_EQ(symlink(outside.path().c_str(), (docs + "/out").c_str()), 0);
    }
    vtest::AppOptions options() const {
        vtest::AppOptions o;
        o.profile = profile;
        return o;
    }
    // The explorer on a fresh profile, then into docs from the root.
    std::string openDocs() const {
        return kFileExplorer + downFromFirst(listed(profile + "/root"), "docs") + "key Enter\n";
    }
};

}  // namespace

TEST(FileManagerE2E, BrowseEnterUpFilterDeleteRenameAndALinkOutsideRoot) {
    Tree t;
    const std::vector<std::string> names = listed(t.docs);
    std::vector<std::string> afterDelete;
    for (const std::string& n : names)
        if (n != "a.txt") afterDelete.push_back(n);
    // Once docs was entered the explorer opens there again, on "..".
    const std::string script =
        t.openDocs() +
        "dump-text list.txt\n"
        // Into sub and back up.
        + downTo(names, "sub") +
        "key Enter\ndump-text sub.txt\nkey Enter\ndump-text up.txt\n"
        // Delete a.txt: declined, then accepted.
        + kExplorerAgain + downTo(names, "a.txt") + kDelete + "key Back\n" + kDelete + "key Enter\n" +
        "dump-text deleted.txt\n"
        // Rename old.txt: the address the rename page itself opens, the
        // name encoded.
        + kExplorerAgain + downTo(afterDelete, "old.txt") +
        "open ext:script:rename:new%20name.txt\n"
        // The link to a folder outside root/: entering it stays here;
        // deleting it removes the link, not what it points to.
        + kExplorerAgain + downTo(names, "out") + "key Enter\ndump-text link.txt\n" + kDelete +
        "key Enter\n"
        // The exact-extension filter: a filtered listing's address, typed
        // from the start page (the explorer's menu is its own).
        "key Back\n" +
        vtest::typedAddress("ext:page:fileman:?path=%5Cdocs%5C&filter=mp3") + "dump-text mp3.txt\nscreenshot mp3.png\n";
    const vtest::AppRun r = vtest::runApp("", script, t.options());
    ASSERT_EQ(r.status, 0) << r.errors;

    std::vector<std::string> rows = {"\\docs\\", ".."};
    for (const std::string& n : names) rows.push_back(n);
    EXPECT_EQ(vtest::readFile(r.file("list.txt")), joined(rows));
    EXPECT_EQ(vtest::readFile(r.file("sub.txt")), "\\docs\\sub\\\n..\ninner.txt\n");
    EXPECT_EQ(vtest::readFile(r.file("up.txt")), joined(rows));
    // Declined kept it once, accepted removed it.
    EXPECT_FALSE(fs::exists(t.docs + "/a.txt"));
    EXPECT_EQ(vtest::readFile(r.file("deleted.txt")).find("a.txt"), std::string::npos);
    EXPECT_FALSE(fs::exists(t.docs + "/old.txt"));
    EXPECT_EQ(vtest::readFile(t.docs + "/new name.txt"), "old");
    // Still in docs after trying the link; the link is gone, its target kept.
    EXPECT_EQ(vtest::readFile(r.file("link.txt")).substr(0, 7), "\\docs\\\n");
    EXPECT_FALSE(fs::is_symlink(t.docs + "/out"));
    EXPECT_EQ(vtest::readFile(t.outside.file("keep.txt")), "outside");
    // Only the file whose extension is exactly "mp3"; "c.MP3" is hidden.
    std::string mp3 = "\\docs\\\n..\n";
    for (const std::string& n : listed(t.docs))
        if (fs::is_directory(t.docs + "/" + n)) mp3 += n + "\n";
    EXPECT_EQ(vtest::readFile(r.file("mp3.txt")), mp3 + "b.mp3\n");
    // The folder on its grey strip at the top; an icon at the left of
    // every row below it.
    const std::string png = vtest::readFile(r.file("mp3.png"));
    platform::SurfacePtr shot = platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    ASSERT_TRUE(shot);
    int grey = 0;
    for (int y = 0; y < 24; ++y) grey += (shot->pixel(150, y) & 0xFFFFFF) == 0x9F9F9F;
    EXPECT_GE(grey, 12);
    EXPECT_GT(vtest::inkIn(*shot, 0, 0, 60, 20), 20);  // the path's text
    const int rowCount = int(std::count(mp3.begin(), mp3.end(), '\n')) - 1;
    for (int row = 0; row < rowCount; ++row)
        EXPECT_GT(vtest::inkIn(*shot, 2, 24 + row * 22, 20, 44 + row * 22), 10) << "row " << row;
}

TEST(FileManagerE2E, DeclinedDeleteKeepsTheFile) {
    Tree t;
    const std::vector<std::string> names = listed(t.docs);
    const vtest::AppRun r =
        vtest::runApp("", t.openDocs() + downTo(names, "a.txt") + kDelete + "key Back\n", t.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(t.docs + "/a.txt"), "alpha");
}

namespace {

vtest::ScriptPeer& peer() {
    static vtest::ScriptPeer p;
    return p;
}

}  // namespace

// "save": a deck's Save Page command asks where; the file manager goes back
// and then answers, so the bytes written are the deck's own (nginx served
// them), under the name proposed from its card's title.
TEST(FileManagerE2E, SaveModeWritesThePageWhereTheUserChose) {
    VORLA_START_FIXTURE_SITE();
    Tree t;
    const std::vector<std::string> root = listed(t.profile + "/root");
    // The name is on the entry bar at the foot, which takes the keys; Down
    // leaves it for the rows (the first one has the focus).
    const vtest::AppRun r = vtest::runApp(
        vtest::fixtureUrl("deck.wml"),
        kSavePage + "dump-text ask.txt\nkey Down\n" + downFromFirst(root, "docs") + "key Enter\n" + kOk, t.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("ask.txt")), "\\\n" + joined(root) + "One.zvd\n");
    EXPECT_EQ(vtest::readFile(t.docs + "/One.zvd"), vtest::readFile(std::string(VORLA_FIXTURES) + "/site/deck.wml"));
    EXPECT_EQ(r.text, "First card words.\nTo card two\n");
}

// The name typed into the entry bar is saved under by the left soft key
// ("ОК") while the bar is still being edited.
TEST(FileManagerE2E, SaveModesLeftSoftKeyTakesTheNameBeingTyped) {
    VORLA_START_FIXTURE_SITE();
    Tree t;
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("deck.wml"), kSavePage + "text Two.zvd\n" + kOk, t.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(t.profile + "/root/Two.zvd"),
              vtest::readFile(std::string(VORLA_FIXTURES) + "/site/deck.wml"));
    EXPECT_EQ(r.text, "First card words.\nTo card two\n");
}

// "sel": a form's file field asks for a file; the chosen one is uploaded.
TEST(FileManagerE2E, SelModeFillsAFileFieldThatThenUploads) {
    const vtest::PeerStart started = peer().start();
    if (started == vtest::PeerStart::Missing) GTEST_SKIP() << peer().error();
    ASSERT_EQ(started, vtest::PeerStart::Ok) << peer().error();
    Tree t;
    peer().setCanned("upload.xhtml",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                     "<head><title>Up</title></head><body><form action=\"done.xhtml\" method=\"post\" "
                     "enctype=\"multipart/form-data\"><p><input type=\"file\" name=\"up\"/></p>"
                     "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form></body></html>");
    peer().setCanned("done.xhtml", "<html><body><p>Got it.</p></body></html>");
    const std::vector<std::string> names = listed(t.docs);
    const vtest::AppRun r =
        vtest::runApp(peer().url("/page/upload.xhtml"),
                      "key Enter\n" + downFromFirst(listed(t.profile + "/root"), "docs") + "key Enter\n" +
                          downTo(names, "a.txt") + "key Enter\nkey Down\nkey Enter\n",
                      t.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    std::string body;
    for (const vtest::ScriptPeer::Request& q : peer().received())
        if (q.target == "/page/done.xhtml") body = q.body;
    EXPECT_NE(body.find("name=\"up\"; filename=\"a.txt\""), std::string::npos) << body;
    EXPECT_NE(body.find("\r\n\r\nalpha\r\n"), std::string::npos) << body;
    EXPECT_NE(r.text.find("Got it."), std::string::npos) << r.text;
}

// "save" for a picture: Save Image ("#" then "0") on a focused picture link proposes the
// picture's own name (without its query or the page's "#w,h" key); the
// file written under it holds the bytes nginx served.
TEST(FileManagerE2E, SaveImageWritesThePictureWhereTheUserChose) {
    VORLA_START_FIXTURE_SITE();
    for (const std::string src : {"/site/pic.png?v=2", "/site/pic.png"}) {
        SCOPED_TRACE(src);
        Tree t;
        const std::string dir = vtest::fixtureSite().docRoot() + "/fileman";
        fs::create_directories(dir);
        touch(dir + "/picture.xhtml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
              "<title>Picture</title></head><body><p><a href=\"/site/second.xhtml\"><img src=\"" +
                  src + "\" alt=\"pic\" width=\"48\" height=\"32\"/></a></p></body></html>");
        const std::vector<std::string> root = listed(t.profile + "/root");
        const vtest::AppRun r = vtest::runApp(
            vtest::fixtureSite().url("/fileman/picture.xhtml"),
            "key Hash\nkey 0\ndump-text ask.txt\nkey Down\n" + downFromFirst(root, "docs") + "key Enter\n" + kOk,
            t.options());
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(vtest::readFile(r.file("ask.txt")), "\\\n" + joined(root) + "pic.png\n");
        EXPECT_EQ(vtest::readFile(t.docs + "/pic.png"), vtest::readFile(std::string(VORLA_FIXTURES) + "/site/pic.png"));
    }
}

// A pen hold on a row opens the row's own menu (Open, Rename, Delete):
// "Delete" asks and takes the file; "Rename" goes through the rename page
// and renames it on disk. Rows are 22 pixels high under the folder's strip.
TEST(FileManagerE2E, APenHoldOnARowOpensItsMenuToDeleteAndRename) {
    Tree t;
    const std::vector<std::string> names = listed(t.docs);
    std::vector<std::string> afterDelete;
    for (const std::string& n : names)
        if (n != "a.txt") afterDelete.push_back(n);
    auto rowY = [](const std::vector<std::string>& rows, const std::string& name) {
        return int(24 + (std::find(rows.begin(), rows.end(), name) - rows.begin() + 1) * 22 + 11);  // row 0 is ".."
    };
    auto hold = [&](const std::vector<std::string>& rows, const std::string& name) {
        return "hold 120 " + std::to_string(rowY(rows, name)) + " 800\n";
    };
    std::string backspaces;
    for (int i = 0; i < 7; ++i) backspaces += "key Backspace\n";
    const vtest::AppRun r = vtest::runApp("",
                                          t.openDocs() + hold(names, "a.txt") +
                                              "screenshot menu.png\n"
                                              "key Down\nkey Down\nkey Down\nkey Enter\nkey Enter\n"
                                              "dump-text deleted.txt\n" +
                                              hold(afterDelete, "old.txt") +
                                              "key Down\nkey Down\nkey Enter\ndump-text rename.txt\n"
                                              "key Enter\nkey End\n" +
                                              backspaces + "text new.txt\nkey Enter\n" + kOk,
                                          t.options());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_FALSE(fs::exists(t.docs + "/a.txt"));
    EXPECT_EQ(vtest::readFile(r.file("deleted.txt")).find("a.txt"), std::string::npos);
    EXPECT_EQ(vtest::readFile(r.file("rename.txt")), "New file name:\nold.txt\n");
    EXPECT_FALSE(fs::exists(t.docs + "/old.txt"));
    EXPECT_EQ(vtest::readFile(t.docs + "/new.txt"), "old");
    EXPECT_NE(r.text.find("new.txt"), std::string::npos) << r.text;
    // The menu: three rows from where the row was held.
    const platform::SurfacePtr menu = r.png("menu.png");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuRowsAt(*menu, 120, rowY(names, "a.txt")), 3);
}
