/*
 * Keeps a profile to one running program and passes a later start's command line to it. acquire
 * either takes the lock or sends the line through forward; in the running program serve reads it,
 * answers and gives it to onLine_. listen needs acquire to have returned kFirst: acquire sets
 * sockPath_, and holding the lock is what entitles listen to remove an old socket. The lock lasts
 * as long as lockFd_ stays open.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"

namespace {

// Reads exactly len bytes before the absolute deadline (a tick).
bool readFull(int fd, uint8_t* buf, size_t len, uint32_t start, uint32_t limitMs) {
    // The time left is worked out anew on each round from the one start: with 2000 ms allowed and
    // 1500 spent, poll waits 500 at most. A peer that closes early makes recv return 0, and so
    // gives false; a len of 0 succeeds at once, as for the body of an empty command line.
    size_t got = 0;
    while (got < len) {
        const uint32_t spent = platform::ticksSince(start);
        if (spent >= limitMs) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(limitMs - spent));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        const ssize_t n = recv(fd, buf + got, len - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

bool writeFull(int fd, const uint8_t* buf, size_t len) {
    size_t put = 0;
    while (put < len) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; SIGPIPE would by default
        // end the program.
        const ssize_t n = send(fd, buf + put, len - put, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += size_t(n);
    }
    return true;
}

bool makeAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The path needs room for its ending zero too, so one of exactly sizeof sun_path bytes is
    // refused.
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

MSingleInstance::~MSingleInstance() {
    // The socket file goes while the lock is still held; once the lock is dropped, the unlink
    // could remove a socket the next program has just bound.
    stop();
    if (lockFd_ >= 0) close(lockFd_);  // drops the lock
}

MSingleInstance::Result MSingleInstance::acquire(const std::string& profileDir, const CString& commandLine,
                                                 std::string* error) {
    mkdir(profileDir.c_str(), 0700);
    lockPath_ = profileDir + "/vorla.lock";
    sockPath_ = profileDir + "/vorla.sock";
    // Close-on-exec matters for the lock: a child program that inherited this descriptor would
    // keep the flock held after this one ended.
    lockFd_ = open(lockPath_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        if (error) *error = "cannot open " + lockPath_ + ": " + std::strerror(errno);
        return kFailed;
    }
    // The lock is tried again between the hand-over's attempts: a first
    // program that ends (or dies) meanwhile leaves the profile to this one.
    const uint32_t start = platform::tickCount();
    while (true) {
        if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return kFirst;
        const Handover h = forward(commandLine, error);
        if (h == kHandedOver) break;
        // Once the line went out it is never sent twice: only the lock,
        // freed when the first program died, is waited for.
        if (h == kLost && waitForLock(platform::tickCount())) return kFirst;
        // kNotReached comes here with nothing sent, so it loops until kConnectRetryMs has passed;
        // kLost comes here after waitForLock has failed and ends at once.
        if (h == kLost || platform::ticksSince(start) >= kConnectRetryMs) {
            if (error && error->empty()) *error = "another vorla holds this profile but does not answer";
            close(lockFd_);
            lockFd_ = -1;
            return kFailed;
        }
        platform::sleepMs(50);
    }
    close(lockFd_);
    lockFd_ = -1;
    return kForwarded;
}

bool MSingleInstance::waitForLock(uint32_t start) {
    while (platform::ticksSince(start) < kConnectRetryMs) {
        if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
        platform::sleepMs(20);
    }
    return false;
}

MSingleInstance::Handover MSingleInstance::forward(const CString& line, std::string* error) {
    sockaddr_un addr;
    if (!makeAddress(sockPath_, &addr)) {
        if (error) *error = "the profile folder's path is too long for its socket";
        return kNotReached;
    }
    // The first instance may hold the lock without listening yet.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) close(fd);
        return kNotReached;
    }
    const uint32_t n = uint32_t(std::min<int>(line.GetLength(), int(kMaxUnits)));
    // For the line "ab" n is 2 and the 8 bytes are 2 0 0 0 97 0 98 0. Cutting n to kMaxUnits keeps
    // the count within what serve accepts.
    std::vector<uint8_t> bytes(4 + size_t(n) * 2);
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(n >> (8 * i));
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t u = line.GetAt(int(i));
        bytes[4 + 2 * i] = uint8_t(u);
        bytes[5 + 2 * i] = uint8_t(u >> 8);
    }
    uint8_t ack = 0;
    // A missing answer does not prove that the line was not taken, so a failure from here on is
    // kLost, not kNotReached.
    const bool ok = writeFull(fd, bytes.data(), bytes.size()) &&
                    readFull(fd, &ack, 1, platform::tickCount(), kReadDeadlineMs) && ack == 1;
    close(fd);
    if (!ok && error) *error = "the running vorla did not take the command line";
    return ok ? kHandedOver : kLost;
}

bool MSingleInstance::listen(std::function<void(const CString&)> onLine, std::string* error) {
    sockaddr_un addr;
    if (!makeAddress(sockPath_, &addr)) {
        if (error) *error = "the profile folder's path is too long for its socket";
        return false;
    }
    unlink(sockPath_.c_str());  // left by a run that ended without cleaning up; we hold the lock
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const mode_t old = umask(0077);
    const bool bound = listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(old);
    if (!bound || chmod(sockPath_.c_str(), 0600) != 0 || ::listen(listenFd_, 8) != 0) {
        if (error) *error = "cannot listen on " + sockPath_ + ": " + std::strerror(errno);
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    if (pipe2(wakeFds_, O_CLOEXEC) != 0) {
        if (error) *error = std::string("cannot make the listener's wake-up pipe: ") + std::strerror(errno);
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    onLine_ = std::move(onLine);
    return thread_.start([this] { serve(); });
}

void MSingleInstance::serve() {
    while (!thread_.stopRequested()) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // The poll has no timeout, so a stop relies on the byte from stop(). That byte is not read
        // out: the loop only has to get back to its stopRequested test.
        if (poll(p, 2, -1) <= 0 || p[1].revents) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const uint32_t start = platform::tickCount();
        uint8_t head[4];
        bool ok = readFull(fd, head, 4, start, kReadDeadlineMs);
        const uint32_t n =
            uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        std::u16string units;
        // The count comes from the peer, so it is bounded before the buffer is sized: at most
        // 65536 units, 131072 bytes.
        if (ok && n <= kMaxUnits) {
            std::vector<uint8_t> body(size_t(n) * 2);
            ok = readFull(fd, body.data(), body.size(), start, kReadDeadlineMs);
            for (uint32_t i = 0; ok && i < n; ++i) units += char16_t(body[2 * i] | body[2 * i + 1] << 8);
        } else {
            ok = false;
        }
        if (ok) {
            // The answer goes out before onLine_ runs, so a slow handler does not use up the
            // sender's read deadline.
            const uint8_t ack = 1;
            writeFull(fd, &ack, 1);
        }
        close(fd);
        if (ok && onLine_) onLine_(CString(units));
    }
}

void MSingleInstance::stop() {
    if (listenFd_ < 0) return;
    thread_.requestStop();
    const uint8_t wake = 1;
    if (wakeFds_[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(wakeFds_[1], &wake, 1);  // an empty pipe takes it
    }
    // serve uses the socket and the pipe until it returns, so they are closed after the join.
    thread_.join();
    close(listenFd_);
    listenFd_ = -1;
    for (int& fd : wakeFds_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    unlink(sockPath_.c_str());
}
