// What only the socket transport does: its retry and redirect rules, the
// request text it writes itself, the CONNECT exchange with a proxy (played
// by the scripted peer, which then relays to the TLS nginx), and cancel
// during the connection's own waits.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include "common/regex.h"
#include <set>
#include <string>
#include <thread>

#include "common/peers.h"
#include "common/proxy_on.h"
#include "net/cookies.h"
#include "net/socket_connection.h"
#include "net/user_agent.h"
#include "platform/tls.h"
#include "support/stream.h"

namespace {

struct Exchange {
    int ok = 0;
    MHttpResponseInfo response;
    std::string body;
    std::string error;
};

Exchange run(MHttpRequestInfo request) {
    Exchange r;
    MSocketConnection c;
    r.ok = c.send(nullptr, &request, &r.response, nullptr);
    r.error = c.lastError();
    uint8_t buf[4096];
    for (int n; r.ok && (n = c.read(buf, sizeof buf)) > 0;) r.body.append(reinterpret_cast<char*>(buf), size_t(n));
    return r;
}

MHttpRequestInfo request(const std::string& url) {
    MHttpRequestInfo r;
    r.url = CString::fromUtf8(url);
    return r;
}

class SocketTransport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx_ = new vtest::NginxPeer();
        VORLA_START_PEER(*nginx_);
        script_ = new vtest::ScriptPeer();
        VORLA_START_PEER(*script_);
        MSocketConnection::setMinimumWaitMs(1500);
        MSocketConnection::setRetryPauseMs(100);
    }
    static void TearDownTestSuite() {
        MSocketConnection::setRetryPauseMs(MSocketConnection::kRetryPauseMs);
        delete script_;
        delete nginx_;
        script_ = nullptr;
        nginx_ = nullptr;
    }
    void SetUp() override {
        if (!nginx_ || !script_ || script_->port() == 0) GTEST_SKIP();
        platform::setTlsExtraCaFile(nginx_->caFile());
        UserAgent::setIndex(0);
    }
    void TearDown() override { platform::setTlsExtraCaFile(""); }

    // The requests the scripted peer received since `from`.
    std::vector<std::string> requestsSince(size_t from) {
        auto all = script_->requests();
        return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
    }

    static vtest::NginxPeer* nginx_;
    static vtest::ScriptPeer* script_;
};
vtest::NginxPeer* SocketTransport::nginx_ = nullptr;
vtest::ScriptPeer* SocketTransport::script_ = nullptr;

TEST_F(SocketTransport, RetryRules) {
    struct Case {
        const char* what;
        std::string path;
        int tries;
        int ok, status;
        size_t requests;
        bool rangeOnLast;
    } cases[] = {
        // A server's error came whole: it is the answer, with its body.
        {"a 502 is the answer", "/seq/a?codes=502,200", 3, 1, 502, 1, false},
        {"a 500 is the answer", "/seq/b?codes=500,200", 3, 1, 500, 1, false},
        {"a 504 is the answer", "/seq/g?codes=504,200", 3, 1, 504, 1, false},
        {"503 is not retried", "/seq/e?codes=503,200", 3, 1, 503, 1, false},
        // No answer at all: tried again, the third attempt with a range.
        {"the third attempt asks for a range", "/nostatus?k=b", 3, 0, kHttpLimitsUsedUp, 3, true},
        // The ranged third attempt is made even when the tries allow two.
        {"tries of two", "/nostatus?k=c", 2, 0, kHttpLimitsUsedUp, 3, true},
        {"one try", "/nostatus?k=f", 1, 0, kHttpLimitsUsedUp, 1, false},
        {"705 adds the range at once", "/seq/d?codes=705,200", 3, 1, 200, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = script_->requests().size();
        MHttpRequestInfo r = request(script_->url(c.path));
        r.tries = c.tries;
        Exchange got = run(r);
        EXPECT_EQ(got.ok, c.ok);
        EXPECT_EQ(got.response.status, c.status);
        auto seen = requestsSince(before);
        ASSERT_EQ(seen.size(), c.requests);
        bool range = seen.back().find("\r\nRange: bytes=0-900000\r\n") != std::string::npos;
        EXPECT_EQ(range, c.rangeOnLast);
        if (c.requests > 1) {
            EXPECT_EQ(seen.front().find("Range:"), std::string::npos);
        }
    }
}

TEST_F(SocketTransport, RedirectLimitsAndFailures) {
    MHttpRequestInfo loop = request(nginx_->url("/loop"));
    Exchange r = run(loop);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.response.status, kHttpLimitsUsedUp);

    // A failed attempt is retried like any other, so once the tries are
    // used up the status says so; the cause is in the error text. A URL
    // without a host cannot get one by trying again: it fails at once.
    struct Case {
        const char* what;
        std::string url, error;
        int status;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(vtest::freePort()) + "/", "connect", kHttpLimitsUsedUp},
        {"no host", "http:///no-host", "no valid host", kHttpNameNotResolved},
        {"bad status line", script_->url("/badstatus"), "status line", kHttpLimitsUsedUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MHttpRequestInfo failing = request(c.url);
        failing.tries = 1;
        r = run(failing);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.response.status, c.status);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST_F(SocketTransport, RequestText) {
    size_t before = script_->requests().size();
    MHttpRequestInfo r = request(script_->url("/echo?q=a b#frag"));
    r.referer = u"http://ref.example";
    r.addNameValue(u"X-Old", u"form");
    r.add(u"X-Bare:value");
    r.add(u"X-Evil: a\r\nInjected: yes");
    r.add(u"Connection: keep-alive");
    Exchange got = run(r);
    ASSERT_EQ(got.response.status, 200);
    auto seen = requestsSince(before);
    ASSERT_EQ(seen.size(), 1u);
    const std::string& text = seen[0];
    EXPECT_EQ(text.rfind("GET /echo?q=a%20b HTTP/1.1\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nReferer: http://ref.example/\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nX-Old: form\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nX-Bare: value\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Injected"), std::string::npos);
    EXPECT_NE(text.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(text.find("keep-alive"), std::string::npos);
    EXPECT_NE(text.find("\r\nHost: 127.0.0.1:" + std::to_string(script_->port()) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nAccept: "), std::string::npos);
}

TEST_F(SocketTransport, PlainRequestsThroughAProxyUseTheWholeUrl) {
    vtest::ProxyOn on(script_->port());
    size_t before = script_->requests().size();
    Exchange got = run(request("http://127.0.0.1:1/echo"));
    EXPECT_EQ(got.response.status, 200);
    auto seen = requestsSince(before);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("GET http://127.0.0.1:1/echo HTTP/1.1\r\n", 0), 0u) << seen[0];
}

TEST_F(SocketTransport, ConnectRepliesAreParsed) {
    vtest::ProxyOn on(script_->port());
    const std::string text = vtest::readFile(std::string(VORLA_PEERS) + "/www/text.txt");
    struct Case {
        const char* what;
        std::string reply;
        bool ok;
    } cases[] = {
        {"long reply", "HTTP/1.1 200 Connection established\r\nX-Pad: " + std::string(600, 'p') + "\r\n\r\n", true},
        {"refused, with 200 in a header", "HTTP/1.1 403 Forbidden\r\nX-Note: 200\r\n\r\n", false},
        {"not HTTP at all", "200 OK please\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script_->setCanned("connect", c.reply);
        size_t before = script_->requests().size();
        MHttpRequestInfo r = request(nginx_->tlsUrl("/text.txt"));
        r.tries = 1;
        Exchange got = run(r);
        EXPECT_EQ(got.ok, c.ok ? 1 : 0) << got.error;
        if (c.ok) {
            EXPECT_EQ(got.response.status, 200);
            EXPECT_EQ(got.body, text);
        } else {
            EXPECT_EQ(got.response.status, kHttpLimitsUsedUp);
            EXPECT_NE(got.error.find("CONNECT"), std::string::npos) << got.error;
        }
        // The tunnel goes to the URL's own port.
        auto seen = requestsSince(before);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].rfind("CONNECT 127.0.0.1:" + std::to_string(nginx_->tlsPort()) + " HTTP/1.1\r\n", 0), 0u)
            << seen[0];
    }
}

TEST_F(SocketTransport, CancelStopsAWaitForTheHead) {
    MSocketConnection c;
    MHttpRequestInfo r = request(script_->url("/stall-head"));
    r.timeout = 60000;
    MSocketConnection::setMinimumWaitMs(60000);
    MHttpResponseInfo resp;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.cancel();
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.send(nullptr, &r, &resp, nullptr), 0);
    canceller.join();
    MSocketConnection::setMinimumWaitMs(1500);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(resp.status, kHttpNoAnswer);
}

// A server that takes the request and sends nothing: one request, one
// wait, and the answer says the server kept silent (not a bad head, not
// tries used up).
TEST_F(SocketTransport, ASilentServerIsAskedOnce) {
    MSocketConnection c;
    MHttpRequestInfo r = request(script_->url("/stall-head"));
    r.timeout = 1500;
    const size_t before = script_->requests().size();
    MHttpResponseInfo resp;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.send(nullptr, &r, &resp, nullptr), 0);
    EXPECT_EQ(resp.status, kHttpServerSilent);
    EXPECT_EQ(script_->requests().size(), before + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500 + 3000));
}

TEST_F(SocketTransport, CollectedHeadersAndLatin1Bytes) {
    script_->setCanned("odd", std::string("HTTP/1.1 200 OK\r\nX-Ack: upload_rst=1\r\n"
                                          "Content-Disposition: attachment; filename=\"\xce\xc4.txt\"\r\n"
                                          "Content-Length: 2\r\n\r\nok"));
    MHttpRequestInfo r = request(script_->url("/raw/odd"));
    Exchange plain = run(r);
    EXPECT_TRUE(plain.response.headerLines.empty());
    r.collectHeaders = true;
    Exchange kept = run(r);
    ASSERT_EQ(kept.response.headerLines.size(), 1u);
    EXPECT_EQ(kept.response.headerLines[0], u"X-Ack: upload_rst=1");
    EXPECT_EQ(kept.response.contentDisposition, CString(u"attachment; filename=\"\u6587.txt\""));
    EXPECT_EQ(kept.body, "ok");
}

}  // namespace

namespace {

// The distinct conn= values nginx logged for requests whose line holds path.
std::set<std::string> connectionsOf(const std::string& log, const std::string& path) {
    std::set<std::string> out;
    std::regex line("\"GET " + path + " HTTP/1.1\" [^\n]* conn=(\\d+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

}  // namespace

// A keep-alive connection sends its next request over the TLS connection of
// the last one when that body was read to its end and the server keeps it;
// a server that closed it meanwhile gets the request again on a fresh one,
// and one that said "Connection: close" is not asked again on it.
TEST_F(SocketTransport, KeptTlsConnectionServesTheNextRequest) {
    const size_t size = 100000;
    vtest::writePatternFile(nginx_->docRoot() + "/keep.bin", size);
    const std::string bytes = vtest::patternBytes(size);
    struct Case {
        const char* path;
        bool keeps;          // canReuse() after each answer
        size_t connections;  // nginx's connections for the three requests
        int pauseMs;         // between requests
    } cases[] = {
        {"/keep.bin", true, 1, 0},
        {"/once/keep.bin", false, 3, 0},
        {"/idle/keep.bin", true, 3, 300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        MSocketConnection c(true);
        for (int i = 0; i < 3; ++i) {
            MHttpRequestInfo r = request(nginx_->tlsUrl(k.path));
            r.add(CString::formatted(u"Range: bytes=%d-%d", i * 30000, i * 30000 + 29999));
            MHttpResponseInfo response;
            ASSERT_EQ(c.send(nullptr, &r, &response, nullptr), 1) << c.lastError();
            EXPECT_EQ(response.status, 206);
            std::string body;
            uint8_t buf[4096];
            int n;
            while ((n = c.read(buf, sizeof buf)) > 0) body.append(reinterpret_cast<char*>(buf), size_t(n));
            EXPECT_EQ(n, kStreamEnd);
            EXPECT_TRUE(body == bytes.substr(size_t(i) * 30000, 30000)) << i;
            EXPECT_EQ(c.canReuse(), k.keeps) << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
        }
        EXPECT_EQ(connectionsOf(nginx_->accessLogWith(k.path, 3), k.path).size(), k.connections) << nginx_->accessLog();
    }
}

// Only a body read to its end, on a request that did not ask to close, over
// a connection not cancelled, leaves the connection for the next request;
// the plain transport never keeps one.
TEST_F(SocketTransport, KeptConnectionOnlyAfterAWholeBody) {
    vtest::writePatternFile(nginx_->docRoot() + "/part.bin", 100000);
    auto fetch = [&](MSocketConnection& c, const char16_t* extra, int readBytes) {
        MHttpRequestInfo r = request(nginx_->tlsUrl("/part.bin"));
        if (extra) r.add(CString(extra));
        MHttpResponseInfo response;
        EXPECT_EQ(c.send(nullptr, &r, &response, nullptr), 1) << c.lastError();
        uint8_t buf[4096];
        for (int got = 0, n; got < readBytes && (n = c.read(buf, sizeof buf)) > 0;) got += n;
    };
    MSocketConnection whole(true), closing(true), partial(true), cancelled(true), plain;
    fetch(whole, nullptr, 1 << 30);
    EXPECT_TRUE(whole.canReuse());
    fetch(closing, u"Connection: close", 1 << 30);
    EXPECT_FALSE(closing.canReuse());
    fetch(partial, nullptr, 50000);
    EXPECT_FALSE(partial.canReuse());
    fetch(cancelled, nullptr, 1 << 30);
    cancelled.cancel();
    EXPECT_FALSE(cancelled.canReuse());
    fetch(plain, nullptr, 1 << 30);
    EXPECT_FALSE(plain.canReuse());
}

// Shared connections: requests one after the other to one place go over one
// connection, whichever object makes them, over TLS too; a connection still
// busy with its body serves no one else; a body not read to its end, or an
// answer that closes, leaves nothing behind; and one the server closed while
// it was idle is replaced without a failed request.
TEST_F(SocketTransport, SharedConnectionsServeTheNextRequestToTheSamePlace) {
    const size_t size = 20000;
    const std::string bytes = vtest::patternBytes(size);
    auto fetch = [&](MSocketConnection& c, const std::string& url, size_t readBytes) {
        MHttpRequestInfo r = request(url);
        MHttpResponseInfo response;
        EXPECT_EQ(c.send(nullptr, &r, &response, nullptr), 1) << c.lastError();
        EXPECT_EQ(response.status, 200);
        std::string body;
        uint8_t buf[4096];
        for (int n; body.size() < readBytes && (n = c.read(buf, sizeof buf)) > 0;)
            body.append(reinterpret_cast<char*>(buf), size_t(n));
        return body;
    };
    using Shared = MSocketConnection::Shared;
    struct Case {
        const char* what;
        const char* dir;  // where: a three times, then b three times
        int pauseMs;      // between requests
        size_t readA;     // bytes of a's bodies read
        size_t connectionsA, connectionsB;
    } cases[] = {
        {"plain", "/", 0, size, 1, 1},
        {"a body not read whole", "/", 0, 1000, 3, 1},
        {"the server closes each", "/once/", 0, size, 3, 3},
        {"the server closes idle ones", "/idle/", 100, size, 3, 3},
    };
    int n = 0;
    for (bool tls : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (tls ? " (TLS)" : ""));
            // Files of their own, so that the log's lines of each case are its own.
            const std::string a = "sa" + std::to_string(n) + ".bin", b = "sb" + std::to_string(n++) + ".bin";
            vtest::writePatternFile(nginx_->docRoot() + "/" + a, size);
            vtest::writePatternFile(nginx_->docRoot() + "/" + b, size);
            MSocketConnection::closeIdleConnections();
            auto url = [&](const std::string& name) {
                return tls ? nginx_->tlsUrl(k.dir + name) : nginx_->url(k.dir + name);
            };
            for (int i = 0; i < 3; ++i) {
                MSocketConnection c(Shared{});
                const std::string body = fetch(c, url(a), k.readA);
                EXPECT_TRUE(body.size() >= k.readA && bytes.starts_with(body.substr(0, k.readA))) << i;
                std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
            }
            for (int i = 0; i < 3; ++i) {
                MSocketConnection c(Shared{});
                EXPECT_TRUE(fetch(c, url(b), size) == bytes) << i;
                std::this_thread::sleep_for(std::chrono::milliseconds(k.pauseMs));
            }
            const std::string log = nginx_->accessLogWith(k.dir + b, 3);
            EXPECT_EQ(connectionsOf(log, k.dir + a).size(), k.connectionsA) << log;
            EXPECT_EQ(connectionsOf(log, k.dir + b).size(), k.connectionsB) << log;
        }
    }

    // Two at once: the second does not take the first's connection while
    // its body is still coming; both are left for later requests.
    MSocketConnection::closeIdleConnections();
    vtest::writePatternFile(nginx_->docRoot() + "/two.bin", size);
    {
        MSocketConnection first(Shared{}), second(Shared{});
        MHttpRequestInfo r = request(nginx_->url("/two.bin"));
        MHttpResponseInfo response;
        ASSERT_EQ(first.send(nullptr, &r, &response, nullptr), 1) << first.lastError();
        EXPECT_TRUE(fetch(second, nginx_->url("/two.bin"), size) == bytes);
        std::string body;
        uint8_t buf[4096];
        for (int n; (n = first.read(buf, sizeof buf)) > 0;) body.append(reinterpret_cast<char*>(buf), size_t(n));
        EXPECT_TRUE(body == bytes);
    }
    EXPECT_EQ(MSocketConnection::idleConnections(), 2u);
    {
        MSocketConnection third(Shared{});
        EXPECT_TRUE(fetch(third, nginx_->url("/two.bin"), size) == bytes);
    }
    EXPECT_EQ(connectionsOf(nginx_->accessLogWith("/two.bin", 3), "/two.bin").size(), 2u);
    MSocketConnection::closeIdleConnections();
}

// A kept connection that the server ends at the request without a byte of
// answer: a bodiless request goes out once more on a fresh connection (one
// request more than the same exchange without a kept connection), a request
// with a body never does.
TEST_F(SocketTransport, AKeptConnectionEndedAtTheRequestResendsOnlyABodilessOne) {
    vtest::writePatternFile(nginx_->docRoot() + "/first.bin", 1000);
    auto count = [&](const std::string& needle) {
        const std::string log = nginx_->accessLog();
        size_t n = 0;
        for (size_t p = log.find(needle); p != std::string::npos; p = log.find(needle, p + 1)) ++n;
        return n;
    };
    auto drop = [&](MSocketConnection& c, const std::string& query, bool post) {
        MHttpRequestInfo r = request(nginx_->tlsUrl("/drop?" + query));
        MHttpResponseInfo response;
        ByteBuffer body;
        body.assign("a=1", 3);
        EXPECT_EQ(c.send(nullptr, &r, &response, post ? &body : nullptr), 0);
    };
    for (bool post : {false, true}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        const std::string method = post ? "\"POST " : "\"GET ";
        MSocketConnection fresh(true);
        drop(fresh, std::string("fresh") + (post ? "post" : "get"), post);
        const std::string freshLine = method + "/drop?fresh" + (post ? "post" : "get") + " HTTP/1.1\" 444";
        nginx_->accessLogWith(freshLine, 1);

        MSocketConnection kept(true);
        MHttpRequestInfo r = request(nginx_->tlsUrl("/first.bin"));
        MHttpResponseInfo response;
        ASSERT_EQ(kept.send(nullptr, &r, &response, nullptr), 1);
        uint8_t buf[4096];
        while (kept.read(buf, sizeof buf) > 0) {
        }
        ASSERT_TRUE(kept.canReuse());
        drop(kept, std::string("kept") + (post ? "post" : "get"), post);
        const std::string keptLine = method + "/drop?kept" + (post ? "post" : "get") + " HTTP/1.1\" 444";
        const size_t expected = count(freshLine) + (post ? 0 : 1);
        nginx_->accessLogWith(keptLine, int(expected));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // no late line either
        EXPECT_EQ(count(keptLine), expected) << nginx_->accessLog();
    }
}
