// MLoadJob: the frame the two page-load jobs share (MLocalBeanEx, straight
// from the site; MNetLoadBean, through the service). It keeps the observer
// and the job's copy of the request, opens, starts the thread counted among
// the running load jobs, and cancels; its run() wraps the job's own load():
//
//   1. the observer is told the load starts (a refusal cancels the job);
//   2. the load's deadline is set and the deadlines' thread watches it:
//      when it passes, the body stream ends and the connection is cut, so a
//      server that drips or stalls cannot hold the job;
//   3. load() on the job's thread;
//   4. the watch is taken back, the running count lowered (when start()
//      raised it), the observer told the load ended, and the interface
//      thread woken; also when load() threw (the job then ends cancelled).
//
// Ownership: the shell holds the first reference; the thread holds one while
// it runs. The source (a connection or a stream) belongs to the job.
// cancel() and state() may come from any thread; the source and the
// connection are reached under the job's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "document/page_loader.h"
#include "net/load_bean.h"
#include "net/page_request.h"
#include "support/stream.h"

class MHttpConnection;
class MHttpResponseInfo;

// The body as the loader reads it: the sniffed prefix first, then the inner
// stream, up to a byte cap and until the load's time runs out.
class MPageBodyStream : public MInputStream {
public:
    MPageBodyStream() = default;
    // The inner stream is not owned; response is where a cut is marked.
    void reset(MInputStream* inner, LoadResponse* response, int64_t cap);
    void setPrefix(std::string bytes) { prefix_ = std::move(bytes), prefixPos_ = 0; }
    int read(uint8_t* buffer, int count) override;
    void close() override;
    // From the deadlines' thread: every later read ends the body.
    void expire() { expired_.store(true, std::memory_order_release); }
    // From the thread that stops the load: every later read ends the body,
    // and so does an end met after it. Cut short unless every announced byte
    // had been delivered: a stopped transfer may end its read as if the body
    // were over.
    void stop() { stopped_.store(true, std::memory_order_release); }
    int64_t delivered() const { return delivered_; }

private:
    void markCut();
    bool wholeDelivered() const;

    MInputStream* inner_ = nullptr;
    LoadResponse* response_ = nullptr;
    std::string prefix_;
    size_t prefixPos_ = 0;
    int64_t delivered_ = 0;
    int64_t cap_ = 0;
    bool ended_ = false;
    std::atomic<bool> expired_{false};
    std::atomic<bool> stopped_{false};
};

class MLoadJob : public ILoadBean {
public:
    ~MLoadJob() override;

    void run() final;
    void setObserver(MZoneListener* observer) override { observer_ = observer; }
    int open(MZoneListener* observer, const MPageRequest& request, int startNow) override;
    int start() override;
    int state() override { return state_.load(std::memory_order_acquire); }
    void cancel() final;

    const MPageRequest& request() const { return request_; }

protected:
    // timesLife: whether the job's lifetime from here to its end goes into
    // the network statistics (it counts as a live job either way).
    explicit MLoadJob(bool timesLife);

    // The job's own work, on its thread.
    virtual void load() = 0;
    // How long the whole load may take, read as the thread starts.
    virtual int loadTimeMs() const = 0;
    // On the deadlines' thread, when the load's time has run out, before the body
    // and the connection are cut.
    virtual void onTimeUsedUp() = 0;
    // Under the lock, after a cancel cut the connection: what else stops.
    virtual void onCancelLocked() {}

    void cancelSelf() { state_.store(kCancelled, std::memory_order_release); }
    bool cancelled() const { return state_.load(std::memory_order_acquire) == kCancelled; }

    // The body is read from source from now on, up to cap bytes; connection
    // is source when it is one (a cancel and the deadline cut it), else
    // null. A connection set on a job already cancelled is cut at once.
    void setSource(std::unique_ptr<MInputStream> source, MHttpConnection* connection, int64_t cap);
    // Cuts the connection being read, if any.
    void cutConnection();

    MZoneListener* observer_ = nullptr;
    MPageRequest request_;
    LoadResponse response_;
    MPageBodyStream body_;
    // The record of the last exchange: the connection reads it while the body
    // streams, so it lives as long as the job.
    std::unique_ptr<MHttpResponseInfo> httpResponse_;

    std::mutex lock_;  // guards the source and the connection (and what subclasses say)
    std::unique_ptr<MInputStream> source_;
    MHttpConnection* connection_ = nullptr;  // source_ when it is a connection

private:
    std::atomic<int> state_{kRunning};
    bool counted_ = false;
    const bool timesLife_;
    const std::chrono::steady_clock::time_point created_;
};
