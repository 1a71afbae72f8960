// The resource-update exchange against the service double's resource server,
// which checks the 16-byte header, undoes the scrambler with the shared
// constants and parses the request with python protobuf (from the .proto
// written from the field tables), then answers MPBResponse text fixtures
// encoded by python protobuf. Also: the chain and retry rules, the empty
// list, and the resource files confined to their folder.
#include "net/res_thread.h"
#include "profile/user_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/fake_shell.h"
#include "common/peers.h"
#include "common/wait.h"
#include "net/protoc.h"
#include "net/server_param_store.h"
#include "common/service_fixture.h"
#include "support/records.h"

namespace fs = std::filesystem;

namespace {

uint32_t gNow = 2000000;
uint32_t clockNow() { return gNow; }

class ResUpdate : public vtest::ServiceDoubleProfile<ResUpdate> {
protected:
    void SetUp() override {
        vtest::ServiceDoubleProfile<ResUpdate>::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        store.setClock(clockNow);
        store.open(u"\\Program Files\\vorla\\param");
        markRecords();
    }
    std::vector<vtest::ServicePeer::Record> received() { return recordsSinceMark(); }
    CString url(const std::string& name) { return CString::fromUtf8(peer_->url("/res/" + name)); }
    void addSite(const std::string& name, const std::string& site, const char16_t* code, int32_t lasup,
                 int32_t recycle = 600) {
        store.withSites([&](MPBUsList& l) {
            MPBUsSite* s = l.items.Add();
            s->us_name = CString::fromUtf8(name);
            s->us_url = url(site);
            s->lasupCode = code;
            s->recycle = recycle;
            s->lasup = lasup;
        });
    }
    void holds(const char16_t* code, const char16_t* version) {
        MPBResState r;
        r.res_code = code;
        r.sum_info = version;
        store.apply(r);
    }
    int runOnce() {
        auto* t = new MResThread(store);
        t->runOnce();
        int posts = t->posts();
        t->release();
        return posts;
    }
    FakeTimer timer;
    MServerParamStore store;
};

TEST_F(ResUpdate, ADueSiteSendsItsResourcesAndTheAnswerReachesTheStoreAndTheContext) {
    vtest::RecordingAppContext context;
    MRequestParams::buildDeviceParams(false);
    MRequestParams::set(u"sn", u"S-1");
    MRequestParams::set(u"ch", u"8001");
    MRequestParams::set(u"imei", u"3569");
    MRequestParams::set(u"ext_param", u"ep");
    MRequestParams::set(u"cua", u"Phone UA");
    MUserSettings::instance().update([](UserSettingsFields& f) { f.nif = 1; });
    holds(u"sl_start_search", u"v1");
    addSite("portal", "a", u"", gNow - 700);           // due
    addSite("portal", "a", u"sl_start_search", gNow);  // goes along with its site
    addSite("portal", "a", u"sl_unknown", gNow);       // the store holds nothing: not reported
    addSite("other", "b", u"sl_other", gNow - 10);     // another site, not due
    std::string links = vtest::protocEncode("MPBLinkList", R"(items { lkname: "New" lkurl: "http://n/" lkdata: "" })");
    peer_->setCanned(
        "res_a",
        "items { res_code: \"sl_start_search\" sum_info: \"v2\" recycle: 60 save_flag: 1 zip_flag: 0 "
        "enc_flag: 0 msg_type: \"MPBLinkList\" res_data: \"" +
            vtest::protoTextBytes(links) +
            "\" }"
            " items { res_code: \"../evil\" sum_info: \"1\" recycle: 0 save_flag: 0 zip_flag: 0 enc_flag: 0 }"
            " sn: \"S-2\" dn: \"D-2\" ext_param: \"E-2\"");

    EXPECT_EQ(runOnce(), 1);
    auto recs = received();
    ASSERT_EQ(recs.size(), 1u);
    const auto& r = recs[0];
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.get("site"), "a");
    EXPECT_EQ(r.get("pack.sn"), "S-1");
    EXPECT_EQ(r.get("pack.fr"), "wince");
    EXPECT_EQ(r.get("pack.ver"), "6.7.0.32");
    EXPECT_EQ(r.get("pack.bid"), "999");
    EXPECT_EQ(r.get("pack.pfid"), "35");
    EXPECT_EQ(r.get("pack.ch"), "8001");
    EXPECT_EQ(r.get("mobile.imei"), "3569");
    EXPECT_EQ(r.get("mobile.ua"), "Phone UA");
    EXPECT_EQ(r.get("mobile.width"), "240");
    EXPECT_EQ(r.get("mobile.height"), "320");
    EXPECT_EQ(r.get("ext_param"), "ep");
    EXPECT_EQ(r.get("pop_flag"), "1");
    EXPECT_EQ(r.all("res"), std::vector<std::string>{"sl_start_search=v1"});

    MPBLinkList list;
    ASSERT_TRUE(store.getValue(u"sl_start_search", list));
    EXPECT_EQ(list.items.get(0).lkname, u"New");
    EXPECT_FALSE(fs::exists(temp.path() + "/root/Program Files/vorla/evil"));
    EXPECT_EQ(context.dsn(), u"S-2");
    EXPECT_EQ(context.ddn(), u"D-2");
    EXPECT_EQ(MRequestParams::getOrEmpty(u"sn"), u"S-2");
    EXPECT_EQ(MRequestParams::getOrEmpty(u"dn"), u"D-2");
    EXPECT_EQ(MRequestParams::getOrEmpty(u"ext_param"), u"E-2");
    // The sites that went carry the time of the request; the list was saved.
    MServerParamStore again;
    again.load(u"\\Program Files\\vorla\\param");
    EXPECT_EQ(again.withSites([](MPBUsList& l) { return l.items.get(0).lasup; }), int32_t(gNow));
    EXPECT_EQ(again.withSites([](MPBUsList& l) { return l.items.get(3).lasup; }), int32_t(gNow - 10));
    // Nothing is due any more: the timer waits for site b (590 s).
    auto entries = timer.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().listener, &store);
    EXPECT_EQ(entries.front().periodMs, 590000);
}

TEST_F(ResUpdate, ANextUrlIsAskedWithoutSiteOrResources) {
    holds(u"c1", u"1");
    addSite("s", "first", u"", 0);
    addSite("s", "first", u"c1", 0);
    peer_->setCanned("res_first", "us_url_next: \"" + peer_->url("/res/next") + "\"");
    EXPECT_EQ(runOnce(), 2);
    auto recs = received();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].get("site"), "first");
    EXPECT_EQ(recs[0].all("res").size(), 1u);
    EXPECT_EQ(recs[1].get("site"), "next");
    EXPECT_TRUE(recs[1].all("res").empty());
}

TEST_F(ResUpdate, DueResourcesOfTwoUrlsMakeTwoRequests) {
    holds(u"r1", u"1");
    holds(u"r2", u"2");
    holds(u"r3", u"3");
    addSite("x", "u1", u"r1", 0);
    addSite("y", "u2", u"r2", 0);
    addSite("x", "u1", u"r3", 0);
    EXPECT_EQ(runOnce(), 2);
    auto recs = received();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].get("site"), "u1");
    EXPECT_EQ(recs[0].all("res"), (std::vector<std::string>{"r1=1", "r3=3"}));
    EXPECT_EQ(recs[1].get("site"), "u2");
    EXPECT_EQ(recs[1].all("res"), std::vector<std::string>{"r2=2"});
}

TEST_F(ResUpdate, ABadAnswerHeaderIsTriedTwiceThenTheCycleMovesOn) {
    addSite("s", "badhead", u"", 0);
    peer_->setCanned("res_badhead.head", std::string("\x5C\x00\x00\xC9", 4) + std::string(12, '\0'));
    peer_->setCanned("res_badhead", "sn: \"never\"");
    EXPECT_EQ(runOnce(), 2);
    EXPECT_EQ(received().size(), 2u);
    EXPECT_EQ(IAppContext::instance().dsn(), u"");
    // The site waits a full period, though the exchange failed.
    EXPECT_EQ(store.withSites([](MPBUsList& l) { return l.items.get(0).lasup; }), int32_t(gNow));

    addSite("s", "status", u"", 0);
    peer_->setCanned("res_status.status", "500");
    EXPECT_EQ(runOnce(), 2);
}

TEST_F(ResUpdate, OneRunPostsAtMostTenRequestsWhateverTheAnswersSay) {
    addSite("s", "loop", u"", 0);
    peer_->setCanned("res_loop", "us_url_next: \"" + peer_->url("/res/loop") + "\"");
    EXPECT_EQ(runOnce(), MResThread::kMaxPostsPerRun);
}

TEST_F(ResUpdate, AnEmptyListPostsNothingAndWaitsTheDefaultPeriod) {
    EXPECT_EQ(runOnce(), 0);
    EXPECT_TRUE(received().empty());
    ASSERT_EQ(timer.entries().size(), 1u);
    EXPECT_EQ(timer.entries()[0].periodMs, 1800000);
}

TEST_F(ResUpdate, TheTimerStartsOneRunOnItsThread) {
    addSite("s", "timed", u"", 0);
    store.load(u"\\Program Files\\vorla\\param");  // the list was saved by nobody: load empties it
    addSite("s", "timed", u"", 0);
    timer.fire();
    EXPECT_TRUE(vtest::waitFor([&] { return !store.refreshRunning(); }));
    EXPECT_EQ(store.refreshCount(), 1);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].get("site"), "timed");
}

// The server retires the site list with a record of version "00000000": the
// list in memory goes with its file, the save that ends the run does not
// write it back, and no retired site is asked again.
TEST_F(ResUpdate, AServerOrderedDeleteOfTheSiteListStaysDeleted) {
    addSite("s", "retired", u"", 0);
    store.save();
    const std::string file = temp.path() + "/root/Program Files/vorla/param/sl_zv_param";
    ASSERT_TRUE(fs::exists(file));
    peer_->setCanned("res_retired",
                     "items { res_code: \"sl_zv_param\" sum_info: \"00000000\" recycle: 0 "
                     "save_flag: 0 zip_flag: 0 enc_flag: 0 }");
    EXPECT_EQ(runOnce(), 1);
    EXPECT_EQ(store.withSites([](MPBUsList& l) { return l.items.size(); }), 0);
    EXPECT_FALSE(fs::exists(file));
    MServerParamStore again;
    again.load(u"\\Program Files\\vorla\\param");
    EXPECT_EQ(again.withSites([](MPBUsList& l) { return l.items.size(); }), 0);
    EXPECT_EQ(runOnce(), 0);
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(ResUpdate, CachedFilesStayInTheirFolder) {
    MCachedFile files;
    files.setPath(u"\\cache\\res");
    ByteBuffer data("abc", 3);
    const std::string root = temp.path() + "/root";
    struct {
        const char16_t* name;
        const char* file;  // where it lands below the root, "" when refused
    } cases[] = {
        {u"lp_dialog", "cache/res/lp_dialog"},
        {u"sub\\x.bin", ""},  // the sub-folder does not exist: the write fails, nothing is made
        {u"file://\\cache\\res\\inside", "cache/res/inside"},
        {u"file://\\cache\\other", ""},
        {u"file://\\cache\\res\\..\\..\\escape", ""},
        {u"..\\escape", ""},
        {u"\\escape", ""},
        {u"a/../../escape", ""},
        {u"c:escape", ""},
        {u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.name).toUtf8());
        bool wrote = files.write(c.name, data);
        EXPECT_EQ(wrote, *c.file != 0);
        if (*c.file) {
            EXPECT_EQ(vtest::readFile(root + "/" + c.file), "abc");
            ByteBuffer back;
            ASSERT_TRUE(files.read(c.name, back));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), 3), "abc");
        }
    }
    EXPECT_FALSE(fs::exists(root + "/escape"));
    EXPECT_FALSE(fs::exists(root + "/cache/escape"));
    EXPECT_TRUE(files.remove(u"lp_dialog"));
    EXPECT_FALSE(fs::exists(root + "/cache/res/lp_dialog"));

    // A folder given as a native path holds the files, not its parent.
    MCachedFile native;
    native.setPath(CString::fromUtf8(temp.path() + "/native-res"));
    EXPECT_TRUE(native.write(u"lp_dialog", data));
    EXPECT_EQ(vtest::readFile(temp.path() + "/native-res/lp_dialog"), "abc");
    EXPECT_FALSE(fs::exists(temp.path() + "/native-res\\lp_dialog"));
}

}  // namespace
