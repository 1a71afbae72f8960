// The file manager page over a real folder tree in a temporary profile: what
// it lists (and leaves out), the paths it refuses, and the path question
// (5899) in each of its callers' shapes answered (5900) after going back,
// against a recording page host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/page_host_double.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/files.h"
#include "pages/block_controls.h"
#include "pages/file_manager_page.h"
#include "shell/page_host.h"

namespace {

// Commands answer 1; the file manager's answers are kept.
struct RecordingHost : RecordingPageHost {
    // The argument is a pointer carried in an intptr_t, and for the file answer it must point to a
    // live MFileAnswer. The record is copied here, so a test can read it after the call that sent
    // it has returned.
    intptr_t onCommand(int command, intptr_t argument) override {
        if (command == cmd::kFileAnswer) answers.push_back(*reinterpret_cast<const MFileAnswer*>(argument));
        return 1;
    }
    MZVPage* currentPage() override { return latest(); }
    std::vector<MFileAnswer> answers;
};

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line runs. The default content is one byte, which keeps such a file under the
// size limit of 100 used below.
void touch(const std::string& path, const std::string& bytes = "x") { std::ofstream(path, std::ios::binary) << bytes; }

// The rows' keys, in page order.
std::vector<std::string> rowKeys(MZVPage* page) {
    // Regions whose resource is not an MBlockControl are skipped, so a position in this list is
    // not a region index.
    std::vector<std::string> keys;
    for (int i = 0; i < page->regionCount(); ++i)
        if (auto* row = dynamic_cast<MBlockControl*>(page->regionAt(i)->getResource()))
            keys.push_back(row->key.toUtf8());
    return keys;
}

// The focus is set by region index, not by position among the rows. Without a matching key the
// focus stays where it was and the result is false, which callers assert on so that no script runs
// against the wrong row.
bool focusRow(MZVPage* page, const std::string& key) {
    for (int i = 0; i < page->regionCount(); ++i)
        if (auto* row = dynamic_cast<MBlockControl*>(page->regionAt(i)->getResource());
            row && row->key.toUtf8() == key) {
            page->focusIndex = i;
            return true;
        }
    return false;
}

// Member order matters: profile is built from temp's path, so temp has to come first, and being
// destroyed in reverse order the record store goes before its folder is removed.
struct FileManager : ::testing::Test {
    vtest::TempDir temp{"vorla-fileman"};
    // A second temporary folder, so that the target of the link made in SetUp really lies outside
    // root.
    vtest::TempDir outside{"vorla-fileman-out"};
    vtest::ScopedRecordStore profile{temp.path()};
    std::string root;
    void SetUp() override {
        root = temp.path() + "/root";
        std::filesystem::create_directories(root + "/docs/sub");
        touch(root + "/docs/a.txt");
        touch(root + "/docs/B.TXT");
        // 5000 bytes, to fall to the size filter while a.txt with its single byte passes.
        touch(root + "/docs/big.txt", std::string(5000, 'b'));
        touch(root + "/docs/page.zvd");
        // This name and the next two are legal on disk but have no usable path on the page: a
        // backslash is the separator there, \x01 is a control character and \xff is not valid
        // UTF-8. The listing test expects all three to be missing.
        touch(root + "/docs/back\\slash.txt");
        touch(root + "/docs/ctl\x01.txt");
        touch(root + "/docs/bad\xff.txt");
        touch(outside.path() + "/keep.txt");
        ASSERT_EQ(symlink(outside.path().c_str(), (root + "/docs/out").c_str()), 0);
        ASSERT_TRUE(profile.open());
    }
    // The EXPECT does not end the test, so null comes back when the host was handed no page. A
    // host may be used for several addresses; the result is the page added last.
    MZVPage* open(RecordingHost& host, const char16_t* url) {
        EXPECT_EQ(MLocalPageHandler().handleUrl(url, &host), 1);
        return host.pages.empty() ? nullptr : host.pages.back();
    }
};

}  // namespace

TEST_F(FileManager, PathsAndNamesItRefuses) {
    const struct {
        const char16_t* folder;
        bool allowed;
    } folders[] = {
        {u"\\", true},
        {u"\\docs\\", true},
        {u"\\docs\\sub\\", true},
        {u"\\docs", false},  // not a folder path
        {u"\\docs\\..\\", false},
        {u"\\docs\\sub\\..\\..\\..\\", false},
        {u"\\docs\\out\\", false},  // a link to a folder outside root/
        {u"\\nowhere\\", false},
        {u"/tmp/", false},  // a native path
        {u"docs\\", false},
    };
    for (const auto& c : folders)
        EXPECT_EQ(MFileManPage::folderAllowed(c.folder), c.allowed) << CString(c.folder).toUtf8();
    for (const char16_t* bad : {u"", u".", u"..", u"a>b", u"a\\b", u"a/b", u"c:d", u"a\u0007"})
        EXPECT_FALSE(MFileManPage::nameAllowed(bad)) << CString(bad).toUtf8();
    // Only the exact names "." and ".." are special, so "..a" passes, as do spaces, non-Latin
    // letters and the bar.
    for (const char16_t* good : {u"a.txt", u"..a", u"\u4e2d \u6587", u"a|b"})
        EXPECT_TRUE(MFileManPage::nameAllowed(good));
    CString parent, name;
    EXPECT_TRUE(MFileManPage::splitFolderPath(u"\\a\\b\\", parent, name));
    EXPECT_EQ(parent, CString(u"\\a\\"));
    EXPECT_EQ(name, CString(u"b"));
    EXPECT_TRUE(MFileManPage::splitFolderPath(u"\\a\\b.txt", parent, name));
    EXPECT_EQ(name, CString(u"b.txt"));
    EXPECT_FALSE(MFileManPage::splitFolderPath(u"\\", parent, name));
}

TEST_F(FileManager, ListsFoldersThenFilesAndLeavesOutWhatAPathCannotName) {
    RecordingHost host;
    MZVPage* page = open(host, u"ext:page:fileman:?path=%5Cdocs%5C");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title.toUtf8(), "File Explorer");
    std::vector<std::string> keys = rowKeys(page);
    // The iterator ranges below reach begin() + 3, which needs the parent row and both folder rows
    // to be there.
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0], "\\");  // the ".." row: the parent
    // Folders (the link to a folder among them) before files.
    std::set<std::string> folders(keys.begin() + 1, keys.begin() + 3);
    // Sets are compared because the order inside each group is not part of the check; the split at
    // position 3 is what proves that folders come first.
    EXPECT_EQ(folders, (std::set<std::string>{"\\docs\\sub\\", "\\docs\\out\\"}));
    std::set<std::string> files(keys.begin() + 3, keys.end());
    EXPECT_EQ(files, (std::set<std::string>{"\\docs\\a.txt", "\\docs\\B.TXT", "\\docs\\big.txt", "\\docs\\page.zvd"}));

    // Exact extension and size limit.
    page = open(host, u"ext:page:fileman:?path=%5Cdocs%5C&filter=txt&size=100");
    keys = rowKeys(page);
    // Of the four files, B.TXT differs in case, page.zvd in extension and big.txt exceeds 100
    // bytes. The filters leave the parent and folder rows alone, so files still start at position
    // 3.
    EXPECT_EQ(std::set<std::string>(keys.begin() + 3, keys.end()), std::set<std::string>{"\\docs\\a.txt"});

    // A path outside root/ shows the last folder kept ("FDP"); without one, "\".
    page = open(host, u"ext:page:fileman:?path=%5Cdocs%5C..%5C..%5C");
    keys = rowKeys(page);
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), "\\docs\\a.txt") == keys.end());
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), "\\docs\\") != keys.end()) << "the root lists docs";
    ASSERT_TRUE(focusRow(page, "\\docs\\"));
    EXPECT_EQ(page->getScriptAction()->doAction(u"ext:script:dir1", &host), 1);
    page = open(host, u"ext:page:fileman:?path=%5Cdocs%5Cout%5C");
    keys = rowKeys(page);
    // The link is listed as a row of docs but refused as a folder, so the page falls back to the
    // folder just entered.
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), "\\docs\\a.txt") != keys.end()) << "FDP after entering docs";
}

TEST_F(FileManager, ThePathQuestionOfEachShapeIsAnsweredAfterGoingBack) {
    MFileRequest command;  // save page: a command and a proposed name
    command.mode = MFileRequest::kSave;
    command.commandId = 1579;
    command.path = u"\\docs\\";
    command.name = u"saved.zvd";
    MFileRequest format;  // bookmark export: an address to fill in
    format.mode = MFileRequest::kSave;
    format.extraCommand = u"ext:script:export:%s";
    format.path = u"\\docs\\";
    format.name = u"fav.txt";
    MFileRequest download;  // a download: its id and the proposed full path
    download.mode = MFileRequest::kSave;
    download.requestId = 77;
    download.path = u"\\docs\\file(1).bin";
    MFileRequest control;  // a form's file field: choose an existing file
    control.control = 0x1234;
    control.path = u"\\docs\\";
    // The columns after the row are the expected answer. What a request leaves unset comes back as
    // -1 for the command and as empty or 0 for the rest. When saving, the focused row does not
    // matter: with a.txt focused the answer is still \docs\saved.zvd.
    const struct {
        const MFileRequest* request;
        const char* script;
        const char* row;  // focused row
        int commandId;
        const char* extra;
        int requestId;
        intptr_t control;
        const char* path;
    } cases[] = {
        {&command, "ext:script:ok", "\\docs\\a.txt", 1579, "", 0, 0, "\\docs\\saved.zvd"},
        {&format, "ext:script:ok", "\\docs\\sub\\", -1, "ext:script:export:%s", 0, 0, "\\docs\\fav.txt"},
        {&download, "ext:script:ok", "\\docs\\a.txt", -1, "", 77, 0, "\\docs\\file(1).bin"},
        {&control, "ext:script:file", "\\docs\\a.txt", -1, "", 0, 0x1234, "\\docs\\a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingHost host;
        ASSERT_EQ(MLocalPageHandler().handleCommand(cmd::kFileRequest, intptr_t(c.request), &host), 1);
        ASSERT_EQ(host.pages.size(), 1u);
        MZVPage* page = host.pages[0];
        ASSERT_TRUE(focusRow(page, c.row));
        EXPECT_EQ(page->getScriptAction()->doAction(CString::fromUtf8(c.script), &host), 1);
        // The order is checked too: 519 goes back first, and the answer follows.
        EXPECT_EQ(host.commands, (std::vector<int>{519, cmd::kFileAnswer}));
        ASSERT_EQ(host.answers.size(), 1u);
        const MFileAnswer& a = host.answers[0];
        EXPECT_EQ(a.commandId, c.commandId);
        EXPECT_EQ(a.extraCommand.toUtf8(), c.extra);
        EXPECT_EQ(a.requestId, c.requestId);
        EXPECT_EQ(a.control, c.control);
        EXPECT_EQ(a.path.toUtf8(), c.path);
    }
    // Choosing a file: a folder row enters the folder; nothing is answered.
    RecordingHost host;
    MLocalPageHandler().handleCommand(cmd::kFileRequest, intptr_t(&control), &host);
    ASSERT_TRUE(focusRow(host.pages[0], "\\docs\\sub\\"));
    host.pages[0]->getScriptAction()->doAction(u"ext:script:ok", &host);
    EXPECT_TRUE(host.answers.empty());
    // The same page object was rebuilt for the subfolder, so its first row now leads to the
    // parent, \docs\.
    EXPECT_EQ(rowKeys(host.pages[0]).front(), "\\docs\\");
    // A request pointer of 0 is refused with -1.
    EXPECT_EQ(MLocalPageHandler().handleCommand(cmd::kFileRequest, 0, &host), -1);
}

TEST_F(FileManager, OnlyTheFocusedRowsLongNameScrolls) {
    const std::string longName = std::string(120, 'n') + ".txt";
    touch(root + "/docs/" + longName);
    // A second long name, so that there is an unfocused row which could scroll as well.
    touch(root + "/docs/" + std::string(100, 'm') + ".txt");
    RecordingHost host;
    MZVPage* page = open(host, u"ext:page:fileman:?path=%5Cdocs%5C");
    ASSERT_NE(page, nullptr);
    page->layout();
    ASSERT_TRUE(focusRow(page, "\\docs\\" + longName));
    std::vector<MMarqueeControl*> rows;
    for (int i = 0; i < page->regionCount(); ++i)
        if (auto* row = dynamic_cast<MMarqueeControl*>(page->regionAt(i)->getResource())) {
            // Nothing is drawn in this test, so the width that drawing would record is set by
            // hand, far too small for names of over 100 characters.
            row->lastRoom = 100;  // as drawn in a narrow window
            rows.push_back(row);
        }
    // Each notification may move the text by one step once kStepMs has passed; the wait exceeds
    // that by 10 ms, so three notifications give an offset of 3.
    for (int tick = 0; tick < 3; ++tick) {
        page->getScriptAction()->doNotify(1000, &host);
        std::this_thread::sleep_for(std::chrono::milliseconds(MMarqueeControl::kStepMs + 10));
    }
    for (MMarqueeControl* row : rows) {
        const bool focused = row->key.toUtf8() == "\\docs\\" + longName;
        EXPECT_EQ(row->offset, focused ? 3 : 0) << row->key.toUtf8();
    }
}
