// The receiving thread and the caller's bounded reads over its piece queue.
#include "net/socket_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {
std::atomic<int> g_sliceMs{20};
}

void MSocketReader::setSliceMs(int ms) { g_sliceMs.store(std::max(ms, 1)); }

MSocketReader::MSocketReader(std::unique_ptr<platform::MSocket> socket, size_t window)
    : socket_(std::move(socket)), window_(std::max(window, kInitialRing)) {}

MSocketReader::~MSocketReader() {
    shutdown();
    if (thread_.joinable()) thread_.join();
    // socket_ closes its descriptor only now, after the thread has gone.
}

void MSocketReader::start(int recvTimeoutMs, bool keepable) {
    std::lock_guard<std::mutex> g(lock_);
    if (started_) return;
    started_ = true;
    keepable_ = keepable;
    thread_ = std::thread([this, recvTimeoutMs, keepable] { run(recvTimeoutMs, keepable); });
}

void MSocketReader::startHere(bool keepable) {
    std::lock_guard<std::mutex> g(lock_);
    if (started_) return;
    started_ = true;
    keepable_ = keepable;
    here_ = true;
}

void MSocketReader::shutdown() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    if (socket_) socket_->shutdown();
    cv_.notify_all();
}

bool MSocketReader::drained() const {
    std::lock_guard<std::mutex> g(lock_);
    return limitSet_ && consumed_ == limit_ && received_ == limit_;
}

std::unique_ptr<platform::MSocket> MSocketReader::releaseSocket() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!started_ || !keepable_ || stopping_ || timedOut_ || !limitSet_ || received_ != limit_) return nullptr;
    }
    // With every byte up to the limit received, the thread receives no
    // more: it is ending, or in a receive slice begun before the limit was
    // known, which setLimit interrupted.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> g(lock_);
    if (stopping_ || timedOut_ || received_ != limit_ || !socket_ || socket_->isShutdown()) return nullptr;
    // An interrupt the slice had ended before it came must not cut the next
    // exchange's first receive short.
    socket_->clearInterrupt();
    return std::move(socket_);
}

void MSocketReader::growLocked() {
    size_t cap = cap_ == 0 ? kInitialRing : std::min(cap_ * 2, window_);
    std::unique_ptr<uint8_t[]> ring(new uint8_t[cap]);
    size_t first = std::min(stored_, cap_ - head_);
    if (first) std::memcpy(ring.get(), ring_.get() + head_, first);
    if (stored_ > first) std::memcpy(ring.get() + first, ring_.get(), stored_ - first);
    ring_ = std::move(ring);
    cap_ = cap;
    head_ = 0;
}

void MSocketReader::takeLocked(uint8_t* buf, size_t n) {
    size_t first = std::min(n, cap_ - head_);
    if (buf) {
        std::memcpy(buf, ring_.get() + head_, first);
        if (n > first) std::memcpy(buf + first, ring_.get(), n - first);
    }
    head_ = (head_ + n) % cap_;
    stored_ -= n;
    consumed_ += int64_t(n);
}

void MSocketReader::run(int recvTimeoutMs, bool keepable) {
    bool first = true;
    const int sliceMs = g_sliceMs.load();
    int waited = 0;  // ms of this receive spent in slices with nothing
    bool sliced = false;
    for (;;) {
        uint8_t* into;
        int want;
        {
            std::unique_lock<std::mutex> g(lock_);
            // Wait for room: the caller holds at most a window of unread bytes.
            cv_.wait(g, [&] { return stopping_ || received_ >= limit_ || !fullLocked(); });
            if (stopping_ || received_ >= limit_) break;
            if (stored_ == cap_) growLocked();
            if (stored_ == 0) head_ = 0;
            // The free bytes after the stored ones, up to the ring's end or
            // its oldest byte. Only this thread writes there, and the caller
            // never reads there, so the receive runs without the lock.
            size_t tail = (head_ + stored_) % cap_;
            size_t span = tail >= head_ && stored_ < cap_ ? cap_ - tail : head_ - tail;
            int64_t left = limit_ - received_;
            want = int(std::min<int64_t>({left, int64_t(span), first ? kFirstPiece : kPiece}));
            // Decided with want: a limit set later finds the thread in a
            // slice, never in a long receive for bytes that are not due.
            sliced = keepable && !limitSet_;
            inSlice_ = sliced;
            into = ring_.get() + tail;
        }
        first = false;
        int n;
        if (sliced) {
            n = socket_->recv(into, want, std::min(sliceMs, std::max(recvTimeoutMs - waited, 1)));
            {
                std::lock_guard<std::mutex> g(lock_);
                inSlice_ = false;
            }
            // Interrupted: the limit came and the loop's check ends the thread.
            if (n == platform::MSocket::kInterrupted) continue;
            if (n == platform::MSocket::kTimeout && (waited += sliceMs) < recvTimeoutMs) continue;
        } else {
            n = socket_->recv(into, want, std::max(recvTimeoutMs - waited, 1));
        }
        waited = 0;
        if (n <= 0) {
            std::lock_guard<std::mutex> g(lock_);
            if (n == platform::MSocket::kTimeout) timedOut_ = true;
            break;
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            received_ += n;
            stored_ += size_t(n);
        }
        cv_.notify_all();
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        finished_ = true;
    }
    cv_.notify_all();
}

bool MSocketReader::receiveHere(int waitMs) {
    uint8_t* into;
    int want;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stopping_ || finished_ || received_ >= limit_) return false;
        if (stored_ == cap_ && cap_ < window_) growLocked();
        // The caller asks only once it took every byte it may have.
        if (stored_ == cap_) return false;
        if (stored_ == 0) head_ = 0;
        size_t tail = (head_ + stored_) % cap_;
        size_t span = tail >= head_ ? cap_ - tail : head_ - tail;
        want = int(std::min<int64_t>({limit_ - received_, int64_t(span), firstHere_ ? kFirstPiece : kPiece}));
        firstHere_ = false;
        into = ring_.get() + tail;
    }
    int n = socket_->recv(into, want, std::max(waitMs, 0));
    // A wake-up left over from the socket's last exchange ends no wait here.
    if (n == platform::MSocket::kInterrupted) n = socket_->recv(into, want, std::max(waitMs, 0));
    std::lock_guard<std::mutex> g(lock_);
    if (n > 0) {
        received_ += n;
        stored_ += size_t(n);
        return true;
    }
    // A wait that ran out leaves the reader as the thread's would: a later
    // read may still receive.
    if (n == platform::MSocket::kTimeout)
        timedOut_ = true;
    else
        finished_ = true;
    return false;
}

int64_t MSocketReader::availableLocked() const { return std::min(received_, limit_) - consumed_; }

int MSocketReader::read(uint8_t* buf, int n, int waitMs) {
    if (!buf || n <= 0) return -1;
    std::unique_lock<std::mutex> g(lock_);
    auto ready = [&] { return availableLocked() > 0 || finished_ || stopping_ || consumed_ >= limit_; };
    if (!ready() && here_) {
        g.unlock();
        receiveHere(waitMs);
        g.lock();
        if (!ready()) return -1;
    } else if (!ready()) {
        if (!cv_.wait_for(g, std::chrono::milliseconds(std::max(waitMs, 0)), ready)) {
            timedOut_ = true;
            return -1;
        }
    }
    int64_t avail = availableLocked();
    if (avail <= 0) return -1;
    int got = int(std::min<int64_t>(avail, n));
    bool wasFull = fullLocked();
    takeLocked(buf, size_t(got));
    g.unlock();
    if (wasFull) cv_.notify_all();
    return got;
}

int MSocketReader::readFully(uint8_t* buf, int n, int waitMs) {
    int got = 0;
    while (got < n) {
        int r = read(buf + got, n - got, waitMs);
        if (r <= 0) break;
        got += r;
    }
    return got > 0 ? got : -1;
}

int MSocketReader::readLine(std::string& line, int maxLen, int waitMs, std::chrono::steady_clock::time_point deadline) {
    line.clear();
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        auto ready = [&] { return availableLocked() > 0 || finished_ || stopping_ || consumed_ >= limit_; };
        if (!ready()) {
            const auto now = std::chrono::steady_clock::now();
            auto until = std::min(deadline, now + std::chrono::milliseconds(std::max(waitMs, 0)));
            if (here_) {
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
                g.unlock();
                receiveHere(int(std::clamp<int64_t>(ms, 0, INT32_MAX)));
                g.lock();
                if (!ready()) {
                    timedOut_ = true;
                    return 0;
                }
            } else if (!cv_.wait_until(g, until, ready)) {
                timedOut_ = true;
                return 0;
            }
        }
        int64_t avail = availableLocked();
        if (avail <= 0) return 0;
        // Scan the stored bytes up to the ring's end for LF, within what may
        // be delivered; the part after a wrap comes on the next turn.
        size_t span = size_t(std::min<int64_t>(avail, int64_t(cap_ - head_)));
        const uint8_t* start = ring_.get() + head_;
        const void* lf = std::memchr(start, '\n', span);
        size_t take = lf ? size_t(static_cast<const uint8_t*>(lf) - start) + 1 : span;
        size_t textLen = lf ? take - 1 : take;
        if (line.size() + textLen > size_t(maxLen)) return -1;
        line.append(reinterpret_cast<const char*>(start), textLen);
        bool wasFull = fullLocked();
        takeLocked(nullptr, take);
        if (wasFull) cv_.notify_all();
        if (lf) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return 1;
        }
    }
}

int64_t MSocketReader::consumed() const {
    std::lock_guard<std::mutex> g(lock_);
    return consumed_;
}

int64_t MSocketReader::received() const {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
}

void MSocketReader::setLimit(int64_t total) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        limit_ = total < 0 ? 0 : total;
        limitSet_ = true;
        if (received_ >= limit_) finished_ = true;
        // Everything came while the thread waits in a slice for more: it
        // stops now instead of at the slice's end, so the socket can be
        // handed on at once.
        wake = inSlice_ && received_ >= limit_ && socket_;
    }
    if (wake) socket_->interrupt();
    // The thread re-checks the limit before its next receive.
    cv_.notify_all();
}

bool MSocketReader::truncated() const {
    std::lock_guard<std::mutex> g(lock_);
    // A limit that was set counts even at its largest value (a length that
    // saturated): only a reader never given one has no end to fall short of.
    return finished_ && limitSet_ && received_ < limit_;
}

bool MSocketReader::timedOut() const {
    std::lock_guard<std::mutex> g(lock_);
    return timedOut_;
}
