// The disk cache over a real folder in a temporary profile: items filled
// the way resource requests fill them, restarts that read the index back,
// an injected clock for expiry, and a hand-made index from
// tests/fixtures/cache/make_index.py.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include "document/cache_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ctime>
#include <set>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/fake_shell.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "document/cache_paths.h"
#include "platform/sync.h"
#include "platform/files.h"
#include "support/file_utils.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int64_t> g_now{1790000000};
int64_t testClock() { return g_now.load(); }

std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Local calendar time as the clock's seconds.
int64_t localStamp(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return int64_t(std::mktime(&t));
}

class CacheEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setProfileFolder(tmp_.path());
        g_now = 1790000000;
        MCacheInfo::setClock(&testClock);
    }
    void TearDown() override { MCacheInfo::setClock(nullptr); }

    // The cache folder as a device path and as the native one behind it.
    CString dir() const { return u"\\Cache\\"; }
    std::string native(const std::string& name = "") const { return tmp_.path() + "/root/Cache/" + name; }

    std::unique_ptr<MCacheEngine> openEngine() {
        auto e = std::make_unique<MCacheEngine>(dir());
        e->open();
        return e;
    }

    // Fills an item the way a resource request does: created busy, named,
    // added, written, then completed and let go.
    static CString store(MCacheEngine& e, const CString& url, const std::string& body, int64_t maxAge = 600,
                         const CString& type = u"image/png", int expirable = 1) {
        MCacheRef item = MCacheInfo::create(expirable);
        item->setStatus(MCacheInfo::kStatusFetching);
        item->setUrl(url);
        item->fileName(e.directory());
        e.addItem(item.get());
        EXPECT_TRUE(item->writeFile(body.data(), int(body.size())));
        item->setMaxAge(maxAge);
        item->setContentType(type);
        item->setStatus(200);
        return item->filePath();
    }

    static std::string bodyOf(MCacheEngine& e, const CString& url) {
        MCacheRef item = e.findByUrl(url, true);
        std::string out;
        if (item && item->status() == 200) item->readFile(out);
        return out;
    }

    vtest::TempDir tmp_;
};

CString urlN(int i) { return CString::formatted(u"http://wap.example.cn/i/%d.png", i); }

}  // namespace

TEST(CacheKeyTest, KeysAndNamesMatchThePythonReference) {
    // Expected keys: FNV-1a from 0xFFFFFFFF over the UTF-16LE bytes of the
    // URL as sent (computed in Python); non-ASCII is percent-encoded first.
    const std::pair<const char16_t*, int64_t> cases[] = {
        {u"http://a/b", 0x74345ad1},
        {u"http://wap.example.cn/img/logo.gif", 0x77c4e7a0},
        {u"http://wap.example.cn/style.css?v=2", 0xab5feaf5},
        {u"http://x.cn/p?q=\u4e2d", 0x98d24f49},  // "q=%e4%b8%ad"
        {u"http://x.cn/\u4e2d", 0x7b4bd502},      // "/%E4%B8%AD"
    };
    for (const auto& [url, key] : cases) EXPECT_EQ(MCacheInfo::keyOfUrl(url), key) << CString(url);

    EXPECT_EQ(hex64Name(0x1A), u"A100000000000000");
    EXPECT_EQ(hex64Name(0x77c4e7a0), u"0A7E4C7700000000");
    EXPECT_EQ(hex64Name(0xFEDCBA9876543210ull), u"0123456789ABCDEF");

    // Names the engine gives, and what it refuses to read back.
    const std::pair<const char16_t*, bool> names[] = {
        {u"0A7E4C77000000007", true},     {u"0A7E4C770000000099", true}, {u"0A7E4C7700000000", false},
        {u"0A7E4C77000000001x", false},   {u"0a7e4c77000000007", false}, {u"../victim", false},
        {u"0A7E4C77000000007/..", false}, {u"1A7E4C77000000007", false}, {u"0A7E4C770000000012345", false},
    };
    for (const auto& [name, ok] : names) EXPECT_EQ(isCacheFileName(name, 0x77c4e7a0), ok) << CString(name);
}

TEST(CacheKeyTest, UrlHashNameIsTheDigestBytes) {
    // From tests/fixtures/streams/md5_iv.py with the program's state over
    // "http://a/b" as UTF-16LE.
    const char* hex = "35305edb72052ec5375a1f6d4a4708d5";
    CString name = urlHashName(u"http://a/b");
    ASSERT_EQ(name.GetLength(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(int(name[i]), std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

TEST_F(CacheEngineTest, RestartReadsTheCacheBack) {
    {
        auto e = openEngine();
        store(*e, urlN(1), "one", 600, u"image/png");
        store(*e, urlN(2), "second", 600, u"text/css");
        CString pageUrl = u"http://wap.example.cn/list?page=4";
        MCacheRef third = MCacheInfo::create(1);
        third->setStatus(MCacheInfo::kStatusFetching);
        third->setUrl(urlN(3));
        third->fileName(e->directory());
        third->addOwner(pageUrl);
        e->addItem(third.get());
        third->writeFile("3", 1);
        third->setStatus(200);
    }
    // Strays in the folder: a file no entry names, a link to a file outside
    // and a sub-folder. The full tidy-up at start removes the first two and
    // touches nothing outside the folder.
    writeBytes(native("stray.txt"), "x");
    writeBytes(tmp_.path() + "/outside.txt", "keep");
    fs::create_symlink(tmp_.path() + "/outside.txt", native("link"));
    fs::create_directory(native("sub"));

    auto e = openEngine();
    EXPECT_EQ(bodyOf(*e, urlN(1)), "one");
    EXPECT_EQ(bodyOf(*e, urlN(2)), "second");
    EXPECT_EQ(bodyOf(*e, urlN(3)), "3");
    MCacheRef css = e->findByUrl(urlN(2), true);
    ASSERT_TRUE(css);
    EXPECT_EQ(css->contentType(), u"text/css");
    EXPECT_EQ(css->expiry(), 1790000000 + 600);
    css.reset();
    std::vector<int64_t> keys;
    EXPECT_TRUE(e->findKeysForQuery(keys, u"http://wap.example.cn/list?page=4"));
    EXPECT_EQ(keys, std::vector<int64_t>{MCacheInfo::keyOfUrl(urlN(3))});
    EXPECT_EQ(e->liveCount(), 3);

    EXPECT_FALSE(fs::exists(native("stray.txt")));
    EXPECT_FALSE(fs::is_symlink(native("link")));
    EXPECT_EQ(readBytes(tmp_.path() + "/outside.txt"), "keep");
    EXPECT_TRUE(fs::is_directory(native("sub")));
    EXPECT_TRUE(fs::exists(native("index")));
}

TEST_F(CacheEngineTest, HandMadeIndexIsReadUpToItsFirstBadEntry) {
    fs::create_directories(native());
    fs::copy_file(std::string(VORLA_FIXTURES) + "/cache/index.bin", native("index"));
    writeBytes(native("0A7E4C77000000007"), "GIF89");
    writeBytes(native("5FAEF5BA0000000012"), "p{}");
    writeBytes(native("A86D9906000000000"), "late");  // named only after the bad entry
    writeBytes(native("0A7E4C77000000008"), "wrong");
    writeBytes(native("7B73C211000000001"), "twin");
    writeBytes(tmp_.path() + "/root/victim", "keep");  // what "../victim" would reach
    g_now = 1790000500;

    auto e = openEngine();
    MCacheRef logo = e->findByUrl(u"http://wap.example.cn/img/logo.gif", true);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->status(), 200);
    EXPECT_EQ(logo->expiry(), 1790086400);
    EXPECT_EQ(logo->lastAccess(), 1790000000);
    EXPECT_EQ(logo->size(), 5);
    EXPECT_EQ(logo->ownerText(), u";id=3");
    EXPECT_EQ(logo->contentType(), u"image/gif");
    logo.reset();
    // Beyond 2^31 seconds the stored word reads back unsigned. 2500000000 is
    // more than 30 days ahead of "now", so a full tidy-up finds it
    // implausible and drops it.
    EXPECT_FALSE(e->findByUrl(u"http://wap.example.cn/style.css?v=2", false));
    EXPECT_FALSE(fs::exists(native("5FAEF5BA0000000012")));
    EXPECT_FALSE(e->findByUrl(u"http://wap.example.cn/late.png", false));
    EXPECT_FALSE(fs::exists(native("A86D9906000000000")));
    // An entry whose URL has another key is not taken back.
    EXPECT_FALSE(fs::exists(native("0A7E4C77000000008")));
    // The entry answers its own URL only, not another URL of its key.
    EXPECT_EQ(bodyOf(*e, u"http://c.example/71018.png"), "twin");
    EXPECT_EQ(MCacheInfo::keyOfUrl(u"http://c.example/740756.png"),
              MCacheInfo::keyOfUrl(u"http://c.example/71018.png"));
    EXPECT_FALSE(e->findByUrl(u"http://c.example/740756.png", false));
    e->clear();
    EXPECT_EQ(readBytes(tmp_.path() + "/root/victim"), "keep");
    EXPECT_EQ(e->itemCount(), 0);
}

// A cache folder given as a native path holds the item files and the index.
TEST_F(CacheEngineTest, ANativeFolderHoldsItsFiles) {
    const std::string folder = tmp_.path() + "/native-cache";
    {
        MCacheEngine e(CString::fromUtf8(folder));
        e.open();
        CString path = store(e, urlN(1), "native");
        EXPECT_EQ(readBytes(folder + "/" + pathFileNameOf(path).toUtf8()), "native");
    }
    EXPECT_TRUE(fs::is_regular_file(folder + "/index"));
    for (const auto& de : fs::directory_iterator(tmp_.path()))
        EXPECT_EQ(de.path().filename().string().find('\\'), std::string::npos) << de.path();
    MCacheEngine again(CString::fromUtf8(folder));
    again.open();
    EXPECT_EQ(bodyOf(again, urlN(1)), "native");
}

// An index of the first form names no URLs: its entries read, but none is
// taken back (any URL of an entry's key would get it), and the full tidy-up
// at start removes their files.
TEST_F(CacheEngineTest, EntriesWithoutTheirUrlAreNotTakenBack) {
    fs::create_directories(native());
    const std::string index = readBytes(std::string(VORLA_FIXTURES) + "/cache/index_first_form.bin");
    writeBytes(native("index"), index);
    writeBytes(native("0A7E4C77000000007"), "GIF89");
    EXPECT_EQ(MCacheEngine::parseIndex(index.data(), index.size()).size(), 2u);
    g_now = 1790000500;
    auto e = openEngine();
    EXPECT_FALSE(e->findByUrl(u"http://wap.example.cn/img/logo.gif", false));
    EXPECT_FALSE(e->find(0x77c4e7a0, false));
    EXPECT_EQ(e->itemCount(), 0);
    EXPECT_FALSE(fs::exists(native("0A7E4C77000000007")));
}

// Two URLs with one key: after a restart each still gets its own body, or
// none when only the other was cached.
TEST_F(CacheEngineTest, AfterARestartAnItemAnswersOnlyItsOwnUrl) {
    const CString a = u"http://c.example/71018.png", b = u"http://c.example/740756.png";
    ASSERT_EQ(MCacheInfo::keyOfUrl(a), MCacheInfo::keyOfUrl(b));
    {
        auto e = openEngine();
        store(*e, a, "body of a");
    }
    {
        auto e = openEngine();
        EXPECT_EQ(bodyOf(*e, a), "body of a");
        EXPECT_FALSE(e->findByUrl(b, false));
        store(*e, b, "body of b");
    }
    auto e = openEngine();
    EXPECT_EQ(bodyOf(*e, a), "body of a");
    EXPECT_EQ(bodyOf(*e, b), "body of b");
}

TEST_F(CacheEngineTest, UnsignedStampsSurviveARestart) {
    // Past 2^31 seconds a signed 32-bit reading would put the expiry before
    // 1970 and every item would be stale after a restart.
    g_now = (int64_t(1) << 31) + 100;
    {
        auto e = openEngine();
        store(*e, urlN(1), "late", 3600);
    }
    g_now += 60;
    auto e = openEngine();
    MCacheRef item = e->findByUrl(urlN(1), true);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->expiry(), (int64_t(1) << 31) + 100 + 3600);
}

TEST_F(CacheEngineTest, ExpiryAcrossADayBoundary) {
    const int64_t evening = localStamp(2026, 12, 31, 23, 59, 50);
    g_now = evening;
    auto e = openEngine();
    store(*e, urlN(1), "a", 20);
    // A stamp made from the calendar (day x 30 + ...) would restart at the
    // month's end; seconds go straight on into the new year.
    g_now = localStamp(2027, 1, 1, 0, 0, 10);
    EXPECT_EQ(g_now - evening, 20);
    EXPECT_TRUE(e->findByUrl(urlN(1), true));
    g_now += 1;
    EXPECT_FALSE(e->findByUrl(urlN(1), true));
    EXPECT_TRUE(e->findByUrl(urlN(1), false));

    // Max-ages: clamped to 30 days, never wrapped.
    const std::pair<int64_t, int64_t> ages[] = {
        {10 * 86400, 10 * 86400}, {40 * 86400, 2592000},  {31536000, 2592000},
        {INT64_MAX, 2592000},     {-INT64_MAX, -2592000}, {0, 0},
    };
    for (const auto& [age, ahead] : ages) {
        MCacheInfo item(1);
        item.setMaxAge(age);
        EXPECT_EQ(item.expiry() - g_now, ahead) << age;
    }
}

TEST_F(CacheEngineTest, AnItemMadeNotToExpireDoesSoFromItsFirstHit) {
    auto e = openEngine();
    store(*e, urlN(1), "pre-read", 0, u"text/html", 0);
    g_now += 100000;
    MCacheRef item = e->findByUrl(urlN(1), true);
    ASSERT_TRUE(item);
    item->touch();
    item.reset();
    EXPECT_FALSE(e->findByUrl(urlN(1), true));
}

TEST_F(CacheEngineTest, TidyDropsOversizeExpiredAndFilelessItems) {
    auto e = openEngine();
    const CString keep = store(*e, urlN(1), std::string(0xC800, 'k'));
    const CString big = store(*e, urlN(2), std::string(0xC801, 'b'));
    store(*e, urlN(3), "soon", 10);
    const CString gone = store(*e, urlN(4), "gone");
    platform::deleteFile(gone);
    // A fetch that failed keeps only the empty file reserved for it.
    MCacheRef failed = MCacheInfo::create(1);
    failed->setStatus(MCacheInfo::kStatusFetching);
    failed->setUrl(urlN(5));
    failed->fileName(e->directory());
    e->addItem(failed.get());
    failed->setStatus(404);
    const CString reserved = failed->filePath();
    failed.reset();
    g_now += 11;
    e->tidyUp(false);
    EXPECT_TRUE(e->findByUrl(urlN(1), true));
    for (int i : {2, 3, 4, 5}) EXPECT_FALSE(e->findByUrl(urlN(i), false)) << i;
    EXPECT_TRUE(fileExists(keep));
    EXPECT_FALSE(fileExists(big));
    EXPECT_FALSE(fileExists(reserved));
    EXPECT_EQ(e->liveCount(), 1);
    EXPECT_EQ(e->liveBytes(), 0xC800);
    EXPECT_EQ(e->itemCount(), 1);
}

TEST_F(CacheEngineTest, EvictsTheLeastRecentlyUsedDownToTheFloor) {
    auto e = openEngine();
    for (int i = 0; i < 401; ++i) {
        g_now = 1790000000 + i;
        // Stored newest first, so eviction must order by access, not by
        // insertion.
        store(*e, urlN(400 - i), "x");
    }
    e->tidyUp(false);
    EXPECT_EQ(e->liveCount(), 279);
    // Items 400 down to 280 were touched first: 122 of them go.
    for (int i = 0; i <= 400; ++i) EXPECT_EQ(bool(e->findByUrl(urlN(i), false)), i < 279) << i;
}

TEST_F(CacheEngineTest, EvictsByBytesToSeventyPercentOfTheLimit) {
    auto e = openEngine();
    e->setFreeSpaceProbe([](const CString&) { return int64_t(3) << 30; });
    for (int i = 0; i < 50; ++i) {
        g_now = 1790000000 + i;
        store(*e, urlN(i), std::string(51200, 'z'));
    }
    e->tidyUp(false);
    // 2 MiB x 70 / 100 = 1468006: 28 x 51200 = 1433600 is the first total
    // under it.
    EXPECT_EQ(e->liveCount(), 28);
    EXPECT_EQ(e->liveBytes(), 28 * 51200);
    EXPECT_FALSE(e->findByUrl(urlN(21), false));
    EXPECT_TRUE(e->findByUrl(urlN(22), false));
    // 3 GiB free does not wrap into a negative limit.
    EXPECT_EQ(e->sizeLimit(), MCacheEngine::kDefaultSizeLimit);
}

// Bytes reach the folder only once admitted, with no tidy-up: an item over
// the size the cache keeps never is; one that would pass the byte limit
// first evicts the least recently used idle items, files and all; when
// held items alone fill the limit, it is refused and nothing is evicted.
TEST_F(CacheEngineTest, WritesAreAdmittedWithinTheByteLimit) {
    auto e = openEngine();
    auto write = [&e](const CString& url, int64_t size) {
        MCacheRef item = MCacheInfo::create(1);
        item->setStatus(MCacheInfo::kStatusFetching);
        item->setUrl(url);
        item->fileName(e->directory());
        e->addItem(item.get());
        if (!e->admit(item.get(), size)) {
            item->removeFile();
            item->setStatus(MCacheInfo::kStatusNoData);
            return CString();
        }
        const std::string body(size_t(size), 'a');
        EXPECT_TRUE(item->writeFile(body.data(), int(body.size())));
        item->setStatus(200);
        return item->filePath();
    };
    EXPECT_TRUE(write(u"http://wap.example.cn/big.png", MCacheEngine::kSizeDropLimit + 1).IsEmpty());
    std::vector<CString> paths;
    for (int i = 0; i < 40; ++i) {
        g_now = 1790000000 + 40 - i;  // the first written is the most recently used
        paths.push_back(write(urlN(i), 51200));
        ASSERT_FALSE(paths.back().IsEmpty()) << i;
    }
    // 40 x 51200 = 2048000 of 2097152: one more evicts the oldest access.
    g_now = 1790000100;
    EXPECT_FALSE(write(urlN(40), 51200).IsEmpty());
    EXPECT_FALSE(e->findByUrl(urlN(39), false));
    EXPECT_FALSE(fileExists(paths[39]));
    EXPECT_TRUE(fileExists(paths[38]));
    int64_t onDisk = 0;
    for (const auto& f : fs::directory_iterator(native()))
        if (f.path().filename() != "index") onDisk += int64_t(f.file_size());
    EXPECT_EQ(onDisk, 40 * 51200);

    std::vector<MCacheRef> held;
    for (int i = 0; i <= 40; ++i)
        if (MCacheRef r = e->findByUrl(urlN(i), false)) held.push_back(std::move(r));
    EXPECT_EQ(held.size(), 40u);
    EXPECT_TRUE(write(urlN(41), 51200).IsEmpty());
    for (int i = 0; i < 39; ++i) EXPECT_TRUE(fileExists(paths[size_t(i)])) << i;
}

// A dropped item whose request still wrote its file (here a second fetch
// of an address already cached) holds room on the disk: the folder stays
// within the limit while the request holds it, and once let go its file is
// the first to go, before any item that still answers.
TEST_F(CacheEngineTest, ADroppedItemsFileCountsAndGoesFirst) {
    auto e = openEngine();
    auto fetch = [&e](const CString& url, int64_t size) {
        MCacheRef item = MCacheInfo::create(1);
        item->setStatus(MCacheInfo::kStatusFetching);
        item->setUrl(url);
        item->fileName(e->directory());
        e->addItem(item.get());
        if (e->admit(item.get(), size)) {
            const std::string body(size_t(size), 'd');
            EXPECT_TRUE(item->writeFile(body.data(), int(body.size())));
            item->setStatus(200);
        } else {
            item->removeFile();
            item->setStatus(MCacheInfo::kStatusNoData);
        }
        return item;
    };
    auto onDisk = [this] {
        int64_t n = 0;
        for (const auto& f : fs::directory_iterator(native()))
            if (f.path().filename() != "index") n += int64_t(f.file_size());
        return n;
    };
    g_now = 1790000000;
    const CString first = fetch(urlN(0), 51200)->filePath();
    g_now = 1790000050;  // used after every other item below
    MCacheRef again = fetch(urlN(0), 51200);
    ASSERT_TRUE(again->deleted());
    ASSERT_TRUE(fileExists(again->filePath()));
    // 40 files of 51200 fit in 2 MiB: the last of these needs room.
    for (int i = 1; i < 40; ++i) {
        g_now = 1790000000 + i;
        fetch(urlN(i), 51200);
        ASSERT_LE(onDisk(), MCacheEngine::kDefaultSizeLimit) << i;
    }
    // The oldest answering item made room for it.
    EXPECT_FALSE(fileExists(first));
    EXPECT_TRUE(e->findByUrl(urlN(1), false));

    const CString dropped = again->filePath();
    again.reset();
    g_now = 1790000100;
    fetch(urlN(40), 51200);
    EXPECT_FALSE(fileExists(dropped));
    EXPECT_TRUE(e->findByUrl(urlN(1), false));
    EXPECT_LE(onDisk(), MCacheEngine::kDefaultSizeLimit);
}

TEST_F(CacheEngineTest, ANearlyFullDiskKeepsAMinimumInsteadOfEvictingEverything) {
    auto e = openEngine();
    int64_t free = 100000;
    e->setFreeSpaceProbe([&free](const CString&) { return free; });
    e->tidyUp(false);
    EXPECT_EQ(e->sizeLimit(), MCacheEngine::kMinSizeLimit);
    for (int i = 0; i < 20; ++i) {
        g_now = 1790000000 + i;
        store(*e, urlN(i), std::string(10000, 'm'));
    }
    e->tidyUp(false);
    // Down to under 70% of 64 KiB: four items of 10000 bytes stay.
    EXPECT_EQ(e->liveCount(), 4);
    EXPECT_TRUE(e->findByUrl(urlN(19), false));
    // An unknown figure leaves the limit alone; a freed disk raises it again.
    free = -1;
    e->tidyUp(false);
    EXPECT_EQ(e->sizeLimit(), MCacheEngine::kMinSizeLimit);
    free = int64_t(1) << 40;
    e->tidyUp(false);
    EXPECT_EQ(e->sizeLimit(), MCacheEngine::kDefaultSizeLimit);
}

TEST_F(CacheEngineTest, AHeldItemOutlivesATidyUp) {
    auto e = openEngine();
    const CString path = store(*e, urlN(1), "held", 10);
    MCacheRef held = e->findByUrl(urlN(1), false);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->useCount(), 1);
    g_now += 100;
    e->tidyUp(false);
    // Expired, but in use: still there, file and all.
    std::string body;
    EXPECT_TRUE(held->readFile(body));
    EXPECT_EQ(body, "held");
    held.reset();
    e->tidyUp(false);
    EXPECT_FALSE(e->findByUrl(urlN(1), false));
    EXPECT_FALSE(fileExists(path));
}

TEST_F(CacheEngineTest, ASecondItemForACachedUrlIsStoredDeletedInAFileOfItsOwn) {
    auto e = openEngine();
    const CString first = store(*e, urlN(1), "first");
    // Names of this key already on disk (a crash, an older run) are skipped.
    const CString hex = hex64Name(uint64_t(MCacheInfo::keyOfUrl(urlN(1))));
    for (int n = 0; n < 50; ++n) platform::createNewFile(e->directory() + hex + CString::formatted(u"%d", n));
    const CString second = store(*e, urlN(1), "second");
    EXPECT_NE(first, second);
    EXPECT_EQ(bodyOf(*e, urlN(1)), "first");
    std::string body;
    ASSERT_TRUE(fileReadAll(first, body));
    EXPECT_EQ(body, "first");
    e->tidyUp(false);
    EXPECT_FALSE(fileExists(second));
    EXPECT_EQ(bodyOf(*e, urlN(1)), "first");
}

TEST_F(CacheEngineTest, AnItemsFileHoldsExactlyItsLastBody) {
    auto e = openEngine();
    MCacheRef item = MCacheInfo::create(1);
    item->setUrl(urlN(2));
    item->fileName(e->directory());
    ASSERT_FALSE(item->filePath().IsEmpty());
    const std::string path = platform::nativePath(item->filePath());
    // Each body replaces the last one whole: a shorter one leaves no tail of
    // the longer, an empty one leaves an empty file, and a file removed
    // behind the item's back is made again.
    struct Step {
        std::string body;
        bool removeFirst;
    };
    const Step steps[] = {{"a longer first body", false},   {"short", false}, {"", false}, {"again", true},
                          {std::string(70000, 'x'), false}, {"tail", false}};
    for (const Step& st : steps) {
        if (st.removeFirst) {
            ASSERT_TRUE(fileDelete(item->filePath()));
        }
        ASSERT_TRUE(item->writeFile(st.body.data(), int(st.body.size()))) << st.body.size();
        EXPECT_EQ(vtest::readFile(path), st.body);
        EXPECT_EQ(item->size(), int64_t(st.body.size()));
    }
}

TEST_F(CacheEngineTest, UrlsSharingAKeyKeepTheirOwnBytes) {
    // Two URLs with one 32-bit key (found by a Python search).
    const CString a = u"http://c.cn/dhktmbgd.png", b = u"http://c.cn/nauopyvu.png";
    ASSERT_EQ(MCacheInfo::keyOfUrl(a), 0x8870e2);
    ASSERT_EQ(MCacheInfo::keyOfUrl(b), 0x8870e2);
    auto e = openEngine();
    store(*e, a, "bytes of a");
    store(*e, b, "bytes of b");
    EXPECT_EQ(bodyOf(*e, a), "bytes of a");
    EXPECT_EQ(bodyOf(*e, b), "bytes of b");
}

TEST_F(CacheEngineTest, ItemsOfPagesAreListedByQuery) {
    auto e = openEngine();
    auto owned = [&](int i, const CString& page, int64_t age) {
        MCacheRef it = MCacheInfo::create(1);
        it->setStatus(MCacheInfo::kStatusFetching);
        it->setUrl(urlN(i));
        it->fileName(e->directory());
        it->addOwner(page);
        it->addOwner(page);  // once only
        e->addItem(it.get());
        it->writeFile("o", 1);
        it->setMaxAge(age);
        it->setStatus(200);
        return it->filePath();
    };
    owned(1, u"http://s.cn/a?id=7", 600);
    owned(2, u"http://s.cn/a?id=7", 5);
    const CString lost = owned(3, u"http://s.cn/b?id=7", 600);
    owned(4, u"http://s.cn/c?id=8", 600);
    platform::deleteFile(lost);
    MCacheRef busy = e->findByUrl(urlN(4), false);
    busy->addOwner(u"http://s.cn/x?id=7");
    g_now += 6;

    std::vector<int64_t> keys;
    EXPECT_TRUE(e->findKeysForQuery(keys, u"http://s.cn/page?id=7"));
    // Item 2 expired, item 3 lost its file (and is now dropped), item 4 is
    // held.
    EXPECT_EQ(keys, std::vector<int64_t>{MCacheInfo::keyOfUrl(urlN(1))});
    EXPECT_FALSE(e->findByUrl(urlN(3), false));
    EXPECT_EQ(busy->ownerText(), u";id=8;id=7");
    // A page with no query owns nothing.
    keys.clear();
    EXPECT_FALSE(e->findKeysForQuery(keys, u"http://s.cn/page"));
    EXPECT_TRUE(keys.empty());
}

TEST_F(CacheEngineTest, InterruptedWritesLeaveIndexAndFilesConsistent) {
    CString partial, truncated, cut;
    {
        auto e = openEngine();
        store(*e, urlN(1), "whole");
        truncated = store(*e, urlN(2), "truncated later");
        // A fetch still writing when the program stops.
        MCacheRef it = MCacheInfo::create(1);
        it->setStatus(MCacheInfo::kStatusFetching);
        it->setUrl(urlN(3));
        it->fileName(e->directory());
        e->addItem(it.get());
        fileWrite(it->filePath(), "half", 4);
        partial = it->filePath();
        // A fetch that failed: no usable file.
        MCacheRef failed = MCacheInfo::create(1);
        failed->setStatus(MCacheInfo::kStatusFetching);
        failed->setUrl(urlN(4));
        failed->fileName(e->directory());
        e->addItem(failed.get());
        failed->setStatus(404);
        failed.reset();
        EXPECT_TRUE(e->writeIndex());
        it.reset();  // after the index was written, as a crash would leave it
    }
    // The file of an entry lost its tail after the index was written, and
    // a crash in the middle of writing the index left its new copy behind.
    writeBytes(native(pathFileNameOf(truncated).toUtf8()), "trunc");
    writeBytes(native("index.new"), std::string(7, '\xff'));

    auto e = openEngine();
    EXPECT_EQ(bodyOf(*e, urlN(1)), "whole");
    for (int i : {2, 3, 4}) EXPECT_FALSE(e->findByUrl(urlN(i), false)) << i;
    EXPECT_FALSE(fileExists(truncated));
    EXPECT_FALSE(fileExists(partial));
    // Every file left is one the index names, and the index parses whole.
    std::string index = readBytes(native("index"));
    auto entries = MCacheEngine::parseIndex(index.data(), index.size());
    ASSERT_EQ(entries.size(), 1u);
    std::set<std::string> files;
    for (const auto& de : fs::directory_iterator(native()))
        if (de.path().filename() != "index") files.insert(de.path().filename().string());
    EXPECT_EQ(files, std::set<std::string>{entries[0].fileName.toUtf8()});

    // An index cut anywhere reads back as the entries that precede the cut.
    e.reset();
    {
        auto w = openEngine();
        for (int i = 10; i < 13; ++i) store(*w, urlN(i), "abc");
    }
    index = readBytes(native("index"));
    const size_t whole = MCacheEngine::parseIndex(index.data(), index.size()).size();
    ASSERT_EQ(whole, 4u);
    size_t previous = 0;
    for (size_t n = 0; n <= index.size(); ++n) {
        size_t got = MCacheEngine::parseIndex(index.data(), n).size();
        EXPECT_GE(got, previous);
        EXPECT_LE(got, whole);
        previous = got;
    }
    writeBytes(native("index"), index.substr(0, index.size() - 3));
    auto r = openEngine();
    EXPECT_EQ(r->liveCount(), 3);
    EXPECT_FALSE(r->findByUrl(urlN(12), false));
}

TEST(CacheIndexTest, CorruptRecordsEndTheReading) {
    MCacheIndexEntry good;
    good.key = 0x77c4e7a0;
    good.expiry = 2000000000;
    good.lastAccess = 1790000000;
    good.size = 5;
    good.fileName = u"0A7E4C77000000007";
    good.contentType = u"image/gif";
    const std::string one = MCacheEngine::serializeIndex({good});
    auto withEntry = [&](auto change) {
        MCacheIndexEntry e = good;
        change(e);
        return one + MCacheEngine::serializeIndex({e}) + one;
    };
    auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const std::pair<const char*, std::string> cases[] = {
        {"a name outside the folder", withEntry([](auto& e) { e.fileName = u"..\\..\\x"; })},
        {"a name for another key", withEntry([](auto& e) { e.key = 0x77c4e7a1; })},
        {"a negative size", withEntry([](auto& e) { e.size = -1; })},
        {"a key out of range", withEntry([](auto& e) { e.key = -1; })},
        {"a file listed twice", withEntry([](auto& e) { e.size = 9; })},
        {"a wrong marker", one + le32(4) + le32(125)},
        {"a record with a URL that has none", one + le32(4) + le32(124) + one.substr(8)},
        {"a marker of the wrong width", one + le32(2) + std::string("\x7b\0", 2)},
        {"a length past the end", one + le32(4) + le32(123) + le32(0x7FFFFFF0)},
        {"an over-long text", one + one.substr(0, one.find("0A7E") - 4) + le32(5000) + std::string(5000, 'A')},
    };
    for (const auto& [what, bytes] : cases) {
        EXPECT_EQ(MCacheEngine::parseIndex(bytes.data(), bytes.size()).size(), 1u) << what;
    }
    // The count is capped whatever the file holds.
    std::vector<MCacheIndexEntry> many;
    for (int i = 0; i < 5000; ++i) {
        MCacheIndexEntry e = good;
        e.fileName = e.fileName.Left(16) + CString::formatted(u"%d", i);
        many.push_back(e);
    }
    std::string big = MCacheEngine::serializeIndex(many);
    EXPECT_EQ(int(MCacheEngine::parseIndex(big.data(), big.size()).size()), MCacheEngine::kMaxIndexEntries);
}

TEST_F(CacheEngineTest, EveryTwentyFirstAdditionWritesTheIndexAndTidiesOnceTheUiIsIdle) {
    FakeTimer timer;
    FakeUIApp ui;
    auto e = openEngine();
    fs::remove(native("index"));
    for (int i = 0; i < 20; ++i) store(*e, urlN(i), "t", 1);
    EXPECT_FALSE(fs::exists(native("index")));
    store(*e, urlN(20), "t", 1);
    EXPECT_TRUE(fs::exists(native("index")));
    auto entries = timer.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].periodMs, 5000);

    g_now += 10;        // everything has expired
    ui.sendResult = 0;  // busy
    timer.fire();
    ASSERT_EQ(timer.entries().size(), 1u);
    EXPECT_EQ(timer.entries()[0].periodMs, 5000);
    EXPECT_EQ(e->itemCount(), 21);
    ASSERT_FALSE(ui.commands().empty());
    EXPECT_EQ(ui.commands().back().command, 2568);

    ui.sendResult = -1;  // idle
    timer.fire();
    ASSERT_TRUE(vtest::waitFor([&] { return e->itemCount() == 0 && !e->tidyRunning(); }));
    ASSERT_TRUE(vtest::waitFor([&] {
        auto t = timer.entries();
        return t.size() == 1 && t[0].periodMs == 600000;
    }));
}

TEST_F(CacheEngineTest, StoppingWaitsOutTheRunningTidyAndLeavesNoTimerBehind) {
    // The program's end: a tidy thread is still running (held inside its
    // free-space probe). Stopping waits for it, and afterwards neither that
    // thread nor a late timer sets a timer or starts another tidy-up.
    FakeTimer timer;
    FakeUIApp ui;
    auto e = openEngine();
    for (int i = 0; i < 21; ++i) store(*e, urlN(i), "t", 1);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::atomic<int> probes{0};
    e->setFreeSpaceProbe([&](const CString&) -> int64_t {
        ++probes;
        std::unique_lock<std::mutex> g(m);
        entered = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
        return -1;
    });
    ui.sendResult = -1;  // idle
    timer.fire();
    {
        std::unique_lock<std::mutex> g(m);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(60), [&] { return entered; }));
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        e->stopTidying();
        stopped = true;
    });
    platform::sleepMs(100);
    EXPECT_FALSE(stopped.load());  // still waiting for the thread
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    EXPECT_FALSE(e->tidyRunning());
    EXPECT_TRUE(timer.entries().empty());  // not even the thread's own ten-minute timer

    e->onTimer(0, 0);  // a tick that was already on its way
    platform::sleepMs(50);
    EXPECT_EQ(probes.load(), 1);
    EXPECT_FALSE(e->tidyRunning());
    EXPECT_TRUE(timer.entries().empty());
}

TEST_F(CacheEngineTest, ConcurrentLookupsAndTidyUps) {
    // Readers hold items and read their files while another thread adds
    // items and tidies with everything expired: a held item must keep its
    // file and its memory (ASan/TSan watch the rest).
    auto e = openEngine();
    constexpr int kUrls = 40;
    for (int i = 0; i < kUrls; ++i) store(*e, urlN(i), "body" + std::to_string(i), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            for (int n = 0; !stop; ++n) {
                int i = (n * 7 + t) % kUrls;
                MCacheRef item = e->findByUrl(urlN(i), false);
                if (!item) continue;
                std::this_thread::yield();  // give a tidy-up the chance to strike
                std::string body;
                if (item->status() == 200) {
                    if (!item->readFile(body) || body != "body" + std::to_string(i)) ++bad;
                    ++reads;
                }
            }
        });
    }
    std::thread tidier([&] {
        for (int round = 0; round < 30; ++round) {
            g_now += 5;
            for (int i = 0; i < kUrls; i += 3) store(*e, urlN(i), "body" + std::to_string(i), 1);
            e->tidyUp(round % 5 == 0);
        }
    });
    tidier.join();
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
}
