// The wire codec against protoc: messages encoded by `protoc --encode` from
// tests/fixtures/streams/wire_test.proto decode to the same values and
// re-encode byte-identical. Unknown fields are skipped; false lengths,
// over-long varints and runaway nesting fail cleanly.
#include "support/pb_message.h"

#include <gtest/gtest.h>

#include "common/protoc.h"

namespace {

using vtest::parse;
using vtest::serialize;

// The switch in fieldAddress ties field numbers to members through a void*, so the compiler cannot
// check that the record's type and the member's type agree: kPBInt32 needs an int32_t, kPBString a
// CString.
struct Inner : MPBMessage {
    static constexpr PBFieldRecord kFields[] = {{1, "id", kPBInt32, kPBOptional}, {2, "label", kPBString, kPBOptional}};
    Inner() : MPBMessage(kFields, 2) {}
    void* fieldAddress(uint32_t n) override {
        switch (n) {
        case 1: return &id;
        case 2: return &label;
        }
        return nullptr;
    }
    int32_t id = 0;
    CString label;
};

struct All : MPBMessage {
    static constexpr PBFieldRecord kFields[] = {
        {1, "d", kPBDouble, kPBOptional},       {2, "f", kPBFloat, kPBOptional},
        {3, "i64", kPBInt64, kPBOptional},      {4, "u64", kPBUint64, kPBOptional},
        {5, "i32", kPBInt32, kPBOptional},      {6, "fx64", kPBFixed64, kPBOptional},
        {7, "fx32", kPBFixed32, kPBOptional},   {8, "b", kPBBool, kPBOptional},
        {9, "s", kPBString, kPBOptional},       {11, "inner", kPBMessage, kPBOptional},
        {12, "raw", kPBBytes, kPBOptional},     {13, "u32", kPBUint32, kPBOptional},
        {14, "color", kPBEnum, kPBOptional},    {15, "sf32", kPBSfixed32, kPBOptional},
        {16, "sf64", kPBSfixed64, kPBOptional}, {17, "si32", kPBSint32, kPBOptional},
        {18, "si64", kPBSint64, kPBOptional},   {19, "items", kPBMessage, kPBRepeated},
        {20, "tags", kPBString, kPBRepeated},   {21, "nums", kPBInt32, kPBRepeated},
    };
    // This counts records and is not the highest field number: number 10 is unused, so fields 1 to
    // 21 make 20 records. A field added to kFields needs this count raised and a case in
    // fieldAddress.
    All() : MPBMessage(kFields, 20) {}
    void* fieldAddress(uint32_t n) override {
        switch (n) {
        case 1: return &d;
        case 2: return &f;
        case 3: return &i64;
        case 4: return &u64;
        case 5: return &i32;
        case 6: return &fx64;
        case 7: return &fx32;
        case 8: return &b;
        case 9: return &s;
        // A void* may be cast back only to the pointer type it came from, so the sub-message is
        // converted to its MPBMessage base before the type is lost.
        case 11: return static_cast<MPBMessage*>(&inner);
        case 12: return &raw;
        case 13: return &u32;
        case 14: return &color;
        case 15: return &sf32;
        case 16: return &sf64;
        case 17: return &si32;
        case 18: return &si64;
        case 19: return &items;
        case 20: return &tags;
        case 21: return &nums;
        }
        return nullptr;
    }
    double d = 0;
    float f = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    int32_t i32 = 0;
    uint64_t fx64 = 0;
    uint32_t fx32 = 0;
    bool b = false;
    CString s;
    Inner inner;
    ByteBuffer raw;
    uint32_t u32 = 0;
    int32_t color = 0;
    int32_t sf32 = 0;
    int64_t sf64 = 0;
    int32_t si32 = 0;
    int64_t si64 = 0;
    RepeatedPtrField<Inner> items;
    RepeatedPtrField<CString> tags;
    RepeatedPtrField<int32_t> nums;
};

// A message that holds itself, for the nesting bound.
struct Node : MPBMessage {
    static constexpr PBFieldRecord kFields[] = {{1, "child", kPBMessage, kPBRepeated}};
    Node() : MPBMessage(kFields, 1) {}
    void* fieldAddress(uint32_t n) override { return n == 1 ? &child : nullptr; }
    // A Node cannot hold another Node by value, so the nesting goes through a repeated field.
    RepeatedPtrField<Node> child;
};

std::string protocEncode(const std::string& type, const std::string& text) {
    return vtest::runProtoc("--encode=vorlatest." + type, text, "streams/wire_test.proto");
}

// In a raw literal the backslashes reach protoc unchanged, and protoc turns \303\251 into the two
// UTF-8 bytes of U+00E9. Every singular field is set, even to an empty label, because serialize
// writes unset ones too and the result would then be longer than protoc's.
const char* kFullText = R"(
d: 2.5 f: -1.25 i64: -9000000000 u64: 18446744073709551615 i32: -1 fx64: 1234567890123
fx32: 4000000000 b: true s: "h\303\251llo \360\237\230\200" inner { id: 7 label: "in" }
raw: "\000\001\377" u32: 300 color: NEG sf32: -42 sf64: -4200000000 si32: -3 si64: -5000000000
items { id: 1 label: "a" } items { id: -2 label: "" } tags: "x" tags: "" nums: 0 nums: -1 nums: 150
)";

TEST(PBMessage, DecodesAndReencodesWhatProtocMakes) {
    std::string wire = protocEncode("All", kFullText);
    ASSERT_FALSE(wire.empty());
    All m;
    ASSERT_TRUE(parse(m, wire));
    EXPECT_EQ(m.d, 2.5);
    EXPECT_EQ(m.f, -1.25f);
    EXPECT_EQ(m.i64, -9000000000LL);
    EXPECT_EQ(m.u64, UINT64_MAX);
    EXPECT_EQ(m.i32, -1);
    EXPECT_EQ(m.fx64, 1234567890123ULL);
    EXPECT_EQ(m.fx32, 4000000000u);
    EXPECT_TRUE(m.b);
    EXPECT_EQ(m.s, u"h\u00e9llo \U0001F600");
    EXPECT_EQ(m.inner.id, 7);
    EXPECT_EQ(m.inner.label, u"in");
    // The first raw byte is zero, so a size of 3 shows that bytes fields go by their length and
    // not by a terminator.
    ASSERT_EQ(m.raw.size(), 3);
    EXPECT_EQ(m.raw.data()[2], 0xFF);
    EXPECT_EQ(m.u32, 300u);
    EXPECT_EQ(m.color, -5);
    EXPECT_EQ(m.sf32, -42);
    EXPECT_EQ(m.sf64, -4200000000LL);
    EXPECT_EQ(m.si32, -3);
    EXPECT_EQ(m.si64, -5000000000LL);
    ASSERT_EQ(m.items.size(), 2);
    EXPECT_EQ(m.items.get(1).id, -2);
    ASSERT_EQ(m.tags.size(), 2);
    EXPECT_EQ(m.tags.get(1), u"");
    ASSERT_EQ(m.nums.size(), 3);
    EXPECT_EQ(m.nums.get(2), 150);

    std::string again = serialize(m);
    // protoc writes fields in number order, so equality here pins the order of writing as well as
    // the values.
    EXPECT_TRUE(again == wire);
    EXPECT_EQ(m.getByteSize(), int(wire.size()));
}

TEST(PBMessage, SingularFieldsAreAlwaysWritten) {
    Inner empty;
    // A tag is the field number times 8 plus the wire type: 1 * 8 + 0 = 0x08 and 2 * 8 + 2 = 0x12.
    // The explicit length 4 keeps the zero bytes in the string.
    EXPECT_EQ(serialize(empty), std::string("\x08\x00\x12\x00", 4));  // tag and zero, tag and empty string
    Inner neg;
    neg.id = -1;
    // A negative int32 is sign-extended to 64 bits: nine bytes of 7 bits carry 63 of them and the
    // tenth carries the last.
    EXPECT_EQ(serialize(neg).substr(0, 11), std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11));
    // One tag byte and ten value bytes for id, then two bytes for the empty label.
    EXPECT_EQ(neg.getByteSize(), 13);
    EXPECT_TRUE(serialize(neg) == protocEncode("Inner", "id: -1 label: \"\""));
}

TEST(PBMessage, SkipsUnknownAndMismatchedFields) {
    std::string wire = protocEncode("Inner", "id: 9 label: \"kept\"");
    // Tags above 15 take two bytes: f0 01 is 0x70 + (1 << 7) = 240 = 30 * 8 + 0. Some literals are
    // split because a hex escape swallows the hex digits after it, as in "\x03abc".
    std::string unknown = std::string("\xf0\x01\x96\x01", 4)               // field 30, varint
                          + std::string("\xf9\x01") + std::string(8, 'x')  // field 31, 64-bit
                          + std::string(
                                "\x82\x02\x03"
                                "abc")  // field 32, length-delimited
                          + std::string(
                                "\x8d\x02"
                                "wxyz")  // field 33, 32-bit
                          + std::string(
                                "\x0a\x02"
                                "zz");  // field 1 with the wrong wire type
    Inner m;
    // The unknown block comes on both sides: the first must be skipped to reach the real fields,
    // and the second must not disturb id, although it holds field 1 again as a length-delimited
    // value.
    ASSERT_TRUE(parse(m, unknown + wire + unknown));
    EXPECT_EQ(m.id, 9);
    EXPECT_EQ(m.label, u"kept");

    Inner stops;
    EXPECT_TRUE(parse(stops, std::string("\x08\x05\x00\x08\x06", 5)));  // a zero tag ends the message
    EXPECT_EQ(stops.id, 5);
    Inner later;
    EXPECT_TRUE(parse(later, std::string("\x08\x05\x08\x06", 4)));  // the last occurrence wins
    EXPECT_EQ(later.id, 6);
}

TEST(PBMessage, MalformedInputFailsCleanly) {
    // Each case is parsed as an Inner. The tag f3 01 is field 30 with wire type 3, a group start.
    // The length ff ff ff ff 0f is 4294967295, which is -1 as a signed int, and 80 80 80 80 08 is
    // 8 << 28 = 2^31, also negative there.
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"unknown group", std::string("\xf3\x01", 2), false},
        {"wire type 7", std::string("\x0f", 1), false},
        {"string longer than input",
         std::string("\x12\x05"
                     "ab",
                     4),
         false},
        {"string length 2^32-1",
         std::string("\x12\xff\xff\xff\xff\x0f"
                     "ab",
                     8),
         false},
        {"unknown length 2^31", std::string("\x82\x02\x80\x80\x80\x80\x08", 7), false},
        {"eleven-byte varint", std::string("\x08") + std::string(10, '\xff') + "\x01", false},
        {"ten-byte varint", std::string("\x08") + std::string(9, '\xff') + "\x01", true},
        {"cut varint", std::string("\x08\x80", 2), false},
        {"cut fixed",
         std::string("\xfd\x01"
                     "ab",
                     4),
         false},
    };
    for (const auto& c : cases) {
        Inner m;
        EXPECT_EQ(parse(m, c.bytes), c.ok) << c.name;
    }
    Inner tenBytes;
    parse(tenBytes, std::string("\x08") + std::string(9, '\xff') + "\x01");
    // The ten bytes set all 64 bits, and the low 32 bits of that are -1.
    EXPECT_EQ(tenBytes.id, -1);

    // A sub-message cannot claim more than its parent holds.
    All outer;
    // 5a is field 11, inner; it claims 16 bytes where two remain.
    EXPECT_FALSE(parse(outer, std::string("\x5a\x10\x08\x01", 4)));
    // Bytes above the buffer's 1 MiB limit fail the parse instead of overrunning.
    std::string big = "\x62" + std::string("\x81\x80\x40", 3) + std::string(1048577, 'q');
    All huge;
    // The length bytes 81 80 40 give 1 + (64 << 14) = 1048577, which matches the data present, so
    // it is the size limit that fails the parse and not a short input.
    EXPECT_FALSE(parse(huge, big));
    EXPECT_EQ(huge.raw.size(), 0);
    // Nesting deeper than the reader allows.
    std::string nested;
    // Built from the innermost node outwards: the first pass gives 0a 00, the second 0a 02 0a 00,
    // and so on for 200 levels.
    for (int i = 0; i < 200; ++i) {
        std::string inner = nested;
        nested = "\x0a";
        MOutputStream len;
        // The length has to be a real varint: from the 65th pass on the inner part is 128 bytes or
        // more and needs two length bytes.
        MPBCoder(&len).writeVarint32(uint32_t(inner.size()));
        nested += len.text().str() + inner;
    }
    Node root;
    EXPECT_FALSE(parse(root, nested));
    Node shallow;
    // The same message type at a small depth parses, so the failure above comes from the depth.
    EXPECT_TRUE(parse(shallow, std::string("\x0a\x02\x0a\x00", 4)));
    ASSERT_EQ(shallow.child.size(), 1);
    EXPECT_EQ(shallow.child.get(0).child.size(), 1);
}

TEST(PBMessage, RepeatedField) {
    RepeatedPtrField<Inner> r;
    for (int i = 0; i < 9; ++i) r.Add()->id = i;
    r.RemoveAt(0);
    // An index past the end removes nothing: nine elements less the first leave eight.
    r.RemoveAt(100);
    ASSERT_EQ(r.size(), 8);
    EXPECT_EQ(r.get(0).id, 1);
    r.Clear();
    EXPECT_EQ(r.size(), 0);
    EXPECT_EQ(r.Add()->id, 0);  // a fresh element after Clear
}

}  // namespace
