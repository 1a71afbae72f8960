// Sockets and TLS against real peers on loopback: a plain listener of the
// test's own for time-outs and wake-ups, and nginx with a certificate from a
// CA made for the run, which must be refused until that CA is trusted.
#include "platform/socket.h"
#include "platform/tls.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::MSocket;

namespace {

// A listening socket on 127.0.0.1 that never answers.
struct SilentListener {
    int fd = -1;
    int port = 0;
    SilentListener() {
        // The kernel completes the connection for a socket in the listen backlog, so a client's
        // connect succeeds although nothing here calls accept; any bytes the client then waits for
        // never come.
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 8);
        // The address was bound with port 0, which lets the kernel pick a free port; getsockname
        // writes the chosen one back into a, in network byte order.
        socklen_t l = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd); }
};

// The listener closes as this returns, so the number names a port that was bindable a moment ago
// and now has no listener: good for a refused connect, or for nginx to bind.
int freePort() {
    SilentListener l;
    return l.port;
}

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// nginx serving one TLS port with a server certificate for localhost and
// 127.0.0.1, signed by a CA made here.
class TlsNginx {
public:
    fs::path dir;
    std::string caFile;
    int port = 0;
    pid_t pid = -1;

    // Makes the certificates, writes the configuration, starts nginx and polls until the port
    // accepts. On false the destructor still cleans up whatever was made so far.
    bool start() {
        char tmpl[] = "/tmp/vorla-tls-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string d = dir.string();
        caFile = d + "/ca.pem";
        // Both names are needed: the cases below verify the same certificate once by host name and
        // once by IP address.
        std::ofstream(d + "/ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        // The steps depend on each other: the CA comes first, then the server's key and request,
        // then the CA signs that request. The && chain stops at the first failure, and the cd puts
        // the relative file names in the temporary folder.
        if (run("cd " + d +
                " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=VorlaTestCA "
                "-keyout ca.key -out ca.pem && openssl req -newkey rsa:2048 -nodes -subj /CN=localhost "
                "-keyout srv.key -out srv.csr && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key "
                "-CAcreateserial -days 2 -extfile ext.cnf -out srv.pem") != 0)
            return false;
        std::ofstream(d + "/hello.txt") << "hello over tls\n";
        port = freePort();
        // Log, pid file and all temporary paths are pointed into the test's folder, so nginx needs
        // no write access to system directories and everything goes away with the folder.
        std::ofstream(d + "/nginx.conf") << "error_log " << d << "/error.log;\npid " << d << "/nginx.pid;\n"
                                         << "events {}\nhttp {\n access_log off;\n client_body_temp_path " << d << ";\n"
                                         << " proxy_temp_path " << d << ";\n fastcgi_temp_path " << d
                                         << ";\n uwsgi_temp_path " << d << ";\n scgi_temp_path " << d << ";\n"
                                         << " server {\n  listen 127.0.0.1:" << port << " ssl;\n  ssl_certificate " << d
                                         << "/srv.pem;\n  ssl_certificate_key " << d << "/srv.key;\n  root " << d
                                         << ";\n }\n}\n";
        pid = fork();
        if (pid == 0) {
            // "daemon off;" keeps nginx in the process forked here; otherwise it would fork away
            // and pid would name a process that has already ended.
            execlp("nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), "-g", "daemon off;",
                   (char*)nullptr);
            // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process; the parent's waitpid then sees the child end and start()
            // returns false.
            _exit(127);
        }
        // Until it answers or ends; the deadline only ends a start that
        // hangs (a loaded machine may take seconds to start nginx).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            // The child has been reaped here, so pid is cleared: the destructor must not signal or
            // wait for a number the system may give to another process.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            // A new socket for each attempt. This is a plain TCP connect, enough to show that
            // nginx listens; no TLS handshake is made.
            MSocket s;
            if (s.connect("127.0.0.1", port, 1000)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~TlsNginx() {
        // Waiting for nginx to end before the folder is removed keeps it from writing there during
        // the removal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty() && !getenv("VORLA_KEEP_TEMP")) fs::remove_all(dir);
    }
};

// Sends one request and reads until the stream ends, which "Connection: close" makes the server do
// after its answer. A time-out or failure also ends the loop, so the text may be partial and the
// caller has to check it.
std::string fetch(MSocket& s, const std::string& host) {
    std::string req = "GET /hello.txt HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(s.send(req.data(), int(req.size()), 5000), int(req.size()));
    std::string out;
    char buf[4096];
    for (;;) {
        int n = s.recv(buf, sizeof buf, 5000);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

}  // namespace

TEST(MSocket, RefusedAndBadAddressesFail) {
    MSocket s;
    EXPECT_FALSE(s.connect("127.0.0.1", freePort(), 2000));
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(s.connect("localhost", 80, 2000));  // names are resolved elsewhere
    EXPECT_FALSE(s.connect("127.0.0.1", 0, 2000));
    // With no connection open, a receive reports failure rather than a time-out, even for an empty
    // buffer.
    EXPECT_EQ(s.recv(nullptr, 0, 10), MSocket::kFailed);
}

TEST(MSocket, ReceiveTimesOutAndShutdownWakesABlockedReader) {
    SilentListener peer;
    MSocket s;
    ASSERT_TRUE(s.connect("127.0.0.1", peer.port, 2000)) << s.lastError();
    char buf[16];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.recv(buf, sizeof buf, 150), MSocket::kTimeout);
    EXPECT_EQ(s.waitReadable(50), 0);
    // The two waits add up to 150 + 50 = 200 ms; the bound of 190 leaves 10 ms for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));

    // 99 is a marker showing whether the reader stored a result. Its 60 s time-out is far above
    // the 2 s bound, so an early return must come from the shutdown. got is read only after the
    // join, which orders the two threads.
    int got = 99;
    std::thread reader([&] { got = s.recv(buf, sizeof buf, 60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t0 = std::chrono::steady_clock::now();
    s.shutdown();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(got, MSocket::kFailed);
    EXPECT_EQ(s.send("x", 1, 100), MSocket::kFailed);
    // After a shutdown the wait reports failure, not the 0 that an ordinary quiet period gives.
    EXPECT_EQ(s.waitReadable(1000), MSocket::kFailed);
}

// interrupt() ends one receive (the one blocked, or else the next) and
// leaves the stream as it was; writes never see it; clearInterrupt() drops
// one that no receive took.
TEST(MSocket, InterruptEndsOneReceiveAndKeepsTheStream) {
    SilentListener listener;
    MSocket s;
    ASSERT_TRUE(s.connect("127.0.0.1", listener.port, 2000)) << s.lastError();
    // Accepting gives the test the other end of the connection, from which it can send bytes after
    // the interrupt.
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char buf[16];

    int got = 99;
    std::thread reader([&] { got = s.recv(buf, sizeof buf, 60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = std::chrono::steady_clock::now();
    s.interrupt();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(got, MSocket::kInterrupted);
    EXPECT_FALSE(s.isShutdown());

    // The next receive waits as usual and gets the peer's bytes.
    ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
    EXPECT_EQ(s.recv(buf, sizeof buf, 5000), 3);
    // The three bytes were taken and the earlier interrupt was used up, so this receive runs into
    // its ordinary time-out.
    EXPECT_EQ(s.recv(buf, sizeof buf, 100), MSocket::kTimeout);

    // One that came before the receive ends it at once; a write goes out
    // all the same and the one after that receive waits again.
    s.interrupt();
    EXPECT_EQ(s.send("x", 1, 1000), 1);
    EXPECT_EQ(s.recv(buf, sizeof buf, 60000), MSocket::kInterrupted);
    EXPECT_EQ(s.recv(buf, sizeof buf, 100), MSocket::kTimeout);
    s.interrupt();
    s.clearInterrupt();
    EXPECT_EQ(s.recv(buf, sizeof buf, 100), MSocket::kTimeout);
    ::close(peer);
}

TEST(MSocket, ShutdownBeforeConnectCancelsIt) {
    SilentListener peer;
    MSocket s;
    s.shutdown();
    // The peer is listening, so a refused connection cannot explain the failure; the earlier
    // shutdown must have stayed in force.
    EXPECT_FALSE(s.connect("127.0.0.1", peer.port, 2000));
}

TEST(Tls, VerifiesAgainstTheConfiguredCaOnly) {
    TlsNginx nginx;
    ASSERT_TRUE(nginx.start());
    struct Case {
        const char* name;
        std::string ca;
        std::string host;
        bool ok;
    } cases[] = {
        {"system store does not know the test CA", "", "localhost", false},
        {"test CA trusted, name matches", nginx.caFile, "localhost", true},
        {"test CA trusted, IP address in the certificate", nginx.caFile, "127.0.0.1", true},
        {"test CA trusted, wrong name", nginx.caFile, "example.test", false},
        {"unreadable CA file", nginx.dir.string() + "/missing.pem", "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the handshake, which is where the CA file matters; each case replaces the
        // setting of the one before.
        platform::setTlsExtraCaFile(c.ca);
        MSocket s;
        // The connection goes to the loopback address in every case. The name to verify is passed
        // separately to the handshake, so a wrong name can be tried without any name lookup.
        ASSERT_TRUE(s.connect("127.0.0.1", nginx.port, 2000));
        bool ok = s.performHandshake(c.host, 5000);
        EXPECT_EQ(ok, c.ok) << s.lastError();
        // A refused handshake must leave a reason and a socket not marked secure; no request is
        // sent on it.
        if (!ok) {
            EXPECT_FALSE(s.lastError().empty());
            EXPECT_FALSE(s.secure());
            continue;
        }
        std::string answer = fetch(s, c.host);
        // rfind with position 0 can match only at the start, so this is a prefix test on the
        // status line.
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        EXPECT_NE(answer.find("hello over tls"), std::string::npos);
    }
    // The setting outlives this test's sockets, so it is put back for tests that run later in the
    // same process.
    platform::setTlsExtraCaFile("");
}

TEST(Tls, HandshakeWithASilentPeerTimesOutAndCanBeCancelled) {
    SilentListener peer;
    MSocket s;
    ASSERT_TRUE(s.connect("127.0.0.1", peer.port, 2000));
    // TCP connects through the backlog, but no TLS reply ever arrives, so the 200 ms limit has to
    // end the handshake.
    EXPECT_FALSE(s.performHandshake("localhost", 200));
    EXPECT_NE(s.lastError().find("timed out"), std::string::npos) << s.lastError();

    MSocket s2;
    ASSERT_TRUE(s2.connect("127.0.0.1", peer.port, 2000));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s2.shutdown();
    });
    auto t0 = std::chrono::steady_clock::now();
    // The stopper shuts the socket down after about 100 ms while this call blocks; ending within 2
    // s, not 60 s, shows that the shutdown woke it.
    EXPECT_FALSE(s2.performHandshake("localhost", 60000));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}
