// The receiving side of one socket exchange.
//
// A receiving thread reads the socket straight into a ring of bytes while
// the caller takes bytes from its front, so received data is copied once,
// into the caller's buffer, and no receive allocates. The ring starts small
// and doubles when full, up to a window: when the window is full the thread
// waits for the caller, so neither a fast server nor one that trickles byte
// by byte makes memory grow with the body. The first receive asks for
// little (it usually holds just the head). The caller waits on a condition
// variable, bounded by its time-out; the thread stops at the receive limit
// (head plus announced body), at the peer's end, on a receive time-out, or
// when the socket is shut down. The thread is stopped cooperatively:
// shutdown() wakes it wherever it waits and the destructor joins it; the
// socket is closed only after that.
//
// A reader started with startHere() has no thread: a caller's wait that
// finds nothing stored receives from the socket itself, within the wait's
// bound, and never past the limit. Short exchanges on worker threads (a
// page's pictures) then cost no thread start each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

class MSocketReader {
public:
    // The first receive is small (it usually holds just the head); later
    // ones may be large, so that a fast loopback or LAN transfer costs few
    // receive calls and hand-overs.
    static constexpr int kFirstPiece = 800;
    static constexpr int kPiece = 256 * 1024;
    static constexpr size_t kInitialRing = 64 * 1024;
    // The most unread bytes held ahead of the caller unless the owner asks
    // for fewer (a page's parser takes bytes at its own pace, and the rest
    // of a large page may as well wait in the kernel and at the server).
    static constexpr size_t kWindow = 8 * 1024 * 1024;
    static constexpr int64_t kNoLimit = INT64_MAX;

    explicit MSocketReader(std::unique_ptr<platform::MSocket> socket, size_t window = kWindow);
    ~MSocketReader();
    MSocketReader(const MSocketReader&) = delete;
    MSocketReader& operator=(const MSocketReader&) = delete;

    platform::MSocket& socket() { return *socket_; }

    // Starts the receiving thread; each receive waits at most recvTimeoutMs.
    // With keepable, receives made before setLimit wake up now and then to
    // see the limit, so that a body that came whole before its length was
    // known does not leave the thread blocked on a socket kept for the next
    // request; the bound on each receive stays the same.
    void start(int recvTimeoutMs, bool keepable = false);
    // Receives only in the caller's reads (see the top); keepable as above.
    void startHere(bool keepable = false);
    // Keepable readers only: the socket, once every byte up to the limit
    // and none beyond it came, nothing shut down and no receive timed out
    // (the thread, which then receives no more, is joined first); null
    // otherwise (the reader keeps it).
    std::unique_ptr<platform::MSocket> releaseSocket();
    // The limit was set and the caller took every byte up to it.
    bool drained() const;
    // Any thread: ends the receiving and wakes every wait.
    void shutdown();
    // The receive slice of keepable readers (20 ms); tests lengthen it.
    static void setSliceMs(int ms);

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
    void run(int recvTimeoutMs, bool keepable);
    // Reader without a thread: one receive of up to waitMs into the ring;
    // false when the data ended, the wait ran out or nothing may come.
    bool receiveHere(int waitMs);
    int64_t availableLocked() const;
    bool fullLocked() const { return stored_ >= window_; }
    void growLocked();
    // Takes n stored bytes off the front (into buf unless null).
    void takeLocked(uint8_t* buf, size_t n);

    std::unique_ptr<platform::MSocket> socket_;
    const size_t window_;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable cv_;
    std::unique_ptr<uint8_t[]> ring_;
    size_t cap_ = 0;     // the ring's size
    size_t head_ = 0;    // where the oldest stored byte is
    size_t stored_ = 0;  // bytes received and not yet taken
    int64_t received_ = 0;
    int64_t consumed_ = 0;
    int64_t limit_ = kNoLimit;
    bool limitSet_ = false;  // setLimit was called (limit_ may still be kNoLimit)
    bool finished_ = false;
    bool stopping_ = false;
    bool timedOut_ = false;
    bool started_ = false;
    bool keepable_ = false;
    bool inSlice_ = false;   // the thread is in (or about to start) a sliced receive
    bool here_ = false;      // no thread: the caller's reads receive
    bool firstHere_ = true;  // the next receive of such a reader is its first
};
