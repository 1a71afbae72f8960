// The HTTPS channel through a real gateway: tinyproxy tunnels to the service
// double (CONNECT allowed to the double's port, which stands in for 443),
// and the double logs, in order, the requests the tunnel carries ("server="
// requests with the packet, which it decodes, and noops). A scripted gateway
// (tests/peers/script_server.py) misbehaves where tinyproxy will not. The
// channel's seconds are shortened to keep the idle limit quick.
#include "net/https_channel.h"
#include "profile/user_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/peers.h"
#include "common/wait.h"
#include "net/http_request_info.h"
#include "net/proxy_packet.h"
#include "net/service_context.h"
#include "common/service_fixture.h"
#include "net/user_agent.h"
#include "support/stream.h"

namespace {

constexpr int kSecondMs = 20;

class Channel : public vtest::ServiceDoubleProfile<Channel> {
protected:
    void SetUp() override {
        vtest::ServiceDoubleProfile<Channel>::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        MHttpsChannel::setSecondMs(kSecondMs);
        MHttpsChannel::setTunnelPort(peer_->port());
        MUserSettings::instance().update([](UserSettingsFields& f) { f.webacc = 1; });
        markRecords();
    }
    void TearDown() override {
        MHttpsChannel::instance().stop();
        MHttpsChannel::setSecondMs(0);
        MHttpsChannel::setTunnelPort(0);
        MHttpsChannel::instance().setNoopInterval(MHttpsChannel::kDefaultNoopSeconds);
        ProxyAddress::global().setEnabled(false);
        ProxyAddress::global().setSuspended(false);
        ProxyAddress::global().setHost(nullptr);
        ProxyAddress::global().setPort(80);
        vtest::ServiceDoubleProfile<Channel>::TearDown();
    }
    void useGateway(int port) {
        ProxyAddress::global().setHost("127.0.0.1");
        ProxyAddress::global().setPort(port);
        ProxyAddress::global().setEnabled(true);
        ProxyAddress::global().setSuspended(false);
    }
    std::vector<vtest::ServicePeer::Record> channelRecords() { return recordsSinceMark("channel"); }
    // A request as the proxied job queues it: the service's headers and a packet.
    void queueRequest(const std::string& url) {
        MPageRequest page;
        page.url = CString::fromUtf8(url);
        auto packet = buildProxyPacket(page, true, 0);
        ASSERT_TRUE(packet);
        MHttpRequestInfo request;
        request.url = CString::fromUtf8(peer_->url("/proxy/c"));
        request.add(u"Content-Type: application/xml");
        ByteBuffer body;
        body.append(packet->data(), packet->size());
        MHttpsChannel::instance().buildHttpRequest(request, &body, target());
    }
    CString target() const { return CString::fromUtf8("127.0.0.1:" + std::to_string(peer_->port())); }
};

TEST_F(Channel, RequestsGoThroughTinyproxyInOrderThenNoopsUntilTheIdleLimit) {
    vtest::TinyproxyPeer proxy({peer_->port()});
    VORLA_START_PEER(proxy);
    useGateway(proxy.port());
    MHttpsChannel::instance().setNoopInterval(5);
    queueRequest("http://example.org/first");  // starts the thread, and is sent as well
    queueRequest("http://example.org/second");
    // 37 noop periods of 5 s pass 180 idle seconds: the thread ends after
    // sending 36 noops (the 37th is queued as it leaves).
    ASSERT_TRUE(vtest::waitFor([&] { return !MHttpsChannel::instance().running(); }));
    // A noop's answer is not awaited past the channel's short reply wait: on
    // a loaded machine the double may log the last ones after the thread ended.
    vtest::waitFor([&] { return channelRecords().size() >= 2 + 36; });
    auto recs = channelRecords();
    ASSERT_GE(recs.size(), 2u);
    const std::string port = std::to_string(peer_->port());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(recs[size_t(i)].ok) << recs[size_t(i)].error;
        EXPECT_EQ(recs[size_t(i)].get("target"), "server=127.0.0.1-" + port);
        EXPECT_EQ(recs[size_t(i)].get("host"), "127.0.0.1:" + port);
        EXPECT_EQ(recs[size_t(i)].get("item.41"), i == 0 ? "http://example.org/first" : "http://example.org/second");
    }
    size_t noops = 0;
    for (size_t i = 2; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].get("target"), "cmd=noop");
        EXPECT_EQ(recs[i].get("host"), "127.0.0.1:" + port);
        EXPECT_EQ(recs[i].get("header.user-agent"), "VORLA6.0");
        ++noops;
    }
    EXPECT_EQ(noops, 36u);
    // One tunnel for all of it, opened by CONNECT to the host on the stand-in port.
    const std::string log = proxy.log();
    size_t connects = 0;
    for (size_t at = log.find("CONNECT 127.0.0.1:" + port); at != std::string::npos;
         at = log.find("CONNECT 127.0.0.1:" + port, at + 1))
        ++connects;
    EXPECT_EQ(connects, 1u) << log;

    // A later request starts a new thread once the old one has ended.
    queueRequest("http://example.org/third");
    ASSERT_TRUE(vtest::waitFor([&] {
        auto r = channelRecords();
        return !r.empty() && r.back().get("item.41") == "http://example.org/third";
    }));
}

TEST_F(Channel, StopEndsTheThreadAtOnceAndNothingRunsWithoutTheGatewayOrWebacc) {
    vtest::TinyproxyPeer proxy({peer_->port()});
    VORLA_START_PEER(proxy);
    useGateway(proxy.port());
    MHttpsChannel::instance().setNoopInterval(999);
    queueRequest("http://example.org/a");
    ASSERT_TRUE(vtest::waitFor([&] { return channelRecords().size() == 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    MHttpsChannel::instance().stop();
    EXPECT_FALSE(MHttpsChannel::instance().running());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

    // With webacc cleared, or the gateway out of use, the thread leaves at
    // its first wake-up and sends nothing.
    for (int variant = 0; variant < 2; ++variant) {
        MUserSettings::instance().update([variant](UserSettingsFields& f) { f.webacc = variant == 0 ? 0 : 1; });
        ProxyAddress::global().setSuspended(variant == 1);
        queueRequest("http://example.org/b");
        ASSERT_TRUE(vtest::waitFor([&] { return !MHttpsChannel::instance().running(); })) << variant;
    }
    EXPECT_EQ(channelRecords().size(), 1u);
}

TEST_F(Channel, NoopIntervalKeepsOnlyOneTo999) {
    auto& c = MHttpsChannel::instance();
    for (int bad : {0, 1000, -5}) {
        c.setNoopInterval(7);
        c.setNoopInterval(bad);
        EXPECT_EQ(c.noopInterval(), 7) << bad;
    }
    c.setNoopInterval(999);
    EXPECT_EQ(c.noopInterval(), 999);
    c.setNoopInterval(1);
    EXPECT_EQ(c.noopInterval(), 1);
}

// The request text, byte for byte, built by hand from the channel's layout.
TEST_F(Channel, RequestTextFollowsTheLayout) {
    const int index = UserAgent::index();
    UserAgent::setIndex(0);
    MHttpRequestInfo request;
    request.url = u"127.0.0.1:8081/proxy/x?zvid=7";
    request.add(u"Content-Type: application/xml");
    ByteBuffer body;
    body.append("abc", 3);
    const std::string accept = CString(HttpHeaders::kDefaultAccept).toUtf8();
    const std::string charset = CString(HttpHeaders::kDefaultAcceptCharset).toUtf8();
    EXPECT_EQ(MHttpsChannel::formatRequest(request, &body),
              "POST /proxy/x?zvid=7 HTTP/1.1\r\nHost: 127.0.0.1:8081\r\nContent-Length: 3\r\n"
              "Content-Type: application/xml\r\n" +
                  accept + "\r\n" + charset + "\r\n\r\n");
    ProxyAddress::global().setEnabled(true);
    ProxyAddress::global().setSuspended(false);
    request.url = u"http://svc.example/p";
    EXPECT_EQ(MHttpsChannel::formatRequest(request, nullptr)
                  .rfind("GET server=svc.example-80 HTTP/1.1\r\nHost: svc.example\r\n", 0),
              0u);
    UserAgent::setIndex(index);
}

// A gateway that misbehaves: the channel never sends through a tunnel that
// is not up, ends every wait on its own deadline, and never sends a
// buffer twice.
TEST_F(Channel, MisbehavingGateways) {
    struct Case {
        const char* what;
        std::string reply;
        bool reachesDouble;
    };
    const Case cases[] = {
        {"refusal naming 200", "HTTP/1.1 403 Forbidden, not 200\r\n\r\n", false},
        {"reply over 1023 bytes", "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(2000, 'p') + "\r\n\r\n", true},
        {"stalled reply", "HTTP/1.1 200 OK\r\nX-A: b\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::ScriptPeer gateway;
        VORLA_START_PEER(gateway);
        gateway.setCanned("connect", c.reply);
        useGateway(gateway.port());
        MHttpsChannel::instance().setNoopInterval(999);
        markRecords();
        queueRequest("http://example.org/g");
        if (c.reachesDouble) {
            ASSERT_TRUE(vtest::waitFor([&] { return channelRecords().size() == 1; }));
            EXPECT_TRUE(channelRecords()[0].ok) << channelRecords()[0].error;
        } else {
            // The reply's deadline (kMinReplyWaitMs, the floor of a short
            // channel second) passes; the queued buffer is then dropped by
            // the failed flush, never sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(30 * kSecondMs));
            ASSERT_TRUE(vtest::waitFor([&] { return MHttpsChannel::instance().queued() == 0; }));
            EXPECT_TRUE(channelRecords().empty());
        }
        const auto t0 = std::chrono::steady_clock::now();
        MHttpsChannel::instance().stop();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    }
}

TEST_F(Channel, AGatewayClosingMidFlushDropsTheQueueAndReconnects) {
    vtest::ScriptPeer gateway;
    VORLA_START_PEER(gateway);
    // The tunnel's far end is a port nobody listens on: the gateway closes
    // right after its 200.
    gateway.setCanned("connect", "HTTP/1.1 200 Connection established\r\n\r\n");
    MHttpsChannel::setTunnelPort(vtest::freePort());
    useGateway(gateway.port());
    MHttpsChannel::instance().setNoopInterval(999);
    queueRequest("http://example.org/a");
    queueRequest("http://example.org/b");
    // The second request may be queued only after the first flush took the
    // queue: it then goes out on the next tunnel and is dropped with it.
    ASSERT_TRUE(vtest::waitFor([&] {
        return gateway.requests().size() >= 2 && MHttpsChannel::instance().queued() == 0;
    })) << gateway.requests().size()
        << " CONNECTs, " << MHttpsChannel::instance().queued() << " queued";
    for (const std::string& r : gateway.requests()) EXPECT_EQ(r.rfind("CONNECT 127.0.0.1:", 0), 0u) << r;
}

}  // namespace
