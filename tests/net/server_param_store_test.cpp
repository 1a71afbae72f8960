// The server parameter store in a real profile folder: records survive a
// new store on the same folder, keys that would name anything but a plain
// file of the folder are refused, "00000000" deletes, scrambled and gzip data
// are prepared (zlib makes the gzip bytes; a bomb past the output cap and a
// bad trailer are refused), and the refresh timer follows the site list (the
// fake timer service drives the time).
#include "net/server_param_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/fake_shell.h"
#include "common/peers.h"
#include "common/wait.h"
#include "common/zlib_gzip.h"
#include "net/protoc.h"
#include "common/service_fixture.h"
#include "support/text_codec.h"

namespace fs = std::filesystem;

namespace {

// scrambleBlob writes a trailer of two bytes after the data, so the output needs that much more
// room: 40 bytes in give 42 out.
std::string scrambled(const std::string& plain) {
    std::string out(plain.size() + 2, '\0');
    scrambleBlob(reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(out.data()),
                 int(plain.size()));
    return out;
}

// A link list as the service would send it, encoded by protoc.
std::string linkListWire() {
    // The raw string hands the backslash to protoc, which turns \001 into a single byte.
    return vtest::protocEncode("MPBLinkList", R"(items { lkname: "Search" lkurl: "http://s/?q=" lkdata: "\001" })");
}

// Fills every field that the tests depend on, so one MPBResState can be used for several records
// in a row.
void record(MPBResState& r, const char16_t* code, const char16_t* version, const std::string& data, int zip = 0,
            int enc = 0) {
    r.res_code = code;
    r.sum_info = version;
    r.recycle = 1800;
    r.zip_flag = zip;
    r.enc_flag = enc;
    // Without this, data of the record before would stay in front, because append only adds.
    r.res_data.clear();
    // The length is passed along, since gzip and scrambled data may hold zero bytes.
    r.res_data.append(data.data(), int(data.size()));
}

// The two paths name one place. The store is given the device path, and the tests look at the
// files through the native path below the profile's root.
class ParamStore : public vtest::ServiceProfile {
protected:
    CString folder = u"\\Program Files\\vorla\\param";
    std::string nativeFolder() { return temp.path() + "/root/Program Files/vorla/param"; }
};

TEST_F(ParamStore, RecordsSurviveANewStoreAndEveryDataFormIsPrepared) {
    const std::string wire = linkListWire();
    {
        // This store is gone before the next one opens the folder, so what the second one returns
        // can only come from the files.
        MServerParamStore store;
        store.open(folder);
        MPBResState r;
        record(r, u"sl_start_search", u"v1", wire);
        store.apply(r);
        record(r, u"sl_down_search", u"v2", scrambled(wire), 0, 1);
        store.apply(r);
        record(r, u"sl_gz", u"v3", gzipWithZlib(wire, 9), 1, 0);
        store.apply(r);
        // The data is zipped first and scrambled afterwards, so the store has to unscramble before
        // it inflates. The other order would hand scrambled bytes to the inflater.
        record(r, u"sl_both", u"v4", scrambled(gzipWithZlib(wire, 9)), 1, 1);
        store.apply(r);
    }
    MServerParamStore again;
    again.open(folder);
    for (const char16_t* key : {u"sl_start_search", u"sl_down_search", u"sl_gz", u"sl_both"}) {
        SCOPED_TRACE(CString(key).toUtf8());
        MPBLinkList list;
        ASSERT_TRUE(again.getValue(key, list));
        ASSERT_EQ(list.items.size(), 1);
        EXPECT_EQ(list.items.get(0).lkname, u"Search");
        EXPECT_EQ(list.items.get(0).lkurl, u"http://s/?q=");
    }
    CString v;
    ASSERT_TRUE(again.getVersion(u"sl_both", v));
    EXPECT_EQ(v, u"v4");
    // For a record, getString gives the version text and not the data.
    EXPECT_TRUE(again.getString(u"sl_gz", v));
    EXPECT_EQ(v, u"v3");
    EXPECT_FALSE(again.getVersion(u"sl_none", v));
    // The file is the serialised record, as protoc reads it.
    std::string file = vtest::readFile(nativeFolder() + "/sl_start_search");
    std::string text = vtest::protocDecode("MPBResState", file);
    EXPECT_NE(text.find("res_code: \"sl_start_search\""), std::string::npos) << text;
    EXPECT_NE(text.find("sum_info: \"v1\""), std::string::npos) << text;
}

TEST_F(ParamStore, KeysThatWouldLeaveTheFolderAreRefused) {
    MServerParamStore store;
    store.open(folder);
    // The list covers parent and absolute paths, both kinds of slash, names that begin with a dot,
    // a colon, a zero character inside the name and a letter outside ASCII. The name .empty-name
    // is the file the store itself uses for the empty key, so a plain key must not reach it.
    const std::vector<CString> bad = {u"../escape",
                                      u"..",
                                      u".",
                                      u"/etc/passwd",
                                      u"a/b",
                                      u"a\\b",
                                      u"..\\x",
                                      u".hidden",
                                      u".empty-name",
                                      u"c:x",
                                      CString(u"nul\u0000x", 5),
                                      u"\u4e2d"};
    for (const CString& k : bad) {
        SCOPED_TRACE(k.toUtf8());
        MPBResState r;
        record(r, u"", u"1", linkListWire());
        // The key is set here because record() takes a pointer to text that ends at the first zero
        // character. The key with a zero inside would arrive as nul and be accepted.
        r.res_code = k;
        store.apply(r);
        MPBLinkList list;
        EXPECT_FALSE(store.getValue(k, list));
        CString v;
        EXPECT_FALSE(store.getVersion(k, v));
    }
    // A key may have 128 characters and no more. The one accepted on the next line makes the
    // single file counted at the end.
    EXPECT_FALSE(store.setValue(CString(u'a', 129), MPBResState()));
    EXPECT_TRUE(store.setValue(CString(u'a', 128), MPBResState()));
    // Nothing was written anywhere but the folder, and there only the one file.
    EXPECT_FALSE(fs::exists(temp.path() + "/root/Program Files/vorla/escape"));
    EXPECT_FALSE(fs::exists(temp.path() + "/root/escape"));
    size_t files = 0;
    // The walk covers the whole root, not just the store's folder, so a file that a bad key put
    // elsewhere in it would be counted too.
    for (const auto& e : fs::recursive_directory_iterator(temp.path() + "/root")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// The side bar's links come under the empty name: a file no plain key names.
TEST_F(ParamStore, TheEmptyNameIsKeptInAFileOfItsOwn) {
    MServerParamStore store;
    store.open(folder);
    MPBResState r;
    record(r, u"", u"7", linkListWire());
    store.apply(r);
    MPBLinkList list;
    ASSERT_TRUE(store.getValue(u"", list));
    ASSERT_EQ(list.items.size(), 1);
    EXPECT_EQ(list.items.get(0).lkname, CString(u"Search"));
    EXPECT_TRUE(fs::exists(nativeFolder() + "/.empty-name"));
    MPBResState gone;
    // A deletion is an ordinary record whose version is the delete mark. It goes through apply
    // like any other, for the empty name as well.
    record(gone, u"", MServerParamStore::kDeleteVersion, "");
    store.apply(gone);
    EXPECT_FALSE(store.getValue(u"", list));
    EXPECT_FALSE(fs::exists(nativeFolder() + "/.empty-name"));
}

TEST_F(ParamStore, TheDeleteVersionRemovesTheKey) {
    MServerParamStore store;
    store.open(folder);
    MPBResState r;
    record(r, u"ur_url_replace", u"5",
           vtest::protocEncode("MPBUrlMapList", R"(list { url_name: "a" url_from: "b" url_to: "c" })"));
    store.apply(r);
    MPBUrlMapList maps;
    ASSERT_TRUE(store.getUrlReplace(maps));
    EXPECT_EQ(maps.list.get(0).url_to, u"c");
    // The version alone decides; the data is empty and is not looked at as a list.
    record(r, u"ur_url_replace", u"00000000", "");
    store.apply(r);
    // A new message is needed, since maps still holds the entry read before the deletion.
    MPBUrlMapList gone;
    EXPECT_FALSE(store.getUrlReplace(gone));
    CString v;
    EXPECT_FALSE(store.getVersion(u"ur_url_replace", v));
    EXPECT_FALSE(fs::exists(nativeFolder() + "/ur_url_replace"));
}

// A folder given as a native path holds the store's files, not its parent.
TEST_F(ParamStore, ANativeFolderHoldsItsFiles) {
    const std::string native = temp.path() + "/native-param";
    MServerParamStore store;
    // The trailing backslash has to count as a separator. Taken as part of a name, it would put a
    // file called native-param\sl_start_search into the parent folder, which the loop below looks
    // for.
    store.open(CString::fromUtf8(native) + u"\\");
    MPBResState r;
    record(r, u"sl_start_search", u"v1", linkListWire());
    store.apply(r);
    EXPECT_TRUE(fs::is_regular_file(native + "/sl_start_search"));
    for (const auto& e : fs::directory_iterator(temp.path()))
        EXPECT_EQ(e.path().filename().string().find('\\'), std::string::npos) << e.path();
    MServerParamStore again;
    // Opened without the trailing backslash, the same folder must give the same records.
    again.open(CString::fromUtf8(native));
    CString v;
    ASSERT_TRUE(again.getVersion(u"sl_start_search", v));
    EXPECT_EQ(v, u"v1");
}

TEST_F(ParamStore, BadDataIsRefusedNotParsed) {
    MServerParamStore store;
    store.open(folder);
    // One byte more than the store will inflate. A run of one letter zips very small, so the limit
    // on the output has to stop it.
    std::string bombPlain(MServerParamStore::kMaxInflated + 1, 'a');
    std::string bomb = gzipWithZlib(bombPlain, 9);
    ASSERT_LT(bomb.size(), size_t(MServerParamStore::kMaxZipInput));  // small enough to pass the input limit
    std::string badTrailer = scrambled(linkListWire());
    // Only one bit of the trailer changes and the scrambled data stays whole, so the record is
    // refused by the trailer check alone.
    badTrailer.back() ^= 1;
    std::string cut = gzipWithZlib(linkListWire(), 9);
    // A gzip stream ends with eight bytes of checksum and length. Six are cut off, so the packed
    // data is complete but cannot be verified.
    cut.resize(cut.size() - 6);
    struct {
        const char16_t* key;
        std::string data;
        int zip, enc;
    } cases[] = {
        {u"bomb", bomb, 1, 0}, {u"trailer", badTrailer, 0, 1}, {u"cut", cut, 1, 0}, {u"notgzip", "plain", 1, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(CString(c.key).toUtf8());
        MPBResState r;
        record(r, c.key, u"1", c.data, c.zip, c.enc);
        store.apply(r);
        MPBLinkList list;
        EXPECT_FALSE(store.getValue(c.key, list));
    }
    // Just under the cap still inflates.
    MPBResState r;
    std::string fits = vtest::protocEncode(
        "MPBLinkList", "items { lkname: \"" + std::string(100000, 'b') + "\" lkurl: \"\" lkdata: \"\" }");
    record(r, u"fits", u"1", gzipWithZlib(fits, 9), 1, 0);
    store.apply(r);
    MPBLinkList list;
    ASSERT_TRUE(store.getValue(u"fits", list));
    EXPECT_EQ(list.items.get(0).lkname.GetLength(), 100000);
}

// Counts the runs instead of starting resource-update threads.
class CountingStore : public MServerParamStore {
public:
    int starts = 0;

protected:
    // Returning true tells the store that a run has begun. It then counts as running until the
    // test calls refreshOver.
    bool startRefresh() override {
        starts++;
        return true;
    }
};

// The clock in seconds, moved by hand. It starts high enough that the times set a little before it
// stay positive.
uint32_t gNow = 100000;
uint32_t clockNow() { return gNow; }

TEST_F(ParamStore, TheRefreshTimerFollowsTheSiteList) {
    FakeTimer timer;
    CountingStore store;
    store.setClock(clockNow);
    // Unlike open, which the other tests use, load also arms the timer, here with a first period
    // of 20 seconds.
    store.load(folder);
    ASSERT_EQ(timer.entries().size(), 1u);
    EXPECT_EQ(timer.entries()[0].periodMs, 20000);

    timer.fire();                           // no sites: the default period
    ASSERT_EQ(timer.entries().size(), 1u);  // re-armed, never doubled
    EXPECT_EQ(timer.entries()[0].periodMs, 1800000);
    EXPECT_EQ(store.starts, 0);

    store.withSites([](MPBUsList& l) {
        MPBUsSite* s = l.items.Add();
        s->us_name = u"a";
        s->us_url = u"http://a/";
        s->recycle = 100;
        // The site was last updated at 99930 and recycles after 100, so it is due at 100030, 30
        // seconds from now. The timer still gets 60000 ms, because the wait is raised to a minute.
        s->lasup = int32_t(gNow - 70);  // 30 s left
    });
    timer.fire();
    EXPECT_EQ(timer.entries()[0].periodMs, 60000);  // never sooner than a minute
    EXPECT_EQ(store.starts, 0);

    // Now 100 seconds have passed since the last update, exactly the recycle time, and that
    // already counts as due.
    gNow += 30;  // due now
    timer.fire();
    EXPECT_EQ(store.starts, 1);
    EXPECT_EQ(timer.entries()[0].periodMs, 1800000);
    timer.fire();  // the run has not ended: nothing happens
    EXPECT_EQ(store.starts, 1);
    store.refreshOver();
    // The counting store never updates lasup, so the site is still due and the next tick starts a
    // second run.
    timer.fire();
    EXPECT_EQ(store.starts, 2);
    EXPECT_EQ(store.refreshCount(), 2);
}

TEST_F(ParamStore, TheSiteListIsReloadedWhenItsRecordArrivesAndSavedBack) {
    MServerParamStore store;
    store.open(folder);
    MPBResState r;
    record(r, u"sl_zv_param", u"7",
           vtest::protocEncode("MPBUsList",
                               R"(items { us_name: "n" us_url: "http://u/" recycle: 60 lasup: 5 lasup_code: "" })"));
    store.apply(r);
    EXPECT_EQ(store.withSites([](MPBUsList& l) { return l.items.size(); }), 1);
    // The change is made in memory only; save writes it into the record. The version has to stay
    // 7, as checked at the end.
    store.withSites([](MPBUsList& l) { l.items.get(0).lasup = 4242; });
    store.save();
    MServerParamStore again;
    again.load(folder);
    EXPECT_EQ(again.withSites([](MPBUsList& l) { return l.items.get(0).lasup; }), 4242);
    CString v;
    ASSERT_TRUE(again.getVersion(u"sl_zv_param", v));
    EXPECT_EQ(v, u"7");
}

}  // namespace

// The end of the program stops a run whose server never answers: the
// exchange is cut off at once instead of waiting out its 45 s time-out.
TEST_F(ParamStore, StopCutsOffARunWhoseServerNeverAnswers) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    FakeTimer timer;
    MServerParamStore store;
    store.setClock(clockNow);
    store.load(folder);
    store.withSites([&](MPBUsList& l) {
        MPBUsSite* s = l.items.Add();
        s->us_name = u"a";
        s->us_url = CString::fromUtf8(peer.url("/stall-head"));
        s->recycle = 100;
        // The clock stands at 100000 or later, far more than 100 seconds after 0.
        s->lasup = 0;  // due
    });
    timer.fire();
    ASSERT_TRUE(store.refreshRunning());
    // Waits until the request has reached the peer, so that stop meets an exchange under way and
    // not a thread that has yet to connect.
    ASSERT_TRUE(vtest::waitFor([&] { return !peer.requests().empty(); }));
    ASSERT_EQ(peer.requests().size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    // stop may wait up to 5 seconds for the run to end. Less than 3 must pass, which shows that
    // the exchange was cut off and not waited for.
    EXPECT_TRUE(store.stop(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(store.refreshRunning());
    // stop also takes the timer away, so no later tick can start another run.
    EXPECT_TRUE(timer.entries().empty());
    EXPECT_EQ(peer.requests().size(), 1u) << "the cut-off exchange is not tried again";
}
