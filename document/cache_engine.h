// The disk cache for sub-resources and pre-read pages.
//
// MCacheEngine keeps one MCacheInfo per cached URL, each with a file of its
// own in the cache folder, and lists them in the folder's "index" file so
// that the cache survives a restart. Requests create items, fill their
// files and hand them to addItem; lookups find them by URL key. A tidy-up
// (at start-up, and on a short-lived thread while the UI is idle) drops
// items that are too big, expired or missing their file, evicts the least
// recently used when the cache is over its count or byte limit, and at
// start-up also deletes every file in the folder that no item names. The
// byte limit also holds while pages load: an item's bytes reach its file
// only once admit() made room for them.
//
// Ownership and threads: the engine's vector holds one reference on each
// item; a lookup returns an MCacheRef, which holds a reference and one use
// of the item, both taken under the engine lock, so a tidy-up running on
// another thread can neither free the item nor delete its file while the
// caller still looks at it. Item fields are read and written under the
// item's own lock (taken after the engine's, never before it).
//
// What reaches the disk stays consistent: the index is written to a
// temporary file and renamed over the old one, it lists only items whose
// fetch completed (status 200, known size), and an entry read back is used
// only when its file has exactly the recorded size. Names read from the
// index must have the shape the engine gives them, so nothing outside the
// cache folder is ever opened or deleted. Each entry also keeps its URL, so
// that after a restart an item answers only its own URL and never another
// with the same 32-bit key; entries of the older form, which keep none, are
// not taken back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "support/ref_data.h"
#include "support/shell_services.h"

class MCacheInfo;

// A held cache item: one reference and one use, given back together when
// the holder goes. An item with a use is busy and never dropped.
class MCacheRef {
public:
    MCacheRef() = default;
    ~MCacheRef() { reset(); }
    MCacheRef(const MCacheRef&) = delete;
    MCacheRef& operator=(const MCacheRef&) = delete;
    MCacheRef(MCacheRef&& o) noexcept : item_(o.item_) { o.item_ = nullptr; }
    MCacheRef& operator=(MCacheRef&& o) noexcept;

    // Takes over a reference and a use that the caller already holds.
    static MCacheRef adopt(MCacheInfo* item);

    MCacheInfo* get() const { return item_; }
    MCacheInfo* operator->() const { return item_; }
    explicit operator bool() const { return item_ != nullptr; }
    void reset();

private:
    MCacheInfo* item_ = nullptr;
};

// One cached URL.
class MCacheInfo : public tovalib::MRefData {
public:
    static constexpr int kStatusNew = -1001;
    static constexpr int kStatusFetching = -1002;
    static constexpr int kStatusNoData = -1404;
    static constexpr int64_t kDefaultLifetime = 28800;  // seconds
    static constexpr int64_t kMaxAge = 2592000;         // 30 days
    // Longest owner text and content type kept (and written to the index).
    static constexpr int kMaxTextLength = 4096;

    // Not deleted, no file, key -1, size -1, status new, fresh for 8 hours.
    // expirable 0: the item does not expire until its first hit.
    explicit MCacheInfo(int expirable);
    // A new item already held by the caller (one reference, one use).
    static MCacheRef create(int expirable);

    // The key of a URL: FNV-1a (basis 0xFFFFFFFF) over the UTF-16LE units of
    // the URL as sent, widened without sign (so never -1).
    static int64_t keyOfUrl(const CString& url);

    // The seconds stamp every item reads "now" from; tests put their own
    // clock in (null restores the real one).
    using Clock = int64_t (*)();
    static void setClock(Clock clock);
    static int64_t now();

    bool isExpired(int64_t stamp = -1) const;
    // Expiry := now + seconds, at most 30 days ahead.
    void setMaxAge(int64_t seconds);
    // A hit: last access := now; the item now expires normally.
    void touch();
    bool fileExists() const;
    // Deletes the file (when there is one) and forgets the path.
    void removeFile();
    // True without a file; else the recorded size must match the file and
    // the expiry must lie at most 30 days after the stamp.
    bool validate(int64_t stamp = -1) const;
    // The whole file; false (out empty) without a file or data.
    bool readFile(std::string& out) const;
    // Writes the file; size := n on success.
    bool writeFile(const void* data, int n);
    void ensureKey();
    // Gives the item a file of its own in the folder (ending with its
    // separator): "<hex key><counter>", created exclusively so that no two
    // items ever share a file. Nothing when it already has a path; the path
    // stays empty when no free name was found.
    void fileName(const CString& directory);
    // The owner text is non-empty and contains the text.
    bool stringContains(const CString& text) const;
    // Remembers the page's query part (text after '?') as an owner.
    void addOwner(const CString& pageUrl);

    // Fields, each read and written under the item's lock.
    bool deleted() const;
    void setDeleted();
    CString filePath() const;
    int64_t key() const;
    int64_t expiry() const;
    int64_t lastAccess() const;
    CString ownerText() const;
    int expirable() const;
    int64_t size() const;
    void setSize(int64_t size);
    int status() const;
    void setStatus(int status);
    CString referrer() const;
    void setReferrer(const CString& referrer);
    CString url() const;
    void setUrl(const CString& url);
    CString contentType() const;
    void setContentType(const CString& type);

    int useCount() const { return uses_.load(std::memory_order_acquire); }
    void addUse() { uses_.fetch_add(1, std::memory_order_acq_rel); }
    void dropUse() { uses_.fetch_sub(1, std::memory_order_acq_rel); }
    // A request holds it or is fetching it: tidy-ups leave it alone.
    bool isBusy() const { return useCount() > 0 || status() == kStatusFetching; }

private:
    friend class MCacheEngine;
    // A new address and key for an item whose fetch was redirected.
    void rename(const CString& url, int64_t key);
    static bool writeInPlace(const CString& path, const void* data, int n);
    // For items read back from the index.
    void restore(int64_t key, int64_t expiry, int64_t lastAccess, int64_t size, const CString& path,
                 const CString& owner, const CString& type, const CString& url);

    mutable std::mutex m_;
    bool deleted_ = false;
    CString path_;
    int64_t key_ = -1;
    int64_t expiry_ = 0;
    int64_t lastAccess_ = 0;
    CString owner_;
    std::atomic<int> uses_{0};
    int expirable_ = 0;
    int64_t size_ = -1;
    int status_ = kStatusNew;
    CString referrer_;
    CString url_;
    CString contentType_;
};

// One entry of the index file, as stored.
struct MCacheIndexEntry {
    int64_t key = 0;
    int64_t expiry = 0;      // seconds stamp
    int64_t lastAccess = 0;  // seconds stamp
    int32_t size = 0;
    CString fileName;
    CString ownerText;
    CString contentType;
    CString url;  // empty in records of the first form, which name none
};

class ICacheEngine {
public:
    virtual ~ICacheEngine() = default;
    // The first live item with that key (skipping expired ones when asked),
    // held for the caller; empty when none.
    virtual MCacheRef find(int64_t key, bool skipExpired) = 0;
    // The same by URL; an item that knows its URL must also match it.
    virtual MCacheRef findByUrl(const CString& url, bool skipExpired) = 0;
    // Takes its own reference on the item.
    virtual void addItem(MCacheInfo* item) = 0;
    // Keys of fresh, idle items owned by the URL's query; true when any.
    virtual bool findKeysForQuery(std::vector<int64_t>& keys, const CString& url) = 0;
    virtual void tidyUp(bool full) = 0;
};

class MCacheEngine : public ICacheEngine, public ITimerListener {
public:
    static constexpr int kSizeDropLimit = 0xC800;  // larger items are dropped
    static constexpr int kMaxLiveCount = 400;      // evict above this many
    static constexpr int kEvictedCount = 280;      // down to below this
    static constexpr int64_t kDefaultSizeLimit = 0x200000;
    // The byte limit never falls below this, however full the disk: the
    // cache's own files are already on it, so evicting them all gains little.
    static constexpr int64_t kMinSizeLimit = 0x10000;
    static constexpr int64_t kDiskReserve = 0x4B000;  // left free on the disk
    static constexpr int kAddsPerIndexWrite = 21;
    // A change is written to the index this long after it, together with
    // the changes that follow meanwhile: at most one write per period.
    static constexpr int kIndexWriteDelayMs = 2000;
    static constexpr int kBusyRetryMs = 5000;
    static constexpr int kTidyPeriodMs = 600000;
    // Caps for reading an index back.
    static constexpr int64_t kMaxIndexBytes = 16 << 20;
    static constexpr int kMaxIndexEntries = 4096;
    static constexpr int kMaxFieldBytes = 4096;

    // The process-wide engine over cacheDirectory(), opened on first use.
    static MCacheEngine* getInstance();
    // That engine when something has opened it, else null (opens nothing).
    static MCacheEngine* existing();

    // An engine over the folder (created when missing); call open() next.
    explicit MCacheEngine(const CString& directory);
    // Waits for a running tidy-up, writes the index and releases the items.
    ~MCacheEngine() override;

    // Forgets what it holds, reads the index, runs a full tidy-up and
    // writes the index back.
    void open();

    MCacheRef find(int64_t key, bool skipExpired) override;
    MCacheRef findByUrl(const CString& url, bool skipExpired) override;
    void addItem(MCacheInfo* item) override;
    bool findKeysForQuery(std::vector<int64_t>& keys, const CString& url) override;
    void tidyUp(bool full) override;
    // The fetch of an item (still being fetched, its file not yet written)
    // was redirected: from now on the item answers for the address that
    // answered, never for the one asked, with a new file named for it.
    // When a fresh item already answers for that address, the item is
    // dropped instead (its file stays for its own request's use) and the
    // answer is false.
    bool moveItem(MCacheInfo* item, const CString& url);
    // Drops every idle item with its file.
    void clear();
    bool writeIndex();
    bool loadIndex();
    // Whether `size` bytes may go into the item's file now: not when they
    // are over kSizeDropLimit, nor when the items whose files hold bytes
    // (dropped ones a request still wrote included) would pass the byte
    // limit with them even once every idle one is evicted (dropped ones
    // first, then the least recently used, their files deleted at once). On
    // yes the item counts as holding that many bytes.
    bool admit(MCacheInfo* item, int64_t size);
    // An item was completed (or changed what the index keeps of it): the
    // index is written within kIndexWriteDelayMs.
    void noteChanged();

    // The idle probe: tidies on a thread of its own once the UI is idle.
    int onTimer(int timerId, intptr_t argument) override;
    // For the program's end: waits out a running tidy thread, removes the
    // engine's timer and starts no tidy thread, nor sets a timer, again.
    // Once it returns nothing of the engine calls into the timer service.
    // The index is written once more afterwards by whoever ends the program.
    void stopTidying();

    // Reads index bytes: entries in order until the data ends or a record is
    // not as written (wrong marker or width, a length over its cap, a name
    // the engine would not give); at most kMaxIndexEntries.
    static std::vector<MCacheIndexEntry> parseIndex(const void* data, size_t n);
    static std::string serializeIndex(const std::vector<MCacheIndexEntry>& entries);

    const CString& directory() const { return dir_; }
    const CString& indexPath() const { return indexPath_; }
    // As left by the last tidy-up.
    int liveCount() const;
    int64_t liveBytes() const;
    int64_t sizeLimit() const;
    // Items in the vector, deleted ones included.
    int itemCount() const;
    bool tidyRunning() const { return tidyRunning_.load(); }

    // Free bytes on the cache folder's disk (-1 unknown); tests replace it.
    using FreeSpaceProbe = std::function<int64_t(const CString& directory)>;
    void setFreeSpaceProbe(FreeSpaceProbe probe);

private:
    void armTimer(int ms);
    void tidyThreadDone();
    MCacheRef findLocked(int64_t key, const CString* url, bool skipExpired);
    std::vector<MCacheIndexEntry> snapshotLocked() const;
    bool ownsPath(const CString& path) const;
    // The tidy thread calls back through these.
    friend class MCacheTideupThread;

    std::atomic<bool> tidyRunning_{false};
    int liveCount_ = 0;
    int64_t liveBytes_ = 0;
    int64_t sizeLimit_ = kDefaultSizeLimit;
    std::vector<MCacheInfo*> items_;  // one reference each, insertion order
    mutable std::mutex lock_;         // guards the fields above
    CString dir_;
    CString indexPath_;
    CString indexTempPath_;
    int addCounter_ = 0;
    std::mutex writeLock_;  // one index write at a time, in snapshot order
    FreeSpaceProbe freeSpace_;

    std::mutex threadLock_;
    std::condition_variable threadDone_;
    int threads_ = 0;
    bool closing_ = false;
    bool indexWritePending_ = false;  // under threadLock_
    // The delayed index write has a timer of its own: the tidy timer is
    // killed and set again without regard to other timers of its listener.
    struct IndexTimer : ITimerListener {
        MCacheEngine* engine = nullptr;
        int onTimer(int interval, intptr_t argument) override;
    } indexTimer_;
};
