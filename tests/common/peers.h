// Real peers for network tests, started on 127.0.0.1 with free ports.
//
// Each peer runs as a child process in a temporary folder of its own, with its
// configuration, pid and log files there, in the foreground, and is stopped
// (SIGTERM, then SIGKILL) when the object goes away. start() waits until the
// port accepts connections. It reports Missing only when the program itself is
// not installed; tests then skip with VORLA_START_PEER, and fail otherwise.
//
//   static vtest::NginxPeer nginx;          // plain + TLS, shared test CA
//   VORLA_START_PEER(nginx);
//   nginx.url("/text.txt"), nginx.tlsUrl("/r302"), nginx.caFile()
//   vtest::TinyproxyPeer proxy({nginx.tlsPort()}); VORLA_START_PEER(proxy);
//   vtest::ScriptPeer odd; VORLA_START_PEER(odd); odd.url("/badstatus")
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "common/temp_dir.h"

namespace vtest {

enum class PeerStart { Ok, Missing, Failed };

// Full path of an installed program (searched in PATH, /usr/sbin, /usr/bin), or "".
std::string findProgram(const std::string& name);

// A port on 127.0.0.1 that was free a moment ago.
int freePort();

// True once 127.0.0.1:port accepts a connection, false after timeoutMs.
bool waitForPort(int port, int timeoutMs);

// The bytes of a pattern body of n bytes: byte i is (i * 7 + i / 251) % 256.
// The scripted server and the nginx large file use the same pattern.
std::string patternBytes(size_t n);
void writePatternFile(const std::string& path, uint64_t size);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// A child process with stdout/stderr sent to a log file; stopped on destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool spawn(const std::vector<std::string>& argv, const std::string& logFile);
    bool running();
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A test certificate authority and a server certificate signed by it, made
// with the openssl command once per test program. names is the server
// certificate's subjectAltName list.
struct TestCertificates {
    std::string caFile;    // PEM of the CA: what clients are told to trust
    std::string certFile;  // server certificate (PEM)
    std::string keyFile;   // server key (PEM)
};
// The shared set for "DNS:localhost,IP:127.0.0.1"; empty paths when openssl is missing.
const TestCertificates& testCertificates();
// Another server certificate from the same CA with other names (for host-name
// mismatch tests); made in dir. With days -1 it expired a day ago.
TestCertificates makeServerCertificate(const std::string& dir, const std::string& names, int days = 3);
// A certificate signed by its own key, no CA (caFile is the certificate itself).
TestCertificates makeSelfSignedCertificate(const std::string& dir, const std::string& names);

class Peer {
public:
    virtual ~Peer() = default;
    virtual PeerStart start() = 0;
    const std::string& error() const { return error_; }
    const std::string& dir() const { return tmp_.path(); }

protected:
    TempDir tmp_{"vorla-peer"};
    ChildProcess proc_;
    std::string error_;
};

// nginx serving a copy of tests/peers/www plus a generated pattern file
// "large.bin", on a plain port and a TLS port (certificate from the test CA).
// Locations: see tests/peers/nginx_locations.conf.
class NginxPeer : public Peer {
public:
    struct Options {
        uint64_t largeSize = 17 * 1024 * 1024;  // size of /large.bin (above 16 MB)
        std::string tlsNames;                   // other certificate names, "" = the shared ones
        // The TLS server's certificate: from the test CA, from it but
        // expired, or self-signed (the last two for the shared names when
        // tlsNames is empty).
        enum class Cert { FromCa, Expired, SelfSigned } cert = Cert::FromCa;
    };
    NginxPeer() = default;
    explicit NginxPeer(Options o) : opt_(std::move(o)) {}
    ~NginxPeer() override { proc_.stop(); }

    PeerStart start() override;
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    std::string url(const std::string& path) const;     // http://127.0.0.1:port/path
    std::string tlsUrl(const std::string& path) const;  // https://127.0.0.1:tlsport/path
    const std::string& caFile() const { return caFile_; }
    std::string docRoot() const { return dir() + "/www"; }
    std::string accessLog() const { return readFile(dir() + "/access.log"); }
    // nginx writes a request's line once its answer has gone out, so a
    // client may finish before the line is there: the log once `text`
    // stands in it `times` times (or as it is after a minute, which only a
    // failing test waits out).
    std::string accessLogWith(const std::string& text, int times = 1) const;
    // Waits until nginx has closed every connection made to its ports. It
    // logs a request before closing its connection, so once a client has
    // ended this is the moment its every request is in the log. False
    // after timeoutMs.
    bool waitForConnectionsToEnd(int timeoutMs = 60000) const;
    // Asks nginx for a path of its own and waits for that request's log
    // line: every request answered before the call is in the log then, so a
    // count of lines that must not be there is taken after it. False when
    // the line did not come within timeoutMs.
    bool logSentinel(int timeoutMs = 60000);

private:
    int sentinels_ = 0;
    Options opt_;
    int port_ = 0, tlsPort_ = 0;
    std::string caFile_;
};

// tinyproxy as the operator HTTP proxy; CONNECT allowed to 443 and to the
// given ports (typically the TLS nginx port).
class TinyproxyPeer : public Peer {
public:
    explicit TinyproxyPeer(std::vector<int> connectPorts = {}) : connectPorts_(std::move(connectPorts)) {}
    ~TinyproxyPeer() override { proc_.stop(); }
    PeerStart start() override;
    int port() const { return port_; }
    std::string log() const { return readFile(dir() + "/tinyproxy.log"); }

private:
    std::vector<int> connectPorts_;
    int port_ = 0;
};

// A peer of tests/peers/ written in python3, answering plain HTTP on a port it
// chose itself, with answer fixtures in <dir>/canned.
class PythonPeer : public Peer {
public:
    ~PythonPeer() override { proc_.stop(); }
    int port() const { return port_; }
    std::string url(const std::string& pathAndQuery) const;  // http://127.0.0.1:port/...
    // The same peer as another site: it listens on 127.0.0.2 at the same port.
    std::string otherSiteUrl(const std::string& pathAndQuery) const;  // http://127.0.0.2:port/...
    // An answer fixture the peer reads at each exchange.
    void setCanned(const std::string& name, const std::string& bytes);

protected:
    // Runs python tests/peers/<script> and waits for the port it writes; what
    // names the peer in errors, its output goes to <dir>/<logName>.
    PeerStart startScript(const std::string& python, const std::string& script, const std::string& logName,
                          const std::string& what);
    // The contents of the files <prefix>NNNN.txt the peer wrote, oldest first.
    std::vector<std::string> writtenFiles(const std::string& prefix) const;

    int port_ = 0;
};

// The scripted server of tests/peers/script_server.py (python3): bad status
// lines, headers without colon, endless headers, stalls, truncation at an exact
// byte, "100 Continue", canned raw answers and an echo of the request.
// setCanned(name, bytes) makes url("/raw/<name>") answer exactly these bytes;
// "connect" is the reply to a CONNECT request.
//
// As a site for the real program: setCanned("a.xhtml", markup) makes
// url("/page/a.xhtml") a page of that type (to GET and POST alike), and
// received() tells what each request carried.
class ScriptPeer : public PythonPeer {
public:
    struct Request {
        std::string method, target, body;
        std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
        // The first value of the header (any case of its name), "" when absent.
        std::string header(const std::string& name) const;
    };
    PeerStart start() override;
    // Raw requests received so far (head and body), in order of arrival.
    std::vector<std::string> requests() const;
    // The same, taken apart.
    std::vector<Request> received() const;
    static Request parseRequest(const std::string& raw);
};

// The service double of tests/peers/service_double.py (python3): the
// statistics recorder, the assignment and phone-number servers, the resource
// server and the proxy server's packet decoder. It checks what it receives
// against the protocol and keeps one record per exchange.
class ServicePeer : public PythonPeer {
public:
    struct Record {
        std::string kind;
        bool ok = false;
        std::string error;
        std::vector<std::pair<std::string, std::string>> fields;  // in the order found
        // The first value of the field, "" when absent.
        std::string get(const std::string& name) const;
        bool has(const std::string& name) const;
        std::vector<std::string> all(const std::string& name) const;
    };
    PeerStart start() override;
    // The records so far, oldest first.
    std::vector<Record> records() const;
    // Waits until there are at least n records (false after timeoutMs).
    bool waitForRecords(size_t n, int timeoutMs = 60000) const;
};

}  // namespace vtest

// Starts a peer inside a test (or SetUpTestSuite): skips when its program is
// not installed, fails with the peer's log otherwise.
#define VORLA_START_PEER(peer)                                                       \
    do {                                                                             \
        ::vtest::PeerStart vorla_r_ = (peer).start();                                \
        if (vorla_r_ == ::vtest::PeerStart::Missing) GTEST_SKIP() << (peer).error(); \
        ASSERT_EQ(vorla_r_, ::vtest::PeerStart::Ok) << (peer).error();               \
    } while (0)
