// The application context on a real registry database: identifiers mirrored
// into the record store, the request parameters and "SN"; "HOMEPATH"; the
// clear operations; the "lp_dialog" hook; and identifiers set from load
// threads while the UI thread reads them (run under ThreadSanitizer too).
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "common/fake_shell.h"
#include "profile/user_settings.h"
#include "common/peers.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "net/protoc.h"
#include "layout/zv_page.h"
#include "net/request_params.h"
#include "net/server_param_store.h"
#include "net/service_messages.h"
#include "net/usage_stats.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "render/image.h"
#include "shell/app_context.h"
#include "shell/tool_handler.h"
#include "support/records.h"
#include "support/sync_data_store.h"
#include "support/work_queue.h"

namespace {

// The shared profile store must sit where the context keeps its records.
static_assert(std::u16string_view(MAppContext::kAppKey) == vtest::ScopedRecordStore::kAppKey);
static_assert(std::u16string_view(MAppContext::kRecordStoreKey) == vtest::ScopedRecordStore::kStoreKey);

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

std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A record of the server parameter store as the service sends it, encoded by
// protoc from the service's message definitions: the data is the message of
// the given type built from its text form.
std::string storeRecord(const std::string& code, const std::string& type, const std::string& text) {
    return vtest::protocEncode("MPBResState", "res_code: \"" + code + "\" sum_info: \"v1\" recycle: 60 save_flag: 1 " +
                                                  "zip_flag: 0 enc_flag: 0 msg_type: \"" + type + "\" res_data: \"" +
                                                  vtest::protoTextBytes(vtest::protocEncode(type, text)) + "\"");
}

int iconSide(const MStringEntry& entry) {
    std::shared_ptr<MImage> icon = entry.icon();
    int w = 0, h = 0;
    if (icon) icon->getSize(&w, &h);
    return w == h ? w : -1;
}

struct ContextProfile : ::testing::Test {
    vtest::TempDir temp{"vorla-context"};
    vtest::ScopedRecordStore profile{temp.path()};
    FakeTimer timer;
    FakeUIApp app;
    void SetUp() override {
        ASSERT_TRUE(profile.open());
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
    // The server parameter store, loaded from the data folder below the
    // program folder, with its first tick 20 s on; the context's own tick
    // that hands queued dialogs on; the update check's 20 s; the end stops
    // them all.
    EXPECT_EQ(MServerParamStore::instance().folder(), CString(u"\\Program Files\\vorla\\CDDATA"));
    EXPECT_TRUE(std::filesystem::is_directory(temp.path() + "/root/Program Files/vorla/CDDATA"));
    ASSERT_EQ(timer.entries().size(), 3u);
    EXPECT_EQ(timer.entries()[0].listener, &MServerParamStore::instance());
    EXPECT_EQ(timer.entries()[0].periodMs, 20000);
    EXPECT_EQ(timer.entries()[1].periodMs, 1000);
    EXPECT_EQ(timer.entries()[2].periodMs, 20000);
    ctx.shutdown();
    EXPECT_TRUE(timer.entries().empty());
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
    // The context's tick hands it to the deferred openings, which try every
    // 10 s and wait while no page is shown.
    ITimerListener* tick = nullptr;
    for (const FakeTimer::Entry& e : timer.entries())
        if (e.periodMs == 1000) tick = e.listener;
    ASSERT_NE(tick, nullptr);
    tick->onTimer(1000, 0);
    EXPECT_EQ(ctx.queuedDialogs(), 1);
    auto deferredTimer = [&] {
        for (const auto& e : timer.entries())
            if (e.listener == &ctx.deferredOpenings()) return e;
        return FakeTimer::Entry{};
    };
    ASSERT_EQ(deferredTimer().periodMs, 10000);
    deferredTimer().listener->onTimer(10000, 0);
    EXPECT_TRUE(app.addresses().empty());
    MZVPage shown;
    shown.request().url = u"http://example.org/";
    app.page = &shown;
    deferredTimer().listener->onTimer(10000, 0);
    app.page = nullptr;
    EXPECT_EQ(deferredTimer().listener, nullptr) << "the timer goes with the last entry";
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

// The usage counters read the last run's record at start and save at the end.
TEST_F(ContextProfile, UsageCountersAreReadAtStartAndSavedAtTheEnd) {
    RecordWriter w;
    w.writeInt64(41);
    IDataStore::global()->writeObject(u"wapc", w);
    MAppContext ctx;
    ctx.init();
    // Counts are kept only where there is somewhere to send them.
    const CString before = MUsageStats::endpoint();
    MUsageStats::setEndpoint(u"http://127.0.0.1:9/stats");
    MUsageStats::instance().addWapLoad(30, 70);
    MUsageStats::setEndpoint(before);
    ctx.shutdown();
    RecordReader r;
    int64_t count = 0;
    ASSERT_TRUE(IDataStore::global()->readObject(u"wapc", r));
    ASSERT_TRUE(r.readInt64(count));
    EXPECT_EQ(count, 42);
}

// The start-search entry at start: the engine the settings chose from the
// stored list, its address template and icon; with no list, no template and
// the interface's search image (16 px at screen class 0).
TEST_F(ContextProfile, StartSearchEntryTakesTheChosenEngineOfTheStoredList) {
    const std::string folder = temp.path() + "/root/Program Files/vorla/CDDATA/";
    const std::string png = readBytes(VORLA_SOURCE_DIR "/resources/ui/l-08.png");  // 32 x 32
    const std::string two = "items { lkname: \"One\" lkurl: \"http://one/?w=%s\" lkdata: \"" +
                            vtest::protoTextBytes(png) +
                            "\" } items { lkname: \"Two\" lkurl: \"http://two/%s?q=%s\" lkdata: \"\" }";
    struct Case {
        const char* what;
        std::string list;  // "-": no record
        uint32_t chosen;
        const char* text;
        int side;
        bool own;
    };
    const Case cases[] = {
        {"no record", "-", 0, "", 16, false},
        {"an empty list", "", 0, "", 16, false},
        {"the first engine, with its image", two, 0, "http://one/?w=%s", 32, true},
        {"the second engine, without image bytes", two, 1, "http://two/%s?q=%s", 16, false},
        {"an index past the end takes the first", two, 2, "http://one/?w=%s", 32, true},
        {"a huge index too", two, 0xFFFFFFFFu, "http://one/?w=%s", 32, true},
        {"image bytes that are no image", "items { lkname: \"Bad\" lkurl: \"http://bad/%s\" lkdata: \"\\211PNG-not\" }",
         0, "http://bad/%s", 16, false},
    };
    MAppContext ctx;
    ctx.init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder + "sl_start_search");
        if (c.list != "-")
            vtest::writeFile(folder + "sl_start_search", storeRecord("sl_start_search", "MPBLinkList", c.list));
        MUserSettings::instance().update([&c](UserSettingsFields& f) { f.searchEngine = c.chosen; });
        ctx.startSearchParam();
        EXPECT_EQ(ctx.startSearch().getText().toUtf8(), c.text);
        EXPECT_EQ(ctx.startSearch().hasOwnIcon(), c.own);
        EXPECT_EQ(iconSide(ctx.startSearch()), c.side);
    }
    MUserSettings::instance().update([](UserSettingsFields& f) { f.searchEngine = 0; });
    ctx.shutdown();
}

// The template comes from the service: the words replace its first "%s" as
// plain text, and any other '%' stays as it is (it is never a format).
TEST_F(ContextProfile, SearchAddressReplacesTheFirstPlaceholderLiterally) {
    const std::string folder = temp.path() + "/root/Program Files/vorla/CDDATA/";
    const struct {
        const char* pattern;  // "" : no engine list
        const char* words;
        const char* address;
    } cases[] = {
        {"http://s/?q=%s&x=%20%d%n", "red%20fox", "http://s/?q=red%20fox&x=%20%d%n"},
        {"http://s/%s/%s", "a", "http://s/a/%s"},
        {"http://s/%s", "%s%s", "http://s/%s%s"},
        {"http://s/plain", "a", "http://s/plain"},
        {"%s", "", ""},
        {"", "a", ""},
    };
    MAppContext ctx;
    ctx.init();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::filesystem::remove(folder + "sl_start_search");
        if (*c.pattern)
            vtest::writeFile(folder + "sl_start_search", storeRecord("sl_start_search", "MPBLinkList",
                                                                     std::string("items { lkname: \"E\" lkurl: \"") +
                                                                         c.pattern + "\" lkdata: \"\" }"));
        ctx.startSearchParam();
        EXPECT_EQ(ctx.searchAddress(CString::fromUtf8(c.words)).toUtf8(), c.address);
    }
    ctx.shutdown();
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

// Command 5891 answers the context's second spare text, not the first.
TEST_F(ContextProfile, TheSecondSpareTextIsWhatTheToolQueryAnswers) {
    MAppContext ctx;
    ctx.init();
    ctx.setSpareText(0, CString(u"first"));
    ctx.setSpareText(1, CString(u"second"));
    MPageTools tools;
    const auto* answer = reinterpret_cast<const CString*>(tools.handleCommand(5891, 0, nullptr));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*answer, CString(u"second"));
}
