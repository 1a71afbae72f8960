/*
 * Runs registry keys and batches against a real SQLite database file in a temporary profile.
 * Values are written through a key opened by root and path, then read back through that key, a
 * second key, a reopened database, a separate SQLite connection or after a child process has died.
 * All keys and batches share one process-wide connection, which the fixture opens before a test
 * body and closes after it. The last test has no fixture, because it needs opening to fail, and
 * closes the connection itself.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/registry.h"
#include "platform/thread.h"
#include "temp_profile.h"

using namespace platform;

namespace {

// Each test gets a fresh profile and database; the process-wide connection
// is closed afterwards so the next test starts clean.
class Registry : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs without a database.
    void SetUp() override { ASSERT_TRUE(registryOpen(profile.dir() + "/registry.db")); }
    void TearDown() override { registryClose(); }
    std::string dbFile() const { return profile.dir() + "/registry.db"; }
    // Constructed before SetUp and destroyed after TearDown, so the profile outlives the
    // connection to the file inside it.
    TempProfile profile;
};

// The i * 7 term alone repeats every 256 bytes; adding i >> 8 shifts each block by one, so swapped
// or repeated blocks show up in a comparison. With seed 3, byte 0 is 3, byte 1 is 10 and byte 256
// is 4.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

// Walks the indexes from 0 and stops at the first one refused, so a gap in the numbering would
// show as a list that is too short.
std::vector<std::u16string> valueNames(const RegistryKey& k) {
    std::vector<std::u16string> names;
    CString n;
    for (int i = 0; k.enumValue(i, n); ++i) names.push_back(n.str());
    return names;
}

}  // namespace

TEST_F(Registry, ValuesOfEveryTypeWithSizeQueriesAndTypeChecks) {
    RegistryKey k;
    ASSERT_TRUE(k.create(RegRoot::LocalMachine, u"Software\\DU_VUZ"));
    EXPECT_TRUE(k.setDword(u"n", 0xA1B2C3D4u));
    EXPECT_TRUE(k.setString(u"s", u"h\u00e9llo"));
    auto bin = pattern(4024, 3);
    // A zero inside the data catches any handling that takes the bytes for terminated text; the
    // pattern would have put 38 here.
    bin[5] = 0;
    EXPECT_TRUE(k.setValue(u"FAV:0", kRegBinary, bin.data(), uint32_t(bin.size())));
    // Null data with size 0 is a valid value, present but empty. Its size reads as 0 further down,
    // where a missing value gives -1.
    EXPECT_TRUE(k.setValue(u"empty", kRegBinary, nullptr, 0));

    uint32_t d = 0, type = 0;
    EXPECT_TRUE(k.getDword(u"n", d));
    EXPECT_EQ(d, 0xA1B2C3D4u);
    CString s;
    EXPECT_TRUE(k.getString(u"s", s));
    EXPECT_EQ(s, u"h\u00e9llo");
    // Sizes are in bytes: six two-byte units make 12.
    EXPECT_EQ(k.valueSize(u"s", &type), 12);  // 5 characters and the terminator
    EXPECT_EQ(type, kRegSz);
    EXPECT_FALSE(k.getString(u"n", s));  // another type reads as absent
    EXPECT_FALSE(k.getDword(u"s", d));
    EXPECT_EQ(k.valueSize(u"FAV:0", &type), 4024);
    EXPECT_EQ(type, kRegBinary);
    EXPECT_EQ(k.valueSize(u"empty"), 0);
    EXPECT_EQ(k.valueSize(u"missing"), -1);

    std::vector<uint8_t> back;
    EXPECT_TRUE(k.queryValue(u"FAV:0", &type, &back));
    EXPECT_EQ(back, bin);
    // The Windows-shaped read: size query, too small, exact.
    uint32_t size = 0;
    EXPECT_TRUE(k.queryValue(u"FAV:0", &type, nullptr, &size));
    EXPECT_EQ(size, 4024u);
    std::vector<uint8_t> buf(10);
    size = 10;
    // The size goes in as the capacity and comes out as the length needed, even when the read
    // fails. The exact read below depends on this, as it passes on the 4024 left here.
    EXPECT_FALSE(k.queryValue(u"FAV:0", &type, buf.data(), &size));
    EXPECT_EQ(size, 4024u);
    buf.resize(4024);
    EXPECT_TRUE(k.queryValue(u"FAV:0", &type, buf.data(), &size));
    EXPECT_EQ(buf, bin);
    EXPECT_FALSE(k.queryValue(u"missing", &type, buf.data(), &size));

    // Names compare without case; the empty name is the default value.
    EXPECT_TRUE(k.getDword(u"N", d));
    EXPECT_TRUE(k.setString(u"", u"default"));
    EXPECT_TRUE(k.getString(u"", s));
    EXPECT_EQ(s, u"default");
    EXPECT_TRUE(k.setString(u"S", u""));  // rewrites "s"
    // An empty string is still found, unlike a missing value. s held "default" until now, so the
    // read has to overwrite it.
    EXPECT_TRUE(k.getString(u"s", s));
    EXPECT_EQ(s, u"");

    // Names up to 512 characters.
    CString longName(u'x', kRegMaxName), tooLong(u'y', kRegMaxName + 1);
    EXPECT_TRUE(k.setDword(longName, 1));
    EXPECT_TRUE(k.getDword(longName, d));
    EXPECT_FALSE(k.setDword(tooLong, 1));
    // A name over the limit reads as a missing value, matching the write that was refused.
    EXPECT_EQ(k.valueSize(tooLong), -1);

    EXPECT_TRUE(k.deleteValue(u"n"));
    EXPECT_FALSE(k.deleteValue(u"n"));
    EXPECT_FALSE(k.getDword(u"n", d));
}

TEST_F(Registry, EnumerationKeepsInsertionOrderAndDeletesShiftDown) {
    RegistryKey k;
    ASSERT_TRUE(k.create(RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB"));
    for (const char16_t* n : {u"zeta", u"alpha", u"mid", u"beta"}) ASSERT_TRUE(k.setDword(n, 1));
    EXPECT_EQ(valueNames(k), (std::vector<std::u16string>{u"zeta", u"alpha", u"mid", u"beta"}));
    ASSERT_TRUE(k.setDword(u"alpha", 2));  // a rewrite keeps its place
    EXPECT_EQ(valueNames(k), (std::vector<std::u16string>{u"zeta", u"alpha", u"mid", u"beta"}));
    ASSERT_TRUE(k.deleteValue(u"alpha"));
    CString n;
    uint32_t type = 0;
    // With "alpha" gone from index 1, "mid" moves down from 2 to 1. Three values remain, which
    // makes 3 the first index past the end.
    EXPECT_TRUE(k.enumValue(1, n, &type));
    EXPECT_EQ(n, u"mid");
    EXPECT_EQ(type, kRegDword);
    EXPECT_FALSE(k.enumValue(3, n));
    EXPECT_FALSE(k.enumValue(-1, n));
    ASSERT_TRUE(k.setDword(u"alpha", 3));  // re-added at the end
    EXPECT_EQ(valueNames(k), (std::vector<std::u16string>{u"zeta", u"mid", u"beta", u"alpha"}));
    EXPECT_EQ(k.valueCount(), 4);
    // Delete value 0 until none is left: ends.
    int rounds = 0;
    while (k.enumValue(0, n) && k.deleteValue(n) && rounds < 10) ++rounds;
    // Each delete brings the next value down to index 0, so four values take four rounds. The cap
    // of 10 ends the loop should a delete report success and remove nothing.
    EXPECT_EQ(rounds, 4);
    EXPECT_EQ(k.valueCount(), 0);
}

TEST_F(Registry, KeysNestByPathUnderTwoRoots) {
    RegistryKey a, b, c, sub;
    EXPECT_FALSE(a.open(RegRoot::LocalMachine, u"Software\\Nothing"));
    ASSERT_TRUE(a.create(RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB"));
    ASSERT_TRUE(b.create(RegRoot::LocalMachine, u"Software\\DU_VUZ\\Cfg"));
    ASSERT_TRUE(c.open(RegRoot::LocalMachine, u"software\\du_vuz\\db\\"));  // case and slashes
    ASSERT_TRUE(a.setDword(u"v", 7));
    uint32_t d = 0;
    EXPECT_TRUE(c.getDword(u"v", d));
    EXPECT_EQ(d, 7u);

    RegistryKey user;
    ASSERT_TRUE(user.create(RegRoot::CurrentUser, u"Software\\DU_VUZ\\DB"));
    EXPECT_FALSE(user.getDword(u"v", d));  // another root, another key

    RegistryKey parent;
    // Nothing created this key by name: creating DB and Cfg made it on the way.
    ASSERT_TRUE(parent.open(RegRoot::LocalMachine, u"Software\\DU_VUZ"));
    ASSERT_TRUE(parent.createSub(u"Third", sub));
    CString name;
    std::vector<std::u16string> keys;
    for (int i = 0; parent.enumKey(i, name); ++i) keys.push_back(name.str());
    // Subkeys come in the order of their creation, not sorted by name.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"DB", u"Cfg", u"Third"}));
    EXPECT_EQ(parent.keyCount(), 3);
    // The value "v" belongs to DB; a parent does not count the values of its subkeys.
    EXPECT_EQ(parent.valueCount(), 0);

    RegistryKey bad;
    EXPECT_FALSE(bad.create(RegRoot::LocalMachine, CString(u'k', kRegMaxName + 1)));
    EXPECT_FALSE(bad.setDword(u"x", 1));  // a closed key does nothing
    EXPECT_FALSE(bad.enumValue(0, name));
}

TEST_F(Registry, ValuesSurviveClosingAndReopeningTheDatabase) {
    std::vector<std::vector<uint8_t>> chunks;
    {
        RegistryKey k;
        ASSERT_TRUE(k.create(RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB"));
        // Stays in scope past the commit and the close below, so its destructor runs after both.
        // The two values written since the commit must survive that.
        RegistryBatch batch;
        for (int i = 0; i < 25; ++i) {
            // Kept for comparison after the reopening. The last chunk is shorter, so each value
            // has to carry its own size.
            chunks.push_back(pattern(i == 24 ? 100 : 4024, uint8_t(i)));
            ASSERT_TRUE(k.setValue(CString::formatted(u"HIS:%d", i), kRegBinary, chunks.back().data(),
                                   uint32_t(chunks.back().size())));
        }
        EXPECT_TRUE(batch.commit());
        // Written after the commit and just before the close, so it must reach the file without a
        // batch.
        ASSERT_TRUE(k.setString(u"SN", u"\u4e2d"));
        registryClose();
        // A key open across the close reaches the reopened database.
        uint32_t d = 0;
        EXPECT_TRUE(k.setDword(u"after", 5));
        EXPECT_TRUE(k.getDword(u"after", d));
    }
    registryClose();
    ASSERT_TRUE(registryOpen(dbFile()));
    RegistryKey k;
    ASSERT_TRUE(k.open(RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB"));
    for (int i = 0; i < 25; ++i) {
        std::vector<uint8_t> back;
        uint32_t type = 0;
        ASSERT_TRUE(k.queryValue(CString::formatted(u"HIS:%d", i), &type, &back));
        EXPECT_EQ(type, kRegBinary);
        EXPECT_EQ(back, chunks[size_t(i)]) << i;
    }
    CString s;
    EXPECT_TRUE(k.getString(u"SN", s));
    EXPECT_EQ(s, u"\u4e2d");
    // 25 chunks, "SN" and "after".
    EXPECT_EQ(k.valueCount(), 27);
}

TEST_F(Registry, BatchIsOneTransactionInvisibleToOthersUntilItEnds) {
    RegistryKey k;
    ASSERT_TRUE(k.create(RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB"));
    // Counts the values of all keys over a second, read-only connection, which sees only what is
    // committed. A failed open or query gives -1, so it can't pass for the 0 expected while the
    // batch is open.
    auto countFromOutside = [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(dbFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &st, nullptr);
        int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    };
    {
        RegistryBatch outer;
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(k.setDword(CString::formatted(u"v%d", i), uint32_t(i)));
        {
            RegistryBatch inner;  // joins the outer one
            ASSERT_TRUE(k.setDword(u"inner", 1));
        }
        // The inner batch has ended by now, and that must not have committed the outer one.
        EXPECT_EQ(countFromOutside(), 0);
        EXPECT_EQ(k.valueCount(), 11);  // the writer sees its own writes
    }
    // No commit() was called: leaving the scope of the outer batch commits its 10 values and the
    // inner one.
    EXPECT_EQ(countFromOutside(), 11);
}

TEST_F(Registry, ACrashInsideABatchLeavesEarlierValuesWholeAndNoneOfTheBatch) {
    RegistryKey k;
    ASSERT_TRUE(k.create(RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB"));
    auto before = pattern(4024, 9);
    ASSERT_TRUE(k.setValue(u"REC:0", kRegBinary, before.data(), uint32_t(before.size())));
    registryClose();  // the child opens its own connection
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        RegistryKey ck;
        // A code of its own, so the parent can tell a failed open from a child that got through
        // its writes.
        if (!ck.open(RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB")) _exit(2);
        auto after = pattern(4024, 77);
        RegistryBatch batch;
        ck.setValue(u"REC:0", kRegBinary, after.data(), uint32_t(after.size()));
        ck.setValue(u"REC:1", kRegBinary, after.data(), 100);
        // _exit runs no destructors. A plain return would end the batch, which commits it, and
        // would carry on with the parent's tests in the child.
        _exit(0);  // dies before the batch ends
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<uint8_t> back;
    uint32_t type = 0;
    // k was opened before the close, so this read also goes through a new connection, onto the
    // file as the child left it.
    ASSERT_TRUE(k.queryValue(u"REC:0", &type, &back));
    EXPECT_EQ(back, before);
    EXPECT_EQ(k.valueSize(u"REC:1"), -1);
}

TEST_F(Registry, SeveralThreadsWriteAndEnumerateAtOnce) {
    constexpr int kThreads = 4, kEach = 60;
    std::vector<std::unique_ptr<Thread>> ts;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        ts.push_back(std::make_unique<Thread>());
        ASSERT_TRUE(ts.back()->start([t, &failures] {
            RegistryKey k;
            if (!k.create(RegRoot::LocalMachine, CString::formatted(u"Software\\T%d", t))) {
                failures++;
                return;
            }
            RegistryKey shared;
            // All the threads may create this key at the same moment and must end up with the same
            // one, as the final count shows.
            shared.create(RegRoot::LocalMachine, u"Software\\Shared");
            for (int i = 0; i < kEach; ++i) {
                if (i % 10 == 0) {
                    RegistryBatch b;
                    // Thread, round and slot make each name unique, so no write replaces another
                    // and a lost one lowers the final count.
                    for (int j = 0; j < 5; ++j) shared.setDword(CString::formatted(u"t%d-%d-%d", t, i, j), 1);
                }
                auto v = pattern(200, uint8_t(t * 31 + i));
                if (!k.setValue(CString::formatted(u"v%d", i), kRegBinary, v.data(), uint32_t(v.size()))) failures++;
                CString n;
                // The result is ignored: the call is here to enumerate while other threads write.
                shared.enumValue(0, n);
            }
        }));
    }
    // The time limit turns a deadlock between the threads into a failure instead of a hang.
    for (auto& t : ts) ASSERT_TRUE(t->join(30000));
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        RegistryKey k;
        ASSERT_TRUE(k.open(RegRoot::LocalMachine, CString::formatted(u"Software\\T%d", t)));
        EXPECT_EQ(k.valueCount(), kEach);
        std::vector<uint8_t> back;
        ASSERT_TRUE(k.queryValue(u"v59", nullptr, &back));
        EXPECT_EQ(back, pattern(200, uint8_t(t * 31 + 59)));
    }
    RegistryKey shared;
    ASSERT_TRUE(shared.open(RegRoot::LocalMachine, u"Software\\Shared"));
    // Batches run at i = 0, 10, ... 50, six for each thread, so 4 * 6 * 5 = 120 values.
    EXPECT_EQ(shared.valueCount(), kThreads * (kEach / 10) * 5);
}

TEST(RegistryFile, ACorruptOrUnwritableDatabaseFailsCleanly) {
    TempProfile p;
    std::string file = p.dir() + "/registry.db";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Two 4096-byte blocks of one repeated byte, with no SQLite header at the start.
    std::string junk(8192, '\x5A');
    fwrite(junk.data(), 1, junk.size(), f);
    fclose(f);
    EXPECT_FALSE(registryOpen(file));
    RegistryKey k;
    // After a failed open, keys and batches report failure through their usual results.
    EXPECT_FALSE(k.create(RegRoot::LocalMachine, u"Software\\DU_VUZ"));
    EXPECT_FALSE(k.setDword(u"x", 1));
    EXPECT_EQ(k.valueSize(u"x"), -1);
    {
        RegistryBatch b;
        EXPECT_FALSE(b.commit());
    }
    EXPECT_FALSE(registryOpen(p.dir()));  // a folder, not a file
    // A good file afterwards works again.
    EXPECT_TRUE(registryOpen(p.dir() + "/fresh.db"));
    EXPECT_TRUE(k.create(RegRoot::LocalMachine, u"Software\\DU_VUZ"));
    registryClose();
}
