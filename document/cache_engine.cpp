// The disk cache (see cache_engine.h).
//
// Lock order: the engine's lock, then an item's lock; an item never calls
// back into the engine. File-system work on one item (exists, size, delete)
// happens with only the engine's lock held, on a path copied out of the item.
#include "document/cache_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "document/cache_paths.h"
#include "platform/command_ids.h"
#include "platform/files.h"
#include "platform/record_file.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/records.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

// Records of the first form (no URL) begin with 123; those that end with
// the item's URL begin with 124, so a program that knows only the first form
// stops reading there (an empty cache) rather than misread them.
constexpr int32_t kIndexMarker = 123;
constexpr int32_t kIndexMarkerWithUrl = 124;
constexpr char16_t kIndexName[] = u"index";
constexpr char16_t kIndexTempName[] = u"index.new";

std::atomic<MCacheInfo::Clock> g_clock{nullptr};

int64_t clampI64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The text after the first '?', or empty.
CString queryPart(const CString& url) {
    int q = url.Find(u'?');
    return q < 0 ? CString() : url.Mid(q + 1);
}

// The folder with its trailing separator ('\' unless it already ends with
// one of '\' or '/').
CString withSeparator(const CString& dir) {
    if (dir.EndsWith(u"\\") || dir.EndsWith(u"/")) return dir;
    return dir + u"\\";
}

CStringA cappedBytes(const CString& text) {
    CStringA bytes = toCharString(text.view());
    // Cut on a character boundary so that the text reads back cleanly.
    if (bytes.GetLength() > MCacheEngine::kMaxFieldBytes) {
        int n = MCacheEngine::kMaxFieldBytes;
        while (n > 0 && (uint8_t(bytes[n]) & 0xC0) == 0x80) --n;
        bytes = bytes.Left(n);
    }
    return bytes;
}

}  // namespace

// ---- MCacheRef ----------------------------------------------------------------

MCacheRef& MCacheRef::operator=(MCacheRef&& o) noexcept {
    if (this != &o) {
        reset();
        item_ = o.item_;
        o.item_ = nullptr;
    }
    return *this;
}

MCacheRef MCacheRef::adopt(MCacheInfo* item) {
    MCacheRef r;
    r.item_ = item;
    return r;
}

void MCacheRef::reset() {
    if (!item_) return;
    MCacheInfo* item = item_;
    item_ = nullptr;
    item->dropUse();
    item->release();
}

// ---- MCacheInfo -----------------------------------------------------------------

void MCacheInfo::setClock(Clock clock) { g_clock.store(clock); }

int64_t MCacheInfo::now() {
    Clock c = g_clock.load();
    return c ? c() : int64_t(secondsStamp());
}

MCacheInfo::MCacheInfo(int expirable) : expirable_(expirable) {
    lastAccess_ = now();
    expiry_ = lastAccess_ + kDefaultLifetime;
}

MCacheRef MCacheInfo::create(int expirable) {
    auto* item = new MCacheInfo(expirable);
    item->addUse();
    return MCacheRef::adopt(item);
}

int64_t MCacheInfo::keyOfUrl(const CString& url) {
    CString sent;
    if (!UrlPieces::encodeForRequest(url, sent)) sent = url;
    uint32_t h = 0xFFFFFFFFu;
    for (char16_t c : sent.view()) {
        h = (h ^ uint8_t(c & 0xFF)) * 16777619u;
        h = (h ^ uint8_t(c >> 8)) * 16777619u;
    }
    return int64_t(uint64_t(h));
}

bool MCacheInfo::isExpired(int64_t stamp) const {
    std::lock_guard<std::mutex> g(m_);
    if (expirable_ == 0) return false;
    if (stamp == -1) stamp = now();
    return stamp > expiry_;
}

void MCacheInfo::setMaxAge(int64_t seconds) {
    // Clamped both ways so that a header's absurd number cannot overflow.
    const int64_t t = now() + clampI64(seconds, -kMaxAge, kMaxAge);
    std::lock_guard<std::mutex> g(m_);
    expiry_ = t;
}

void MCacheInfo::touch() {
    const int64_t t = now();
    std::lock_guard<std::mutex> g(m_);
    lastAccess_ = t;
    if (expirable_ < 0x7FFFFFFF) ++expirable_;
}

bool MCacheInfo::fileExists() const {
    CString p = filePath();
    return !p.IsEmpty() && platform::fileAttributes(p) == platform::kAttrNormal;
}

void MCacheInfo::removeFile() {
    CString p;
    {
        std::lock_guard<std::mutex> g(m_);
        p = path_;
        path_.Empty();
    }
    if (!p.IsEmpty()) platform::deleteFile(p);
}

bool MCacheInfo::validate(int64_t stamp) const {
    CString p;
    int64_t size, expiry;
    {
        std::lock_guard<std::mutex> g(m_);
        p = path_;
        size = size_;
        expiry = expiry_;
    }
    if (p.IsEmpty()) return true;
    if (size < 0 || size != platform::fileSize(p)) {
        MLog::instance()->printf(u"cache没有长度的数据\n");
        return false;
    }
    if (stamp == -1) stamp = now();
    if (expiry - stamp >= kMaxAge + 1) {
        MLog::instance()->printf(u"失败时间非法");
        return false;
    }
    return true;
}

// The item's name was taken with a new, empty file (fileName): the body is
// written into that file as it stands and only cut when an older, longer
// body was there. A file opened to be cut to nothing would make the file
// system write it out at once when it is closed, for every picture a page
// brings. Without the file (removed meanwhile) it is made again.
bool MCacheInfo::writeInPlace(const CString& path, const void* data, int n) {
    platform::File f;
    if (!f.open(path, platform::File::ReadWrite)) return fileWrite(path, data, n);
    if (n > 0 && !f.write(data, n)) return false;
    const int64_t size = f.size();
    return size >= 0 && (size == n || f.truncate(n));
}

bool MCacheInfo::readFile(std::string& out) const {
    out.clear();
    CString p = filePath();
    if (p.IsEmpty()) {
        MLog::instance()->printf(u"cache文件是空\n");
        return false;
    }
    return fileReadAll(p, out, MCacheEngine::kMaxIndexBytes);
}

bool MCacheInfo::writeFile(const void* data, int n) {
    CString p = filePath();
    if (p.IsEmpty() || n < 0 || !writeInPlace(p, data, n)) {
        MLog::instance()->printf(u"cache 写文件失败%s!\n", p);
        return false;
    }
    setSize(n);
    return true;
}

void MCacheInfo::ensureKey() {
    std::lock_guard<std::mutex> g(m_);
    if (key_ == -1) key_ = keyOfUrl(url_);
}

void MCacheInfo::fileName(const CString& directory) {
    ensureKey();
    if (!filePath().IsEmpty()) return;
    static std::atomic<int> counter{0};
    const CString dir = withSeparator(directory);
    const CString hex = hex64Name(uint64_t(key()));
    // The counter cycles 0-99 as names always have; a name still taken
    // (an older item of the same URL, a file left from a crash) is skipped
    // rather than shared.
    for (int tries = 0; tries < 100; ++tries) {
        int n = counter.fetch_add(1) + 1;
        n %= 100;
        CString path = CString::formatted(u"%s%s%d", dir, hex, n);
        if (platform::createNewFile(path)) {
            std::lock_guard<std::mutex> g(m_);
            path_ = path;
            return;
        }
    }
}

bool MCacheInfo::stringContains(const CString& text) const {
    std::lock_guard<std::mutex> g(m_);
    return !owner_.IsEmpty() && owner_.Find(text) >= 0;
}

void MCacheInfo::addOwner(const CString& pageUrl) {
    CString q = queryPart(pageUrl);
    if (q.IsEmpty()) return;
    std::lock_guard<std::mutex> g(m_);
    // Bounded: one entry per distinct query would otherwise grow for ever
    // (and an over-long text could not be read back from the index).
    if (owner_.Find(q) >= 0 || owner_.GetLength() + 1 + q.GetLength() > kMaxTextLength) return;
    owner_ += u';';
    owner_ += q;
}

bool MCacheInfo::deleted() const {
    std::lock_guard<std::mutex> g(m_);
    return deleted_;
}
void MCacheInfo::setDeleted() {
    std::lock_guard<std::mutex> g(m_);
    deleted_ = true;
}
CString MCacheInfo::filePath() const {
    std::lock_guard<std::mutex> g(m_);
    return path_;
}
int64_t MCacheInfo::key() const {
    std::lock_guard<std::mutex> g(m_);
    return key_;
}
int64_t MCacheInfo::expiry() const {
    std::lock_guard<std::mutex> g(m_);
    return expiry_;
}
int64_t MCacheInfo::lastAccess() const {
    std::lock_guard<std::mutex> g(m_);
    return lastAccess_;
}
CString MCacheInfo::ownerText() const {
    std::lock_guard<std::mutex> g(m_);
    return owner_;
}
int MCacheInfo::expirable() const {
    std::lock_guard<std::mutex> g(m_);
    return expirable_;
}
int64_t MCacheInfo::size() const {
    std::lock_guard<std::mutex> g(m_);
    return size_;
}
void MCacheInfo::setSize(int64_t size) {
    std::lock_guard<std::mutex> g(m_);
    size_ = size;
}
int MCacheInfo::status() const {
    std::lock_guard<std::mutex> g(m_);
    return status_;
}
void MCacheInfo::setStatus(int status) {
    std::lock_guard<std::mutex> g(m_);
    status_ = status;
}
CString MCacheInfo::referrer() const {
    std::lock_guard<std::mutex> g(m_);
    return referrer_;
}
void MCacheInfo::setReferrer(const CString& referrer) {
    std::lock_guard<std::mutex> g(m_);
    referrer_ = referrer;
}
CString MCacheInfo::url() const {
    std::lock_guard<std::mutex> g(m_);
    return url_;
}
void MCacheInfo::setUrl(const CString& url) {
    std::lock_guard<std::mutex> g(m_);
    url_ = url;
}
CString MCacheInfo::contentType() const {
    std::lock_guard<std::mutex> g(m_);
    return contentType_;
}
void MCacheInfo::setContentType(const CString& type) {
    std::lock_guard<std::mutex> g(m_);
    contentType_ = type.GetLength() > kMaxTextLength ? type.Left(kMaxTextLength) : type;
}

void MCacheInfo::rename(const CString& url, int64_t key) {
    std::lock_guard<std::mutex> g(m_);
    url_ = url;
    key_ = key;
}

void MCacheInfo::restore(int64_t key, int64_t expiry, int64_t lastAccess, int64_t size, const CString& path,
                         const CString& owner, const CString& type, const CString& url) {
    std::lock_guard<std::mutex> g(m_);
    url_ = url;
    key_ = key;
    expiry_ = expiry;
    lastAccess_ = lastAccess;
    size_ = size;
    path_ = path;
    owner_ = owner;
    contentType_ = type;
    status_ = 200;
}

// ---- the tidy-up thread ------------------------------------------------------------

class MCacheTideupThread : public tovalib::MRefThread {
public:
    explicit MCacheTideupThread(MCacheEngine* engine) : engine_(engine) {}
    void run() override {
        engine_->tidyUp(false);
        engine_->tidyThreadDone();  // the engine may go from here on
    }

private:
    MCacheEngine* engine_;
};

// ---- MCacheEngine -------------------------------------------------------------------

namespace {
std::atomic<MCacheEngine*> gInstance{nullptr};
}

MCacheEngine* MCacheEngine::getInstance() {
    static MCacheEngine* engine = [] {
        tempDirectory();
        auto* e = new MCacheEngine(cacheDirectory());
        e->open();
        gInstance.store(e, std::memory_order_release);
        return e;
    }();
    return engine;
}

MCacheEngine* MCacheEngine::existing() { return gInstance.load(std::memory_order_acquire); }

MCacheEngine::MCacheEngine(const CString& directory) : dir_(withSeparator(directory)) {
    indexTimer_.engine = this;
    indexPath_ = dir_ + kIndexName;
    indexTempPath_ = dir_ + kIndexTempName;
    makeFolder(dir_);
    freeSpace_ = [](const CString& dir) { return platform::freeDiskSpace(dir); };
}

MCacheEngine::~MCacheEngine() {
    // A tidy thread holds a plain pointer to the engine.
    stopTidying();
    writeIndex();
    std::lock_guard<std::mutex> g(lock_);
    for (MCacheInfo* item : items_) item->release();
    items_.clear();
}

void MCacheEngine::open() {
    clear();
    loadIndex();
    tidyUp(true);
    // The index now names exactly the files the tidy-up kept.
    writeIndex();
}

void MCacheEngine::setFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard<std::mutex> g(lock_);
    freeSpace_ = std::move(probe);
}

MCacheRef MCacheEngine::findLocked(int64_t key, const CString* url, bool skipExpired) {
    const int64_t stamp = MCacheInfo::now();
    for (MCacheInfo* item : items_) {
        if (item->key() != key || item->deleted()) continue;
        if (url) {
            // Two URLs can share a key: an item that knows its URL must match.
            CString own = item->url();
            if (!own.IsEmpty() && own != *url) continue;
        }
        if (skipExpired && item->isExpired(stamp)) continue;
        // The use and the reference are taken before the lock goes, so a
        // tidy-up cannot free or drop the item under the caller.
        item->addRef();
        item->addUse();
        return MCacheRef::adopt(item);
    }
    return MCacheRef();
}

MCacheRef MCacheEngine::find(int64_t key, bool skipExpired) {
    std::lock_guard<std::mutex> g(lock_);
    return findLocked(key, nullptr, skipExpired);
}

MCacheRef MCacheEngine::findByUrl(const CString& url, bool skipExpired) {
    const int64_t key = MCacheInfo::keyOfUrl(url);
    std::lock_guard<std::mutex> g(lock_);
    return findLocked(key, &url, skipExpired);
}

void MCacheEngine::addItem(MCacheInfo* item) {
    if (!item) return;
    item->ensureKey();
    const int64_t key = item->key();
    const CString url = item->url();
    bool write = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        MCacheRef existing = findLocked(key, url.IsEmpty() ? nullptr : &url, false);
        if (existing) {
            MLog::instance()->printf(u"[MCacheEngine]相同cache[%s]\n", hex64Name(uint64_t(key)));
            item->setDeleted();
        }
        existing.reset();
        item->addRef();
        items_.push_back(item);
        if (++addCounter_ >= kAddsPerIndexWrite) {
            addCounter_ = 0;
            write = true;
        }
    }
    if (write) {
        writeIndex();
        MLog::instance()->printf(u"[MCacheEngine]清理事务\n");
        armTimer(kBusyRetryMs);
    }
}

bool MCacheEngine::moveItem(MCacheInfo* item, const CString& url) {
    if (!item || url.IsEmpty()) return false;
    const int64_t key = MCacheInfo::keyOfUrl(url);
    {
        std::lock_guard<std::mutex> g(lock_);
        MCacheRef existing = findLocked(key, &url, true);
        if (existing && existing.get() != item) {
            existing.reset();
            item->setDeleted();
            return false;
        }
        existing.reset();
        // The file was named for the old key; an index entry's name must
        // match its key.
        item->removeFile();
        item->rename(url, key);
    }
    item->fileName(dir_);
    return !item->filePath().IsEmpty();
}

bool MCacheEngine::admit(MCacheInfo* item, int64_t size) {
    if (!item || size < 0 || size > kSizeDropLimit) return false;
    std::lock_guard<std::mutex> g(lock_);
    // A dropped item whose request still wrote its file (a duplicate, a page
    // that came for a picture) takes room on the disk all the same.
    auto holds = [item](MCacheInfo* other) {
        return other != item && other->size() > 0 && !other->filePath().IsEmpty();
    };
    int64_t held = 0;
    for (MCacheInfo* other : items_)
        if (holds(other)) held += other->size();
    if (held + size > sizeLimit_) {
        std::vector<MCacheInfo*> idle;
        for (MCacheInfo* other : items_)
            if (holds(other) && !other->isBusy()) idle.push_back(other);
        // Dropped ones go first: nothing answers from them.
        std::stable_sort(idle.begin(), idle.end(), [](MCacheInfo* a, MCacheInfo* b) {
            const bool ad = a->deleted(), bd = b->deleted();
            return ad != bd ? ad : a->lastAccess() < b->lastAccess();
        });
        for (MCacheInfo* other : idle) {
            if (held + size <= sizeLimit_) break;
            held -= other->size();
            other->setDeleted();
            if (ownsPath(other->filePath())) other->removeFile();
        }
        // The evicted items leave the list; nobody holds them.
        std::vector<MCacheInfo*> kept;
        kept.reserve(items_.size());
        for (MCacheInfo* other : items_) {
            if (other->deleted() && !other->isBusy() && other->filePath().IsEmpty()) {
                other->release();
                continue;
            }
            kept.push_back(other);
        }
        items_.swap(kept);
    }
    if (held + size > sizeLimit_) return false;
    item->setSize(size);
    return true;
}

bool MCacheEngine::findKeysForQuery(std::vector<int64_t>& keys, const CString& url) {
    const CString q = queryPart(url);
    // A page without a query owns nothing (every owner text "contains" the
    // empty string, which would list the whole cache).
    if (q.IsEmpty()) return false;
    const int64_t stamp = MCacheInfo::now();
    bool any = false;
    std::lock_guard<std::mutex> g(lock_);
    for (MCacheInfo* item : items_) {
        if (item->isBusy() || item->deleted() || !item->stringContains(q) || item->isExpired(stamp)) continue;
        if (item->fileExists()) {
            keys.push_back(item->key());
            any = true;
        } else {
            item->setDeleted();
        }
    }
    return any;
}

void MCacheEngine::tidyUp(bool full) {
    std::lock_guard<std::mutex> g(lock_);
    const int64_t stamp = MCacheInfo::now();
    int liveCount = 0;
    int64_t liveBytes = 0;

    // Drop pass.
    for (MCacheInfo* item : items_) {
        if (item->isBusy() || item->deleted()) continue;
        const int64_t size = item->size();
        // Only paths the engine itself gave out are trusted to the file
        // system; anything else is dropped without being touched.
        // A fetch that failed (or never ran) has no usable file, only the
        // empty one reserved for it.
        bool drop = size > kSizeDropLimit || item->isExpired(stamp) || item->status() != 200 ||
                    !ownsPath(item->filePath()) || !item->fileExists() || (full && !item->validate(-1));
        if (drop) {
            item->setDeleted();
            continue;
        }
        ++liveCount;
        if (size > 0) liveBytes += size;
    }

    // Orphans: every file of the folder that no item names. Entries are
    // names inside the folder; links are removed, never followed, and
    // sub-folders are left alone.
    if (full) {
        std::unordered_set<std::u16string> named;
        for (MCacheInfo* item : items_) {
            CString p = item->filePath();
            if (p.StartsWith(dir_.view())) named.insert(std::u16string(p.view().substr(size_t(dir_.GetLength()))));
        }
        std::vector<CString> orphans;
        {
            platform::FileFind find;
            platform::FindData fd;
            for (bool ok = find.first(dir_ + u"*", fd); ok; ok = find.next(fd)) {
                if (fd.name == kIndexName || fd.name == kIndexTempName) continue;
                if (named.count(fd.name.str())) continue;
                CString path = dir_ + fd.name;
                if (platform::isRealDirectory(path)) continue;
                orphans.push_back(path);
            }
        }
        for (const CString& p : orphans) platform::deleteFile(p);
    }

    // Eviction, least recently used first.
    if (liveCount > kMaxLiveCount || liveBytes > sizeLimit_) {
        std::stable_sort(items_.begin(), items_.end(),
                         [](MCacheInfo* a, MCacheInfo* b) { return a->lastAccess() < b->lastAccess(); });
        const int64_t byteTarget = sizeLimit_ * 70 / 100;
        for (MCacheInfo* item : items_) {
            if (item->isBusy() || item->deleted()) continue;
            item->setDeleted();
            --liveCount;
            const int64_t size = item->size();
            if (size > 0) liveBytes -= size;
            if (liveCount < kEvictedCount && liveBytes < byteTarget) break;
        }
    }
    liveCount_ = liveCount;
    liveBytes_ = liveBytes;

    // Rebuild: dropped items that nobody holds go, with their files.
    std::vector<MCacheInfo*> kept;
    kept.reserve(items_.size());
    for (MCacheInfo* item : items_) {
        if (item->deleted() && !item->isBusy()) {
            if (ownsPath(item->filePath())) item->removeFile();
            item->release();
        } else {
            kept.push_back(item);
        }
    }
    items_.swap(kept);

    // The byte limit follows the free disk space, in 64 bits: never above
    // the default, never below the minimum (a full disk would otherwise
    // evict everything, and a wrapped figure would do the same).
    const int64_t free = freeSpace_ ? freeSpace_(dir_) : -1;
    if (free >= 0) sizeLimit_ = clampI64(free + liveBytes - kDiskReserve, kMinSizeLimit, kDefaultSizeLimit);

    armTimer(kTidyPeriodMs);
    tidyRunning_.store(false);
}

void MCacheEngine::clear() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<MCacheInfo*> kept;
    for (MCacheInfo* item : items_) {
        if (item->isBusy()) {
            kept.push_back(item);
            continue;
        }
        if (ownsPath(item->filePath())) item->removeFile();
        item->release();
    }
    items_.swap(kept);
}

bool MCacheEngine::ownsPath(const CString& path) const {
    if (!path.StartsWith(dir_.view())) return false;
    CString name = path.Mid(dir_.GetLength());
    return name.FindOneOf(u"\\/") < 0 && !name.IsEmpty() && name != kIndexName && name != kIndexTempName;
}

std::vector<MCacheIndexEntry> MCacheEngine::snapshotLocked() const {
    std::vector<MCacheIndexEntry> out;
    for (MCacheInfo* item : items_) {
        // Only completed fetches: an item still being written, or one that
        // failed, has no file a later run could trust.
        if (item->deleted() || item->status() != 200) continue;
        const int64_t size = item->size();
        const CString path = item->filePath();
        if (size < 0 || size > 0x7FFFFFFF || !ownsPath(path)) continue;
        MCacheIndexEntry e;
        e.key = item->key();
        e.expiry = item->expiry();
        e.lastAccess = item->lastAccess();
        e.size = int32_t(size);
        e.fileName = path.Mid(dir_.GetLength());
        e.ownerText = item->ownerText();
        e.contentType = item->contentType();
        e.url = item->url();
        if (!isCacheFileName(e.fileName, e.key)) continue;
        // Only an item whose URL is kept whole can be told apart from
        // another URL of its key after a restart.
        if (e.url.IsEmpty() || toCharString(e.url.view()).GetLength() > MCacheEngine::kMaxFieldBytes) continue;
        out.push_back(std::move(e));
    }
    return out;
}

std::string MCacheEngine::serializeIndex(const std::vector<MCacheIndexEntry>& entries) {
    RecordWriter w;
    for (const MCacheIndexEntry& e : entries) {
        w.writeInt(e.url.IsEmpty() ? kIndexMarker : kIndexMarkerWithUrl);
        w.writeInt64(e.key);
        // Stamps are unsigned seconds: stored as their 32-bit pattern.
        w.writeInt(int32_t(uint32_t(e.expiry)));
        w.writeInt(int32_t(uint32_t(e.lastAccess)));
        w.writeInt(e.size);
        w.writeCString(cappedBytes(e.fileName));
        w.writeCString(cappedBytes(e.ownerText));
        w.writeCString(cappedBytes(e.contentType));
        if (!e.url.IsEmpty()) w.writeCString(cappedBytes(e.url));
    }
    const uint8_t* d = w.data();
    return d ? std::string(reinterpret_cast<const char*>(d), size_t(w.size())) : std::string();
}

std::vector<MCacheIndexEntry> MCacheEngine::parseIndex(const void* data, size_t n) {
    std::vector<MCacheIndexEntry> out;
    if (!data || n == 0) return out;
    if (n > size_t(kMaxIndexBytes)) n = size_t(kMaxIndexBytes);
    RecordReader r(data, int(n));
    auto fixed = [&r](void* dst, int width) {
        const uint8_t* p;
        int len;
        if (!r.next(p, len) || len != width) return false;
        std::memcpy(dst, p, size_t(width));  // the records are little-endian
        return true;
    };
    auto text = [&r](CString& dst) {
        const uint8_t* p;
        int len;
        if (!r.next(p, len) || len > kMaxFieldBytes) return false;
        dst = multiByteToCString(std::string_view(reinterpret_cast<const char*>(p), size_t(len)));
        return true;
    };
    std::unordered_set<std::u16string> names;
    while (int(out.size()) < kMaxIndexEntries) {
        int32_t marker = 0, expiry = 0, last = 0;
        MCacheIndexEntry e;
        if (!fixed(&marker, 4) || (marker != kIndexMarker && marker != kIndexMarkerWithUrl)) break;
        if (!fixed(&e.key, 8) || !fixed(&expiry, 4) || !fixed(&last, 4) || !fixed(&e.size, 4)) break;
        if (!text(e.fileName) || !text(e.ownerText) || !text(e.contentType)) break;
        if (marker == kIndexMarkerWithUrl && (!text(e.url) || e.url.IsEmpty())) break;
        // A key the engine could have made, a size it could have measured,
        // a name it would have given, and no file listed twice.
        if (e.key < 0 || e.key > 0xFFFFFFFFll || e.size < 0) break;
        if (!isCacheFileName(e.fileName, e.key) || !names.insert(e.fileName.str()).second) break;
        e.expiry = int64_t(uint32_t(expiry));
        e.lastAccess = int64_t(uint32_t(last));
        out.push_back(std::move(e));
    }
    return out;
}

bool MCacheEngine::writeIndex() {
    std::lock_guard<std::mutex> w(writeLock_);
    std::string bytes;
    {
        std::lock_guard<std::mutex> g(lock_);
        bytes = serializeIndex(snapshotLocked());
    }
    // A new file renamed over the old after a good close: a crash or a full
    // disk leaves one or the other whole. Not synced: a lost index only
    // costs the cached copies.
    return platform::replaceFile(platform::nativePath(indexPath_), bytes, false);
}

bool MCacheEngine::loadIndex() {
    std::string bytes;
    // Only a plain file is read: a FIFO would block the start for good, and
    // a link could point anywhere. Without one the cache starts empty.
    bool exists = false;
    if (!platform::isPlainFile(platform::nativePath(indexPath_), &exists)) {
        if (exists) MLog::instance()->printf(u"[MCacheEngine] the index is not a plain file; not read\n");
        return false;
    }
    if (!fileReadAll(indexPath_, bytes, kMaxIndexBytes)) return false;
    std::vector<MCacheIndexEntry> entries = parseIndex(bytes.data(), bytes.size());
    std::lock_guard<std::mutex> g(lock_);
    for (const MCacheIndexEntry& e : entries) {
        // An entry that does not name its URL could answer any URL of its
        // key: it is not taken back (the full tidy-up removes its file).
        // Nor is one whose URL has another key.
        if (e.url.IsEmpty() || MCacheInfo::keyOfUrl(e.url) != e.key) continue;
        auto* item = new MCacheInfo(1);
        item->restore(e.key, e.expiry, e.lastAccess, e.size, dir_ + e.fileName, e.ownerText, e.contentType, e.url);
        items_.push_back(item);
    }
    return true;
}

int MCacheEngine::onTimer(int, intptr_t) {
    ITimer::kill(this);
    if (IUIApp::instance().sendCommand(cmd::kAnyLoading, 0, nullptr) != -1) {
        armTimer(kBusyRetryMs);
        return 1;
    }
    {
        std::lock_guard<std::mutex> g(threadLock_);
        if (closing_ || tidyRunning_.exchange(true)) return 1;
        ++threads_;
    }
    MLog::instance()->printf(u"[MCacheEngine]进行cache整理开始\n");
    auto* thread = new MCacheTideupThread(this);
    if (thread->start()) {
        MLog::instance()->printf(u"[MCacheEngine]进行cache整理结束\n");
    } else {
        tidyRunning_.store(false);
        tidyThreadDone();
        armTimer(kBusyRetryMs);
    }
    thread->release();
    return 1;
}

void MCacheEngine::noteChanged() {
    {
        std::lock_guard<std::mutex> g(threadLock_);
        if (closing_ || indexWritePending_) return;
        indexWritePending_ = true;
    }
    ITimer::set(&indexTimer_, kIndexWriteDelayMs);
}

int MCacheEngine::IndexTimer::onTimer(int, intptr_t) {
    ITimer::kill(this);
    {
        std::lock_guard<std::mutex> g(engine->threadLock_);
        engine->indexWritePending_ = false;
    }
    engine->writeIndex();
    return 1;
}

void MCacheEngine::tidyThreadDone() {
    std::lock_guard<std::mutex> g(threadLock_);
    --threads_;
    threadDone_.notify_all();
}

void MCacheEngine::stopTidying() {
    // Start no more and wait out the one running; the timer goes under the
    // same lock that armTimer checks, so none can come back after it.
    std::unique_lock<std::mutex> g(threadLock_);
    closing_ = true;
    threadDone_.wait(g, [this] { return threads_ == 0; });
    ITimer::kill(this);
    ITimer::kill(&indexTimer_);
    indexWritePending_ = false;
}

void MCacheEngine::armTimer(int ms) {
    // The service's timers repeat: one pending timer at a time.
    std::lock_guard<std::mutex> g(threadLock_);
    if (closing_) return;
    ITimer::kill(this);
    ITimer::set(this, ms);
}

int MCacheEngine::liveCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return liveCount_;
}
int64_t MCacheEngine::liveBytes() const {
    std::lock_guard<std::mutex> g(lock_);
    return liveBytes_;
}
int64_t MCacheEngine::sizeLimit() const {
    std::lock_guard<std::mutex> g(lock_);
    return sizeLimit_;
}
int MCacheEngine::itemCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return int(items_.size());
}
