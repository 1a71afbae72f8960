/*
 * Runs the file layer against real files in a temporary profile. Device paths with backslashes are
 * mapped below the profile root, and the tests set up and inspect the same files through native
 * calls, so a mapping mistake can't hide on both sides. From there they cover attributes, moving,
 * reading and writing, exclusive creation, symbolic links, free space and wildcard listing.
 * Refusals matter as much as successes: a failed call must leave existing files as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "platform/files.h"
#include "platform/thread.h"
#include "temp_profile.h"

using namespace platform;

namespace {

// Goes round the code under test by taking a native path. The stream closes on return, so the data
// can be seen by the next call.
void writeNative(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// Runs a whole search from first to the failing next. Names go into a set because a directory has
// no fixed listing order; rows, when given, also receives the full entries in the order found.
std::set<std::string> findAll(const CString& pattern, std::vector<FindData>* rows = nullptr) {
    std::set<std::string> names;
    FileFind ff;
    FindData d;
    for (bool ok = ff.first(pattern, d); ok; ok = ff.next(d)) {
        names.insert(d.name.toUtf8());
        if (rows) rows->push_back(d);
    }
    return names;
}

}  // namespace

TEST(DevicePath, MapsBelowTheProfileRoot) {
    TempProfile p;
    const std::string r = p.root();
    // An empty want means the path is refused. Any ".." is enough for that, even in "\a\..", which
    // would end at the root itself, while "." and doubled separators are simply dropped. A leading
    // "/" marks a native path, which is not put below the root.
    struct Case {
        const char16_t* in;
        std::string want;
    } cases[] = {
        {u"\\", r},
        {u"\\config.ini", r + "/config.ini"},
        {u"\\My Documents\\x", r + "/My Documents/x"},
        {u"\\My Documents\\", r + "/My Documents"},
        {u"\\\\a\\\\b\\.\\c", r + "/a/b/c"},
        {u"rel\\f.txt", r + "/rel/f.txt"},
        {u"\\\u4e2d\u6587.txt", r + "/\xe4\xb8\xad\xe6\x96\x87.txt"},
        {u"/tmp/native/x", "/tmp/native/x"},
        // A name joined to a native folder lands inside it.
        {u"/tmp/native\\x", "/tmp/native/x"},
        {u"/tmp/native/\\sub\\x", "/tmp/native/sub/x"},
        {u"/\\x", "/x"},
        {u"/tmp/native\\..\\x", ""},
        // Anything that could step outside the root is refused.
        {u"\\a\\..\\..\\etc\\passwd", ""},
        {u"..\\x", ""},
        {u"\\a\\..", ""},
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nativePath(CString(c.in)), c.want) << CString(c.in);
    // The length 4 keeps the embedded NUL and the "b" behind it. A native call would stop at the
    // NUL and reach another file, "\a".
    EXPECT_EQ(nativePath(CString(u"\\a\0b", 4)), "");
    EXPECT_EQ(programFolder(), CString(u"\\Program Files\\vorla\\"));
    // Given without a trailing backslash; the getter returns it with one, so file names can be
    // appended directly.
    setProgramFolder(CString(u"\\Apps\\vorla"));
    EXPECT_EQ(programFolder(), CString(u"\\Apps\\vorla\\"));
    // The setting outlasts this test, so the default is put back for the others.
    setProgramFolder(CString(u"\\Program Files\\vorla\\"));
}

TEST(Files, DirectoryAndFileAttributesAreExact) {
    TempProfile p;
    EXPECT_TRUE(createDirectory(u"\\My Documents"));
    EXPECT_FALSE(createDirectory(u"\\My Documents"));     // exists
    EXPECT_FALSE(createDirectory(u"\\missing\\deeper"));  // one level only
    writeNative(p.root() + "/My Documents/a.txt", "abc");
    writeNative(p.root() + "/.dotfile", "x");
    // Compared for equality and not as a bit test: no other attribute may be set, and a name
    // starting with a dot is not marked hidden.
    EXPECT_EQ(fileAttributes(u"\\My Documents"), kAttrDirectory);
    EXPECT_EQ(fileAttributes(u"\\My Documents\\"), kAttrDirectory);
    EXPECT_EQ(fileAttributes(u"\\My Documents\\a.txt"), kAttrNormal);
    EXPECT_EQ(fileAttributes(u"\\.dotfile"), kAttrNormal);
    EXPECT_EQ(fileAttributes(u"\\nothing"), kInvalidAttributes);
    EXPECT_TRUE(pathExists(u"\\My Documents"));
    EXPECT_TRUE(pathExists(u"\\My Documents\\a.txt"));
    EXPECT_FALSE(pathExists(u"\\my documents\\a.txt"));  // case-sensitive
    EXPECT_TRUE(isDirectory(u"\\My Documents"));
    EXPECT_FALSE(isDirectory(u"\\My Documents\\a.txt"));
    EXPECT_EQ(fileSize(u"\\My Documents\\a.txt"), 3);
    // A directory and a missing file both give -1, which keeps them apart from an empty file's 0.
    EXPECT_EQ(fileSize(u"\\My Documents"), -1);
    EXPECT_EQ(fileSize(u"\\nothing"), -1);

    EXPECT_FALSE(removeDirectory(u"\\My Documents"));  // not empty
    EXPECT_FALSE(deleteFile(u"\\My Documents"));       // not a file
    EXPECT_TRUE(deleteFile(u"\\My Documents\\a.txt"));
    EXPECT_FALSE(deleteFile(u"\\My Documents\\a.txt"));
    EXPECT_TRUE(removeDirectory(u"\\My Documents"));
    EXPECT_FALSE(pathExists(u"\\My Documents"));
}

TEST(Files, ReadOnlyFileBecomesWritableWithNormalAttributes) {
    TempProfile p;
    std::string n = p.root() + "/ro.txt";
    writeNative(n, "x");
    chmod(n.c_str(), 0444);
    EXPECT_TRUE(setNormalAttributes(u"\\ro.txt"));
    EXPECT_EQ(access(n.c_str(), W_OK), 0);
    EXPECT_FALSE(setNormalAttributes(u"\\none.txt"));
}

// A plain POSIX rename would silently replace the target, so both sides are checked after the
// refusal.
TEST(Files, MoveNeverReplacesAnExistingTarget) {
    TempProfile p;
    writeNative(p.root() + "/a", "A");
    writeNative(p.root() + "/b", "B");
    EXPECT_FALSE(moveFile(u"\\a", u"\\b"));
    EXPECT_EQ(fileSize(u"\\a"), 1);
    // Both files are one byte long, so only the content shows that the target was kept.
    std::ifstream fb(p.root() + "/b");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(fb), {}), "B");
    EXPECT_TRUE(moveFile(u"\\a", u"\\c"));
    EXPECT_FALSE(pathExists(u"\\a"));
    EXPECT_TRUE(pathExists(u"\\c"));
    EXPECT_FALSE(moveFile(u"\\missing", u"\\d"));
    ASSERT_TRUE(createDirectory(u"\\dir"));
    EXPECT_TRUE(moveFile(u"\\dir", u"\\dir2"));
    EXPECT_TRUE(isDirectory(u"\\dir2"));
    // An existing directory is refused as a target too; the file isn't moved into it.
    EXPECT_FALSE(moveFile(u"\\c", u"\\dir2"));
}

TEST(Files, OpenReadWriteSeekWithLargeSizes) {
    TempProfile p;
    File f;
    EXPECT_FALSE(f.open(u"\\none", File::Read));
    ASSERT_TRUE(f.open(u"\\data.bin", File::Write));
    ASSERT_TRUE(f.write("hello world", 11));
    EXPECT_EQ(f.size(), 11);
    // A sparse file past 4 GiB: sizes and positions are 64-bit.
    const int64_t big = (int64_t(5) << 30) + 7;
    // truncate also lengthens a file. The single byte is then written at big - 1, so the size
    // stays 5 * 2^30 + 7, beyond what 32 bits can hold.
    ASSERT_TRUE(f.truncate(big));
    EXPECT_EQ(f.seek(big - 1), big - 1);
    ASSERT_TRUE(f.write("Z", 1));
    f.close();
    EXPECT_EQ(fileSize(u"\\data.bin"), big);

    ASSERT_TRUE(f.open(u"\\data.bin", File::Read));
    EXPECT_EQ(f.size(), big);
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Two bytes before the end a request for 16 returns just 2: a gap byte, then the "Z".
    EXPECT_EQ(f.seek(-2, File::End), big - 2);
    EXPECT_EQ(f.read(buf, 16), 2);
    EXPECT_EQ(buf[1], 'Z');
    EXPECT_EQ(f.read(buf, 16), 0);  // at the end
    EXPECT_FALSE(f.write("x", 1));  // opened for reading
    // A position before the start is refused with -1.
    EXPECT_EQ(f.seek(-1, File::Begin), -1);
    f.close();
    // On a closed file read gives -1, while 0 means the end was reached.
    EXPECT_EQ(f.read(buf, 1), -1);

    ASSERT_TRUE(f.open(u"\\data.bin", File::Write));  // truncates
    EXPECT_EQ(f.size(), 0);
    f.close();
    ASSERT_TRUE(f.open(u"\\log.txt", File::Append));
    ASSERT_TRUE(f.write("ab", 2));
    f.close();
    // Opening for append again keeps the first two bytes, so the size ends at 4; Write would have
    // emptied the file.
    ASSERT_TRUE(f.open(u"\\log.txt", File::Append));
    ASSERT_TRUE(f.write("cd", 2));
    f.close();
    EXPECT_EQ(fileSize(u"\\log.txt"), 4);
    EXPECT_FALSE(f.open(u"\\", File::Read));  // a directory is not a file
}

TEST(Files, ExclusiveCreateReservesEachNameOnce) {
    TempProfile p;
    EXPECT_TRUE(createNewFile(u"\\u.txt"));
    EXPECT_FALSE(createNewFile(u"\\u.txt"));
    // Several threads racing for the same names: each name is won once.
    std::atomic<int> wins{0};
    std::vector<std::unique_ptr<Thread>> ts;
    for (int i = 0; i < 4; ++i) {
        ts.push_back(std::make_unique<Thread>());
        // Each of the four threads tries all 50 names, 200 attempts in total. Checking for the
        // name and creating it must be one step, or two threads could both win it and the count
        // would pass 50.
        ASSERT_TRUE(ts.back()->start([&] {
            for (int k = 0; k < 50; ++k)
                if (createNewFile(CString::formatted(u"\\n(%d).txt", k))) wins++;
        }));
    }
    // The threads use wins by reference, so they must all end before it is read.
    for (auto& t : ts) t->join();
    EXPECT_EQ(wins.load(), 50);
}

TEST(Files, LinksAreNeverFollowedByTreeChecks) {
    TempProfile p;
    ASSERT_TRUE(createDirectory(u"\\outside"));
    writeNative(p.root() + "/outside/keep.txt", "k");
    ASSERT_TRUE(createDirectory(u"\\tree"));
    // The link leads out of the tree to a folder with a file in it. Code that clears a tree has to
    // see the link as a link, or it would go on to delete keep.txt.
    ASSERT_EQ(symlink((p.root() + "/outside").c_str(), (p.root() + "/tree/link").c_str()), 0);
    EXPECT_TRUE(isLink(u"\\tree\\link"));
    EXPECT_FALSE(isRealDirectory(u"\\tree\\link"));
    EXPECT_TRUE(isRealDirectory(u"\\tree"));
    EXPECT_TRUE(isDirectory(u"\\tree\\link"));  // the plain check follows it
    // Even though isDirectory says yes, a link isn't removed as a directory; deleteFile is the
    // call for it.
    EXPECT_FALSE(removeDirectory(u"\\tree\\link"));
    EXPECT_TRUE(deleteFile(u"\\tree\\link"));  // removes the link only
    EXPECT_TRUE(pathExists(u"\\outside\\keep.txt"));
}

TEST(Files, FreeDiskSpace) {
    TempProfile p;
    EXPECT_GT(freeDiskSpace(u"\\"), 0);
    EXPECT_GT(freeDiskSpace(u"\\not\\yet\\made"), 0);  // nearest existing parent
    // The path is refused by the mapping, so there is no parent to fall back to.
    EXPECT_EQ(freeDiskSpace(u"\\..\\x"), -1);
}

TEST(Wildcard, MatchTable) {
    // "*.*" follows the Windows habit and also matches names without a dot, so "tmp*.*" finds
    // "tmp123". Letters match regardless of case, and the whole name must match: "*.txt" doesn't
    // take "a.txt.bak".
    struct Case {
        const char16_t* pat;
        const char16_t* name;
        bool match;
    } cases[] = {
        {u"*.*", u"noext", true},       {u"*.*", u".hidden", true},   {u"*", u"a.b.c", true},
        {u"*.txt", u"a.txt", true},     {u"*.txt", u"a.TXT", true},   {u"*.txt", u"a.txt.bak", false},
        {u"?.txt", u"a.txt", true},     {u"?.txt", u"ab.txt", false}, {u"tmp*.*", u"tmp123", true},
        {u"tmp*.*", u"tmp1.dat", true}, {u"tmp*.*", u"xtmp", false},  {u"a*b*c", u"aXbYbZc", true},
        {u"a*b*c", u"aXbYbZ", false},   {u"abc", u"ABC", true},       {u"*x", u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.pat, c.name), c.match) << CString(c.pat) << " ~ " << CString(c.name);
}

TEST(FileFind, ListsEveryNameButDotEntries) {
    TempProfile p;
    ASSERT_TRUE(createDirectory(u"\\d"));
    ASSERT_TRUE(createDirectory(u"\\d\\sub"));
    writeNative(p.root() + "/d/a.txt", "12345");
    writeNative(p.root() + "/d/noext", "");
    writeNative(p.root() + "/d/.dot", "");
    writeNative(p.root() + "/d/B.TXT", "");

    std::vector<FindData> rows;
    // "." and ".." are left out, but a real name that starts with a dot is listed.
    EXPECT_EQ(findAll(u"\\d\\*.*", &rows), (std::set<std::string>{"a.txt", "noext", ".dot", "B.TXT", "sub"}));
    for (const FindData& r : rows) {
        if (r.name == u"sub") {
            EXPECT_EQ(r.attributes, kAttrDirectory);
        } else {
            EXPECT_EQ(r.attributes, kAttrNormal);
            EXPECT_EQ(r.size, r.name == u"a.txt" ? 5u : 0u);
        }
    }
    // Patterns ignore case although opening a path does not, so "B.TXT" is found here.
    EXPECT_EQ(findAll(u"\\d\\*.txt"), (std::set<std::string>{"a.txt", "B.TXT"}));
    EXPECT_EQ(findAll(u"\\d\\a.txt"), (std::set<std::string>{"a.txt"}));
    // Without a wildcard the pattern names the directory itself, not what is in it.
    EXPECT_EQ(findAll(u"\\d\\sub"), (std::set<std::string>{"sub"}));
    EXPECT_TRUE(findAll(u"\\d\\*.png").empty());
    EXPECT_TRUE(findAll(u"\\missing\\*.*").empty());
    // Nothing follows the last backslash, so there is no name to match and the search finds
    // nothing.
    EXPECT_TRUE(findAll(u"\\d\\").empty());
    EXPECT_TRUE(findAll(u"\\d\\..").empty());

    FileFind ff;
    FindData d;
    EXPECT_FALSE(ff.next(d));  // before first
    ASSERT_TRUE(ff.first(u"\\d\\*", d));
    // Four of the five names are still to come, so the next call fails because of the close and
    // not because the list ran out.
    ff.close();
    EXPECT_FALSE(ff.next(d));
}
