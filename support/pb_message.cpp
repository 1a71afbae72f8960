/*
 * Reads and writes protobuf-encoded messages, driven by each message's field table. On reading,
 * parseFrom gets a tag from PBReader, finds its number in the table, asks fieldAddress for the
 * member and lets readValue fill it, which recurses into parseFrom for a sub-message. The reader's
 * limit_ and depth are shared by that whole recursion, so a successful beginMessage needs its
 * endMessage. On writing, serialize walks the table and writeValue feeds MPBCoder; getByteSize
 * must count exactly what serialize puts out, because a sub-message's length goes ahead of its
 * body.
 */
#include "support/pb_message.h"

#include <cstring>
#include <string>

// The result also serves as a filter: -1 can never equal the three tag bits parseFrom compares it
// with, so a field of unknown type is skipped on reading, and serialize and getByteSize leave it
// out.
int pbWireType(int type) {
    switch (type) {
    case kPBDouble:
    case kPBFixed64:
    case kPBSfixed64: return 1;
    case kPBFloat:
    case kPBFixed32:
    case kPBSfixed32: return 5;
    case kPBInt64:
    case kPBUint64:
    case kPBInt32:
    case kPBBool:
    case kPBUint32:
    case kPBEnum:
    case kPBSint32:
    case kPBSint64: return 0;
    case kPBString:
    case kPBMessage:
    case kPBBytes: return 2;
    case kPBGroup: return 3;
    default: return -1;
    }
}

// ---- reading ----

bool PBReader::readOne(uint8_t& b) {
    if (limit_ == 0 || !stream_) return false;
    if (stream_->readFully(&b, 1) != 1) return false;
    // At the top level limit_ stays -1, meaning no limit, so only a positive value is counted
    // down.
    if (limit_ > 0) limit_--;
    return true;
}

bool PBReader::readRaw(uint8_t* p, uint32_t n) {
    if (n == 0) return true;
    if (!stream_ || (limit_ >= 0 && n > limit_)) return false;
    if (stream_->readFully(p, int(n)) != int(n)) return false;
    if (limit_ > 0) limit_ -= n;
    return true;
}

// Input that ends before the first byte is a normal end and gives true with tag 0; input that ends
// inside a tag gives false. The low three bits are the wire type, the rest the field number: 0x1A
// is 26, so field 3 with wire type 2.
bool PBReader::readTag(uint32_t& tag) {
    tag = 0;
    lastTag_ = 0;
    uint8_t b;
    if (!readOne(b)) return true;  // the end of the input or of the sub-message
    uint32_t v = b & 0x7F;
    // Like readVarint32: five bytes count, up to five more are dropped.
    for (int i = 1; b & 0x80; ++i) {
        if (i == 10 || !readOne(b)) return false;
        if (i < 5) v |= uint32_t(b & 0x7F) << (7 * i);
    }
    tag = v;
    lastTag_ = v;
    return true;
}

// Each byte carries seven bits, lowest group first, and its top bit says that another follows: AC
// 02 gives 44 + (2 << 7) = 300. Ten bytes are accepted because a negative int32 is sent
// sign-extended to that length; only the first five reach the result. On failure out is left
// alone.
bool PBReader::readVarint32(uint32_t& out) {
    uint64_t v = 0;
    uint8_t b;
    for (int i = 0; i < 10; ++i) {
        if (!readOne(b)) return false;
        if (i < 5) v |= uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            out = uint32_t(v);
            return true;
        }
    }
    return false;
}

bool PBReader::readVarint64(uint64_t& out) {
    uint64_t v = 0;
    uint8_t b;
    for (int i = 0; i < 10; ++i) {
        if (!readOne(b)) return false;
        v |= uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            out = v;
            return true;
        }
    }
    return false;
}

bool PBReader::readFixed32(uint32_t& out) {
    uint8_t b[4];
    if (!readRaw(b, 4)) return false;
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool PBReader::readFixed64(uint64_t& out) {
    uint8_t b[8];
    if (!readRaw(b, 8)) return false;
    out = 0;
    for (int i = 7; i >= 0; --i) out = out << 8 | b[i];
    return true;
}

bool PBReader::readLength(uint32_t& n) {
    if (!readVarint32(n)) return false;
    if (n > kMaxLength) return false;
    if (limit_ >= 0 && n > limit_) return false;
    return true;
}

bool PBReader::readBytes(ByteBuffer& out, uint32_t n) {
    if (limit_ >= 0 && n > limit_) return false;
    if (!out.resize(int(n > uint32_t(INT32_MAX) ? INT32_MAX : n)) || out.size() != int(n)) {
        out.clear();
        return false;
    }
    if (n && !readRaw(out.data(), n)) {
        out.clear();
        return false;
    }
    return true;
}

bool PBReader::readString(CString& out, uint32_t n) {
    if (n > kMaxLength || (limit_ >= 0 && n > limit_)) return false;
    // Grown as the bytes arrive, so a false length costs no large allocation.
    std::string bytes;
    uint8_t piece[4096];
    while (bytes.size() < n) {
        uint32_t take = n - uint32_t(bytes.size());
        if (take > sizeof piece) take = sizeof piece;
        if (!readRaw(piece, take)) return false;
        bytes.append(reinterpret_cast<char*>(piece), take);
    }
    out = CString::fromUtf8(bytes);
    return true;
}

bool PBReader::skipBytes(uint64_t n) {
    if (limit_ >= 0 && n > uint64_t(limit_)) return false;
    uint8_t piece[4096];
    while (n > 0) {
        uint32_t take = n < sizeof piece ? uint32_t(n) : uint32_t(sizeof piece);
        if (!readRaw(piece, take)) return false;
        n -= take;
    }
    return true;
}

// The wire type alone tells where a value ends. Group tags (3 and 4) and the unassigned 6 and 7
// give false, which makes parseFrom give up on the message.
bool PBReader::skipField(uint32_t tag) {
    uint64_t v64;
    uint32_t n;
    switch (tag & 7) {
    case 0: return readVarint64(v64);
    case 1: return skipBytes(8);
    case 2: return readLength(n) && skipBytes(n);
    case 5: return skipBytes(4);
    default: return false;
    }
}

// Sets saved to what the outer message has left after these n bytes, or -1 at the top level: with
// 100 left and n = 30, saved is 70 and limit_ becomes 30. On failure nothing has changed, and
// endMessage must not be called.
bool PBReader::beginMessage(uint32_t n, int64_t& saved) {
    if (limit_ >= 0 && n > limit_) return false;
    // Bounds the recursion, and with it the stack: 64 nested levels pass, the 65th fails.
    if (depth >= kMaxDepth) return false;
    saved = limit_ >= 0 ? limit_ - n : -1;
    limit_ = n;
    depth++;
    return true;
}

// Must run even when the sub-message failed to parse. The skip comes before the restore because
// limit_ still holds the inner remainder: after 25 of 30 bytes, 5 are skipped.
bool PBReader::endMessage(int64_t saved) {
    depth--;
    bool ok = skipBytes(uint64_t(limit_));  // a tag of 0 may have ended it early
    limit_ = saved;
    return ok;
}

// ---- the message ----

namespace {

// These casts are unchecked: the type in a field's table record must match the C++ type of the
// member fieldAddress returns, or memory is read and written as the wrong type.
template <class T>
T& as(void* p) {
    return *static_cast<T*>(p);
}
template <class T>
const T& as(const void* p) {
    return *static_cast<const T*>(p);
}

// Gives numbers near zero short varints whatever their sign: 0, -1, 1, -2 become 0, 1, 2, 3. For a
// negative n the right shift yields all ones, which flips every bit of the doubled value.
uint32_t zigzag32(int32_t n) { return (uint32_t(n) << 1) ^ uint32_t(n >> 31); }
uint64_t zigzag64(int64_t n) { return (uint64_t(n) << 1) ^ uint64_t(n >> 63); }

}  // namespace

bool MPBMessage::readValue(PBReader& r, const PBFieldRecord& f, void* m) {
    uint32_t v32;
    uint64_t v64;
    switch (f.type) {
    case kPBInt32:
    case kPBEnum:
        if (!r.readVarint64(v64)) return false;
        as<int32_t>(m) = int32_t(uint32_t(v64));
        return true;
    case kPBUint32:
        if (!r.readVarint32(v32)) return false;
        as<uint32_t>(m) = v32;
        return true;
    case kPBSint32:
        if (!r.readVarint32(v32)) return false;
        // Undoes zigzag32: for 3 the half is 1 and the mask -1, and 1 ^ -1 = -2.
        as<int32_t>(m) = int32_t(v32 >> 1) ^ -int32_t(v32 & 1);
        return true;
    case kPBInt64:
    case kPBUint64:
        if (!r.readVarint64(v64)) return false;
        as<uint64_t>(m) = v64;
        return true;
    case kPBSint64:
        if (!r.readVarint64(v64)) return false;
        as<int64_t>(m) = int64_t(v64 >> 1) ^ -int64_t(v64 & 1);
        return true;
    case kPBBool:
        if (!r.readVarint64(v64)) return false;
        as<bool>(m) = v64 != 0;
        return true;
    case kPBFixed32:
    case kPBSfixed32:
    case kPBFloat:
        if (!r.readFixed32(v32)) return false;
        std::memcpy(m, &v32, 4);
        return true;
    case kPBFixed64:
    case kPBSfixed64:
    case kPBDouble:
        if (!r.readFixed64(v64)) return false;
        std::memcpy(m, &v64, 8);
        return true;
    case kPBString: return r.readLength(v32) && r.readString(as<CString>(m), v32);
    case kPBBytes: return r.readLength(v32) && r.readBytes(as<ByteBuffer>(m), v32);
    case kPBMessage: {
        int64_t saved;
        if (!r.readLength(v32) || !r.beginMessage(v32, saved)) return false;
        bool ok = static_cast<MPBMessage*>(m)->parseFrom(r);
        // endMessage stands first so that it runs even after a failed parse; with ok in front,
        // limit_ and depth would keep their inner values.
        return r.endMessage(saved) && ok;
    }
    default: return true;  // groups and unknown types are accepted without reading
    }
}

// Fields may come in any order. A scalar that appears twice keeps the last value, and a repeated
// field gains an element each time. Nothing is cleared first, so values already in the message
// stay unless the input replaces them.
bool MPBMessage::parseFrom(PBReader& r) {
    for (;;) {
        uint32_t tag;
        if (!r.readTag(tag)) return false;
        if (tag == 0) return true;
        const uint32_t number = tag >> 3;
        const PBFieldRecord* f = nullptr;
        for (int i = 0; i < count_; ++i)
            if (table_[i].number == number) {
                f = &table_[i];
                break;
            }
        // A known number with a different wire type is handled like an unknown field, since
        // readValue would misread its bytes; a varint field arriving length-delimited is skipped,
        // for example.
        void* member = f && pbWireType(f->type) == int(tag & 7) ? fieldAddress(number) : nullptr;
        if (!member) {
            if (!r.skipField(tag)) return false;
            continue;
        }
        // The element is added before its value is read, so a failed read leaves it at the end of
        // the field.
        if (f->label == kPBRepeated) member = static_cast<GenericRepeatedField*>(member)->addRaw();
        if (!readValue(r, *f, member)) return false;
    }
}

void MPBMessage::writeValue(MPBCoder& c, const PBFieldRecord& f, const void* m) const {
    switch (f.type) {
    case kPBInt32:
    case kPBEnum: c.writeInt32(as<int32_t>(m)); break;
    case kPBUint32: c.writeVarint32(as<uint32_t>(m)); break;
    case kPBSint32: c.writeVarint32(zigzag32(as<int32_t>(m))); break;
    case kPBInt64:
    case kPBUint64: c.writeVarint64(as<uint64_t>(m)); break;
    case kPBSint64: c.writeVarint64(zigzag64(as<int64_t>(m))); break;
    case kPBBool: c.writeVarint32(as<bool>(m) ? 1 : 0); break;
    case kPBFixed32:
    case kPBSfixed32:
    case kPBFloat: {
        uint32_t v;
        std::memcpy(&v, m, 4);
        c.writeFixed32(v);
        break;
    }
    case kPBFixed64:
    case kPBSfixed64:
    case kPBDouble: {
        uint64_t v;
        std::memcpy(&v, m, 8);
        c.writeFixed64(v);
        break;
    }
    case kPBString: {
        std::string utf8 = as<CString>(m).toUtf8();
        c.writeVarint32(uint32_t(utf8.size()));
        c.writeString(utf8);
        break;
    }
    case kPBBytes: {
        const ByteBuffer& b = as<ByteBuffer>(m);
        c.writeVarint32(uint32_t(b.size()));
        c.writeByteBuffer(b);
        break;
    }
    case kPBMessage: {
        const MPBMessage* sub = static_cast<const MPBMessage*>(m);
        // The body is measured before it is written; each nested level is measured again when its
        // own turn comes.
        c.writeVarint32(uint32_t(sub->getByteSize()));
        sub->serialize(c);
        break;
    }
    default: break;
    }
}

// Counts what writeValue puts out for the same field, without the tag. The two switches must
// change together, or a sub-message's length no longer matches its body.
int MPBMessage::valueSize(const PBFieldRecord& f, const void* m) const {
    switch (f.type) {
    case kPBInt32:
    case kPBEnum: return MPBCoder::varintSizeInt32(as<int32_t>(m));
    case kPBUint32: return MPBCoder::varintSize32(as<uint32_t>(m));
    case kPBSint32: return MPBCoder::varintSize32(zigzag32(as<int32_t>(m)));
    case kPBInt64:
    case kPBUint64: return MPBCoder::varintSize64(as<uint64_t>(m));
    case kPBSint64: return MPBCoder::varintSize64(zigzag64(as<int64_t>(m)));
    case kPBBool: return 1;
    case kPBFixed32:
    case kPBSfixed32:
    case kPBFloat: return 4;
    case kPBFixed64:
    case kPBSfixed64:
    case kPBDouble: return 8;
    case kPBString: {
        int n = int(as<CString>(m).toUtf8().size());
        return MPBCoder::varintSize32(uint32_t(n)) + n;
    }
    case kPBBytes: {
        int n = as<ByteBuffer>(m).size();
        return MPBCoder::varintSize32(uint32_t(n)) + n;
    }
    case kPBMessage: {
        int n = static_cast<const MPBMessage*>(m)->getByteSize();
        return MPBCoder::varintSize32(uint32_t(n)) + n;
    }
    default: return 0;
    }
}

// Goes in table order and makes no presence test: a singular field with a member is written even
// when it is zero or empty, while an empty repeated field puts out nothing.
bool MPBMessage::serialize(MPBCoder& c) const {
    for (int i = 0; i < count_; ++i) {
        const PBFieldRecord& f = table_[i];
        int wire = pbWireType(f.type);
        const void* member = fieldAddress(f.number);
        if (!member || wire < 0 || wire == 3) continue;  // groups are not written
        if (f.label == kPBRepeated) {
            auto* rep = static_cast<const GenericRepeatedField*>(member);
            for (int k = 0; k < rep->size(); ++k) {
                // Each element gets its own tag, the unpacked form that parseFrom reads back one
                // element at a time.
                c.writeTag(f.number, wire);
                writeValue(c, f, rep->getRaw(k));
            }
        } else {
            c.writeTag(f.number, wire);
            writeValue(c, f, member);
        }
    }
    return true;
}

int MPBMessage::getByteSize() const {
    int total = 0;
    for (int i = 0; i < count_; ++i) {
        const PBFieldRecord& f = table_[i];
        int wire = pbWireType(f.type);
        const void* member = fieldAddress(f.number);
        if (!member || wire < 0 || wire == 3) continue;
        // The tag is a varint too, so its size grows with the number: field 15 takes one byte,
        // field 16 (16 << 3 = 128) takes two.
        int tagSize = MPBCoder::varintSize32(f.number << 3 | uint32_t(wire));
        if (f.label == kPBRepeated) {
            auto* rep = static_cast<const GenericRepeatedField*>(member);
            for (int k = 0; k < rep->size(); ++k) total += tagSize + valueSize(f, rep->getRaw(k));
        } else {
            total += tagSize + valueSize(f, member);
        }
    }
    return total;
}

// ---- writing ----

void MPBCoder::writeVarint32(uint32_t v) {
    if (v < 0x80) {
        out_->writeByte(int(v));
        return;
    }
    writeVarint64(v);
}

void MPBCoder::writeVarint64(uint64_t v) {
    uint8_t b[10];
    int n = 0;
    while (v >= 0x80) {
        // Keeps the low seven bits and marks that more follow: 300 gives AC, then 02.
        b[n++] = uint8_t(v | 0x80);
        v >>= 7;
    }
    b[n++] = uint8_t(v);
    out_->write(b, n);
}

void MPBCoder::writeFixed32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out_->write(b, 4);
}

void MPBCoder::writeFixed64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    out_->write(b, 8);
}

// Seven bits fit in a byte, so 127 takes one and 128 two. This must agree with what writeVarint32
// emits.
int MPBCoder::varintSize32(uint32_t v) {
    return v < (1u << 7) ? 1 : v < (1u << 14) ? 2 : v < (1u << 21) ? 3 : v < (1u << 28) ? 4 : 5;
}

int MPBCoder::varintSize64(uint64_t v) {
    int n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}
