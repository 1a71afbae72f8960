// The application context on a real registry database: identifiers mirrored
// into the record store, the request parameters and "SN"; "HOMEPATH"; the
// clear operations; the "lp_dialog" hook; and identifiers set from load
// threads while the UI thread reads them (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/fake_shell.h"
#include "common/temp_dir.h"
#include "net/request_params.h"
#include "net/server_param_store.h"
#include "net/service_messages.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "shell/app_context.h"
#include "support/sync_data_store.h"
#include "support/work_queue.h"

namespace {

CString regString(const char16_t* key, const char16_t* name, bool* present = nullptr) {
    platform::RegistryKey k;
    CString v;
    const bool ok = k.open(platform::RegRoot::LocalMachine, key) && k.getString(name, v);
    if (present) *present = ok;
    return v;
}

CString record(const char16_t* key) {
    CString v;
    IDataStore::global()->getString(key, v);
    return v;
}

struct ContextProfile : ::testing::Test {
    vtest::TempDir temp{"vorla-context"};
    FakeTimer timer;
    FakeUIApp app;
    void SetUp() override {
        platform::setProfileFolder(temp.path());
        ASSERT_TRUE(platform::registryOpen(temp.file("registry.db")));
        ASSERT_NE(MSyncDataStore::create(MAppContext::kAppKey, MAppContext::kRecordStoreKey), nullptr);
        platform::setProgramFolder(u"\\Program Files\\vorla\\");
        std::filesystem::create_directories(temp.path() + "/root/Program Files/vorla");
        MRequestParams::global().clear();
    }
    void TearDown() override {
        EXPECT_TRUE(MRequestParams::joinDeviceThread());
        // The temp folder's clean-up runs on the pool: let it end before the
        // profile it works in goes.
        EXPECT_TRUE(tovalib::MWorkQueue::instance()->waitIdle(5000));
        MRequestParams::global().clear();
        MSyncDataStore::destroy();
        platform::registryClose();
    }
};

TEST_F(ContextProfile, FirstStartWritesAnEmptySNAndTheProgramFolder) {
    MAppContext ctx;
    ctx.init();
    EXPECT_TRUE(ctx.dsn().IsEmpty());
    EXPECT_TRUE(ctx.ddn().IsEmpty());
    EXPECT_TRUE(ctx.dsd().IsEmpty());
    bool present = false;
    EXPECT_TRUE(regString(MAppContext::kRecordStoreKey, u"SN", &present).IsEmpty());
    EXPECT_TRUE(present);
    EXPECT_TRUE(MRequestParams::getOrEmpty(u"sn").IsEmpty());
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(regString(MAppContext::kAppKey, u"HOMEPATH").toUtf8(), exe);
    // The tick that opens queued dialogs.
    ASSERT_EQ(timer.entries().size(), 1u);
    EXPECT_EQ(timer.entries()[0].periodMs, 1000);
}

TEST_F(ContextProfile, IdentifiersAreMirroredAndReadBackAtStart) {
    {
        MAppContext ctx;
        ctx.init();
        ctx.setDSN(u"sn-1");
        ctx.setDDN(u"dn-2");
        ctx.setDSD(u"sd-3");
        ctx.setExtParam(u"ext-4");
        EXPECT_EQ(record(u"DSN"), CString(u"sn-1"));
        EXPECT_EQ(record(u"DDN"), CString(u"dn-2"));
        EXPECT_EQ(record(u"DSD"), CString(u"sd-3"));
        EXPECT_EQ(record(u"EXP"), CString(u"ext-4"));
        EXPECT_EQ(regString(MAppContext::kRecordStoreKey, u"SN"), CString(u"sn-1"));
        EXPECT_EQ(MRequestParams::getOrEmpty(u"sn"), CString(u"sn-1"));
        EXPECT_EQ(MRequestParams::getOrEmpty(u"dn"), CString(u"dn-2"));
        EXPECT_EQ(MRequestParams::getOrEmpty(u"sd"), CString(u"sd-3"));
        EXPECT_EQ(MRequestParams::getOrEmpty(u"ext_param"), CString(u"ext-4"));

        // Over 1 KB: refused, the old value stays everywhere.
        const CString huge(std::u16string(MAppContext::kMaxIdLength + 1, u'x'));
        ctx.setDSN(huge);
        ctx.setDDN(huge);
        EXPECT_EQ(ctx.dsn(), CString(u"sn-1"));
        EXPECT_EQ(ctx.ddn(), CString(u"dn-2"));
        EXPECT_EQ(record(u"DSN"), CString(u"sn-1"));
        EXPECT_EQ(regString(MAppContext::kRecordStoreKey, u"SN"), CString(u"sn-1"));
        ctx.setDSD(CString(std::u16string(MAppContext::kMaxIdLength, u'y')));
        EXPECT_EQ(ctx.dsd().GetLength(), MAppContext::kMaxIdLength);
        ctx.setDSD(u"sd-3");
    }
    EXPECT_TRUE(MRequestParams::joinDeviceThread());
    MRequestParams::global().clear();
    MAppContext again;
    again.init();
    EXPECT_EQ(again.dsn(), CString(u"sn-1"));
    EXPECT_EQ(again.ddn(), CString(u"dn-2"));
    EXPECT_EQ(again.dsd(), CString(u"sd-3"));
    EXPECT_EQ(MRequestParams::getOrEmpty(u"sn"), CString(u"sn-1"));
    EXPECT_EQ(MRequestParams::getOrEmpty(u"ext_param"), CString(u"ext-4"));
}

TEST_F(ContextProfile, ClearServerIdsKeepsUserDataWhileClearUserIdsTakesIt) {
    MAppContext ctx;
    ctx.init();
    auto fill = [&] {
        ctx.setDSN(u"a");
        ctx.setDDN(u"b");
        ctx.setDSD(u"c");
        ctx.setLogin(u"me");
        IDataStore::global()->setString(u"FAV", u"old bookmarks");
        IDataStore::global()->setString(u"IUL", u"typed");
    };
    fill();
    ctx.clearServerIds();
    for (const char16_t* k : {u"DSN", u"DDN", u"DSD"}) EXPECT_TRUE(record(k).IsEmpty()) << CString(k);
    EXPECT_TRUE(ctx.dsn().IsEmpty());
    EXPECT_TRUE(MRequestParams::getOrEmpty(u"sd").IsEmpty());
    EXPECT_TRUE(regString(MAppContext::kRecordStoreKey, u"SN").IsEmpty());
    EXPECT_EQ(record(u"FAV"), CString(u"old bookmarks"));
    EXPECT_EQ(record(u"IUL"), CString(u"typed"));
    EXPECT_EQ(ctx.login(), CString(u"me"));

    fill();
    ctx.reset();
    EXPECT_TRUE(ctx.login().IsEmpty());
    EXPECT_TRUE(ctx.ddn().IsEmpty());
    EXPECT_TRUE(record(u"FAV").IsEmpty());
    EXPECT_TRUE(record(u"IUL").IsEmpty());
    EXPECT_TRUE(regString(MAppContext::kRecordStoreKey, u"SN").IsEmpty());
}

TEST_F(ContextProfile, DialogParameterIsStoredUnderATemporaryNameAndOpenedLater) {
    MAppContext ctx;
    ctx.init();
    MServerParamStore& store = MServerParamStore::instance();
    store.open(u"\\Program Files\\vorla\\CDDATA");
    MPBResState item;
    item.res_code = u"lp_dialog";
    item.sum_info = u"00000007";
    const std::string body = "<wml><card><p>Hi</p></card></wml>";
    item.res_data = ByteBuffer(body.data(), int(body.size()));
    store.apply(item);
    CString version;
    EXPECT_FALSE(store.getVersion(u"lp_dialog", version)) << "not stored under its own key";
    ASSERT_EQ(ctx.queuedDialogs(), 1);
    EXPECT_TRUE(app.addresses().empty()) << "opened on the UI thread's tick, not from the storing thread";
    timer.entries()[0].listener->onTimer(1000, 0);
    const std::vector<CString> opened = app.addresses();
    ASSERT_EQ(opened.size(), 1u);
    const std::string url = opened[0].toUtf8();
    ASSERT_EQ(url.rfind("ext:bo:ext:lp:file://", 0), 0u) << url;
    const std::string name = url.substr(21);
    ASSERT_EQ(name.substr(name.size() - 2), ".w");
    EXPECT_TRUE(store.getVersion(CString::fromUtf8(name), version));
    EXPECT_EQ(version, CString(u"00000007"));
    EXPECT_EQ(ctx.queuedDialogs(), 0);

    // Any other key is the store's.
    item.res_code = u"sl_other";
    store.apply(item);
    EXPECT_TRUE(store.getVersion(u"sl_other", version));
    EXPECT_EQ(ctx.queuedDialogs(), 0);
    ctx.shutdown();
    store.removeKey(u"sl_other");
}

// Load threads store identifiers while the UI thread reads them: every read
// is one whole value that some thread wrote.
TEST_F(ContextProfile, SettersOnLoadThreadsWhileTheUiThreadReads) {
    MAppContext ctx;
    ctx.init();
    const std::vector<CString> values = {CString(u"short"), CString(std::u16string(300, u'L')),
                                         CString(u"medium-length-value")};
    std::atomic<bool> stop{false};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 3; ++t)
        loaders.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                const CString& v = values[size_t((i + t) % 3)];
                ctx.setDSN(v);
                ctx.setDDN(v);
                ctx.setExt(v);
                if (i >= 200) break;
            }
        });
    int reads = 0;
    auto known = [&](const CString& v) {
        if (v.IsEmpty()) return true;
        for (const CString& k : values)
            if (v == k) return true;
        return false;
    };
    for (; reads < 2000; ++reads) {
        ASSERT_TRUE(known(ctx.dsn()));
        ASSERT_TRUE(known(ctx.ddn()));
        ASSERT_TRUE(known(ctx.ext()));
        ASSERT_TRUE(known(MRequestParams::getOrEmpty(u"sn")));
    }
    stop = true;
    for (auto& t : loaders) t.join();
    EXPECT_TRUE(known(record(u"DSN")));
}

}  // namespace
