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
// load's time runs out (MLoadJob's watch cuts the connection then); the
// response is then marked incomplete and the page shows what arrived.
//
// Ownership and threads as MLoadJob says; the loader belongs to the job too,
// and a cancel reaches it under the job's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "document/load_job.h"
#include "document/page_loader.h"
#include "net/page_request.h"
#include "support/stream.h"

class MHttpConnection;
class MHttpResponseInfo;
class IPageLoader;

class MLocalBeanEx : public MLoadJob {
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

    // What the job read of the answer (valid once the job has ended).
    const LoadResponse& loadResponse() const { return response_; }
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

    void load() override;
    int loadTimeMs() const override;
    void onTimeUsedUp() override;
    void onCancelLocked() override;

    bool serveFromCache();
    // Another card of a deck in hand: the deck's bytes the request carries.
    bool serveDeckInHand();
    bool loadLocalFile();
    void connect();
    int sendRequest();
    void createLoader();
    void handBackThroughService();
    static bool serviceConfigured();
    void handOverDownload(const MHttpResponseInfo& response, const CString& contentType);
    void fillResponse(const MHttpResponseInfo& response, const CString& contentType);
    // The source, read up to the page's byte cap.
    void setSource(std::unique_ptr<MInputStream> source, MHttpConnection* connection);
    // The connection, taken from the job (null when it was read from,
    // cancelled or is not a connection).
    std::unique_ptr<MHttpConnection> takeConnection();

    int direct_ = 0;
    bool timed_ = false;
    // Milliseconds from the start to the answer's head; -1 without an answer.
    int64_t answerMs_ = -1;
    std::chrono::steady_clock::time_point begin_;
    std::atomic<bool> timeUsedUp_{false};  // the whole load's time ran out
    bool usedSocket_ = false;
    bool fromCache_ = false;
    std::unique_ptr<IPageLoader> loader_;  // under lock_
};
