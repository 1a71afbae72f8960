// Byte buffers and length-prefixed records (see records.h).
#include "support/records.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Takes nothing and reports failure; the assign methods of ByteBuffer and RawByteBuffer below do
// store the bytes.
bool Ibuf::assign(const void*, int) { return false; }

namespace {

void putLE32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

// Puts the value together byte by byte, so p needs no alignment and the host's byte order does not
// matter.
uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// ---- ByteBuffer

bool ByteBuffer::resize(int n) {
    // A refused size leaves the contents as they were.
    if (n < 0 || n > kMaxResize) return false;
    bytes_.resize(size_t(n));
    return true;
}

bool ByteBuffer::assign(const void* bytes, int n) {
    if (n > 0 && !bytes) return false;
    if (!resize(n)) return false;
    if (n > 0) std::memcpy(bytes_.data(), bytes, size_t(n));
    return true;
}

bool ByteBuffer::append(const void* bytes, int n) {
    if (n <= 0) return true;
    // Written as a difference so the test itself cannot overflow; it keeps the total within int.
    // The cap in resize is not applied here.
    if (!bytes || n > INT_MAX - size()) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), p, p + n);
    return true;
}

// An empty source gives null rather than an empty buffer, so callers must test the result.
std::unique_ptr<ByteBuffer> ByteBuffer::cloneBytes(const Ibuf& from) {
    if (from.size() <= 0 || !from.data()) return nullptr;
    return std::make_unique<ByteBuffer>(from.data(), from.size());
}

// ---- RawByteBuffer

bool RawByteBuffer::assign(const void* bytes, int n) {
    if (n < 0 || (n > 0 && !bytes)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    bytes_.assign(p, p + n);
    // New contents are read from the start.
    pos_ = 0;
    return true;
}

// ---- RecordWriter

namespace {
// Room for `more` bytes. Growth stays geometric: reserving the exact size on
// every write would copy the whole record again for each item.
void growFor(std::vector<uint8_t>& v, size_t more) {
    // With size and capacity both 100 and 8 more bytes wanted, this reserves 200, not 108.
    if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, v.capacity() * 2));
}
}  // namespace

// Each record is a 4-byte length, low byte first, then the payload. Zero bytes make a valid empty
// record, for which bytes may be null.
bool RecordWriter::writeBytes(const void* bytes, int n) {
    if (n < 0 || (n > 0 && !bytes)) return false;
    growFor(bytes_, 4 + size_t(n));
    putLE32(bytes_, uint32_t(n));
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (n > 0) bytes_.insert(bytes_.end(), p, p + n);
    return true;
}

bool RecordWriter::writeString(std::u16string_view s) {
    // Keeps the byte count within int: 2^30 units would need 2^31 bytes, one more than int can
    // hold.
    if (s.size() >= (size_t(1) << 30)) return false;
    const int n = int(s.size()) * 2;
    growFor(bytes_, 4 + size_t(n));
    putLE32(bytes_, uint32_t(n));
    for (char16_t c : s) {
        bytes_.push_back(uint8_t(c));
        bytes_.push_back(uint8_t(c >> 8));
    }
    return true;
}

bool RecordWriter::writeString(const CString& s) { return writeString(s.view()); }

bool RecordWriter::writeCString(const char* bytes, int n) { return writeBytes(bytes, n); }

bool RecordWriter::writeInt(int32_t v) {
    putLE32(bytes_, 4);
    putLE32(bytes_, uint32_t(v));
    return true;
}

bool RecordWriter::writeBool(bool v) {
    putLE32(bytes_, 1);
    bytes_.push_back(v ? 1 : 0);
    return true;
}

bool RecordWriter::writeInt64(int64_t v) {
    putLE32(bytes_, 8);
    putLE32(bytes_, uint32_t(uint64_t(v)));
    // The low half went out first, so the payload is one 8-byte little-endian number, as readInt64
    // expects.
    putLE32(bytes_, uint32_t(uint64_t(v) >> 32));
    return true;
}

bool RecordWriter::writeBlob(const Ibuf& buf) {
    const int n = buf.size();
    if (n < 0) return false;
    return writeBytes(buf.data(), n);
}

// No count is stored. readAll takes records until none is left, so anything written after the list
// would be read as further strings.
void writeStringList(RecordWriter& writer, const std::vector<CString>& strings) {
    for (const CString& s : strings) writer.writeString(s);
}

// ---- RecordReader

bool RecordReader::next(const uint8_t*& payload, int& length) {
    // On failure the payload is null, the length 0 and pos_ unchanged. On success the payload
    // points into the buffer itself, so it must be used before the contents change.
    payload = nullptr;
    length = 0;
    const int s = size();
    const int p = pos_;
    // Written as differences so a huge stored length cannot wrap the sum.
    if (p < 0 || p > s || s - p < 4) return false;
    const int32_t len = int32_t(getLE32(bytes_.data() + p));
    // A stored length of 2^31 or more turns negative and is refused. With 10 bytes in all and pos_
    // at 0, a length of 6 just fits and 7 fails.
    if (len < 0 || len > s - p - 4) return false;
    payload = bytes_.data() + p + 4;
    length = len;
    pos_ = p + 4 + len;
    return true;
}

bool RecordReader::readString(CString& out) {
    const uint8_t* p;
    int n;
    if (!next(p, n)) return false;
    // An odd last byte is dropped: a 5-byte record gives two characters, and the whole record
    // counts as read.
    std::u16string s(size_t(n / 2), u'\0');
    for (int i = 0; i < n / 2; ++i) s[size_t(i)] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
    out = CString(std::move(s));
    return true;
}

bool RecordReader::readWideString(CString& out) {
    const int at = pos_;
    const uint8_t* p;
    int n;
    if (!next(p, n)) return false;
    if (n % 2) {
        // Unlike readString, an odd length is refused and the position put back, so the same
        // record can be read as another type.
        pos_ = at;
        return false;
    }
    std::u16string s(size_t(n / 2), u'\0');
    for (int i = 0; i < n / 2; ++i) s[size_t(i)] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
    out = CString(std::move(s));
    return true;
}

bool RecordReader::readExact(int width, const uint8_t*& payload) {
    const int at = pos_;
    int n;
    if (!next(payload, n)) return false;
    if (n == width) return true;
    // Goes back to the start of the record, so a caller can try another width after a mismatch.
    pos_ = at;
    return false;
}

bool RecordReader::readExactInt(int32_t& out) {
    const uint8_t* p;
    if (!readExact(4, p)) return false;
    out = int32_t(getLE32(p));
    return true;
}

bool RecordReader::readCString(CStringA& out) {
    const uint8_t* p;
    int n;
    if (!next(p, n)) return false;
    out = CStringA(std::string(reinterpret_cast<const char*>(p), size_t(n)));
    return true;
}

bool RecordReader::readInt(int32_t& out) {
    const uint8_t* p;
    int n;
    if (!next(p, n)) return false;
    // A record of another length is consumed and gives 0 with a true result; readExactInt is the
    // one that reports the mismatch.
    out = n == 4 ? int32_t(getLE32(p)) : 0;
    return true;
}

bool RecordReader::readInt64(int64_t& out) {
    const uint8_t* p;
    int n;
    if (!next(p, n)) return false;
    out = n == 8 ? int64_t(uint64_t(getLE32(p)) | uint64_t(getLE32(p + 4)) << 32) : 0;
    return true;
}

bool RecordReader::readBool(bool& out) {
    const uint8_t* p;
    int n;
    if (!next(p, n)) return false;
    // Anything but a single nonzero byte reads as false, and the record is still consumed.
    out = n == 1 && p[0] != 0;
    return true;
}

bool RecordReader::readBlob(ByteBuffer& target) {
    const uint8_t* p;
    int n;
    if (!next(p, n)) return false;
    // The target keeps its size, so it must be sized beforehand. With 16 bytes of room and a
    // 20-byte record, 16 are copied and the position moves past all 20; a shorter record leaves
    // the rest of the target untouched.
    const int copy = n < target.size() ? n : target.size();
    if (copy > 0) std::memcpy(target.data(), p, size_t(copy));
    return true;
}

// Appends to out without clearing it, and stops at the end or at the first record next refuses;
// the count covers only the strings added here.
int RecordReader::readAll(std::vector<CString>& out) {
    int count = 0;
    CString s;
    while (readString(s)) {
        out.push_back(s);
        ++count;
    }
    return count;
}
