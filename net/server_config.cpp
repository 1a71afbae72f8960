/*
 * Finds out which server page requests should use and keeps the settings that come with the
 * answer. currentServer is the entry point: it decides from the network type, noted failures and a
 * request count whether the known server still holds, and if not has assignIfNeeded ask the
 * assignment servers in turn through exchangeAssign. A usable reply updates the members, the
 * request parameters, the stored records and the user settings, and may lead on to
 * phoneNumberExchange. The members share one recursive lock, because these methods call each other
 * while holding it.
 */
#include "net/server_config.h"
#include "profile/user_settings.h"

#include <atomic>
#include <memory>

#include "net/http_connection.h"
#include "net/request_params.h"
#include "net/server_param_store.h"
#include "net/service_context.h"
#include "net/usage_stats.h"
#include "support/log.h"
#include "support/reg_data_store.h"
#include "support/stream.h"
#include "support/string_utils.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

// Atomic because the source may be set while another thread asks for the type; with no source the
// type is 0.
std::atomic<int (*)()> gNetworkType{nullptr};
std::mutex gBuiltInLock;
CString gBuiltInAssign, gBuiltInDefault;

int networkTypeNow() {
    int (*f)() = gNetworkType.load();
    return f ? f() : 0;
}

// A server address from the service: printable, no blanks, with a host.
bool isUsableServer(const CString& url) {
    // Blanks and control characters are refused along with empty or over-long text, then the
    // address must parse to one with a host.
    if (url.IsEmpty() || url.GetLength() > 2048) return false;
    for (char16_t c : url.view())
        if (c <= 0x20 || c == 0x7F) return false;
    return !Url::fromString(url).host.IsEmpty();
}

}  // namespace

MServerConfig::MServerConfig() = default;

void MServerConfig::setNetworkTypeSource(int (*source)()) { gNetworkType.store(source); }

void MServerConfig::setBuiltInServers(const CString& assignServer, const CString& defaultServer) {
    std::lock_guard<std::mutex> g(gBuiltInLock);
    gBuiltInAssign = assignServer;
    gBuiltInDefault = defaultServer;
}

void MServerConfig::loadDefaults() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    {
        // Taken inside lock_; code that needs both locks has to keep this order to avoid a
        // deadlock.
        std::lock_guard<std::mutex> b(gBuiltInLock);
        if (!gBuiltInAssign.IsEmpty()) assignServers_.push_back(gBuiltInAssign);
        defaultServer_ = gBuiltInDefault;
    }
    if (IDataStore* db = IDataStore::global()) {
        CString v;
        // The stored index is not checked against the list here; current and assignIfNeeded check
        // the range when they use it.
        if (db->getString(u"CDU", v)) assignIndex_ = wtol(v.view());
        if (db->getString(u"MID1", v)) currentServer_ = v;
    }
}

bool MServerConfig::configured() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return !assignServers_.empty() || !currentServer_.IsEmpty() || !defaultServer_.IsEmpty();
}

void MServerConfig::setSingleServer(const CString& url) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    assignServers_.assign(1, url);
    assignIndex_ = 0;
}

void MServerConfig::setAssignServers(const std::vector<CString>& urls) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The index stays as it was. If it lies beyond the new list, current falls back to the first
    // entry.
    assignServers_ = urls;
}

// Gives the assignment server to ask, not the server for page requests, which currentServer
// returns.
CString MServerConfig::current() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (assignServers_.empty()) return CString();
    if (assignIndex_ > 0 && assignIndex_ < int(assignServers_.size())) return assignServers_[size_t(assignIndex_)];
    return assignServers_[0];
}

void MServerConfig::reset() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // An empty server makes the next currentServer call try a new assignment.
    currentServer_.Empty();
    failureCount_ = 0;
}

void MServerConfig::noteFailure() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    failureCount_ += 1;
}

CString MServerConfig::currentServer(MZoneListener* observer) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Counts calls until an assignment is tried. exchangeAssign then sets -1, which this line
    // leaves alone until a change of network type starts again from 0.
    if (requestCount_ >= 0) requestCount_++;
    const uint8_t type = uint8_t(networkTypeNow());
    if (type != networkType_) {
        requestCount_ = 0;
        // A server assigned for one network type is not kept for another; emptying it brings on an
        // assignment in this same call.
        currentServer_.Empty();
        networkType_ = type;
    }
    if (failureCount_ >= 1) {
        failureCount_ = 0;
        // One noted failure is enough to give the server up. It is remembered so that the next
        // exchange can name it as last_server and ask for a different one.
        lastServer_ = currentServer_;
        currentServer_.Empty();
    }
    // The second counted call asks even when a server is known, so one restored from the store is
    // confirmed or replaced early on.
    if (currentServer_.IsEmpty() || requestCount_ == 2) {
        if (assignIfNeeded(observer))
            if (IDataStore* db = IDataStore::global()) db->setString(u"MID1", currentServer_);
    }
    // The default is kept as the current server but not stored under "MID1". Later calls return it
    // without asking again until a failure, a reset, a change of network type or the second
    // counted call.
    if (currentServer_.IsEmpty()) currentServer_ = defaultServer_;
    return currentServer_;
}

int MServerConfig::assignIfNeeded(MZoneListener* observer) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const int count = int(assignServers_.size());
    auto succeeded = [&](int i) {
        assignIndex_ = i;
        if (IDataStore* db = IDataStore::global()) db->setString(u"CDU", CString::formatted(u"%d", i));
        return 1;
    };
    // The index that worked last is tried first, then the others in list order: with three servers
    // and index 1 the order is 1, 0, 2. If all fail the index stays unchanged.
    int first = -1;
    if (assignIndex_ >= 0 && assignIndex_ < count) {
        first = assignIndex_;
        if (exchangeAssign(observer, assignServers_[size_t(first)])) return succeeded(first);
    }
    for (int i = 0; i < count; ++i)
        if (i != first && exchangeAssign(observer, assignServers_[size_t(i)])) return succeeded(i);
    return 0;
}

CString MServerConfig::normalizeAssign(const CString& value) {
    CString v = value;
    // The first comma separates the port: "host,8080" becomes "host:8080/". A comma at the very
    // start is left, and a final slash is added where missing.
    int comma = v.Find(u',');
    if (comma > 0) v.SetAt(comma, u':');
    if (!v.EndsWith(u"/")) v += u'/';
    return v;
}

CString MServerConfig::normalizePhoneServer(const CString& value) {
    CString v = value;
    int comma = v.ReverseFind(u',');
    if (comma > 0) v.SetAt(comma, u'/');
    for (int p = v.Find(u":/"); p >= 0; p = v.Find(u":/", p + 1)) {
        if (v.Mid(p, 3) != u"://") {
            v.Delete(p, 1);
            break;
        }
    }
    return v;
}

bool MServerConfig::parseReply(const uint8_t* data, int size, NameValueList& pairs) {
    // Too much data is refused as a whole, while a reply cut short still counts as parsed and
    // gives the pairs read so far.
    if (size > kMaxReplyBytes) return false;
    MByteArrayStream in(data, size, true);
    in.readNameValuePairs(pairs);  // pairs until the data ends or one is cut short
    return true;
}

CString MServerConfig::replyValue(const NameValueList& pairs, const MHttpResponseInfo& response, const char16_t* key) {
    CString v;
    // The body wins over the headers; an empty value in the body counts as absent and lets the
    // header of the same name answer.
    if (pairs.getString(key, v) && !v.IsEmpty()) return v;
    v.Empty();
    response.get(key, v);
    return v;
}

bool MServerConfig::exchangeAssign(MZoneListener* observer, const CString& url, int timeoutMs) {
    // Held during the network exchange as well, so calls from other threads that need this lock
    // wait until it ends.
    std::lock_guard<std::recursive_mutex> g(lock_);
    MOutputStream xml;
    NameValueList own;
    // A count of -1 means an assignment was tried before. Otherwise last_server is not added to
    // the list, and writeXmlAttribute leaves the attribute out.
    if (requestCount_ == -1) {
        own.add(u"last_server", lastServer_);
        own.add(u"reassign", lastServer_.IsEmpty() ? u"false" : u"true");
    } else {
        own.add(u"reassign", u"false");
    }
    own.add(u"newserver", CString::formatted(u"%d", int(MUserSettings::instance().fields().newServer)));
    // Set before anything is sent, so an exchange that fails also ends the counting.
    requestCount_ = -1;
    xml.write("<assign", -1);
    for (const char* a : {"last_server", "reassign", "newserver"}) writeXmlAttribute(own, xml, a, CString::fromUtf8(a));
    NameValueList params = MRequestParams::global().snapshot();
    // Pairs each attribute name with its parameter key, which often differs: "cua" is sent as
    // "useragent". Parameters not set yet, such as "ssid1" before the first phone number exchange,
    // are left out.
    static const struct {
        const char* attribute;
        const char16_t* key;
    } kAttributes[] = {{"sn", u"sn"},     {"useragent", u"cua"}, {"platform", u"platform"}, {"version", u"ver"},
                       {"m_bid", u"bid"}, {"m_pfid", u"pfid"},   {"m_bseq", u"bseq"},       {"m_ch", u"ch"},
                       {"m_ss", u"ss"},   {"m_imei", u"imei"},   {"m_dn", u"dn"},           {"m_ssid1", u"ssid1"}};
    for (const auto& a : kAttributes) writeXmlAttribute(params, xml, a.attribute, a.key);
    if (networkType_ != 0) xml.write(" netname=\"wifi\"", -1);
    xml.write("/>", -1);

    std::unique_ptr<MHttpConnection> c(newSocketConnection());
    if (!c) return false;
    MHttpRequestInfo request;
    request.url = url;
    request.timeout = timeoutMs;
    request.collectHeaders = true;  // the keys may come as response headers
    MHttpResponseInfo response;
    if (!c->execute(observer, &request, &response, &xml) || response.status != 200) {
        MLog::instance()->printf(u"assignment: %s answered %d\n", url.c_str(), response.status);
        return false;
    }
    ByteBuffer body;
    NameValueList pairs;
    // The limit applies while the body is being read, so a huge answer is not collected first and
    // measured afterwards.
    if (!c->copyTo(body, kMaxReplyBytes) || !parseReply(body.data(), body.size(), pairs)) return false;

    CString assign = replyValue(pairs, response, u"assign");
    if (assign.IsEmpty()) return false;
    assign = normalizeAssign(assign);
    if (!isUsableServer(assign)) {
        MLog::instance()->printf(u"assignment: unusable server \"%s\"\n", assign.c_str());
        return false;
    }
    // Only a reply that assigns a server changes what is kept.
    phoneNumberServer_ = normalizePhoneServer(replyValue(pairs, response, u"phone-number-server"));
    // This address and the phone number server are replaced even by an empty value. The settings
    // below keep their old value when the reply does not name them.
    proxyAddress_ = replyValue(pairs, response, u"zvproxy_addr");
    CString v = replyValue(pairs, response, u"carry_arg");
    if (!v.IsEmpty()) MRequestParams::set(u"carry_arg", v);
    v = replyValue(pairs, response, u"use-https-connection");
    // Exactly "1" turns the channel on; any other text that is not empty turns it off.
    if (!v.IsEmpty()) useHttpsChannel_ = v == u"1";
    v = replyValue(pairs, response, u"https-noop-interval");
    if (!v.IsEmpty()) httpsNoopInterval_ = wtol(v.view());
    v = replyValue(pairs, response, kUpdateUrlKey);
    if (!v.IsEmpty())
        if (IDataStore* db = IDataStore::global()) db->setString(u"DBKEY_UPDATA_URL", v);
    v = replyValue(pairs, response, kUpdateDaysKey);
    if (!v.IsEmpty()) {
        const auto days = uint32_t(wtol(v.view()));
        MUserSettings::instance().update([days](UserSettingsFields& f) { f.updateDays = days; });
        MUserSettings::instance().save();
    }
    v = replyValue(pairs, response, kStatsUrlKey);
    if (!v.IsEmpty()) {
        // Stored under its record and also handed to the running statistics, which therefore use
        // the new address at once.
        if (IDataStore* db = IDataStore::global()) db->setString(MUsageStats::kEndpointRecord, v);
        MUsageStats::setEndpoint(v);
    }
    v = replyValue(pairs, response, kSiteSeedKey);
    if (!v.IsEmpty()) MServerParamStore::instance().seedSite(v);
    currentServer_ = assign;
    // Runs last, with the new server already in place. Its outcome does not change the result,
    // since the assignment itself has succeeded.
    if (!phoneNumberServer_.IsEmpty()) phoneNumberExchange();
    return true;
}

void MServerConfig::phoneNumberExchange() {
    CString url;
    {
        // The address is copied under the lock and the exchange runs on the copy, so a direct call
        // does not hold the lock while it waits for the network. When exchangeAssign calls, its
        // own hold on the lock remains.
        std::lock_guard<std::recursive_mutex> g(lock_);
        url = phoneNumberServer_;
    }
    if (url.IsEmpty()) return;
    std::unique_ptr<MHttpConnection> c(newSocketConnection());
    if (!c) return;
    MHttpRequestInfo request;
    request.url = url;
    request.collectHeaders = true;
    request.requestKind = request_kind::kTimedExchange;
    MHttpResponseInfo response;
    if (!c->execute(nullptr, &request, &response, nullptr) || response.status != 200) return;
    ByteBuffer body;
    NameValueList pairs;
    // A body that is too large or cannot be read is not the end: the id may still come as a
    // response header.
    if (c->copyTo(body, kMaxReplyBytes)) parseReply(body.data(), body.size(), pairs);
    CString id;
    pairs.getString(u"ssid1", id);
    if (id.IsEmpty()) response.get(u"ssid1", id);
    if (id.IsEmpty()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    ssid1_ = id;
    // From the parameter list the id goes out as "m_ssid1" with the next assignment request.
    MRequestParams::set(u"ssid1", id);
}

// Each getter returns by value: the copy is made before the guard lets go, so the caller never
// holds a reference to a member that another thread may change.
#define LOCKED_GET(Type, name, member)                  \
    Type MServerConfig::name() {                        \
        std::lock_guard<std::recursive_mutex> g(lock_); \
        return member;                                  \
    }
LOCKED_GET(CString, ssid1, ssid1_)
LOCKED_GET(CString, proxyAddress, proxyAddress_)
LOCKED_GET(CString, phoneNumberServer, phoneNumberServer_)
LOCKED_GET(CString, lastServer, lastServer_)
LOCKED_GET(bool, useHttpsChannel, useHttpsChannel_)
LOCKED_GET(int, httpsNoopInterval, httpsNoopInterval_)
LOCKED_GET(int, requestCount, requestCount_)
LOCKED_GET(int, failureCount, failureCount_)
LOCKED_GET(int, assignIndex, assignIndex_)
#undef LOCKED_GET

void MServerConfig::setUseHttpsChannel(bool on) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    useHttpsChannel_ = on;
}

void MServerConfig::setDefaultServer(const CString& url) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A current server already chosen is not affected; the default comes in when currentServer
    // finds none.
    defaultServer_ = url;
}
