// The receiving thread's hand-over of a kept socket: an answer that came
// whole while the thread waited in a receive slice for more is handed on
// at once, not when the slice ends, and the next exchange on the socket
// is not cut short by the wake-up. A reader holds no more than its window
// ahead of a slow caller, and a caller slower than the receive time-out
// does not make a live peer time out. A reader without a thread receives
// in its caller's reads, within their bounds.
#include "net/socket_reader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::MSocket;

// A listening socket on 127.0.0.1 that the test answers from by hand.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t l = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
};

struct LongSlice {
    // A slice far longer than the test's bound: a hand-over that waited one
    // out would show.
    LongSlice() { MSocketReader::setSliceMs(60000); }
    ~LongSlice() { MSocketReader::setSliceMs(20); }
};

}  // namespace

TEST(MSocketReader, AWholeAnswerHandsTheSocketOverWithoutWaitingOutTheSlice) {
    LongSlice slice;
    Listener listener;
    auto socket = std::make_unique<MSocket>();
    ASSERT_TRUE(socket->connect("127.0.0.1", listener.port, 2000)) << socket->lastError();
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    MSocketReader reader(std::move(socket));
    reader.start(120000, true);
    ASSERT_EQ(::send(peer, answer.data(), answer.size(), 0), ssize_t(answer.size()));
    // Every byte is taken before the limit is known: the thread is then in
    // a slice waiting for more.
    std::string got(answer.size(), '\0');
    ASSERT_EQ(reader.readFully(reinterpret_cast<uint8_t*>(got.data()), int(got.size()), 10000), int(got.size()));
    EXPECT_EQ(got, answer);

    const auto t0 = std::chrono::steady_clock::now();
    reader.setLimit(int64_t(answer.size()));
    std::unique_ptr<MSocket> kept = reader.releaseSocket();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ASSERT_TRUE(kept);

    // The next exchange on the socket waits for its bytes as usual.
    char buf[16];
    EXPECT_EQ(kept->recv(buf, sizeof buf, 100), MSocket::kTimeout);
    ASSERT_EQ(::send(peer, "next", 4, 0), 4);
    EXPECT_EQ(kept->recv(buf, sizeof buf, 10000), 4);
    ::close(peer);
}

TEST(MSocketReader, HoldsOnlyItsWindowAheadOfASlowCallerAndDoesNotTimeOut) {
    constexpr size_t kWindow = 256 * 1024;
    constexpr int kRecvTimeoutMs = 500;
    Listener listener;
    auto socket = std::make_unique<MSocket>();
    ASSERT_TRUE(socket->connect("127.0.0.1", listener.port, 2000)) << socket->lastError();
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // Far more than the window and than the kernel buffers hold, so the
    // peer's sending waits on our reading.
    std::vector<uint8_t> body(16 * 1024 * 1024);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 + (i >> 12));
    std::thread sender([&] {
        size_t sent = 0;
        while (sent < body.size()) {
            ssize_t n = ::send(peer, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        ::close(peer);
    });

    MSocketReader reader(std::move(socket), kWindow);
    reader.start(kRecvTimeoutMs);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reader.received() < int64_t(kWindow) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(reader.received(), int64_t(kWindow));
    // The caller is busy for several receive time-outs: the thread waits
    // for room, and the wait is not charged to the peer.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kRecvTimeoutMs));
    EXPECT_EQ(reader.received(), int64_t(kWindow));
    EXPECT_FALSE(reader.timedOut());

    std::vector<uint8_t> got(body.size());
    size_t have = 0;
    int64_t mostAhead = 0;
    while (have < got.size()) {
        int n = reader.read(got.data() + have, int(std::min<size_t>(got.size() - have, 4096)), 10000);
        if (n <= 0) break;
        have += size_t(n);
        mostAhead = std::max(mostAhead, reader.received() - reader.consumed());
    }
    sender.join();
    EXPECT_EQ(have, body.size());
    EXPECT_TRUE(got == body);
    EXPECT_LE(mostAhead, int64_t(kWindow));
    EXPECT_FALSE(reader.timedOut());
}

// A reader without a thread receives in the caller's reads: the head and
// the body up to the limit and not a byte beyond it, so the socket goes on
// with the next exchange's bytes still in it; a read with nothing coming
// waits out its own bound, and shutdown() from another thread ends a read
// blocked on a silent peer at once.
TEST(MSocketReader, ReceivesInTheCallersReadsWithoutAThread) {
    Listener listener;
    auto socket = std::make_unique<MSocket>();
    ASSERT_TRUE(socket->connect("127.0.0.1", listener.port, 2000)) << socket->lastError();
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    auto threads = [] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
        return n;
    };

    MSocketReader reader(std::move(socket));
    const size_t before = threads();
    reader.startHere(true);
    EXPECT_LE(threads(), before);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    ASSERT_EQ(::send(peer, (head + "hel").data(), head.size() + 3, 0), ssize_t(head.size() + 3));
    std::string line;
    const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ASSERT_EQ(reader.readLine(line, 100, 10000, far), 1);
    EXPECT_EQ(line, "HTTP/1.1 200 OK");
    ASSERT_EQ(reader.readLine(line, 100, 10000, far), 1);
    ASSERT_EQ(reader.readLine(line, 100, 10000, far), 1);
    EXPECT_EQ(line, "");
    reader.setLimit(int64_t(head.size()) + 5);
    // The rest of the body and the start of what follows in one write.
    ASSERT_EQ(::send(peer, "loNEXT", 6, 0), 6);
    std::string body(5, '\0');
    EXPECT_EQ(reader.readFully(reinterpret_cast<uint8_t*>(body.data()), 5, 10000), 5);
    EXPECT_EQ(body, "hello");
    uint8_t more[8];
    EXPECT_EQ(reader.read(more, sizeof more, 10000), -1);
    EXPECT_TRUE(reader.drained());
    std::unique_ptr<MSocket> kept = reader.releaseSocket();
    ASSERT_TRUE(kept);

    MSocketReader next(std::move(kept));
    next.startHere(true);
    char got[8] = {};
    EXPECT_EQ(next.read(reinterpret_cast<uint8_t*>(got), sizeof got, 10000), 4);
    EXPECT_EQ(std::string(got, 4), "NEXT");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(next.read(more, sizeof more, 300), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
    EXPECT_TRUE(next.timedOut());

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        next.shutdown();
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(next.read(more, sizeof more, 60000), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    stopper.join();
    ::close(peer);
}
