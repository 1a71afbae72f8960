// The shortcut keys: the "SCK" record against bytes packed by Python's
// struct from the record's table (defaults, an edited record, wrong sizes),
// and key sequences on a clock the test moves, with a sink that records
// what the keys ran.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_output.h"
#include "common/record_store.h"
#include "common/recording_sink.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "profile/shortcut_keys.h"
#include "shell/dialog_host.h"
#include "shell/shortcut_press.h"
#include "support/sync_data_store.h"

namespace {

// Bytes from Python: struct.pack of the interval, the prefix key, the 12
// combination actions, the 12 single-press actions and three zero words.
std::vector<uint8_t> pack(const std::string& pythonArgs, int extraBytes = 0) {
    const std::string hex = vtest::commandOutput(
        "python3 -c 'import struct,sys\n"
        "i,p,c,s=" +
        pythonArgs +
        "\n"
        "sys.stdout.write((struct.pack(\"<Ii12i12i3i\",i,p,*c,*s,0,0,0)+b\"\\0\"*" +
        std::to_string(extraBytes) + ").hex())'");
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

const std::string kDefaults = "1500,11,list(range(15,27)),list(range(1,12))+[0]";

struct ShortcutKeys : ::testing::Test {
    vtest::TempDir temp{"vorla-sck"};
    vtest::ScopedRecordStore profile{temp.path()};
    uint32_t clock = 5;  // near the start of the tick's range: the first press never combines
    RecordingSink sink;
    MShortcutKeys& keys = MShortcutKeys::instance();
    MShortcutPress& presses = MShortcutPress::instance();

    void SetUp() override {
        ASSERT_TRUE(profile.open());
        presses.setClock([this] { return clock; });
        keys.load();
    }
    void TearDown() override { presses.setClock(nullptr); }
    // Presses the key `after` ms after the previous one; what it ran.
    std::vector<std::pair<int, intptr_t>> press(int key, uint32_t after = 100, int* passOn = nullptr) {
        clock += after;
        sink.commands.clear();
        sink.opened.clear();
        int out = 0;
        presses.onKey(&sink, key, false, &out);
        if (passOn) *passOn = out;
        return sink.commands;
    }
};

using Sent = std::vector<std::pair<int, intptr_t>>;

}  // namespace

TEST_F(ShortcutKeys, StoredRecordsAgainstPythonBytes) {
    // Nothing stored: the defaults, which are exactly Python's packing of them.
    uint8_t bytes[MShortcutKeys::kRecordSize];
    MShortcutKeys::encode(keys.record(), bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), pack(kDefaults));

    // An edited record loads field by field and saves the same bytes.
    const std::vector<uint8_t> edited = pack("0,3,[33-k for k in range(12)],[k*2 for k in range(12)]");
    ASSERT_EQ(edited.size(), 116u);
    ASSERT_TRUE(IDataStore::global()->write(u"SCK", edited.data(), int(edited.size())));
    keys.load();
    EXPECT_EQ(keys.record().interval, 0u);
    EXPECT_EQ(keys.record().prefixKey, 3);
    EXPECT_EQ(keys.record().combination[0], 33);
    EXPECT_EQ(keys.record().single[11], 22);
    EXPECT_EQ(keys.save(), 0);
    std::vector<uint8_t> back(116);
    ASSERT_TRUE(IDataStore::global()->read(u"SCK", back.data(), 116));
    EXPECT_EQ(back, edited);

    // Any other size gives the defaults and is left as it is in the store.
    for (int extra : {-1, 1, 100}) {
        std::vector<uint8_t> wrong = pack("0,3,[1]*12,[2]*12", extra > 0 ? extra : 0);
        if (extra < 0) wrong.pop_back();
        ASSERT_TRUE(IDataStore::global()->write(u"SCK", wrong.data(), int(wrong.size())));
        keys.load();
        MShortcutKeys::encode(keys.record(), bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), pack(kDefaults)) << extra;
        EXPECT_EQ(IDataStore::global()->size(u"SCK"), int(wrong.size()));
    }
}

TEST_F(ShortcutKeys, SinglePressesAndCombinations) {
    // '2' alone is the up arrow for the window; the first press after start
    // is never inside a combination window.
    EXPECT_EQ(press('2'), (Sent{{2565, 38}}));
    EXPECT_EQ(press('8'), (Sent{{2565, 40}}));
    EXPECT_EQ(press('7'), (Sent{{519, 0}}));  // Back
    // '#' then '2' within the interval: "Open bookmarks".
    EXPECT_TRUE(press(120).empty());
    EXPECT_EQ(press('2', 1499), (Sent{{1576, 0}}));
    // Too late: the single press.
    press(120);
    EXPECT_EQ(press('2', 1501), (Sent{{2565, 38}}));
    // '#' twice: the combination of '#', the shortcut help.
    press(120);
    EXPECT_TRUE(press(120, 200).empty());
    EXPECT_EQ(sink.opened, (std::vector<CString>{CString(u"ext:dlg:shortcuthelp")}));
    // '5' passes the OK key on to the page.
    int passOn = 0;
    EXPECT_TRUE(press('5', 2000, &passOn).empty());
    EXPECT_EQ(passOn, 53);
    // A key outside the table is not taken.
    EXPECT_EQ(presses.onKey(&sink, 0x41, false, nullptr), 0);
    // Interval 0: '#' only re-arms, every press.
    keys.record().interval = 0;
    EXPECT_TRUE(press(120).empty());
    EXPECT_EQ(press('2', 1), (Sent{{2565, 38}}));
    EXPECT_TRUE(press(120, 1).empty());
    EXPECT_TRUE(press(120, 1).empty());
    EXPECT_TRUE(sink.opened.empty());
}

TEST_F(ShortcutKeys, LabelsOfKeysAndActions) {
    EXPECT_EQ(MShortcutKeys::keyIndex(120), 11);
    EXPECT_EQ(MShortcutKeys::keyIndex(119), 10);
    EXPECT_EQ(MShortcutKeys::keyIndex(65), -1);
    EXPECT_EQ(CString(MShortcutKeys::keyLabel(10)), CString(u"*:"));
    EXPECT_EQ(CString(MShortcutKeys::actionLabel(3)), CString(u"Joy Up"));  // it sends up (38)
    EXPECT_EQ(CString(MShortcutKeys::actionLabel(9)), CString(u"Joy Down"));
    EXPECT_EQ(CString(MShortcutKeys::extraActionLabel(18)), CString(u"Popup Menu"));
    EXPECT_EQ(CString(MShortcutKeys::baseActionLabel(15)), CString());
    EXPECT_EQ(CString(MShortcutKeys::actionLabel(34)), CString());
}

// The help's lines from the Part's tables: the default assignment, and the
// prefix key's character in the heading.
TEST(ShortcutHelp, LinesOfTheDefaultsAndThePrefixCharacter) {
    MShortcutKeys::Record r;
    for (int i = 0; i < 12; ++i) r.combination[i] = 15 + i, r.single[i] = i < 11 ? 1 + i : 0;
    const CString text = shortcutHelpText(11, r.single, r.combination);
    const std::vector<std::string> expected = {
        "Single\tCombination keys#", "0: Start Page\tSave image",   "1: Right menu\tEnter URL",
        "2: Joy Up\tOpen bookmarks", "3: Switch window\tSearch",    "4: Joy Left\tSave as",
        "5: OK/Open\tOpen in bg",    "6: Joy Right\tClose window",  "7: Back\tAdd Bookmark",
        "8: Joy Down\tCopy",         "9: Forward\tPage Top/Bottom", "*: Refresh\tNo Image/Normal",
        "#:\tshortcuts help"};
    std::string all;
    for (const std::string& line : expected) all += (all.empty() ? "" : "\n") + line;
    EXPECT_EQ(text.toUtf8(), all);
    for (const auto& [prefix, heading] : std::vector<std::pair<int, std::string>>{
             {1, "Combination keys1"}, {3, "Combination keys3"}, {0, "Combination keys0"}, {5, "Combination keys#"}}) {
        const std::string t = shortcutHelpText(prefix, r.single, r.combination).toUtf8();
        EXPECT_EQ(t.substr(0, t.find('\n')), "Single\t" + heading) << prefix;
    }
    // An action number out of the tables shows nothing.
    r.single[0] = 99;
    r.combination[0] = -5;
    const std::string odd = shortcutHelpText(11, r.single, r.combination).toUtf8();
    EXPECT_NE(odd.find("\n0: \t\n"), std::string::npos) << odd;
}
