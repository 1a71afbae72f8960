// The protobuf-style wire codec (proto2 encoding) and the message base.
//
// Every message class derives from MPBMessage, lists its fields in a static
// table of PBFieldRecord and maps field numbers to members in fieldAddress();
// one generic writer, size computation and parser serve every class. Lengths
// from the wire are unsigned, bounded by what the enclosing message has left
// and by a global cap before anything is allocated; unknown fields are
// skipped in small pieces; nesting is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/cstring.h"
#include "support/records.h"
#include "support/stream.h"

enum PBType {
    kPBDouble = 1,
    kPBFloat,
    kPBInt64,
    kPBUint64,
    kPBInt32,
    kPBFixed64,
    kPBFixed32,
    kPBBool,
    kPBString,
    kPBGroup,
    kPBMessage,
    kPBBytes,
    kPBUint32,
    kPBEnum,
    kPBSfixed32,
    kPBSfixed64,
    kPBSint32,
    kPBSint64
};
enum PBLabel { kPBOptional = 1, kPBRequired = 2, kPBRepeated = 3 };

struct PBFieldRecord {
    uint32_t number;
    const char* name;  // for people reading the tables; the codec ignores it
    int type;          // PBType
    int label;         // PBLabel
};

// The wire type of a field type (0 varint, 1 64-bit, 2 length-delimited,
// 3 group, 5 32-bit); -1 outside 1-18.
int pbWireType(int type);

class MPBMessage;

// Type-erased access to a repeated field, for the generic codec.
class GenericRepeatedField {
public:
    virtual ~GenericRepeatedField() = default;
    // A new element: for message elements the MPBMessage*, else the value's address.
    virtual void* addRaw() = 0;
    virtual const void* getRaw(int i) const = 0;
    virtual void Clear() = 0;
    virtual int size() const = 0;
};

// Owned elements in a growable array. Clear destroys them, so a parse into a
// cleared field never sees values from before.
template <class T>
class RepeatedPtrField : public GenericRepeatedField {
public:
    T* Add() {
        items_.push_back(std::make_unique<T>());
        return items_.back().get();
    }
    T& get(int i) { return *items_.at(size_t(i)); }
    const T& get(int i) const { return *items_.at(size_t(i)); }
    int size() const override { return int(items_.size()); }
    void Clear() override { items_.clear(); }
    void RemoveAt(int i) {
        if (i >= 0 && i < size()) items_.erase(items_.begin() + i);
    }

    void* addRaw() override { return erase(Add()); }
    const void* getRaw(int i) const override { return erase(items_.at(size_t(i)).get()); }

private:
    static void* erase(T* p) {
        if constexpr (std::is_base_of_v<MPBMessage, T>)
            return static_cast<MPBMessage*>(p);
        else
            return p;
    }
    static const void* erase(const T* p) { return erase(const_cast<T*>(p)); }
    std::vector<std::unique_ptr<T>> items_;
};

// Reads the wire format from a stream. A limit (the bytes the current
// message has left) bounds every length; the top level is bounded by the
// stream's end and the global cap.
class PBReader {
public:
    static constexpr uint32_t kMaxLength = 16 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    explicit PBReader(MInputStream* stream = nullptr) : stream_(stream) {}
    void setStream(MInputStream* stream) { stream_ = stream; }

    // The next tag, 0 at the end of the input (or of the current message).
    bool readTag(uint32_t& tag);
    uint32_t lastTag() const { return lastTag_; }
    bool readVarint32(uint32_t& out);
    bool readVarint64(uint64_t& out);
    bool readFixed32(uint32_t& out);
    bool readFixed64(uint64_t& out);
    // A length prefix, checked against what is left and the cap.
    bool readLength(uint32_t& n);
    // n bytes into the buffer; fails (buffer emptied) when the buffer refuses
    // that size or fewer bytes arrive.
    bool readBytes(ByteBuffer& out, uint32_t n);
    bool readString(CString& out, uint32_t n);
    bool skipBytes(uint64_t n);
    bool skipField(uint32_t tag);

    // Narrows the input to n bytes of a sub-message; endMessage() skips what
    // the sub-message left unread and restores the outer limit.
    bool beginMessage(uint32_t n, int64_t& saved);
    bool endMessage(int64_t saved);
    int depth = 0;

private:
    bool readRaw(uint8_t* p, uint32_t n);
    bool readOne(uint8_t& b);

    MInputStream* stream_;
    int64_t limit_ = -1;  // bytes left in the current message; -1 at the top level
    uint32_t lastTag_ = 0;
};

// Writes the wire format into an output stream.
class MPBCoder {
public:
    explicit MPBCoder(MOutputStream* out) : out_(out) {}
    void writeTag(uint32_t number, int wireType) { writeVarint32(number << 3 | uint32_t(wireType)); }
    void writeVarint32(uint32_t v);
    void writeVarint64(uint64_t v);
    // Negative values are sign-extended to ten bytes.
    void writeInt32(int32_t v) { writeVarint64(uint64_t(int64_t(v))); }
    void writeFixed32(uint32_t v);
    void writeFixed64(uint64_t v);
    void writeString(const std::string& utf8) { out_->write(utf8.data(), int(utf8.size())); }
    void writeByteBuffer(const Ibuf& b) { out_->write(b.data(), b.size()); }

    static int varintSize32(uint32_t v);
    static int varintSize64(uint64_t v);
    static int varintSizeInt32(int32_t v) { return v < 0 ? 10 : varintSize32(uint32_t(v)); }

private:
    MOutputStream* out_;
};

class MPBMessage {
public:
    MPBMessage(const PBFieldRecord* table, int count) : table_(table), count_(count) {}
    virtual ~MPBMessage() = default;
    // The member holding field `number`: its address, a GenericRepeatedField*
    // for repeated fields, the MPBMessage* of a sub-message; null when the
    // class does not map the number.
    virtual void* fieldAddress(uint32_t number) {
        (void)number;
        return nullptr;
    }
    const void* fieldAddress(uint32_t number) const { return const_cast<MPBMessage*>(this)->fieldAddress(number); }

    bool serialize(MPBCoder& coder) const;
    int getByteSize() const;
    // Reads fields until the input (or the sub-message) ends. False on
    // malformed input; fields read before the fault stay set.
    bool parseFrom(PBReader& reader);
    bool parseFrom(MInputStream* stream) {
        PBReader r(stream);
        return parseFrom(r);
    }
    const PBFieldRecord* fieldAt(int i) const { return table_ && i >= 0 && i < count_ ? &table_[i] : nullptr; }
    int fieldCount() const { return count_; }

private:
    bool readValue(PBReader& reader, const PBFieldRecord& f, void* member);
    void writeValue(MPBCoder& coder, const PBFieldRecord& f, const void* value) const;
    int valueSize(const PBFieldRecord& f, const void* value) const;

    const PBFieldRecord* table_;
    int count_;
};
