// Cache and temp folders and the cache's naming helpers (see cache_paths.h).
#include "document/cache_paths.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/file_utils.h"
#include "support/md5.h"
#include "support/work_queue.h"

namespace {

// One lock for creating either folder, as both are made on first use from
// whichever thread asks first.
std::mutex& folderLock() {
    // A function-local static is constructed on the first call, under the language's own
    // thread-safe initialisation, so the lock is ready however early a folder is asked for.
    static std::mutex m;
    return m;
}

// Deletes the files an earlier run left in the temp folder; runs on the pool
// so start-up does not wait for it.
class MTempCleanWork : public tovalib::MWork {
public:
    explicit MTempCleanWork(const CString& folder) : folder_(folder) {}
    void run() override { deleteFilesMatching(folder_ + u"*.*", 0x7FFFFFFF); }
    int priority() override { return 100; }

private:
    CString folder_;
};

}  // namespace

bool makeFolder(const CString& path) {
    // Every missing level, the profile's own root included.
    const std::string native = platform::nativePath(path);
    // With an error code passed in, both filesystem calls report failure through it instead of
    // throwing. create_directories answers false when it had nothing to create, so is_directory
    // decides for a folder that already exists.
    std::error_code ec;
    return !native.empty() &&
           (std::filesystem::create_directories(native, ec) || std::filesystem::is_directory(native, ec));
}

CString cacheDirectory() {
    std::lock_guard<std::mutex> g(folderLock());
    static CString dir;
    if (dir.IsEmpty()) {
        dir = platform::programFolder() + u"Cache\\";
        makeFolder(dir);
    }
    return dir;
}

CString tempDirectory() {
    std::lock_guard<std::mutex> g(folderLock());
    static CString dir;
    // The empty string doubles as the "not yet set up" mark. It is tested and filled under the
    // lock, so two first callers cannot both queue the clean-up.
    if (dir.IsEmpty()) {
        dir = platform::programFolder() + u"temp\\";
        makeFolder(dir);
        auto* work = new MTempCleanWork(dir);
        tovalib::MWorkQueue::instance()->post(work);
        work->release();
    }
    return dir;
}

CString uniqueTempName(const CString& prefix) {
    static std::atomic<uint32_t> counter{0};
    // fetch_add answers the old count, so the first name ends in 00000001. Being atomic, it gives
    // concurrent callers different numbers without a lock.
    return CString::formatted(u"%s%8.8x", prefix, counter.fetch_add(1) + 1);
}

CString uniqueTempName() { return uniqueTempName(tempDirectory()); }

CString timeStampName() {
    platform::LocalTime t = platform::localTime();
    return CString::formatted(u"%4d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

CString urlHashName(const CString& url) {
    std::u16string_view v = url.view();
    std::string bytes;
    bytes.reserve(v.size() * 2);
    for (char16_t c : v) {
        // Low byte first whatever the machine's own byte order, so the digest for a URL is the
        // same everywhere: "A" (U+0041) goes in as 41 00.
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    uint8_t digest[16];
    Md5::digest(digest, bytes.data(), bytes.size());
    std::u16string out(16, u'\0');
    for (int i = 0; i < 16; ++i) out[size_t(i)] = char16_t(digest[i]);
    return CString(std::move(out));
}

CString hex64Name(uint64_t value) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out(16, u'0');
    // Digit i is bits 4i to 4i+3, so 0x1A gives "A1" followed by fourteen zeros.
    for (int i = 0; i < 16; ++i) out[size_t(i)] = kDigits[(value >> (4 * i)) & 0xF];
    return CString(std::move(out));
}

bool isSecureOrWapUrl(const CString& url) {
    CString up = url;
    up.MakeUpper();
    return up.Find(u"HTTPS://") >= 0 || up.Find(u"WAP") >= 0;
}

int formatClockTime(CString& out) {
    platform::LocalTime t = platform::localTime();
    out.Format(u"%02d:%02d", t.hour, t.minute);
    return t.second;
}

bool isCacheFileName(const CString& name, int64_t key) {
    const int n = name.GetLength();
    // Sixteen key digits plus one to four counter digits make 17 to 20 characters. A negative key
    // is refused before the cast below could turn it into a large unsigned value.
    if (n < 17 || n > 20 || key < 0) return false;
    if (name.Left(16) != hex64Name(uint64_t(key))) return false;
    for (int i = 16; i < n; ++i)
        if (name[i] < u'0' || name[i] > u'9') return false;
    return true;
}
