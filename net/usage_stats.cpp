/*
 * Gathers counts in memory and, when enough are there or a new day has begun, turns them into one
 * scrambled XML document that a separate thread posts. recordHost and setFlag raise eventCount_
 * and then call flushLocked; the SMS, telephone and WAP counters ride along in the next document
 * and trigger none themselves. flushLocked takes gEndpointLock while lock_ is held, so code
 * holding gEndpointLock must not take lock_.
 */
#include "net/usage_stats.h"

#include <ctime>

#include "net/http_connection.h"
#include "net/request_params.h"
#include "net/service_context.h"
#include "net/user_agent.h"
#include "support/reg_data_store.h"
#include "support/string_utils.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

std::mutex gEndpointLock;
CString gEndpoint;

CString timeStampText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's own tm, so threads that build a stamp at the same time do not
    // share localtime's static buffer.
    localtime_r(&t, &tm);
    return CString::formatted(u"%4d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                              tm.tm_min, tm.tm_sec);
}

void writeCountEntries(MOutputStream& out, const std::map<CString, int>& counts) {
    for (const auto& [name, count] : counts) {
        out.write("<nv><n>", -1);
        out.writeUtf8(htmlEscape(name.view(), true));
        out.printf("</n><v>%d</v></nv>", count);
    }
}

// The order matches the values arrays in load and save. An index must mean the same counter in all
// three, or a stored value comes back in the wrong one.
const char16_t* const kWapKeys[4] = {u"wapa", u"wapc", u"wapd", u"wapcex"};

}  // namespace

MUsageStats::MUsageStats() { load(); }

MUsageStats::~MUsageStats() { save(); }

MUsageStats& MUsageStats::instance() {
    static MUsageStats stats;
    return stats;
}

void MUsageStats::setEndpoint(const CString& url) {
    std::lock_guard<std::mutex> g(gEndpointLock);
    gEndpoint = url;
}

CString MUsageStats::endpoint() {
    std::lock_guard<std::mutex> g(gEndpointLock);
    return gEndpoint;
}

void MUsageStats::load() {
    IDataStore* db = IDataStore::global();
    if (!db) return;
    int64_t* values[4] = {&wapConTime_, &wapCount_, &wapLoadTime_, &wapCountEx_};
    std::lock_guard<std::mutex> g(lock_);
    for (int i = 0; i < 4; ++i) {
        RecordReader r;
        int64_t v = 0;
        // A record that is absent or unreadable leaves the counter as it was, 0 at construction.
        // One that is found replaces the counter, so a later load would drop what was added since
        // the last save.
        if (db->readObject(kWapKeys[i], r) && r.readInt64(v)) *values[i] = v;
    }
}

void MUsageStats::save() {
    IDataStore* db = IDataStore::global();
    if (!db) return;
    const int64_t* values[4] = {&wapConTime_, &wapCount_, &wapLoadTime_, &wapCountEx_};
    std::lock_guard<std::mutex> g(lock_);
    for (int i = 0; i < 4; ++i) {
        RecordWriter w;
        w.writeInt64(*values[i]);
        db->writeObject(kWapKeys[i], w);
    }
}

void MUsageStats::addWapLoad(int64_t connectMs, int64_t loadMs) {
    if (endpoint().IsEmpty()) return;
    std::lock_guard<std::mutex> g(lock_);
    wapConTime_ += connectMs;
    wapLoadTime_ += loadMs;
    wapCount_ += 1;
}

void MUsageStats::addSmsCount(int n) {
    if (endpoint().IsEmpty()) return;
    std::lock_guard<std::mutex> g(lock_);
    smsCount_ += n;
}

void MUsageStats::addTelCount(int n) {
    if (endpoint().IsEmpty()) return;
    std::lock_guard<std::mutex> g(lock_);
    telCount_ += n;
}

int MUsageStats::eventCount() {
    std::lock_guard<std::mutex> g(lock_);
    return eventCount_;
}

void MUsageStats::recordHost(const CString& url) {
    // With nowhere to send them, counts are not kept at all.
    if (endpoint().IsEmpty()) return;
    CString full = url.Find(u"://") < 0 ? u"http://" + url : url;
    CString host = Url::fromString(full).host;
    std::lock_guard<std::mutex> g(lock_);
    hosts_[host] += 1;
    eventCount_ += 1;
    // The event is counted first, so the one that brings the count to 40, or the first on a new
    // day, is itself in the document.
    flushLocked();
}

void MUsageStats::setFlag(const CString& key) {
    if (endpoint().IsEmpty()) return;
    std::lock_guard<std::mutex> g(lock_);
    features_[key] += 1;
    eventCount_ += 1;
    flushLocked();
}

void MUsageStats::flush() {
    std::lock_guard<std::mutex> g(lock_);
    flushLocked();
}

void MUsageStats::flushLocked() {
    const int today = today_ ? today_() : dayNumber();
    // Below 40 events only a change of day sends, and day 0 means this object has not flushed yet:
    // 39 first events wait, even past midnight, while after a flush on day 100 a single event on
    // day 101 goes out.
    if (eventCount_ < kFlushEvents && (lastFlushDay_ == 0 || lastFlushDay_ == today)) return;
    lastFlushDay_ = today;
    if (!hosts_.empty() || !features_.empty()) {
        std::unique_ptr<MOutputStream> body = buildSyncXml();
        CString url = endpoint();
        // The endpoint may have been emptied since the events were counted; the counts are then
        // dropped below without a post.
        if (body && !url.IsEmpty()) {
            url += url.Find(u'?') < 0 ? u"?dataver=m8" : u"&dataver=m8";
            auto* thread = new MStatsThread(url, std::move(body));
            thread->start();
            thread->release();  // the thread keeps its own reference while it runs
            documents_++;
        }
    }
    // Only hosts, features and the event count start over. The telephone, SMS and WAP counters
    // stay, so each document carries their running totals.
    hosts_.clear();
    features_.clear();
    eventCount_ = 0;
}

std::unique_ptr<MOutputStream> MUsageStats::buildSyncXml() {
    // Called with the lock held (flush) or by tests on an idle object.
    if (hosts_.empty() && features_.empty()) return nullptr;
    auto body = std::make_unique<MOutputStream>();
    body->writeUtf8(IAppContext::instance().dsn());
    body->writeByte('|');
    body->writeUtf8(timeStampText());
    body->writeByte('|');

    NetStatsData net = NetStats::global().snapshot();
    MOutputStream xml;
    xml.printf("<sync m_distime=\"%lld\" m_phonetime=\"%lld\" m_gprstime=\"%lld\"", (long long)net.totalTime,
               (long long)net.kind3Time, (long long)net.kind1Time);
    xml.printf(" telcount=\"%d\" smscount=\"%d\"", telCount_, smsCount_);
    xml.printf(" m_wapcontime=\"%lld\" m_waploadtime=\"%lld\" m_wapcount=\"%lld\"", (long long)wapConTime_,
               (long long)wapLoadTime_, (long long)wapCount_);
    xml.write(" m_servertime=\"", -1);
    xml.writeUtf8(htmlEscape(CString::fromUtf8(net.kind1Log.str()).view(), true));
    xml.writeByte('"');
    NameValueList params = MRequestParams::global().snapshot();
    static const struct {
        const char* attribute;
        const char16_t* key;
    } kAttributes[] = {{"sn", u"sn"},       {"m_cua", u"cua"},   {"m_ver", u"ver"},    {"m_bid", u"bid"},
                       {"m_pfid", u"pfid"}, {"m_bseq", u"bseq"}, {"m_ch", u"ch"},      {"m_ss", u"ss"},
                       {"m_imei", u"imei"}, {"m_dn", u"dn"},     {"m_ssid1", u"ssid1"}};
    for (const auto& a : kAttributes) writeXmlAttribute(params, xml, a.attribute, a.key);
    xml.write("><f>", -1);
    writeCountEntries(xml, hosts_);
    xml.write("</f><as>", -1);
    writeCountEntries(xml, features_);
    xml.write("</as></sync>", -1);

    body->writeString(scrambleText(xml.text()));
    return body;
}

void MStatsThread::run() {
    std::unique_ptr<MHttpConnection> c(newSocketConnection());
    if (!c) return;
    MHttpRequestInfo request;
    request.url = url_;
    MHttpResponseInfo response;
    // The result is not checked and nothing is retried: the counts were cleared once the thread
    // was started, so a failed post loses them.
    c->execute(nullptr, &request, &response, body_.get());
}
