#include "download/http_fetch.h"

#include <algorithm>

#include "download/download_task.h"
#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "support/stream.h"

namespace {
std::atomic<int> g_backoffMs{1000};
}

void MHttpFetch::setBackoffMs(int ms) { g_backoffMs.store(std::max(ms, 0)); }

MHttpFetch::MHttpFetch(std::shared_ptr<MDownloadTask> task) : task_(std::move(task)) {}

MHttpFetch::~MHttpFetch() {
    std::lock_guard<std::mutex> g(connectionLock_);
    delete connection_;
    connection_ = nullptr;
}

bool MHttpFetch::open() {
    MTimeoutWatchdog::instance().add(&watchItem_);
    stopped_.store(false);
    std::shared_ptr<MHttpFetch> self = shared_from_this();
    if (!thread_.start([self] {
            self->threadRun();
            MTimeoutWatchdog::instance().remove(&self->watchItem_);
        })) {
        MTimeoutWatchdog::instance().remove(&watchItem_);
        return false;
    }
    return true;
}

void MHttpFetch::stop() {
    stopped_.store(true);
    wake_.set();
    std::lock_guard<std::mutex> g(connectionLock_);
    if (connection_) connection_->cancel();
}

bool MHttpFetch::join(uint32_t ms) {
    if (thread_.isCurrent()) return false;
    if (thread_.join(ms)) return true;
    thread_.detach();  // it holds its own references; it ends by itself
    return false;
}

void MHttpFetch::backoff() {
    int ms = g_backoffMs.load() * std::max(errors_, 1);
    if (ms > 0) wake_.wait(uint32_t(ms));
}

void MHttpFetch::dropConnection() {
    watchItem_.setTarget(nullptr);  // before the transport goes away
    std::lock_guard<std::mutex> g(connectionLock_);
    delete connection_;
    connection_ = nullptr;
    keep_ = false;
}

void MHttpFetch::keepOrDropConnection(int segment) {
    DownloadSegment s;
    const bool whole = task_->segmentAt(segment, s) && s.bounded && s.pos > s.end;
    bool reusable = false;
    {
        std::lock_guard<std::mutex> g(connectionLock_);
        reusable = connection_ && connection_->canReuse();
    }
    if (whole && reusable && !stopped_.load() && errors_ == 0) keep_ = true;
    else dropConnection();
}

void MHttpFetch::threadRun() {
    while (!stopped_.load() && !task_->halted()) {
        int seg = task_->takeFreeSegment();
        if (seg < 0) break;
        fetchSegment(seg);
        task_->releaseSegment(seg);
        if (errors_ >= kMaxErrors) break;
    }
    dropConnection();
    task_->onFinish(this);
}

int MHttpFetch::send(int segment, int mode, MHttpRequestInfo& request, MHttpResponseInfo& response) {
    DownloadSegment s;
    if (!task_->segmentAt(segment, s)) return 3;
    request.clearHeaders();
    request.url = task_->url();
    request.referer = task_->referrer();
    request.requestKind = 5;
    requestPos_ = s.pos;
    requestEnd_ = -1;
    switch (mode) {
    case 0:
        // An unknown-length body has no end to ask for.
        if (s.bounded) {
            requestEnd_ = s.end;
            request.add(CString::formatted(u"Range: bytes=%d-%d", s.pos, s.end));
        } else {
            request.add(CString::formatted(u"Range: bytes=%d-", s.pos));
        }
        break;
    case 1:
        request.add(CString(u"Connection: close"));
        break;
    case 2:
        request.add(CString::formatted(u"Range: bytes=%d-", s.pos));
        request.add(CString(u"Connection: close"));
        break;
    default:
        break;
    }
    if (mode == 1 || mode == 3) requestPos_ = 0;  // the whole file comes
    if (request.url.IsEmpty()) {
        stopped_.store(true);
        return 2;
    }
    const bool secure = request.url.Find(u"https://") == 0;
    MHttpConnection* c = nullptr;
    if (keep_ && keptSecure_ == secure) {
        std::lock_guard<std::mutex> g(connectionLock_);
        c = connection_;  // the last segment's transport, still connected
    }
    keep_ = false;
    if (!c) {
        c = secure ? newKeptSocketConnection() : newWinInetConnection();
        if (!c) return 1;
        std::lock_guard<std::mutex> g(connectionLock_);
        delete connection_;
        connection_ = c;
        keptSecure_ = secure;
    }
    request.add(CString(kAccept));
    if (stopped_.load()) return 3;
    response.reset();
    if (!c->send(nullptr, &request, &response, nullptr)) {
        if (stopped_.load()) return 3;
        return response.status == kHttpCertRefused ? 8 : 1;
    }
    if (stopped_.load()) return 3;
    if (response.contentLength <= 0 && response.contentRange.IsEmpty() && response.status != 416 &&
        !(response.status == 200 && response.contentLength == 0))
        return 5;
    if (response.status == 403 || response.status == 404) return 4;
    return 6;  // decided by the task in fetchSegment
}

void MHttpFetch::fetchSegment(int segment) {
    errors_ = 0;
    int mode = 0;  // the request variant; grows for this segment only
    while (!stopped_.load() && errors_ < kMaxErrors) {
        DownloadSegment s;
        if (!task_->segmentAt(segment, s)) return;
        if (s.bounded ? s.pos > s.end : (s.end >= 0 && s.pos > s.end)) return;
        MHttpRequestInfo request;
        MHttpResponseInfo response;
        int result = 0;
        for (;; ++mode) {
            result = send(segment, mode, request, response);
            if ((result == 5 || result == 4) && mode < 3) continue;
            break;
        }
        if (result == 2 || result == 3) return;
        if (result == 8) {
            // No later attempt can get past the certificate.
            task_->onCertificateRefused(certRefusedText(response.certProblem));
            errors_ = kFatal;
            dropConnection();
            return;
        }
        if (result == 1 || result == 4) {
            ++errors_;
            dropConnection();
            if (errors_ < kMaxErrors) backoff();
            continue;
        }
        // 5 or 6: a response the task decides on.
        MDownloadTask::HeaderAnswer a = task_->onHeader(segment, response, requestPos_, requestEnd_);
        if (a == MDownloadTask::kFatal) {
            errors_ = kFatal;
            dropConnection();
            return;
        }
        if (a == MDownloadTask::kComplete) {
            dropConnection();
            return;
        }
        if (a == MDownloadTask::kRefuse) {
            ++errors_;
            dropConnection();
            if (errors_ < kMaxErrors) backoff();
            continue;
        }
        bool cleanEnd = false;
        int64_t got = receive(segment, cleanEnd);
        keepOrDropConnection(segment);
        if (errors_ >= kFatal || errors_ == kNoSpace) return;
        DownloadSegment after;
        if (!task_->segmentAt(segment, after)) return;
        if (!after.bounded && after.end < 0) {
            // Unknown length: the body's end is the file's end.
            if (cleanEnd) task_->onStreamEnd(segment);
            if (cleanEnd || stopped_.load()) return;
        }
        if (got <= 0) {
            // Nothing came: that counts, and the next try waits.
            ++errors_;
            if (!stopped_.load() && errors_ < kMaxErrors) backoff();
        }
    }
}

int64_t MHttpFetch::receive(int segment, bool& cleanEnd) {
    cleanEnd = false;
    MHttpConnection* c;
    {
        std::lock_guard<std::mutex> g(connectionLock_);
        c = connection_;
    }
    if (!c) return 0;
    watchItem_.setTarget(c);
    watchItem_.setActive(true);
    uint8_t buf[kReadSize];
    int64_t total = 0;
    while (!stopped_.load()) {
        int n = c->read(buf, kReadSize);
        if (n <= 0) {
            cleanEnd = n == kStreamEnd && !stopped_.load();
            break;
        }
        if (stopped_.load()) break;
        DownloadSegment s;
        if (!task_->segmentAt(segment, s)) break;
        if (s.bounded) n = int(std::min<int64_t>(n, int64_t(s.end) - s.pos + 1));
        if (n <= 0) break;
        int r = task_->onData(this, buf, n, segment, s.pos);
        if (r < 0) {
            errors_ = kNoSpace;
            break;
        }
        if (r == 0) {
            ++errors_;
            break;
        }
        task_->onProgress(segment, n);
        total += n;
        if (s.bounded && int64_t(s.pos) + n == int64_t(s.end) + 1) break;
        watchItem_.tick(n);
    }
    watchItem_.setActive(false);
    watchItem_.setTarget(nullptr);
    return total;
}
