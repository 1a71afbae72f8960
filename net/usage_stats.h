// Usage statistics: sites visited by host, named feature uses, SMS and
// telephone links followed, counted in memory and sent to the service's
// statistics endpoint as a small XML document, at most once a day or at
// once when 40 events have gathered.
//
// Counting happens on the UI and job threads under the object's lock; the
// document is built under it too, then a new MStatsThread posts its own copy
// (the answer is not used). Hosts and feature keys come from pages, so the
// document escapes them like every attribute value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/cstring.h"
#include "support/ref_data.h"
#include "support/stream.h"

class MUsageStats {
public:
    static constexpr int kFlushEvents = 40;

    MUsageStats();
    // Saves the WAP counters.
    ~MUsageStats();

    // The application's instance.
    static MUsageStats& instance();

    void addSmsCount(int n);
    void addTelCount(int n);
    // One visit of the URL's host ("http://" is assumed without a scheme).
    void recordHost(const CString& url);
    // One use of the feature.
    void setFlag(const CString& key);
    // Sends the gathered counts when 40 events have gathered, or on the
    // first event of a new day once a document was sent.
    void flush();
    // The upload body: DSN "|" time stamp "|" scrambled XML; null when
    // there is nothing to send.
    std::unique_ptr<MOutputStream> buildSyncXml();

    // The statistics endpoint: the service's (an assignment reply names it,
    // kept in the record kEndpointRecord), else the deployment's. Empty:
    // nothing is gathered and nothing posted.
    static constexpr const char16_t* kEndpointRecord = u"STATSURL";
    static void setEndpoint(const CString& url);
    static CString endpoint();

    // The WAP counters, kept in the record store across runs.
    void load();
    void save();
    void addWapLoad(int64_t connectMs, int64_t loadMs);

    // Test hooks: the day number source, and the documents started so far.
    void setDayFunction(int (*today)()) { today_ = today; }
    int documentsSent() const { return documents_; }
    int eventCount();

private:
    void flushLocked();

    std::mutex lock_;
    int lastFlushDay_ = 0;
    int telCount_ = 0;
    int smsCount_ = 0;
    std::map<CString, int> hosts_;
    std::map<CString, int> features_;
    int eventCount_ = 0;
    int64_t wapConTime_ = 0, wapLoadTime_ = 0, wapCount_ = 0, wapCountEx_ = 0;
    int (*today_)() = nullptr;
    int documents_ = 0;
};

// Posts one statistics document and releases itself.
class MStatsThread : public tovalib::MRefThread {
public:
    MStatsThread(const CString& url, std::unique_ptr<MOutputStream> body) : url_(url), body_(std::move(body)) {}
    void run() override;

private:
    CString url_;
    std::unique_ptr<MOutputStream> body_;
};
