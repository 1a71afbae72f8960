// MLocalBeanEx: the direct page-load job. It fetches a page straight from
// the web site (not through the service), on a thread of its own:
//
//   1. the pre-read cache, or a local "file://" page, or an HTTP exchange
//      (the socket transport for typed addresses, "https" and bodies; the
//      library transport for links from a page), redirects followed by the
//      transport;
//   2. by status and content type: a page to load, a page to send back
//      through the service (fetch mode 3), or a download handed to the
//      download manager (cmd::kDownloadCheck; cmd::kStartDownload for status 413);
//   3. the loader the factory gives for the answer, fed the body.
//
// The body reaches the loader through a stream that replays the bytes read
// to sniff the page, stops at the page's byte cap, and ends when the whole
// load's time runs out (a watch on its own thread cancels the connection
// then, so a server that drips or stalls cannot hold the job); the response
// is then marked incomplete and the page shows what arrived.
//
// Ownership: the shell holds the first reference; the thread holds one while
// it runs. The request copy, the connection and the loader belong to the job.
// cancel() may come from any thread; the data source and the loader are
// reached under the job's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "document/page_loader.h"
#include "net/load_bean.h"
#include "net/page_request.h"
#include "support/stream.h"

class MHttpConnection;
class MHttpResponseInfo;
class IPageLoader;

// The body as the loader reads it: the sniffed prefix first, then the inner
// stream, up to a byte cap and until the load's time runs out.
class MPageBodyStream : public MInputStream {
public:
    MPageBodyStream() = default;
    // The inner stream is not owned; response is where a cut is marked.
    void reset(MInputStream* inner, LoadResponse* response, int64_t cap);
    void setPrefix(std::string bytes) { prefix_ = std::move(bytes), prefixPos_ = 0; }
    int read(uint8_t* buffer, int count) override;
    void close() override;
    // From the watch thread: every later read ends the body.
    void expire() { expired_.store(true, std::memory_order_release); }
    // From the thread that stops the load: every later read ends the body,
    // and so does an end met after it. Cut short unless every announced byte
    // had been delivered: a stopped transfer may end its read as if the body
    // were over.
    void stop() { stopped_.store(true, std::memory_order_release); }
    int64_t delivered() const { return delivered_; }

private:
    void markCut();
    bool wholeDelivered() const;

    MInputStream* inner_ = nullptr;
    LoadResponse* response_ = nullptr;
    std::string prefix_;
    size_t prefixPos_ = 0;
    int64_t delivered_ = 0;
    int64_t cap_ = 0;
    bool ended_ = false;
    std::atomic<bool> expired_{false};
    std::atomic<bool> stopped_{false};
};

class MLocalBeanEx : public ILoadBean {
public:
    // Decoded bytes of one page; beyond this the page shows what it has.
    static constexpr int64_t kMaxPageBytes = 32 << 20;
    // The whole load, from the start of its thread to the loader's end.
    static constexpr int kPageTimeMs = 60000;
    static constexpr int kSniffBytes = 440;
    static constexpr int kCacheWaits = 11;
    static constexpr int kCacheWaitMs = 500;
    static constexpr int kMaxUploadBytes = 16 << 20;
    static constexpr const char* kBoundary = "----------izQ290kHh6g3Yn2IeyJCoc";

    // A new job holding one reference.
    static MLocalBeanEx* create();
    ~MLocalBeanEx() override;

    void run() override;
    void setObserver(MZoneListener* observer) override;
    int open(MZoneListener* observer, const MPageRequest& request, int startNow) override;
    int start() override;
    int state() override { return state_.load(std::memory_order_acquire); }
    void cancel() override;

    // What the job read of the answer (valid once the job has ended).
    const LoadResponse& loadResponse() const { return response_; }
    const MPageRequest& request() const { return request_; }
    // Which transport the last exchange used (tests tell the two apart).
    bool usedSocketTransport() const { return usedSocket_; }
    bool servedFromCache() const { return fromCache_; }

    // Jobs started by start() and not yet ended (shared with the proxied job).
    static int startedJobs();
    // Caps for tests: page bytes and page time; 0 restores the default.
    static void setPageLimits(int64_t bytes, int timeMs);

    // The client identification lines the service's pages expect (fetch mode 6).
    static void addClientHeaders(class HttpHeaders& headers);
    // "name=value&..." with both sides URL-encoded as UTF-8.
    static std::string buildPostData(const NameValueList& fields);
    // The multipart body of the fields and upload files, and the boundary
    // it uses (kBoundary, lengthened when a part's content holds it); false
    // when an upload file cannot be read (or passes kMaxUploadBytes).
    static bool buildMultipart(const NameValueList& fields, const NameValueList& files, std::string& out,
                               std::string& boundary);
    // The pay step of the service's pay pages (fetch mode 6): the markup
    // read from in (every byte read is kept in readBytes, at most kMaxPageBytes)
    // and its first "zvf" element of type "pay_mid_url"; its non-empty value
    // goes out as a request through the service. 1 when it did, else 0.
    static int followPayElement(MInputStream& in, const CString& charset, MZoneListener* observer,
                                std::string& readBytes);
    // The sniff test over the first bytes of an HTML answer: whether it is
    // mobile markup, and whether its declaration names GBK. Reads at most
    // kSniffBytes (all of them in fetch mode 4); the bytes read go to out.
    static bool sniffMobile(MInputStream& in, bool readAll, std::string& out, bool& gbk);

private:
    MLocalBeanEx();

    bool serveFromCache();
    // Another card of a deck in hand: the deck's bytes the request carries.
    bool serveDeckInHand();
    bool loadLocalFile();
    void connect();
    int sendRequest();
    void createLoader();
    void cancelSelf() { state_.store(kCancelled, std::memory_order_release); }
    bool cancelled() const { return state_.load(std::memory_order_acquire) == kCancelled; }
    void handBackThroughService();
    static bool serviceConfigured();
    void handOverDownload(const MHttpResponseInfo& response, const CString& contentType);
    void fillResponse(const MHttpResponseInfo& response, const CString& contentType);
    void setSource(std::unique_ptr<MInputStream> source, MHttpConnection* connection);
    void closeSource();
    // The connection, taken from the job (null when it was read from,
    // cancelled or is not a connection).
    std::unique_ptr<MHttpConnection> takeConnection();
    void watch();
    void expire();

    std::atomic<int> state_{kRunning};
    int direct_ = 0;
    bool timed_ = false;
    // Milliseconds from the start to the answer's head; -1 without an answer.
    int64_t answerMs_ = -1;
    std::chrono::steady_clock::time_point begin_;
    std::atomic<bool> timeUsedUp_{false};  // the whole load's time ran out
    bool usedSocket_ = false;
    bool fromCache_ = false;
    bool counted_ = false;
    MZoneListener* observer_ = nullptr;
    MPageRequest request_;
    LoadResponse response_;
    MPageBodyStream body_;
    std::unique_ptr<MHttpResponseInfo> httpResponse_;

    std::mutex lock_;  // guards the source, the connection and the loader
    std::unique_ptr<MInputStream> source_;
    MHttpConnection* connection_ = nullptr;  // source_ when it is a connection
    std::unique_ptr<IPageLoader> loader_;

    std::mutex watchLock_;
    std::condition_variable watchCv_;
    bool finished_ = false;
    std::chrono::steady_clock::time_point startTime_{};
};
