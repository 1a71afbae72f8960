// The HTTP/1.1 client written on the platform's sockets.
//
// send() runs the redirect and retry loop; each attempt (executeTransport)
// connects directly or through the operator proxy (with a CONNECT tunnel for
// TLS, to the URL's own port), does the TLS handshake with certificate
// verification for every https URL, writes the request, then starts the
// receiving thread (MSocketReader) and parses the response head with capped
// lines. Body reads go through the chunked decoder and the gzip inflater when
// the response asks for them. cancel() from any thread shuts the socket
// down, which wakes the receiving thread and every bounded wait. A shared
// connection (a page's pictures) receives in its caller's reads instead,
// and leaves its connection to the next such request to the same place.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "platform/socket.h"

class MSocketReader;
class MChunkedInputStream;
class MGzipStream;
class Url;
class MInputStream;

// Reads a proxy's reply to CONNECT up to its blank line, within timeoutMs
// in all (a peer sending a byte at a time does not extend it) and at most
// maxBytes; true when its status is 2xx, else false with the reason.
bool readConnectReply(platform::MSocket& socket, int timeoutMs, int maxBytes, std::string* error);

class MSocketConnection : public MHttpConnection {
public:
    // Bounds of the exchange that the request record does not carry.
    static constexpr int kConnectTimeoutMs = 20000;
    static constexpr int kConnectReplyTimeoutMs = 10000;
    static constexpr int kOverallBoundMs = 90000;
    static constexpr int kMinBodyWaitMs = 20000;
    static constexpr int kConnectReplyMax = 8192;
    static constexpr int kRetryPauseMs = 1000;
    static constexpr int kThirdTryRange = 900000;
    static constexpr size_t kPageWindow = 256 * 1024;
    static constexpr size_t kDownloadWindow = 8 * 1024 * 1024;

    // keepAlive: a request that does not ask for "Connection: close" asks to
    // keep the connection, and a body read to its announced end leaves the
    // socket (TLS included) for the next request to the same scheme, host,
    // port and proxy. Without it every request closes its connection.
    // window: the most received bytes held ahead of the reader (see
    // MSocketReader); a page's parser needs little, a download more.
    explicit MSocketConnection(bool keepAlive = false, size_t window = kPageWindow);
    // A keep-alive connection for short exchanges on worker threads (a
    // page's pictures and style sheets): its bytes are received in its own
    // reads, on the caller's thread, with no receiving thread; and a
    // connection it could keep goes, when the object ends, to a process-wide
    // set of idle connections, where the next such object to the same place
    // takes it up. So a page's pictures from one host share a connection.
    struct Shared {};
    explicit MSocketConnection(Shared);
    ~MSocketConnection() override;

    int read(uint8_t* buffer, int count) override;
    // Stops the exchange from any thread: the running attempt's socket is
    // shut down and no new attempt starts.
    void cancel() override;
    void detachListener() override { listener_.store(nullptr, std::memory_order_release); }
    int send(MZoneListener* listener, MHttpRequestInfo* request, MHttpResponseInfo* response,
             const Ibuf* body) override;

    // One attempt, over the kept socket when canReuse() and it leads to the
    // same place, else a fresh one; 1 when a status line and head were read.
    virtual int executeTransport(const Ibuf* body, bool secure);

    // The body ended before its announced length (the server closed early or
    // a wait ran out), or the gzip or chunked framing was broken.
    bool bodyIncomplete() const;
    bool requestWentOut() const override { return requestWritten_; }
    // Keep-alive mode only: the body was read to its announced end and no
    // further, nothing was cancelled or broken, neither side asked to close.
    bool canReuse() const override;
    int64_t packedBytesRead() const override;
    // Why the last attempt failed, for logs and tests.
    const std::string& lastError() const { return error_; }

    // Waits for received data are bounded by max(request timeout, this).
    // Tests lower it to keep stalls short.
    static void setMinimumWaitMs(int ms);
    // The pause between attempts (1000 ms); tests shorten it.
    static void setRetryPauseMs(int ms);
    // The exchange's overall bound (90000 ms); tests lower it.
    static void setOverallBoundMs(int ms);
    // The bound on connecting and on the TLS handshake (20000 ms); tests lower it.
    static void setConnectTimeoutMs(int ms);

    // The idle set of shared connections: at most kIdlePerPlace for one
    // place and kIdleMost in all (the oldest goes first), none kept longer
    // than kIdleMs.
    static constexpr size_t kIdlePerPlace = 6;
    static constexpr size_t kIdleMost = 16;
    static constexpr int kIdleMs = 15000;
    // How many connections wait there; closing them all (tests).
    static size_t idleConnections();
    static void closeIdleConnections();

private:
    bool openSocket(const Url& url, bool tls);
    bool sendConnect(platform::MSocket& socket, const std::string& host, int port);
    bool writeRequest(const Url& url, const Ibuf* body);
    int readHeaders();
    void setStep(const char16_t* step);
    bool pauseBeforeRetry();
    void dropReader();
    // Shared mode: the connection, when it could serve another request,
    // goes to the idle set.
    void leaveIdle();
    void addRetryRange();
    int waitMs() const;

    MZoneListener* listenerLoad() const { return listener_.load(std::memory_order_acquire); }

    std::atomic<MZoneListener*> listener_{nullptr};
    MHttpResponseInfo* response_ = nullptr;
    MHttpRequestInfo request_;     // the caller's request, copied
    CString callerRange_;          // the caller's own Range line, if any
    bool requestWritten_ = false;  // a byte of this attempt's request went out
    bool hostInvalid_ = false;     // this attempt's URL has no valid host (or port)
    CString url_;                  // current URL
    bool secure_ = false;
    bool chunked_ = false;
    bool gzip_ = false;

    std::mutex readerLock_;  // guards reader_ against cancel() from other threads
    std::unique_ptr<MSocketReader> reader_;
    size_t window_;
    // The decoding chain, built on the first body read: face_ reads the
    // receiving queue; source_ is what read() takes bytes from.
    std::unique_ptr<MInputStream> face_;
    std::unique_ptr<MInputStream> source_;
    MChunkedInputStream* chunkedStream_ = nullptr;
    MGzipStream* gzipStream_ = nullptr;
    bool chainBuilt_ = false;
    bool bodyBad_ = false;
    bool locationSeen_ = false;

    const bool keepAlive_;
    const bool shared_ = false;
    bool closeAsked_ = true;     // this attempt's request said "Connection: close"
    bool serverKeeps_ = false;   // the answer leaves the connection open
    std::string connectionKey_;  // where reader_'s socket leads: scheme, host, port, proxy

    std::chrono::steady_clock::time_point deadline_{};  // the exchange's overall bound
    std::atomic<bool> cancelled_{false};
    std::mutex pauseLock_;
    std::condition_variable pauseCv_;
    std::string error_;
};
