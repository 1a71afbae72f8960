// The base of the two HTTP transports (sockets and libcurl) and the one entry
// every caller uses for an exchange, execute().
//
// execute() first checks the network, at most once per 2000 ms across the
// process (a connection-manager reset after 124 hours without exchanges,
// then its state: 0 means no network, status -9000; state 2 with the proxy in
// use also sends a small probe through the proxy). It then records the
// connection in the process-wide live list, runs the transport's send() and
// times the exchange for request kinds 1 to 3. The body is then read through
// the stream's read(); cancel() (the stream's close) comes from other threads.
#pragma once

#include <cstdint>

#include "net/http_request_info.h"
#include "support/records.h"
#include "support/stream.h"

class MZoneListener;

class MHttpConnection : public MInputStream {
public:
    MHttpConnection() = default;
    // Removes every entry of this connection from the live list.
    ~MHttpConnection() override;

    int read(uint8_t* buffer, int count) override = 0;
    int64_t skip(int64_t count) override {
        (void)count;
        return 0;
    }
    // The stream's close stops a running exchange: cancel().
    void close() final { cancel(); }
    // Stops a running exchange from another thread; wakes a blocked read.
    virtual void cancel() {}
    // The exchange reports its steps to nobody from now on (its listener
    // may go while the body is still read).
    virtual void detachListener() {}
    int copyBody(ByteBuffer& out) override {
        (void)out;
        return 0;
    }
    // The transport's exchange. listener may be null; body non-null means
    // POST (only data() and size() are used). 1 when a response was obtained
    // (its status tells which), else 0 with the reason in response->status.
    virtual int send(MZoneListener* listener, MHttpRequestInfo* request, MHttpResponseInfo* response,
                     const Ibuf* body) = 0;
    // The network check, the live list, send() and the timing; 1 when send
    // gave 1. Null request or response: 0 and nothing happens.
    int execute(MZoneListener* listener, MHttpRequestInfo* request, MHttpResponseInfo* response, const Ibuf* body);
    // Whether a byte of the last attempt's request went out (then the server
    // may have acted on it, and a body is not sent again). Transports that
    // cannot tell say so: true.
    virtual bool requestWentOut() const { return true; }
    // Whether the next request may go out on this object after the last
    // one's body was read to its end: the transport keeps its connection to
    // the server for it. False after a cancel or a broken body.
    virtual bool canReuse() const { return false; }
    // The bytes of a gzip-packed body taken in so far, before unpacking
    // (what bounds a body whose packed length was not announced); -1 when
    // the body is not packed.
    virtual int64_t packedBytesRead() const { return -1; }

    // The connection manager's state (waiting for it); in state 2 with the
    // proxy in use a probe request goes through the proxy first.
    static int probeNetwork();
    // The page the probe asks for (a deployment setting, given with or
    // without a scheme); empty: no probe request is made.
    static void setProbeUrl(const CString& url);
    static CString probeUrl();

    // Test hooks: whether the connection is in the live list, the list's
    // size, and moving the last call agoMs back (the next execute() checks).
    static bool isLive(const MHttpConnection* c);
    static size_t liveCount();
    static void resetNetworkCheck(uint32_t agoMs = 4000);

    static constexpr uint32_t kCheckIntervalMs = 2000;
    static constexpr uint32_t kResetAfterMs = 446400000;  // 124 hours
};

// The two transports; the caller owns and deletes the result (null when
// memory runs out).
MHttpConnection* newWinInetConnection();
MHttpConnection* newSocketConnection();
// The socket transport that keeps its connection from one request to the
// next where it can (see MSocketConnection).
MHttpConnection* newKeptSocketConnection();
// The socket transport for a page's pictures and style sheets: it receives
// on the caller's thread and shares idle connections with the next such
// request to the same place (see MSocketConnection::Shared).
MHttpConnection* newSharedSocketConnection();
