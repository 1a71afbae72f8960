// One connection of a download task, on a thread of its own.
//
// It takes a free segment from its task, asks for that byte range, hands
// the bytes to the task and goes on with the next free segment, until none
// is left, three attempts on one segment failed, or it was stopped. A
// response without length or range information, and a 403 or 404, walk the
// request variants (the range; "Connection: close" alone; an open range
// with "Connection: close"; the plain request); the variant starts again at
// the range for every segment. An attempt that brought no byte counts as a
// failure and is followed by a pause that grows with the failures. "https://"
// URLs go over the socket transport, every other one over libcurl. A
// segment read to its end leaves the transport in place for the next one,
// so that its connection to the server (TCP, and TLS: the socket transport
// is made in its keep-alive mode) serves the thread's next requests; stop()
// cancels the running transport from any thread, which is also how the
// watchdog aborts a stalled read.
//
// The first connection of a download started by a link reads the link's
// own answer (the whole file) instead of asking again: segment after
// segment, as long as the next one is free and untouched; the other
// connections take segments from the back meanwhile, and where the two
// meet the answer is dropped.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "download/timeout_watchdog.h"
#include "platform/cstring.h"
#include "platform/sync.h"
#include "platform/thread.h"

class MDownloadTask;
class MHttpConnection;
class MHttpRequestInfo;
class MHttpResponseInfo;

class MHttpFetch : public std::enable_shared_from_this<MHttpFetch> {
public:
    // Bytes taken from the transport at a time: each read costs the task's
    // lock three times and every 31st saves the task's record, so reads of
    // 1000 bytes spent twice aria2c's CPU time on a loopback download; at
    // 64 KB a read takes what a loopback receive brings at once.
    static constexpr int kReadSize = 65536;
    static constexpr int kMaxErrors = 3;
    static constexpr int kFatal = 1000;
    static constexpr int kNoSpace = 6;
    // A read that fails after this long without a byte counts as a stall.
    static constexpr uint32_t kStallMs = 15000;
    static constexpr const char16_t* kAccept =
        u"Accept: application/vnd.wap.xhtml+xml,application/vnd.oma.dd+xml,multipart/mixed,text/vnd.wap.wml,"
        u"text/html,application/xhtml+xml,image/jpeg;q=0.5,image/png;q=0.5,image/gif;q=0.5,image/*;q=0.6,"
        u"video/*,audio/*,*/*;q=0.6";

    explicit MHttpFetch(std::shared_ptr<MDownloadTask> task);
    ~MHttpFetch();

    // Registers with the watchdog and starts the thread; false when the
    // thread could not start.
    bool open();
    // Asks the thread to end: no new request, the running one cancelled.
    void stop();
    // Waits for the thread (after stop); false on time-out.
    bool join(uint32_t ms);
    bool stopped() const { return stopped_.load(); }

    // The pause after a failed attempt; tests shorten it.
    static void setBackoffMs(int ms);

private:
    void threadRun();
    void fetchSegment(int segment);
    // The request variants, tried in this order.
    enum Variant {
        kRange,           // the segment's byte range
        kClose,           // "Connection: close" alone, the whole file
        kOpenRangeClose,  // an open range with "Connection: close"
        kPlain,           // the plain request, the whole file
    };
    // What one request brought.
    enum SendResult {
        kSendFailed,    // no answer (no transport, or the exchange failed)
        kNoUrl,         // the task has no address: the thread stops
        kStopped,       // stopped, or the segment is gone
        kNotFound,      // 403 or 404: the next variant may fare better
        kNoLength,      // neither a length nor a range: the next variant too
        kAnswer,        // an answer for the task to judge
        kCertRefused,   // the server's certificate was refused
        kHeadTooLarge,  // the answer's head is past the transport's caps
    };
    SendResult send(int segment, Variant variant, MHttpRequestInfo& request, MHttpResponseInfo& response);
    // What request() tells its caller.
    enum Asked { kGiveUp = -1, kRetry = 0, kReceive = 1 };
    // Asks for the segment, walking the variants from `variant` on: an
    // answer to receive, try again (the failure counted), or give up.
    Asked request(int segment, Variant& variant);
    // Bytes received in this call.
    int64_t receive(int segment, bool& cleanEnd);
    void dropConnection();
    // After a receive: keeps the transport for the next request when the
    // segment came whole and the transport can go on, else drops it.
    void keepOrDropConnection(int segment);
    void backoff();

    std::shared_ptr<MDownloadTask> task_;
    std::atomic<bool> stopped_{false};
    int errors_ = 0;
    int64_t requestPos_ = 0;
    int64_t requestEnd_ = -1;
    bool firstAnswer_ = false;  // the last send took the task's first answer
    bool rangeAsked_ = false;   // the last request carried a Range
    int64_t wholeAt_ = -1;      // the file position the open whole-file answer delivers next; -1: none

    std::mutex connectionLock_;  // guards connection_ against stop() from other threads
    MHttpConnection* connection_ = nullptr;
    bool keep_ = false;        // connection_ may serve the next request
    bool keptSecure_ = false;  // and it is the socket transport (an "https://" URL)
    WatchdogItem watchItem_;
    platform::Event wake_;  // stop() interrupts a back-off pause
    platform::Thread thread_;
};
