// Server assignment against the service double's assignment and phone-number
// servers, which check the one-line "<assign .../>" element (attribute order,
// escaping, reassign rules) and answer (U name, U value) pair fixtures: the
// first assignment and everything a reply sets, re-assignment after a
// failure and after a change of network type, the order in which assignment
// servers are tried, and replies that must change nothing.
#include "net/server_config.h"
#include "profile/user_settings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/peers.h"
#include "net/http_request_info.h"
#include "net/server_param_store.h"
#include "net/service_context.h"
#include "net/usage_stats.h"
#include "common/service_fixture.h"
#include "support/reg_data_store.h"

namespace {

// SetUp puts this back to 0, so a test that ends with another type does not change the next one.
int gNetworkType = 0;
int networkType() { return gNetworkType; }

// Each test starts at network type 0 with the device parameters built anew and the peer's records
// marked. received() returns only what came after the mark, so requests made during set-up do not
// enter the counts.
class Assignment : public vtest::ServiceDoubleProfile<Assignment> {
protected:
    void SetUp() override {
        vtest::ServiceDoubleProfile<Assignment>::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function only, so it has
        // to be looked for here.
        if (HasFatalFailure() || IsSkipped()) return;
        gNetworkType = 0;
        MServerConfig::setNetworkTypeSource(networkType);
        MRequestParams::buildDeviceParams(false);
        markRecords();
    }
    std::vector<vtest::ServicePeer::Record> received() { return recordsSinceMark(); }
    CString url(const std::string& path) { return CString::fromUtf8(peer_->url(path)); }
};

// One currentServer call makes two requests: the assign reply names a phone-number server on the
// same peer, which is then asked for ssid1. The path /assign/a is answered by the canned text
// "assign_a", /phone/p by "phone_p".
TEST_F(Assignment, TheFirstRequestAssignsAndTheReplySetsEverythingItNames) {
    MServerParamStore::instance().open(u"\\param");
    // The ampersand, and the quotes in the next value, need escaping in an attribute. The record
    // must give both back unescaped.
    MRequestParams::set(u"sn", u"S&1");
    MRequestParams::set(u"cua", u"UA \"x\"");
    MRequestParams::set(u"ch", u"8001");
    peer_->setCanned("assign_a",
                     "assign=127.0.0.1,8081\n"
                     "phone-number-server=http://127.0.0.1:" +
                         std::to_string(peer_->port()) +
                         ",phone/p\n"
                         "zvproxy_addr=10.0.0.200\n"
                         "carry_arg=c=1&d\n"
                         "use-https-connection=1\n"
                         "https-noop-interval=7\n"
                         "update-url=http://up/check\n"
                         "update-days=12\n"
                         "res-seed=http://res/site\n"
                         "stats-url=http://stats.example/in\n");
    peer_->setCanned("phone_p", "other=x\nssid1=SUB-42\n");
    MServerConfig config;
    config.setSingleServer(url("/assign/a"));
    EXPECT_EQ(config.currentServer(nullptr), u"127.0.0.1:8081/");
    EXPECT_EQ(config.requestCount(), -1);

    auto recs = received();
    ASSERT_EQ(recs.size(), 2u);
    const auto& a = recs[0];
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.kind, "assign");
    // The attribute is absent, not empty, because no server was held before; reassign is false for
    // the same reason.
    EXPECT_FALSE(a.has("attr.last_server"));
    EXPECT_EQ(a.get("attr.reassign"), "false");
    EXPECT_EQ(a.get("attr.newserver"), "1");
    EXPECT_EQ(a.get("attr.sn"), "S&1");
    EXPECT_EQ(a.get("attr.useragent"), "UA \"x\"");
    EXPECT_EQ(a.get("attr.platform"), "wince");
    EXPECT_EQ(a.get("attr.version"), "6.7.0.32");
    EXPECT_EQ(a.get("attr.m_ch"), "8001");
    EXPECT_EQ(a.get("attr.m_ss"), "240x320");
    EXPECT_FALSE(a.has("attr.netname"));
    EXPECT_TRUE(recs[1].ok) << recs[1].error;
    EXPECT_EQ(recs[1].kind, "phone");

    EXPECT_EQ(config.phoneNumberServer(), CString::fromUtf8(peer_->url("/phone/p")));
    EXPECT_EQ(config.ssid1(), u"SUB-42");
    EXPECT_EQ(MRequestParams::getOrEmpty(u"ssid1"), u"SUB-42");
    EXPECT_EQ(config.proxyAddress(), u"10.0.0.200");
    EXPECT_EQ(MRequestParams::getOrEmpty(u"carry_arg"), u"c=1&d");
    EXPECT_TRUE(config.useHttpsChannel());
    EXPECT_EQ(config.httpsNoopInterval(), 7);
    CString v;
    ASSERT_TRUE(IDataStore::global()->getString(u"DBKEY_UPDATA_URL", v));
    EXPECT_EQ(v, u"http://up/check");
    ASSERT_TRUE(IDataStore::global()->getString(u"MID1", v));
    // The record holds the normalized text that currentServer returns, not the comma form of the
    // reply.
    EXPECT_EQ(v, u"127.0.0.1:8081/");
    // Where the usage statistics go, now and from the next start.
    EXPECT_EQ(MUsageStats::endpoint(), u"http://stats.example/in");
    ASSERT_TRUE(IDataStore::global()->getString(MUsageStats::kEndpointRecord, v));
    EXPECT_EQ(v, u"http://stats.example/in");
    // The endpoint is static state, so it is emptied once the live value and its record have both
    // been read.
    MUsageStats::setEndpoint(CString());
    ASSERT_TRUE(IDataStore::global()->getString(u"CDU", v));
    EXPECT_EQ(v, u"0");
    EXPECT_EQ(MUserSettings::instance().fields().updateDays, 12u);
    MUserSettings::instance().load();  // saved, not only set
    EXPECT_EQ(MUserSettings::instance().fields().updateDays, 12u);
    // findSite returns an index: 0 means that res-seed became the first entry of the site list,
    // under the name seed.
    EXPECT_EQ(MServerParamStore::instance().withSites([](MPBUsList& l) { return l.findSite(u"seed"); }), 0);

    // Kept: the next request asks nobody.
    EXPECT_EQ(config.currentServer(nullptr), u"127.0.0.1:8081/");
    EXPECT_EQ(received().size(), 2u);
}

TEST_F(Assignment, AFailureDropsTheServerAndTheNextRequestReassignsNamingIt) {
    peer_->setCanned("assign_b", "assign=http://127.0.0.1:9/x\n");
    MServerConfig config;
    config.setSingleServer(url("/assign/b"));
    EXPECT_EQ(config.currentServer(nullptr), u"http://127.0.0.1:9/x/");
    // This makes no request by itself; the next currentServer call does. So the canned reply can
    // still be swapped here, and two records remain in the end.
    config.noteFailure();
    peer_->setCanned("assign_b", "assign=127.0.0.1,7\n");
    EXPECT_EQ(config.currentServer(nullptr), u"127.0.0.1:7/");
    EXPECT_EQ(config.lastServer(), u"http://127.0.0.1:9/x/");
    auto recs = received();
    ASSERT_EQ(recs.size(), 2u);
    ASSERT_TRUE(recs[1].ok) << recs[1].error;
    // The failed server is named as it was kept, with the slash that normalizing added.
    EXPECT_EQ(recs[1].get("attr.last_server"), "http://127.0.0.1:9/x/");
    EXPECT_EQ(recs[1].get("attr.reassign"), "true");
}

TEST_F(Assignment, AChangeOfNetworkTypeReassignsAsWifi) {
    peer_->setCanned("assign_c", "assign=127.0.0.1,1\n");
    MServerConfig config;
    config.setSingleServer(url("/assign/c"));
    config.currentServer(nullptr);
    // Nothing tells the config of the change. It has to ask its network type source again in
    // currentServer and give up the server it holds.
    gNetworkType = 1;
    config.currentServer(nullptr);
    auto recs = received();
    ASSERT_EQ(recs.size(), 2u);
    ASSERT_TRUE(recs[1].ok) << recs[1].error;
    EXPECT_EQ(recs[1].get("attr.netname"), "wifi");
    EXPECT_EQ(recs[1].get("attr.reassign"), "false");  // nothing failed: no last server
}

TEST_F(Assignment, AStoredServerIsReassignedOnTheSecondRequest) {
    IDataStore::global()->setString(u"MID1", u"stored:1/");
    peer_->setCanned("assign_d", "assign=127.0.0.1,2\n");
    // The built-in servers are static and are emptied on the last line. No ASSERT stands in
    // between, so a failed check still gets there.
    MServerConfig::setBuiltInServers(url("/assign/d"), u"http://default/");
    MServerConfig config;
    config.loadDefaults();
    // The stored server is handed out once without asking anybody. The second call asks, and the
    // third keeps the answer: three calls, one request.
    EXPECT_EQ(config.currentServer(nullptr), u"stored:1/");
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(config.currentServer(nullptr), u"127.0.0.1:2/");
    EXPECT_EQ(received().size(), 1u);
    EXPECT_EQ(config.currentServer(nullptr), u"127.0.0.1:2/");
    EXPECT_EQ(received().size(), 1u);
    MServerConfig::setBuiltInServers(u"", u"");
}

TEST_F(Assignment, ServersAreTriedInTurnAndFailedRepliesChangeNothing) {
    // e1: 404; e2: 200 without "assign" but with other keys; e3: an unusable
    // server; e4: the header form; all before them must leave nothing behind.
    peer_->setCanned("assign_e1", "assign=127.0.0.1,11\n");
    // The body alone would be a valid assignment to port 11, so only the status makes this reply
    // fail.
    peer_->setCanned("assign_e1.status", "404");
    // The server has to be found usable before any other key is applied. Otherwise this reply
    // would leave a proxy address, the HTTPS channel and carry_arg behind, all checked below.
    peer_->setCanned("assign_e2", "zvproxy_addr=bad\nuse-https-connection=1\ncarry_arg=bad\n");
    peer_->setCanned("assign_e3", "assign=evil host\nzvproxy_addr=bad\n");
    peer_->setCanned("assign_e4.headers", "assign: 127.0.0.1,44\nhttps-noop-interval: 9");
    MServerConfig config;
    config.setDefaultServer(u"http://default/");
    config.setAssignServers({url("/assign/e1"), url("/assign/e2"), url("/assign/e3"), url("/assign/e4")});
    EXPECT_EQ(config.currentServer(nullptr), u"127.0.0.1:44/");
    EXPECT_EQ(config.assignIndex(), 3);
    EXPECT_EQ(config.proxyAddress(), u"");
    EXPECT_FALSE(config.useHttpsChannel());
    EXPECT_EQ(config.httpsNoopInterval(), 9);
    EXPECT_FALSE(MRequestParams::global().has(u"carry_arg"));
    EXPECT_EQ(received().size(), 4u);

    // Every server failing: the default server, and the index stays.
    MServerConfig none;
    none.setDefaultServer(u"http://default/");
    none.setAssignServers({url("/assign/e1"), url("/assign/e2")});
    EXPECT_EQ(none.currentServer(nullptr), u"http://default/");
    EXPECT_EQ(none.assignIndex(), 0);
}

TEST_F(Assignment, ConcurrentFirstRequestsWaitForOneAssignment) {
    peer_->setCanned("assign_f", "assign=127.0.0.1,5\n");
    MServerConfig config;
    config.setSingleServer(url("/assign/f"));
    std::vector<CString> got(6);
    std::vector<std::thread> jobs;
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element of a vector that keeps its size, so no lock is needed.
    for (size_t i = 0; i < got.size(); ++i) jobs.emplace_back([&, i] { got[i] = config.currentServer(nullptr); });
    for (auto& t : jobs) t.join();
    for (const CString& s : got) EXPECT_EQ(s, u"127.0.0.1:5/");
    EXPECT_EQ(received().size(), 1u);
}

TEST(AssignmentRules, ServerTextsAndTheCurrentEntry) {
    // The two forms differ in which comma counts. From a,b,c the assign form turns the first into
    // a colon and adds a slash, a:b,c/, while the phone form turns the last into a slash, a,b/c.
    // The phone form also drops a colon before a slash, but not the one in the scheme.
    struct {
        const char16_t* in;
        const char16_t* assign;
        const char16_t* phone;
    } cases[] = {
        {u"host,8081", u"host:8081/", u"host/8081"},
        {u"http://h/x", u"http://h/x/", u"http://h/x"},
        {u"http://h/", u"http://h/", u"http://h/"},
        {u",8081", u",8081/", u",8081"},  // a comma first stays
        {u"a,b,c", u"a:b,c/", u"a,b/c"},
        {u"h:/p,q", u"h:/p:q/", u"h/p/q"},
        {u"http://h:80/p:/x", u"http://h:80/p:/x/", u"http://h:80/p/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.in).toUtf8());
        EXPECT_EQ(MServerConfig::normalizeAssign(c.in), c.assign);
        EXPECT_EQ(MServerConfig::normalizePhoneServer(c.in), c.phone);
    }
    MServerConfig config;
    // current() only reads the entry at the index and assigns nothing: empty without servers,
    // otherwise the text as given, with no slash added.
    EXPECT_EQ(config.current(), u"");
    config.setAssignServers({u"first", u"second"});
    EXPECT_EQ(config.current(), u"first");
}

TEST(AssignmentRules, RepliesAreReadAsPairsWithinTheirBounds) {
    // name "a" value "" then name "b" value "x", then a pair cut short.
    const uint8_t body[] = {0, 1, 'a', 0, 0, 0, 1, 'b', 0, 1, 'x', 0, 5, 'c', 'u'};
    NameValueList pairs;
    // A pair cut short at the end does not fail the reply; the whole pairs before it still count.
    ASSERT_TRUE(MServerConfig::parseReply(body, sizeof body, pairs));
    ASSERT_EQ(pairs.count(), 2);
    EXPECT_EQ(pairs.valueAt(0), u"");  // an empty value stays empty
    EXPECT_EQ(pairs.valueAt(1), u"x");
    std::string big(MServerConfig::kMaxReplyBytes + 1, '\0');
    NameValueList none;
    EXPECT_FALSE(MServerConfig::parseReply(reinterpret_cast<const uint8_t*>(big.data()), int(big.size()), none));
}

}  // namespace
