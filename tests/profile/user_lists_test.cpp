// The user's lists ("IUL", "PFH", "CMW", "CPD", "SVALUE") against a real record store
// (the profile's SQLite registry): records written by Python's struct from
// their layout (tests/fixtures/user_data) decode to the fixture's strings
// and encode to the same bytes; damaged records keep the whole strings
// before the damage; the add rules run as a table and their result is read
// back by the fixture script's own decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/user_data_profile.h"
#include "platform/files.h"
#include "profile/user_lists.h"
#include "support/sync_data_store.h"

namespace {

std::vector<CString> u8s(std::initializer_list<const char*> list) {
    std::vector<CString> out;
    for (const char* s : list) out.push_back(CString::fromUtf8(s));
    return out;
}

struct UserLists : vtest::UserDataProfile {
    std::string raw(const char16_t* key) {
        IDataStore* db = IDataStore::global();
        const int n = db->size(key);
        if (n < 0) return "<none>";
        std::string out(size_t(n), '\0');
        EXPECT_TRUE(n == 0 || db->read(key, out.data(), n));
        return out;
    }
};

}  // namespace

TEST_F(UserLists, RecordsDecodeToTheirStringsAndEncodeToTheSameBytes) {
    const auto iul = u8s({"http://a.test/", "b.test/x?y=1&z=2", "\xE4\xB8\xAD\xE6\x96\x87.test/\xF0\x9D\x84\x9E",
                          "ext:go:guess:c|d`e>f"});
    const auto pfh = u8s({"needle", "two words"});
    const auto cmw = u8s({"phrase one", "line\nbreak", ""});
    const auto cpd = u8s({"newest", "middle | bar", "oldest `grave`"});
    store(u"IUL", fixture("iul.bin"));
    store(u"PFH", fixture("pfh.bin"));
    store(u"CMW", fixture("cmw.bin"));
    store(u"CPD", fixture("cpd.bin"));
    EXPECT_EQ(MUserLists::loadInputUrls(), iul);
    EXPECT_EQ(MUserLists::lastPfhEntry(), pfh.back());
    EXPECT_EQ(MUserLists::loadCMW(), cmw);
    EXPECT_EQ(MUserLists::loadCPD(), cpd);

    // Written back whole: the same bytes.
    MUserLists::saveCMW(MUserLists::loadCMW());
    MUserLists::saveCPD(MUserLists::loadCPD());
    EXPECT_EQ(raw(u"CMW"), fixture("cmw.bin"));
    EXPECT_EQ(raw(u"CPD"), fixture("cpd.bin"));
    // The last typed address again: nothing is written; another one moves
    // to the end, and the record stays what the layout says.
    MUserLists::addInputUrl(iul.back());
    EXPECT_EQ(raw(u"IUL"), fixture("iul.bin"));
    MUserLists::addInputUrl(iul.front());
    EXPECT_EQ(decoded("IUL"),
              "[\"b.test/x?y=1&z=2\", \"\xE4\xB8\xAD\xE6\x96\x87.test/\xF0\x9D\x84\x9E\", \"ext:go:guess:c|d`e>f\", "
              "\"http://a.test/\"]");

    // Damaged records keep the whole strings before the damage.
    store(u"IUL", fixture("iul_cut.bin"));
    EXPECT_EQ(MUserLists::loadInputUrls(), std::vector<CString>(iul.begin(), iul.end() - 1));
    store(u"CPD", fixture("cpd_odd.bin"));
    EXPECT_EQ(MUserLists::loadCPD(), std::vector<CString>(cpd.begin(), cpd.begin() + 2));
    // No record, no entries; no find text gives the default one.
    EXPECT_TRUE(IDataStore::global()->remove(u"PFH"));
    EXPECT_EQ(MUserLists::lastPfhEntry(), MUserLists::defaultFindText());
}

TEST_F(UserLists, AddRulesKeepOrderAndLimits) {
    auto add = [](const char* op, const std::string& text) {
        const CString t = CString::fromUtf8(text);
        if (op[0] == 'i') MUserLists::addInputUrl(t);
        if (op[0] == 'p') MUserLists::addPfhEntry(t);
        if (op[0] == 'c') MUserLists::addCpdEntry(t);
    };
    struct Case {
        const char* name;
        const char* op;  // i: IUL, p: PFH, c: CPD
        std::vector<std::string> texts;
        std::string key;
        std::string stored;
    };
    std::vector<std::string> fiftyOne, fifty;
    for (int i = 1; i <= 51; ++i) fiftyOne.push_back("u" + std::to_string(i));
    for (int i = 1; i <= 50; ++i) fifty.push_back("c" + std::to_string(i));
    std::string urls2to51 = "[", copies = "[\"new\"";
    for (int i = 2; i <= 51; ++i) urls2to51 += std::string(i > 2 ? ", " : "") + "\"u" + std::to_string(i) + "\"";
    urls2to51 += "]";
    // Newest first: the 49 most recent of c1..c50 follow the new text.
    for (int i = 50; i >= 2; --i) copies += ", \"c" + std::to_string(i) + "\"";
    copies += "]";
    std::vector<std::string> fiftyThenNew = fifty;
    fiftyThenNew.push_back("new");
    const Case cases[] = {
        {"same address twice", "i", {"A", "A"}, "IUL", "[\"A\"]"},
        {"A, B, A", "i", {"A", "B", "A"}, "IUL", "[\"B\", \"A\"]"},
        {"empty text", "i", {"", "A", ""}, "IUL", "[\"A\"]"},
        {"51 addresses", "i", fiftyOne, "IUL", urls2to51},
        {"find text trimmed", "p", {"  x  "}, "PFH", "[\"x\"]"},
        {"four find texts", "p", {"a", "b", "c", "d"}, "PFH", "[\"b\", \"c\", \"d\"]"},
        {"copies are newest first, duplicates kept", "c", {"a", "b", "a"}, "CPD", "[\"a\", \"b\", \"a\"]"},
        {"the 51st copy drops the oldest", "c", fiftyThenNew, "CPD", copies},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char16_t* key : {u"IUL", u"PFH", u"CPD"}) IDataStore::global()->remove(key);
        for (const std::string& t : c.texts) add(c.op, t);
        EXPECT_EQ(decoded(c.key), c.stored);
    }
}

TEST_F(UserLists, TheRecentSearchWordsKeepTheLastEightOnceEach) {
    for (int i = 1; i <= 9; ++i) MUserLists::rememberSearchWords(CString::formatted(u"w%d", i));
    MUserLists::rememberSearchWords(CString());       // nothing
    MUserLists::rememberSearchWords(CString(u"w4"));  // moves to the end
    std::vector<CString> expected;
    for (int i : {2, 3, 5, 6, 7, 8, 9, 4}) expected.push_back(CString::formatted(u"w%d", i));
    EXPECT_EQ(MUserLists::searchWords(), expected);
    // The record itself: eight items, each a 32-bit length and UTF-16LE.
    const int size = IDataStore::global()->size(u"SVALUE");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    ASSERT_TRUE(IDataStore::global()->read(u"SVALUE", bytes.data(), size));
    EXPECT_EQ(size, 8 * (4 + 4));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{4, 0, 0, 0, 'w', 0, '2', 0}));
    MUserLists::clearSearchWords();
    EXPECT_TRUE(MUserLists::searchWords().empty());
}

// A damaged record gives the words before the damage, and the next search
// writes a sound record again.
TEST_F(UserLists, ADamagedSearchWordsRecordGivesTheWordsBeforeTheDamage) {
    const struct {
        std::vector<uint8_t> bytes;
        std::vector<CString> words;
    } cases[] = {
        {{4, 0, 0, 0, 'a', 0, 'b', 0, 0xF0, 0xFF, 0xFF, 0xFF, 'c', 0}, {u"ab"}},  // a length past the end
        {{4, 0, 0, 0, 'a', 0, 'b', 0, 2, 0}, {u"ab"}},                            // a length word cut short
        {{0xFF, 0xFF, 0xFF, 0x7F, 'x', 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        ASSERT_TRUE(IDataStore::global()->write(u"SVALUE", c.bytes.data(), int(c.bytes.size())));
        EXPECT_EQ(MUserLists::searchWords(), c.words);
        MUserLists::rememberSearchWords(CString(u"new"));
        std::vector<CString> after = c.words;
        after.push_back(CString(u"new"));
        EXPECT_EQ(MUserLists::searchWords(), after);
    }
    MUserLists::clearSearchWords();
}
