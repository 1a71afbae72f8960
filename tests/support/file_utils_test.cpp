/*
 * Runs the path, file and folder helpers against real files and compares what they return with
 * what is left on disk. The path tests work on strings alone, while the fixture tests point the
 * profile at a temporary folder, so a backslash path given to a helper and a slash path given to
 * the fixture's own functions reach the same file. Setups that must not lean on the helper being
 * tested, such as symbolic links and sparse files, use system calls directly. Directory order is
 * not fixed, so listings are sorted or taken as found before they are compared.
 */
#include "support/file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"

namespace {

// Each test gets a fresh profile folder; "\" maps to <profile>/root/.
class FileUtils : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile has to be set before any helper resolves a path, and root has to exist
        // because the stream in put creates no folders.
        platform::setProfileFolder(dir_);
        ::mkdir((dir_ + "/root").c_str(), 0755);
    }
    std::string native(const std::string& rel) const { return dir_ + "/root/" + rel; }
    // Takes a path with forward slashes relative to root and replaces a file already there. The
    // unnamed stream closes at the end of the statement, so the content is written before the next
    // call looks at it. A missing folder fails silently.
    void put(const std::string& rel, const std::string& content) {
        std::ofstream(native(rel), std::ios::binary) << content;
    }
    // Must stay declared before dir_, whose initializer reads its path: members are initialized in
    // order of declaration.
    vtest::TempDir temp_{"vorla-files"};
    std::string dir_ = temp_.path();
};

}  // namespace

TEST(Paths, Pieces) {
    // The directory keeps its trailing backslash, and the parent is one level above that
    // directory, not above the file: "\a\b\c.txt" lies in "\a\b\", so its parent is "\a\".
    struct Case {
        const char16_t* path;
        const char16_t* dir;
        const char16_t* name;
        const char16_t* ext;
        const char16_t* parent;
    } cases[] = {
        {u"\\a\\b\\c.txt", u"\\a\\b\\", u"c.txt", u"txt", u"\\a\\"},
        {u"\\a\\b\\", u"\\a\\b\\", u"", u"", u"\\a\\"},
        {u"\\a.d\\file", u"\\a.d\\", u"file", u"", u"\\"},  // a dot in a folder is no extension
        {u"\\dir\\.profile", u"\\dir\\", u".profile", u"", u"\\"},
        {u"x.tar.gz", u"", u"x.tar.gz", u"gz", u""},
        {u"\\top.jpg", u"\\", u"top.jpg", u"jpg", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathDirectoryOf(c.path), c.dir) << CString(c.path);
        EXPECT_EQ(pathFileNameOf(c.path), c.name) << CString(c.path);
        EXPECT_EQ(pathExtensionOf(c.path), c.ext) << CString(c.path);
        CString parent;
        // An empty expected parent also means the call has to answer false, as for "\top.jpg",
        // whose folder is already the top.
        EXPECT_EQ(pathParentDirectory(parent, c.path), *c.parent != 0) << CString(c.path);
        EXPECT_EQ(parent, c.parent) << CString(c.path);
    }
    EXPECT_TRUE(isImageFileName(u"\\a\\B.JPG"));
    EXPECT_FALSE(isImageFileName(u"\\a\\b.jpeg"));
    EXPECT_TRUE(hasTrailingBackslash(u"\\a\\"));
}

TEST(Paths, Sanitizers) {
    // The folder sanitizer keeps backslashes (folder paths go through it).
    EXPECT_EQ(sanitizeFileName(u"\\My Documents\\a:b*c?.txt"), u"\\My Documents\\abc.txt");
    EXPECT_EQ(sanitizeFileName(u"/:*?\"<>|\r\n"), u"\\");

    // The input is a view with an explicit length so that the zero character inside "a\0b" reaches
    // the function; a plain pointer would end there. Backslashes separate folders and only the
    // last part survives, but forward slashes are merely dropped, which is why "../../etc/passwd"
    // gives "etcpasswd" once its leading dots are gone.
    struct Case {
        std::u16string_view in;
        const char16_t* want;
    } leaves[] = {
        {u"report.pdf", u"report.pdf"},
        {u"..\\..\\win.ini", u"win.ini"},
        {u"../../etc/passwd", u"etcpasswd"},
        {u"..", u"download"},
        {u".", u"download"},
        {u"", u"download"},
        {u"  . .x", u"x"},
        {std::u16string_view(u"a\0b\x01\x7f.txt", 9), u"ab.txt"},
        {u"name with spaces.txt", u"name with spaces.txt"},
        {u"\u4e2d\u6587.doc", u"\u4e2d\u6587.doc"},
        // Direction controls, which make a name show another extension.
        {u"invoice\u202Efdp.desktop", u"invoicefdp.desktop"},
        {u"\u202A\u202B\u202C\u202Da\u2066\u2067\u2068\u2069.txt", u"a.txt"},
        {u"b\u200E\u200F\u061C.txt", u"b.txt"},
        {u"\u202E", u"download"},
        {u"\u2065\u2029\u206A.txt", u"\u2065\u2029\u206A.txt"},  // the neighbours stay
    };
    for (const Case& c : leaves) EXPECT_EQ(sanitizeLeafName(CString(c.in)), c.want) << CString(c.in);
    // The second argument takes the place of "download" when nothing usable is left.
    EXPECT_EQ(sanitizeLeafName(u"/", u"index.html"), u"index.html");

    // Endless names still fit a folder entry (255 bytes), extension kept,
    // and a character is never cut in half.
    const std::u16string cjk(300, u'\u4e2d');
    // The sign used here takes three bytes in UTF-8. Of 240 bytes ".pdf" needs 4, leaving 236: 78
    // signs fill 234, for a total of 238. The leading "b" shifts every sign by one byte, so the
    // limit falls at another point within a character.
    for (const std::u16string& stem : {std::u16string(1000, u'a'), cjk, std::u16string(u"b") + cjk}) {
        const CString leaf = sanitizeLeafName(CString(stem + u".pdf"));
        const std::string bytes = leaf.toUtf8();
        EXPECT_LE(bytes.size(), 240u);
        EXPECT_GE(bytes.size(), 236u);
        EXPECT_TRUE(leaf.EndsWith(u".pdf"));
        // Half a character would not survive the trip through UTF-8 and back unchanged.
        EXPECT_EQ(CString::fromUtf8(bytes), leaf);
    }
    // Each of these is a surrogate pair in UTF-16 and four bytes in UTF-8. After the one-byte "p"
    // the whole characters end at 1 + 4n bytes, so 240 falls inside one and the last fitting end
    // is 237.
    std::u16string pairs = u"p";
    for (int i = 0; i < 100; ++i) pairs += u"\U0001F600";
    const CString cut = sanitizeLeafName(CString(pairs));
    EXPECT_LE(cut.toUtf8().size(), 240u);
    // Comparing with a prefix of the full name shows a split pair, since a lone surrogate could
    // not yield the same bytes.
    EXPECT_EQ(cut.toUtf8(), CString(pairs).toUtf8().substr(0, cut.toUtf8().size()));
}

TEST_F(FileUtils, ReadWriteAppendAndSizes) {
    EXPECT_TRUE(fileWrite(u"\\a.bin", "hello", 5));
    EXPECT_TRUE(fileWrite(u"\\a.bin", " world", 6, true));
    std::string data;
    ASSERT_TRUE(fileReadAll(u"\\a.bin", data));
    EXPECT_EQ(data, "hello world");
    EXPECT_EQ(fileSize(u"\\a.bin"), 11);
    EXPECT_TRUE(fileWrite(u"\\a.bin", "x", 1));  // truncates
    EXPECT_EQ(fileSize(u"\\a.bin"), 1);

    EXPECT_FALSE(fileReadAll(u"\\a.bin", data, 0));  // over the cap
    EXPECT_TRUE(fileWrite(u"\\empty", "", 0));
    // An empty file reads as a failure just like a missing one, so the answer alone does not tell
    // the two apart.
    EXPECT_FALSE(fileReadAll(u"\\empty", data));
    EXPECT_FALSE(fileReadAll(u"\\missing", data));
    EXPECT_EQ(fileSize(u"\\missing"), -1);
    EXPECT_FALSE(fileWrite(u"\\no\\such\\dir\\f", "x", 1));

    // Sizes past 4 GiB (a sparse file costs nothing).
    ASSERT_EQ(::truncate(native("a.bin").c_str(), (int64_t(5) << 30) + 3), 0);
    // Cut to 32 bits, this size would come out as 1 GiB + 3.
    EXPECT_EQ(fileSize(u"\\a.bin"), (int64_t(5) << 30) + 3);
}

TEST_F(FileUtils, FailuresAreReported) {
    put("a", "1");
    put("b", "2");
    EXPECT_FALSE(fileRemove(u"\\missing"));
    EXPECT_FALSE(fileRename(u"\\missing", u"\\c"));
    // The system's own rename replaces an existing target without a word, so the refusal has to
    // come from the helper.
    EXPECT_FALSE(fileRename(u"\\a", u"\\b"));  // never replaces
    std::string data;
    ASSERT_TRUE(fileReadAll(u"\\b", data));
    EXPECT_EQ(data, "2");
    EXPECT_TRUE(fileRename(u"\\a", u"\\c"));
    EXPECT_TRUE(fileRemove(u"\\c"));
    EXPECT_FALSE(fileExists(u"\\c"));
}

TEST_F(FileUtils, FoldersCreateAndExist) {
    EXPECT_TRUE(dirCreatePath(u"\\x\\y\\z\\"));
    EXPECT_TRUE(dirExists(u"\\x\\y\\z"));
    EXPECT_TRUE(dirExists(u"\\x\\y\\z\\"));
    EXPECT_TRUE(dirCreatePath(u"\\x\\y\\z"));  // already there
    EXPECT_TRUE(dirCreate(u"\\x\\w\\"));
    EXPECT_TRUE(dirCreate(u"\\x\\w"));
    put("x/file", "f");
    EXPECT_FALSE(dirExists(u"\\x\\file"));
    EXPECT_TRUE(fileExists(u"\\x\\file"));
    // True for folders too: fileExists tells whether the name is taken, dirExists whether a folder
    // has it.
    EXPECT_TRUE(fileExists(u"\\x\\w"));
    EXPECT_FALSE(dirCreatePath(u"\\x\\file\\sub"));  // a file stands in the way
    EXPECT_FALSE(dirRemove(u"\\x"));                 // not empty
}

TEST_F(FileUtils, UniqueNamesAreReservedAndDistinct) {
    ASSERT_TRUE(dirCreatePath(u"\\a"));
    EXPECT_EQ(uniqueFileName(u"\\a\\b.txt"), u"\\a\\b.txt");  // free: reserved as it is
    EXPECT_TRUE(fileExists(u"\\a\\b.txt"));
    EXPECT_EQ(uniqueFileName(u"\\a\\b.txt"), u"\\a\\b(1).txt");
    EXPECT_EQ(uniqueFileName(u"\\a\\b.txt"), u"\\a\\b(2).txt");
    // Without reservation no file is created, so (3) stays free and the next call gets it again.
    EXPECT_EQ(uniqueFileName(u"\\a\\b.txt", false), u"\\a\\b(3).txt");
    EXPECT_EQ(uniqueFileName(u"\\a\\b.txt", false), u"\\a\\b(3).txt");  // not reserved
    put("a/noext", "");
    EXPECT_EQ(uniqueFileName(u"\\a\\noext"), u"\\a\\noext(1)");
    // A missing folder: the name is free, it just cannot be reserved yet.
    EXPECT_EQ(uniqueFileName(u"\\new\\f.txt"), u"\\new\\f.txt");

    // Racing callers never get the same name.
    std::vector<CString> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&got, i] { got[i] = uniqueFileName(u"\\a\\race.bin"); });
    for (std::thread& t : threads) t.join();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
    // "(" sorts before ".", so the plain "race.bin" comes last among the eight names and (1)
    // first.
    EXPECT_EQ(got.front(), u"\\a\\race(1).bin");
}

TEST_F(FileUtils, TreeDeletionStaysInsideTheTree) {
    ASSERT_TRUE(dirCreatePath(u"\\outside"));
    put("outside/keep.txt", "precious");
    ASSERT_TRUE(dirCreatePath(u"\\tree\\sub\\deeper"));
    put("tree/a.txt", "a");
    put("tree/sub/b.txt", "b");
    put("tree/sub/deeper/c.txt", "c");
    // Both links point out of the tree; deletion has to remove the links themselves and not follow
    // them.
    ASSERT_EQ(::symlink(native("outside").c_str(), native("tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink(native("outside/keep.txt").c_str(), native("tree/filelink").c_str()), 0);

    EXPECT_TRUE(dirDeleteTree(u"\\tree\\"));
    EXPECT_FALSE(fileExists(u"\\tree"));
    std::string data;
    ASSERT_TRUE(fileReadAll(u"\\outside\\keep.txt", data));
    EXPECT_EQ(data, "precious");
    EXPECT_FALSE(dirDeleteTree(u"\\tree"));  // gone: reported, not pretended

    // dirEmpty deletes files only; a subfolder makes it fail.
    ASSERT_TRUE(dirCreatePath(u"\\e\\sub"));
    put("e/1", "1");
    EXPECT_FALSE(dirEmpty(u"\\e"));
    EXPECT_FALSE(fileExists(u"\\e\\1"));
    EXPECT_TRUE(dirRemove(u"\\e\\sub"));
    put("e/2", "2");
    // On success the folder itself goes as well, not just its files.
    EXPECT_TRUE(dirEmpty(u"\\e\\"));
    EXPECT_FALSE(fileExists(u"\\e"));
}

TEST_F(FileUtils, ListingAndNeighbours) {
    ASSERT_TRUE(dirCreatePath(u"\\d\\sub"));
    put("d/small.txt", "12");
    put("d/big.txt", "1234567890");
    put("d/x.tmp", "t");
    put("d/y.tmp", "t");
    put("d/noext", "n");

    std::vector<CString> names;
    ASSERT_TRUE(listDirectory(u"\\d", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<CString>{u"big.txt", u"noext", u"small.txt", u"sub", u"x.tmp", u"y.tmp"}));

    std::vector<FinderEntry> entries;
    ASSERT_TRUE(listDirectory(u"\\d\\", entries));
    EXPECT_EQ(entries.size(), 6u);
    for (const FinderEntry& e : entries) {
        // The folder is stored without the trailing backslash it was asked for with.
        EXPECT_EQ(e.folder, u"\\d");
        EXPECT_EQ(e.isFile, e.name == u"sub" ? 0 : 1) << e.name;
        if (e.name == u"big.txt") {
            EXPECT_EQ(e.size, 10);
        }
    }
    ASSERT_TRUE(listDirectory(u"\\d", entries, 2));
    // The vector still held six entries, so a listing replaces the old content; the third argument
    // caps the count.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_FALSE(listDirectory(u"\\nothere", entries));

    // Files only, the size limit skipping the big one.
    FileFinder finder(u"\\d\\", 5);
    std::vector<CString> paths;
    for (CString p; finder.nextPath(p);) paths.push_back(p);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<CString>{u"\\d\\noext", u"\\d\\small.txt", u"\\d\\x.tmp", u"\\d\\y.tmp"}));
    FinderEntry e;
    EXPECT_FALSE(finder.next(e));  // stays at the end

    // Neighbours in listing order, names compared without case.
    std::vector<CString> order;
    FileFinder all(u"\\d");
    for (CString p; all.nextPath(p);) order.push_back(p);
    ASSERT_EQ(order.size(), 5u);
    CString out;
    EXPECT_TRUE(neighbourFile(out, order[1], true));
    EXPECT_EQ(out, order[2]);
    CString upper = pathFileNameOf(order[2]);
    upper.MakeUpper();
    upper = u"\\d\\" + upper;
    EXPECT_TRUE(neighbourFile(out, upper, false));
    EXPECT_EQ(out, order[1]);
    // The two ends differ: before the first file the call succeeds with an empty path, after the
    // last it fails.
    EXPECT_TRUE(neighbourFile(out, order[0], false));
    EXPECT_EQ(out, u"");
    EXPECT_FALSE(neighbourFile(out, order[4], true));
    EXPECT_FALSE(neighbourFile(out, u"\\d\\absent", true));

    // The second argument limits how many files are deleted, so one of the two .tmp files survives
    // and is among the four removed next.
    EXPECT_EQ(deleteFilesMatching(u"\\d\\*.tmp", 1), 1);
    EXPECT_EQ(deleteFilesMatching(u"\\d\\*.*", 100), 4);  // files only, "*.*" matches "noext"
    EXPECT_TRUE(dirExists(u"\\d\\sub"));
}
