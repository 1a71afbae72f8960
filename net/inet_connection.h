// The library HTTP transport, over libcurl.
//
// One easy handle and one multi handle for the connection's life (so the
// next request to the same server reuses the TCP and TLS connection),
// driven from the caller's own thread: send() runs the transfer until the response head is complete,
// and each read() pulls more body bytes on demand (the transfer pauses while
// the caller's buffer is full). Redirects are followed by this class, not by
// the library, so the Referer line, the download parameters and the final
// URL behave alike on both transports; cookies come from and go to the
// program's own store; bodies arrive as sent (gzip is inflated here). Only
// http and https are allowed; certificates are verified with the same trust
// anchors as the socket transport. cancel() from any thread aborts the
// transfer and wakes a read blocked in a wait.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/http_connection.h"
#include "net/http_request_info.h"

class MGzipStream;
class NameValueList;
class HttpHeadParser;

class MWinInetConnection : public MHttpConnection {
public:
    static constexpr int kTries = 3;
    static constexpr int kTriesBoundMs = 120000;
    static constexpr int kRetryPauseMs = 1000;
    static constexpr int kConnectTimeoutMs = 20000;
    static constexpr int kDataWaitMs = 45000;
    static constexpr int kSmallPiece = 4096;
    static constexpr int kRange = 900000;
    static constexpr int kDownloadKind = 5;  // the request kind of a download's connection

    MWinInetConnection();
    ~MWinInetConnection() override;

    int read(uint8_t* buffer, int count) override;
    void cancel() override;
    void detachListener() override { listener_.store(nullptr); }
    bool canReuse() const override;
    int64_t packedBytesRead() const override;
    int send(MZoneListener* listener, MHttpRequestInfo* request, MHttpResponseInfo* response,
             const Ibuf* body) override;

    // One XML element posted to url; the answer (a 16-bit length and UTF-8
    // text) into reply. -1 when the exchange failed, else the HTTP status
    // (200 for 200 and 206).
    static int postXmlElement(const CString& url, const CString& element, const NameValueList& attributes,
                              CString& reply);

    // The wait for body data (45000 ms); tests lower it to keep stalls short.
    static void setDataWaitMs(int ms);
    // The pause between tries (1000 ms); tests shorten it.
    static void setRetryPauseMs(int ms);
    // The bound on the whole send, both sets of tries (120000 ms); tests lower it.
    static void setTriesBoundMs(int ms);
    // The bound on connecting, TLS handshake included (20000 ms); tests lower it.
    static void setConnectTimeoutMs(int ms);

    // Raw body bytes (after the transfer coding, before gzip); used by the
    // gzip stream. -1 at the end.
    int readRaw(uint8_t* buffer, int count);
    bool bodyIncomplete() const { return failedMidBody_; }
    const std::string& lastError() const { return error_; }

    struct Transfer;
    struct Handles;

private:
    int sendRequest(const Ibuf* body);
    int runHop(const CString& url, const Ibuf* body, bool firstHop, bool& redirected, CString& nextUrl);
    // One hop's jobs, in order: the URL the library gets, the handles, the
    // options, the header lines, the body; then a failed head as a status,
    // or the redirect it names.
    bool hopUrl(const CString& url, std::string& host, std::string& libraryUrl);
    bool readyHandles();
    void setHopOptions(Transfer* t);
    void setHopHeaders(Transfer* t, const CString& url, const Ibuf* body, bool firstHop);
    void setHopBody(Transfer* t, const Ibuf* body);
    void headFailureToStatus(Transfer* tr);
    void followRedirect(Transfer* tr, const CString& hopUrl, bool& redirected, CString& nextUrl);
    bool pump(int waitMs);
    void finishTransfer();
    void completeReadTransfer();
    bool pauseBeforeRetry();
    void setStep(const char16_t* step);
    void applyHead(const HttpHeadParser& head, const std::vector<std::string>& rawLines);

    std::atomic<MZoneListener*> listener_{nullptr};
    MHttpResponseInfo* response_ = nullptr;
    MHttpRequestInfo request_;
    bool gzip_ = false;
    bool chunked_ = false;
    bool directRead_ = false;
    int64_t remaining_ = -1;
    std::chrono::steady_clock::time_point deadline_{};  // the whole send's bound
    CString callerReferer_;
    CString callerRange_;                   // the caller's own Range line, if any
    std::atomic<bool> bodyWentOut_{false};  // a request with a body reached the point of sending
    bool hostUsable_ = true;                // false once a URL had no valid host: retrying cannot help
    bool unanswered_ = false;               // a request went out and no head came in the wait

    std::unique_ptr<Handles> handles_;  // declared before transfer_: it goes last
    std::mutex transferLock_;           // guards transfer_ against cancel() from other threads
    std::unique_ptr<Transfer> transfer_;
    std::unique_ptr<MGzipStream> gzipStream_;
    bool failedMidBody_ = false;

    std::atomic<bool> cancelled_{false};
    std::mutex pauseLock_;
    std::condition_variable pauseCv_;
    std::string error_;
    friend struct TransferCallbacks;
};
