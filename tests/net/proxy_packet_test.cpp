// The proxied-request packet against hand-made fixtures written from the
// item table by tests/fixtures/service/make_packets.py (GET; POST with fields,
// numbered fields and a continuation; a multipart form with a file; site
// cookies with a referer, the channel token and the gateway proxy), compared
// item by item. Texts that do not fit a 16-bit count refuse the request. The
// service double's packet decoder is checked once with curl.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include "net/proxy_packet.h"
#include "profile/user_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/peers.h"
#include "net/cookies.h"
#include "net/request_params.h"
#include "net/service_context.h"
#include "common/service_fixture.h"
#include "net/user_agent.h"
#include "support/shell_services.h"

namespace {

// Registers itself as the application's UI for as long as it lives, with a fixed font signature,
// so that packets do not depend on real fonts. The destructor registers null and not the previous
// UI, so two of these must not overlap.
class FixedUI : public IUIApp {
public:
    FixedUI() { IUIApp::registerApp(this); }
    ~FixedUI() override { IUIApp::registerApp(nullptr); }
    CString fontMetricSignature() override { return u"F16:12:8"; }
};

// One entry of a fixture's item table: the byte range in the .bin file and the label used in
// failure messages and for skipping.
struct Item {
    int offset, length;
    std::string what;
};

std::string fixture(const std::string& name) {
    return vtest::readFile(std::string(VORLA_FIXTURES) + "/service/" + name);
}

// Each line of the .items file is an offset, a length and a label.
std::vector<Item> items(const std::string& name) {
    std::vector<Item> out;
    std::istringstream in(fixture(name + ".items"));
    for (std::string line; std::getline(in, line);) {
        Item it;
        std::istringstream ls(line);
        ls >> it.offset >> it.length;
        // The label is the rest of the line after leading blanks, so it may contain spaces, as "70
        // token" does.
        std::getline(ls >> std::ws, it.what);
        out.push_back(it);
    }
    return out;
}

std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xF0 held in a signed char would give a negative
    // index into the digits.
    for (unsigned char c : s) out += std::string{d[c >> 4], d[c & 15], ' '};
    return out;
}

// Compares the packet with the fixture item by item; the bytes of the item
// named `skip` are not compared (a random token).
void expectMatches(const std::string& name, const MOutputStream* packet, const std::string& skip = "") {
    // A fatal check returns from this helper only. The calling test goes on, so it must check the
    // pointer again before using the packet itself.
    ASSERT_NE(packet, nullptr) << name;
    const std::string got = packet->text().str();
    const std::string want = fixture(name + ".bin");
    for (const Item& it : items(name)) {
        if (it.what == skip) continue;
        // substr throws when the start is past the end. Clamping it turns a packet that is too
        // short into an ordinary mismatch with a hex dump.
        std::string a = got.substr(std::min(got.size(), size_t(it.offset)), size_t(it.length));
        std::string b = want.substr(size_t(it.offset), size_t(it.length));
        if (a != b) {
            ADD_FAILURE() << name << ": item \"" << it.what << "\" at " << it.offset << "\n  got  " << hex(a)
                          << "\n  want " << hex(b);
            return;  // later offsets are shifted anyway
        }
    }
    // Finds extra bytes after the last item, which the loop never looks at. A skipped item still
    // counts here, so its length must be right.
    EXPECT_EQ(got.size(), want.size()) << name;
}

// Bytes 00 to 0F whatever the argument, which makes two whole cache entries of eight bytes.
std::vector<uint8_t> sixteenBytes(const CString&) {
    std::vector<uint8_t> v;
    for (int i = 0; i < 16; ++i) v.push_back(uint8_t(i));
    return v;
}

// Pins the process-wide state that a packet is built from, so that its bytes can be compared with
// a stored file. A test changes only what its own fixture needs.
class ProxyPacket : public vtest::ServiceProfile {
protected:
    void SetUp() override {
        vtest::ServiceProfile::SetUp();
        UserAgent::setIndex(2);
        IAppContext::instance().setDSN(u"D5N");
        // With false the device values are not filled in by a background thread, which could
        // otherwise change parameters while a packet is being built.
        MRequestParams::buildDeviceParams(false);
        MCookieStore::global().open("");
        MCookieStore::global().clear();
        setCacheEntrySource(nullptr);
    }
    void TearDown() override {
        // The entry source and the proxy switch are global and would leak into the next test.
        setCacheEntrySource(nullptr);
        ProxyAddress::global().setEnabled(false);
        vtest::ServiceProfile::TearDown();
    }
    // As a member it is registered before SetUp runs and stays so until TearDown has finished.
    FixedUI ui;
};

TEST_F(ProxyPacket, AGetWithoutFieldsOrCookies) {
    MPageRequest r;
    r.url = u"http://wap.example.com/index.wml";
    r.fetchMode = 1;
    expectMatches("get", buildProxyPacket(r, false, 0).get());
}

TEST_F(ProxyPacket, APostWithFieldsAsAContinuation) {
    MUserSettings::instance().update([](UserSettingsFields& f) {
        f.egf = 1;
        f.proxy = 1;
        f.fp = 7;  // no size of its own: sent as 0
    });
    setCacheEntrySource(sixteenBytes);
    MPageRequest r;
    r.url = u"http://example.com/form";
    r.method = u"POST";  // capitals count too
    r.contentType = u"application/x-www-form-urlencoded";
    r.numberedFields.add(u"3", u"three");
    r.numberedFields.add(u"-2", u"minus");
    // One value has non-ASCII characters, spaces and an ampersand, and the other is empty, so the
    // fixture covers both encoding and a field without a value.
    r.postFields.add(u"q", u"\u4e2d\u6587 & x");
    r.postFields.add(u"empty", u"");
    expectMatches("post_fields", buildProxyPacket(r, false, 2).get());
}

TEST_F(ProxyPacket, AMultipartFormWithAFile) {
    MPageRequest r;
    r.url = u"http://example.com/upload";
    r.method = u"post";
    r.contentType = u"multipart/form-data; boundary=x";
    r.auxText = u"upload-1";
    r.postFields.add(u"file", u"photo.jpg");
    r.postFields.add(u"note", u"hi");
    r.fetchMode = 3;  // no cookie is stored for the site: no cookie items
    expectMatches("multipart_file", buildProxyPacket(r, false, 0).get());
}

TEST_F(ProxyPacket, SiteCookiesAReferrerAndTheChannelToken) {
    MUserSettings::instance().update([](UserSettingsFields& f) {
        f.option59 = 1;
        f.uw = 0;
        f.option39 = 1;
        f.zvo = 0;
        f.ps = 4;
        f.fp = 0;
        f.browseMode = 1;
    });
    IAppContext::instance().setDDN(u"DD");
    MRequestParams::set(u"imei", u"3569");
    MRequestParams::set(u"ch", u"8001");
    MRequestParams::set(u"smsno", u"+86");
    MRequestParams::set(u"carry_arg", u"c=1");
    ProxyAddress::global().setEnabled(true);
    ProxyAddress::global().setSuspended(false);
    const CString url = u"http://shop.example.com/cart/view";
    ASSERT_TRUE(MCookieStore::global().setCookie(url, u"sid=abc; Path=/"));
    // The request path /cart/view lies under both / and /cart, so both cookies apply to it.
    ASSERT_TRUE(MCookieStore::global().setCookie(url, u"lang=zh; Path=/cart"));
    MPageRequest r;
    r.url = url;
    r.fetchMode = 3;
    r.refererUrl = u"http://shop.example.com/";
    r.refererPageInfo = u"pi";
    r.refererPageInfoCopy = u"pi";
    auto packet = buildProxyPacket(r, true, 0);
    expectMatches("cookies_referer", packet.get(), "70 token");
    ASSERT_NE(packet, nullptr);
    // The token's value cannot be compared, so only its form is checked, at the place the item
    // table gives.
    for (const Item& it : items("cookies_referer"))
        if (it.what == "70 token") {
            const uint8_t* p = packet->data() + it.offset;
            EXPECT_EQ(p[0], 0x70);
            // The byte after the tag is the number's highest one, so a clear top bit means the
            // sign is not set.
            EXPECT_EQ(p[1] & 0x80, 0) << "the token is written as a non-negative number";
        }

    r.fetchMode = 1;  // other modes send no cookies, even when there are some
    auto plain = buildProxyPacket(r, false, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->text().str().find("sid=abc"), std::string::npos);
}

TEST_F(ProxyPacket, TextsPastASixteenBitCountRefuseTheRequest) {
    struct Case {
        const char* what;
        void (*change)(MPageRequest&);
    } cases[] = {
        {"url", [](MPageRequest& r) { r.url = u"http://e/" + CString(u'a', 65536 - 9); }},
        {"field value", [](MPageRequest& r) { r.postFields.add(u"text", CString(u'\u4e2d', 21846)); }},  // 65538 bytes
        {"field name", [](MPageRequest& r) { r.postFields.add(CString(u'n', 70000), u"v"); }},
        {"aux", [](MPageRequest& r) { r.auxText = CString(u'x', 65536); }},
        {"numbered value", [](MPageRequest& r) { r.numberedFields.add(u"1", CString(u'x', 65536)); }},
        {"numbered number", [](MPageRequest& r) { r.numberedFields.add(u"40000", u"v"); }},
        {"referer", [](MPageRequest& r) { r.refererUrl = u"http://e/" + CString(u'r', 65536); }},
    };
    // Each case starts from a fresh short request and makes one change, so the refusal can only
    // come from that change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MPageRequest r;
        r.url = u"http://e/";
        c.change(r);
        CString error;
        EXPECT_EQ(buildProxyPacket(r, false, 0, &error), nullptr);
        EXPECT_FALSE(error.IsEmpty());
    }
    MPageRequest fits;
    fits.url = u"http://e/" + CString(u'a', 65535 - 9);  // exactly 65535 bytes
    auto packet = buildProxyPacket(fits, false, 0);
    ASSERT_NE(packet, nullptr);
    // Tag 41 is the URL item, and FF FF is its byte count of 65535, the largest that two bytes
    // hold.
    EXPECT_NE(packet->text().str().find(std::string("\x41\xff\xff", 3)), std::string::npos);
}

// 9000 whole entries and 5 stray bytes, 72005 in all, which is more than a 16-bit count can
// express.
std::vector<uint8_t> manyEntries(const CString&) { return std::vector<uint8_t>(8 * 9000 + 5, 0xAB); }

TEST_F(ProxyPacket, TheCacheBlockKeepsTheWholeEntriesThatFit) {
    setCacheEntrySource(manyEntries);
    MPageRequest r;
    r.url = u"http://e/";
    auto packet = buildProxyPacket(r, false, 0);
    ASSERT_NE(packet, nullptr);
    const std::string s = packet->text().str();
    // 65535 / 8 leaves 8191 whole entries, and their 65528 bytes are FF F8 as a count, high byte
    // first.
    size_t at = s.find(std::string("\xF0\xFF\xF8", 3));  // 8191 entries = 65528 bytes
    ASSERT_NE(at, std::string::npos);
    // The next tag must follow directly after the 3 leading bytes and the 65528 data bytes. A
    // block cut in the middle of an entry would put something else here.
    EXPECT_EQ(s.substr(at + 3 + 65528, 1), "\x71");
}

TEST_F(ProxyPacket, TheServiceDoubleDecodesAPacketPostedByCurl) {
    vtest::ServicePeer peer;
    VORLA_START_PEER(peer);
    if (vtest::findProgram("curl").empty()) GTEST_SKIP() << "curl is not installed";
    MPageRequest r;
    r.url = u"http://example.com/form";
    r.method = u"post";
    r.postFields.add(u"q", u"v");
    auto packet = buildProxyPacket(r, true, 3);
    ASSERT_NE(packet, nullptr);
    vtest::TempDir dir("vorla-packet");
    vtest::writeFile(dir.file("packet.bin"), packet->text().str());
    // A broken packet too: the double must refuse an unknown tag.
    std::string broken = packet->text().str();
    // Two bytes from the end is a place where the decoder expects a tag, so 99 is read as one and
    // not as part of some item's data.
    broken.insert(broken.size() - 2, "\x99");
    vtest::writeFile(dir.file("broken.bin"), broken);
    for (const char* f : {"packet.bin", "broken.bin"}) {
        // --data-binary sends the file unchanged, where plain -d would strip line breaks. Without
        // -f curl returns 0 even for an HTTP error status, so a refused packet does not fail the
        // command.
        std::string cmd = "curl -s -o /dev/null --max-time 20 -H 'Content-Type: application/xml' --data-binary @" +
                          dir.file(f) + " '" + peer.url("/proxy/x?zvid=") + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    auto recs = peer.records();
    // Records come in the order of the posts: the good packet first, the broken one second.
    ASSERT_EQ(recs.size(), 2u);
    ASSERT_TRUE(recs[0].ok) << recs[0].error;
    EXPECT_EQ(recs[0].get("item.41"), "http://example.com/form");
    EXPECT_EQ(recs[0].get("item.42"), "1");
    EXPECT_EQ(recs[0].get("item.48"), "q=v");
    EXPECT_EQ(recs[0].get("item.45"), "3");
    // Only its presence is checked, because the token is random.
    EXPECT_TRUE(recs[0].has("item.70"));
    // Item 53 occurs once for each parameter, and the order counts. The two device ids are sent
    // even though they have no value.
    EXPECT_EQ(recs[0].all("item.53"),
              (std::vector<std::string>{"bid=999", "pfid=35", "bseq=09080112", "imei=", "imsi="}));
    EXPECT_FALSE(recs[1].ok);
    EXPECT_NE(recs[1].error.find("unknown tag 99"), std::string::npos) << recs[1].error;
}

}  // namespace
