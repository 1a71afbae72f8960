// Starting and stopping real peers for network tests.
//
// Every peer gets its own temporary folder holding its configuration (made
// from the templates in tests/peers with the ports and paths filled in), pid
// and log files. Ports are picked free just before the start; when another
// process takes one in between, the peer fails to bind and the start is tried
// again with new ports. A start counts only once the program runs, has
// written its pid file (nginx) or port file (script server) and the port
// accepts connections.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include "common/peers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vtest {

namespace {

// How long a peer may take to come up. It only ends a failing start: on a
// loaded machine an interpreter or a server can take seconds to start, and a
// start that works returns as soon as the port answers.
constexpr int kStartMs = 60000;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The search goes on behind the inserted text, so a replacement that itself holds `from` is not
// expanded again and the loop ends. `from` must not be empty: an empty text is found at each
// position and the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

std::string peersDir() { return VORLA_PEERS; }

// Keeps the last 2000 bytes, where a failed start reports its reason, so that error texts stay
// readable. A log that was not written gives an empty string, as readFile does.
std::string tail(const std::string& path) {
    std::string s = readFile(path);
    return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

// Runs a command line through the shell (only for the openssl set-up, whose
// arguments are our own fixed texts); output goes to log.
bool run(const std::string& cmd, const std::string& log) {
    // The log is appended to, so the openssl calls that share one folder keep all their output.
    // Paths are put in single quotes here and by the callers, which lets them hold spaces but not
    // a single quote.
    std::string full = cmd + " >>'" + log + "' 2>&1";
    return std::system(full.c_str()) == 0;
}

}  // namespace

// Returns a full path because ChildProcess::spawn uses execv, which does not search PATH. An empty
// string means not found, and the start methods turn that into PeerStart::Missing.
std::string findProgram(const std::string& name) {
    std::vector<std::string> dirs;
    if (const char* p = std::getenv("PATH")) {
        std::stringstream ss(p);
        for (std::string d; std::getline(ss, d, ':');)
            if (!d.empty()) dirs.push_back(d);
    }
    // Servers such as nginx often live in an sbin folder that a normal user's PATH leaves out, so
    // the usual folders are tried after PATH's own.
    for (const char* d : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/bin", "/usr/local/sbin"})
        dirs.push_back(d);
    for (const auto& d : dirs) {
        std::string f = d + "/" + name;
        if (access(f.c_str(), X_OK) == 0) return f;
    }
    return "";
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads which one it was.
// The socket is closed again before returning, so the number is a hint and not a reservation.
// Returns 0 when a step fails.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

bool waitForPort(int port, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The test comes after the attempt, so the port is tried at least once even with a timeout of
    // 0. Each round makes a new socket, since POSIX leaves the state of one whose connect failed
    // unspecified.
    do {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok) return true;
        sleepMs(20);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The i / 251 term keeps the bytes from repeating every 256, so data that is shifted by a whole
// 256 bytes still compares as different: byte 0 is 0, while byte 256 is (1792 + 1) % 256 = 1. The
// formula must stay the same as in writePatternFile.
std::string patternBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) % 256);
    return s;
}

// Writes the same bytes as patternBytes(size) without holding the whole file in memory. With a
// size of 1.5 MiB the loop writes 1048576 bytes and then 524288.
void writePatternFile(const std::string& path, uint64_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const size_t block = 1 << 20;
    std::string buf;
    for (uint64_t off = 0; off < size;) {
        size_t n = size_t(std::min<uint64_t>(block, size - off));
        buf.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // The offset counts from the start of the file and not of the block, so the pattern
            // runs on across block borders.
            uint64_t k = off + i;
            buf[i] = char((k * 7 + k / 251) % 256);
        }
        f.write(buf.data(), std::streamsize(n));
        off += n;
    }
}

// A file that is missing or cannot be opened reads as an empty string and raises no error. Callers
// build on this: NginxPeer::start takes an empty template as missing, and startScript gets port 0
// from an absent port file.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// ---- child processes ----

bool ChildProcess::spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    // A child from an earlier start is ended first, otherwise its pid would be overwritten and
    // nobody could stop or reap it.
    stop();
    // The argument array is built before the fork, because allocating memory in the child could
    // block on a lock that another thread held at that moment. The pointers lead into argv's
    // strings, which outlive the call.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Close-on-exec keeps these descriptors out of the started program; the copies that dup2 makes
    // on 0, 1 and 2 do not carry the flag and stay open.
    int logFd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Taken before the fork for the child's getppid check. On Linux the parent-death signal is
    // tied to the thread that forked, so spawn should be called from a thread that lives as long
    // as the peer is needed.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal will come. The child then already
        // has another parent, and this comparison ends it.
        if (getppid() != parent) _exit(127);
        if (nullFd >= 0) dup2(nullFd, 0);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        execv(args[0], args.data());
        // Reached when execv failed. _exit skips the exit handlers and stream buffers copied from
        // the test program. spawn has still returned true in the parent, so callers learn of this
        // failure through running().
        _exit(127);
    }
    if (logFd >= 0) close(logFd);
    if (nullFd >= 0) close(nullFd);
    if (pid < 0) return false;
    pid_ = pid;
    return true;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    // Either the child has ended and was reaped just now, or it was already reaped elsewhere. The
    // pid is forgotten in both cases, because the system may give the number to another process
    // and stop() would then signal that one.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Asks with SIGTERM first and polls 150 times at 20 ms, about 3 seconds, before it uses SIGKILL.
// Both ways reap the child, so no zombie is left, and a second call does nothing.
void ChildProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 150; ++i) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_ || r < 0) {
            pid_ = -1;
            return;
        }
        sleepMs(20);
    }
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
}

// ---- certificates ----

namespace {

// The fixed part of the extension file for server certificates; makeServerCertificateWith adds the
// subjectAltName line, which differs from call to call.
const char* kExt =
    "basicConstraints=CA:FALSE\n"
    "keyUsage=digitalSignature,keyEncipherment\n"
    "extendedKeyUsage=serverAuth\n";

// The test authority: its folder holds the key that signs server certificates, so it must stay in
// place as long as new ones may be asked for.
struct CaHolder {
    TempDir dir{"vorla-ca"};
    TestCertificates certs;
    bool ok = false;
};

// Takes the holder as an argument because caHolder() itself calls it while its static is still
// being set up. Going through caHolder() from there, as makeServerCertificate does, would enter
// that set-up again.
TestCertificates makeServerCertificateWith(CaHolder& ca, const std::string& dir, const std::string& names,
                                           int days = 3);

CaHolder& caHolder() {
    // The static's initialiser runs once, on the first call, so the whole test program shares one
    // authority. When openssl is missing or fails, the holder is returned with empty paths, and
    // that result is kept for later calls too.
    static CaHolder* h = [] {
        auto* c = new CaHolder;  // lives until exit; its folder is removed then
        static std::unique_ptr<CaHolder> owner(c);
        std::string openssl = findProgram("openssl");
        if (openssl.empty()) return c;
        std::string d = c->dir.path(), log = d + "/openssl.log";
        bool ok = run("'" + openssl +
                          "' req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                          " -keyout '" +
                          d + "/ca.key' -out '" + d +
                          "/ca.pem' -days 3"
                          " -subj '/CN=Vorla Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
                          " -addext 'keyUsage=critical,keyCertSign,cRLSign'",
                      log);
        if (!ok) return c;
        // Must be set before the server certificate is made: makeServerCertificateWith takes an
        // empty caFile to mean that there is no authority and gives up.
        c->certs.caFile = d + "/ca.pem";
        c->ok = true;
        TestCertificates server = makeServerCertificateWith(*c, d, "DNS:localhost,IP:127.0.0.1");
        c->certs.certFile = server.certFile;
        c->certs.keyFile = server.keyFile;
        c->ok = !server.certFile.empty();
        return c;
    }();
    return *h;
}

}  // namespace

// Signs with the shared authority, so a client that trusts testCertificates().caFile accepts these
// as well. `days` may be negative: NginxPeer passes -1 to get a certificate that has already
// expired.
TestCertificates makeServerCertificate(const std::string& dir, const std::string& names, int days) {
    return makeServerCertificateWith(caHolder(), dir, names, days);
}

TestCertificates makeSelfSignedCertificate(const std::string& dir, const std::string& names) {
    TestCertificates out;
    std::string openssl = findProgram("openssl");
    if (openssl.empty()) return out;
    // The counter gives each certificate file names of its own, so a later call for the same
    // folder does not overwrite one in use.
    static int counter = 0;
    std::string base = dir + "/self" + std::to_string(++counter);
    if (!run("'" + openssl +
                 "' req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                 " -keyout '" +
                 base + ".key' -out '" + base +
                 ".pem' -days 3 -subj '/CN=localhost'"
                 " -addext 'subjectAltName=" +
                 names + "'",
             dir + "/openssl.log"))
        return out;
    // A self-signed certificate is its own issuer, so the same file serves as the authority to
    // trust.
    out.caFile = base + ".pem";
    out.certFile = base + ".pem";
    out.keyFile = base + ".key";
    return out;
}

namespace {

TestCertificates makeServerCertificateWith(CaHolder& ca, const std::string& dir, const std::string& names, int days) {
    TestCertificates out;
    if (ca.certs.caFile.empty()) return out;
    std::string openssl = findProgram("openssl");
    static int counter = 0;
    std::string base = dir + "/server" + std::to_string(++counter);
    std::string log = dir + "/openssl.log";
    // The names go into an extension file because `openssl x509 -req` does not take extensions
    // over from the request by itself.
    writeFile(base + ".ext", std::string(kExt) + "subjectAltName=" + names + "\n");
    std::string caDir = ca.dir.path();
    // Two steps: make a key and a signing request, then let the authority sign the request. The
    // serial file carries this certificate's own base name, so certificates do not share one.
    bool ok = run("'" + openssl +
                      "' req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                      " -keyout '" +
                      base + ".key' -out '" + base + ".csr' -subj '/CN=localhost'",
                  log) &&
              run("'" + openssl + "' x509 -req -in '" + base + ".csr' -CA '" + caDir + "/ca.pem' -CAkey '" + caDir +
                      "/ca.key' -CAcreateserial -CAserial '" + base + ".srl' -out '" + base + ".pem' -days " +
                      std::to_string(days) + " -extfile '" + base + ".ext'",
                  log);
    // Empty paths tell the caller about the failure; the reason is in openssl.log in `dir`.
    if (!ok) return out;
    out.caFile = ca.certs.caFile;
    out.certFile = base + ".pem";
    out.keyFile = base + ".key";
    return out;
}

}  // namespace

const TestCertificates& testCertificates() { return caHolder().certs; }

// ---- nginx ----

std::string NginxPeer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
std::string NginxPeer::tlsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(tlsPort_) + path;
}

// nginx logs a request when it has finished with it, which can be after the client has read the
// answer, so the log is polled until `text` occurs `times` times. When the time runs out the log
// is returned as it is, so the caller still has to check it.
std::string NginxPeer::accessLogWith(const std::string& text, int times) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    for (;;) {
        std::string log = accessLog();
        int n = 0;
        for (size_t p = log.find(text); p != std::string::npos && n < times; p = log.find(text, p + 1)) ++n;
        if (n >= times || std::chrono::steady_clock::now() >= until) return log;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// Sockets of 127.0.0.1:port (IPv4) that their owner has not closed yet:
// established, half-open or with the peer's end already gone.
int openSocketsOnPort(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the column heads
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state)) continue;
        const size_t colon = local.find(':');
        // The kernel writes the address as hexadecimal IP and port, so a local field ending in
        // ":1F90" is port 8080. Matching the local side counts the server's ends; a client's end
        // has the port in its remote field.
        if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
        // 01 established, 03 SYN received, 08 close-wait.
        if (state == "01" || state == "03" || state == "08") ++n;
    }
    return n;
}

}  // namespace

bool NginxPeer::logSentinel(int timeoutMs) {
    // The number makes the path new on each call, so the line of an earlier sentinel cannot end
    // the wait below.
    const std::string path = "/.sentinel-" + std::to_string(++sentinels_);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port_));
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The limit
    // holds for each recv, and the log wait below has its own full timeout, so the call can take
    // longer than timeoutMs.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error result; a plain send
    // would raise SIGPIPE and end the test program.
    sent = sent && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    char buf[512];
    // Reads the answer to its end. An HTTP/1.0 request without keep-alive makes the server close
    // the connection after it, which recv reports as 0.
    while (sent && recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
    if (!sent) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The space after the path matters: without it, a search for sentinel 1 would also match the
    // line of sentinel 10.
    while (accessLog().find("GET " + path + " ") == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool NginxPeer::waitForConnectionsToEnd(int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A peer whose TLS port is still 0 is counted on its plain port alone. Listening sockets do
    // not count, so the sum can reach 0 while nginx keeps running.
    while (openSocketsOnPort(port_) + (tlsPort_ ? openSocketsOnPort(tlsPort_) : 0) > 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Everything that does not depend on the ports is prepared once: certificates, document root and
// templates. Then up to five attempts each pick ports, write the configuration and start nginx. On
// any result but Ok, error_ says why.
PeerStart NginxPeer::start() {
    std::string nginx = findProgram("nginx");
    if (nginx.empty()) {
        error_ = "nginx is not installed (scripts/install-deps installs it)";
        return PeerStart::Missing;
    }
    if (findProgram("openssl").empty()) {
        error_ = "openssl is not installed (needed for the test certificates)";
        return PeerStart::Missing;
    }
    using Cert = Options::Cert;
    const std::string names = opt_.tlsNames.empty() ? "DNS:localhost,IP:127.0.0.1" : opt_.tlsNames;
    // Self-signed and expired certificates are made anew in the peer's folder. A plain one comes
    // from the shared set when the default names will do, which saves the openssl runs, and is
    // made separately when the test asks for other names.
    TestCertificates certs = opt_.cert == Cert::SelfSigned ? makeSelfSignedCertificate(dir(), names)
                             : opt_.cert == Cert::Expired  ? makeServerCertificate(dir(), names, -1)
                             : opt_.tlsNames.empty()       ? testCertificates()
                                                           : makeServerCertificate(dir(), names);
    if (certs.certFile.empty()) {
        error_ = "making the test certificates failed: " + tail(dir() + "/openssl.log");
        return PeerStart::Failed;
    }
    caFile_ = certs.caFile;

    std::error_code ec;
    fs::copy(peersDir() + "/www", docRoot(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error_ = "copying the document root failed: " + ec.message();
        return PeerStart::Failed;
    }
    // Filled with the known pattern, so a test can work out the expected bytes of any range
    // without reading the file.
    writePatternFile(docRoot() + "/large.bin", opt_.largeSize);
    for (const char* sub : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        fs::create_directories(dir() + "/" + sub);

    std::string conf = readFile(peersDir() + "/nginx.conf.in");
    std::string locs = readFile(peersDir() + "/nginx_locations.conf");
    if (conf.empty() || locs.empty()) {
        error_ = "nginx templates missing in " + peersDir();
        return PeerStart::Failed;
    }
    writeFile(dir() + "/locations.conf", replaceAll(locs, "@ROOT@", docRoot()));
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        tlsPort_ = freePort();
        // freePort has released the first port before the second call, so both can come out equal.
        // This uses up one of the five attempts.
        if (port_ == tlsPort_) continue;
        // The template is copied for each attempt, because the placeholders must still be there
        // when the next one fills in other ports.
        std::string c = conf;
        // Started as root, nginx would run its workers as an unprivileged user, who may not be
        // able to enter the test's folder; a `user` line has no use for other accounts.
        c = replaceAll(c, "@USER@", geteuid() == 0 ? "user root;" : "");
        c = replaceAll(c, "@DIR@", dir());
        c = replaceAll(c, "@ROOT@", docRoot());
        // This does not touch @TLS_PORT@: there the character before PORT is an underscore and not
        // the @ that the search text begins with.
        c = replaceAll(c, "@PORT@", std::to_string(port_));
        c = replaceAll(c, "@TLS_PORT@", std::to_string(tlsPort_));
        c = replaceAll(c, "@CERT@", certs.certFile);
        c = replaceAll(c, "@KEY@", certs.keyFile);
        writeFile(dir() + "/nginx.conf", c);
        // The wait below takes the pid file as a sign of life, so one left by an earlier attempt
        // has to go first.
        fs::remove(dir() + "/nginx.pid", ec);
        if (!proc_.spawn({nginx, "-p", dir(), "-c", dir() + "/nginx.conf", "-e", dir() + "/error.log"},
                         dir() + "/nginx.out"))
            break;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
        while (std::chrono::steady_clock::now() < end && proc_.running() && !fs::exists(dir() + "/nginx.pid"))
            sleepMs(10);
        // An open port alone proves little, since another process may have taken it and be the one
        // that answers. The last running() check catches an nginx that gave up in the meantime.
        if (proc_.running() && waitForPort(port_, kStartMs) && waitForPort(tlsPort_, kStartMs) && proc_.running())
            return PeerStart::Ok;
        proc_.stop();
        // Other ports help only when a port was taken; with any other reason in the log, a new
        // attempt would fail the same way.
        if (readFile(dir() + "/error.log").find("in use") == std::string::npos) break;
    }
    error_ = "nginx did not start: " + tail(dir() + "/error.log") + tail(dir() + "/nginx.out");
    return PeerStart::Failed;
}

// ---- tinyproxy ----

PeerStart TinyproxyPeer::start() {
    std::string tp = findProgram("tinyproxy");
    if (tp.empty()) {
        error_ = "tinyproxy is not installed (scripts/install-deps installs it)";
        return PeerStart::Missing;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        std::string c;
        c += "Port " + std::to_string(port_) + "\n";
        c += "Listen 127.0.0.1\n";
        c += "Timeout 120\n";
        c += "MaxClients 64\n";
        c += "Allow 127.0.0.1\n";
        c += "LogFile \"" + dir() + "/tinyproxy.log\"\n";
        c += "LogLevel Info\n";
        c += "PidFile \"" + dir() + "/tinyproxy.pid\"\n";
        c += "DisableViaHeader Yes\n";
        c += "ConnectPort 443\n";
        // With ConnectPort lines present, tinyproxy refuses CONNECT to ports that are not listed.
        // Test servers get random TLS ports, so these must be in connectPorts_ before the start.
        for (int p : connectPorts_) c += "ConnectPort " + std::to_string(p) + "\n";
        if (geteuid() == 0) c += "User root\nGroup root\n";
        writeFile(dir() + "/tinyproxy.conf", c);
        // With -d tinyproxy stays in the foreground, so the child is the server itself and
        // running() and stop() act on it.
        if (!proc_.spawn({tp, "-d", "-c", dir() + "/tinyproxy.conf"}, dir() + "/tinyproxy.out")) break;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
        bool up = false;
        // The port is tried in slices of 50 ms with a look at the process in between, so a proxy
        // that exits at once is noticed without waiting out the whole time.
        while (std::chrono::steady_clock::now() < end && proc_.running() && !(up = waitForPort(port_, 50))) {
        }
        if (up && proc_.running()) return PeerStart::Ok;
        proc_.stop();
        std::string log = readFile(dir() + "/tinyproxy.log") + readFile(dir() + "/tinyproxy.out");
        if (log.find("in use") == std::string::npos && log.find("bind") == std::string::npos) break;
    }
    error_ = "tinyproxy did not start: " + tail(dir() + "/tinyproxy.log") + tail(dir() + "/tinyproxy.out");
    return PeerStart::Failed;
}

// ---- python peers ----

std::string PythonPeer::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::string PythonPeer::otherSiteUrl(const std::string& pathAndQuery) const {
    return "http://127.0.0.2:" + std::to_string(port_) + pathAndQuery;
}

// The bytes go to a .tmp file that is then renamed within the folder. The rename is atomic, so the
// running peer finds either the earlier answer or the whole new one. Calling it again with the
// same name replaces the answer.
void PythonPeer::setCanned(const std::string& name, const std::string& bytes) {
    fs::create_directories(dir() + "/canned");
    writeFile(dir() + "/canned/" + name + ".tmp", bytes);
    fs::rename(dir() + "/canned/" + name + ".tmp", dir() + "/canned/" + name);
}

std::vector<std::string> PythonPeer::writtenFiles(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) {
        std::string n = e.path().filename().string();
        // The peer writes <name>.tmp and renames it: a .tmp is not finished yet.
        if (n.rfind(prefix, 0) == 0 && n.size() > prefix.size() && n.find(".tmp") == std::string::npos)
            names.push_back(n);
    }
    // A directory is listed in no particular order. Sorting is by text, so the contents come back
    // in the order written only if the peer's names sort that way.
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(readFile(dir() + "/" + n));
    return out;
}

// The start shared by both Python peers. The script picks its own port and reports it through the
// port file, so there is no race for a port and no retry. `what` names the peer in the error text.
PeerStart PythonPeer::startScript(const std::string& python, const std::string& script, const std::string& logName,
                                  const std::string& what) {
    if (python.empty()) {
        error_ = "python3 is not installed";
        return PeerStart::Missing;
    }
    std::string portFile = dir() + "/port";
    fs::create_directories(dir() + "/canned");
    // A port file of an earlier start names a port nobody listens on now.
    std::error_code gone;
    fs::remove(portFile, gone);
    if (!proc_.spawn({python, peersDir() + "/" + script, "--dir", dir(), "--port-file", portFile},
                     dir() + "/" + logName)) {
        error_ = "could not start python3";
        return PeerStart::Failed;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (std::chrono::steady_clock::now() < end && proc_.running() && !fs::exists(portFile)) sleepMs(10);
    // A missing or empty port file gives 0 here, which counts as a failed start.
    port_ = std::atoi(readFile(portFile).c_str());
    if (port_ > 0 && proc_.running() && waitForPort(port_, kStartMs)) return PeerStart::Ok;
    proc_.stop();
    error_ = what + " did not start: " + tail(dir() + "/" + logName);
    return PeerStart::Failed;
}

// ---- scripted server ----

std::vector<std::string> ScriptPeer::requests() const { return writtenFiles("req-"); }

// Header names are compared without regard to case, as HTTP asks, and the first match wins. An
// empty result can mean an absent header or an empty one.
std::string ScriptPeer::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "";
}

ScriptPeer::Request ScriptPeer::parseRequest(const std::string& raw) {
    Request r;
    // The head ends at the first blank line. For "GET /a HTTP/1.1\r\nHost: x\r\n\r\nhi" headEnd is
    // 24 and the body starts at 28 with "hi". Without a blank line the whole text is head and the
    // body is empty.
    size_t headEnd = raw.find("\r\n\r\n");
    size_t bodyAt = headEnd == std::string::npos ? raw.size() : headEnd + 4;
    if (headEnd == std::string::npos) headEnd = raw.size();
    r.body = raw.substr(bodyAt);
    std::stringstream head(raw.substr(0, headEnd));
    std::string line;
    if (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::stringstream first(line);
        first >> r.method >> r.target;
    }
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Skips the spaces after the colon: in "Host: x" the colon is at 4 and the value starts at
        // 6. Nothing but spaces gives an empty value.
        const size_t v = line.find_first_not_of(' ', colon + 1);
        r.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    }
    return r;
}

std::vector<ScriptPeer::Request> ScriptPeer::received() const {
    std::vector<Request> out;
    for (const std::string& raw : requests()) out.push_back(parseRequest(raw));
    return out;
}

PeerStart ScriptPeer::start() {
    return startScript(findProgram("python3"), "script_server.py", "script.out", "the scripted server");
}

// ---- service double ----

std::string ServicePeer::Record::get(const std::string& name) const {
    // Gives the first field of that name. An empty result is ambiguous, so use has() to tell an
    // empty field from an absent one, and all() for a name that occurs several times.
    for (const auto& [k, v] : fields)
        if (k == name) return v;
    return "";
}

bool ServicePeer::Record::has(const std::string& name) const {
    for (const auto& f : fields)
        if (f.first == name) return true;
    return false;
}

std::vector<std::string> ServicePeer::Record::all(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : fields)
        if (k == name) out.push_back(v);
    return out;
}

namespace {

std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the percent sign; one nearer the end is copied as it is. In
        // "a%20b" the digits "20" give 32, a space, and i moves on to the "b". std::stoi throws if
        // the characters are not hexadecimal, and a plus sign stays a plus.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::vector<ServicePeer::Record> ServicePeer::records() const {
    std::vector<Record> out;
    for (const auto& text : writtenFiles("rec-")) {
        Record r;
        std::stringstream ss(text);
        for (std::string line; std::getline(ss, line);) {
            size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            // The value is decoded after the line has been split, so a tab or line break inside it
            // can travel percent-encoded without breaking the format. The name is taken as
            // written.
            std::string k = line.substr(0, tab), v = percentDecode(line.substr(tab + 1));
            // These three names fill members of the record and do not appear in fields, so get()
            // and has() do not find them.
            if (k == "kind")
                r.kind = v;
            else if (k == "ok")
                r.ok = v == "1";
            else if (k == "error")
                r.error = v;
            else
                r.fields.emplace_back(k, v);
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Waits for at least n records in total since the peer's folder was made, not for n new ones. A
// test that runs several steps has to add the records it already has.
bool ServicePeer::waitForRecords(size_t n, int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (records().size() < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        sleepMs(20);
    }
    return true;
}

PeerStart ServicePeer::start() {
    // Debian's python3, which python3-protobuf (install-deps) installs into;
    // a python3 of another installation earlier in PATH would not see it.
    std::string py = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : findProgram("python3");
    return startScript(py, "service_double.py", "service.out", "the service double");
}

}  // namespace vtest
