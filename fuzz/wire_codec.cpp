// Arbitrary bytes parsed as a message with every field type, nested and
// repeated fields; what parses must serialise to its computed size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/pb_message.h"

namespace {

struct Leaf : MPBMessage {
    static constexpr PBFieldRecord kFields[] = {{1, "n", kPBSint64, kPBOptional}, {2, "s", kPBString, kPBRepeated}};
    Leaf() : MPBMessage(kFields, 2) {}
    // The cast on the first branch gives the whole conditional the type void*, since int64_t* and
    // the list pointer share no other. Each address must point at storage of the type its kFields
    // entry declares, because void* carries none.
    void* fieldAddress(uint32_t n) override { return n == 1 ? static_cast<void*>(&v) : n == 2 ? &s : nullptr; }
    int64_t v = 0;
    RepeatedPtrField<CString> s;
};

struct Tree : MPBMessage {
    // Numbers are the wire's field numbers and may have gaps, but each needs a matching case in
    // fieldAddress. Fields 17 and 19 lie above 15, so their tags take two bytes.
    static constexpr PBFieldRecord kFields[] = {
        {1, "d", kPBDouble, kPBOptional},   {2, "f", kPBFloat, kPBOptional},    {3, "i64", kPBInt64, kPBOptional},
        {5, "i32", kPBInt32, kPBOptional},  {7, "fx", kPBFixed32, kPBOptional}, {8, "b", kPBBool, kPBOptional},
        {9, "s", kPBString, kPBOptional},   {10, "g", kPBGroup, kPBOptional},   {11, "leaf", kPBMessage, kPBOptional},
        {12, "raw", kPBBytes, kPBOptional}, {17, "z", kPBSint32, kPBOptional},  {19, "kids", kPBMessage, kPBRepeated},
    };
    // The count is passed by hand and must equal the number of kFields entries.
    Tree() : MPBMessage(kFields, 12) {}
    void* fieldAddress(uint32_t n) override {
        switch (n) {
        case 1: return &d;
        case 2: return &f;
        case 3: return &i64;
        case 5: return &i32;
        case 7: return &fx;
        case 8: return &b;
        case 9: return &s;
        case 10: return &g;
        // Converted to the base first, so the void* holds an MPBMessage address whatever the
        // layout of Leaf.
        case 11: return static_cast<MPBMessage*>(&leaf);
        case 12: return &raw;
        case 17: return &z;
        case 19: return &kids;
        }
        return nullptr;
    }
    double d = 0;
    float f = 0;
    int64_t i64 = 0;
    int32_t i32 = 0, z = 0, g = 0;
    uint32_t fx = 0;
    bool b = false;
    CString s;
    Leaf leaf;
    ByteBuffer raw;
    // Tree holds Trees, so the input can nest messages to a depth of its own choosing.
    RepeatedPtrField<Tree> kids;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    MByteArrayStream in(data, int(size), true);
    Tree t;
    if (t.parseFrom(&in)) {
        MOutputStream out;
        MPBCoder coder(&out);
        t.serialize(coder);
        // The size is computed apart from the writing, so a field counted differently from how it
        // is written shows up here.
        if (out.length() != t.getByteSize()) abort();
    }
    return 0;
}
