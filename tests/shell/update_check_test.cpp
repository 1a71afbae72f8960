// The update check against the service double's update server, which
// checks the "<req_update .../>" element (fields in order, URL-encoded) and
// answers a 16-bit count and the text of its fixture; the answer's keys
// decide between a question, navigation and the "latest version" message.
#include "shell/update_check.h"
#include "profile/user_settings.h"

#include <gtest/gtest.h>

#include "common/fake_shell.h"
#include "common/peers.h"
#include "common/service_fixture.h"
#include "common/wait.h"
#include "net/request_params.h"
#include "net/service_context.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/reg_data_store.h"
#include "support/string_utils.h"
#include "support/sync_data_store.h"

namespace {

// Each test gets its own temporary profile folder and registry, with the update address in the
// data store pointing at the peer. A test sets the peer's canned reply, runs a check, then reads
// what the peer recorded and which addresses the fake app was told to open.
class UpdateCheck : public vtest::SharedServicePeer<UpdateCheck> {
protected:
    // The base comes first because peer_ is used below. A fatal failure in the base returns only
    // from the base's own SetUp, so it has to be tested for here.
    void SetUp() override {
        vtest::SharedServicePeer<UpdateCheck>::SetUp();
        if (HasFatalFailure()) return;
        platform::setProfileFolder(temp.path());
        ASSERT_TRUE(platform::registryOpen(temp.file("registry.db")));
        ASSERT_NE(MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB"), nullptr);
        IDataStore::global()->setString(MUpdateChecker::kUrlRecord, CString::fromUtf8(peer_->url("/update/u")));
        MRequestParams::global().clear();
        // The space and the ampersand would be altered or split the field if sent raw; the first
        // test expects them back unchanged.
        MRequestParams::set(u"imei", u"35 01&2");
        MRequestParams::set(u"pfid", u"PF");
        MRequestParams::set(u"bseq", u"09080112");
    }
    // Undoes SetUp in reverse: the data store goes before the registry closes.
    void TearDown() override {
        MRequestParams::global().clear();
        MSyncDataStore::destroy();
        platform::registryClose();
    }
    // Runs one check to its end.
    void check(int promptFlag) {
        MUpdateChecker* c = MUpdateChecker::create(MUpdateChecker::kBrowser, promptFlag);
        ASSERT_EQ(c->start(), 1);
        // The thread gives its reference back when it has ended.
        EXPECT_TRUE(vtest::waitFor([&] { return c->refCount() == 1; }));
        // The count is down to the creator's own reference by now, and this call gives that one
        // up.
        c->release();
    }
    std::vector<vtest::ServicePeer::Record> updates() { return recordsSinceMark("update"); }
    vtest::TempDir temp{"vorla-update"};
    FakeTimer timer;
    FakeUIApp app;
};

TEST_F(UpdateCheck, TheQuestionCarriesTheFieldsInOrderAndANewVersionOpensItsAddress) {
    peer_->setCanned("update_u", "<VORLA UPD_RST=\"1\" URL2=\"http://example.org/new?a=1&amp;b=2\" UPD_MSG=\"New\"/>");
    check(0);
    auto recs = updates();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_TRUE(recs[0].ok) << recs[0].error;
    EXPECT_EQ(recs[0].get("field.UPD_TYPE"), "USER");
    EXPECT_EQ(recs[0].get("field.IMEI"), "35 01&2");
    EXPECT_EQ(recs[0].get("field.TARGET_PROD"), "VORLA");
    EXPECT_EQ(recs[0].get("field.BSEQ"), "09080112");
    EXPECT_EQ(recs[0].get("field.MISC"), "");
    ASSERT_EQ(app.addresses().size(), 1u);
    // The address is URL2 behind the prefix "ext:go:guess:", with its "&amp;" decoded to "&".
    EXPECT_EQ(app.addresses()[0], CString(u"ext:go:guess:http://example.org/new?a=1&b=2"));

    // No update, and an answer that is not the product's element: nothing opens.
    for (const char* reply : {"<VORLA UPD_RST=\"0\"/>", "<OTHER UPD_RST=\"1\" URL2=\"http://x/\"/>", "garbage"}) {
        peer_->setCanned("update_u", reply);
        check(0);
        // The list still holds the address from the first check, so a size of 1 means this reply
        // added nothing.
        EXPECT_EQ(app.addresses().size(), 1u) << reply;
    }
}

TEST_F(UpdateCheck, ReplyParsing) {
    struct Case {
        const char16_t* text;
        bool ok;
        int keys;
    };
    const Case cases[] = {
        {u"<VORLA UPD_RST=\"1\" URL1=\"u\"/>", true, 2},
        {u"  <VORLA/>", true, 0},
        {u"<VORLA A=\"&lt;&amp;&quot;\">", true, 1},
        {u"<VORLAX A=\"1\"/>", false, 0},
        {u"<VORLA A=1/>", false, 0},
        {u"<VORLA A=\"1/>", false, 0},
        {u"<VORLA A=\"<\"/>", false, 0},
        {u"VORLA A=\"1\"/>", false, 0},
    };
    for (const Case& c : cases) {
        // A fresh list for each row, so keys from an earlier row can't count towards this one.
        NameValueList keys;
        EXPECT_EQ(MUpdateChecker::parseReply(CString(c.text), u"VORLA", keys), c.ok) << CString(c.text).toUtf8();
        if (c.ok) {
            EXPECT_EQ(keys.count(), c.keys) << CString(c.text).toUtf8();
        }
    }
    NameValueList keys;
    ASSERT_TRUE(MUpdateChecker::parseReply(u"<VORLA A=\"&lt;&amp;&quot;\">", u"VORLA", keys));
    EXPECT_EQ(keys.valueAt(0).toUtf8(), "<&\"");
    std::u16string many = u"<VORLA";
    // The bound is inclusive, so the element carries one attribute more than kMaxReplyAttributes.
    for (int i = 0; i <= MUpdateChecker::kMaxReplyAttributes; ++i) many += u" A=\"1\"";
    EXPECT_FALSE(MUpdateChecker::parseReply(CString(many + u"/>"), u"VORLA", keys));
}

TEST_F(UpdateCheck, TheAutomaticCheckWaitsForItsIntervalAndARegisteredDevice) {
    // With an interval of 30, day 129 is 29 days after day 100 and too early, while day 130 is
    // due. A last check that lies in the future, 130 against today's 100, counts as due too.
    EXPECT_FALSE(MAutoUpdateTimer::due(100, 129, 30));
    EXPECT_TRUE(MAutoUpdateTimer::due(100, 130, 30));
    EXPECT_TRUE(MAutoUpdateTimer::due(130, 100, 30));
    peer_->setCanned("update_u", "<VORLA UPD_RST=\"0\"/>");
    MUserSettings& settings = MUserSettings::instance();
    settings.setDefaults();
    settings.update([](UserSettingsFields& f) { f.updateDays = 30; });
    IAppContext::instance().setDSN(CString());
    for (int variant = 0; variant < 3; ++variant) {
        // 0: no DSN; 1: registered, checked 29 days ago; 2: 30 days ago.
        if (variant >= 1) IAppContext::instance().setDSN(u"SN-1");
        settings.update(
            [variant](UserSettingsFields& f) { f.checkDay = uint32_t(dayNumber() - (variant == 2 ? 30 : 29)); });
        // Moves the mark past earlier requests, so updates() sees this variant's alone.
        base_ = peer_->records().size();
        MAutoUpdateTimer t;
        ASSERT_FALSE(timer.entries().empty());
        EXPECT_EQ(timer.entries().back().periodMs, MAutoUpdateTimer::kDelayMs);
        // Called by hand instead of waiting out the delay. The timer entry must be gone afterwards
        // even when no check was due.
        t.onTimer(MAutoUpdateTimer::kDelayMs, 0);
        EXPECT_TRUE(timer.entries().empty()) << "one check per run";
        if (variant == 2) {
            // The request arrives from another thread, so the records are fetched anew on each
            // poll.
            ASSERT_TRUE(vtest::waitFor([&] { return updates().size() == 1; }));
            EXPECT_EQ(updates()[0].get("field.UPD_TYPE"), "AUTO");
            EXPECT_EQ(settings.fields().checkDay, uint32_t(dayNumber()));
        } else {
            // An absent request can't be waited for; the pause gives one sent by mistake time to
            // show up.
            platform::sleepMs(300);
            EXPECT_TRUE(updates().empty()) << variant;
        }
    }
    // A recorded request doesn't mean its job has ended, and TearDown is about to close the store
    // and registry.
    ASSERT_TRUE(vtest::waitFor([] { return runningLoadJobs().load() == 0; }));
    IAppContext::instance().setDSN(CString());
}

}  // namespace
