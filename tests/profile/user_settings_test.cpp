// The settings record "USET" against records packed by Python's struct from
// the record's table (tests/shell/uset_pack.py): load and compare fields,
// save and compare the bytes read back from the registry database with
// Python's sqlite3, the normaliser on a damaged record, and a writer killed
// in the middle of saving.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_output.h"
#include "common/killed_writer.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "profile/user_settings.h"
#include "support/string_utils.h"
#include "support/sync_data_store.h"

namespace {

// The script is called in three ways: with a case name and a file it packs a record, with "read"
// and a database it prints the stored bytes as hex, and with "day" it prints today's day number.
const std::string kPack = std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py";

std::string run(const std::string& cmd) { return vtest::commandOutput(cmd); }

std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    // High half first, in capitals, to match what the script prints: 0xA5 gives digits[10] then
    // digits[5], "A5". The comma keeps both appends inside the loop.
    for (uint8_t b : bytes) s += digits[b >> 4], s += digits[b & 15];
    return s;
}

// temp is declared before profile because the store is built from its path; members are destroyed
// in reverse, so the store goes before its folder. SetUp opens the store before each test body,
// and a test gets its record by calling store() with a case name.
struct SettingsProfile : ::testing::Test {
    vtest::TempDir temp{"vorla-uset"};
    vtest::ScopedRecordStore profile{temp.path()};
    void SetUp() override { ASSERT_TRUE(profile.open()); }
    // The Python record of a case, stored as "USET".
    std::vector<uint8_t> store(const std::string& name) {
        const std::string file = temp.file(name + ".bin");
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(std::system(("python3 " + kPack + " " + name + " " + file).c_str()), 0);
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Written past MUserSettings, so records of a wrong size or with damaged fields reach the
        // store unchanged.
        EXPECT_TRUE(IDataStore::global()->write(u"USET", bytes.data(), int(bytes.size())));
        return bytes;
    }
    // Another process reads the database file, so this shows what was really stored and not what
    // the settings object holds in memory.
    std::string storedHex() { return run("python3 " + kPack + " read " + temp.file("registry.db")); }
};

TEST_F(SettingsProfile, EditedRecordLoadsFieldByFieldAndSavesTheSameBytes) {
    const std::vector<uint8_t> bytes = store("edited");
    ASSERT_EQ(bytes.size(), 152u);
    MUserSettings s;
    ASSERT_TRUE(s.load());
    const UserSettingsFields f = s.fields();
    EXPECT_EQ(f.pd, 1);
    EXPECT_EQ(f.skin, 3);
    EXPECT_EQ(f.ua, 6);
    EXPECT_EQ(f.browseMode, 1);
    EXPECT_EQ(f.fsize, 4);
    EXPECT_EQ(f.ps, 4);
    EXPECT_EQ(f.rowspace, 5);
    EXPECT_EQ(f.fp, 5);
    EXPECT_EQ(f.fs, 1);
    EXPECT_EQ(f.egf, 1);
    EXPECT_EQ(f.flag37, 1);
    EXPECT_EQ(f.guard38, 1);
    EXPECT_EQ(f.cs, 10);
    EXPECT_EQ(f.ssc, 1);
    EXPECT_EQ(f.uw, 0);
    EXPECT_EQ(f.pdv, 280);
    EXPECT_EQ(f.animKind, 7);
    EXPECT_EQ(f.dtc, 3);
    EXPECT_EQ(f.dtt, 3);
    EXPECT_EQ(f.mds, 1048576u);
    EXPECT_EQ(f.word88, 80u);
    EXPECT_EQ(f.mouseSpeed, 10u);
    EXPECT_EQ(f.ufpwdset, 2);
    EXPECT_EQ(f.searchEngine, 2u);
    EXPECT_EQ(f.toolBar, 1);
    EXPECT_EQ(f.checkDay, 9301u);
    EXPECT_EQ(f.updateDays, 7u);
    EXPECT_EQ(f.created, 123456789u);
    // Different values at different indexes show that the reserved bytes keep their places.
    EXPECT_EQ(f.res102[0], 1);
    EXPECT_EQ(f.res102[13], 14);
    EXPECT_EQ(f.res149[2], 9);

    // Byte 38 guards byte 37, so the save writes back exactly what was read.
    ASSERT_TRUE(s.save());
    EXPECT_EQ(storedHex(), toHex(bytes));
}

TEST_F(SettingsProfile, DefaultsRecordMatchesTheTableAndByte37IsClearedUnguarded) {
    std::vector<uint8_t> bytes = store("defaults");
    MUserSettings s;
    ASSERT_TRUE(s.load());
    UserSettingsFields want;  // the table's defaults; the Python record has zero day and stamp
    want.checkDay = 0;
    want.created = 0;
    EXPECT_TRUE(s.fields() == want);
    // Saving does not stamp the record: the zero day and creation time that were loaded are
    // written back as zeros.
    ASSERT_TRUE(s.save());
    EXPECT_EQ(storedHex(), toHex(bytes));

    // With byte 38 at 0, a set byte 37 is stored as 0.
    s.update([](UserSettingsFields& f) { f.flag37 = 1; });
    ASSERT_TRUE(s.save());
    EXPECT_EQ(storedHex(), toHex(bytes));
    // The save clears the byte in the object as well, so memory and record agree afterwards.
    EXPECT_EQ(s.fields().flag37, 0);
}

TEST_F(SettingsProfile, WrongSizeOrVersionGivesTheDefaultsAndWritesNothing) {
    const int today = std::stoi(run("python3 " + kPack + " day"));
    EXPECT_EQ(dayNumber(), today);
    for (const char* name : {"short", "long", "version3"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = store(name);
        MUserSettings s;
        // Set before the load, to show that even a refused record, which resets the other fields,
        // leaves this byte alone.
        s.setRuntime148(5);
        EXPECT_FALSE(s.load());
        UserSettingsFields f = s.fields();
        EXPECT_EQ(f.checkDay, uint32_t(today));
        EXPECT_EQ(f.runtime148, 5) << "the run-time byte survives a load";
        // The fields that depend on the run are zeroed after their own checks, so the rest can be
        // compared in one go.
        f.checkDay = 0, f.created = 0, f.runtime148 = 0;
        UserSettingsFields want;
        want.checkDay = 0;
        EXPECT_TRUE(f == want);
        EXPECT_EQ(f.fsize, 0) << "a fresh record takes the menu font's size";
        // Nothing was written back.
        EXPECT_EQ(storedHex(), toHex(bytes));
    }
}

TEST_F(SettingsProfile, DamagedFieldsTakeTheirDefaults) {
    store("damaged");
    MUserSettings s;
    s.setRuntime148(1);
    // Unlike a wrong size or version, bad fields do not fail the load; each is replaced by its
    // default on its own.
    ASSERT_TRUE(s.load());
    const UserSettingsFields f = s.fields();
    const UserSettingsFields d;
    EXPECT_EQ(f.skin, d.skin);
    EXPECT_EQ(f.rowspace, d.rowspace);
    EXPECT_EQ(f.cs, d.cs);
    EXPECT_EQ(f.pdv, d.pdv);
    EXPECT_EQ(f.animKind, d.animKind);
    EXPECT_EQ(f.mds, d.mds);
    EXPECT_EQ(f.mouseSpeed, d.mouseSpeed);
    EXPECT_EQ(f.dtc, d.dtc);
    EXPECT_EQ(f.dtt, d.dtt);
    EXPECT_EQ(f.vz, d.vz);
    EXPECT_EQ(f.ua, d.ua);
    EXPECT_EQ(f.ps, d.ps);
    EXPECT_EQ(f.fp, d.fp);
    EXPECT_EQ(f.noty, d.noty);
    EXPECT_EQ(f.ufpwdset, d.ufpwdset);
    EXPECT_EQ(f.updateDays, d.updateDays);
    EXPECT_EQ(f.word88, d.word88);
    // The value set before the load, not one taken from the record.
    EXPECT_EQ(f.runtime148, 1);

    // The edges of the ranges that stay.
    UserSettingsFields edge;
    edge.mds = MUserSettings::kMinSegment;
    edge.pdv = 0;
    edge.cs = 10;
    edge.skin = MUserSettings::kSkins - 1;
    edge.animKind = -1;
    edge.fsize = 50;  // 59, the largest size a settings page offers
    UserSettingsFields kept = edge;
    // False means nothing had to change; normalise repairs its argument in place, hence the copy
    // to compare with.
    EXPECT_FALSE(MUserSettings::normalise(kept));
    EXPECT_TRUE(kept == edge);
    // One past the upper end. The field goes back to its default of 307200 and is not cut to
    // kMaxSegment.
    edge.mds = MUserSettings::kMaxSegment + 1;
    EXPECT_TRUE(MUserSettings::normalise(edge));
    EXPECT_EQ(edge.mds, 307200u);
    // The previous call has already repaired mds, so the next true result comes from fsize alone.
    edge.fsize = 51;
    EXPECT_TRUE(MUserSettings::normalise(edge));
    EXPECT_EQ(edge.fsize, 0);
}

TEST_F(SettingsProfile, GroupResetsKeepTheReservedWordsAndAutorotate) {
    store("edited");
    MUserSettings s;
    ASSERT_TRUE(s.load());
    // The edited record is given values that differ from the defaults, so a kept field can be told
    // from a reset one.
    s.update([](UserSettingsFields& f) {
        f.res30 = 0x1234;
        f.autorotate = 1;
        f.res70 = 9;
    });
    s.defaultsB();
    s.defaultsC();
    const UserSettingsFields f = s.fields();
    EXPECT_EQ(f.skin, 0);
    EXPECT_EQ(f.cs, 6);
    EXPECT_EQ(f.res30, 0x1234);
    EXPECT_EQ(f.autorotate, 1);
    // Unlike res30, this reserved field does go back to 0 from the 9 set above.
    EXPECT_EQ(f.res70, 0);
    EXPECT_EQ(f.pd, 1) << "group A untouched";
    EXPECT_EQ(f.searchEngine, 2u) << "offset 102 onward untouched";
    s.defaultsA();
    EXPECT_EQ(s.fields().pd, 0);
}

// A writer killed at any point leaves either an earlier whole record or a
// later whole one: each record it writes carries its number in three fields.
TEST_F(SettingsProfile, WriterKilledWhileSavingLeavesAWholeRecord) {
    // SetUp has opened the store here. It is closed first because an SQLite connection must not be
    // carried into a child process; the writer opens its own.
    profile.close();
    // The last argument below goes 150, 220, 290, so the kill falls at a different point in each
    // round. The record stays between rounds, so later writers start from an earlier one's result.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Filled in by the first callback and used by the second, both in the writer process.
        MUserSettings* writer = nullptr;
        const vtest::KilledWriter w = vtest::killWriterDuringSaves(
            [&] {
                if (!profile.open()) return false;
                writer = new MUserSettings;  // the writer is killed: never freed
                writer->load();
                return true;
            },
            [&](uint32_t i) {
                UserSettingsFields f = writer->fields();
                // Counting from 1 keeps a numbered record apart from one whose creation field is
                // 0.
                f.created = i + 1;
                f.searchEngine = i + 1;
                // The remainder keeps the size within 999 steps of the minimum; a value out of
                // range would be replaced by the default and break the comparison. For i = 1233
                // the number is 1234 and the size is kMinSegment + 234 * 4096, or 958464 above the
                // minimum.
                f.mds = MUserSettings::kMinSegment + ((i + 1) % 1000) * 4096;
                writer->setFields(f);
                writer->save();
            },
            150 + round * 70);
        ASSERT_TRUE(w.started) << "the writer never saved";
        // A writer that ended by itself would prove nothing about an interrupted save.
        ASSERT_TRUE(WIFSIGNALED(w.status)) << "the writer ended on its own: " << w.status;
        // Opened after the writer's death; SQLite undoes a half-finished transaction when the
        // database is next used.
        ASSERT_TRUE(profile.open());
        MUserSettings s;
        ASSERT_TRUE(s.load()) << "no whole record after the kill";
        const UserSettingsFields f = s.fields();
        EXPECT_GT(f.created, 0u);
        // The three fields lie apart in the record, so a mix of two saves would show as numbers
        // that disagree.
        EXPECT_EQ(f.searchEngine, f.created);
        EXPECT_EQ(f.mds, MUserSettings::kMinSegment + (f.created % 1000) * 4096);
        // 152 bytes at two hex digits each.
        EXPECT_EQ(storedHex().size(), 304u);
        // The next round's writer must again start with no connection open here.
        profile.close();
    }
}

}  // namespace
