#include "document/load_job.h"

#include <algorithm>

#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "net/user_agent.h"
#include "support/deadlines.h"
#include "support/log.h"
#include "support/shell_services.h"

// ---- the body stream --------------------------------------------------------

void MPageBodyStream::reset(MInputStream* inner, LoadResponse* response, int64_t cap) {
    inner_ = inner;
    response_ = response;
    cap_ = cap;
    delivered_ = 0;
    ended_ = false;
    prefix_.clear();
    prefixPos_ = 0;
}

void MPageBodyStream::markCut() {
    if (response_) response_->incomplete = true;
}

bool MPageBodyStream::wholeDelivered() const {
    return response_ && response_->contentLength >= 0 && delivered_ >= response_->contentLength;
}

int MPageBodyStream::read(uint8_t* buffer, int count) {
    if (!buffer || count <= 0 || ended_) return ended_ ? kStreamEnd : 0;
    if (expired_.load(std::memory_order_acquire)) {
        markCut();
        ended_ = true;
        return kStreamEnd;
    }
    if (stopped_.load(std::memory_order_acquire)) {
        if (!wholeDelivered()) markCut();
        ended_ = true;
        return kStreamEnd;
    }
    if (delivered_ >= cap_) {
        // Whatever follows is dropped: the page keeps the bytes within its cap.
        MLog::instance()->printf(u"[MLoadJob] page cut at %lld bytes\n", (long long)cap_);
        markCut();
        ended_ = true;
        return kStreamEnd;
    }
    const int room = int(std::min<int64_t>(count, cap_ - delivered_));
    if (prefixPos_ < prefix_.size()) {
        int n = int(std::min<size_t>(size_t(room), prefix_.size() - prefixPos_));
        std::copy_n(prefix_.data() + prefixPos_, size_t(n), buffer);
        prefixPos_ += size_t(n);
        delivered_ += n;
        return n;
    }
    if (!inner_) {
        ended_ = true;
        return kStreamEnd;
    }
    int n = inner_->read(buffer, room);
    if (n > 0) {
        delivered_ += n;
        return n;
    }
    // A broken transfer, a time-out or a stop ends the body early: mark the
    // page. A stop that came during the read is read after it, so an end it
    // caused is never taken for the body's own.
    if (n == kStreamError || expired_.load(std::memory_order_acquire) ||
        (stopped_.load(std::memory_order_acquire) && !wholeDelivered()))
        markCut();
    ended_ = true;
    return kStreamEnd;
}

void MPageBodyStream::close() {
    if (inner_) inner_->close();
}

// ---- the job ------------------------------------------------------------------

MLoadJob::MLoadJob(bool timesLife)
    : httpResponse_(std::make_unique<MHttpResponseInfo>()),
      timesLife_(timesLife),
      created_(std::chrono::steady_clock::now()) {
    NetStats::global().loadJobCreated();
}

MLoadJob::~MLoadJob() {
    const auto lived = std::chrono::steady_clock::now() - created_;
    NetStats::global().loadJobDestroyed(
        timesLife_ ? std::chrono::duration_cast<std::chrono::milliseconds>(lived).count() : 0);
}

int MLoadJob::open(MZoneListener* observer, const MPageRequest& request, int startNow) {
    observer_ = observer;
    request_ = request;
    if (startNow) return tovalib::MRefThread::start() ? 1 : 0;
    return 1;
}

int MLoadJob::start() { return observer_ ? startCounted(counted_) : 1; }

void MLoadJob::cancel() {
    state_.store(kCancelled, std::memory_order_release);
    // Before the connection is cut: the end the cut brings must find it.
    body_.stop();
    std::lock_guard<std::mutex> g(lock_);
    if (connection_) connection_->cancel();
    onCancelLocked();
}

void MLoadJob::setSource(std::unique_ptr<MInputStream> source, MHttpConnection* connection, int64_t cap) {
    std::unique_ptr<MInputStream> old;  // closed after the lock is let go
    std::lock_guard<std::mutex> g(lock_);
    old = std::move(source_);
    source_ = std::move(source);
    connection_ = connection;
    // A cancel that came before the connection existed must still stop it.
    if (connection && cancelled()) connection->cancel();
    body_.reset(source_.get(), &response_, cap);
}

void MLoadJob::cutConnection() {
    std::lock_guard<std::mutex> g(lock_);
    if (connection_) connection_->cancel();
}

void MLoadJob::run() {
    if (observer_ && observer_->onLoadStarted(&request_, this) == 0) cancelSelf();
    response_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(loadTimeMs());
    uint64_t watch = 0;
    try {
        watch = tovalib::MDeadlines::instance().add(response_.deadline, [this] {
            onTimeUsedUp();
            body_.expire();
            cutConnection();
        });
        load();
    } catch (...) {
        // Whatever the load threw (or a watch the system refused), the job
        // ends as a cancelled one: its place among the running jobs and the
        // window's wait for its end must not be lost with it.
        MLog::instance()->printf(u"[MLoadJob] the load ended by an exception\n");
        cancelSelf();
    }
    if (watch) tovalib::MDeadlines::instance().remove(watch);
    const bool counted = counted_;
    // The observer's call (it posts the window's news) is the job's last
    // act while it still counts as running: a loop that sees no job running
    // then finds that news already in the window's queue.
    if (observer_) observer_->onLoadFinished(this, &request_);
    if (counted) runningLoadJobs().fetch_sub(1);
    // A loop waiting for every job to end looks again.
    if (counted) IUIApp::instance().wakeUi();
}
