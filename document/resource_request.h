// Resource requests: images, linked style sheets and pre-read pages, fetched
// by work items on the worker pool through the cache.
//
// A request first looks for a fresh cache item of its URL (waiting a bounded
// time for one that another request is still fetching), else fetches the URL
// over the transport its scheme asks for (http and https only), streams the
// body into memory in pieces up to a hard cap, writes it to the cache item's
// file and sets the item's expiry from the answer's headers. A body the
// cache has no room for (MCacheEngine::admit) stays in the request's memory
// and the item keeps no file. A body that is
// cut short or passes the cap leaves no file and the item a failed status, so
// nothing incomplete is ever served from the cache. The state word goes
// 0 -> 1 -> 2; owners read results only in state 2.
//
// Ownership: the poster and the queue each hold a reference; a request holds
// its cache item (one reference and one use) for its whole life, so the
// tidy-up can neither drop the item nor delete its file meanwhile. A
// pre-read request also holds a reference on its owner page, and the notice
// it posts to the UI thread carries one more, which the UI gives back.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "document/cache_engine.h"
#include "platform/cstring.h"
#include "support/work_queue.h"

class MImage;
class MTag;
class MZVPage;
class MHttpResponseInfo;

// The settings the requests follow (the user's settings record keeps them;
// the shell copies them in at start-up and when they change).
struct MResourceSettings {
    std::atomic<bool> imageCacheOn{true};
    std::atomic<bool> preReadOff{false};
    std::atomic<bool> preReadImages{false};
    std::atomic<int> preReadDepth{1};
    // Non-zero: a markup page waits for its images before its load ends.
    std::atomic<int> imageWait{1};
    static MResourceSettings& global();
};

class MFileDataResourceRequest : public tovalib::MWork {
public:
    static constexpr int kPriority = 10;
    static constexpr int kCacheWaits = 20;
    static constexpr int kCacheWaitMs = 1000;
    static constexpr int kReadPiece = 0x2000;
    // The most a resource body may take; a longer one is dropped whole.
    static constexpr int kMaxBodyBytes = 2 << 20;
    static constexpr int kStateNew = 0, kStateRunning = 1, kStateDone = 2;

    void setUrl(const CString& url, const CString& referrer);

    // The work entry: cache, then fetch, then onComplete; state 2 at the end
    // whatever happened.
    void run() override { complete(); }
    int priority() override { return kPriority; }
    int boundWorker() override { return -1; }
    void complete();

    // Safe from any thread: stops a running fetch and skips what is left.
    virtual void cancel();
    virtual void checkCache();
    virtual bool isCacheable() { return true; }
    virtual void fetch();
    virtual bool acceptContentType(const CString& type) {
        (void)type;
        return true;
    }
    virtual bool onComplete() { return true; }
    // Whether an answer typed as a page may stay in the cache, where a
    // page load would show it: only a page's own pre-read keeps one.
    virtual bool keepsPages() { return false; }

    int state() const { return state_.load(std::memory_order_acquire); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Valid in state 2. finalUrl: the address that answered, after any
    // redirect; empty when the answer came from the cache.
    const CString& url() const { return url_; }
    const CString& filePath() const { return filePath_; }
    const CString& contentType() const { return contentType_; }
    const CString& finalUrl() const { return finalUrl_; }
    MCacheInfo* item() const { return item_.get(); }
    // The answer came from the cache.
    bool cacheHit() const { return cacheHit_; }

    // Every request that reaches state 2 bumps a process-wide count and
    // wakes its waiters, so owners need not sleep a whole poll interval.
    static uint64_t doneCount();
    // Waits until the count differs from `seen` or ms passed; the count.
    static uint64_t waitDone(uint64_t seen, int ms);

    // Only http and https are fetched: page links must never reach local
    // files or other schemes.
    static bool isFetchableUrl(const CString& url);
    // The max-age of a Cache-Control value: the number that starts at its
    // ninth character when it holds "max-age", else 0; never negative and
    // saturating, never past what fits.
    static int64_t cacheControlMaxAge(const CString& value);
    // A type a page load shows as a page (a deck or markup) from the cache.
    static bool isPageType(const CString& contentType);

protected:
    MFileDataResourceRequest() = default;
    ~MFileDataResourceRequest() override;

    // The body: from the memory the request kept it in, else the item's file.
    bool readBody(std::string& out) const;

    MCacheRef item_;
    // The body fetched, in memory until onComplete has run: the only copy
    // when the cache did not take it, else the request's own onComplete
    // reads it here rather than from the item's file again.
    std::string held_;
    bool bodyHeld_ = false;  // held_ is the body
    CString filePath_;
    CString url_;
    CString referrer_;
    CString contentType_;
    CString finalUrl_;
    bool cacheHit_ = false;

private:
    bool fetchInto(MCacheInfo* item);

    std::atomic<bool> cancelled_{false};
    std::atomic<int> state_{kStateNew};
    std::mutex connLock_;  // guards conn_ against cancel() from other threads
    class MHttpConnection* conn_ = nullptr;
};

class MCSSLinkRequest : public MFileDataResourceRequest {
public:
    static MCSSLinkRequest* create() { return new MCSSLinkRequest(); }
    bool onComplete() override;
    // The style sheet's text (valid in state 2).
    const CString& text() const { return text_; }

private:
    CString text_;
};

class MImgRequest : public MFileDataResourceRequest {
public:
    static MImgRequest* create() { return new MImgRequest(); }
    void checkCache() override;
    bool isCacheable() override;
    bool onComplete() override;
    // The decoded image; the caller owns it from then on.
    std::unique_ptr<MImage> takeImage();

protected:
    ~MImgRequest() override;

private:
    std::unique_ptr<MImage> image_;
};

// What the pre-reader posts to the UI thread (cmd::kPreReadDone). The UI owns the
// record and must release the owner page's reference it carries.
struct MPreReadNotice {
    MZVPage* owner = nullptr;
    CString url;
    int done = 1;
};

class MPerReadRequest : public MFileDataResourceRequest {
public:
    // The tags of one pre-read page that are looked at.
    static constexpr int kMaxTags = 20000;
    static constexpr int64_t kMaxMarkupBytes = MCacheEngine::kSizeDropLimit;

    struct Options {
        bool images = false;
        bool links = true;
        MZVPage* owner = nullptr;
    };
    struct Record {
        CString url;
        CString referrer;
        CString title;
        int depth = 0;
        MZVPage* owner = nullptr;
        bool picture = false;  // a page's picture, read ahead
    };

    static MPerReadRequest* create() { return new MPerReadRequest(); }
    // A new cache item (not expiring until its first hit) for the URL, marked
    // as being fetched; the owner page gains a reference.
    void init(const CString& url, const CString& referrer, int depth, MZVPage* owner);
    void checkCache() override {}
    bool onComplete() override;
    bool keepsPages() override { return !picture_; }

    // Walks the tags (one card's, or a whole page's) and pre-reads the
    // next-page links and, when asked, the images, resolved against baseUrl.
    static void preReadDeck(const Options& options, const std::vector<MTag*>& tags, const CString& baseUrl, int depth);
    static void preReadLink(const Record& record);
    // Short link text that reads "next page": ">" alone, or one of 下 后 >
    // followed by one of 一 页 章 条 节 >.
    static bool isNextPageLinkText(const CString& text);
    // Posts the notice for the owner; nothing without one.
    static void notifyPreRead(MZVPage* owner, const CString& url);

protected:
    ~MPerReadRequest() override;

private:
    int depth_ = 0;
    bool picture_ = false;
    CString fragment_;          // the card the link named
    MZVPage* owner_ = nullptr;  // holds a reference
};
