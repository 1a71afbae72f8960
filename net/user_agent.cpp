// The user-agent table, the operator proxy address and the exchange
// statistics.
//
// Row 1 of the table is read from the record store once and cached under a
// lock; the selected row is an atomic. The kind-1 log keeps only its last
// entries, so it cannot grow for the life of the process.
#include "net/user_agent.h"

#include <atomic>
#include <cstring>

#include "platform/registry.h"

namespace {

struct Row {
    const char16_t* label;
    const char16_t* text;
};

// The position in the table is the row number that setIndex() stores and row() takes, and the code
// tests for row 1 by number, so new rows belong at the end, with kRows raised to match.
const Row kTable[UserAgent::kRows] = {
    {u"Empty", u""},
    {u"Default UA", nullptr},  // built from the record store
    {u"PPC IE 320*240", u"Mozilla/4.0 (compatible; MSIE 4.01; Windows CE; PPC; 240x320)"},
    {u"SP IE 176*200", u"Mozilla/4.0 (compatible; MSIE 4.01; Windows CE; Smartphone; 176x220)"},
    {u"OpenWave", u"Openwave"},
    {u"Opera", u"Mozilla/6.0 (compatible; MSIE 6.0; ) Opera"},
    {u"OMA Download UA", u"NokiaN73 VORLA/6.0"},
};

std::atomic<int> gIndex{0};
std::mutex gDefaultLock;
bool gDefaultBuilt = false;
CString gDefault;

// Check and build happen under one lock, so two threads asking first at the same moment still read
// the store once. buildDefault() must not take gDefaultLock itself, since std::mutex cannot be
// locked twice by one thread.
CString defaultRow() {
    std::lock_guard<std::mutex> g(gDefaultLock);
    if (!gDefaultBuilt) {
        gDefault = UserAgent::buildDefault();
        gDefaultBuilt = true;
    }
    return gDefault;
}

}  // namespace

void UserAgent::setIndex(int i) {
    // An index out of range leaves the earlier selection in place, so index() stays within 0 to 6
    // and can be used on the table unchecked.
    if (i >= 0 && i < kRows) gIndex.store(i);
}

int UserAgent::index() { return gIndex.load(); }

CString UserAgent::row(int i) {
    if (i < 0) i = index();
    if (i >= kRows) return CString();
    if (i == 1) return defaultRow();
    return CString(kTable[i].text);
}

CString UserAgent::label(int i) {
    if (i < 0) i = index();
    if (i >= kRows) return CString();
    // Asking for a label does not trigger the build: row 1 reads "Phone UA" until row(1) has run,
    // then "Default UA" from the table.
    if (i == 1) {
        std::lock_guard<std::mutex> g(gDefaultLock);
        if (!gDefaultBuilt) return CString(u"Phone UA");
    }
    return CString(kTable[i].label);
}

CString UserAgent::headerLine(int r) {
    CString text = row(r);
    // Row 0 has an empty text, so selecting it yields no header line at all instead of a header
    // without a value.
    if (text.IsEmpty()) return CString();
    return u"User-Agent: " + text;
}

CString UserAgent::buildDefault() {
    CString value;
    platform::RegistryKey key;
    // A key that cannot be opened leaves the value empty, which ends in the same plain
    // "Mozilla/4.0" as an empty value. A stored "Abc/1" gives "Abc/1 Mozilla/4.0".
    if (key.open(platform::RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB")) key.getString(u"default", value);
    if (value.IsEmpty()) return CString(u"Mozilla/4.0");
    if (value.StartsWith(u"Mozilla")) return value;
    return value + u" Mozilla/4.0";
}

void UserAgent::resetDefault() {
    std::lock_guard<std::mutex> g(gDefaultLock);
    gDefaultBuilt = false;
    gDefault.Empty();
}

// ---- proxy ----

ProxyAddress& ProxyAddress::global() {
    static ProxyAddress p;
    return p;
}

void ProxyAddress::setHost(const char* text) {
    std::lock_guard<std::mutex> g(m_);
    if (!text) {
        // Null resets host and port together but leaves the enabled and suspended switches as they
        // were.
        s_.host = kDefaultHost;
        s_.port = 80;
        return;
    }
    // Any host name the resolver could take (the device kept only 15
    // characters, which cut longer names into other hosts).
    size_t n = strnlen(text, kMaxHost + 1);
    // The count stops at kMaxHost + 1, so a text of 254 characters or more gives 254 and is
    // refused without being scanned to its end.
    if (n >= 1 && n <= kMaxHost) s_.host = text;
}

void ProxyAddress::setPort(int port) {
    std::lock_guard<std::mutex> g(m_);
    if (port > 0 && port <= 65535) s_.port = port;
}

void ProxyAddress::setEnabled(bool on) {
    std::lock_guard<std::mutex> g(m_);
    s_.enabled = on;
}

void ProxyAddress::setSuspended(bool on) {
    std::lock_guard<std::mutex> g(m_);
    s_.suspended = on;
}

bool ProxyAddress::inUse() const {
    std::lock_guard<std::mutex> g(m_);
    return s_.inUse();
}

ProxyAddress::Snapshot ProxyAddress::snapshot() const {
    std::lock_guard<std::mutex> g(m_);
    return s_;
}

// ---- statistics ----

NetStats& NetStats::global() {
    static NetStats s;
    return s;
}

void NetStats::reset() {
    std::lock_guard<std::mutex> g(m_);
    // Only the log is carried over. kind1Entries_ lives outside d_ and is not reset either, so it
    // still matches the number of entries in the log.
    CStringA log = d_.kind1Log;
    d_ = NetStatsData();
    d_.kind1Log = log;
}

void NetStats::add(int64_t ms) {
    std::lock_guard<std::mutex> g(m_);
    d_.totalTime += ms;
    d_.totalCount += 1;
}

void NetStats::addSample(int kind, int64_t ms) {
    std::lock_guard<std::mutex> g(m_);
    switch (kind) {
    case 1: {
        d_.kind1Time += ms;
        d_.kind1Count += 1;
        CStringA entry;
        // Whole tenths, rounded down: 1234 ms is logged as "12|".
        entry.Format("%d|", int(ms / 100));
        d_.kind1Log += entry;
        if (++kind1Entries_ > kKind1LogEntries) {
            // Drop the oldest entry.
            int bar = d_.kind1Log.Find('|');
            // With "3|12|7|" the first bar is at 1, so "12|7|" remains. Each entry ends in exactly
            // one bar, which keeps the count and the text in step.
            d_.kind1Log = d_.kind1Log.Mid(bar + 1);
            --kind1Entries_;
        }
        break;
    }
    case 2:
        d_.kind2Time += ms;
        d_.kind2Count += 1;
        break;
    case 3:
        d_.kind3Last = ms;
        d_.kind3Time += ms;
        d_.kind3Count += 1;
        break;
    default: break;
    }
}

void NetStats::setStateWait(int64_t ms) {
    std::lock_guard<std::mutex> g(m_);
    d_.stateWait = ms;
}

void NetStats::setProbeTime(int64_t ms) {
    std::lock_guard<std::mutex> g(m_);
    d_.probeTime = ms;
}

void NetStats::loadJobCreated() {
    std::lock_guard<std::mutex> g(m_);
    d_.liveLoadJobs += 1;
}

void NetStats::loadJobDestroyed(int64_t lifetimeMs) {
    std::lock_guard<std::mutex> g(m_);
    d_.liveLoadJobs -= 1;
    d_.jobLifetime += lifetimeMs;
    d_.destroyedJobs += 1;
}

NetStatsData NetStats::snapshot() const {
    // The copy is made under the lock, so a sum and its count in one snapshot belong together.
    std::lock_guard<std::mutex> g(m_);
    return d_;
}
