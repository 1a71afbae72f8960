// The receiving thread and the caller's bounded reads over its piece queue.
#include "net/socket_reader.h"

#include <algorithm>
#include <chrono>
#include <cstring>

MSocketReader::MSocketReader(std::unique_ptr<platform::MSocket> socket) : socket_(std::move(socket)) {}

MSocketReader::~MSocketReader() {
    shutdown();
    if (thread_.joinable()) thread_.join();
    // socket_ closes its descriptor only now, after the thread has gone.
}

void MSocketReader::start(int recvTimeoutMs) {
    std::lock_guard<std::mutex> g(lock_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this, recvTimeoutMs] { run(recvTimeoutMs); });
}

void MSocketReader::shutdown() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    socket_->shutdown();
    cv_.notify_all();
}

void MSocketReader::run(int recvTimeoutMs) {
    bool first = true;
    for (;;) {
        int want;
        {
            std::unique_lock<std::mutex> g(lock_);
            // Wait for room: the caller holds at most a window of unread bytes
            // in a bounded number of pieces.
            cv_.wait(g, [&] { return stopping_ || received_ >= limit_ || !fullLocked(); });
            if (stopping_ || received_ >= limit_) break;
            int64_t left = limit_ - received_;
            want = int(std::min<int64_t>(left, first ? kFirstPiece : kPiece));
        }
        first = false;
        // Not zero-filled: the receive writes what is kept.
        Piece piece{std::unique_ptr<uint8_t[]>(new uint8_t[size_t(want)]), 0};
        int n = socket_->recv(piece.data.get(), want, recvTimeoutMs);
        if (n <= 0) {
            std::lock_guard<std::mutex> g(lock_);
            if (n == platform::MSocket::kTimeout) timedOut_ = true;
            break;
        }
        piece.size = size_t(n);
        if (want > kFirstPiece && n < want / 4) {
            // A small receive keeps a buffer of its own size, not a large one.
            std::unique_ptr<uint8_t[]> small(new uint8_t[size_t(n)]);
            std::memcpy(small.get(), piece.data.get(), size_t(n));
            piece.data = std::move(small);
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            received_ += n;
            pieces_.push_back(std::move(piece));
        }
        cv_.notify_all();
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        finished_ = true;
    }
    cv_.notify_all();
}

int64_t MSocketReader::availableLocked() const {
    return std::min(received_, limit_) - consumed_;
}

int MSocketReader::read(uint8_t* buf, int n, int waitMs) {
    if (!buf || n <= 0) return -1;
    std::unique_lock<std::mutex> g(lock_);
    auto ready = [&] { return availableLocked() > 0 || finished_ || stopping_ || consumed_ >= limit_; };
    if (!ready()) {
        if (!cv_.wait_for(g, std::chrono::milliseconds(std::max(waitMs, 0)), ready)) {
            timedOut_ = true;
            return -1;
        }
    }
    int64_t avail = availableLocked();
    if (avail <= 0) return -1;
    int want = int(std::min<int64_t>(avail, n));
    bool wasFull = fullLocked();
    int got = 0;
    while (got < want) {
        Piece& front = pieces_.front();
        size_t take = std::min(front.size - frontPos_, size_t(want - got));
        std::memcpy(buf + got, front.data.get() + frontPos_, take);
        got += int(take);
        frontPos_ += take;
        if (frontPos_ == front.size) {
            pieces_.pop_front();
            frontPos_ = 0;
        }
    }
    consumed_ += got;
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

int MSocketReader::readLine(std::string& line, int maxLen, int waitMs,
                            std::chrono::steady_clock::time_point deadline) {
    line.clear();
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        auto ready = [&] { return availableLocked() > 0 || finished_ || stopping_ || consumed_ >= limit_; };
        if (!ready()) {
            auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0)));
            if (!cv_.wait_until(g, until, ready)) {
                timedOut_ = true;
                return 0;
            }
        }
        int64_t avail = availableLocked();
        if (avail <= 0) return 0;
        // Scan the front piece for LF, within what may be delivered.
        Piece& front = pieces_.front();
        size_t end = std::min(front.size, frontPos_ + size_t(std::min<int64_t>(avail, INT32_MAX)));
        const uint8_t* start = front.data.get() + frontPos_;
        const void* lf = std::memchr(start, '\n', end - frontPos_);
        size_t take = lf ? size_t(static_cast<const uint8_t*>(lf) - start) + 1 : end - frontPos_;
        bool wasFull = fullLocked();
        size_t textLen = lf ? take - 1 : take;
        if (line.size() + textLen > size_t(maxLen)) return -1;
        line.append(reinterpret_cast<const char*>(start), textLen);
        frontPos_ += take;
        consumed_ += int64_t(take);
        if (frontPos_ == front.size) {
            pieces_.pop_front();
            frontPos_ = 0;
        }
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
    {
        std::lock_guard<std::mutex> g(lock_);
        limit_ = total < 0 ? 0 : total;
        if (received_ >= limit_) finished_ = true;
    }
    // The thread re-checks the limit before its next receive.
    cv_.notify_all();
}

bool MSocketReader::truncated() const {
    std::lock_guard<std::mutex> g(lock_);
    return finished_ && limit_ != kNoLimit && received_ < limit_;
}

bool MSocketReader::timedOut() const {
    std::lock_guard<std::mutex> g(lock_);
    return timedOut_;
}
