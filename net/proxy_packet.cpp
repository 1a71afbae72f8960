/*
 * Builds the binary request packet sent to the service: four head bytes, then items that each
 * start with a tag byte. The value after a tag is a byte, a big-endian 16-bit or 32-bit number, or
 * one or more strings with a 16-bit length in front. buildProxyPacket draws the values from the
 * settings, the application context, the shared request parameters and the request itself, and
 * writes them through PacketWriter. The writer keeps going after an item that is too long, so the
 * outcome is known only at the final ok() check, and a failed packet comes back as null.
 */
#include "net/proxy_packet.h"
#include "profile/user_settings.h"

#include <atomic>
#include <random>

#include "net/cookies.h"
#include "net/http_request_info.h"
#include "net/request_params.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "net/user_agent.h"
#include "platform/clock.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/string_utils.h"

namespace {

std::atomic<CacheEntrySource> gCacheSource{nullptr};

// The largest length the unsigned 16-bit prefix can express.
constexpr int kMaxCount = 65535;

// Writes items and remembers the first one that did not fit.
class PacketWriter {
public:
    explicit PacketWriter(MOutputStream& out) : out_(out) {}
    bool ok() const { return error_.IsEmpty(); }
    const CString& error() const { return error_; }

    void tag(int t) { out_.writeByte(t); }
    void b(int v) { out_.writeByte(v); }
    void n(int v) { out_.writeInt16BE(v); }
    void i(int32_t v) { out_.writeInt32BE(v); }
    void s(const char* item, const std::string& bytes) { counted(item, bytes.data(), bytes.size()); }
    void u(const char* item, const CString& text) { s(item, text.toUtf8()); }
    void d(const char* item, const uint8_t* bytes, size_t size) { counted(item, bytes, size); }

private:
    // Writes the length, then the bytes. Only the first oversized item is recorded, so the error
    // names the item that caused the refusal even if later ones are too long as well.
    void counted(const char* item, const void* bytes, size_t size) {
        if (size > size_t(kMaxCount)) {
            if (ok()) error_ = CString::formatted(u"%S is %d bytes, more than a packet item holds", item, int(size));
            size = 0;  // keeps the writer going; the packet is dropped anyway
        }
        out_.writeInt16BE(int(size));
        if (size) out_.write(bytes, int(size));
    }
    MOutputStream& out_;
    CString error_;
};

// A setting outside 1 to 5 maps to 0. The caller leaves out item 0x34 only when the setting itself
// is 0, so a value such as 7 still sends the item, with size 0.
int fpSize(int fp) {
    switch (fp) {
    case 1: return 8;
    case 2: return 15;
    case 3: return 50;
    case 4: return 100;
    case 5: return 200;
    default: return 0;
    }
}

}  // namespace

// May be called while packets are being built on other threads. With a null source the adaptive
// mode still writes its cache item, with length 0.
void setCacheEntrySource(CacheEntrySource source) { gCacheSource.store(source); }

// The capability word's bits. Settings bytes 39 and 59 have no meaning to
// the program beyond the bit each one sets here.
namespace capability {
constexpr int kBase = 0x01;         // always
constexpr int kOption59 = 0x02;     // settings byte 59 (option59) set
constexpr int kDirectHosts = 0x04;  // `uw` set: the direct-host list loads directly
constexpr int kOption39 = 0x08;     // settings byte 39 (option39) set
constexpr int kZvoOff = 0x10;       // `zvo` is 0
constexpr int kAlways = 0x40;
}  // namespace capability

// The result travels in a single byte, so a new bit must stay below 0x100. With option59 and uw
// set, option39 clear and zvo non-zero, the result is 0x41 | 0x02 | 0x04 = 0x47.
int packetCapabilityBits() {
    const UserSettingsFields st = MUserSettings::instance().fields();
    int bits = capability::kBase | capability::kAlways;
    if (st.option59) bits |= capability::kOption59;
    if (st.uw) bits |= capability::kDirectHosts;
    if (st.option39) bits |= capability::kOption39;
    if (st.zvo == 0) bits |= capability::kZvoOff;
    return bits;
}

// The parts share no bits, so adding them equals OR-ing them. With the platform flag clear and a
// proxy in use the sum is 6 + 0x278 + 0x80 = 0x2FE, which needs more than a byte and so goes out
// as a 32-bit item.
int packetTransportBits() {
    int bits = IUIApp::instance().isPlatformFlagSet() ? 4 : 6;
    bits += 0x78 + 0x200;
    if (ProxyAddress::global().inUse()) bits += 0x80;
    return bits;
}

// Returns the finished stream, or null when a numbered field is out of range or a string is too
// long. error may be null; it is written only on failure.
std::unique_ptr<MOutputStream> buildProxyPacket(const MPageRequest& request, bool wantChannel, int remain,
                                                CString* error) {
    const UserSettingsFields st = MUserSettings::instance().fields();
    IAppContext& context = IAppContext::instance();
    IUIApp& app = IUIApp::instance();
    const NameValueList params = MRequestParams::global().snapshot();

    auto out = std::make_unique<MOutputStream>(1024);
    PacketWriter w(*out);
    const uint8_t head[4] = {0x04, 0x00, 0x0F, 0x01};
    out->write(head, 4);
    w.tag(0x11), w.s("version", "6.7.0.32");
    w.tag(0x12), w.b(5);
    w.tag(0x13), w.u("DSN", context.dsn());
    CString ddn = context.ddn();
    // The comma keeps the tag and its value in one statement, so the condition covers both.
    // Splitting them with a semicolon would write the value without its tag.
    if (!ddn.IsEmpty()) w.tag(0x15), w.u("DDN", ddn);
    CString ssid1 = context.serverConfig().ssid1();
    if (!ssid1.IsEmpty()) w.tag(0x21), w.u("ssid1", ssid1);
    w.tag(0x22), w.n(app.getLayoutWidth() - 6);
    w.tag(0x23), w.n(app.getViewHeight());
    w.tag(0x24), w.u("user agent", UserAgent::row(-1));
    w.tag(0x25), w.b(st.egf ? 3 : 11);
    w.tag(0x31), w.b(packetCapabilityBits());
    w.tag(0x32), w.b(st.ps & 0xFF);
    w.tag(0x33), w.b(0x41);
    w.tag(0x72), w.i(request.refererPageInfoCopy.IsEmpty() ? 0 : 1);
    int fp = st.fp;
    if (fp != 0) w.tag(0x34), w.n(fpSize(fp));
    w.tag(0x35), w.b(st.browseMode & 0xFF);
    w.tag(0x36), w.u("font signature", app.fontMetricSignature());
    if (!request.url.IsEmpty()) w.tag(0x41), w.u("URL", request.url);
    if (request.method.CompareNoCase(u"post") == 0) w.tag(0x42), w.b(1);
    if (request.contentType.Find(u"multipart/form-data") >= 0) w.tag(0x43), w.b(1);
    if (!request.auxText.IsEmpty()) w.tag(0x44), w.u("aux text", request.auxText);
    // Only this mode sends the site's cookies along, one 0x46 item for each cookie the store
    // returns for the URL.
    if (request.fetchMode == fetch_mode::kProxiedCookies) {
        for (const MCookie& c : MCookieStore::global().cookiesFor(request.url)) {
            CString text = CString::formatted(u"%s=%s;domain=%s;path=%s", c.name.c_str(), c.value.c_str(),
                                              c.domain.c_str(), c.path.c_str());
            w.tag(0x46), w.u("cookie", text);
        }
    }
    for (int k = 0; k < request.numberedFields.count(); ++k) {
        int32_t number = wtol(request.numberedFields.nameAt(k).view());
        // The number is written as 16 bits, so 40000 would go out with the same bytes as -25536.
        // The request is refused at once instead of naming a different field.
        if (number < -32768 || number > 32767) {
            if (error) *error = u"a numbered field's number does not fit 16 bits";
            MLog::instance()->printf(u"packet: numbered field %d out of range, request refused\n", number);
            return nullptr;
        }
        w.tag(0x47), w.n(number), w.u("numbered field", request.numberedFields.valueAt(k));
    }
    for (int k = 0; k < request.postFields.count(); ++k) {
        // One tag covers two counted strings, the name and then its value, so a reader must take
        // both before it expects the next tag.
        w.tag(0x48), w.u("field name", request.postFields.nameAt(k)), w.u("field value", request.postFields.valueAt(k));
    }
    w.tag(0x49), w.u("referer page info", request.refererPageInfo);
    // The service fetches the page for us: it gets the Referer a direct
    // request would carry.
    w.tag(0x4B), w.u("referer", refererToSend(request.refererUrl, request.url));
    w.tag(0x4C), w.u("ext", context.ext());
    w.tag(0x53), w.s("name", "bid"), w.u("bid", params.getOrEmpty(u"bid"));
    w.tag(0x53), w.s("name", "pfid"), w.u("pfid", params.getOrEmpty(u"pfid"));
    w.tag(0x53), w.s("name", "bseq"), w.s("bseq", "09080112");
    for (const char* key : {"imei", "ch", "imsi", "smsno"}) {
        // A parameter that is absent from the snapshot gets no item, whereas bid and pfid above
        // are written in every packet.
        const CString* v = params.get(CString::fromUtf8(key));
        if (v) w.tag(0x53), w.s("name", key), w.u(key, *v);
    }
    // Items 35 to 37 (position and cell): this build has no source that
    // reports a fix, so they are never written.
    if (const CString* carry = params.get(u"carry_arg")) w.tag(0xD1), w.u("carry argument", *carry);
    if (wantChannel) {
        std::minstd_rand generator(platform::tickCount());
        // minstd_rand yields 1 to 2147483646, so the token is never zero and fits a signed 32-bit
        // item.
        int64_t token = int64_t(int32_t(generator()));
        w.tag(0x70), w.i(int32_t(token < 0 ? -token : token));
    }
    if (st.proxy) w.tag(0xD0), w.s("marker", "default1");
    if (st.browseMode == kBrowseAdaptive) {
        std::vector<uint8_t> entries;
        // The pointer is loaded once, so the test and the call use the same source even if
        // setCacheEntrySource runs in between.
        if (CacheEntrySource source = gCacheSource.load()) entries = source(request.url);
        // Entries are 8 bytes each, and a partial one at the end is dropped: 20 bytes become 16.
        size_t whole = entries.size() / 8 * 8;
        if (whole > size_t(kMaxCount)) {
            MLog::instance()->printf(u"packet: %d cache entries, the first %d sent\n", int(whole / 8), kMaxCount / 8);
            // Trims to 8191 entries, 65528 bytes, the most whole entries a counted item can hold.
            // Without this the writer would take the list as too long and the whole packet would
            // be refused.
            whole = size_t(kMaxCount) / 8 * 8;
        }
        w.tag(0xF0), w.d("cache entries", entries.data(), whole);
    }
    w.tag(0x71), w.i(packetTransportBits());
    if (remain != 0) w.tag(0x45), w.b(remain & 0xFF);
    w.tag(0x14), w.b(0);
    // An oversized item was written with length 0, so the stream is well formed but lacks data. It
    // must not be returned, and the unique_ptr frees it here.
    if (!w.ok()) {
        if (error) *error = w.error();
        MLog::instance()->printf(u"packet: %s; request refused\n", w.error().c_str());
        return nullptr;
    }
    return out;
}
