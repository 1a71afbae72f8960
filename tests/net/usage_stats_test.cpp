// Usage statistics against the service double's statistics recorder: when a
// document goes out (the 40th event, or the first event of a new day once one
// was sent), and what it holds, read back by the double after it undid the
// scrambler with the shared constants and parsed the XML.
#include "net/usage_stats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/peers.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "net/request_params.h"
#include "net/service_context.h"
#include "common/service_fixture.h"
#include "support/reg_data_store.h"
#include "support/text_codec.h"

namespace {

int gDay = 9000;
int today() { return gDay; }

class UsageStats : public vtest::ServiceDoubleProfile<UsageStats> {
protected:
    void SetUp() override {
        vtest::ServiceDoubleProfile<UsageStats>::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        MUsageStats::setEndpoint(CString::fromUtf8(peer_->url("/stats")));
        gDay = 9000;
        stats_.setDayFunction(today);
        markRecords();
    }
    std::vector<vtest::ServicePeer::Record> received(size_t n) {
        EXPECT_TRUE(peer_->waitForRecords(base_ + n)) << "the recorder got no document";
        return recordsSinceMark();
    }
    MUsageStats stats_;
};

TEST_F(UsageStats, TheFortiethEventSendsAndOneHostCountsItsVisits) {
    IAppContext::instance().setDSN(u"D5N");
    MRequestParams::buildDeviceParams(false);
    MRequestParams::set(u"ch", u"8001");
    MRequestParams::set(u"cua", u"Phone & \"UA\"");
    stats_.addTelCount(2);
    stats_.addSmsCount(1);
    stats_.recordHost(u"wap.example.com/index.wml");
    stats_.recordHost(u"http://wap.example.com:8080/other");
    for (int i = 0; i < 37; ++i) stats_.setFlag(CString::formatted(u"f%d", i % 3));
    EXPECT_EQ(stats_.documentsSent(), 0);  // 39 events on one day
    stats_.setFlag(u"<a&b>");
    EXPECT_EQ(stats_.documentsSent(), 1);
    EXPECT_EQ(stats_.eventCount(), 0);

    auto recs = received(1);
    ASSERT_EQ(recs.size(), 1u);
    const auto& r = recs[0];
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.get("dsn"), "D5N");
    EXPECT_EQ(r.get("host.wap.example.com"), "2");
    EXPECT_EQ(r.get("feature.f0"), "13");
    EXPECT_EQ(r.get("feature.f2"), "12");
    EXPECT_EQ(r.get("feature.<a&b>"), "1");  // escaped on the way, whole on arrival
    EXPECT_EQ(r.get("attr.telcount"), "2");
    EXPECT_EQ(r.get("attr.smscount"), "1");
    EXPECT_EQ(r.get("attr.m_cua"), "Phone & \"UA\"");
    EXPECT_EQ(r.get("attr.m_ch"), "8001");
    EXPECT_EQ(r.get("attr.m_pfid"), "35");
    EXPECT_EQ(r.get("attr.m_bid"), "999");
    EXPECT_FALSE(r.has("attr.m_ssid1"));  // absent parameters are left out
}

TEST_F(UsageStats, ADayChangeSendsOnlyOnceADocumentWasSent) {
    for (int i = 0; i < 5; ++i) stats_.recordHost(u"a.example");
    gDay++;
    stats_.recordHost(u"b.example");  // no document yet: a new day is not enough
    EXPECT_EQ(stats_.documentsSent(), 0);
    for (int i = 0; i < 34; ++i) stats_.recordHost(u"c.example");
    EXPECT_EQ(stats_.documentsSent(), 1);  // the 40th event

    stats_.setFlag(u"late");
    stats_.setFlag(u"late");
    EXPECT_EQ(stats_.documentsSent(), 1);  // same day, two events
    gDay++;
    stats_.recordHost(u"d.example");  // first event of the next day
    EXPECT_EQ(stats_.documentsSent(), 2);

    auto recs = received(2);
    ASSERT_EQ(recs.size(), 2u);
    for (const auto& r : recs) ASSERT_TRUE(r.ok) << r.error;
    const auto* first = &recs[0];
    const auto* second = &recs[1];
    if (first->has("feature.late")) std::swap(first, second);  // the two threads may arrive in any order
    EXPECT_EQ(first->get("host.a.example"), "5");
    EXPECT_EQ(first->get("host.c.example"), "34");
    EXPECT_EQ(second->get("feature.late"), "2");
    EXPECT_EQ(second->get("host.d.example"), "1");
    EXPECT_FALSE(second->has("host.a.example"));  // the maps were emptied
}

TEST(UsageStatsBody, NothingGatheredBuildsNoDocument) {
    MUsageStats stats;
    EXPECT_EQ(stats.buildSyncXml(), nullptr);
    stats.addTelCount(3);  // counters alone are no reason to send
    EXPECT_EQ(stats.buildSyncXml(), nullptr);
}

TEST_F(UsageStats, WithoutAnEndpointNothingIsGatheredOrSent) {
    MUsageStats::setEndpoint(CString());
    for (int i = 0; i < MUsageStats::kFlushEvents; ++i) stats_.recordHost(u"a.example");
    stats_.setFlag(u"f");
    stats_.addTelCount(1);
    EXPECT_EQ(stats_.eventCount(), 0);
    EXPECT_EQ(stats_.documentsSent(), 0);
    EXPECT_EQ(stats_.buildSyncXml(), nullptr);
}

TEST_F(UsageStats, TheWapCountersSurviveARestart) {
    {
        MUsageStats s;
        s.addWapLoad(120, 900);
        s.addWapLoad(80, 100);
    }
    MUsageStats again;
    again.recordHost(u"x.example");
    auto body = again.buildSyncXml();
    ASSERT_NE(body, nullptr);
    std::string text = body->text().str();
    size_t second = text.find('|', text.find('|') + 1);
    ASSERT_NE(second, std::string::npos);
    std::string blob = text.substr(second + 1);
    std::string plain(blob.size() - 2, '\0');
    ASSERT_TRUE(descrambleBlob(reinterpret_cast<const uint8_t*>(blob.data()), reinterpret_cast<uint8_t*>(plain.data()),
                               int(blob.size())));
    EXPECT_NE(plain.find(" m_wapcontime=\"200\" m_waploadtime=\"1000\" m_wapcount=\"2\""), std::string::npos) << plain;
}

// The counters are saved while another thread writes records through the
// same store (the device values do at start-up, the shut-down saves): both
// take the store's lock before the registry's, so neither waits on the
// other for good.
TEST(UsageStatsStore, SavingTheCountersWhileAnotherThreadWritesRecordsEnds) {
    vtest::TempDir dir("vorla-usage-locks");
    vtest::ScopedRecordStore store(dir.path());
    ASSERT_TRUE(store.open());
    IDataStore* db = IDataStore::global();
    ASSERT_NE(db, nullptr);
    MUsageStats stats;
    constexpr int kRounds = 400;
    std::atomic<int> ended{0};
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) db->setString(u"IEI", CString::formatted(u"%d", i));
        ++ended;
    });
    std::thread saver([&] {
        for (int i = 0; i < kRounds; ++i) stats.save();
        ++ended;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ended.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended.load() < 2) {
        // Two threads wait on each other: nothing can join them.
        ADD_FAILURE() << "the counters' save and a record write wait on each other";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    writer.join();
    saver.join();
    CString back;
    ASSERT_TRUE(db->getString(u"IEI", back));
    EXPECT_EQ(back, CString::formatted(u"%d", kRounds - 1));
}

}  // namespace
