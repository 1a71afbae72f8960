// The registry key wrapper and the chunked record store over it.
//
// MRegDataStore maps short text keys ("USET", "FAV", "his2") to byte records
// of any length. A record is cut into chunks of at most 4000 data bytes, each
// stored as the binary value "<key>:<index>" of the store's registry key
// behind a 24-byte header (magic 0x00010E5D, reserved, total length, chunk
// length, chunk count, unused; all 32-bit little-endian). One record write is
// one registry transaction. Reading checks every header against the value's
// real size and the record's bounds, so a damaged registry reads as "absent"
// instead of crashing or allocating what a corrupt header claims.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "platform/registry.h"
#include "support/records.h"

// One open registry key.
class MRegKey {
public:
    static constexpr const char16_t* kDefaultSubkey = u"Software\\DU_VUZ";

    MRegKey() = default;
    virtual ~MRegKey() = default;
    MRegKey(const MRegKey&) = delete;
    MRegKey& operator=(const MRegKey&) = delete;

    // Opens or creates the key (null subkey: the default one), closing one
    // opened before.
    bool create(const char16_t* subkey, platform::RegRoot root = platform::RegRoot::LocalMachine);
    bool create(const CString& subkey, platform::RegRoot root = platform::RegRoot::LocalMachine) {
        return create(subkey.c_str(), root);
    }
    // Opens or creates a subkey of this key as a new key; null on failure.
    std::unique_ptr<MRegKey> open(const CString& subkey) const;
    void close() { key_.close(); }
    bool isOpen() const { return key_.isOpen(); }

    bool getDword(const CString& name, uint32_t& out) const { return key_.getDword(name, out); }
    bool setDword(const CString& name, uint32_t value) { return key_.setDword(name, value); }
    // REG_SZ values; another type reads as absent. An empty name is the
    // key's default value.
    bool getString(const CString& name, CString& out) const { return key_.getString(name, out); }
    bool readString(const CString& name, CString& out) const { return getString(name, out); }
    bool setString(const CString& name, const CString& text) { return key_.setString(name, text); }
    // REG_BINARY values.
    bool getBinary(const CString& name, std::vector<uint8_t>& out) const;
    bool setBinary(const CString& name, const void* bytes, int n);
    // Size of a value's data, -1 when absent.
    int64_t valueSize(const CString& name) const { return key_.valueSize(name); }
    bool deleteValue(const CString& name) { return key_.deleteValue(name); }
    bool enumKey(int index, CString& out) const { return key_.enumKey(index, out); }
    bool enumValue(int index, CString& out) const { return key_.enumValue(index, out); }

private:
    platform::RegistryKey key_;
};

// The keyed record store. size/read/write/remove/removeAll are the
// primitives; the string and object helpers are built on them.
class IDataStore {
public:
    virtual ~IDataStore() = default;
    virtual int open(const CString& name);
    // The record's length in bytes, -1 when absent or unreadable.
    virtual int size(const CString& key) = 0;
    // Reads exactly `length` bytes (the length size() gave); true only when
    // the stored record has that length and was read whole.
    virtual bool read(const CString& key, void* buffer, int length) = 0;
    // Replaces the record; false for a negative length, a null pointer with
    // a positive length, or a failed registry write.
    virtual bool write(const CString& key, const void* bytes, int length) = 0;
    virtual bool remove(const CString& key) = 0;
    virtual bool removeAll() = 0;
    // The record as UTF-16 text; an empty record is an empty string; false
    // when absent.
    virtual bool getString(const CString& key, CString& out);
    virtual bool setString(const CString& key, const CString& text);
    // The bytes of a buffer (a filled RecordWriter) as the record.
    virtual bool writeObject(const CString& key, const Ibuf& buffer);
    // The whole record into the buffer's assign (a RecordReader then walks
    // it); false when absent or empty.
    virtual bool readObject(const CString& key, Ibuf& buffer);

    // The process-wide store that the application publishes, or null.
    static IDataStore* global();
    static void setGlobal(IDataStore* store);
};

class MRegDataStore : public IDataStore {
public:
    static constexpr uint32_t kMagic = 0x00010E5D;
    static constexpr int kHeader = 24;
    static constexpr int kChunk = 4000;
    // Nothing the program stores comes near this; a header claiming more is
    // damage, not data.
    static constexpr int kMaxRecord = 16 * 1024 * 1024;
    static constexpr int kMaxChunks = (kMaxRecord + kChunk - 1) / kChunk;

    MRegDataStore() = default;

    // Creates or opens the subkey under HKEY_LOCAL_MACHINE; answers 1 on
    // success, 0 on failure.
    int open(const CString& name) override;
    int size(const CString& key) override;
    bool read(const CString& key, void* buffer, int length) override;
    bool write(const CString& key, const void* bytes, int length) override;
    // Deletes the record's chunk values (the count from its first chunk).
    bool remove(const CString& key) override;
    // Deletes every value of the store's key; stops at the first failed
    // delete.
    bool removeAll() override;

    const CString& name() const { return name_; }
    MRegKey& key() { return key_; }

    // A chunk value's header, once checked against the value's real size.
    struct Chunk {
        uint32_t total = 0;
        uint32_t length = 0;
        uint32_t count = 0;
        std::vector<uint8_t> value;  // header and data
    };
    // Fetches the value of one chunk index; false when it is absent or not
    // a binary value no longer than a chunk.
    using ChunkSource = std::function<bool(int index, std::vector<uint8_t>& value)>;
    // Checks a fetched value (magic, lengths against each other, the value
    // size and the caps) and fills `out`; false for anything damaged.
    static bool parseChunk(std::vector<uint8_t> value, Chunk& out);
    // The record's total from its first chunk, -1 when absent or damaged.
    static int recordSize(const ChunkSource& source);
    // Copies the whole record (exactly `length` bytes) out of its chunks.
    static bool assembleRecord(const ChunkSource& source, void* buffer, int length);

private:
    static CString chunkName(const CString& key, int index);
    ChunkSource sourceFor(const CString& key) const;

    CString name_;
    MRegKey key_;
};
