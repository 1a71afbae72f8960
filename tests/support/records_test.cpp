// Stored record lists byte for byte, corrupt input, and the buffer limits.
#include "support/records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// An empty buffer may have a null data(), so it is turned into an empty vector without touching
// the pointer.
std::vector<uint8_t> bytesOf(const Ibuf& b) {
    return b.size() ? std::vector<uint8_t>(b.data(), b.data() + b.size()) : std::vector<uint8_t>();
}

}  // namespace

// A record is a 4-byte little-endian length followed by that many bytes. The length counts bytes,
// not characters, so the two-character wide string has length 4. No type is stored, and a reader
// must ask for the records in the order they were written.
TEST(RecordWriter, WritesTheStoredLayoutByteForByte) {
    RecordWriter w;
    EXPECT_EQ(w.data(), nullptr);
    w.writeString(CString(u""));
    w.writeString(CString(u"A\u4e2d"));
    w.writeInt(-2);
    w.writeBool(true);
    w.writeInt64(0x0102030405060708LL);
    w.writeCString(CStringA("xy"));
    ByteBuffer blob("\x00\xff", 2);
    w.writeBlob(blob);
    const std::vector<uint8_t> expected = {
        0, 0, 0, 0,                                      // empty wide string
        4, 0, 0, 0, 0x41, 0x00, 0x2d, 0x4e,              // "A" U+4E2D as UTF-16LE
        4, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff,              // int -2
        1, 0, 0, 0, 1,                                   // bool
        8, 0, 0, 0, 8,    7,    6,    5,    4, 3, 2, 1,  // int64: low word, then high word
        2, 0, 0, 0, 'x',  'y',                           // 8-bit string
        2, 0, 0, 0, 0x00, 0xff,                          // blob
    };
    EXPECT_EQ(bytesOf(w), expected);

    RecordReader r(w.data(), w.size());
    // The old text makes it visible that an empty record clears the string instead of leaving it
    // alone.
    CString s(u"old");
    int32_t i = 0;
    bool b = false;
    int64_t l = 0;
    CStringA a;
    ByteBuffer target;
    // readBlob fills the size the target already has and does not grow it, so room for the two
    // bytes is made first.
    target.resize(2);
    ASSERT_TRUE(r.readString(s));
    EXPECT_EQ(s, u"");
    ASSERT_TRUE(r.readString(s));
    EXPECT_EQ(s, u"A\u4e2d");
    ASSERT_TRUE(r.readInt(i));
    EXPECT_EQ(i, -2);
    ASSERT_TRUE(r.readBool(b));
    EXPECT_TRUE(b);
    ASSERT_TRUE(r.readInt64(l));
    EXPECT_EQ(l, 0x0102030405060708LL);
    ASSERT_TRUE(r.readCString(a));
    EXPECT_EQ(a, "xy");
    ASSERT_TRUE(r.readBlob(target));
    EXPECT_EQ(bytesOf(target), (std::vector<uint8_t>{0x00, 0xff}));
    // At the end every read fails and leaves its output alone.
    EXPECT_FALSE(r.readString(s));
    EXPECT_EQ(s, u"A\u4e2d");
    i = 77;
    EXPECT_FALSE(r.readInt(i));
    EXPECT_EQ(i, 77);
}

TEST(RecordReader, WrongWidthReadsZeroAndStaysAligned) {
    // A 3-byte record, then a proper int.
    const uint8_t data[] = {3, 0, 0, 0, 9, 9, 9, 4, 0, 0, 0, 5, 0, 0, 0};
    RecordReader r(data, sizeof data);
    int32_t v = 1;
    // The length 3 does not fit an int, so the read succeeds with 0 and steps over 4 + 3 bytes.
    // The next record then starts at offset 7 and gives 5.
    ASSERT_TRUE(r.readInt(v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(r.readInt(v));
    EXPECT_EQ(v, 5);

    const uint8_t two[] = {2, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    RecordReader r2(two, sizeof two);
    bool b = true;
    int64_t l = 3;
    // Two bytes are no bool: both are 1, yet the result is false, and the reader moves on to the
    // empty record.
    ASSERT_TRUE(r2.readBool(b));
    EXPECT_FALSE(b);
    ASSERT_TRUE(r2.readInt64(l));  // the empty record
    EXPECT_EQ(l, 0);
}

TEST(RecordReader, CorruptDataEndsReadingWithoutMovingOn) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"ends inside the length", {5, 0, 0}},
        {"length past the end", {5, 0, 0, 0, 'a', 'b'}},
        {"negative length", {0xff, 0xff, 0xff, 0xff, 0}},
        // 0x7ffffffc + p + 4 would wrap a 32-bit sum back into range.
        {"length near 2^31", {0xfc, 0xff, 0xff, 0x7f, 1, 2, 3, 4}},
        {"length 2^31 - 1", {0xff, 0xff, 0xff, 0x7f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good record first, so the failing one sits at a non-zero position.
        RecordWriter w;
        w.writeInt(1);
        std::vector<uint8_t> all = bytesOf(w);
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        RecordReader r(all.data(), int(all.size()));
        int32_t v = 0;
        ASSERT_TRUE(r.readInt(v));
        const int pos = r.position();
        // These are marker values that show next() resets both outputs on failure; the pointer
        // must not be dereferenced.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(1);
        int n = 5;
        EXPECT_FALSE(r.next(p, n));
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(n, 0);
        // The position stays at the bad record, so the readCString below meets the same record and
        // fails as well.
        EXPECT_EQ(r.position(), pos);
        CStringA a("keep");
        EXPECT_FALSE(r.readCString(a));
        EXPECT_EQ(a, "keep");
    }
}

TEST(RecordReader, ReadAllAndStringLists) {
    RecordWriter w;
    writeStringList(w, {CString(u"a"), CString(u""), CString(u"bc")});
    w.writeInt(3);  // 4 bytes read as two characters: readAll cannot tell
    RecordReader r(w.data(), w.size());
    // The element already in the list stays at index 0: readAll appends, and it returns the 4
    // strings it added, not the list's size of 5.
    std::vector<CString> out{CString(u"x")};
    EXPECT_EQ(r.readAll(out), 4);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[1], u"a");
    EXPECT_EQ(out[2], u"");
    EXPECT_EQ(out[3], u"bc");
    // The int 3 is stored as 03 00 00 00, which reads as the characters U+0003 and U+0000. The
    // explicit u16string keeps the trailing zero character.
    EXPECT_EQ(out[4], CString(std::u16string{u'\3', u'\0'}));

    // An odd byte count gives length / 2 characters.
    const uint8_t odd[] = {3, 0, 0, 0, 'a', 0, 'b'};
    RecordReader r2(odd, sizeof odd);
    CString s;
    ASSERT_TRUE(r2.readString(s));
    EXPECT_EQ(s, u"a");
}

TEST(RecordReader, ReadBlobCopiesNoMoreThanEitherSide) {
    RecordWriter w;
    w.writeCString("abcdef", 6);
    w.writeCString("ab", 2);
    RecordReader r(w.data(), w.size());
    ByteBuffer small;
    small.resize(3);
    // Three of the six bytes are copied, yet the whole record is consumed; otherwise the next read
    // would not find "ab".
    ASSERT_TRUE(r.readBlob(small));
    EXPECT_EQ(std::memcmp(small.data(), "abc", 3), 0);
    ByteBuffer big;
    big.assign("zzzzz", 5);
    ASSERT_TRUE(r.readBlob(big));
    // Two bytes were copied over five, so the rest of the target keeps its old contents.
    EXPECT_EQ(std::memcmp(big.data(), "abzzz", 5), 0);
}

TEST(ByteBuffer, ResizeAndAssignRefuseOverTheLimit) {
    ByteBuffer b;
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0);
    ASSERT_TRUE(b.assign("abc", 3));
    EXPECT_FALSE(b.resize(ByteBuffer::kMaxResize + 1));
    // A refused resize or assign leaves both the size and the bytes as they were.
    EXPECT_EQ(b.size(), 3);
    EXPECT_FALSE(b.resize(-1));
    std::vector<uint8_t> huge(size_t(ByteBuffer::kMaxResize) + 1, 7);
    EXPECT_FALSE(b.assign(huge.data(), int(huge.size())));
    EXPECT_EQ(b.size(), 3);
    EXPECT_EQ(std::memcmp(b.data(), "abc", 3), 0);
    ASSERT_TRUE(b.resize(ByteBuffer::kMaxResize));
    EXPECT_EQ(b.size(), ByteBuffer::kMaxResize);
    // append has no such limit, but will not overflow the int size.
    ASSERT_TRUE(b.append(huge.data(), int(huge.size())));
    EXPECT_EQ(b.size(), 2 * ByteBuffer::kMaxResize + 1);
    // The length is far beyond what huge holds, so the refusal has to come before a byte is read.
    EXPECT_FALSE(b.append(huge.data(), INT_MAX));
    EXPECT_TRUE(b.append(nullptr, 0));
    EXPECT_EQ(b.size(), 2 * ByteBuffer::kMaxResize + 1);
    b.clear();
    // Cloning an empty buffer gives null, so a caller must check the result before using it.
    EXPECT_EQ(ByteBuffer::cloneBytes(b), nullptr);
    b.append("q", 1);
    auto c = ByteBuffer::cloneBytes(b);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(bytesOf(*c), bytesOf(b));
}

TEST(RecordWriter, RefusesLengthsThatDoNotFit) {
    RecordWriter w;
    EXPECT_FALSE(w.writeCString("x", -1));
    EXPECT_EQ(w.size(), 0);
    // A writer refuses raw bytes even when they are few: without a length in front they would
    // break the record layout.
    EXPECT_FALSE(w.assign("x", 1));
}
