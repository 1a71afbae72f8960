// The libcurl transport's own exchange for the update check: one XML
// element posted, a length-prefixed UTF-8 answer read back. The scripted
// peer plays the service: it records the request and answers canned bytes.
// Also the transport's tries, and one object's requests one after another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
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
