// The visit history against a real record store (the profile's SQLite
// registry) and against records written by Python's struct from their
// layout (tests/fixtures/user_data): the record decodes to the entries the
// fixture was made from and encodes to the same bytes; cut copies load what
// is whole; what the program stores is read back by the fixture script's
// own decoder. Also: the add rules as a table over addPageToHistory, a
// writer killed during a burst of saves, and three load threads adding
// while another reads.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "profile/user_settings.h"
#include "common/killed_writer.h"
#include "common/user_data_profile.h"
#include "net/history_visit.h"
#include "net/page_request.h"
#include "net/service_context.h"
#include "platform/files.h"
#include "profile/history_list.h"
#include "support/records.h"
#include "support/sync_data_store.h"

namespace {

std::string bytesOf(const Ibuf& b) { return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size())); }

struct UserData : vtest::UserDataProfile {
    void TearDown() override {
        profile.close();
        MUserSettings::instance().update([](UserSettingsFields& f) { f.clearhis = 0; });
    }
    // The stored record as the fixture script decodes it, one row a line.
    std::string readBack(const std::string& key) {
        const std::string out = decoded(key);
        return out.empty() ? out : out + "\n";
    }
    static std::string rows(const std::vector<MHistoryEntry>& list) {
        std::string s;
        for (const MHistoryEntry& e : list)
            s += e.title.toUtf8() + "\t" + e.url.toUtf8() + "\t" + char('0' + e.direct) + "\n";
        return s;
    }
};

const char* const kHistoryRows =
    "Page one\thttp://127.0.0.1:8080/site/page.xhtml\t1\n"
    "\thttp://example.test/b?q=1&r=2\t0\n"
    "\xE6\xA0\x87\xE9\xA2\x98 \xF0\x9D\x84\x9E\tfile:///tmp/c.html\t1\n";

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
        profile.close();
        const vtest::KilledWriter w = vtest::killWriterDuringSaves(
            [&] { return bool(profile.open()); },
            [](uint32_t i) {
                static MHistoryList* h = new MHistoryList;  // the writer is killed: never freed
                addPageToHistory(*h, visit(CString::formatted(u"http://k%d.test/%d", i % 150, i).c_str(),
                                           CString::formatted(u"title %d with some words", i).c_str()));
            },
            100 + 100 * round);
        ASSERT_TRUE(w.started) << "the writer never saved";
        ASSERT_TRUE(WIFSIGNALED(w.status)) << "the writer ended on its own: " << w.status;
        ASSERT_TRUE(profile.open());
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
