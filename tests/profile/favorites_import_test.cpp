// Favourites from a folder of link files: the fixture folder
// (tests/fixtures/favorites, see its README) gives exactly the records
// written out below by hand; single files as a table; caps on file size
// and folder size; and the shortcut the program writes is read back by
// Python's configparser and by the program's own reader.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/command_output.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "profile/favorites_import.h"
#include "support/reg_data_store.h"

namespace {

std::string show(const std::vector<FavoriteImportRecord>& records) {
    std::string out;
    for (const auto& r : records) out += r.url.toUtf8() + " | " + r.folder.toUtf8() + " | " + r.name.toUtf8() + "\n";
    return out;
}

}  // namespace

TEST(FavoritesImport, TheFixtureFolderGivesItsRecords) {
    std::vector<FavoriteImportRecord> got;
    favorites::importFromFolder(std::string(VORLA_FIXTURES) + "/favorites", got);
    // The comparison depends on order. A subfolder is a record too, with an empty address and its
    // own name: "News" comes last, after the links whose folder field names it.
    EXPECT_EQ(show(got),
              "http://gateway.test/deck.wml |  | Gateway\n"
              "http://news.test/daily | News | Daily\n"
              "wspx://site.test/ | News | Site of the day\n"
              "http://vorla.test/home?a=b=c |  | Vorla Home\n"
              "http://gbk.test/\xe4\xb8\xad\xe6\x96\x87 |  | gbk\xe4\xb8\xad\n"
              " |  | News\n");
}

TEST(FavoritesImport, SingleFiles) {
    const struct {
        // The name picks the format by its last extension, whatever the case: "h.URL" is read as a
        // link, "g.url.txt" is not, and ".url" is refused because nothing is left for a title.
        const char* name;
        // A std::string because the last row is built at run time, one byte over the cap. It is
        // filled with '=' so that the first-'=' rule would find an address in it if its size did
        // not refuse it.
        std::string bytes;
        bool ok;
        const char* url;
        // The title is the file name without its extension. Name[fr]=Le inside l.desktop does not
        // replace it.
        const char* title;
    } cases[] = {
        {"a.url", "[InternetShortcut]\nURL=http://a.test/\n", true, "http://a.test/", "a"},
        {"b.url", "URL=http://b.test/", true, "http://b.test/", "b"},
        {"c.url", "x=http://c.test/\r\nmore", true, "http://c.test/", "c"},  // the first '=' as a last resort
        {"d.url", "\xEF\xBB\xBF[InternetShortcut]\r\nurl = http://d.test/ \r\n", true, "http://d.test/", "d"},
        {"e.url", "[InternetShortcut]\r\nURL=\r\n", false, "", ""},
        {"f.url", "no equals sign", false, "", ""},
        {"f2.url", "ends with =", false, "", ""},
        {".url", "URL=http://x/", false, "", ""},
        {"g.url.txt", "URL=http://g.test/", false, "", ""},
        {"h.URL", "URL=http://h.test/", true, "http://h.test/", "h"},
        {"i.desktop", "[Desktop Entry]\nType=Link\nURL=http://i.test/\n", true, "http://i.test/", "i"},
        {"j.desktop", "[Other]\nType=Link\nURL=http://j.test/\n", false, "", ""},
        {"k.desktop", "[Desktop Entry]\nType=Application\nURL=http://k.test/\n", false, "", ""},
        {"l.desktop", "[Desktop Entry]\nType=Link\nName[fr]=Le\nURL=http://l.test/\n", true, "http://l.test/", "l"},
        {"m.url", "URL=http://m.test/\xc4\xe3\xba\xc3", true, "http://m.test/\xe4\xbd\xa0\xe5\xa5\xbd",
         "m"},  // code page 936
        {"n.url", std::string(favorites::kMaxFileBytes + 1, '='), false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each row: the address and title are compared after a refusal too, so
        // a refused file must leave both empty.
        FavoriteImportRecord r;
        EXPECT_EQ(favorites::parseLinkFile(c.bytes, CString::fromUtf8(c.name), r), c.ok);
        EXPECT_EQ(r.url.toUtf8(), c.url);
        EXPECT_EQ(r.name.toUtf8(), c.title);
    }
}

TEST(FavoritesImport, HugeFoldersAndFilesAreCapped) {
    vtest::TempDir temp("vorla-favorites");
    // Fifty files more than the entry cap. Counting from 10000 keeps the names equally long, and
    // each temporary stream closes at the end of its statement, so the files are complete before
    // the import walks the folder.
    for (int i = 0; i < favorites::kMaxEntries + 50; ++i)
        std::ofstream(temp.file("s" + std::to_string(10000 + i) + ".url")) << "URL=http://s.test/" << i << "\n";
    // The link text before the padding is 20 bytes long, which puts this file 20 bytes over
    // kMaxFileBytes.
    std::ofstream(temp.file("big.url")) << "URL=http://big.test/" << std::string(favorites::kMaxFileBytes, 'x');
    std::vector<FavoriteImportRecord> got;
    favorites::importFromFolder(temp.path(), got);
    EXPECT_EQ(int(got.size()), favorites::kMaxRecords);
    for (const auto& r : got) EXPECT_NE(r.url.Find(u"big.test"), 0);
}

TEST(FavoritesImport, TheWrittenShortcutReadsBack) {
    vtest::TempDir temp("vorla-favorites");
    // The record store and the favourites share this folder, so the import below also walks past
    // the store's own database file.
    vtest::ScopedRecordStore profile(temp.path());
    ASSERT_TRUE(profile.open());
    const CString url = CString::fromUtf8("http://vorla.test/a?b=c&d=\xe4\xb8\xad");
    // No folder configured: nothing is written.
    EXPECT_FALSE(favorites::writeUrlFile({url, CString(), u"vorla"}));
    MRegKey key;
    ASSERT_TRUE(key.create(MRegKey::kDefaultSubkey));
    // From here a folder is configured, so the next two refusals come from the entry itself: a
    // name that would leave the folder, and an empty address.
    ASSERT_TRUE(key.setString(CString(favorites::kFolderValue), CString::fromUtf8(temp.path())));
    EXPECT_FALSE(favorites::writeUrlFile({url, CString(), u"../escape"}));
    EXPECT_FALSE(favorites::writeUrlFile({CString(), CString(), u"empty"}));
    ASSERT_TRUE(favorites::writeUrlFile({url, CString(), u"vorla"}));
    const std::string path = temp.file("vorla.url");
    // An independent reader checks the file format. The address has a second '=' in its query,
    // which must survive the split between key and value, and a non-ASCII character, which must be
    // stored as UTF-8.
    EXPECT_EQ(vtest::commandOutput("python3 -c 'import configparser,sys; c=configparser.ConfigParser(); "
                                   "c.read(sys.argv[1], encoding=\"utf-8\"); "
                                   "print(c[\"InternetShortcut\"][\"URL\"])' " +
                                   path),
              "http://vorla.test/a?b=c&d=\xe4\xb8\xad");
    std::vector<FavoriteImportRecord> got;
    // The importer finds the folder through the value set above; no path is passed in.
    favorites::importIeFavorites(got);
    // Exactly one record: the refused writes left no link file behind. The assertion also guards
    // the indexing below.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].url, url);
    EXPECT_EQ(got[0].name, u"vorla");
}

// Without a configured folder the desktop folder is the one xdg-user-dirs
// names (a localised name, or an absolute path), else ~/Desktop; one set to
// the home folder itself (xdg-user-dirs' "off") is no folder to walk.
TEST(FavoritesImport, TheDefaultFolderIsTheUsersXdgDesktop) {
    vtest::TempDir temp("vorla-favorites");
    const std::string home = temp.file("home");
    std::filesystem::create_directories(home + "/config");
    std::string saved[2];
    // Tells an unset variable from an empty one, which saved alone could not.
    bool had[2];
    const char* names[2] = {"HOME", "XDG_CONFIG_HOME"};
    for (int i = 0; i < 2; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        // Copied, since the pointer from getenv may no longer hold after setenv.
        if (v) saved[i] = v;
    }
    setenv("HOME", home.c_str(), 1);
    // Set as well as HOME, or a value from the caller's environment would lead the lookup to the
    // real user's configuration.
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    const std::string dirs = home + "/config/user-dirs.dirs";
    const struct {
        std::string text;  // user-dirs.dirs; "-" for none
        // Empty means there is no folder to walk, as when the file names the home folder itself.
        std::string folder;
    } cases[] = {
        {"-", home + "/Desktop"},
        {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/\xe6\xa1\x8c\xe9\x9d\xa2\"\n",
         home + "/\xe6\xa1\x8c\xe9\x9d\xa2"},
        {"  XDG_DESKTOP_DIR=\"/srv/shared desk/\"\r\n", "/srv/shared desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},
        {"XDG_DESKTOP_DIR=\"relative\"\n", home + "/Desktop"},  // not a form it may take
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", home + "/Desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Clears the previous row's file, so that "-" really runs without one; removing a missing
        // file is no error. The rows also need desktopFolder to read the file again on each call.
        std::filesystem::remove(dirs);
        if (c.text != "-") std::ofstream(dirs) << c.text;
        EXPECT_EQ(favorites::desktopFolder(), c.folder);
    }
    // The import walks it.
    std::filesystem::create_directories(home + "/\xe6\xa1\x8c\xe9\x9d\xa2");
    // Replaces the last row's file, which named no desktop, with the localised name again.
    std::ofstream(dirs) << "XDG_DESKTOP_DIR=\"$HOME/\xe6\xa1\x8c\xe9\x9d\xa2\"\n";
    std::ofstream(home + "/\xe6\xa1\x8c\xe9\x9d\xa2/Site.url") << "[InternetShortcut]\r\nURL=http://site.test/\r\n";
    // This store is new and has no folder value, so the import falls back to the desktop folder.
    vtest::ScopedRecordStore profile(temp.path());
    ASSERT_TRUE(profile.open());
    std::vector<FavoriteImportRecord> got;
    favorites::importIeFavorites(got);
    profile.close();
    EXPECT_EQ(show(got), "http://site.test/ |  | Site\n");
    // The environment belongs to the whole process, so later tests would see the temporary home. A
    // variable that was not set before is removed again, not left empty.
    for (int i = 0; i < 2; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}
