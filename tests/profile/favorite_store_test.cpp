// The bookmarks against a real record store (the profile's SQLite
// registry) and against records and files written by Python's struct from
// their layouts (tests/fixtures/user_data): the record decodes to the
// records the fixture was made from and encodes to the same bytes; cut
// copies load what is whole; what the program stores is read back by the
// fixture script's own decoder; the text forms match the fixture's files and
// the export file reads through iconv. Also: migration of the old text
// record that loses nothing, adds that write only what is new, and the name
// sorts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/command_output.h"
#include "common/user_data_profile.h"
#include "platform/files.h"
#include "profile/favorite_list.h"
#include "profile/favorite_store.h"
#include "support/file_utils.h"
#include "support/records.h"
#include "support/sync_data_store.h"

namespace {

std::string bytesOf(const Ibuf& b) { return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size())); }

CString u8(const char* s) { return CString::fromUtf8(s); }

struct Bookmarks : vtest::UserDataProfile {
    // The stored record as the fixture script decodes it, one row a line.
    std::string readBack(const std::string& key) {
        const std::string out = decoded(key);
        return out.empty() ? out : out + "\n";
    }
    static std::string rows(const MFavoriteList& list) {
        std::string s;
        for (int i = 0; i < list.count(); ++i) {
            const MFavoriteRecord& r = list.at(i);
            s += r.name.toUtf8() + "\t" + r.url.toUtf8() + "\t" + r.folder.toUtf8() + "\t" + std::to_string(r.direct) +
                 "\t" + std::to_string(r.time) + "\n";
        }
        return s;
    }
};

const char* const kFavoriteRows =
    "News\t\t\t0\t0\n"
    "Site | A`b\thttp://a.test/x?y=1\tNews\t1\t7\n"
    "\xE4\xB8\xAD\xE6\x96\x87\thttp://b.test/\t\t0\t-3\n"
    "\thttp://empty-name.test/\t\t0\t2147483647\n";

}  // namespace

TEST_F(Bookmarks, BookmarkRecordDecodesToItsRecordsAndEncodesToTheSameBytes) {
    const std::string bytes = fixture("favx.bin");
    store(u"FAVX", bytes);
    MFavoriteList list;
    ASSERT_TRUE(MFavoriteStore::loadFavorites(list));
    EXPECT_EQ(rows(list), kFavoriteRows);
    RecordWriter out;
    list.encode(out);
    EXPECT_EQ(bytesOf(out), bytes);
    ASSERT_TRUE(MFavoriteStore::saveFavoritesX(list));
    EXPECT_EQ(readBack("FAVX"), kFavoriteRows);

    // A record cut inside its last item is dropped; a count far beyond the
    // data reads the one record there is (and allocates nothing for it).
    const struct {
        const char* file;
        int records;
    } damaged[] = {{"favx_cut.bin", 3}, {"favx_over.bin", 1}};
    for (const auto& d : damaged) {
        const std::string b = fixture(d.file);
        RecordReader r(b.data(), int(b.size()));
        MFavoriteList l;
        EXPECT_TRUE(l.decode(r));
        EXPECT_EQ(l.count(), d.records) << d.file;
    }
}

TEST_F(Bookmarks, TextFormsMatchTheFixturesAndSurviveBarsGravesAndLineBreaks) {
    const std::string bytes = fixture("favx.bin");
    RecordReader in(bytes.data(), int(bytes.size()));
    MFavoriteList list;
    ASSERT_TRUE(list.decode(in));
    const CString upload = list.toText();
    std::string uploadBytes;
    for (char16_t c : upload.view()) uploadBytes += char(c & 0xFF), uploadBytes += char(c >> 8);
    EXPECT_EQ(uploadBytes, fixture("upload.txt"));
    EXPECT_EQ(list.exportBytes(), fixture("export.txt"));
    store(u"FAVX", bytes);
    EXPECT_EQ(MFavoriteStore::favoritesUploadText(), CString(u"Name|Parent|URL`") + upload);

    // The upload text parses back to as many records as went in, the
    // bar-holding name intact but for its full-width stand-ins.
    MFavoriteList back;
    back.parseFavText(upload);
    ASSERT_EQ(back.count(), list.count());
    EXPECT_EQ(back.at(1).name, u8("Site \xEF\xBD\x9C A\xEF\xBD\x80"
                                  "b"));
    EXPECT_EQ(back.at(1).folder, u"News");
    EXPECT_EQ(back.at(1).url, u"http://a.test/x?y=1");

    // The older "FAV" text: a fourth field "true" marks a direct bookmark.
    const std::string fav = fixture("fav.txt");
    std::u16string favText(fav.size() / 2, u'\0');
    for (size_t i = 0; i < favText.size(); ++i)
        favText[i] = char16_t(uint8_t(fav[2 * i]) | uint8_t(fav[2 * i + 1]) << 8);
    MFavoriteList old;
    old.parseFavText(CString(favText));
    std::string parsed;
    for (int i = 0; i < old.count(); ++i)
        parsed += old.at(i).name.toUtf8() + "\t" + old.at(i).folder.toUtf8() + "\t" + old.at(i).url.toUtf8() + "\t" +
                  std::to_string(old.at(i).direct) + "\n";
    EXPECT_EQ(parsed, fixture("parse.txt"));
    // Written back, the flag field stays empty.
    EXPECT_EQ(old.toText().toUtf8(), "Old one||http://old.test/||`Direct|Folder|http://direct.test/a||`Folder||||`");
}

TEST_F(Bookmarks, ExportGoesThroughATemporaryFileAndImportsBackWithoutTheNamelessRecord) {
    const std::string bytes = fixture("favx.bin");
    RecordReader in(bytes.data(), int(bytes.size()));
    MFavoriteList list;
    ASSERT_TRUE(list.decode(in));
    std::filesystem::create_directories(temp.path() + "/root/My Documents");
    const CString path(u"\\My Documents\\bookmarks.txt");
    ASSERT_TRUE(fileWrite(path, "old", 3));
    ASSERT_TRUE(list.exportText(path));
    const std::string native = platform::nativePath(path);
    EXPECT_FALSE(platform::pathExists(path + u".part"));
    EXPECT_EQ(vtest::commandOutput("iconv -f UTF-16LE -t UTF-8 '" + native + "'"),
              "News||||\nSite \xEF\xBD\x9C A\xEF\xBD\x80"
              "b|News|http://a.test/x?y=1||\n"
              "\xE4\xB8\xAD\xE6\x96\x87||http://b.test/||\n||http://empty-name.test/||");

    MFavoriteList imported;
    ASSERT_TRUE(imported.importText(path));
    EXPECT_EQ(rows(imported),
              "News\t\t\t0\t0\n"
              "Site \xEF\xBD\x9C A\xEF\xBD\x80"
              "b\thttp://a.test/x?y=1\tNews\t0\t0\n"
              "\xE4\xB8\xAD\xE6\x96\x87\thttp://b.test/\t\t0\t0\n");
    // Importing again adds no duplicates.
    ASSERT_TRUE(imported.importText(path));
    EXPECT_EQ(imported.count(), 3);

    // CR LF lines lose the CR from the URL; a file with no "||", an odd
    // byte count's last byte, and a file over the cap.
    MFavoriteList crlf;
    std::string dos;
    for (char c : std::string("A||http://a.test/\r\nB|F|http://b.test/\r||\r\n")) dos += c, dos += '\0';
    dos += 'x';
    ASSERT_TRUE(crlf.importBytes(dos));
    EXPECT_EQ(rows(crlf), "A\thttp://a.test/\t\t0\t0\nB\thttp://b.test/\tF\t0\t0\n");
    MFavoriteList none;
    EXPECT_FALSE(none.importBytes(std::string("A\0|\0", 4)));
    ASSERT_TRUE(fileWrite(path, std::string(size_t(MFavoriteList::kMaxImportBytes) + 2, '|').data(),
                          MFavoriteList::kMaxImportBytes + 2));
    EXPECT_FALSE(none.importText(path));
    EXPECT_EQ(none.count(), 0);
}

TEST_F(Bookmarks, OldBookmarksMigrateBeforeTheOldTextIsEmptied) {
    store(u"FAV", fixture("fav.txt"));
    {
        // A reader that loads into a list of its own and never saves.
        MFavoriteList scratch;
        ASSERT_TRUE(MFavoriteStore::loadFavorites(scratch));
        EXPECT_EQ(scratch.count(), 3);
    }
    CString fav;
    ASSERT_TRUE(IDataStore::global()->getString(u"FAV", fav));
    EXPECT_TRUE(fav.IsEmpty());
    EXPECT_EQ(readBack("FAVX"),
              "Old one\thttp://old.test/\t\t0\t0\nDirect\thttp://direct.test/a\tFolder\t1\t0\nFolder\t\t\t0\t0\n");
    MFavoriteList again;
    ASSERT_TRUE(MFavoriteStore::loadFavorites(again));
    EXPECT_EQ(again.count(), 3);

    // An add writes only when the record is new; the defaults go in once.
    MFavoriteRecord r;
    r.name = u"Direct";
    r.url = u"http://direct.test/a";
    r.folder = u"Folder";
    EXPECT_FALSE(MFavoriteStore::saveFavorites(r));
    r.folder = u"";
    EXPECT_TRUE(MFavoriteStore::saveFavorites(r));
    MFavoriteStore::setPortalAddress(u"file:///demo/index.xhtml");
    MFavoriteStore::loadDefaultFavorites();
    MFavoriteStore::loadDefaultFavorites();
    EXPECT_EQ(readBack("FAVX"),
              "Old one\thttp://old.test/\t\t0\t0\nDirect\thttp://direct.test/a\tFolder\t1\t0\nFolder\t\t\t0\t0\n"
              "Direct\thttp://direct.test/a\t\t0\t0\n"
              "Mobile browser VORLA\tfile:///demo/index.xhtml\t\t1\t0\n"
              "Web search\thttp://search.vorla.example/b?id=baidu\t\t0\t0\n");
}

TEST(BookmarkOrder, NameSortsPutFoldersFirstOrLastAndTolerateEqualNames) {
    MFavoriteList list;
    const char16_t* names[] = {u"b", u"a", u"c", u"b", u"a"};
    for (int round = 0; round < 40; ++round)
        for (int i = 0; i < 5; ++i) {
            MFavoriteRecord r;
            r.name = names[i];
            if ((i + round) % 3) r.url = u"http://x.test/";
            list.add(r);
        }
    auto order = [&] {
        std::string s;
        for (int i = 0; i < list.count(); ++i) {
            const char kind = list.at(i).isUrlEmpty() ? 'F' : 'B';
            if (s.empty() || s.substr(s.size() - 2) != std::string{kind, char(list.at(i).name.GetAt(0))})
                s += std::string{kind, char(list.at(i).name.GetAt(0))};
        }
        return s;
    };
    list.sortByName();
    EXPECT_EQ(order(), "FcFbFaBcBbBa");
    list.sortByNameDesc();
    EXPECT_EQ(order(), "BaBbBcFaFbFc");
}
