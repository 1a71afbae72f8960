// The loopback peers themselves, checked with the curl command as the
// reference client, so that a transport test failing later points at the
// transport and not at the peer set-up.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "common/peers.h"

namespace {

// Runs curl with the given arguments (our own fixed texts) and returns stdout.
std::string curl(const std::string& args) {
    // URLs with a query are passed in single quotes because the command goes through the shell,
    // where a bare & would end it. The time limit keeps a hanging peer from hanging the test.
    std::string cmd = "curl -s --max-time 20 " + args + " 2>/dev/null";
    // The exit status from pclose is dropped, so a failed transfer shows only as empty or short
    // output, and the tests below rely on that.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buf;
    // A failed popen leaves p null and the result empty. Appending by count keeps zero bytes in
    // binary bodies.
    for (size_t n; p && (n = fread(buf.data(), 1, buf.size(), p.get())) > 0;) out.append(buf.data(), n);
    return out;
}

class Peers : public ::testing::Test {
protected:
    // One nginx serves the whole suite. A skip here leaves nginx_ null, and SetUp then skips each
    // test in turn.
    static void SetUpTestSuite() {
        if (vtest::findProgram("curl").empty()) GTEST_SKIP() << "curl is not installed";
        nginx_ = new vtest::NginxPeer(vtest::NginxPeer::Options{1 << 20, ""});
        VORLA_START_PEER(*nginx_);
    }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
    }
    void SetUp() override {
        // The peer object is created before it is started, so a non-null pointer is not enough:
        // port 0 also counts as no peer.
        if (!nginx_ || nginx_->port() == 0) GTEST_SKIP();
    }
    static vtest::NginxPeer* nginx_;
};
vtest::NginxPeer* Peers::nginx_ = nullptr;

TEST_F(Peers, NginxServesPlainAndTlsWithTheTestCa) {
    auto& n = *nginx_;
    EXPECT_EQ(curl("'" + n.url("/text.txt") + "'"), "Hello from the test server.\n");
    EXPECT_EQ(curl("--cacert '" + n.caFile() + "' '" + n.tlsUrl("/text.txt") + "'"), "Hello from the test server.\n");
    // Without the CA, verification must fail: the peer is not trusted by the system store.
    EXPECT_EQ(curl("'" + n.tlsUrl("/text.txt") + "'"), "");
    // Both ends of a range are inclusive, so 100-199 is 100 bytes: the first 200 pattern bytes
    // less their first 100.
    EXPECT_EQ(curl("-r 100-199 '" + n.url("/large.bin") + "'"), vtest::patternBytes(200).substr(100));
    EXPECT_EQ(curl("'" + n.url("/large.bin") + "'"), vtest::patternBytes(1 << 20));
}

TEST_F(Peers, CertificateForOtherNamesFailsTheHostCheck) {
    vtest::NginxPeer other(vtest::NginxPeer::Options{1024, "DNS:other.example"});
    VORLA_START_PEER(other);
    EXPECT_EQ(other.caFile(), nginx_->caFile());  // same CA: only the name is wrong
    EXPECT_EQ(curl("--cacert '" + other.caFile() + "' '" + other.tlsUrl("/text.txt") + "'"), "");
    // With the checks off the same URL answers, so the empty result above comes from the
    // certificate check and not from a dead server.
    EXPECT_EQ(curl("-k '" + other.tlsUrl("/text.txt") + "'"), "Hello from the test server.\n");
}

TEST_F(Peers, NginxFraming) {
    auto& n = *nginx_;
    // Headers go to stdout and the body is thrown away, so head holds headers alone.
    std::string head = curl("-D - -o /dev/null -H 'Accept-Encoding: gzip' '" + n.url("/gzip/index.html") + "'");
    EXPECT_NE(head.find("Content-Encoding: gzip"), std::string::npos) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
    head = curl("-D - -o /dev/null '" + n.url("/chunked/page.html") + "'");
    EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
    head = curl("-D - -o /dev/null -H 'Accept-Encoding: gzip' '" + n.url("/gz/static.txt") + "'");
    EXPECT_NE(head.find("Content-Encoding: gzip"), std::string::npos) << head;
    // Here gzip comes with a fixed length, while /gzip/ above is sent chunked.
    EXPECT_NE(head.find("Content-Length: 46"), std::string::npos) << head;
    head = curl("-D - -o /dev/null '" + n.url("/sub/rel") + "'");
    EXPECT_NE(head.find("Location: ../text.txt"), std::string::npos) << head;
    EXPECT_EQ(curl("-L '" + n.url("/chain1") + "'"), "Hello from the test server.\n");
    EXPECT_EQ(curl("-b 'x=1' '" + n.url("/echo-cookie") + "'"), "x=1");
}

TEST_F(Peers, TinyproxyTunnelsToTheTlsPort) {
    vtest::TinyproxyPeer proxy({nginx_->tlsPort()});
    VORLA_START_PEER(proxy);
    std::string px = "-x http://127.0.0.1:" + std::to_string(proxy.port());
    // An https URL makes curl ask the proxy for a CONNECT tunnel, so the certificate is still the
    // one from nginx and needs its CA.
    EXPECT_EQ(curl(px + " --cacert '" + nginx_->caFile() + "' '" + nginx_->tlsUrl("/text.txt") + "'"),
              "Hello from the test server.\n");
    // A plain http URL goes to the proxy as an ordinary request, without a tunnel.
    EXPECT_EQ(curl(px + " '" + nginx_->url("/text.txt") + "'"), "Hello from the test server.\n");
}

TEST_F(Peers, ScriptPeerRelaysConnectAfterACannedReply) {
    vtest::ScriptPeer s;
    VORLA_START_PEER(s);
    // A proxy reply longer than one small read, headers and all.
    s.setCanned("connect", "HTTP/1.1 200 Connection established\r\nX-Pad: " + std::string(600, 'p') + "\r\n\r\n");
    EXPECT_EQ(curl("-p -x http://127.0.0.1:" + std::to_string(s.port()) + " --cacert '" + nginx_->caFile() + "' '" +
                   nginx_->tlsUrl("/text.txt") + "'"),
              "Hello from the test server.\n");
    ASSERT_FALSE(s.requests().empty());
    // A search from the end limited to position 0 can match only at the start, so this is a prefix
    // test.
    EXPECT_EQ(s.requests()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(nginx_->tlsPort()), 0), 0u);
}

TEST(ScriptPeer, AnswersOnDemand) {
    if (vtest::findProgram("curl").empty()) GTEST_SKIP() << "curl is not installed";
    vtest::ScriptPeer s;
    VORLA_START_PEER(s);
    EXPECT_EQ(curl("'" + s.url("/continue") + "'"), "ok");
    // The body breaks off at 300 of 1000 bytes. curl fails, but the bytes it received have already
    // been written to stdout.
    EXPECT_EQ(curl("'" + s.url("/truncate?len=1000&at=300") + "'"), vtest::patternBytes(300));
    EXPECT_EQ(curl("--compressed '" + s.url("/bytes?len=5000&gzip=1&chunked=1&piece=7") + "'"),
              vtest::patternBytes(5000));
    s.setCanned("x", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(curl("'" + s.url("/raw/x") + "'"), "abc");
    EXPECT_EQ(curl("'" + s.url("/seq/a?codes=502,200") + "' -o /dev/null -w '%{http_code}'"), "502");
    // The same URL now gives the second code of its list, so these two requests must stay in this
    // order.
    EXPECT_EQ(curl("'" + s.url("/seq/a?codes=502,200") + "' -o /dev/null -w '%{http_code}'"), "200");
    std::string echo = curl("-H 'X-Probe: 7' '" + s.url("/echo") + "'");
    EXPECT_NE(echo.find("X-Probe: 7"), std::string::npos) << echo;
    auto reqs = s.requests();
    ASSERT_GE(reqs.size(), 6u);
    EXPECT_NE(reqs.back().find("GET /echo HTTP/1.1"), std::string::npos);
}

}  // namespace
