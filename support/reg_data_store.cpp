// The registry key wrapper and the chunked record store (see reg_data_store.h).
#include "support/reg_data_store.h"

#include <atomic>
#include <cstring>

namespace {

// Holds a bare pointer and owns nothing: whoever publishes a store keeps it alive while it is in
// use. The release store paired with the acquire load lets a thread that sees the pointer also see
// the finished object behind it.
std::atomic<IDataStore*> g_store{nullptr};

// Builds the value byte by byte, so neither the alignment of p nor the host's byte order matters:
// 5D 0E 01 00 reads as 0x00010E5D.
uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

// ---- MRegKey

bool MRegKey::create(const char16_t* subkey, platform::RegRoot root) {
    // The key held before is given up first, even when the create that follows fails.
    key_.close();
    return key_.create(root, CString(subkey ? subkey : kDefaultSubkey));
}

std::unique_ptr<MRegKey> MRegKey::open(const CString& subkey) const {
    auto out = std::make_unique<MRegKey>();
    if (!key_.createSub(subkey, out->key_)) return nullptr;
    return out;
}

bool MRegKey::getBinary(const CString& name, std::vector<uint8_t>& out) const {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // A value of another type counts as absent, and out is filled only on success.
    if (!key_.queryValue(name, &type, &data) || type != platform::kRegBinary) return false;
    out = std::move(data);
    return true;
}

bool MRegKey::setBinary(const CString& name, const void* bytes, int n) {
    if (n < 0 || (n > 0 && !bytes)) return false;
    return key_.setValue(name, platform::kRegBinary, bytes, uint32_t(n));
}

// ---- IDataStore: the operations built on the primitives

IDataStore* IDataStore::global() { return g_store.load(std::memory_order_acquire); }

// Only swaps the pointer; the store published before is not deleted.
void IDataStore::setGlobal(IDataStore* store) { g_store.store(store, std::memory_order_release); }

int IDataStore::open(const CString&) { return 0; }

bool IDataStore::getString(const CString& key, CString& out) {
    const int n = size(key);
    if (n < 0) return false;
    if (n == 0) {
        out.Empty();
        return true;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    if (!read(key, bytes.data(), n)) return false;
    // An odd last byte is dropped: 5 bytes give 2 characters.
    std::u16string s(size_t(n / 2), u'\0');
    for (int i = 0; i < n / 2; ++i) s[size_t(i)] = char16_t(bytes[size_t(2 * i)] | bytes[size_t(2 * i + 1)] << 8);
    out = CString(std::move(s));
    return true;
}

// Stores two bytes per code unit, low byte first and without a terminator. Empty text becomes a
// zero-length record, which getString() reads back as an empty string rather than as absent.
bool IDataStore::setString(const CString& key, const CString& text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(text.GetLength()) * 2);
    for (char16_t c : text.view()) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return write(key, bytes.data(), int(bytes.size()));
}

bool IDataStore::writeObject(const CString& key, const Ibuf& buffer) {
    const int n = buffer.size();
    if (n <= 0) return write(key, nullptr, 0);
    return write(key, buffer.data(), n);
}

bool IDataStore::readObject(const CString& key, Ibuf& buffer) {
    const int n = size(key);
    if (n < 1) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    if (!read(key, bytes.data(), n)) return false;
    // The buffer has the last word: a ByteBuffer refuses more than kMaxResize bytes, so a larger
    // record is read whole and still answers false.
    return buffer.assign(bytes.data(), n);
}

// ---- MRegDataStore

int MRegDataStore::open(const CString& name) {
    name_ = name;
    return key_.create(name, platform::RegRoot::LocalMachine) ? 1 : 0;
}

CString MRegDataStore::chunkName(const CString& key, int index) { return CString::formatted(u"%s:%d", key, index); }

MRegDataStore::ChunkSource MRegDataStore::sourceFor(const CString& key) const {
    // The key is captured by value but the store by pointer, so the returned source must not
    // outlive this store.
    return [this, key](int index, std::vector<uint8_t>& value) {
        const CString name = chunkName(key, index);
        // Ask the size first so a damaged value never costs more than a chunk.
        const int64_t size = key_.valueSize(name);
        // An absent value has size -1 and fails the same lower bound as one too short for a
        // header.
        if (size < kHeader || size > kHeader + kChunk) return false;
        return key_.getBinary(name, value);
    };
}

// Fields of out are set before they are checked, so after a false result its content means
// nothing.
bool MRegDataStore::parseChunk(std::vector<uint8_t> value, Chunk& out) {
    if (value.size() < size_t(kHeader) || value.size() > size_t(kHeader + kChunk)) return false;
    const uint8_t* v = value.data();
    if (getLE32(v) != kMagic) return false;
    out.total = getLE32(v + 8);
    out.length = getLE32(v + 12);
    out.count = getLE32(v + 16);
    if (out.length > uint32_t(kChunk) || out.length > out.total) return false;
    if (out.total > uint32_t(kMaxRecord) || out.count < 1 || out.count > uint32_t(kMaxChunks)) return false;
    // The claimed chunks must be able to hold the total: 9000 bytes need a count of at least 3,
    // since 2 chunks carry only 8000.
    if (uint64_t(out.total) > uint64_t(out.count) * kChunk) return false;
    if (value.size() < size_t(kHeader) + out.length) return false;
    out.value = std::move(value);
    return true;
}

// Looks at chunk 0 alone; a missing or damaged later chunk shows up only in assembleRecord().
int MRegDataStore::recordSize(const ChunkSource& source) {
    std::vector<uint8_t> value;
    Chunk c;
    if (!source(0, value) || !parseChunk(std::move(value), c)) return -1;
    return int(c.total);
}

// Chunks are copied as they are checked, so on failure the buffer may already hold part of the
// record.
bool MRegDataStore::assembleRecord(const ChunkSource& source, void* buffer, int length) {
    std::vector<uint8_t> value;
    Chunk first;
    if (!source(0, value) || !parseChunk(std::move(value), first)) return false;
    if (length < 0 || uint32_t(length) != first.total) return false;
    if (length > 0 && !buffer) return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    for (uint32_t i = 0; i < first.count; ++i) {
        Chunk c;
        if (i == 0) {
            c = std::move(first);
        } else {
            value.clear();
            if (!source(int(i), value) || !parseChunk(std::move(value), c)) return false;
            // Each later chunk must repeat the first one's total and count, which rejects a chunk
            // left from a record of another length.
            if (c.total != uint32_t(length) || c.count != first.count) return false;
        }
        // copied never exceeds length, so this subtraction cannot wrap, and the check keeps the
        // memcpy inside the buffer.
        if (c.length > uint32_t(length) - copied) return false;
        if (c.length) std::memcpy(out + copied, c.value.data() + kHeader, c.length);
        copied += c.length;
    }
    // A chunk may be shorter than kChunk and still pass on its own; only the sum shows that
    // nothing is lacking.
    return copied == uint32_t(length);
}

int MRegDataStore::size(const CString& key) { return recordSize(sourceFor(key)); }

bool MRegDataStore::read(const CString& key, void* buffer, int length) {
    return assembleRecord(sourceFor(key), buffer, length);
}

bool MRegDataStore::write(const CString& key, const void* bytes, int length) {
    if (length < 0 || length > kMaxRecord || (length > 0 && !bytes)) return false;
    if (!key_.isOpen()) return false;
    // Rounds up: 9000 bytes give 12999 / 4000 = 3 chunks. An empty record still gets one chunk, a
    // bare header, so that it differs from an absent one.
    const int count = length == 0 ? 1 : (length + kChunk - 1) / kChunk;
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    std::vector<uint8_t> value;
    // One transaction: readers on other threads see the old record or the
    // new one, and the database is flushed once.
    platform::RegistryBatch batch;
    for (int i = 0; i < count; ++i) {
        // The last chunk takes the rest: for 9000 bytes, 9000 - 8000 = 1000.
        const int len = i < count - 1 ? kChunk : length - kChunk * (count - 1);
        // Zero-filling also sets the two header fields that are not written below.
        value.assign(size_t(kHeader + len), 0);
        putLE32(value.data(), kMagic);
        putLE32(value.data() + 8, uint32_t(length));
        putLE32(value.data() + 12, uint32_t(len));
        putLE32(value.data() + 16, uint32_t(count));
        if (len) std::memcpy(value.data() + kHeader, src + size_t(i) * kChunk, size_t(len));
        if (!key_.setBinary(chunkName(key, i), value.data(), int(value.size()))) {
            // New and old chunks of equal length would read back as one
            // mixed record: make the record absent instead.
            key_.deleteValue(chunkName(key, 0));
            return false;
        }
    }
    return batch.commit();
}

bool MRegDataStore::remove(const CString& key) {
    if (key_.valueSize(chunkName(key, 0)) < 0) return false;
    std::vector<uint8_t> value;
    Chunk first;
    // A damaged first chunk still goes; the later ones cannot be counted.
    const int count = sourceFor(key)(0, value) && parseChunk(std::move(value), first) ? int(first.count) : 1;
    platform::RegistryBatch batch;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const CString name = chunkName(key, i);
        // A failed delete counts only if the value is still there; a chunk that was already
        // missing is no error.
        if (!key_.deleteValue(name) && key_.valueSize(name) >= 0) ok = false;
    }
    // commit() stands first so that it runs even when a delete has failed.
    return batch.commit() && ok;
}

bool MRegDataStore::removeAll() {
    if (!key_.isOpen()) return false;
    platform::RegistryBatch batch;
    CString name;
    // Asks for index 0 each time because every delete shortens the list; an advancing index would
    // skip values.
    while (key_.enumValue(0, name)) {
        // Value 0 that will not go would be found again forever.
        if (!key_.deleteValue(name)) return false;
    }
    return batch.commit();
}
