// The socket transport: the redirect/retry loop, one attempt per socket,
// the request text, the response head and the body's decoding chain.
//
// Changes from the loop as first designed, for safety: TLS for every https
// URL; the CONNECT tunnel goes to the URL's own port and its reply is parsed
// up to the blank line; certificates are verified; the request is written
// before the receiving thread starts (one TLS object is never read and
// written at once); header lines, the head and Content-Length are capped and
// checked; every wait for the head ends with the exchange's overall bound and
// a head cut before its blank line is a bad status line; a request with a
// body is never sent twice once a byte of it went out (its failure, or the
// server's error, is the answer); the failure retry keeps the caller's own
// Range; a Location is followed only from a 3xx (not 304) to http or https,
// and a 3xx not followed is the answer; the redirect and time bounds are
// checked before every attempt; a negative status is never reported as an
// answer; a short body reads as an error; a URL without a valid host or port
// fails at once; a redirect keeps the caller's own Range.
#include "net/socket_connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <vector>

#include "net/chunked_stream.h"
#include "net/cookies.h"
#include "net/http_head_parser.h"
#include "net/socket_reader.h"
#include "net/user_agent.h"
#include "platform/resolve.h"
#include "support/gzip_stream.h"
#include "support/shell_services.h"
#include "support/stream.h"
#include "support/url.h"

namespace {

std::atomic<int> g_minimumWaitMs{MSocketConnection::kMinBodyWaitMs};
std::atomic<int> g_retryPauseMs{MSocketConnection::kRetryPauseMs};
std::atomic<int> g_overallBoundMs{MSocketConnection::kOverallBoundMs};
std::atomic<int> g_connectTimeoutMs{MSocketConnection::kConnectTimeoutMs};

using Clock = std::chrono::steady_clock;

// The receiving queue as an input stream. With full set, a read loops until
// the count is met or the data ends; without, it gives what has arrived.
class ReaderStream : public MInputStream {
public:
    ReaderStream(MSocketReader& reader, int waitMs, bool full) : reader_(reader), waitMs_(waitMs), full_(full) {}
    int read(uint8_t* buffer, int count) override {
        if (!buffer || count <= 0) return count == 0 ? 0 : kStreamEnd;
        int n = full_ ? reader_.readFully(buffer, count, waitMs_) : reader_.read(buffer, count, waitMs_);
        return n > 0 ? n : kStreamEnd;
    }

private:
    MSocketReader& reader_;
    int waitMs_;
    bool full_;
};

// Header bytes keep their values (Latin-1), so nothing is lost on the way in.
CString latin1(std::string_view bytes) { return CString::fromLatin1(bytes); }

std::string normalisedHeader(const CString& line) { return normaliseRequestHeader(line.toUtf8()); }

bool nameIs(const std::string& header, std::string_view name) { return headerNameIs(header, name); }

bool lineHasName(const CString& line, std::u16string_view name) {
    std::string h = normalisedHeader(line);
    return !h.empty() && nameIs(h, std::string(name.begin(), name.end()));
}

// The shared connections that wait for their next request, oldest first.
struct IdleConnection {
    std::string key;
    std::unique_ptr<platform::MSocket> socket;
    Clock::time_point since;
};

struct IdleSet {
    std::mutex lock;
    std::deque<IdleConnection> list;
};

IdleSet& idleSet() {
    static IdleSet* set = new IdleSet();  // never destroyed: objects may end while the process does
    return *set;
}

// Takes out what waited too long; the caller closes it outside the lock.
void expireLocked(IdleSet& set, Clock::time_point now, std::vector<std::unique_ptr<platform::MSocket>>& closing) {
    while (!set.list.empty() && now - set.list.front().since > std::chrono::milliseconds(MSocketConnection::kIdleMs)) {
        closing.push_back(std::move(set.list.front().socket));
        set.list.pop_front();
    }
}

void putIdle(const std::string& key, std::unique_ptr<platform::MSocket> socket) {
    std::vector<std::unique_ptr<platform::MSocket>> closing;
    IdleSet& set = idleSet();
    const auto now = Clock::now();
    std::lock_guard<std::mutex> g(set.lock);
    expireLocked(set, now, closing);
    size_t same = 0;
    for (const IdleConnection& c : set.list) same += c.key == key ? 1 : 0;
    for (auto it = set.list.begin(); it != set.list.end() && same >= MSocketConnection::kIdlePerPlace;) {
        if (it->key != key) {
            ++it;
            continue;
        }
        closing.push_back(std::move(it->socket));
        it = set.list.erase(it);
        --same;
    }
    if (set.list.size() >= MSocketConnection::kIdleMost) {
        closing.push_back(std::move(set.list.front().socket));
        set.list.pop_front();
    }
    set.list.push_back({key, std::move(socket), now});
}

// The connection to that place that waited least; null when none.
std::unique_ptr<platform::MSocket> takeIdle(const std::string& key) {
    std::vector<std::unique_ptr<platform::MSocket>> closing;
    IdleSet& set = idleSet();
    std::lock_guard<std::mutex> g(set.lock);
    expireLocked(set, Clock::now(), closing);
    for (auto it = set.list.rbegin(); it != set.list.rend(); ++it) {
        if (it->key != key) continue;
        std::unique_ptr<platform::MSocket> socket = std::move(it->socket);
        set.list.erase(std::next(it).base());
        return socket;
    }
    return nullptr;
}

}  // namespace

size_t MSocketConnection::idleConnections() {
    IdleSet& set = idleSet();
    std::lock_guard<std::mutex> g(set.lock);
    return set.list.size();
}

void MSocketConnection::closeIdleConnections() {
    std::deque<IdleConnection> closing;
    IdleSet& set = idleSet();
    std::lock_guard<std::mutex> g(set.lock);
    closing.swap(set.list);
}

void MSocketConnection::setMinimumWaitMs(int ms) { g_minimumWaitMs.store(std::max(ms, 1)); }
void MSocketConnection::setRetryPauseMs(int ms) { g_retryPauseMs.store(std::max(ms, 0)); }
void MSocketConnection::setOverallBoundMs(int ms) { g_overallBoundMs.store(std::max(ms, 1)); }
void MSocketConnection::setConnectTimeoutMs(int ms) { g_connectTimeoutMs.store(std::max(ms, 1)); }

MHttpConnection* newSocketConnection() { return new (std::nothrow) MSocketConnection(); }
MHttpConnection* newKeptSocketConnection() {
    return new (std::nothrow) MSocketConnection(true, MSocketConnection::kDownloadWindow);
}

MSocketConnection::MSocketConnection(bool keepAlive, size_t window) : window_(window), keepAlive_(keepAlive) {}

MSocketConnection::MSocketConnection(Shared) : window_(kPageWindow), keepAlive_(true), shared_(true) {}

MHttpConnection* newSharedSocketConnection() {
    return new (std::nothrow) MSocketConnection(MSocketConnection::Shared{});
}

int64_t MSocketConnection::packedBytesRead() const { return gzipStream_ ? gzipStream_->readPosition() : -1; }

bool MSocketConnection::canReuse() const {
    if (!keepAlive_ || cancelled_.load() || !reader_ || bodyBad_ || chunked_ || closeAsked_ || !serverKeeps_)
        return false;
    return !bodyIncomplete() && reader_->drained();
}

MSocketConnection::~MSocketConnection() {
    if (shared_) leaveIdle();
    cancel();
    source_.reset();
    face_.reset();
    dropReader();
}

int MSocketConnection::waitMs() const { return std::max(request_.timeout, g_minimumWaitMs.load()); }

void MSocketConnection::setStep(const char16_t* step) {
    if (MZoneListener* l = listenerLoad()) l->setStatusDetail(step);
}

void MSocketConnection::cancel() {
    cancelled_.store(true, std::memory_order_release);
    listener_.store(nullptr, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(readerLock_);
        if (reader_) reader_->shutdown();
    }
    std::lock_guard<std::mutex> g(pauseLock_);
    pauseCv_.notify_all();
}

void MSocketConnection::dropReader() {
    std::unique_ptr<MSocketReader> old;
    {
        std::lock_guard<std::mutex> g(readerLock_);
        old = std::move(reader_);
    }
    // Joins the receiving thread (shut down first), outside the lock.
    if (old) old->shutdown();
}

void MSocketConnection::leaveIdle() {
    if (connectionKey_.empty() || !canReuse()) return;
    std::unique_ptr<platform::MSocket> socket;
    {
        std::lock_guard<std::mutex> g(readerLock_);
        socket = reader_->releaseSocket();
    }
    if (socket) putIdle(connectionKey_, std::move(socket));
}

bool MSocketConnection::pauseBeforeRetry() {
    std::unique_lock<std::mutex> g(pauseLock_);
    pauseCv_.wait_for(g, std::chrono::milliseconds(g_retryPauseMs.load()), [&] { return cancelled_.load(); });
    return !cancelled_.load();
}

bool MSocketConnection::bodyIncomplete() const {
    if (bodyBad_) return true;
    if (chunkedStream_ && chunkedStream_->failed()) return true;
    if (gzipStream_ && gzipStream_->error() != MGzipDecoder::kNone) return true;
    return reader_ && (reader_->truncated() || reader_->timedOut());
}

void MSocketConnection::addRetryRange() {
    // A caller that asked for a range of its own (a resumed download) keeps
    // it: the first bytes of the file appended at its offset would corrupt
    // the file. Other requests ask for the first part only.
    if (callerRange_.IsEmpty()) {
        request_.addOrReplace(CString::formatted(u"Range: bytes=0-%d", kThirdTryRange));
        netLog("socket: attempt for " + url_.toUtf8() + " asks for the first " + std::to_string(kThirdTryRange) +
               " bytes only");
        return;
    }
    for (const CString& line : request_.headerLines)
        if (lineHasName(line, u"Range")) return;
    request_.add(callerRange_);
}

int MSocketConnection::send(MZoneListener* listener, MHttpRequestInfo* request, MHttpResponseInfo* response,
                            const Ibuf* body) {
    if (!request || !response) return 0;
    listener_.store(listener, std::memory_order_release);
    response_ = response;
    request_ = *request;
    url_ = request_.url;
    url_.Trim();
    // The service's download hosts get the client's parameters.
    appendDownloadParams(url_);
    error_.clear();
    callerRange_.Empty();
    for (const CString& line : request_.headerLines)
        if (lineHasName(line, u"Range")) {
            callerRange_ = line;
            break;
        }
    if (!request_.bareHeaders) request_.addDefaults(body != nullptr);

    CString upper = url_;
    upper.MakeUpper();
    secure_ =
        upper.Find(u"HTTPS://") >= 0 && (upper.Find(u"WAP") >= 0 || request_.requestKind == request_kind::kDirectPage ||
                                         request_.requestKind == request_kind::kDownload);

    const auto start = Clock::now();
    const auto bound = std::chrono::milliseconds(g_overallBoundMs.load());
    deadline_ = start + bound;
    if (!request_.bareHeaders) request_.add(UserAgent::headerLine(-1));

    int attempt = 0, redirects = 0;
    for (;;) {
        if (cancelled_.load()) {
            response_->status = kHttpNoAnswer;
            dropReader();
            return 0;
        }
        // The third attempt asks for a range and is made even when the tries
        // allow only two; the redirect and time bounds hold for every attempt.
        const bool ranged = attempt == 2;
        if (ranged) addRetryRange();
        if ((!ranged && attempt >= request_.tries) || redirects > request_.maxRedirects ||
            Clock::now() - start > bound) {
            response_->status = kHttpLimitsUsedUp;
            dropReader();
            return 0;
        }
        const CString fetched = url_, fetchedReferer = request_.referer;
        if (!executeTransport(body, secure_)) response_->contentLength = 0;
        if (cancelled_.load()) {
            response_->status = kHttpNoAnswer;
            dropReader();
            return 0;
        }
        int s = response_->status;
        // Once a byte of a request with a body went out, the server may have
        // acted on it: whatever came back (or failed) is the answer, never a
        // second submission.
        const bool bodyWentOut = body != nullptr && requestWritten_;
        // A Location is followed only from a redirect (not 304) and only to
        // http or https; any other answer (another scheme is the caller's to
        // handle) stays the answer of the URL that was fetched.
        bool follow = false;
        if (s >= 300 && s <= 307 && s != 304 && locationSeen_) {
            CString target = url_;
            target.MakeLower();
            follow = target.StartsWith(u"http://") || target.StartsWith(u"https://");
        }
        if (!follow) {
            url_ = fetched;
            request_.referer = fetchedReferer;
        }
        if (s >= 300 && s <= 307) {
            if (!follow) break;
            // The browser's own lines go on to the next host, and the
            // caller's Range; what identifies the device does not. The body
            // is dropped too (a GET now).
            request_.headerLines = linesForRedirect(request_.headerLines, callerRange_);
            body = nullptr;
            ++redirects;
            response_->contentLength = -1;
            CString up = url_;
            up.MakeUpper();
            secure_ = up.Find(u"HTTPS://") >= 0 && up.Find(u"WAP") >= 0;
            setStep(u"jump");
            continue;
        }
        if (s == kHttpNoAnswer) {
            dropReader();
            return 0;
        }
        if (hostInvalid_) {
            // A host that is empty or no host name stays so: no retry.
            netLog("socket: " + error_);
            dropReader();
            return 0;
        }
        if (s == 705 && !bodyWentOut) {
            addRetryRange();
            ++attempt;
            continue;
        }
        // A server's own answer (a 500, 502 or 504 among them) came with its
        // head and is shown with its body; only a failure to get one is
        // tried again.
        if ((s == kHttpNameNotResolved || s == kHttpConnectFailed || s == kHttpHeadNotSent || s == kHttpBodyNotSent ||
             s == kHttpBadStatusLine) &&
            !bodyWentOut) {
            response_->clearHeaders();
            const bool another = attempt + 1 == 2 || attempt + 1 < request_.tries;
            if (!another || Clock::now() - start > bound) {
                // No attempt left, so no pause: the limits are used up. The
                // last attempt's own failure stays in the log.
                netLog("socket: tries used up for " + url_.toUtf8() + ", last status " + std::to_string(s) +
                       (error_.empty() ? std::string() : ": " + error_));
                response_->status = kHttpLimitsUsedUp;
                dropReader();
                return 0;
            }
            if (MZoneListener* l = listenerLoad()) {
                CString text = CString::formatted(u"%d", s);
                l->setStatusDetail(text.GetString());
            }
            if (!pauseBeforeRetry()) continue;  // cancelled: the loop's top says so
            ++attempt;
            continue;
        }
        break;
    }
    response_->finalUrl = url_;
    // A failure is never reported as an answer.
    if (response_->status < 0) {
        if (!error_.empty()) netLog("socket: " + url_.toUtf8() + " failed: " + error_);
        dropReader();
        return 0;
    }
    return 1;
}

bool readConnectReply(platform::MSocket& socket, int timeoutMs, int maxBytes, std::string* error) {
    // Byte by byte up to the blank line, so that no byte of the tunnel is
    // taken away from what follows; one deadline for the whole reply.
    std::string reply;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (reply.size() < size_t(maxBytes)) {
        int left = int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        char c;
        if (left == 0 || socket.recv(&c, 1, left) != 1) {
            *error = "proxy: no complete CONNECT reply";
            return false;
        }
        reply += c;
        if (reply.ends_with("\r\n\r\n") || reply.ends_with("\n\n")) break;
    }
    if (reply.size() >= size_t(maxBytes)) {
        *error = "proxy: CONNECT reply too long";
        return false;
    }
    HttpHeadParser head;
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t lf = reply.find('\n', pos);
        if (lf == std::string::npos) break;
        if (!head.feedLine(std::string_view(reply).substr(pos, lf - pos))) break;
        pos = lf + 1;
    }
    head.finish();
    if (!head.ok() || head.status < 200 || head.status > 299) {
        *error = "proxy: CONNECT refused: " + reply.substr(0, reply.find('\r'));
        return false;
    }
    return true;
}

bool MSocketConnection::sendConnect(platform::MSocket& socket, const std::string& host, int port) {
    std::string text = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1\r\nHost: " + host + ":" +
                       std::to_string(port) + "\r\n\r\n";
    if (socket.send(text.data(), int(text.size()), kConnectReplyTimeoutMs) != int(text.size())) {
        error_ = "proxy: CONNECT not sent";
        return false;
    }
    return readConnectReply(socket, kConnectReplyTimeoutMs, kConnectReplyMax, &error_);
}

bool MSocketConnection::openSocket(const Url& url, bool tls) {
    platform::MSocket& socket = reader_->socket();
    std::string host = url.host.toUtf8();
    ProxyAddress::Snapshot proxy = ProxyAddress::global().snapshot();
    if (proxy.inUse()) {
        setStep(u"con");
        std::string address = platform::resolveIPv4(proxy.host.view());
        if (address.empty() || !socket.connect(address, proxy.port, g_connectTimeoutMs.load())) {
            error_ = !address.empty() ? socket.lastError() : "proxy name not resolved";
            response_->status = kHttpConnectFailed;
            return false;
        }
        if (tls && !sendConnect(socket, host, url.port)) {
            response_->status = kHttpConnectFailed;
            return false;
        }
    } else {
        setStep(u"dns");
        std::string address = platform::resolveIPv4(host);
        if (address.empty()) {
            error_ = "name not resolved: " + host;
            response_->status = kHttpNameNotResolved;
            return false;
        }
        setStep(u"con");
        if (!socket.connect(address, url.port, g_connectTimeoutMs.load())) {
            error_ = socket.lastError();
            response_->status = kHttpConnectFailed;
            return false;
        }
    }
    if (tls && !socket.performHandshake(host, g_connectTimeoutMs.load())) {
        error_ = socket.lastError();
        netLog("socket: " + error_);
        response_->certProblem = socket.certProblem();
        response_->status = response_->certProblem != platform::CertProblem::None ? kHttpCertRefused : kHttpTlsFailed;
        return false;
    }
    return true;
}

int MSocketConnection::executeTransport(const Ibuf* body, bool secure) {
    Url url;
    url.parse(url_);
    CString scheme = url.scheme;
    bool tls = url.port == 443 || secure || scheme.CompareNoCase(u"https") == 0;
    std::string key;
    if (keepAlive_) {
        CString host = url.host;
        host.MakeLower();
        key = (tls ? "tls " : "tcp ") + host.toUtf8() + ":" + std::to_string(url.port);
        ProxyAddress::Snapshot proxy = ProxyAddress::global().snapshot();
        if (proxy.inUse()) key += " via " + std::string(proxy.host.view()) + ":" + std::to_string(proxy.port);
    }
    // The last answer's connection, when it may serve this request.
    std::unique_ptr<platform::MSocket> kept;
    if (keepAlive_ && !url.host.IsEmpty() && key == connectionKey_ && canReuse()) {
        std::lock_guard<std::mutex> g(readerLock_);
        kept = reader_->releaseSocket();
    } else if (shared_ && !url.host.IsEmpty()) {
        leaveIdle();
        kept = takeIdle(key);
    }
    // An idle kept connection has nothing to say: a byte there is not the
    // answer to this request, and its end means the server closed it.
    if (kept) {
        char probe;
        if (kept->recv(&probe, 1, 0) != platform::MSocket::kTimeout) {
            netLog("socket: kept connection for " + url_.toUtf8() + " closed or not idle; a fresh one");
            kept.reset();
        }
    }
    source_.reset();
    face_.reset();
    chunkedStream_ = nullptr;
    gzipStream_ = nullptr;
    chainBuilt_ = false;
    bodyBad_ = false;
    chunked_ = gzip_ = false;
    locationSeen_ = false;
    requestWritten_ = false;
    hostInvalid_ = false;
    serverKeeps_ = false;
    closeAsked_ = true;
    connectionKey_.clear();
    dropReader();
    response_->finalUrl = url.full;
    response_->gzip = response_->chunked = response_->encoded = response_->rangesBytes = false;
    response_->certProblem = platform::CertProblem::None;
    if (url.host.IsEmpty()) {
        {
            std::lock_guard<std::mutex> g(readerLock_);
            reader_ = std::make_unique<MSocketReader>(std::make_unique<platform::MSocket>(), window_);
        }
        error_ = "no valid host in " + url_.toUtf8();
        response_->status = kHttpNameNotResolved;
        hostInvalid_ = true;
        return 0;
    }

    for (bool reused = kept != nullptr;; reused = false) {
        {
            std::lock_guard<std::mutex> g(readerLock_);
            reader_ = std::make_unique<MSocketReader>(kept ? std::move(kept) : std::make_unique<platform::MSocket>(),
                                                      window_);
            if (cancelled_.load()) reader_->shutdown();
        }
        if (!reused && !openSocket(url, tls)) return 0;
        connectionKey_ = key;
        setStep(u"send");
        const bool written = writeRequest(url, body);
        int ok = 0;
        if (written) {
            if (shared_)
                reader_->startHere(true);
            else
                reader_->start(waitMs(), keepAlive_);
            setStep(u"wait");
            ok = readHeaders();
            setStep(nullptr);
        }
        // The server may have closed a kept connection while it was idle.
        // Not one byte of an answer came, so nothing was acted on that a
        // second request could repeat, unless a body went out: that one is
        // never sent twice.
        if (reused && !ok && !cancelled_.load() && reader_->received() == 0 && (!body || !requestWritten_)) {
            netLog("socket: kept connection for " + url_.toUtf8() + " gave no answer (" + error_ + "); a fresh one");
            dropReader();
            error_.clear();
            requestWritten_ = false;
            response_->status = 0;
            continue;
        }
        if (!written) return 0;
        chunked_ = response_->chunked;
        gzip_ = response_->gzip;
        return ok;
    }
}

bool MSocketConnection::writeRequest(const Url& url, const Ibuf* body) {
    bool proxyPlain = ProxyAddress::global().inUse() && !reader_->socket().secure();
    std::string target;
    if (proxyPlain) {
        target = url.full.toUtf8();
    } else {
        target = url.defaultPath().toUtf8();
        if (target.empty() || target[0] != '/') {
            std::string rooted(1, '/');
            rooted += target;
            target.swap(rooted);
        }
    }
    // The fragment never goes out; bytes that cannot stand in a request
    // line are escaped (no blank or line break reaches the server).
    size_t hash = target.find('#');
    if (hash != std::string::npos) target.resize(hash);
    target = escapeUrlBytes(target);

    std::string text = body ? "POST " : "GET ";
    text += target + " HTTP/1.1\r\n";
    CString referer = refererToSend(request_.referer, url.full);
    if (!referer.IsEmpty()) {
        int slash = referer.ReverseFind(u'/');
        if (slash < 7) referer += u'/';
        std::string ref = escapeUrlBytes(referer.toUtf8());
        text += "Referer: " + ref + "\r\n";
    }
    // Without keep-alive every request closes its connection; with it, only
    // those whose caller asks for "Connection: close".
    closeAsked_ = !keepAlive_;
    for (const CString& line : request_.headerLines) {
        std::string h = normalisedHeader(line);
        if (!h.empty() && nameIs(h, "Connection")) {
            std::string v = h;
            std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (v.find("close", v.find(':')) != std::string::npos) closeAsked_ = true;
        }
        // The transport writes these itself.
        if (h.empty() || nameIs(h, "Host") || nameIs(h, "Content-Length") || nameIs(h, "Connection")) continue;
        text += h + "\r\n";
    }
    if (body) text += "Content-Length: " + std::to_string(std::max(body->size(), 0)) + "\r\n";
    text += "Host: " + url.host.toUtf8();
    if (url.port != 80) text += ":" + std::to_string(url.port);
    text += closeAsked_ ? "\r\nConnection: close\r\n" : "\r\nConnection: keep-alive\r\n";
    CString cookies = request_.bareHeaders ? CString() : Cookies::getForUrl(url.full);
    if (!cookies.IsEmpty()) {
        std::string c = cookies.toUtf8();
        if (c.find_first_of("\r\n") == std::string::npos) text += "Cookie: " + c + "\r\n";
    }
    text += "\r\n";

    platform::MSocket& socket = reader_->socket();
    int sent = socket.send(text.data(), int(text.size()), waitMs());
    if (sent > 0) requestWritten_ = true;
    if (sent != int(text.size())) {
        error_ = "request head not sent: " + socket.lastError();
        response_->status = kHttpHeadNotSent;
        if (sent <= 0) return false;
    }
    if (body && body->size() > 0) {
        int n = socket.send(body->data(), body->size(), waitMs());
        if (n != body->size()) {
            error_ = "request body not sent: " + socket.lastError();
            response_->status = kHttpBodyNotSent;
            return false;
        }
    }
    return true;
}

int MSocketConnection::readHeaders() {
    HttpHeadParser head;
    std::string line;
    for (;;) {
        // Every wait for the head ends with the exchange's overall bound, so
        // a head that trickles in a byte at a time cannot outlast it.
        int r = reader_->readLine(line, HttpHeadParser::kMaxLine + 1, waitMs(), deadline_);
        if (r < 0) {
            head.failTooLong();
            break;
        }
        if (r == 0) {
            // The data ended or a wait ran out before the blank line: the
            // head is cut short, whatever came of it.
            if (!line.empty()) head.feedLine(line);
            head.finish();
            if (reader_->received() == 0 && reader_->timedOut()) {
                // Connected and asked, and the server kept silent: asking
                // again would only wait as long again.
                error_ = "no answer in time";
                response_->status = kHttpServerSilent;
                return 0;
            }
            if (Clock::now() >= deadline_) {
                error_ = "response head not complete in time";
                response_->status = kHttpBadStatusLine;
                return 0;
            }
            break;
        }
        if (!head.feedLine(line)) break;
    }
    if (!head.ok()) {
        error_ = head.error();
        response_->status = head.overCaps() ? kHttpAnswerTooLarge : kHttpBadStatusLine;
        return 0;
    }
    MHttpResponseInfo& resp = *response_;
    resp.status = head.status;
    resp.contentLength = head.contentLength;
    resp.chunked = head.chunked;
    resp.gzip = head.gzip;
    resp.encoded = head.encoded;
    resp.rangesBytes = head.rangesBytes;
    resp.contentType = latin1(head.contentType);
    resp.charset = latin1(head.charset);
    resp.contentRange = latin1(head.contentRange);
    resp.contentDisposition = decodeHeaderText(head.contentDisposition);
    for (const std::string& c : head.setCookies) Cookies::storeSetCookie(resp.finalUrl, headerValueText(c));
    if (head.hasLocation) {
        locationSeen_ = true;
        if (!request_.keepRefererOnRedirect) request_.referer = url_;
        Url base;
        base.parse(resp.finalUrl);
        CString next = base.resolve(CString::fromUtf8(escapeUrlBytes(head.location)));
        appendDownloadParams(next);
        url_ = next;
    }
    serverKeeps_ = head.keepsConnection();
    if (request_.collectHeaders)
        for (const std::string& l : head.otherLines) resp.headerLines.push_back(latin1(l));

    // The body is exactly what follows the head: the announced length, or
    // nothing for answers that never carry one.
    int s = head.status;
    if (s == 204 || s == 304 || (s >= 100 && s < 200)) {
        reader_->setLimit(reader_->consumed());
    } else if (!head.chunked && head.contentLength >= 0) {
        int64_t consumed = reader_->consumed();
        int64_t total = head.contentLength > INT64_MAX - consumed ? INT64_MAX : consumed + head.contentLength;
        reader_->setLimit(total);
    }
    return 1;
}

int MSocketConnection::read(uint8_t* buffer, int count) {
    if (!buffer || count < 0 || !reader_) return kStreamEnd;
    if (count == 0) return 0;
    if (!chainBuilt_) {
        chainBuilt_ = true;
        int wait = waitMs();
        if (chunked_) {
            // The decoder reads blocks of what has arrived.
            face_ = std::make_unique<ReaderStream>(*reader_, wait, false);
            auto chunked = std::make_unique<MChunkedInputStream>(face_.get());
            chunkedStream_ = chunked.get();
            source_ = std::move(chunked);
        } else if (gzip_) {
            source_ = std::make_unique<ReaderStream>(*reader_, wait, true);
        } else {
            source_ = std::make_unique<ReaderStream>(*reader_, wait, false);
        }
        if (gzip_) {
            auto gz = std::make_unique<MGzipStream>(source_.release());
            gz->enable(true);
            // Bounded by the body itself, never cut at a fixed size.
            gz->setInputLength(response_ && response_->contentLength >= 0 && !chunked_ ? response_->contentLength
                                                                                       : INT64_MAX);
            gzipStream_ = gz.get();
            source_ = std::move(gz);
        }
    }
    int n = source_->read(buffer, count);
    if (n > 0) return n;
    if (bodyIncomplete()) {
        if (!bodyBad_) netLog("socket: body of " + url_.toUtf8() + " incomplete");
        bodyBad_ = true;
        return kStreamError;
    }
    return kStreamEnd;
}
