/*
 * Checks an ordered list of name and value pairs that may hold duplicate names. Its stored form is
 * compared with fixed bytes and read back, then read from cut or foreign input to see what is
 * kept. Further tests cover lookups, updates and merging, and loading from a text file. The lists
 * are built in memory, except for the file test, which writes its input to a temporary directory
 * first.
 */
#include "support/name_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/files.h"

namespace {

std::vector<uint8_t> bytesOf(const RecordWriter& w) { return std::vector<uint8_t>(w.data(), w.data() + w.size()); }

// The stored forms, written out by hand from the record layout.
const std::vector<uint8_t> kEmptyList = {0x04, 0, 0, 0, 0x01, 0x04, 0, 0};
const std::vector<uint8_t> kPairAB = {0x04, 0, 0, 0, 0x00, 0x04, 0,    0, 0x02, 0, 0,    0,    0x61, 0,
                                      0x02, 0, 0, 0, 0x62, 0,    0x04, 0, 0,    0, 0x01, 0x04, 0,    0};

}  // namespace

TEST(NameValueList, StoredFormMatchesFixtures) {
    NameValueList empty;
    RecordWriter w0;
    EXPECT_TRUE(empty.serialize(w0));
    EXPECT_EQ(bytesOf(w0), kEmptyList);

    // On an empty list set adds the pair, so this gives the one-pair list that the fixture holds.
    NameValueList ab;
    ab.set(u"a", u"b");
    RecordWriter w1;
    ab.serialize(w1);
    ASSERT_EQ(kPairAB.size(), 28u);
    EXPECT_EQ(bytesOf(w1), kPairAB);

    NameValueList back;
    // Reads the fixture and not the writer's output, so a mistake shared by writer and reader
    // can't cancel out.
    RecordReader r(kPairAB.data(), int(kPairAB.size()));
    EXPECT_TRUE(back.deserialize(r));
    EXPECT_TRUE(back.equals(ab));

    // Empty names and values, duplicates and non-ASCII text survive.
    NameValueList mixed;
    // Built with add because set would overwrite the first "k" instead of storing a second one.
    mixed.add(u"", u"");
    mixed.add(u"k", u"\u4e2d\U0001F600");
    mixed.add(u"k", u"second");
    RecordWriter w2;
    mixed.serialize(w2);
    NameValueList mixedBack;
    RecordReader r2(w2.data(), w2.size());
    EXPECT_TRUE(mixedBack.deserialize(r2));
    EXPECT_TRUE(mixedBack.equals(mixed));
}

TEST(NameValueList, DeserializeStopsAtDamageKeepingWholePairs) {
    // Without the end tag: false, the complete pair kept.
    std::vector<uint8_t> cut(kPairAB.begin(), kPairAB.end() - 8);
    // The return value alone doesn't tell whether the list changed: after false it may still have
    // gained pairs.
    NameValueList a;
    RecordReader r1(cut.data(), int(cut.size()));
    EXPECT_FALSE(a.deserialize(r1));
    ASSERT_EQ(a.count(), 1);
    EXPECT_EQ(a.valueAt(0), u"b");

    // A pair cut inside its value: nothing half-read is appended.
    std::vector<uint8_t> half(kPairAB.begin(), kPairAB.begin() + 17);
    NameValueList b;
    RecordReader r2(half.data(), int(half.size()));
    EXPECT_FALSE(b.deserialize(r2));
    EXPECT_EQ(b.count(), 0);

    // An unknown tag.
    RecordWriter w;
    w.writeInt(7);
    NameValueList c;
    RecordReader r3(w.data(), w.size());
    EXPECT_FALSE(c.deserialize(r3));

    // Appends to what is already there.
    NameValueList d;
    // Deserialize doesn't clear the list first, so x=1 stays and the stored pair makes the count
    // 2.
    d.add(u"x", u"1");
    RecordReader r4(kPairAB.data(), int(kPairAB.size()));
    EXPECT_TRUE(d.deserialize(r4));
    EXPECT_EQ(d.count(), 2);
}

TEST(NameValueList, LookupsAndUpdates) {
    NameValueList l;
    l.add(u"k", u"1");
    l.add(u"k", u"2");
    l.set(u"k", u"3");  // only the first changes
    EXPECT_EQ(l.valueAt(0), u"3");
    EXPECT_EQ(l.valueAt(1), u"2");
    EXPECT_EQ(*l.get(u"k"), u"3");
    EXPECT_EQ(l.get(u"K"), nullptr);  // exact names
    EXPECT_EQ(l.getOrEmpty(u"none"), u"");
    EXPECT_EQ(l.valueAt(99), u"");

    // Filled beforehand to show that a failed lookup leaves the caller's value alone.
    CString out = u"keep";
    EXPECT_FALSE(l.getString(u"none", out));
    EXPECT_EQ(out, u"keep");

    // The leading space is skipped and parsing stops at the "p", which gives 42.
    l.set(u"n", u" 42px");
    int n = -1;
    EXPECT_TRUE(l.getInt(u"n", n));
    EXPECT_EQ(n, 42);
    EXPECT_FALSE(l.getInt(u"none", n));
    EXPECT_EQ(n, 42);
    // Without an output argument a missing name gives 0, so it can't be told from a stored 0.
    EXPECT_EQ(l.getInt(u"none"), 0);
    l.setInt(u"m", -7);
    EXPECT_EQ(l.getOrEmpty(u"m"), u"-7");
    // The format builds the name to look up: "%c" with 'm' gives "m", set to -7 just above.
    EXPECT_EQ(*l.getFormatted(u"%c", u'm'), u"-7");

    EXPECT_FALSE(l.setIfAbsent(u"m", u"x"));
    EXPECT_TRUE(l.setIfAbsent(u"z", u"x"));
    EXPECT_EQ(l.getOrEmpty(u"m"), u"-7");

    NameValueList other;
    other.add(u"m", u"8");
    other.add(u"new", u"9");
    // Merge replaces the value of a name already present, so m goes from -7 to 8, and appends an
    // unknown one at the end.
    l.merge(other);
    EXPECT_EQ(l.getOrEmpty(u"m"), u"8");
    EXPECT_EQ(l.nameAt(l.count() - 1), u"new");

    NameValueList x, y;
    x.add(u"a", u"1");
    x.add(u"b", u"2");
    y.add(u"b", u"2");
    y.add(u"a", u"1");
    EXPECT_FALSE(x.equals(y));  // order matters
    EXPECT_TRUE(x.equals(x));
}

TEST(NameValueList, LoadFileTrimsNamesAndValues) {
    vtest::TempDir dir("vorla-nv");
    std::string path = dir.file("config.ini");
    {
        // Binary mode keeps the mixed line ends as written, and the inner scope closes the file
        // before it is loaded.
        std::ofstream f(path, std::ios::binary);
        f << "\n  host  =  example.org \r\nno separator here\r\n\r\n=empty name\r\nport=80\r\n"
             "a=b=c\r\nname=\xe4\xb8\xad\r\nlast=1";
    }
    NameValueList l;
    ASSERT_TRUE(l.loadFile(CString::fromUtf8(path), u"="));
    // Of nine lines, the two blank ones and the one without a separator are dropped, leaving six;
    // an empty name still counts.
    ASSERT_EQ(l.count(), 6);
    EXPECT_EQ(l.nameAt(0), u"host");
    EXPECT_EQ(l.valueAt(0), u"example.org");
    EXPECT_EQ(l.nameAt(1), u"");
    EXPECT_EQ(l.valueAt(1), u"empty name");
    EXPECT_EQ(l.getOrEmpty(u"port"), u"80");
    // Only the first separator splits the line, so later ones stay in the value.
    EXPECT_EQ(l.getOrEmpty(u"a"), u"b=c");
    EXPECT_EQ(l.getOrEmpty(u"name").view(), u"\u4e2d");
    EXPECT_EQ(l.getOrEmpty(u"last"), u"1");

    NameValueList missing;
    EXPECT_FALSE(missing.loadFile(CString::fromUtf8(dir.file("absent.ini")), u"="));
}
