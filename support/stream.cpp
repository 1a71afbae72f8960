/*
 * Turns raw byte sources into integers, lines, strings and name/value lists, and builds the
 * matching output. On the input side everything rests on the virtual read(): the fixed-size
 * readers loop over it through readFully, while the line readers and copyTo call it directly. A
 * read that fails has already consumed its bytes and nothing is put back, so the caller cannot
 * simply retry with another reader. The memory streams each keep a position that moves forward as
 * bytes are copied out. The output side appends to a single byte string, and writeUtfString
 * produces the count-then-bytes form that readUtfString takes apart.
 */
#include "support/stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "support/name_value.h"

int MInputStream::readFully(uint8_t* buffer, int n) {
    int got = 0;
    while (got < n) {
        int r = read(buffer + got, n - got);
        // Zero and negative results both stop the loop, so the caller sees only a short count and
        // cannot tell a plain end from kStreamError.
        if (r <= 0) break;
        got += r;
    }
    return got;
}

bool MInputStream::readByte(uint8_t& out) { return readFully(&out, 1) == 1; }

bool MInputStream::readInt16BE(int16_t& out) {
    uint8_t b[2];
    if (readFully(b, 2) != 2) return false;
    // The bytes FF FE give 0xFFFE, which becomes -2 as a signed value. On a short read out keeps
    // its old value.
    out = int16_t(uint16_t(b[0] << 8 | b[1]));
    return true;
}

bool MInputStream::readInt32BE(int32_t& out) {
    uint8_t b[4];
    if (readFully(b, 4) != 4) return false;
    // The bytes are widened to unsigned before shifting, because a first byte of 0x80 or more
    // shifted by 24 as an int would run into the sign bit.
    out = int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    return true;
}

bool MInputStream::readLine(CString& text, int maxLength) {
    text.Empty();
    std::u16string& s = text.str();
    bool any = false;
    int bytes = 0;
    uint8_t b;
    while (read(&b, 1) == 1) {
        any = true;
        if (b == '\n') return true;
        // CR bytes count towards the cap although they are dropped, so a long run of them cannot
        // go on forever. LF is tested first, so a line of exactly maxLength bytes still passes.
        // The byte that breaks the cap is already consumed.
        if (++bytes > maxLength) return false;
        if (b != '\r') s.push_back(char16_t(b));
    }
    // A last line without LF still counts as a line, and so does an empty one ended by LF.
    return any;
}

bool MInputStream::readUntil(CStringA& text, const char* terminator, int maxLength) {
    text.Empty();
    std::string& s = text.str();
    const std::string_view term(terminator ? terminator : "");
    uint8_t b;
    while (read(&b, 1) == 1) {
        if (int(s.size()) >= maxLength) return false;
        s.push_back(char(b));
        // The terminator counts only when at least one byte stands before it. Then every trailing
        // character that occurs in the terminator goes, not just one copy: with CR LF as
        // terminator, "ab" CR CR LF becomes "ab".
        if (!term.empty() && s.size() > term.size() && std::string_view(s).ends_with(term)) {
            while (!s.empty() && term.find(s.back()) != std::string_view::npos) s.pop_back();
            return true;
        }
    }
    return !s.empty();
}

namespace {

// UTF-8 as the wire strings carry it. A malformed sequence ends the text; a
// four-byte sequence becomes a surrogate pair.
void decodeWireUtf8(const uint8_t* p, int n, std::u16string& out, bool& complete) {
    complete = false;
    int i = 0;
    while (i < n) {
        uint8_t b0 = p[i];
        // The top four bits tell the length: 0 to 7 is ASCII, 12 and 13 start two bytes, 14 three,
        // 15 four. Values 8 to 11 are continuation bytes, which cannot start a character, so they
        // end the text.
        int kind = b0 >> 4;
        if (kind < 8) {
            out.push_back(b0);
            i++;
            continue;
        }
        int len = kind == 12 || kind == 13 ? 2 : kind == 14 ? 3 : kind == 15 ? 4 : 0;
        if (len == 0 || i + len > n) return;
        for (int k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return;
        if (len == 2) {
            out.push_back(char16_t((b0 & 0x1F) << 6 | (p[i + 1] & 0x3F)));
        } else if (len == 3) {
            out.push_back(char16_t((b0 & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F)));
        } else {
            uint32_t cp = uint32_t(b0 & 0x07) << 18 | uint32_t(p[i + 1] & 0x3F) << 12 | uint32_t(p[i + 2] & 0x3F) << 6 |
                          (p[i + 3] & 0x3F);
            // A well-formed sequence with a value outside the four-byte range becomes one
            // replacement character and decoding goes on, unlike broken bytes, which stop it.
            if (cp < 0x10000 || cp > 0x10FFFF) {
                out.push_back(u'\uFFFD');
            } else {
                // F0 9F 98 80 is 0x1F600. Less 0x10000 that leaves 0xF600, whose upper bits 0x3D
                // give D83D and whose lower ten bits 0x200 give DE00.
                cp -= 0x10000;
                out.push_back(char16_t(0xD800 + (cp >> 10)));
                out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
            }
        }
        i += len;
    }
    complete = true;
}

}  // namespace

bool MInputStream::readUtf8(CString& text, int n) {
    if (n < 1) return false;
    std::unique_ptr<uint8_t[]> big;
    uint8_t* buf;
    if (n <= 1024) {
        // The scratch block is made at the first short string and kept for the stream's life.
        // Longer strings get a block of their own that is freed on return.
        if (!scratch_) scratch_ = std::make_unique<uint8_t[]>(1025);
        buf = scratch_.get();
    } else {
        big = std::make_unique<uint8_t[]>(size_t(n));
        buf = big.get();
    }
    // This check comes before text is emptied, so a short read leaves the caller's string as it
    // was.
    if (readFully(buf, n) != n) return false;
    text.Empty();
    bool complete;
    // The complete flag keeps a space followed by broken bytes from being taken for the
    // empty-string mark.
    decodeWireUtf8(buf, n, text.str(), complete);
    // A lone space stands for the empty string on the wire.
    if (complete && text.GetLength() == 1 && text[0] == u' ') text.Empty();
    return true;
}

bool MInputStream::readUtfString(CString& text) {
    uint8_t b[2];
    if (readFully(b, 2) != 2) return false;
    int n = b[0] << 8 | b[1];
    if (n == 0) return true;
    return readUtf8(text, n);
}

bool MInputStream::readNameValuePairs(NameValueList& list) {
    for (;;) {
        CString name, value;
        // Running out of data is the normal way out, so the answer is true even then. A name whose
        // value is missing or cut short is dropped.
        if (!readUtfString(name) || !readUtfString(value)) return true;
        list.add(name, value);
    }
}

std::unique_ptr<uint8_t[]> MInputStream::readAllBytes(int& size, int limit) {
    ByteBuffer all;
    size = 0;
    if (!copyTo(all, limit) || all.size() == 0) return nullptr;
    auto out = std::make_unique<uint8_t[]>(size_t(all.size()));
    std::memcpy(out.get(), all.data(), size_t(all.size()));
    size = all.size();
    return out;
}

bool MInputStream::copyTo(ByteBuffer& out, int limit) {
    uint8_t piece[1024];
    int total = 0;
    for (;;) {
        int n = read(piece, sizeof piece);
        // Must come before the test for n <= 0, since the error code is negative too and would
        // pass for a normal end.
        if (n == kStreamError) return false;
        if (n <= 0) return true;
        // Compares with the room left instead of adding first, so the sum cannot overflow an int.
        if (n > limit - total) return false;
        if (!out.append(piece, n)) return false;
        total += n;
    }
}

int MStreamReader::read(uint8_t* buffer, int count) {
    if (closed_ || !inner_) return kStreamEnd;
    return inner_->read(buffer, count);
}

bool MStreamReader::openFileStream(const char* path, int limit) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    ByteBuffer all;
    uint8_t piece[4096];
    bool ok = true;
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) {
        if (int64_t(all.size()) + int64_t(n) > limit || !all.append(piece, int(n))) {
            ok = false;
            break;
        }
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    if (!ok) return false;
    // The old inner stream is replaced only once the whole file is in memory, so a failed open
    // leaves the reader as it was. A successful one also reopens a closed reader.
    inner_ = std::make_unique<MByteArrayStream>(all.data(), all.size(), true);
    closed_ = false;
    return true;
}

bool MStreamReader::openFileStream(const CString& path, int limit) {
    std::string native = platform::nativePath(path);
    return !native.empty() && openFileStream(native.c_str(), limit);
}

MByteArrayStream::MByteArrayStream(int n) : length_(n > 0 ? n : 0) {
    // The array starts zeroed and has one spare byte, so the data is followed by a zero and a
    // length of 0 still gets a real block.
    data_ = std::make_unique<uint8_t[]>(size_t(length_) + 1);
}

MByteArrayStream::MByteArrayStream(uint8_t* data, int n) : data_(data), length_(data && n > 0 ? n : 0) {}

MByteArrayStream::MByteArrayStream(const void* data, int n, bool) : length_(data && n > 0 ? n : 0) {
    data_ = std::make_unique<uint8_t[]>(size_t(length_) + 1);
    if (length_) std::memcpy(data_.get(), data, size_t(length_));
}

int MByteArrayStream::read(uint8_t* buffer, int count) {
    if (!buffer) return kStreamEnd;
    int left = length_ - pos_;
    if (left <= 0 || count <= 0) return 0;
    int n = count < left ? count : left;
    std::memcpy(buffer, data_.get() + pos_, size_t(n));
    pos_ += n;
    return n;
}

int64_t MByteArrayStream::skip(int64_t count) {
    // The target is clamped to 0..length_, and a negative count moves back: from position 4,
    // skip(-10) goes to 0 and returns -4.
    int64_t to = int64_t(pos_) + count;
    if (to < 0) to = 0;
    if (to > length_) to = length_;
    int64_t moved = to - pos_;
    pos_ = int(to);
    return moved;
}

int MBufferInputStream::read(uint8_t* buffer, int count) {
    int left = source_.size() - pos_;
    // Tested before count, so a drained source answers kStreamEnd even when 0 bytes are asked for.
    // The size is read anew each time, so bytes added to the source later can still be read. The
    // source must outlive this stream.
    if (left < 1) return kStreamEnd;
    if (count <= 0) return 0;
    int n = count < left ? count : left;
    std::memcpy(buffer, source_.data() + pos_, size_t(n));
    pos_ += n;
    return n;
}

int MInputStreamOver::read(uint8_t* buffer, int count) {
    int left = buffer_.size() - pos_;
    if (left <= 0 || count <= 0) return 0;
    int n = count < left ? count : left;
    std::memcpy(buffer, buffer_.data() + pos_, size_t(n));
    pos_ += n;
    return n;
}

void MOutputStream::write(const void* data, int n) {
    if (!data) return;
    if (n < 0) n = int(std::strlen(static_cast<const char*>(data)));
    if (n > 0) buffer_ += std::string_view(static_cast<const char*>(data), size_t(n));
}

void MOutputStream::writeByte(int b) { buffer_ += char(uint8_t(b)); }

void MOutputStream::writeInt16BE(int v) {
    // Only the low 16 bits are written: 300 goes out as 01 2C. The string writers below cap their
    // counts at 65535 for this reason.
    buffer_ += char(uint8_t(v >> 8));
    buffer_ += char(uint8_t(v));
}

void MOutputStream::writeInt32BE(int32_t v) {
    uint32_t u = uint32_t(v);
    const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    buffer_ += std::string_view(b, 4);
}

void MOutputStream::writeUtf8(const CString& text) { buffer_ += std::string_view(text.toUtf8()); }

namespace {

// Cuts UTF-8 text to at most 65535 bytes without splitting a character, so
// a 16-bit length prefix stays true.
size_t fitUtfLength(const std::string& s) {
    size_t n = s.size();
    if (n <= 0xFFFF) return n;
    // s[n] is the first byte to be cut. If it is a continuation byte, the cut moves back to that
    // character's first byte: a three-byte character starting at 65534 is dropped whole and n
    // becomes 65534.
    n = 0xFFFF;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

void MOutputStream::writeUtfString(const CString& text) {
    std::string utf8 = text.toUtf8();
    size_t n = fitUtfLength(utf8);
    writeInt16BE(int(n));
    buffer_ += std::string_view(utf8.data(), n);
}

void MOutputStream::writeUtfChars(const char* text) {
    std::string s(text ? text : "");
    size_t n = fitUtfLength(s);
    writeInt16BE(int(n));
    buffer_ += std::string_view(s.data(), n);
}

void MOutputStream::writeUtfBytes(const void* data, int n) {
    if (!data || n < 0) n = 0;
    // Raw bytes are cut at exactly 65535, with no regard for character boundaries. Null data or a
    // negative n writes a count of 0 and nothing after it.
    if (n > 0xFFFF) n = 0xFFFF;
    writeInt16BE(n);
    if (n > 0) buffer_ += std::string_view(static_cast<const char*>(data), size_t(n));
}
