// Byte buffers and length-prefixed records.
//
// Everything the program stores of its own (settings, bookmarks, history,
// download lists, cache index entries) is a flat list of records: a 4-byte
// little-endian signed length followed by that many payload bytes. Records
// carry no type tag; writer and reader agree on the order. RecordWriter
// appends records, RecordReader walks them and stops cleanly at the first
// record that is cut short or claims more bytes than remain.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cstring.h"

// A read-only view of some bytes, plus an optional way to replace them.
class Ibuf {
public:
    virtual ~Ibuf() = default;
    // The first byte, or null when the buffer is empty.
    virtual const uint8_t* data() const = 0;
    virtual int size() const = 0;
    // Replaces the content; buffers that cannot be assigned answer false.
    virtual bool assign(const void* bytes, int n);
};

// A growable byte vector.
class ByteBuffer : public Ibuf {
public:
    // resize() and assign() refuse sizes above this; append() does not.
    static constexpr int kMaxResize = 1048576;

    ByteBuffer() = default;
    ByteBuffer(const void* bytes, int n) { append(bytes, n); }

    const uint8_t* data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint8_t* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
    int size() const override { return int(bytes_.size()); }

    // Both return false and leave the buffer as it was when n is negative or
    // above kMaxResize, so a caller never writes n bytes into a smaller buffer.
    bool assign(const void* bytes, int n) override;
    bool resize(int n);
    // Grows by n and copies. Nothing for n <= 0; false (and nothing) when the
    // size would no longer fit in an int or bytes is null.
    bool append(const void* bytes, int n);
    void clear() { bytes_.clear(); }

    // A new copy of any buffer's bytes, null when it is empty.
    static std::unique_ptr<ByteBuffer> cloneBytes(const Ibuf& from);

private:
    std::vector<uint8_t> bytes_;
};

// A byte vector with a read position: the storage that RecordReader walks.
class RawByteBuffer : public Ibuf {
public:
    RawByteBuffer() = default;
    RawByteBuffer(const void* bytes, int n) { assign(bytes, n); }

    const uint8_t* data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    int size() const override { return int(bytes_.size()); }
    // Copies the bytes and rewinds the read position. False for n < 0 or a
    // null pointer with n > 0.
    bool assign(const void* bytes, int n) override;

    int position() const { return pos_; }

protected:
    std::vector<uint8_t> bytes_;
    int pos_ = 0;
};

// Appends records. Every write returns true unless the value cannot be
// represented (a byte length that does not fit the signed 32-bit field).
class RecordWriter : public Ibuf {
public:
    RecordWriter() { bytes_.reserve(1024); }

    const uint8_t* data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    int size() const override { return int(bytes_.size()); }

    // UTF-16LE code units, no terminator; false with nothing written for
    // 2^30 characters or more.
    bool writeString(const CString& s);
    bool writeString(std::u16string_view s);
    // The bytes as they stand; false for a negative length.
    bool writeCString(const char* bytes, int n);
    bool writeCString(const CStringA& s) { return writeCString(s.GetString(), s.GetLength()); }
    bool writeInt(int32_t v);
    bool writeBool(bool v);
    // Low 32 bits first, then high 32 bits, both little-endian.
    bool writeInt64(int64_t v);
    bool writeBlob(const Ibuf& buf);
    // One record of raw bytes (the common body of the writers above).
    bool writeBytes(const void* bytes, int n);

    void clear() { bytes_.clear(); }

private:
    std::vector<uint8_t> bytes_;
};

// Every string of the list as a wide-string record, in order, with no count.
void writeStringList(RecordWriter& writer, const std::vector<CString>& strings);

// Reads records back in the order they were written. A failed read (the data
// ends inside a length field, a negative length, or a length past the end)
// leaves the position and the output untouched: callers treat it as the end
// of the stored data.
class RecordReader : public RawByteBuffer {
public:
    RecordReader() = default;
    RecordReader(const void* bytes, int n) : RawByteBuffer(bytes, n) {}

    // The next record's payload and length; false at the end or on a corrupt
    // length.
    bool next(const uint8_t*& payload, int& length);

    bool readString(CString& out);
    // The stored forms of the user's lists are strict about widths: a string
    // record of an odd byte count, or a record of another width than asked,
    // fails and leaves the position where it was.
    bool readWideString(CString& out);
    bool readExact(int width, const uint8_t*& payload);
    bool readExactInt(int32_t& out);
    bool readCString(CStringA& out);
    // A record of the wrong width reads as 0 but still counts as read, so the
    // reader stays aligned on the record that follows.
    bool readInt(int32_t& out);
    bool readInt64(int64_t& out);
    bool readBool(bool& out);
    // Copies at most target.size() bytes of the next record into the target,
    // which the caller sized beforehand; never more than the record holds.
    bool readBlob(ByteBuffer& target);
    // Appends wide-string records to the list until the data ends; answers
    // how many were read.
    int readAll(std::vector<CString>& out);
};
