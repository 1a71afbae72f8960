// The exchange entry of the connection base: the throttled network check,
// the live-connection list and the timing by request kind. The transport
// below is a stand-in that only counts its calls: what is under test is the
// base around it (the real transports have their own suites).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/peers.h"
#include "common/step_log.h"
#include "common/wait.h"
#include "net/http_connection.h"
#include "net/user_agent.h"
#include "support/shell_services.h"

namespace {

class CountingConnection : public MHttpConnection {
public:
    int read(uint8_t*, int) override { return -1; }
    int send(MZoneListener*, MHttpRequestInfo*, MHttpResponseInfo* response, const Ibuf*) override {
        ++sends;
        std::this_thread::sleep_for(std::chrono::milliseconds(sendMs));
        response->status = 200;
        return result;
    }
    int sends = 0;
    int sendMs = 0;
    int result = 1;
};

class FakeManager : public IConnectionManager {
public:
    int state(bool) override {
        ++asked;
        return answer;
    }
    void reset() override { ++resets; }
    std::atomic<int> answer{1}, asked{0}, resets{0};
};

class ConnectionBase : public ::testing::Test {
protected:
    void SetUp() override {
        IConnectionManager::registerManager(&manager);
        MHttpConnection::resetNetworkCheck();
    }
    void TearDown() override { IConnectionManager::registerManager(nullptr); }
    FakeManager manager;
};

TEST_F(ConnectionBase, NetworkDownStopsTheExchange) {
    manager.answer = 0;
    CountingConnection c;
    MHttpRequestInfo req;
    MHttpResponseInfo resp;
    EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 0);
    EXPECT_EQ(resp.status, kHttpNetworkDown);
    EXPECT_EQ(c.sends, 0);
    EXPECT_FALSE(MHttpConnection::isLive(&c));

    EXPECT_EQ(c.execute(nullptr, nullptr, &resp, nullptr), 0);
    EXPECT_EQ(c.execute(nullptr, &req, nullptr, nullptr), 0);
    EXPECT_EQ(manager.asked, 1);
}

TEST_F(ConnectionBase, CheckIsThrottledAcrossCalls) {
    CountingConnection c;
    MHttpRequestInfo req;
    MHttpResponseInfo resp;
    vtest::StepLog log;
    EXPECT_EQ(c.execute(&log, &req, &resp, nullptr), 1);
    EXPECT_EQ(manager.asked, 1);
    EXPECT_EQ(log.steps(), (std::vector<CString>{u"init", u"(null)"}));
    // Close behind it: no second question, even when the network went away.
    manager.answer = 0;
    EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 1);
    EXPECT_EQ(manager.asked, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(MHttpConnection::kCheckIntervalMs + 100));
    EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 0);
    EXPECT_EQ(manager.asked, 2);
    EXPECT_EQ(resp.status, kHttpNetworkDown);
    EXPECT_EQ(manager.resets, 0);
    EXPECT_EQ(c.sends, 2);
}

TEST_F(ConnectionBase, ResetAfterALongQuiet) {
    MHttpConnection::resetNetworkCheck(MHttpConnection::kResetAfterMs + 1000);
    CountingConnection c;
    MHttpRequestInfo req;
    MHttpResponseInfo resp;
    EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 1);
    EXPECT_EQ(manager.resets, 1);
    EXPECT_EQ(manager.asked, 1);
}

// In state 2 with the proxy in use, the check sends a real probe through
// the proxy (tinyproxy in front of nginx); otherwise no probe goes out.
TEST_F(ConnectionBase, ProbeThroughTheProxyInStateTwo) {
    vtest::NginxPeer nginx(vtest::NginxPeer::Options{1024, ""});
    VORLA_START_PEER(nginx);
    vtest::TinyproxyPeer proxy;
    VORLA_START_PEER(proxy);
    ProxyAddress& pa = ProxyAddress::global();
    ProxyAddress::Snapshot saved = pa.snapshot();
    pa.setHost("127.0.0.1");
    pa.setPort(proxy.port());
    pa.setEnabled(true);
    pa.setSuspended(false);
    MHttpConnection::setProbeUrl(CString::fromLatin1("127.0.0.1:" + std::to_string(nginx.port()) + "/page.wml"));
    NetStats::global().update([](NetStatsData& d) { d.probeTime = -1; });
    manager.answer = 2;

    auto probes = [&] {
        std::string log = nginx.accessLog();
        int n = 0;
        for (size_t p = log.find("/page.wml"); p != std::string::npos; p = log.find("/page.wml", p + 1)) ++n;
        return n;
    };
    CountingConnection c;
    MHttpRequestInfo req;
    MHttpResponseInfo resp;
    EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 1);
    EXPECT_EQ(c.sends, 1);
    // The peers write their logs after they answer: wait for the lines.
    EXPECT_TRUE(vtest::waitFor([&] { return probes() == 1; }));
    EXPECT_GE(NetStats::global().snapshot().probeTime, 0);
    EXPECT_TRUE(vtest::waitFor([&] { return proxy.log().find("page.wml") != std::string::npos; }));

    pa.setSuspended(true);  // state 2, but the proxy is not in use
    MHttpConnection::resetNetworkCheck();
    EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 1);
    manager.answer = 1;  // state 1 never probes
    pa.setSuspended(false);
    MHttpConnection::resetNetworkCheck();
    EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 1);
    EXPECT_EQ(probes(), 1);
    EXPECT_EQ(manager.asked, 3);

    MHttpConnection::setProbeUrl(CString());
    pa.setHost(saved.host.c_str());
    pa.setPort(saved.port);
    pa.setEnabled(saved.enabled);
    pa.setSuspended(saved.suspended);
}

TEST_F(ConnectionBase, ConcurrentCallersCheckOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            CountingConnection c;
            MHttpRequestInfo req;
            MHttpResponseInfo resp;
            ok += c.execute(nullptr, &req, &resp, nullptr);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 8);
    EXPECT_EQ(manager.asked, 1);
}

TEST_F(ConnectionBase, TimingByKindAndTheLiveList) {
    size_t before = MHttpConnection::liveCount();
    int64_t kind2 = NetStats::global().snapshot().kind2Count;
    {
        CountingConnection c;
        c.sendMs = 30;
        MHttpRequestInfo req;
        MHttpResponseInfo resp;
        EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 1);
        EXPECT_EQ(resp.elapsed, 0u);  // kind 0 is not timed
        req.requestKind = 2;
        EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 1);
        EXPECT_GE(resp.elapsed, 30u);
        EXPECT_EQ(NetStats::global().snapshot().kind2Count, kind2 + 1);
        EXPECT_TRUE(MHttpConnection::isLive(&c));
        EXPECT_EQ(MHttpConnection::liveCount(), before + 2);  // one entry per exchange

        c.result = 0;  // a failed send: 0, not timed
        resp.elapsed = 0;
        EXPECT_EQ(c.execute(nullptr, &req, &resp, nullptr), 0);
        EXPECT_EQ(resp.elapsed, 0u);
    }
    EXPECT_EQ(MHttpConnection::liveCount(), before);
}

}  // namespace
