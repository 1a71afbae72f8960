#include "download/http_fetch.h"

#include <algorithm>
#include <vector>

#include "download/download_task.h"
#include "net/download_record.h"
#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "platform/clock.h"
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
    if (wholeAt_ >= 0) task_->endWholeRead(this);
    wholeAt_ = -1;
    std::lock_guard<std::mutex> g(connectionLock_);
    delete connection_;
    connection_ = nullptr;
    keep_ = false;
}

void MHttpFetch::keepOrDropConnection(int segment) {
    DownloadSegment s;
    const bool whole = task_->segmentAt(segment, s) && s.bounded && s.pos > s.end;
    if (wholeAt_ >= 0) {
        // The answer's next bytes are the next segment's: it stays open,
        // but serves no new request.
        if (!whole || stopped_.load() || errors_ != 0) dropConnection();
        keep_ = false;
        return;
    }
    bool reusable = false;
    {
        std::lock_guard<std::mutex> g(connectionLock_);
        reusable = connection_ && connection_->canReuse();
    }
    if (whole && reusable && !stopped_.load() && errors_ == 0)
        keep_ = true;
    else
        dropConnection();
}

void MHttpFetch::threadRun() {
    int seg = -1;
    while (!stopped_.load() && !task_->halted()) {
        if (seg < 0) seg = task_->takeFreeSegment(this);
        if (seg < 0) break;
        fetchSegment(seg);
        task_->releaseSegment(seg);
        seg = -1;
        if (errors_ >= kMaxErrors) break;
        // The open answer goes on into the segment that begins where it is.
        if (wholeAt_ >= 0 && (seg = task_->takeSegmentAt(this, wholeAt_)) < 0) dropConnection();
    }
    if (seg >= 0) task_->releaseSegment(seg);
    dropConnection();
    task_->onFinish(this);
}

MHttpFetch::SendResult MHttpFetch::send(int segment, Variant variant, MHttpRequestInfo& request,
                                        MHttpResponseInfo& response) {
    DownloadSegment s;
    if (!task_->segmentAt(segment, s)) return kStopped;
    request.clearHeaders();
    request.url = task_->url();
    request.referer = task_->referrer();
    request.requestKind = request_kind::kDownload;
    requestPos_ = s.pos;
    requestEnd_ = -1;
    // Every header line is kept: the file's version is among them.
    request.collectHeaders = true;
    rangeAsked_ = variant == kRange || variant == kOpenRangeClose;
    switch (variant) {
    case kRange:
        // An unknown-length body has no end to ask for.
        if (s.bounded) {
            requestEnd_ = s.end;
            request.add(CString::formatted(u"Range: bytes=%d-%d", s.pos, s.end));
        } else {
            request.add(CString::formatted(u"Range: bytes=%d-", s.pos));
        }
        break;
    case kClose: request.add(CString(u"Connection: close")); break;
    case kOpenRangeClose:
        request.add(CString::formatted(u"Range: bytes=%d-", s.pos));
        request.add(CString(u"Connection: close"));
        break;
    case kPlain: break;
    }
    if (variant == kClose || variant == kPlain) requestPos_ = 0;  // the whole file comes
    // The range only from the version the bytes on disk belong to; another
    // version comes whole, and is told apart by its validator.
    if (rangeAsked_) {
        const CString version = task_->ifRange();
        if (!version.IsEmpty()) request.add(CString(u"If-Range: ") + version);
    }
    if (request.url.IsEmpty()) {
        stopped_.store(true);
        return kNoUrl;
    }
    firstAnswer_ = false;
    if (variant == kRange) {
        std::shared_ptr<DownloadAnswer> answer = task_->takeFirstAnswer(this, segment);
        if (answer && answer->connection) {
            // The link's answer is this request's: the file from byte 0.
            {
                std::lock_guard<std::mutex> g(connectionLock_);
                delete connection_;
                connection_ = answer->connection.release();
            }
            keep_ = false;
            response = answer->response;
            requestPos_ = 0;
            requestEnd_ = -1;
            rangeAsked_ = false;
            firstAnswer_ = true;
            return stopped_.load() ? kStopped : kAnswer;
        }
        if (answer) task_->endWholeRead(this);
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
        if (!c) return kSendFailed;
        std::lock_guard<std::mutex> g(connectionLock_);
        delete connection_;
        connection_ = c;
        keptSecure_ = secure;
    }
    request.add(CString(kAccept));
    if (stopped_.load()) return kStopped;
    response.reset();
    if (!c->send(nullptr, &request, &response, nullptr)) {
        if (stopped_.load()) return kStopped;
        if (response.status == kHttpAnswerTooLarge) return kHeadTooLarge;
        return response.status == kHttpCertRefused ? kCertRefused : kSendFailed;
    }
    if (stopped_.load()) return kStopped;
    if (response.contentLength <= 0 && response.contentRange.IsEmpty() && response.status != 416 &&
        !(response.status == 200 && response.contentLength == 0))
        return kNoLength;
    if (response.status == 403 || response.status == 404) return kNotFound;
    return kAnswer;  // decided by the task in request()
}

MHttpFetch::Asked MHttpFetch::request(int segment, Variant& variant) {
    MHttpRequestInfo request;
    MHttpResponseInfo response;
    SendResult result;
    for (;; variant = Variant(variant + 1)) {
        result = send(segment, variant, request, response);
        if ((result == kNoLength || result == kNotFound) && variant < kPlain) continue;
        break;
    }
    if (result == kNoUrl || result == kStopped) return kGiveUp;
    if (result == kCertRefused) {
        // No later attempt can get past the certificate.
        task_->onCertificateRefused(certRefusedText(response.certProblem));
        errors_ = kFatal;
        dropConnection();
        return kGiveUp;
    }
    if (result == kHeadTooLarge) {
        // The server sends the same oversized head to every request.
        task_->onAnswerTooLarge();
        errors_ = kFatal;
        dropConnection();
        return kGiveUp;
    }
    if (result == kSendFailed || result == kNotFound) {
        if (result == kSendFailed)
            task_->noteFailure(MDownloadTask::kFailUnreachable);
        else
            task_->noteFailure(MDownloadTask::kFailRefused, response.status);
        ++errors_;
        dropConnection();
        if (errors_ < kMaxErrors) backoff();
        return kRetry;
    }
    // kNoLength or kAnswer: a response the task decides on.
    MDownloadTask::HeaderAnswer a =
        task_->onHeader(segment, response, requestPos_, requestEnd_, firstAnswer_, rangeAsked_);
    if (a == MDownloadTask::kFatal) {
        errors_ = kFatal;
        dropConnection();
        return kGiveUp;
    }
    if (a == MDownloadTask::kComplete) {
        dropConnection();
        return kGiveUp;
    }
    if (a == MDownloadTask::kRefuse) {
        ++errors_;
        dropConnection();
        if (errors_ < kMaxErrors) backoff();
        return kRetry;
    }
    // The link's answer, taken as the whole file: read on from its front.
    DownloadSegment s;
    if (firstAnswer_ && task_->segmentAt(segment, s) && s.bounded && s.pos == 0)
        wholeAt_ = 0;
    else if (firstAnswer_)
        task_->endWholeRead(this);
    return kReceive;
}

void MHttpFetch::fetchSegment(int segment) {
    errors_ = 0;
    Variant variant = kRange;  // grows for this segment only
    while (!stopped_.load() && errors_ < kMaxErrors) {
        DownloadSegment s;
        if (!task_->segmentAt(segment, s)) return;
        if (s.bounded ? s.pos > s.end : (s.end >= 0 && s.pos > s.end)) return;
        if (wholeAt_ >= 0 && wholeAt_ != s.pos) dropConnection();  // the open answer is elsewhere in the file
        if (wholeAt_ < 0) {
            const Asked asked = request(segment, variant);
            if (asked == kGiveUp) return;
            if (asked == kRetry) continue;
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
    std::vector<uint8_t> bytes(kReadSize);  // too large for a thread's stack
    uint8_t* buf = bytes.data();
    int64_t total = 0;
    uint32_t lastByte = platform::tickCount();
    while (!stopped_.load()) {
        int want = kReadSize;
        if (wholeAt_ >= 0) {
            // The answer goes on past this segment: what is read beyond its
            // end belongs to the next one, so it is not read yet.
            DownloadSegment s;
            if (!task_->segmentAt(segment, s) || !s.bounded || s.pos != wholeAt_) break;
            want = int(std::min<int64_t>(kReadSize, int64_t(s.end) - s.pos + 1));
            if (want <= 0) break;
        }
        int n = c->read(buf, want);
        if (n <= 0) {
            cleanEnd = n == kStreamEnd && !stopped_.load();
            DownloadSegment s;
            if (!stopped_.load() && task_->segmentAt(segment, s) && !(cleanEnd && !s.bounded && s.end < 0) &&
                s.pos <= s.end) {
                // The body ended before the segment did: stopped sending, or cut.
                const bool silent = watchItem_.isStalled() || platform::tickCount() - lastByte >= kStallMs;
                task_->noteFailure(silent ? MDownloadTask::kFailStalled : MDownloadTask::kFailCutShort);
            }
            break;
        }
        lastByte = platform::tickCount();
        if (stopped_.load()) break;
        DownloadSegment s;
        if (!task_->segmentAt(segment, s)) break;
        if (s.bounded) n = int(std::min<int64_t>(n, int64_t(s.end) - s.pos + 1));
        if (n <= 0) break;
        if (wholeAt_ >= 0) wholeAt_ += n;
        int r = task_->onData(this, buf, n, segment, s.pos, c->packedBytesRead());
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
