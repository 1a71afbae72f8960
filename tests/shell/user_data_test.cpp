// The visit history and the bookmarks against a real record store (the
// profile's SQLite registry) and against records and files written by
// Python's struct from their layouts (tests/fixtures/user_data): each
// decodes to the records the fixture was made from and encodes to the same
// bytes; cut copies load what is whole; what the program stores is read
// back by the fixture script's own decoder; the export file reads through
// iconv. Also: the history's add rules as a table over addPageToHistory, a writer
// killed during a burst of saves, bookmark migration that loses nothing, and
// three load threads adding while another reads.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/command_output.h"
#include "profile/user_settings.h"
#include "common/killed_writer.h"
#include "common/temp_dir.h"
#include "net/history_visit.h"
#include "net/page_request.h"
#include "net/service_context.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "profile/favorite_list.h"
#include "profile/history_list.h"
#include "shell/app_context.h"
#include "support/file_utils.h"
#include "support/records.h"
#include "support/sync_data_store.h"

namespace {

const std::string kFixtures = std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string bytesOf(const Ibuf& b) { return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size())); }

CString u8(const char* s) { return CString::fromUtf8(s); }

struct UserData : ::testing::Test {
    vtest::TempDir temp{"vorla-userdata"};
    void SetUp() override {
        ASSERT_EQ(std::system(("python3 " + kFixtures + " " + temp.path()).c_str()), 0);
        open();
    }
    void TearDown() override {
        close();
        MUserSettings::instance().update([](UserSettingsFields& f) { f.clearhis = 0; });
    }
    void open() {
        platform::setProfileFolder(temp.path());
        ASSERT_TRUE(platform::registryOpen(temp.file("registry.db")));
        ASSERT_NE(MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB"), nullptr);
    }
    void close() {
        MSyncDataStore::destroy();
        platform::registryClose();
    }
    std::string fixture(const std::string& name) { return slurp(temp.file(name)); }
    void store(const char16_t* key, const std::string& bytes) {
        ASSERT_TRUE(IDataStore::global()->write(key, bytes.data(), int(bytes.size())));
    }
    // The stored record as the fixture script decodes it.
    std::string readBack(const std::string& key) {
        close();
        const std::string out =
            vtest::commandOutput("python3 " + kFixtures + " read " + temp.file("registry.db") + " " + key);
        open();
        return out.empty() ? out : out + "\n";
    }
    static std::string rows(const std::vector<MHistoryEntry>& list) {
        std::string s;
        for (const MHistoryEntry& e : list)
            s += e.title.toUtf8() + "\t" + e.url.toUtf8() + "\t" + char('0' + e.direct) + "\n";
        return s;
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

const char* const kHistoryRows =
    "Page one\thttp://127.0.0.1:8080/site/page.xhtml\t1\n"
    "\thttp://example.test/b?q=1&r=2\t0\n"
    "\xE6\xA0\x87\xE9\xA2\x98 \xF0\x9D\x84\x9E\tfile:///tmp/c.html\t1\n";

const char* const kFavoriteRows =
    "News\t\t\t0\t0\n"
    "Site | A`b\thttp://a.test/x?y=1\tNews\t1\t7\n"
    "\xE4\xB8\xAD\xE6\x96\x87\thttp://b.test/\t\t0\t-3\n"
    "\thttp://empty-name.test/\t\t0\t2147483647\n";

}  // namespace

TEST_F(UserData, HistoryRecordDecodesToItsEntriesAndEncodesToTheSameBytes) {
    const std::string bytes = fixture("his2.bin");
    RecordReader in(bytes.data(), int(bytes.size()));
    std::vector<MHistoryEntry> list;
    ASSERT_TRUE(MHistoryList::decode(in, list));
    EXPECT_EQ(rows(list), kHistoryRows);
    RecordWriter out;
    MHistoryList::encode(list, out);
    EXPECT_EQ(bytesOf(out), bytes);

    // Through the store: load, then the program's save read back by the
    // script's decoder.
    store(MHistoryList::kRecord, bytes);
    MHistoryList history;
    EXPECT_TRUE(history.load());
    EXPECT_EQ(rows(history.entries()), kHistoryRows);
    EXPECT_TRUE(history.save());
    EXPECT_EQ(readBack("his2"), kHistoryRows);

    // Cut inside the third entry: the two before it; a count item of three
    // bytes: nothing.
    struct {
        const char* file;
        bool whole;
        int entries;
    } damaged[] = {{"his2_cut.bin", false, 2}, {"his2_count3.bin", false, 0}};
    for (const auto& d : damaged) {
        store(MHistoryList::kRecord, fixture(d.file));
        EXPECT_EQ(history.load(), d.whole) << d.file;
        EXPECT_EQ(history.count(), d.entries) << d.file;
    }
}

TEST_F(UserData, BookmarkRecordDecodesToItsRecordsAndEncodesToTheSameBytes) {
    const std::string bytes = fixture("favx.bin");
    store(u"FAVX", bytes);
    MFavoriteList list;
    ASSERT_TRUE(MAppContext::loadFavorites(list));
    EXPECT_EQ(rows(list), kFavoriteRows);
    RecordWriter out;
    list.encode(out);
    EXPECT_EQ(bytesOf(out), bytes);
    ASSERT_TRUE(MAppContext::saveFavoritesX(list));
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

TEST_F(UserData, TextFormsMatchTheFixturesAndSurviveBarsGravesAndLineBreaks) {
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
    EXPECT_EQ(MAppContext::favoritesUploadText(), CString(u"Name|Parent|URL`") + upload);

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

TEST_F(UserData, ExportGoesThroughATemporaryFileAndImportsBackWithoutTheNamelessRecord) {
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

TEST_F(UserData, OldBookmarksMigrateBeforeTheOldTextIsEmptied) {
    store(u"FAV", fixture("fav.txt"));
    {
        // A reader that loads into a list of its own and never saves.
        MFavoriteList scratch;
        ASSERT_TRUE(MAppContext::loadFavorites(scratch));
        EXPECT_EQ(scratch.count(), 3);
    }
    CString fav;
    ASSERT_TRUE(IDataStore::global()->getString(u"FAV", fav));
    EXPECT_TRUE(fav.IsEmpty());
    EXPECT_EQ(readBack("FAVX"),
              "Old one\thttp://old.test/\t\t0\t0\nDirect\thttp://direct.test/a\tFolder\t1\t0\nFolder\t\t\t0\t0\n");
    MFavoriteList again;
    ASSERT_TRUE(MAppContext::loadFavorites(again));
    EXPECT_EQ(again.count(), 3);

    // An add writes only when the record is new; the defaults go in once.
    MFavoriteRecord r;
    r.name = u"Direct";
    r.url = u"http://direct.test/a";
    r.folder = u"Folder";
    EXPECT_FALSE(MAppContext::saveFavorites(r));
    r.folder = u"";
    EXPECT_TRUE(MAppContext::saveFavorites(r));
    MAppContext::setPortalAddress(u"file:///demo/index.xhtml");
    MAppContext::loadDefaultFavorites();
    MAppContext::loadDefaultFavorites();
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

namespace {

MPageRequest visit(const char16_t* url, const char16_t* title = u"T", int fetchMode = 2) {
    MPageRequest r;
    r.url = url;
    r.title = title;
    r.fetchMode = fetchMode;
    return r;
}

}  // namespace

TEST_F(UserData, AddPageKeepsRepeatsHostsAndSizeInBounds) {
    MHistoryList h;
    // Skipped requests.
    MPageRequest js = visit(u"http://a.test/1");
    js.finalUrl = u"javascript:void(0)";
    MPageRequest quiet = visit(u"http://a.test/2");
    quiet.noHistory = 1;
    for (const MPageRequest& r : {js, quiet, visit(u"ext:page:historyman"), visit(u""), visit(u"javascript:x")})
        addPageToHistory(h, r);
    EXPECT_EQ(h.count(), 0);

    // Four pages of one host: the third goes, the first two and the fourth stay.
    for (const char16_t* u : {u"http://h.test/1", u"http://h.test/2", u"http://h.test/3", u"http://h.test/4"})
        addPageToHistory(h, visit(u, u"P", 1));
    EXPECT_EQ(rows(h.entries()), "P\thttp://h.test/4\t0\nP\thttp://h.test/2\t0\nP\thttp://h.test/1\t0\n");

    // A repeat moves to the front with its new title whole; a new title is
    // cut to 50 characters, never between a surrogate pair's halves.
    const std::u16string longTitle(60, u'x');
    addPageToHistory(h, visit(u"http://h.test/1", longTitle.c_str()));
    EXPECT_EQ(h.count(), 3);
    EXPECT_EQ(h.at(0).title.GetLength(), 60);
    EXPECT_EQ(h.at(0).direct, 1);
    std::u16string pair(49, u'y');
    pair += u"\U0001D11E";
    addPageToHistory(h, visit(u"http://other.test/", pair.c_str(), 4));
    EXPECT_EQ(h.at(0).title.GetLength(), 49);
    EXPECT_EQ(h.at(0).direct, 1);
    addPageToHistory(h, visit(u"http://third.test/", std::u16string(48, u'z').append(u"\U0001D11E").c_str()));
    EXPECT_EQ(h.at(0).title.GetLength(), 50);

    // Distinct hosts past 100: the oldest go, never more than 100.
    h.clear();
    for (int i = 0; i < 105; ++i)
        addPageToHistory(
            h, visit(CString::formatted(u"http://h%d.test/", i).c_str(), CString::formatted(u"%d", i).c_str()));
    EXPECT_EQ(h.count(), MHistoryList::kMaxEntries);
    EXPECT_EQ(h.at(0).title, u"104");
    EXPECT_EQ(h.at(99).title, u"5");

    // Stored after every add: a new list reads the same back.
    MHistoryList restarted;
    EXPECT_TRUE(restarted.load());
    EXPECT_EQ(rows(restarted.entries()), rows(h.entries()));

    // Switched off: nothing is added or saved; clearing still works.
    MUserSettings::instance().update([](UserSettingsFields& f) { f.clearhis = 1; });
    addPageToHistory(h, visit(u"http://new.test/"));
    EXPECT_EQ(h.count(), 100);
    h.clear();
    EXPECT_TRUE(restarted.load());
    EXPECT_EQ(restarted.count(), 0);
}

TEST_F(UserData, AWriterKilledDuringABurstOfSavesLeavesAWholeRecord) {
    for (int round = 0; round < 3; ++round) {
        close();
        const vtest::KilledWriter w = vtest::killWriterDuringSaves(
            [&] {
                open();
                return IDataStore::global() != nullptr;
            },
            [](uint32_t i) {
                static MHistoryList* h = new MHistoryList;  // the writer is killed: never freed
                addPageToHistory(*h, visit(CString::formatted(u"http://k%d.test/%d", i % 150, i).c_str(),
                                           CString::formatted(u"title %d with some words", i).c_str()));
            },
            100 + 100 * round);
        ASSERT_TRUE(w.started) << "the writer never saved";
        ASSERT_TRUE(WIFSIGNALED(w.status)) << "the writer ended on its own: " << w.status;
        open();
        MHistoryList h;
        EXPECT_TRUE(h.load()) << round;
        EXPECT_GT(h.count(), 0) << round;
        EXPECT_LE(h.count(), MHistoryList::kMaxEntries);
    }
}

TEST_F(UserData, ThreeLoadThreadsAddWhileTheUiThreadReads) {
    MHistoryList h;
    std::vector<std::thread> loads;
    for (int t = 0; t < 3; ++t)
        loads.emplace_back([&h, t] {
            for (int i = 0; i < 60; ++i)
                addPageToHistory(h, visit(CString::formatted(u"http://t%d-%d.test/", t, i).c_str(), u"x"));
        });
    int seen = 0;
    for (int i = 0; i < 300; ++i) {
        const std::vector<MHistoryEntry> copy = h.entries();
        for (int k = 0; k < h.count(); ++k) seen += !h.at(k).url.IsEmpty();
        seen += int(copy.size());
    }
    for (std::thread& t : loads) t.join();
    EXPECT_EQ(h.count(), MHistoryList::kMaxEntries);
    MHistoryList back;
    EXPECT_TRUE(back.load());
    EXPECT_EQ(rows(back.entries()), rows(h.entries()));
    EXPECT_GE(seen, 0);
}
