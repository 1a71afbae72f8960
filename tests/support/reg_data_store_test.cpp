// The chunked record store over a real SQLite registry in a temporary
// profile: stored values byte for byte against independently built fixtures,
// persistence across a reopen, and damaged values read as absent.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include "common/temp_dir.h"
#include "support/reg_data_store.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/records.h"
#include "support/sync_data_store.h"

namespace fs = std::filesystem;

namespace {

const CString kRoot(u"Software\\DU_VUZ");
const CString kStoreKey(u"Software\\DU_VUZ\\DB");

// The values repeat after 251 bytes, and 4000 is no multiple of 251, so chunks that are swapped or
// read from the wrong offset do not match. The first bytes are 3, 10 and 17.
std::vector<uint8_t> pattern(int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = uint8_t((i * 7 + 3) % 251);
    return v;
}

std::vector<uint8_t> fixture(const std::string& name) {
    std::ifstream f(std::string(VORLA_FIXTURES) + "/record_store/" + name, std::ios::binary);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. With a missing file the vector comes back empty.
    EXPECT_TRUE(f.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Builds the 24 bytes in front of a chunk's data: six little-endian 32-bit words, of which the
// second and the last are zero here. total is the size of the whole record, len the data in this
// chunk, and count the number of chunks.
std::vector<uint8_t> header(uint32_t magic, uint32_t total, uint32_t len, uint32_t count) {
    std::vector<uint8_t> v(24, 0);
    const uint32_t w[6] = {magic, 0, total, len, count, 0};
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 4; ++b) v[size_t(i * 4 + b)] = uint8_t(w[i] >> (8 * b));
    return v;
}

// dataBytes is separate from len so that a value can lie about itself: chunkValue(100, 100, 1, 60)
// makes 84 bytes whose header claims 100 bytes of data.
std::vector<uint8_t> chunkValue(uint32_t total, uint32_t len, uint32_t count, size_t dataBytes,
                                uint32_t magic = MRegDataStore::kMagic) {
    auto v = header(magic, total, len, count);
    v.resize(v.size() + dataBytes, 0x5a);
    return v;
}

// A registry database of its own in a fresh temporary profile folder.
struct RegistryFixture : ::testing::Test {
    // temp must stay above dir, because members are initialised in the order of declaration and
    // dir takes its path from temp.
    vtest::TempDir temp{"vorla-regstore"};
    fs::path dir = temp.path();
    std::string dbFile;
    void SetUp() override {
        dbFile = (dir / "registry.db").string();
        ASSERT_TRUE(platform::registryOpen(dbFile));
    }
    // The shared store goes before the registry it works on. This also runs after a failed ASSERT,
    // so a store left over from one test does not reach the next.
    void TearDown() override {
        MSyncDataStore::destroy();
        platform::registryClose();
    }
};

}  // namespace

TEST_F(RegistryFixture, ChunkValuesMatchTheStoredLayout) {
    MRegDataStore store;
    ASSERT_EQ(store.open(kStoreKey), 1);
    const struct {
        int n;
        int chunks;
    } cases[] = {{0, 1}, {4000, 1}, {4001, 2}};
    // The sizes sit on the chunk boundary: 4000 bytes fill one chunk and 4001 need a second with
    // one byte in it. An empty record still has one chunk, which is how it differs from an absent
    // one.
    for (auto& c : cases) {
        SCOPED_TRACE(c.n);
        const CString key = CString::formatted(u"R%d", c.n);
        const auto data = pattern(c.n);
        ASSERT_TRUE(store.write(key, data.data(), c.n));
        for (int i = 0; i < c.chunks; ++i) {
            std::vector<uint8_t> stored;
            // Chunk values are named by key and index, so the second chunk of R4001 is "R4001:1".
            ASSERT_TRUE(store.key().getBinary(CString::formatted(u"%s:%d", key, i), stored));
            EXPECT_EQ(stored, fixture("rec" + std::to_string(c.n) + "_chunk" + std::to_string(i) + ".bin"));
        }
        // A size of -1 means no such value, so no chunk was written beyond the expected ones.
        EXPECT_EQ(store.key().valueSize(CString::formatted(u"%s:%d", key, c.chunks)), -1);

        // Values written by hand read back as the record.
        const CString handKey = CString::formatted(u"H%d", c.n);
        for (int i = 0; i < c.chunks; ++i) {
            auto v = fixture("rec" + std::to_string(c.n) + "_chunk" + std::to_string(i) + ".bin");
            ASSERT_TRUE(store.key().setBinary(CString::formatted(u"%s:%d", handKey, i), v.data(), int(v.size())));
        }
        ASSERT_EQ(store.size(handKey), c.n);
        // The extra byte gives the empty record a buffer with a non-null pointer.
        std::vector<uint8_t> back(size_t(c.n) + 1, 0);
        ASSERT_TRUE(store.read(handKey, back.data(), c.n));
        back.resize(size_t(c.n));
        EXPECT_EQ(back, data);
        // A length other than the stored total is refused.
        EXPECT_FALSE(store.read(handKey, back.data(), c.n + 1));
        // For the empty record, one less would be a negative length, so it is left out.
        if (c.n) {
            EXPECT_FALSE(store.read(handKey, back.data(), c.n - 1));
        }
    }
    CString s(u"x");
    ASSERT_TRUE(store.getString(CString(u"R0"), s));
    EXPECT_EQ(s, u"");
    RecordReader r;
    // An empty record reads as an empty string but not as an object, so a false result here does
    // not prove that the key is absent.
    EXPECT_FALSE(store.readObject(CString(u"R0"), r));  // empty: nothing to read
    EXPECT_FALSE(store.getString(CString(u"nothing"), s));
    EXPECT_EQ(store.size(CString(u"nothing")), -1);
    EXPECT_FALSE(store.write(CString(u"neg"), "x", -1));
    EXPECT_FALSE(store.write(CString(u"null"), nullptr, 5));
}

TEST_F(RegistryFixture, RecordsSurviveClosingAndReopening) {
    IDataStore* db = MSyncDataStore::create(kRoot, kStoreKey);
    ASSERT_EQ(IDataStore::global(), db);
    // A second create returns the existing store and ignores the new key name; another location
    // needs destroy first.
    EXPECT_EQ(MSyncDataStore::create(kRoot, CString(u"Other")), db);  // the first one stays
    EXPECT_EQ(db->open(CString(u"ignored")), 0);

    RecordWriter settings;
    settings.writeInt(3);
    settings.writeString(CString(u"http://example.test/\u4e2d"));
    settings.writeBool(true);
    ASSERT_TRUE(db->writeObject(CString(u"USET"), settings));
    const auto history = pattern(100000);  // 25 chunks
    ASSERT_TRUE(db->write(CString(u"his2"), history.data(), int(history.size())));
    ASSERT_TRUE(db->setString(CString(u"FAV"), CString(u"bookmarks")));
    const auto gone = pattern(9000);
    ASSERT_TRUE(db->write(CString(u"DLSX"), gone.data(), int(gone.size())));
    ASSERT_TRUE(db->remove(CString(u"DLSX")));
    // A shorter rewrite leaves stale chunks that readers never look at.
    ASSERT_TRUE(db->write(CString(u"SHRINK"), history.data(), 12000));
    // The 12000 bytes took three chunks. This write replaces chunk 0, whose header now says one
    // chunk and 10 bytes in total. Starting at offset 5 makes the new bytes differ from the old
    // beginning.
    ASSERT_TRUE(db->write(CString(u"SHRINK"), history.data() + 5, 10));
    ASSERT_TRUE(static_cast<MSyncDataStore*>(db)->rootKey().setString(CString(u"HOMEPATH"), CString(u"/")));

    // The store and then the registry are closed and opened again from the same file, so the reads
    // below cannot be served from the old objects.
    MSyncDataStore::destroy();
    EXPECT_EQ(IDataStore::global(), nullptr);
    platform::registryClose();
    ASSERT_TRUE(platform::registryOpen(dbFile));
    db = MSyncDataStore::create(kRoot, kStoreKey);

    RecordReader r;
    ASSERT_TRUE(db->readObject(CString(u"USET"), r));
    EXPECT_EQ(std::vector<uint8_t>(r.data(), r.data() + r.size()),
              std::vector<uint8_t>(settings.data(), settings.data() + settings.size()));
    int32_t i = 0;
    CString s;
    bool b = false;
    // The && runs the reads from left to right, which the record order of int, string and bool
    // depends on.
    ASSERT_TRUE(r.readInt(i) && r.readString(s) && r.readBool(b));
    EXPECT_EQ(i, 3);
    EXPECT_EQ(s, u"http://example.test/\u4e2d");
    EXPECT_TRUE(b);

    ASSERT_EQ(db->size(CString(u"his2")), 100000);
    std::vector<uint8_t> back(100000);
    ASSERT_TRUE(db->read(CString(u"his2"), back.data(), 100000));
    EXPECT_EQ(back, history);
    ASSERT_TRUE(db->getString(CString(u"FAV"), s));
    EXPECT_EQ(s, u"bookmarks");
    EXPECT_EQ(db->size(CString(u"DLSX")), -1);
    // The size is in bytes and includes the terminator: "/" and the zero are two UTF-16 units, 4
    // bytes.
    EXPECT_EQ(static_cast<MSyncDataStore*>(db)->rootKey().valueSize(CString(u"HOMEPATH")), 4);
    ASSERT_EQ(db->size(CString(u"SHRINK")), 10);
    std::vector<uint8_t> small(10);
    ASSERT_TRUE(db->read(CString(u"SHRINK"), small.data(), 10));
    EXPECT_EQ(small, std::vector<uint8_t>(history.begin() + 5, history.begin() + 15));

    // Everything in the store's key goes, values that are not records too.
    MRegKey raw;
    // A second handle on the store's own key puts in a plain value that has no chunk name or
    // header.
    ASSERT_TRUE(raw.create(kStoreKey));
    ASSERT_TRUE(raw.setString(CString(u"SN"), CString(u"123")));
    ASSERT_TRUE(db->removeAll());
    CString name;
    EXPECT_FALSE(raw.enumValue(0, name));
    EXPECT_EQ(db->size(CString(u"his2")), -1);
}

TEST_F(RegistryFixture, DamagedValuesReadAsAbsent) {
    MRegDataStore store;
    ASSERT_EQ(store.open(kStoreKey), 1);
    using V = std::vector<uint8_t>;
    const uint32_t M = MRegDataStore::kMagic;
    // size() goes by the first chunk alone, so damage there gives -1, while damage in a later
    // chunk leaves the stated total and shows up when read() joins the chunks. Two of the sums:
    // 600000 * 4000 is above 0x7fffffff, so that total fits its count and is refused all the same;
    // 4000 + 1001 is one more than the total of 5000.
    const struct Case {
        const char* name;
        std::vector<V> chunks;
        int size;  // what size() answers; read() must fail either way
    } cases[] = {
        {"bad magic", {chunkValue(10, 10, 1, 10, 0x00010E5C)}, -1},
        {"chunk length 4001", {chunkValue(5000, 4001, 2, 4001)}, -1},
        {"chunk length above total", {chunkValue(5, 6, 1, 6)}, -1},
        {"value shorter than its chunk length", {chunkValue(100, 100, 1, 60)}, -1},
        {"value shorter than a header", {V{0x5d, 0x0e, 0x01, 0x00, 0, 0}}, -1},
        {"total beyond count x 4000", {chunkValue(0x7fffffff, 10, 1, 10)}, -1},
        {"huge total and count", {chunkValue(0x7fffffff, 4000, 600000, 4000)}, -1},
        {"negative total", {chunkValue(0xfffffff0, 10, 1, 10)}, -1},
        {"zero chunk count", {chunkValue(10, 10, 0, 10)}, -1},
        {"value longer than any chunk", {chunkValue(10, 10, 1, 5000)}, -1},
        {"total larger than the chunks", {chunkValue(8000, 4000, 2, 4000)}, 8000},
        {"later chunk with another total", {chunkValue(5000, 4000, 2, 4000), chunkValue(5001, 1000, 2, 1000)}, 5000},
        {"later chunk past the total", {chunkValue(5000, 4000, 2, 4000), chunkValue(5000, 1001, 2, 1001)}, 5000},
        {"later chunk with bad magic", {chunkValue(5000, 4000, 2, 4000), chunkValue(5000, 1000, 2, 1000, M + 1)}, 5000},
        {"chunks short of the total", {chunkValue(5000, 3000, 2, 3000), chunkValue(5000, 1000, 2, 1000)}, 5000},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A key of its own for each case keeps the chunks of one from completing another.
        const CString key = CString::formatted(u"bad%d", k++);
        for (size_t i = 0; i < c.chunks.size(); ++i)
            ASSERT_TRUE(store.key().setBinary(CString::formatted(u"%s:%d", key, int(i)), c.chunks[i].data(),
                                              int(c.chunks[i].size())));
        EXPECT_EQ(store.size(key), c.size);
        // Large enough for the biggest size in the table, 8000.
        std::vector<uint8_t> buf(8192);
        if (c.size > 0) {
            EXPECT_FALSE(store.read(key, buf.data(), c.size));
        }
        CString s(u"keep");
        EXPECT_FALSE(store.getString(key, s));
        EXPECT_EQ(s, u"keep");
        RecordReader r;
        EXPECT_FALSE(store.readObject(key, r));
        // Removing works by key even when the record cannot be read, so a damaged entry can be
        // cleared.
        EXPECT_TRUE(store.remove(key));
        EXPECT_EQ(store.key().valueSize(CString::formatted(u"%s:0", key)), -1);
    }
    // A string value where a chunk belongs is no chunk.
    ASSERT_TRUE(store.key().setString(CString(u"str:0"), CString(u"0123456789abcdefghijklmn")));
    // The text has 24 characters, at least as many bytes as a header, so it is not refused for
    // being too short.
    EXPECT_EQ(store.size(CString(u"str")), -1);
}

TEST_F(RegistryFixture, LockedStoreKeepsRecordsWholeUnderConcurrentWriters) {
    IDataStore* db = MSyncDataStore::create(kRoot, kStoreKey);
    const CString key(u"SCK");
    // The two records differ in size and chunk count: 9000 bytes make three chunks and 4500 make
    // two. Chunks mixed from both writers would carry different totals and fail to read.
    const auto a = pattern(9000);
    std::vector<uint8_t> b(4500, 0xab);
    std::atomic<bool> stop{false};
    std::atomic<int> readFailures{0};
    std::thread writerA([&] {
        for (int i = 0; i < 40; ++i) db->write(key, a.data(), int(a.size()));
    });
    std::thread writerB([&] {
        for (int i = 0; i < 40; ++i) db->write(key, b.data(), int(b.size()));
    });
    std::thread reader([&] {
        RecordReader r;
        while (!stop) {
            // size then read in one locked step: never a torn pair.
            if (db->size(key) >= 0 && !db->readObject(key, r)) ++readFailures;
        }
    });
    writerA.join();
    writerB.join();
    // The reader is stopped after both writers are done, so it runs alongside them to the end.
    stop = true;
    reader.join();
    EXPECT_EQ(readFailures.load(), 0);
    const int n = db->size(key);
    // Either writer may finish last, so both sizes are right, but the bytes must then belong
    // wholly to that writer.
    ASSERT_TRUE(n == 9000 || n == 4500);
    std::vector<uint8_t> back(static_cast<size_t>(n));
    ASSERT_TRUE(db->read(key, back.data(), n));
    EXPECT_EQ(back, n == 9000 ? a : b);
}
