// TCP client sockets: non-blocking descriptors driven by poll() with an
// eventfd beside them, so every wait is bounded and shutdown() from another
// thread ends it at once.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tls.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at both ends because poll() takes an int and reads a negative one as no limit: a
// deadline 5 ms past gives 0, an immediate check, not an endless wait.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left > 0x7fffffff ? 0x7fffffff : left);
}

// A negative time-out counts as 0, so the caller still gets one check without blocking.
Clock::time_point deadlineAfter(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

}  // namespace

void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction old {};
        // Only the default action is replaced; a handler the program installed itself stays in
        // place.
        if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            struct sigaction sa {};
            sa.sa_handler = SIG_IGN;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGPIPE, &sa, nullptr);
        }
    });
}

MSocket::MSocket() = default;

MSocket::~MSocket() { close(); }

void MSocket::close() {
    // The session was built on this socket, so it goes first, while the descriptors are still
    // open. down_ is left as it is: after shutdown(), a new connect() on the same object fails
    // with "cancelled".
    tls_.reset();
    std::lock_guard<std::mutex> lock(life_);
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
    if (nudge_ >= 0) ::close(nudge_);
    fd_ = -1;
    wake_ = -1;
    nudge_ = -1;
}

void MSocket::shutdown() {
    // The flag is set before the descriptors are looked at. If connect() has not made them yet,
    // nothing is signalled here, but connect() tests the flag again right after making them, so
    // the cancel is not lost.
    down_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(life_);
    if (wake_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
    }
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void MSocket::interrupt() {
    std::lock_guard<std::mutex> lock(life_);
    if (nudge_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(nudge_, &one, sizeof one);
    }
}

// One read sets the eventfd's counter back to zero, so three interrupt() calls before a wait end
// just one wait. The descriptor is non-blocking, so with nothing pending the read returns at once.
void MSocket::clearInterrupt() {
    if (nudge_ < 0) return;
    uint64_t count;
    [[maybe_unused]] ssize_t r = ::read(nudge_, &count, sizeof count);
}

int MSocket::waitFor(bool forWrite, int timeoutMs) {
    if (isShutdown() || fd_ < 0) return kFailed;
    // Writes are never interrupted: only a receive waits on the nudge.
    pollfd p[3] = {{fd_, short(forWrite ? POLLOUT : POLLIN), 0}, {wake_, POLLIN, 0}, {nudge_, POLLIN, 0}};
    // Fixed once before the loop, so that signals restarting poll() cannot stretch the wait: after
    // EINTR only the time left is used.
    auto deadline = deadlineAfter(timeoutMs);
    for (;;) {
        int r = ::poll(p, forWrite ? 2 : 3, remainingMs(deadline));
        if (r < 0) {
            if (errno == EINTR) continue;
            error_ = std::string("poll: ") + std::strerror(errno);
            return kFailed;
        }
        // Shutdown is tested before the nudge, and the nudge before readiness. wake_ is never
        // drained here, so it goes on ending later waits, while the nudge is used up by the wait
        // it ends. Bytes that arrived along with a nudge stay in the kernel for the next receive.
        if (isShutdown() || (p[1].revents & POLLIN)) return kFailed;
        if (!forWrite && (p[2].revents & POLLIN)) {
            clearInterrupt();
            return kInterrupted;
        }
        if (r == 0) return 0;
        // Errors and hang-ups count as ready: the next call reports them.
        return 1;
    }
}

bool MSocket::connect(const std::string& address, int port, int timeoutMs) {
    close();
    error_.clear();
    if (isShutdown()) {
        error_ = "cancelled";
        return false;
    }
    if (port < 1 || port > 65535) {
        error_ = "bad port";
        return false;
    }
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        len = sizeof *v6;
    } else {
        error_ = "not a numeric address: " + address;
        return false;
    }
    {
        // Held because shutdown() and interrupt() may read these numbers from another thread at
        // this moment.
        std::lock_guard<std::mutex> lock(life_);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        nudge_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    if (fd_ < 0 || wake_ < 0 || nudge_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        close();
        return false;
    }
    // A shutdown() that came before the descriptors existed.
    if (isShutdown()) {
        error_ = "cancelled";
        close();
        return false;
    }
    // Turns off Nagle's delay, so small writes go out without waiting for earlier ones to be
    // acknowledged.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int r = ::connect(fd_, reinterpret_cast<sockaddr*>(&ss), len);
    if (r != 0 && errno != EINPROGRESS) {
        error_ = std::string("connect: ") + std::strerror(errno);
        close();
        return false;
    }
    // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
    // attempt ends, whether it worked or not, so SO_ERROR below has to tell success from, say, a
    // refusal. A connect that finished at once skips all this.
    if (r != 0) {
        int w = waitFor(true, timeoutMs);
        if (w <= 0) {
            error_ = w == 0 ? "connect: timed out" : "connect: cancelled";
            close();
            return false;
        }
        int err = 0;
        socklen_t el = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &el);
        if (err != 0) {
            error_ = std::string("connect: ") + std::strerror(err);
            close();
            return false;
        }
    }
    return true;
}

bool MSocket::performHandshake(const std::string& host, int timeoutMs) {
    if (fd_ < 0) {
        error_ = "tls: not connected";
        return false;
    }
    ignoreSigpipe();
    // Kept local until the handshake succeeds, since send() and recv() switch to TLS as soon as
    // tls_ is set. On failure the session is dropped, but the descriptor stays open until close().
    auto session = std::make_unique<TlsSession>(*this);
    certProblem_ = CertProblem::None;
    if (!session->handshake(host, timeoutMs, error_)) {
        certProblem_ = session->certProblem();
        return false;
    }
    tls_ = std::move(session);
    return true;
}

// One deadline covers the whole call, not each chunk. With n = 10000, if the kernel takes 6000
// bytes and then stays full until the deadline, the result is 6000 with "send: timed out" in
// lastError(); had nothing gone out, it would be kTimeout. A caller must therefore compare the
// result with n.
int MSocket::plainSend(const void* data, int n, int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < n) {
        ssize_t w = ::send(fd_, p + sent, size_t(n - sent), MSG_NOSIGNAL);
        if (w > 0) {
            sent += int(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int ready = waitFor(true, remainingMs(deadline));
            if (ready > 0) continue;
            if (ready == 0) error_ = "send: timed out";
            return sent > 0 ? sent : (ready == 0 ? kTimeout : kFailed);
        }
        error_ = std::string("send: ") + std::strerror(errno);
        return sent > 0 ? sent : kFailed;
    }
    return sent;
}

// Reads first and waits only when the kernel has nothing, so a time-out of 0 still returns bytes
// already there. A pending interrupt() is noticed only in the wait: a call that finds data at once
// leaves it for a later one.
int MSocket::plainRecv(void* buf, int n, int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    for (;;) {
        if (isShutdown()) return kFailed;
        ssize_t r = ::recv(fd_, buf, size_t(n), 0);
        if (r >= 0) {
            // A shut-down socket reads as an orderly end; report it as the
            // cancel it is.
            if (r == 0 && isShutdown()) return kFailed;
            return int(r);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = std::string("recv: ") + std::strerror(errno);
            return kFailed;
        }
        int ready = waitFor(false, remainingMs(deadline));
        if (ready == 0) return kTimeout;
        if (ready < 0) return ready == kInterrupted ? kInterrupted : kFailed;
    }
}

int MSocket::send(const void* data, int n, int timeoutMs) {
    if (fd_ < 0 || isShutdown() || n < 0 || (n > 0 && !data)) return kFailed;
    if (n == 0) return 0;
    return tls_ ? tls_->send(data, n, timeoutMs) : plainSend(data, n, timeoutMs);
}

// Unlike send(), a length of 0 is refused here, because a result of 0 means the peer's orderly
// end.
int MSocket::recv(void* buf, int n, int timeoutMs) {
    if (fd_ < 0 || isShutdown() || n <= 0 || !buf) return kFailed;
    return tls_ ? tls_->recv(buf, n, timeoutMs) : plainRecv(buf, n, timeoutMs);
}

int MSocket::waitReadable(int timeoutMs) {
    if (fd_ < 0 || isShutdown()) return kFailed;
    // Bytes the session has already taken off the descriptor are invisible to poll(), which could
    // then wait out the full time-out with data at hand.
    if (tls_ && tls_->pending()) return 1;
    return waitFor(false, timeoutMs);
}

}  // namespace platform
