// Byte streams: the input family every reader of bytes goes through, and the
// growable output buffer request bodies are built in.
//
// An input stream's read() delivers at most the count asked for and may
// deliver fewer (network streams hand out what has arrived); the helpers here
// loop until they have what they need, so a short read is a failure, never a
// stale value. Multi-byte integers are big-endian (network order). Every line
// or body reader takes a cap, so hostile input cannot grow memory unbounded.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cstring.h"
#include "support/records.h"

class NameValueList;

// Results of MInputStream::read besides a byte count.
constexpr int kStreamEnd = -1;    // no more data
constexpr int kStreamError = -2;  // the data is corrupt or cut short (see the stream's own status)

class MInputStream {
public:
    // Caps for the line and body readers.
    static constexpr int kMaxLine = 16384;
    static constexpr int kMaxBody = 16 * 1024 * 1024;

    MInputStream() = default;
    MInputStream(const MInputStream&) = delete;
    MInputStream& operator=(const MInputStream&) = delete;
    virtual ~MInputStream() = default;

    // At most count bytes into buffer; the number delivered, or 0 / a negative
    // value at the end (kStreamError when the stream knows its data is bad).
    virtual int read(uint8_t* buffer, int count) = 0;
    // Skips up to count bytes; the number skipped (0 when not supported).
    virtual int64_t skip(int64_t count) {
        (void)count;
        return 0;
    }
    virtual void close() {}
    // Hands the whole remaining body to out in one go; 0 when the stream
    // cannot (only the socket connection can).
    virtual int copyBody(ByteBuffer& out) {
        (void)out;
        return 0;
    }

    // Reads until n bytes arrived or the stream ended; the count delivered.
    int readFully(uint8_t* buffer, int n);

    bool readByte(uint8_t& out);
    bool readInt16BE(int16_t& out);
    bool readInt32BE(int32_t& out);
    // One line: LF ends it, CR is dropped, each other byte becomes one
    // character of the same value (Latin-1, so the bytes stay recoverable).
    // False at the end with nothing collected, or when the line passes
    // maxLength bytes (the rest of that line is left unread).
    bool readLine(CString& text, int maxLength = kMaxLine);
    // Bytes up to the terminator (whose trailing characters are removed);
    // see the source for the exact rule. False when the line passes
    // maxLength bytes.
    bool readUntil(CStringA& text, const char* terminator, int maxLength = kMaxLine);
    // Exactly n bytes decoded as UTF-8; false when fewer arrive. A malformed
    // sequence ends the text (what came before it is kept).
    bool readUtf8(CString& text, int n);
    // A 16-bit big-endian byte count, then readUtf8 of that many bytes. A
    // count of 0 leaves text as it was and succeeds.
    bool readUtfString(CString& text);
    // Name and value strings until the data ends; each record starts from
    // empty strings so an empty value never repeats the previous one.
    bool readNameValuePairs(NameValueList& list);
    // The rest of the stream in a new array (null and size 0 when empty or
    // when it holds more than limit bytes).
    std::unique_ptr<uint8_t[]> readAllBytes(int& size, int limit = kMaxBody);
    // Appends the rest of the stream to out; false when it would pass limit
    // bytes (what fitted stays appended) or the stream reported an error.
    bool copyTo(ByteBuffer& out, int limit = kMaxBody);

protected:
    std::unique_ptr<uint8_t[]> scratch_;  // 1025 bytes, reused by readUtf8
};

// Forwards to an owned inner stream until closed.
class MStreamReader : public MInputStream {
public:
    explicit MStreamReader(MInputStream* inner = nullptr) : inner_(inner) {}
    int read(uint8_t* buffer, int count) override;
    int64_t skip(int64_t count) override { return inner_ ? inner_->skip(count) : 0; }
    void close() override { closed_ = true; }
    // Reads the whole file (at most limit bytes) and reads from a memory copy.
    bool openFileStream(const char* nativePath, int limit = kMaxBody);
    // The same for a device path ("\\My Documents\\x") or a native one.
    bool openFileStream(const CString& path, int limit = kMaxBody);

private:
    std::unique_ptr<MInputStream> inner_;
    bool closed_ = false;
};

// Reads an owned block of memory; 0 at the end.
class MByteArrayStream : public MInputStream {
public:
    explicit MByteArrayStream(int n);                      // allocates n bytes for the caller to fill
    MByteArrayStream(uint8_t* data, int n);                // takes ownership of a new[] block
    MByteArrayStream(const void* data, int n, bool copy);  // copies the bytes
    int read(uint8_t* buffer, int count) override;
    int64_t skip(int64_t count) override;
    int length() const { return length_; }
    uint8_t* data() { return data_.get(); }
    int position() const { return pos_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    int length_ = 0;
    int pos_ = 0;
};

// Reads a ByteBuffer it does not own; -1 at the end.
class MBufferInputStream : public MInputStream {
public:
    explicit MBufferInputStream(const Ibuf& source) : source_(source) {}
    int read(uint8_t* buffer, int count) override;

private:
    const Ibuf& source_;
    int pos_ = 0;
};

// A stream over its own ByteBuffer, which callers fill first; 0 at the end.
class MInputStreamOver : public MInputStream {
public:
    ByteBuffer& buffer() { return buffer_; }
    int read(uint8_t* buffer, int count) override;

private:
    ByteBuffer buffer_;
    int pos_ = 0;
};

// A growable 8-bit output buffer with big-endian writers. The size limit is
// advisory: only fits() reads it.
class MOutputStream : public Ibuf {
public:
    explicit MOutputStream(int limit = 1024) : limit_(limit) {}

    const uint8_t* data() const override {
        return buffer_.IsEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(buffer_.GetString());
    }
    int size() const override { return buffer_.GetLength(); }
    int length() const { return buffer_.GetLength(); }
    const CStringA& text() const { return buffer_; }

    // n < 0: the NUL-terminated length of data.
    void write(const void* data, int n);
    void writeByte(int b);
    void writeInt16BE(int v);
    void writeInt32BE(int32_t v);
    void writeUtf8(const CString& text);
    void writeString(const CStringA& text) { buffer_ += text; }
    // 16-bit big-endian byte count, then the bytes. Texts longer than 65535
    // bytes are cut at a character boundary so the count stays true.
    void writeUtfString(const CString& text);
    void writeUtfChars(const char* text);
    void writeUtfBytes(const void* data, int n);
    void writeUtfStringPair(const CString& name, const CString& value) {
        writeUtfString(name);
        writeUtfString(value);
    }
    // Formatted text, no length cap.
    template <class... A>
    void printf(const char* pattern, const A&... args) {
        buffer_.AppendFormat(pattern, args...);
    }
    bool fits(int n) const { return int64_t(length()) + n <= limit_; }

private:
    int limit_;
    CStringA buffer_;
};
