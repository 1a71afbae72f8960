// Process-wide state that every HTTP exchange consults: the user-agent table
// with its selected row, the operator proxy's address with its two switches,
// and the timing statistics the transports fill.
//
// Row 1 of the user-agent table comes from the record store's "default"
// value and is built once, under a lock, on first use. The proxy address and
// the statistics are guarded by their own locks; readers take copies.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/cstring.h"

class UserAgent {
public:
    static constexpr int kRows = 7;
    // Selects row i; 7 or more (or negative) is ignored.
    static void setIndex(int i);
    static int index();
    // Row i's text; i < 0 means the selected row.
    static CString row(int i);
    // Row i's label ("Phone UA" for row 1 until it is built).
    static CString label(int i);
    // "User-Agent: " + the row's text, or "" when the text is empty.
    static CString headerLine(int row = -1);
    // Row 1's text from the record store value "default": "Mozilla/4.0" when
    // empty, the value when it starts with "Mozilla", else value + " Mozilla/4.0".
    static CString buildDefault();
    // Forgets the built row 1 (tests change the stored value).
    static void resetDefault();
};

// The operator's HTTP proxy. In use when enabled and not suspended.
class ProxyAddress {
public:
    struct Snapshot {
        bool enabled = false;
        bool suspended = false;
        CStringA host;
        int port = 80;
        bool inUse() const { return enabled && !suspended; }
    };
    static constexpr const char* kDefaultHost = "10.0.0.172";

    static ProxyAddress& global();

    static constexpr size_t kMaxHost = 253;
    // null: the default host and port 80; 1 to kMaxHost characters: the host
    // (port unchanged); any other length is ignored.
    void setHost(const char* text);
    void setPort(int port);
    void setEnabled(bool on);
    void setSuspended(bool on);
    bool inUse() const;
    Snapshot snapshot() const;

private:
    mutable std::mutex m_;
    Snapshot s_{false, false, kDefaultHost, 80};
};

// Exchange timings. Times are milliseconds; sums are 64-bit so that weeks of
// uptime do not wrap them.
struct NetStatsData {
    int64_t totalTime = 0, totalCount = 0;  // direct page-load jobs
    int64_t kind2Time = 0, kind2Count = 0;
    int64_t kind1Time = 0, kind1Count = 0;
    int64_t kind3Last = 0, kind3Time = 0, kind3Count = 0;
    int64_t stateWait = 0;  // the last network-state question
    int64_t probeTime = 0;  // the last network probe
    CStringA kind1Log;      // "%d|" per kind-1 sample in tenths of a second, the last kKind1LogEntries
    int64_t liveLoadJobs = 0;
    int64_t words1[3] = {0, 0, 0};  // filled by other parts of the program
    int64_t jobLifetime = 0, destroyedJobs = 0;
    int64_t words2[2] = {0, 0};
};

class NetStats {
public:
    static constexpr int kKind1LogEntries = 100;
    static NetStats& global();

    // Clears every counter and time (the kind-1 log stays).
    void reset();
    // A direct page-load job's duration.
    void add(int64_t ms);
    // An exchange sample by request kind 1, 2 or 3; other kinds are ignored.
    void addSample(int kind, int64_t ms);
    void setStateWait(int64_t ms);
    void setProbeTime(int64_t ms);
    void loadJobCreated();
    void loadJobDestroyed(int64_t lifetimeMs);
    // Runs f(data) under the record's lock, for the other counters.
    template <class F>
    void update(F f) {
        std::lock_guard<std::mutex> g(m_);
        f(d_);
    }
    NetStatsData snapshot() const;

private:
    mutable std::mutex m_;
    NetStatsData d_;
    int kind1Entries_ = 0;
};
