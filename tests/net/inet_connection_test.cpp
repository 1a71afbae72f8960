// The libcurl transport's own exchange for the update check: one XML
// element posted, a length-prefixed UTF-8 answer read back. The scripted
// peer plays the service: it records the request and answers canned bytes.
// Also the transport's tries, one object's requests one after another, and
// the server connections that objects one after another share.
#include <gtest/gtest.h>

#include <cstdlib>
#include "common/regex.h"
#include <set>
#include <vector>

#include "common/peers.h"
#include "net/inet_connection.h"
#include "support/name_value.h"
#include "net/http_request_info.h"

TEST(InetConnection, PostXmlElement) {
    vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    const std::string answer = "UPD_RST=\"1\" \xe6\x96\x87";
    std::string framed = std::string(1, char(answer.size() >> 8)) + char(answer.size() & 0xff) + answer;
    peer.setCanned("update",
                   "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(framed.size()) + "\r\n\r\n" + framed);
    peer.setCanned("missing", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");

    NameValueList attrs;
    attrs.add(u"UPD_TYPE", u"a b&c");
    attrs.add(u"IMEI", u"");
    CString reply;
    EXPECT_EQ(
        MWinInetConnection::postXmlElement(CString::fromUtf8(peer.url("/raw/update")), u"req_update", attrs, reply),
        200);
    EXPECT_EQ(reply, CString(u"UPD_RST=\"1\" \u6587"));
    auto seen = peer.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().rfind("POST /raw/update HTTP/1.1\r\n", 0), 0u);
    EXPECT_TRUE(seen.back().ends_with("\r\n\r\n<req_update UPD_TYPE=\"a%20b%26c\" IMEI=\"\"/>")) << seen.back();

    CString untouched = u"same";
    EXPECT_EQ(MWinInetConnection::postXmlElement(CString::fromUtf8(peer.url("/raw/missing")), u"req_update", attrs,
                                                 untouched),
              404);
    EXPECT_EQ(untouched, u"same");
}

// A server's error that came whole is the answer, its body readable; a
// server that says nothing is tried three times, then three more times
// with a range.
TEST(InetConnection, AServerErrorIsTheAnswerAndSilenceIsTriedAgain) {
    vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    MWinInetConnection::setRetryPauseMs(50);
    for (const char* code : {"500", "502", "504"}) {
        SCOPED_TRACE(code);
        const size_t before = peer.requests().size();
        MHttpRequestInfo request;
        request.url = CString::fromUtf8(peer.url(std::string("/status/") + code + "?body=why"));
        MHttpResponseInfo response;
        MWinInetConnection c;
        ASSERT_EQ(c.send(nullptr, &request, &response, nullptr), 1);
        EXPECT_EQ(response.status, std::atoi(code));
        uint8_t body[16] = {};
        EXPECT_EQ(c.read(body, sizeof body), 3);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 3), "why");
        auto seen = peer.requests();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().find("Range:"), std::string::npos);
    }

    const size_t before = peer.requests().size();
    MHttpRequestInfo request;
    request.url = CString::fromUtf8(peer.url("/nostatus"));
    MHttpResponseInfo response;
    MWinInetConnection c;
    EXPECT_EQ(c.send(nullptr, &request, &response, nullptr), 0);
    MWinInetConnection::setRetryPauseMs(MWinInetConnection::kRetryPauseMs);
    auto all = peer.requests();
    std::vector<std::string> seen(all.begin() + long(before), all.end());
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].find("\r\nRange: bytes=0-900000\r\n") != std::string::npos, i >= 3) << i;
}

TEST(InetConnection, OneObjectReadsEachBodyWholeOverOneServerConnection) {
    // Bodies larger than the receive buffer, read in small and in large
    // pieces, on the same object one after the other: every byte arrives in
    // order, and nginx sees all the requests on one TCP connection.
    vtest::NginxPeer nginx;
    VORLA_START_PEER(nginx);
    const uint64_t size = 3u << 20;
    vtest::writePatternFile(nginx.docRoot() + "/big.bin", size);
    const std::string expected = vtest::patternBytes(size);
    MWinInetConnection c;
    for (int piece : {1000, 16384, 70000}) {
        MHttpRequestInfo request;
        request.url = CString::fromUtf8(nginx.url("/big.bin?piece=" + std::to_string(piece)));
        MHttpResponseInfo response;
        ASSERT_EQ(c.send(nullptr, &request, &response, nullptr), 1) << piece;
        ASSERT_EQ(response.status, 200);
        std::string got;
        std::vector<uint8_t> buf(static_cast<size_t>(piece));
        for (int n; (n = c.read(buf.data(), piece)) > 0;) got.append(reinterpret_cast<char*>(buf.data()), size_t(n));
        EXPECT_TRUE(got == expected) << piece << ": " << got.size() << " bytes";
        EXPECT_TRUE(c.canReuse()) << piece;
    }
    const std::string log = nginx.accessLogWith("GET /big.bin?piece=", 3);
    std::regex line("GET /big.bin\\?piece=\\d+ HTTP/1.1\" 200 [^\\n]* conn=(\\d+)");
    std::set<std::string> conns;
    int requests = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it, ++requests)
        conns.insert((*it)[1]);
    EXPECT_EQ(requests, 3) << log;
    EXPECT_EQ(conns.size(), 1u) << log;
    c.cancel();
    EXPECT_FALSE(c.canReuse());
}

// Objects one after another (a page's pictures, one object each): an answer
// read to its end leaves its server connection to the next object; one left
// unread closes its own, so no later answer starts in the middle of it; a
// connection the server closed while it waited costs nothing but a new one;
// and a body never goes out on a connection kept from before.
TEST(InetConnection, ObjectsOneAfterAnotherShareTheServerConnectionsOfFinishedAnswers) {
    vtest::NginxPeer nginx;
    VORLA_START_PEER(nginx);
    vtest::writePatternFile(nginx.docRoot() + "/big.bin", 3u << 20);
    auto fetch = [&](const std::string& path, bool readBody, const Ibuf* body = nullptr) {
        MWinInetConnection c;
        MHttpRequestInfo request;
        request.url = CString::fromUtf8(nginx.url(path));
        MHttpResponseInfo response;
        EXPECT_EQ(c.send(nullptr, &request, &response, body), 1) << path;
        std::string got;
        uint8_t buf[4096];
        if (readBody)
            for (int n; (n = c.read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), size_t(n));
        return std::make_pair(response.status, got);
    };
    auto connOf = [&](const std::string& request) {
        const std::string log = nginx.accessLogWith(request);
        std::smatch m;
        EXPECT_TRUE(std::regex_search(log, m,
                                      std::regex(std::regex_replace(request, std::regex("[?.]"), "\\$&") +
                                                 " HTTP/1.1\" \\d+ [^\\n]* conn=(\\d+)")))
            << request << "\n"
            << log;
        return m.size() > 1 ? m[1].str() : std::string("?") + request;
    };

    EXPECT_EQ(fetch("/text.txt?n=1", true).first, 200);
    EXPECT_EQ(fetch("/text.txt?n=2", true).first, 200);
    EXPECT_EQ(connOf("GET /text.txt?n=1"), connOf("GET /text.txt?n=2"));

    // An answer left unread: its connection goes with its object.
    EXPECT_EQ(fetch("/big.bin?n=3", false).first, 200);
    EXPECT_EQ(connOf("GET /big.bin?n=3"), connOf("GET /text.txt?n=1"));
    const auto fourth = fetch("/text.txt?n=4", true);
    EXPECT_EQ(fourth.first, 200);
    EXPECT_NE(connOf("GET /text.txt?n=4"), connOf("GET /big.bin?n=3"));

    // The server drops the kept connection; the next object still has its answer.
    EXPECT_EQ(fetch("/idle/text.txt?n=5", true).first, 200);
    nginx.accessLogWith("GET /idle/text.txt?n=5");
    const auto sixth = fetch("/text.txt?n=6", true);
    EXPECT_EQ(sixth.first, 200);
    EXPECT_EQ(sixth.second, fourth.second);

    MOutputStream body(16);
    body.writeUtf8(CString(u"x=1"));
    EXPECT_EQ(fetch("/text.txt?n=7", true).first, 200);
    EXPECT_EQ(fetch("/status/404?n=8", true, &body).first, 404);
    EXPECT_NE(connOf("POST /status/404?n=8"), connOf("GET /text.txt?n=7"));
}
