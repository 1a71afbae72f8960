// Both HTTP transports against the same real peers: nginx (plain and TLS with
// the run's test CA), tinyproxy (plain requests and CONNECT tunnels) and the
// scripted server for heads and bodies no real server sends on demand. One
// table of cases runs on each transport; the cases only the socket transport
// has (its retry rules, CONNECT parsing, cancel in a read) follow it.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/peers.h"
#include "common/wait.h"
#include "common/proxy_on.h"
#include "common/step_log.h"
#include "net/cookies.h"
#include "net/http_connection.h"
#include "net/inet_connection.h"
#include "net/socket_connection.h"
#include "net/user_agent.h"
#include "platform/tls.h"
#include "support/stream.h"

namespace {

enum class Transport { Socket, Inet };

const char* name(Transport t) { return t == Transport::Socket ? "socket" : "libcurl"; }

struct Outcome {
    int ok = 0;
    MHttpResponseInfo response;
    std::string body;
    int end = 0;  // the read result that ended the body
};

std::unique_ptr<MHttpConnection> make(Transport t) {
    return std::unique_ptr<MHttpConnection>(t == Transport::Socket ? newSocketConnection() : newWinInetConnection());
}

std::string readBody(MHttpConnection& c, int& end, int piece = 7000) {
    std::string body;
    std::vector<uint8_t> buf(static_cast<size_t>(piece));
    for (;;) {
        int n = c.read(buf.data(), piece);
        if (n <= 0) {
            end = n;
            return body;
        }
        body.append(reinterpret_cast<char*>(buf.data()), size_t(n));
    }
}

Outcome fetch(Transport t, MHttpRequestInfo request, const Ibuf* body = nullptr) {
    Outcome o;
    auto c = make(t);
    o.ok = c->send(nullptr, &request, &o.response, body);
    if (o.ok) o.body = readBody(*c, o.end);
    return o;
}

Outcome get(Transport t, const std::string& url, std::vector<std::string> lines = {}) {
    MHttpRequestInfo r;
    r.url = CString::fromUtf8(url);
    for (auto& l : lines) r.add(CString::fromUtf8(l));
    return fetch(t, r);
}

// The suite's head waits are short so that stalls end quickly; a secure
// exchange with libcurl also reads the system CA bundle within its head wait,
// which takes longer than that under the sanitizers on a loaded machine.
// Exchanges whose peer answers at once get the program's own roomy waits.
struct RoomyWaits {
    RoomyWaits() {
        MSocketConnection::setMinimumWaitMs(MSocketConnection::kMinBodyWaitMs);
        MWinInetConnection::setDataWaitMs(MWinInetConnection::kDataWaitMs);
    }
    ~RoomyWaits() {
        MSocketConnection::setMinimumWaitMs(1500);
        MWinInetConnection::setDataWaitMs(1500);
    }
};

class Transports : public ::testing::TestWithParam<Transport> {
protected:
    static void SetUpTestSuite() {
        nginx_ = new vtest::NginxPeer();
        VORLA_START_PEER(*nginx_);
        proxy_ = new vtest::TinyproxyPeer({nginx_->tlsPort()});
        VORLA_START_PEER(*proxy_);
        script_ = new vtest::ScriptPeer();
        VORLA_START_PEER(*script_);
        MSocketConnection::setMinimumWaitMs(1500);
        MWinInetConnection::setDataWaitMs(1500);
        MSocketConnection::setRetryPauseMs(100);
        MWinInetConnection::setRetryPauseMs(100);
    }
    static void TearDownTestSuite() {
        MSocketConnection::setRetryPauseMs(MSocketConnection::kRetryPauseMs);
        MWinInetConnection::setRetryPauseMs(MWinInetConnection::kRetryPauseMs);
        delete script_;
        delete proxy_;
        delete nginx_;
        script_ = nullptr;
        proxy_ = nullptr;
        nginx_ = nullptr;
    }
    void SetUp() override {
        if (!nginx_ || !proxy_ || !script_ || script_->port() == 0) GTEST_SKIP();
        platform::setTlsExtraCaFile(nginx_->caFile());
        MCookieStore::global().clear();
        UserAgent::setIndex(0);
    }
    void TearDown() override { platform::setTlsExtraCaFile(""); }

    static vtest::NginxPeer* nginx_;
    static vtest::TinyproxyPeer* proxy_;
    static vtest::ScriptPeer* script_;
};
vtest::NginxPeer* Transports::nginx_ = nullptr;
vtest::TinyproxyPeer* Transports::proxy_ = nullptr;
vtest::ScriptPeer* Transports::script_ = nullptr;

std::string www(const std::string& path) { return vtest::readFile(std::string(VORLA_PEERS) + "/www/" + path); }

TEST_P(Transports, PeerTable) {
    const Transport t = GetParam();
    auto& n = *nginx_;
    auto& s = *script_;
    const std::string text = www("text.txt");
    const std::string gz = "Accept-Encoding: gzip";
    s.setCanned("chunkext",
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                "5;name=value\r\nhello\r\n0\r\n\r\n");
    s.setCanned("created", "HTTP/1.1 201 Created\r\nLocation: /text.txt\r\nContent-Length: 0\r\n\r\n");
    s.setCanned("wtai", "HTTP/1.1 302 Found\r\nLocation: wtai://wp/mc;123\r\nContent-Length: 0\r\n\r\n");
    struct Case {
        std::string what, url;
        std::vector<std::string> lines;
        int status;
        std::string body;             // expected body
        std::string finalSuffix;      // expected end of the final URL ("" = not checked)
        bool libraryRefuses = false;  // libcurl rejects this head itself: a bad head there
    } cases[] = {
        {"plain file", n.url("/text.txt"), {}, 200, text, "/text.txt"},
        {"no scheme means http", n.url("/text.txt").substr(7), {}, 200, text, "/text.txt"},
        {"gzip + chunked", n.url("/gzip/text.txt"), {gz}, 200, text, ""},
        {"gzip with length", n.url("/gz/static.txt"), {gz}, 200, www("gz/static.txt"), ""},
        {"chunked", n.url("/chunked/page.html"), {}, 200, www("chunked/page.html"), ""},
        {"301", n.url("/r301"), {}, 200, text, "/text.txt"},
        {"302", n.url("/r302"), {}, 200, text, "/text.txt"},
        {"303", n.url("/r303"), {}, 200, text, "/text.txt"},
        {"307", n.url("/r307"), {}, 200, text, "/text.txt"},
        {"relative Location", n.url("/sub/rel"), {}, 200, text, "/text.txt"},
        {"redirect chain", n.url("/chain1"), {}, 200, text, "/text.txt"},
        {"3xx without Location is the answer", n.url("/r302-nolocation"), {}, 302, "", ""},
        {"404 is an answer", n.url("/status/404"), {}, 404, "", ""},
        {"redirect to another scheme is the answer", s.url("/raw/wtai"), {}, 302, "", "/raw/wtai"},
        {"a Location outside a redirect is not followed", s.url("/raw/created"), {}, 201, "", "/raw/created"},
        {"503 is final", n.url("/status/503"), {}, 503, "", ""},
        {"tls", n.tlsUrl("/text.txt"), {}, 200, text, "/text.txt"},
        {"tls redirect", n.tlsUrl("/r302"), {}, 200, text, "/text.txt"},
        {"tls gzip", n.tlsUrl("/gzip/text.txt"), {gz}, 200, text, ""},
        {"100 Continue then 200", s.url("/continue"), {}, 200, "ok", ""},
        {"header without colon skipped", s.url("/nocolon"), {}, 200, "hello", "", true},
        {"gzip in 7-byte chunks",
         s.url("/bytes?len=300000&gzip=1&chunked=1&piece=7"),
         {},
         200,
         vtest::patternBytes(300000),
         ""},
        {"chunk extensions", s.url("/raw/chunkext"), {}, 200, "hello", ""},
        {"chunks of one byte", s.url("/bytes?len=5000&chunked=1&piece=1"), {}, 200, vtest::patternBytes(5000), ""},
        {"404 from the script peer", s.url("/nowhere"), {}, 404, "", ""},
    };
    RoomyWaits roomy;  // every peer here answers at once
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        Outcome o = get(t, c.url, c.lines);
        if (t == Transport::Inet && c.libraryRefuses) {
            EXPECT_EQ(o.ok, 0);
            EXPECT_EQ(o.response.status, kHttpBadStatusLine);
            continue;
        }
        ASSERT_EQ(o.ok, 1) << o.response.status;
        EXPECT_EQ(o.response.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(o.body.size(), c.body.size());
            EXPECT_TRUE(o.body == c.body);
            EXPECT_EQ(o.end, kStreamEnd);
        }
        if (!c.finalSuffix.empty()) {
            EXPECT_TRUE(o.response.finalUrl.toUtf8().ends_with(c.finalSuffix)) << o.response.finalUrl;
        }
    }
}

TEST_P(Transports, FailuresEndWithTheirStatus) {
    const Transport t = GetParam();
    struct Case {
        const char* what;
        std::string url;
        int socketStatus, libraryStatus;  // the socket transport's tries end as "limits used up"
    } cases[] = {
        {"redirect loop", nginx_->url("/loop"), kHttpLimitsUsedUp, kHttpLimitsUsedUp},
        {"connection refused", "http://127.0.0.1:" + std::to_string(vtest::freePort()) + "/", kHttpLimitsUsedUp,
         kHttpConnectFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        Outcome o = get(t, c.url);
        EXPECT_EQ(o.ok, 0);
        EXPECT_EQ(o.response.status, t == Transport::Socket ? c.socketStatus : c.libraryStatus);
    }
}

TEST_P(Transports, HostileHeadsFailCleanly) {
    const Transport t = GetParam();
    auto& s = *script_;
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"status line without a blank", "/badstatus"},
        {"nothing at all", "/nostatus"},
        {"negative length", "/cl?value=-5"},
        {"garbage length", "/cl?value=12ab"},
        {"length beyond 64 bits", "/cl?value=99999999999999999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        MHttpRequestInfo r;
        r.url = CString::fromUtf8(s.url(c.path));
        r.tries = 1;
        auto t0 = std::chrono::steady_clock::now();
        Outcome o = fetch(t, r);
        EXPECT_EQ(o.ok, 0);
        EXPECT_TRUE(o.response.status == kHttpBadStatusLine || o.response.status == kHttpLimitsUsedUp)
            << o.response.status;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
    }
}

// An answer whose head goes past its caps is refused once and said to be
// too large; a head that is merely broken (the control) is asked for again.
TEST_P(Transports, AnAnswerTooLargeIsRefusedOnce) {
    const Transport t = GetParam();
    auto& s = *script_;
    struct Case {
        const char* what;
        std::string path;
        int status;
        size_t requests;
    } cases[] = {
        {"endless header lines", "/endless-headers?a", kHttpAnswerTooLarge, 1},
        {"one endless header line", "/longline?b", kHttpAnswerTooLarge, 1},
        {"a status line without a blank", "/badstatus?c", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        MHttpRequestInfo r;
        r.url = CString::fromUtf8(s.url(c.path));
        const size_t before = s.requests().size();
        Outcome o = fetch(t, r);
        EXPECT_EQ(o.ok, 0);
        if (c.status != 0)
            EXPECT_EQ(o.response.status, c.status);
        else
            EXPECT_NE(o.response.status, kHttpAnswerTooLarge);
        const std::vector<std::string> all = s.requests();
        const size_t asked = size_t(std::count_if(all.begin() + long(before), all.end(), [&](const std::string& q) {
            return q.starts_with("GET " + c.path + " ");
        }));
        if (c.requests == 1)
            EXPECT_EQ(asked, 1u);
        else
            EXPECT_GE(asked, c.requests);
    }
}

TEST_P(Transports, ShortBodiesReadAsErrors) {
    const Transport t = GetParam();
    auto& s = *script_;
    struct Case {
        const char* what;
        std::string path;
        std::string body;  // delivered before the error
    } cases[] = {
        {"closed mid-body", "/truncate?len=1000&at=500", vtest::patternBytes(500)},
        {"stalled mid-body", "/stall?len=100&send=10", vtest::patternBytes(10)},
        // A length past 32 bits neither wraps nor turns negative.
        {"length of 3000000000", "/cl?value=3000000000", "0123456789"},
        // The largest length there is still has an end to fall short of.
        {"length of 2^63-1", "/cl?value=9223372036854775807", "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        MHttpRequestInfo r;
        r.url = CString::fromUtf8(s.url(c.path));
        r.timeout = 100;  // the waits are then the suite's short minimum
        Outcome o = fetch(t, r);
        ASSERT_EQ(o.ok, 1);
        EXPECT_EQ(o.response.status, 200);
        EXPECT_EQ(o.body, c.body);
        EXPECT_EQ(o.end, kStreamError);
    }
    // A gzip body whose deflate data is corrupt (block type 3).
    std::string bad = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x07\x00\x00\x00", 14);
    s.setCanned("badgzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                               std::to_string(bad.size()) + "\r\n\r\n" + bad);
    Outcome corrupt = get(t, s.url("/raw/badgzip"));
    ASSERT_EQ(corrupt.ok, 1);
    EXPECT_TRUE(corrupt.response.gzip);
    EXPECT_EQ(corrupt.end, kStreamError);

    // A chunk size past every sane length (and past 64 bits).
    s.setCanned("hugechunk",
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                "fffffffffffffffffffff\r\nabc\r\n");
    Outcome huge = get(t, s.url("/raw/hugechunk"));
    ASSERT_EQ(huge.ok, 1);
    EXPECT_EQ(huge.body, "");
    EXPECT_EQ(huge.end, kStreamError);

    // A chunked body cut inside a chunk.
    Outcome o = get(t, s.url("/truncate?len=1000&at=350&chunked=1"));
    ASSERT_EQ(o.ok, 1);
    EXPECT_LT(o.body.size(), 1000u);
    EXPECT_EQ(o.end, kStreamError);
}

// A certificate the client refuses is its own failure, with the reason, and
// nothing of the request reaches the server.
TEST_P(Transports, ARefusedCertificateSaysWhy) {
    using platform::CertProblem;
    using Cert = vtest::NginxPeer::Options::Cert;
    // Same CA, but a certificate that names neither localhost nor 127.0.0.1.
    vtest::NginxPeer other(vtest::NginxPeer::Options{1024, "DNS:other.example"});
    VORLA_START_PEER(other);
    vtest::NginxPeer expired(vtest::NginxPeer::Options{1024, "", Cert::Expired});
    VORLA_START_PEER(expired);
    vtest::NginxPeer self(vtest::NginxPeer::Options{1024, "", Cert::SelfSigned});
    VORLA_START_PEER(self);
    struct Case {
        const char* what;
        const vtest::NginxPeer& peer;
        std::string ca;
        CertProblem problem;
    } cases[] = {
        {"issuer not trusted", *nginx_, "", CertProblem::UntrustedIssuer},
        {"name not on the certificate", other, nginx_->caFile(), CertProblem::NameMismatch},
        {"expired yesterday", expired, nginx_->caFile(), CertProblem::Expired},
        {"signed by itself", self, nginx_->caFile(), CertProblem::SelfSigned},
    };
    // The servers answer at once, but libcurl reads the system CA bundle
    // within its head wait, which a loaded machine stretches past the
    // suite's short waits (the case then ends as a plain TLS failure).
    RoomyWaits roomy;
    // With a long pause, any retry would show in the time taken, far above
    // what reading the CA bundle and one handshake take on a loaded machine.
    MSocketConnection::setRetryPauseMs(20000);
    MWinInetConnection::setRetryPauseMs(20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(GetParam())) + ": " + c.what);
        platform::setTlsExtraCaFile(c.ca);
        auto t0 = std::chrono::steady_clock::now();
        Outcome o = get(GetParam(), c.peer.tlsUrl("/text.txt?refused"));
        EXPECT_EQ(o.ok, 0);
        EXPECT_EQ(o.response.status, kHttpCertRefused);
        EXPECT_EQ(int(o.response.certProblem), int(c.problem));
        // No retries for a certificate that cannot become valid.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(19));
        EXPECT_EQ(c.peer.accessLog().find("refused"), std::string::npos) << c.peer.accessLog();
    }
    // With its CA trusted, the first server answers: the refusal was the certificate.
    platform::setTlsExtraCaFile(nginx_->caFile());
    EXPECT_EQ(get(GetParam(), nginx_->tlsUrl("/text.txt")).response.status, 200);
    MSocketConnection::setRetryPauseMs(100);
    MWinInetConnection::setRetryPauseMs(100);
}

TEST_P(Transports, CookiesFromTheStoreOnEveryHop) {
    const Transport t = GetParam();
    auto& n = *nginx_;
    EXPECT_EQ(get(t, n.url("/setcookie")).response.status, 200);
    EXPECT_EQ(get(t, n.url("/echo-cookie")).body, "a=1; b=2");
    // One store for both transports.
    Transport other = t == Transport::Socket ? Transport::Inet : Transport::Socket;
    EXPECT_EQ(get(other, n.url("/echo-cookie")).body, "a=1; b=2");
    // Set on a redirect answer, sent on the hop it leads to.
    MCookieStore::global().clear();
    EXPECT_EQ(get(t, n.url("/setcookie-redirect")).body, "r=1");

    // A cookie over 4096 bytes as sent (1,367 characters, 4,101 UTF-8
    // bytes) is refused; the small one beside it is kept.
    MCookieStore::global().clear();
    std::string wide;
    for (int i = 0; i < 1366; ++i) wide += "\xe4\xb8\xad";
    script_->setCanned("bigcookie", "HTTP/1.1 302 Found\r\nSet-Cookie: big=" + wide +
                                        "; Path=/\r\nSet-Cookie: small=1; Path=/\r\nLocation: /echo\r\n"
                                        "Content-Length: 0\r\n\r\n");
    Outcome o = get(t, script_->url("/raw/bigcookie"));
    ASSERT_EQ(o.response.status, 200);
    EXPECT_NE(o.body.find("\r\nCookie: small=1\r\n"), std::string::npos) << o.body.substr(0, 300);
    EXPECT_EQ(o.body.find("big="), std::string::npos);
}

TEST_P(Transports, HeadersGoOutInStandardForm) {
    const Transport t = GetParam();
    auto& n = *nginx_;
    UserAgent::setIndex(4);
    MHttpRequestInfo r;
    r.url = CString::fromUtf8(n.url("/echo-ua"));
    r.addNameValue(u"X-Old", u"style");
    Outcome o = fetch(t, r);
    EXPECT_EQ(o.response.status, 200);  // nginx answers 400 to "Name :value"
    EXPECT_EQ(o.body, "Openwave");

    Outcome ranged = get(t, n.url("/text.txt"), {"Range: bytes=2-5"});
    EXPECT_EQ(ranged.response.status, 206);
    EXPECT_EQ(ranged.body, www("text.txt").substr(2, 4));
    EXPECT_EQ(ranged.response.contentRange.toUtf8().rfind("bytes 2-5/", 0), 0u);

    Outcome typed = get(t, n.url("/ctype"));
    EXPECT_EQ(typed.response.contentType, u"text/html; charset=utf-8");
    EXPECT_EQ(typed.response.charset, u"utf-8");
}

// The client's identifying lines must never reach a host the user did not
// ask for: a redirect carries only the browser's own lines (what it is and
// what it takes, so the next site serves it as it should) and the caller's
// Range (a writer that expects a range must not get the whole file).
TEST_P(Transports, ARedirectCarriesTheBrowsersLinesButNoneOfTheCallers) {
    const Transport t = GetParam();
    vtest::ScriptPeer other;
    VORLA_START_PEER(other);
    UserAgent::setIndex(2);  // a row that sends a User-Agent
    MHttpRequestInfo r;
    std::string to = other.url("/echo");
    to.replace(to.find("://"), 3, "%3A%2F%2F");  // the peer takes "://" in a target for a proxy's form
    r.url = CString::fromUtf8(script_->url("/status/302?location=" + to));
    r.add(u"imei: 352099001761481");
    r.add(u"product_id: vorla-test");
    r.addNameValue(u"version", u"2.1");
    r.add(u"Range: bytes=0-3");
    r.add(u"Accept-Encoding: gzip;q=1.0,identity;q=0.8");
    r.add(u"Cache-Control: no-cache");
    size_t before = script_->requests().size();
    Outcome o = fetch(t, r);
    ASSERT_EQ(o.response.status, 200);
    auto first = script_->requests();
    ASSERT_EQ(first.size(), before + 1);
    for (const char* line : {"\r\nimei: 352099001761481\r\n", "\r\nproduct_id: vorla-test\r\n", "\r\nversion: 2.1\r\n",
                             "\r\nRange: bytes=0-3\r\n"})
        EXPECT_NE(first.back().find(line), std::string::npos) << line;
    auto second = other.requests();
    ASSERT_EQ(second.size(), 1u) << o.response.finalUrl;
    for (const char* name : {"imei", "product_id", "version:"})
        EXPECT_EQ(second[0].find(name), std::string::npos) << name << "\n" << second[0];
    // The browser's own lines go on unchanged; the first request had them
    // (so their absence would show).
    const vtest::ScriptPeer::Request asked = vtest::ScriptPeer::parseRequest(first.back());
    const vtest::ScriptPeer::Request led = vtest::ScriptPeer::parseRequest(second[0]);
    for (const char* line : {"User-Agent", "Accept", "Accept-Encoding", "Accept-Charset", "Cache-Control"}) {
        EXPECT_FALSE(asked.header(line).empty()) << line;
        EXPECT_EQ(led.header(line), asked.header(line)) << line;
    }
    EXPECT_NE(second[0].find("\r\nRange: bytes=0-3\r\n"), std::string::npos) << second[0];
    EXPECT_NE(second[0].find("\r\nReferer: " + script_->url("/status/302?")), std::string::npos) << second[0];
}

TEST_P(Transports, RedirectSendsThePreviousUrlAsRefererAndReportsItsSteps) {
    const Transport t = GetParam();
    std::string first = script_->url("/status/302?location=/echo");
    MHttpRequestInfo r;
    r.url = CString::fromUtf8(first);
    vtest::StepLog log;
    Outcome o;
    auto c = make(t);
    o.ok = c->send(&log, &r, &o.response, nullptr);
    o.body = readBody(*c, o.end);
    EXPECT_EQ(o.response.status, 200);
    EXPECT_EQ(o.body.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << o.body;
    EXPECT_NE(o.body.find("\r\nReferer: " + first + "\r\n"), std::string::npos) << o.body;
    EXPECT_TRUE(o.response.finalUrl.toUtf8().ends_with("/echo"));

    // Each hop connects, sends and waits; the redirect is a "jump"; the
    // step text is cleared at the end.
    std::vector<CString> want = {u"con", u"send", u"wait", u"jump", u"con", u"send", u"wait"};
    std::vector<CString> steps = log.steps();
    size_t k = 0;
    for (const CString& s : steps)
        if (k < want.size() && s == want[k]) ++k;
    EXPECT_EQ(k, want.size());
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), u"(null)");
}

// What a server learns of the page a request came from: never a fragment or
// a password, nothing from a secure page to a plain address (on a redirect
// too), nothing from a local file.
TEST_P(Transports, TheRefererKeepsSecurePagesAndFragmentsToItself) {
    const Transport t = GetParam();
    RoomyWaits roomy;
    const std::string plain = script_->url("/echo"), secure = nginx_->tlsUrl("/text.txt");
    struct Case {
        const char* referer;
        bool secureTarget;
        std::string sent;  // "" = no Referer line
    } cases[] = {
        {"http://plain.example/a?q=1#frag", false, "http://plain.example/a?q=1"},
        {"https://secure.example/a?q=1#frag", false, ""},
        {"HTTPS://Secure.example/a", false, ""},
        {"https://secure.example/a?q=1#frag", true, "https://secure.example/a?q=1"},
        {"http://plain.example/a#frag", true, "http://plain.example/a"},
        {"http://user:secret@plain.example/a?b@c", false, "http://plain.example/a?b@c"},
        {"file:///home/user/diary.html", false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.referer + (c.secureTarget ? " to https" : " to http"));
        MHttpRequestInfo r;
        const std::string mark = "?case=" + std::to_string(++n);
        r.url = CString::fromUtf8((c.secureTarget ? secure : plain) + mark);
        r.referer = CString::fromUtf8(c.referer);
        Outcome o = fetch(t, r);
        ASSERT_EQ(o.response.status, 200);
        if (c.secureTarget) {
            // nginx's log line: referer="-" when none came.
            std::string log = nginx_->accessLogWith(mark);
            size_t line = log.find(mark);
            ASSERT_NE(line, std::string::npos) << log;
            std::string got = log.substr(line, log.find('\n', line) - line);
            EXPECT_NE(got.find("referer=\"" + (c.sent.empty() ? std::string("-") : c.sent) + "\""), std::string::npos)
                << got;
        } else {
            vtest::ScriptPeer::Request seen = vtest::ScriptPeer::parseRequest(o.body);
            EXPECT_EQ(seen.header("Referer"), c.sent) << o.body;
        }
    }
    // A secure page that redirects to a plain address: the hop carries no
    // Referer, neither the caller's nor the secure page's.
    MHttpRequestInfo r;
    r.url = CString::fromUtf8(nginx_->tlsUrl("/redirect-to?to=" + plain));
    r.referer = u"https://caller.example/page";
    Outcome o = fetch(t, r);
    ASSERT_EQ(o.response.status, 200);
    EXPECT_EQ(o.body.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << o.body;
    EXPECT_EQ(o.body.find("Referer"), std::string::npos) << o.body;
}

// A page's redirect may lead only to another web address: a Location with
// another scheme (a local file above all) is never followed, whatever its
// spelling; the redirect itself is the answer.
TEST_P(Transports, ARedirectToALocalFileIsNeverFollowed) {
    const Transport t = GetParam();
    RoomyWaits roomy;
    std::vector<std::string> pages;
    int n = 0;
    for (const char* location : {"file:///etc/passwd", "FILE:///etc/passwd", "file:/etc/passwd", " file:///etc/passwd",
                                 "File://localhost/etc/passwd"}) {
        const std::string canned = "tofile" + std::to_string(++n);
        script_->setCanned(
            canned, std::string("HTTP/1.1 302 Found\r\nLocation: ") + location + "\r\nContent-Length: 5\r\n\r\nmoved");
        pages.push_back(script_->url("/raw/" + canned));
    }
    pages.push_back(nginx_->tlsUrl("/redirect-to?to=file:///etc/passwd"));
    for (const std::string& page : pages) {
        SCOPED_TRACE(std::string(name(t)) + ": " + page);
        Outcome o = get(t, page);
        ASSERT_EQ(o.ok, 1) << o.response.status;
        EXPECT_EQ(o.response.status, 302);
        EXPECT_EQ(o.response.finalUrl.toUtf8(), page);
        EXPECT_EQ(o.body.find("root:"), std::string::npos);
    }
}

// Cookies under a public suffix would pass between unrelated sites. Every
// host here is reached through the scripted peer as the proxy, which
// answers for any name and shows what each request carried.
TEST_P(Transports, NoCookieCrossesAPublicSuffix) {
    const Transport t = GetParam();
    vtest::ProxyOn on(script_->port());
    struct Case {
        const char* setHost;
        const char* setCookie;
        const char* askHost;
        const char* sent;  // the Cookie line the peer gets ("" = none)
    } cases[] = {
        {"a.evil.co.uk", "x=1; Domain=co.uk; Path=/", "bank.co.uk", ""},
        {"a.evil.co.uk", "x=1; Domain=.CO.UK; Path=/", "a.evil.co.uk", ""},
        {"a.evil.co.uk", "x=1; Domain=evil.co.uk; Path=/", "b.evil.co.uk", "x=1"},
        {"a.example.com", "x=1; Domain=com; Path=/", "bank.com", ""},
        {"me.github.io", "x=1; Domain=github.io; Path=/", "you.github.io", ""},
        // A host that is itself a public suffix keeps a cookie for itself.
        {"co.uk", "x=1; Domain=co.uk; Path=/", "co.uk", "x=1"},
        {"co.uk", "x=1; Domain=co.uk; Path=/", "bank.co.uk", ""},
        {"github.io", "x=1; Path=/", "github.io", "x=1"},
        {"github.io", "x=1; Path=/", "you.github.io", ""},
        // Wildcard rules: every name under kawasaki.jp is a suffix but one.
        {"a.b.kawasaki.jp", "x=1; Domain=b.kawasaki.jp; Path=/", "c.b.kawasaki.jp", ""},
        {"a.city.kawasaki.jp", "x=1; Domain=city.kawasaki.jp; Path=/", "b.city.kawasaki.jp", "x=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.setHost + " sets " + c.setCookie + ", " + c.askHost + " asks");
        MCookieStore::global().clear();
        script_->setCanned(
            "setck", std::string("HTTP/1.1 200 OK\r\nSet-Cookie: ") + c.setCookie + "\r\nContent-Length: 2\r\n\r\nok");
        ASSERT_EQ(get(t, std::string("http://") + c.setHost + "/raw/setck").response.status, 200);
        Outcome o = get(t, std::string("http://") + c.askHost + "/echo");
        ASSERT_EQ(o.response.status, 200);
        vtest::ScriptPeer::Request seen = vtest::ScriptPeer::parseRequest(o.body);
        EXPECT_EQ(seen.target, std::string("http://") + c.askHost + "/echo");
        EXPECT_EQ(seen.header("Cookie"), c.sent) << o.body;
    }
}

TEST_P(Transports, HeaderBytesGoOutAgainUnchanged) {
    const Transport t = GetParam();
    auto& s = *script_;
    // Raw UTF-8 in a Location and a Set-Cookie, as careless servers send them.
    s.setCanned("highbytes",
                "HTTP/1.1 302 Found\r\nSet-Cookie: u=\xe6\x96\x87; Path=/\r\n"
                "Location: /echo?q=\xe6\x96\x87\r\nContent-Length: 0\r\n\r\n");
    Outcome o = get(t, s.url("/raw/highbytes"));
    ASSERT_EQ(o.response.status, 200);
    // Percent-encoded (either case of hex digits), so the server reads the same bytes.
    std::string line = o.body.substr(0, o.body.find('\r'));
    for (char& ch : line) ch = char(std::tolower((unsigned char)ch));
    EXPECT_EQ(line, "get /echo?q=%e6%96%87 http/1.1");
    EXPECT_NE(o.body.find("\r\nCookie: u=\xe6\x96\x87\r\n"), std::string::npos) << o.body;
}

TEST_P(Transports, LargeBodyIsNeverCutAtSixteenMegabytes) {
    Outcome o = get(GetParam(), nginx_->url("/large.bin"));
    ASSERT_EQ(o.response.status, 200);
    EXPECT_EQ(o.end, kStreamEnd);
    EXPECT_EQ(o.body.size(), size_t(17 * 1024 * 1024));
    EXPECT_TRUE(o.body == vtest::patternBytes(17 * 1024 * 1024));
}

TEST_P(Transports, ThroughTheOperatorProxy) {
    const Transport t = GetParam();
    vtest::ProxyOn on(proxy_->port());
    const std::string text = www("text.txt");
    Outcome plain = get(t, nginx_->url("/text.txt"));
    EXPECT_EQ(plain.response.status, 200);
    EXPECT_EQ(plain.body, text);
    // https through a CONNECT tunnel to the URL's own port, verified.
    RoomyWaits roomy;
    Outcome tunnel = get(t, nginx_->tlsUrl("/text.txt"));
    EXPECT_EQ(tunnel.response.status, 200);
    EXPECT_EQ(tunnel.body, text);
    EXPECT_TRUE(vtest::waitFor([&] { return proxy_->log().find("CONNECT") != std::string::npos; }));
}

TEST_P(Transports, PostCarriesItsBody) {
    MHttpRequestInfo r;
    r.url = CString::fromUtf8(script_->url("/echo"));
    ByteBuffer body("field=value&x=1", 15);
    Outcome o = fetch(GetParam(), r, &body);
    EXPECT_EQ(o.response.status, 200);
    EXPECT_EQ(o.body.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << o.body;
    EXPECT_NE(o.body.find("Content-Length: 15\r\n"), std::string::npos);
    EXPECT_TRUE(o.body.ends_with("\r\n\r\nfield=value&x=1"));

    // After a 303 the form's answer is fetched with a GET, without the body.
    r.url = CString::fromUtf8(script_->url("/status/303?location=/echo"));
    Outcome moved = fetch(GetParam(), r, &body);
    EXPECT_EQ(moved.response.status, 200);
    EXPECT_EQ(moved.body.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << moved.body;
    EXPECT_EQ(moved.body.find("field=value"), std::string::npos);
    EXPECT_EQ(moved.body.find("Content-Length"), std::string::npos);
}

TEST_P(Transports, CancelWakesABlockedRead) {
    auto c = make(GetParam());
    MHttpRequestInfo r;
    r.url = CString::fromUtf8(script_->url("/stall?len=100&send=10"));
    r.timeout = 60000;
    MSocketConnection::setMinimumWaitMs(60000);
    MWinInetConnection::setDataWaitMs(60000);
    MHttpResponseInfo resp;
    ASSERT_EQ(c->send(nullptr, &r, &resp, nullptr), 1);
    uint8_t buf[64];
    int first = c->read(buf, 10);
    EXPECT_GT(first, 0);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        c->cancel();
    });
    auto t0 = std::chrono::steady_clock::now();
    while (c->read(buf, sizeof buf) > 0) {
    }
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    MSocketConnection::setMinimumWaitMs(1500);
    MWinInetConnection::setDataWaitMs(1500);
}

// A head sent a byte at a time is bounded by the exchange's own bound (the
// socket transport's 90000 ms, the library's 120000 ms over the whole send,
// both lowered here), not per byte; a head cut before its blank line is a
// bad head, never a 200. The lowered bound leaves a loaded machine time to
// connect and send; the peer drips for 20 s, which a wait per byte would
// run into.
TEST_P(Transports, ASlowOrCutHeadIsBoundedAndNeverAnAnswer) {
    const Transport t = GetParam();
    MSocketConnection::setOverallBoundMs(5000);
    MWinInetConnection::setTriesBoundMs(5000);
    struct Case {
        const char* what;
        std::string path;
        int tries;
        double maxSeconds;
    } cases[] = {
        {"a byte every 100 ms, without end", "/drip-head?delay=100", 3, 15},
        {"closed before the blank line", "/drip-head?delay=10&close=5", 1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        MHttpRequestInfo r;
        r.url = CString::fromUtf8(script_->url(c.path));
        r.tries = c.tries;
        auto t0 = std::chrono::steady_clock::now();
        Outcome o = fetch(t, r);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(o.ok, 0);
        EXPECT_TRUE(o.response.status == kHttpBadStatusLine || o.response.status == kHttpLimitsUsedUp)
            << o.response.status;
        EXPECT_LT(took, c.maxSeconds);
    }
    MSocketConnection::setOverallBoundMs(MSocketConnection::kOverallBoundMs);
    MWinInetConnection::setTriesBoundMs(MWinInetConnection::kTriesBoundMs);
}

// Once a request with a body went out, the server may have acted on it: a
// form is never submitted twice. The peer counts the POSTs it received.
TEST_P(Transports, ARequestWithABodyIsSentOnce) {
    const Transport t = GetParam();
    struct Case {
        const char* what;
        std::string path;
        int ok, status;
    } cases[] = {
        {"garbage for a reply", "/badstatus", 0, kHttpBadStatusLine},
        {"a server error", "/status/500", 1, 500},
        {"closed after the request", "/nostatus", 0, kHttpBadStatusLine},
    };
    ByteBuffer body("order=1", 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        size_t before = script_->requests().size();
        MHttpRequestInfo r;
        r.url = CString::fromUtf8(script_->url(c.path));
        Outcome o = fetch(t, r, &body);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.response.status, c.status);
        auto seen = script_->requests();
        size_t posts = 0;
        for (size_t i = before; i < seen.size(); ++i) posts += seen[i].rfind("POST " + c.path + " ", 0) == 0;
        EXPECT_EQ(posts, 1u);
    }
    // A body that never left (nobody listens) is tried again like a GET.
    MHttpRequestInfo r;
    r.url = CString::fromUtf8("http://127.0.0.1:" + std::to_string(vtest::freePort()) + "/");
    auto t0 = std::chrono::steady_clock::now();
    Outcome refused = fetch(t, r, &body);
    EXPECT_EQ(refused.ok, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));  // two pauses of 100 ms
}

// A host that no host name holds (a line break that would become request
// text above all) makes the URL invalid: nothing is sent, not even to the
// proxy, which here is the capturing peer. An empty host fails as well.
TEST_P(Transports, InvalidHostsSendNothing) {
    const Transport t = GetParam();
    vtest::ProxyOn on(script_->port());
    const char* urls[] = {
        "http://victim.example\r\nX-Injected: yes\r\nX-Pad:1/page",
        "http://a b.example/x",
        "http://a\tb/",
        "http:///x",
        // A port that is not a number up to 65535.
        "http://victim.example:8o8o/x",
        "http://victim.example:65536/x",
        "http://127.0.0.1:80x/",
    };
    // With a long pause, a second try would show plainly in the time taken.
    MSocketConnection::setRetryPauseMs(20000);
    MWinInetConnection::setRetryPauseMs(20000);
    for (const char* url : urls) {
        SCOPED_TRACE(std::string(name(t)) + ": " + url);
        size_t before = script_->requests().size();
        auto t0 = std::chrono::steady_clock::now();
        Outcome o = get(t, url);
        EXPECT_EQ(o.ok, 0);
        EXPECT_EQ(o.response.status, kHttpNameNotResolved);
        EXPECT_EQ(script_->requests().size(), before);
        // Both transports fail at once: no tries, no pauses.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(19));
    }
    MSocketConnection::setRetryPauseMs(100);
    MWinInetConnection::setRetryPauseMs(100);
}

// The first target goes out escaped as a redirect target would, the user and
// password of a URL never go out, and HTTP/1.1 is spoken even where the server
// offers HTTP/2.
TEST_P(Transports, TargetEscapedNoCredentialsHttp11) {
    const Transport t = GetParam();
    std::string url = script_->url("/echo?q=a b&r=\xe4\xb8\xad");
    url.insert(7, "user:secret@");
    Outcome o = get(t, url);
    ASSERT_EQ(o.response.status, 200);
    std::string line = o.body.substr(0, o.body.find('\r'));
    for (char& ch : line) ch = char(std::tolower((unsigned char)ch));
    EXPECT_EQ(line, "get /echo?q=a%20b&r=%e4%b8%ad http/1.1");
    EXPECT_EQ(o.body.find("Authorization"), std::string::npos) << o.body;
    EXPECT_EQ(o.body.find("secret"), std::string::npos) << o.body;

    RoomyWaits roomy;
    Outcome tls = get(t, nginx_->tlsUrl("/text.txt?http11"));
    EXPECT_EQ(tls.response.status, 200);
    // nginx writes the line after it answers.
    EXPECT_TRUE(vtest::waitFor([&] {
        return nginx_->accessLog().find("\"GET /text.txt?http11 HTTP/1.1\" 200") != std::string::npos;
    })) << nginx_->accessLog();
}

// The failure retry keeps a Range the caller asked for (a resumed download)
// rather than ask for the file's start; a request without one gets the
// ranged retry.
TEST_P(Transports, TheFailureRetryKeepsTheCallersRange) {
    const Transport t = GetParam();
    struct Case {
        const char* what;
        const char* key;
        std::vector<std::string> lines;
        std::string want;
    } cases[] = {
        {"caller's range", "range-kept", {"Range: bytes=100-"}, "\r\nRange: bytes=100-\r\n"},
        {"no range of its own", "range-added", {}, "\r\nRange: bytes=0-900000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        size_t before = script_->requests().size();
        // A server that closes without a word: a failure, tried again.
        std::string path = std::string("/nostatus?k=") + c.key + "-" + name(t);
        Outcome o = get(t, script_->url(path), c.lines);
        EXPECT_EQ(o.ok, 0);
        auto seen = script_->requests();
        ASSERT_GT(seen.size(), before + 2);
        EXPECT_NE(seen.back().find(c.want), std::string::npos) << seen.back();
        EXPECT_EQ(seen.back().find("Range:"), seen.back().rfind("Range:"));  // one Range line
        if (!c.lines.empty()) {
            for (size_t i = before; i < seen.size(); ++i) EXPECT_EQ(seen[i].find("0-900000"), std::string::npos);
        }
    }
}

// Every try of the library transport starts again from the caller's URL
// and Referer, not the Referer a redirect put in its place.
TEST_P(Transports, RetriesAfterARedirectKeepTheCallersReferer) {
    const Transport t = GetParam();
    std::string key = std::string("ref-") + name(t);
    MHttpRequestInfo r;
    r.url = CString::fromUtf8(script_->url("/status/302?location=/nostatus%3Fk%3D" + key));
    r.referer = u"http://caller.example/page";
    size_t before = script_->requests().size();
    Outcome o = fetch(t, r);
    EXPECT_EQ(o.ok, 0);
    auto seen = script_->requests();
    size_t firstHops = 0;
    for (size_t i = before; i < seen.size(); ++i) {
        if (seen[i].rfind("GET /status/302", 0) != 0) continue;
        ++firstHops;
        EXPECT_NE(seen[i].find("\r\nReferer: http://caller.example/page\r\n"), std::string::npos) << seen[i];
    }
    EXPECT_GE(firstHops, 1u);
}

// A form goes out once, whatever the redirect: a 307 or 308 is followed (when
// it is) with a GET, so a 307 to itself does not post again and again, and a
// 308 to another host never carries the form there.
TEST_P(Transports, ARedirectNeverSendsTheBodyAgain) {
    const Transport t = GetParam();
    vtest::ScriptPeer other;
    VORLA_START_PEER(other);
    std::string elsewhere = other.url("/echo");
    const std::string self = std::string("self307-") + name(t);
    script_->setCanned(self,
                       "HTTP/1.1 307 Temporary Redirect\r\nLocation: /raw/" + self + "\r\nContent-Length: 0\r\n\r\n");
    const std::string away = std::string("away308-") + name(t);
    script_->setCanned(away,
                       "HTTP/1.1 308 Permanent Redirect\r\nLocation: " + elsewhere + "\r\nContent-Length: 0\r\n\r\n");
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"307 to itself", "/raw/" + self},
        {"307 to the echo", "/status/307?location=/echo"},
        {"308 to another host", "/raw/" + away},
    };
    ByteBuffer body("secret=form", 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(t)) + ": " + c.what);
        size_t before = script_->requests().size();
        MHttpRequestInfo r;
        r.url = CString::fromUtf8(script_->url(c.path));
        auto t0 = std::chrono::steady_clock::now();
        Outcome o = fetch(t, r, &body);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        auto seen = script_->requests();
        size_t posts = 0, forms = 0;
        for (size_t i = before; i < seen.size(); ++i) {
            posts += seen[i].rfind("POST ", 0) == 0;
            forms += seen[i].find("secret=form") != std::string::npos;
        }
        EXPECT_EQ(posts, 1u);
        EXPECT_EQ(forms, 1u);
        if (c.path.starts_with("/status/")) {
            ASSERT_EQ(o.response.status, 200);
            EXPECT_EQ(o.body.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << o.body;
        }
    }
    for (const std::string& r : other.requests()) {
        EXPECT_EQ(r.rfind("POST ", 0), std::string::npos) << r;
        EXPECT_EQ(r.find("secret=form"), std::string::npos) << r;
    }
}

// A redirected range request still asks for its range, from nginx's own
// redirects (301, 302, 307, a chain): the writer of a resumed download gets
// the range, never the whole file at its offset.
TEST_P(Transports, ARedirectKeepsTheCallersRange) {
    const Transport t = GetParam();
    const std::string text = www("text.txt");
    for (const char* path : {"/r301", "/r302", "/r307", "/chain1"}) {
        SCOPED_TRACE(std::string(name(t)) + ": " + path);
        Outcome o = get(t, nginx_->url(path), {"Range: bytes=2-5"});
        ASSERT_EQ(o.ok, 1);
        EXPECT_EQ(o.response.status, 206);
        EXPECT_EQ(o.body, text.substr(2, 4));
        EXPECT_TRUE(o.response.finalUrl.toUtf8().ends_with("/text.txt"));
    }
}

// A peer that takes connections and never says a word: a TLS handshake with
// it stalls. It counts the connections it took.
class SilentPeer {
public:
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                std::lock_guard<std::mutex> g(lock_);
                taken_.push_back(c);
            }
        });
    }
    ~SilentPeer() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        for (int c : taken_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    size_t connections() {
        std::lock_guard<std::mutex> g(lock_);
        return taken_.size();
    }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<int> taken_;
};

// A TLS handshake that stalls fails the secure connection once, on both
// transports: no further connection, no second set of tries.
TEST_P(Transports, AStalledTlsHandshakeIsNotTriedAgain) {
    const Transport t = GetParam();
    SilentPeer silent;
    ASSERT_GT(silent.port(), 0);
    // The socket transport's shared TLS context reads the CA bundle once, on
    // the first secure connection: that is done before the clock starts.
    if (t == Transport::Socket) get(t, nginx_->tlsUrl("/text.txt"));
    MSocketConnection::setConnectTimeoutMs(800);
    MWinInetConnection::setConnectTimeoutMs(800);
    MWinInetConnection::setDataWaitMs(30000);  // the handshake's own bound ends it
    auto t0 = std::chrono::steady_clock::now();
    Outcome o = get(t, "https://127.0.0.1:" + std::to_string(silent.port()) + "/");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    MSocketConnection::setConnectTimeoutMs(MSocketConnection::kConnectTimeoutMs);
    MWinInetConnection::setConnectTimeoutMs(MWinInetConnection::kConnectTimeoutMs);
    MWinInetConnection::setDataWaitMs(1500);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.response.status, kHttpTlsFailed);
    vtest::waitFor([&] { return silent.connections() >= 1; });  // its accepting thread may lag
    EXPECT_EQ(silent.connections(), 1u);
    // The handshake's bound ended it, well before the data wait of 30 s (a
    // second set of tries shows in the count of connections above).
    EXPECT_GT(took, 0.7);
    EXPECT_LT(took, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Both, Transports, ::testing::Values(Transport::Socket, Transport::Inet), [](const auto& info) {
    return std::string(name(info.param)) == "socket" ? "Socket" : "Libcurl";
});

}  // namespace
