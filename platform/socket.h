// TCP client sockets with bounded waits, optional TLS, and a wake-up from
// another thread.
//
// Every blocking step (connect, send, receive, wait) polls the descriptor
// together with a private eventfd, bounded by the caller's time-out. shutdown()
// may be called from any thread: it signals the eventfd and shuts the TCP
// stream down, so a thread blocked in recv() or connect() returns at once. The
// descriptor itself is closed only by close() or the destructor, which the
// owner calls after the threads using the socket have stopped, so a number
// can never be reused under a running reader. After performHandshake() send
// and recv carry TLS records (platform/tls.h).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/cert_problem.h"

namespace platform {

class TlsSession;

class MSocket {
public:
    // Results of send/recv/waitReadable besides counts.
    static constexpr int kFailed = -1;       // error, peer reset, or shut down
    static constexpr int kTimeout = -2;      // the time-out passed first
    static constexpr int kInterrupted = -3;  // a receive ended early by interrupt()

    MSocket();
    ~MSocket();
    MSocket(const MSocket&) = delete;
    MSocket& operator=(const MSocket&) = delete;

    // Connects to a numeric IPv4 or IPv6 address within timeoutMs. False on
    // a bad address, refusal, time-out or shutdown(); lastError() says which.
    bool connect(const std::string& address, int port, int timeoutMs);

    // TLS handshake over the connected socket. The server's certificate must
    // chain to a trusted anchor (system store or the configured extra CA
    // file) and match host; host is also sent as SNI unless it is an IP
    // address. False on any failure, with the reason in lastError().
    bool performHandshake(const std::string& host, int timeoutMs);
    bool secure() const { return tls_ != nullptr; }
    // Why the last handshake refused the server's certificate; None when it
    // did not (or failed for another reason).
    CertProblem certProblem() const { return certProblem_; }

    // Sends all n bytes, each wait bounded by timeoutMs. Returns n, the count
    // sent before a failure, or kFailed/kTimeout when nothing went out.
    int send(const void* data, int n, int timeoutMs);
    // Receives up to n bytes within timeoutMs: the count, 0 at the peer's
    // orderly end, kFailed or kTimeout.
    int recv(void* buf, int n, int timeoutMs);
    // 1 when bytes can be read without blocking (TLS bytes already decrypted
    // count), 0 on time-out, kFailed after shutdown() or on error.
    int waitReadable(int timeoutMs);

    // Thread-safe: wakes every blocked call and makes later ones fail.
    void shutdown();
    // Thread-safe: the receive (or read wait) now blocked, or else the next
    // one, returns kInterrupted at once; the stream stays usable. One
    // interrupt ends one wait; clearInterrupt() drops one no wait took.
    void interrupt();
    // Owner only, once no other thread uses the socket.
    void clearInterrupt();
    bool isShutdown() const { return down_.load(std::memory_order_acquire); }

    // Owner only, once no other thread uses the socket.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    const std::string& lastError() const { return error_; }

    // Waits for the descriptor (POLLIN or POLLOUT) or the wake-up; used by
    // the TLS layer. 1 ready, 0 time-out, kFailed when shut down,
    // kInterrupted (read waits only) after interrupt().
    int waitFor(bool forWrite, int timeoutMs);

private:
    int plainSend(const void* data, int n, int timeoutMs);
    int plainRecv(void* buf, int n, int timeoutMs);

    // Written only by the owner, under life_; shutdown() reads them under
    // life_ too, so it never acts on a number close() already gave back.
    std::mutex life_;
    int fd_ = -1;
    int wake_ = -1;
    int nudge_ = -1;  // interrupt()'s eventfd
    std::atomic<bool> down_{false};
    std::unique_ptr<TlsSession> tls_;
    std::string error_;
    CertProblem certProblem_ = CertProblem::None;
    friend class TlsSession;
};

// Ignores SIGPIPE once for the process when it is still at its default, so
// writes to a closed peer (plain or TLS) fail with EPIPE instead of killing
// the program.
void ignoreSigpipe();

}  // namespace platform
