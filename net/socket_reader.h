// The receiving side of one socket exchange.
//
// A receiving thread reads the socket into a queue of pieces (the first small,
// the rest larger) while the caller takes bytes from the front. The caller
// waits on a condition variable, bounded by its time-out; the thread stops
// at the receive limit (head plus announced body), at the peer's end, on a
// receive time-out, or when the socket is shut down. Unread pieces are capped
// by a window of bytes and a number of pieces (a piece that came in much
// smaller than asked for is stored at its own size): when either is full the
// thread waits for the caller, so neither a fast server nor one that trickles
// byte by byte makes memory grow with the body. The thread is stopped
// cooperatively: shutdown() wakes it wherever it waits and the destructor
// joins it; the socket is closed only after that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

class MSocketReader {
public:
    // The first piece is small (it usually holds just the head); later ones
    // are large, so that a fast loopback or LAN transfer costs few receive
    // calls and hand-overs.
    static constexpr int kFirstPiece = 800;
    static constexpr int kPiece = 256 * 1024;
    static constexpr int64_t kWindow = 8 * 1024 * 1024;
    static constexpr size_t kMaxPieces = 5120;
    static constexpr int64_t kNoLimit = INT64_MAX;

    explicit MSocketReader(std::unique_ptr<platform::MSocket> socket);
    ~MSocketReader();
    MSocketReader(const MSocketReader&) = delete;
    MSocketReader& operator=(const MSocketReader&) = delete;

    platform::MSocket& socket() { return *socket_; }

    // Starts the receiving thread; each receive waits at most recvTimeoutMs.
    void start(int recvTimeoutMs);
    // Any thread: ends the receiving and wakes every wait.
    void shutdown();

    // Up to n bytes from the front, waiting up to waitMs for the first one.
    // The count; -1 at the end of the data or when the wait ran out
    // (timedOut() tells which).
    int read(uint8_t* buf, int n, int waitMs);
    // Loops until n bytes or the end; the count, -1 when nothing came.
    int readFully(uint8_t* buf, int n, int waitMs);
    // One line (LF removed) of at most maxLen bytes. 1 a line, 0 the data
    // ended or a wait ran out (the partial line is in line), -1 the line
    // passed maxLen. Each wait lasts at most waitMs and none goes past
    // deadline, so bytes that trickle in cannot stretch the line's time.
    int readLine(std::string& line, int maxLen, int waitMs, std::chrono::steady_clock::time_point deadline);

    // Bytes the caller took so far (the head included).
    int64_t consumed() const;
    // No bytes beyond total (counted from the first byte received) are ever
    // delivered, and the thread stops once it has them.
    void setLimit(int64_t total);
    // The data ended before the limit set by setLimit.
    bool truncated() const;
    bool timedOut() const;
    int64_t received() const;

private:
    void run(int recvTimeoutMs);
    int64_t availableLocked() const;
    bool fullLocked() const { return received_ - consumed_ >= kWindow || pieces_.size() >= kMaxPieces; }

    std::unique_ptr<platform::MSocket> socket_;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable cv_;
    struct Piece {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
    };
    std::deque<Piece> pieces_;
    size_t frontPos_ = 0;
    int64_t received_ = 0;
    int64_t consumed_ = 0;
    int64_t limit_ = kNoLimit;
    bool finished_ = false;
    bool stopping_ = false;
    bool timedOut_ = false;
    bool started_ = false;
};
