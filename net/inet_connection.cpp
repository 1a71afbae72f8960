// The libcurl transport: the tries loop, our own redirect loop around the
// connection's one easy handle (kept with its multi handle for the
// connection's life, so that the next request to the same server goes out
// on the same TCP and TLS connection), the head taken from the header callback through the
// same capped parser as the socket transport, and pull-style body reads that
// drive the multi handle from read(): while a read waits, the write callback
// copies the body straight into the caller's buffer, and keeps only what
// goes beyond it in the connection's one receive buffer (pausing the
// transfer while that buffer has no room).
//
// One time bound covers the whole send (both sets of tries), and every wait
// for a head ends with it; a request with a body is never sent twice once it
// went out (a 307 or 308 is followed with a GET); a redirect carries only the
// browser's own header lines and the caller's Range to the next host (as on
// the socket transport); the caller's Referer and Range hold on every try;
// the URL goes to the library rebuilt from its parsed pieces (target escaped,
// no user or password) and HTTP/1.1 is pinned; an empty or invalid host
// fails at once; a TLS handshake that stalls is not tried again.
#include "net/inet_connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <sys/socket.h>

#include "net/cookies.h"
#include "net/http_head_parser.h"
#include "net/user_agent.h"
#include "platform/sanitizers.h"
#include "platform/shared_library.h"
#include "platform/tls.h"
#include "support/gzip_stream.h"
#include "support/shell_services.h"
#include "support/name_value.h"
#include "support/stream.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<int> g_dataWaitMs{MWinInetConnection::kDataWaitMs};
std::atomic<int> g_retryPauseMs{MWinInetConnection::kRetryPauseMs};
std::atomic<int> g_triesBoundMs{MWinInetConnection::kTriesBoundMs};
std::atomic<int> g_connectTimeoutMs{MWinInetConnection::kConnectTimeoutMs};

// The library's receive size, and the room of the buffer that keeps what a
// callback brings beyond the reader's buffer: one callback's bytes always
// fit once the buffer is empty.
constexpr size_t kReceiveSize = 256 * 1024;
constexpr int64_t kAllHeadsMax = 256 * 1024;

// clang-format off
#define VORLA_CURL_FUNCTIONS(X)                                                                               \
    X(global_init) X(easy_init) X(easy_reset) X(easy_cleanup) X(easy_getinfo) X(easy_pause) X(easy_setopt) X(easy_strerror)   \
    X(multi_add_handle) X(multi_cleanup) X(multi_info_read) X(multi_init) X(multi_perform) X(multi_poll)       \
    X(multi_remove_handle) X(multi_wakeup) X(slist_append) X(slist_free_all) X(version_info)
// clang-format on

// The libcurl functions the transport calls. The library is opened by the
// first transfer, so a run that never uses this transport never loads it
// (nor the many libraries it brings).
struct CurlApi {
#define VORLA_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    VORLA_CURL_FUNCTIONS(VORLA_CURL_POINTER)
#undef VORLA_CURL_POINTER
    bool ready = false;
    std::string error;
};

CurlApi& curl() {
    static CurlApi api;
    return api;
}

// Loads and initialises the library once; false (with the reason in
// curl().error) when it cannot be had.
bool globalInit() {
    static platform::SharedLibrary library({"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"});
    static std::once_flag once;
    std::call_once(once, [] {
        CurlApi& api = curl();
        if (!library.open(&api.error)) return;
        bool all = true;
#define VORLA_CURL_FIND(name) all = library.find("curl_" #name, &api.name) && all;
        VORLA_CURL_FUNCTIONS(VORLA_CURL_FIND)
#undef VORLA_CURL_FIND
        if (!all) {
            api.error = "the transport library lacks a function this program needs";
            return;
        }
        if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            api.error = "the transport library did not start";
            return;
        }
        api.ready = true;
    });
    return curl().ready;
}

// Why the library refused the server's certificate. With OpenSSL beneath
// it the verification result is OpenSSL's own code (the name is checked by
// OpenSSL too, see sslContext); a chain that verified and still failed was
// refused by the library's own check of the name. Another TLS library's
// codes mean something else: the problem stays unnamed.
platform::CertProblem refusedCertificate(CURL* easy) {
    static const bool openssl = [] {
        const curl_version_info_data* v = curl().version_info(CURLVERSION_NOW);
        return v && v->ssl_version && std::string_view(v->ssl_version).starts_with("OpenSSL");
    }();
    if (!openssl) return platform::CertProblem::Other;
    long result = 0;
    if (curl().easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result) != CURLE_OK) return platform::CertProblem::Other;
    return result == 0 ? platform::CertProblem::NameMismatch : platform::certProblemOf(result);
}

int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// The raw body as a stream for the gzip inflater.
class RawFace : public MInputStream {
public:
    explicit RawFace(MWinInetConnection& c) : c_(c) {}
    int read(uint8_t* buffer, int count) override { return c_.readRaw(buffer, count); }

private:
    MWinInetConnection& c_;
};

}  // namespace

// The library's handles and the receive buffer, made on the first request
// and kept for the connection's life: the multi handle keeps the live
// connections for the next request, the easy handle its receive buffer.
struct MWinInetConnection::Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::unique_ptr<uint8_t[]> spill;

    ~Handles() {
        if (easy) curl().easy_cleanup(easy);
        if (multi) curl().multi_cleanup(multi);
    }
};

namespace {

// Handles of connection objects that ended with their server connection
// still open, for the next object to take: the pictures of a page, one
// object each, go out over the few server connections the first ones
// opened instead of each opening, and then closing, its own. At most one
// set per worker that fetches pictures at a time.
constexpr size_t kIdleHandles = 5;

struct IdleHandles {
    std::mutex lock;
    std::vector<std::unique_ptr<MWinInetConnection::Handles>> sets;
};

// Kept to the process's end: closing the kept connections and freeing their
// buffers one by one at exit is work the end of the process does anyway.
// Builds that check for leaks take them apart.
IdleHandles& idleHandles() {
    if constexpr (platform::kLeakChecked) {
        static IdleHandles idle;
        return idle;
    } else {
        static IdleHandles* idle = new IdleHandles;
        return *idle;
    }
}

std::unique_ptr<MWinInetConnection::Handles> takeIdleHandles() {
    IdleHandles& idle = idleHandles();
    std::lock_guard<std::mutex> g(idle.lock);
    if (idle.sets.empty()) return nullptr;
    std::unique_ptr<MWinInetConnection::Handles> h = std::move(idle.sets.back());
    idle.sets.pop_back();
    return h;
}

void keepIdleHandles(std::unique_ptr<MWinInetConnection::Handles> h) {
    IdleHandles& idle = idleHandles();
    std::lock_guard<std::mutex> g(idle.lock);
    if (idle.sets.size() < kIdleHandles) idle.sets.push_back(std::move(h));
}

}  // namespace

struct MWinInetConnection::Transfer {
    MWinInetConnection* owner = nullptr;
    CURLM* multi = nullptr;  // borrowed from the connection's handles
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    std::string host;  // the certificate must name it
    std::string postData;
    char errorText[CURL_ERROR_SIZE] = {0};

    HttpHeadParser head;
    std::vector<std::string> rawLines;
    int64_t headBytes = 0;
    bool headDone = false;
    bool headFailed = false;
    bool headTooLarge = false;  // it failed at a cap: asking again brings the same
    bool sawHeader = false;
    bool requestSent = false;
    bool withBody = false;
    bool tlsStarted = false;  // the TLS handshake began (the library made its context)

    // Body bytes go straight into the caller's buffer while a read waits;
    // only what a callback brings beyond it waits in the spill (the
    // connection's receive buffer, kReceiveSize bytes): [spillPos, spillEnd).
    uint8_t* dest = nullptr;
    size_t destCap = 0, destGot = 0;
    uint8_t* spill = nullptr;
    size_t spillPos = 0, spillEnd = 0;
    bool paused = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    int64_t delivered = 0;

    size_t spilled() const { return spillEnd - spillPos; }
    size_t unread() const { return spilled() + destGot; }

    // The handles stay with the connection; a finished transfer leaves its
    // connection in the multi handle's cache for the next request.
    ~Transfer() {
        if (multi && easy) curl().multi_remove_handle(multi, easy);
        if (headers) curl().slist_free_all(headers);
    }
};

// libcurl's callbacks, with the transfer as their user data.
struct TransferCallbacks {
    using T = MWinInetConnection::Transfer;

    static size_t header(char* data, size_t size, size_t n, void* ud) {
        T* t = static_cast<T*>(ud);
        size_t len = size * n;
        if (t->owner->cancelled_.load()) return 0;
        if (!t->sawHeader) {
            t->sawHeader = true;
            t->owner->setStep(u"wait");
        }
        std::string_view line(data, len);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        t->headBytes += int64_t(len);
        if (t->headBytes > kAllHeadsMax) {
            t->headFailed = true;
            t->headTooLarge = true;
            return 0;
        }
        if (line.starts_with("HTTP/")) {
            // A new head (after an interim 1xx one): start afresh.
            t->head = HttpHeadParser();
            t->rawLines.clear();
        }
        bool more = t->head.feedLine(line);
        if (t->head.state() == HttpHeadParser::State::Failed) {
            t->headFailed = true;
            t->headTooLarge = t->head.overCaps();
            return 0;
        }
        if (!line.empty()) t->rawLines.emplace_back(line);
        if (!more && t->head.ok()) {
            if (t->head.status >= 100 && t->head.status < 200) {
                t->head = HttpHeadParser();
                t->rawLines.clear();
            } else {
                t->headDone = true;
            }
        }
        return len;
    }

    static size_t write(char* data, size_t size, size_t n, void* ud) {
        T* t = static_cast<T*>(ud);
        size_t len = size * n;
        if (t->owner->cancelled_.load()) return 0;
        size_t direct = 0;
        if (t->dest && t->spilled() == 0) {
            direct = std::min(len, t->destCap - t->destGot);
            std::memcpy(t->dest + t->destGot, data, direct);
            t->destGot += direct;
        }
        if (direct == len) return len;
        const size_t rest = len - direct;
        if (t->spillEnd + rest > kReceiveSize && t->spillPos > 0) {
            // Move what waits to the front: bounded by the buffer, and rare
            // (the reader drains the buffer before the library brings more).
            std::memmove(t->spill, t->spill + t->spillPos, t->spilled());
            t->spillEnd -= t->spillPos;
            t->spillPos = 0;
        }
        if (t->spillEnd + rest > kReceiveSize) {
            // No room: nothing was taken (a callback never brings more than
            // the buffer holds, and direct bytes are taken only while it is
            // empty), so the library hands the same bytes again later.
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        std::memcpy(t->spill + t->spillEnd, data + direct, rest);
        t->spillEnd += rest;
        return len;
    }

    static int progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<T*>(ud)->owner->cancelled_.load() ? 1 : 0;
    }

    static int resolverStart(void*, void*, void* ud) {
        T* t = static_cast<T*>(ud);
        t->owner->setStep(u"dns");
        if (t->owner->response_) t->owner->response_->status = kHttpNameNotResolved;
        return t->owner->cancelled_.load() ? 1 : 0;
    }

    static curl_socket_t openSocket(void* ud, curlsocktype, curl_sockaddr* address) {
        T* t = static_cast<T*>(ud);
        t->owner->setStep(u"con");
        if (t->owner->response_) t->owner->response_->status = kHttpConnectFailed;
        if (t->owner->cancelled_.load()) return CURL_SOCKET_BAD;
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    static int prereq(void* ud, char*, char*, int, int) {
        T* t = static_cast<T*>(ud);
        t->requestSent = true;
        if (t->withBody) t->owner->bodyWentOut_ = true;
        static_cast<T*>(ud)->owner->setStep(u"send");
        return CURL_PREREQFUNC_OK;
    }

    static CURLcode sslContext(CURL*, void* sslCtx, void* ud) {
        T* t = static_cast<T*>(ud);
        t->tlsStarted = true;
        platform::setTlsExpectedName(sslCtx, t->host);
        return platform::addTlsExtraAnchors(sslCtx) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
    }
};

void MWinInetConnection::setDataWaitMs(int ms) { g_dataWaitMs.store(std::max(ms, 1)); }
void MWinInetConnection::setRetryPauseMs(int ms) { g_retryPauseMs.store(std::max(ms, 0)); }
void MWinInetConnection::setTriesBoundMs(int ms) { g_triesBoundMs.store(std::max(ms, 1)); }
void MWinInetConnection::setConnectTimeoutMs(int ms) { g_connectTimeoutMs.store(std::max(ms, 1)); }

MHttpConnection* newWinInetConnection() { return new (std::nothrow) MWinInetConnection(); }

MWinInetConnection::MWinInetConnection() = default;

MWinInetConnection::~MWinInetConnection() {
    // An answer read to its end leaves its server connection open in the
    // handles, which the next connection object may take.
    completeReadTransfer();
    const bool keep = canReuse() && (!transfer_ || (transfer_->done && transfer_->result == CURLE_OK));
    cancel();
    gzipStream_.reset();
    finishTransfer();
    if (keep) keepIdleHandles(std::move(handles_));
}

void MWinInetConnection::setStep(const char16_t* step) {
    if (MZoneListener* l = listener_.load(std::memory_order_acquire)) l->setStatusDetail(step);
}

void MWinInetConnection::cancel() {
    cancelled_.store(true);
    listener_.store(nullptr);
    {
        std::lock_guard<std::mutex> g(transferLock_);
        if (transfer_ && transfer_->multi) curl().multi_wakeup(transfer_->multi);
    }
    std::lock_guard<std::mutex> g(pauseLock_);
    pauseCv_.notify_all();
}

int64_t MWinInetConnection::packedBytesRead() const { return gzipStream_ ? gzipStream_->readPosition() : -1; }

bool MWinInetConnection::canReuse() const { return handles_ && !cancelled_.load() && !failedMidBody_ && !bodyWentOut_; }

void MWinInetConnection::finishTransfer() {
    std::unique_ptr<Transfer> old;
    {
        std::lock_guard<std::mutex> g(transferLock_);
        old = std::move(transfer_);
    }
}

bool MWinInetConnection::pauseBeforeRetry() {
    std::unique_lock<std::mutex> g(pauseLock_);
    pauseCv_.wait_for(g, std::chrono::milliseconds(g_retryPauseMs.load()), [&] { return cancelled_.load(); });
    return !cancelled_.load();
}

// Runs the transfer until the head is complete, the body has bytes to give,
// or it ends; false on time-out or cancel.
bool MWinInetConnection::pump(int waitMs) {
    Transfer* t = transfer_.get();
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    bool wantBody = t->headDone;
    size_t lastGot = 0;
    for (;;) {
        if (cancelled_.load()) return false;
        int running = 0;
        curl().multi_perform(t->multi, &running);
        int left = 0;
        while (CURLMsg* m = curl().multi_info_read(t->multi, &left)) {
            if (m->msg == CURLMSG_DONE) {
                t->done = true;
                t->result = m->data.result;
            }
        }
        if (t->done || t->headFailed) return true;
        if (!wantBody && t->headDone) return true;
        if (wantBody && t->unread() > 0) {
            // While bytes keep coming, fill the caller's buffer further
            // before handing it back.
            if (t->dest && t->destGot < t->destCap && t->destGot != lastGot) {
                lastGot = t->destGot;
                continue;
            }
            return true;
        }
        int ms = msLeft(deadline);
        if (ms == 0) return false;
        curl().multi_poll(t->multi, nullptr, 0, std::min(ms, 1000), nullptr);
    }
}

void MWinInetConnection::applyHead(const HttpHeadParser& head, const std::vector<std::string>& rawLines) {
    MHttpResponseInfo& r = *response_;
    r.status = head.status;
    r.contentLength = head.contentLength;
    remaining_ = head.chunked ? -1 : head.contentLength;
    r.contentType = CString::fromLatin1(head.contentType);
    r.charset = CString::fromLatin1(head.charset);
    r.contentRange = CString::fromLatin1(head.contentRange);
    r.contentDisposition = decodeHeaderText(head.contentDisposition);
    r.gzip = head.gzip;
    r.chunked = head.chunked;
    r.encoded = head.encoded;
    r.rangesBytes = head.rangesBytes;
    for (const std::string& l : rawLines) r.headerLines.push_back(CString::fromLatin1(l));
}

// A body read to its end may leave the library one turn short of ending
// the transfer; a transfer taken away before it ends closes its connection,
// so the next request would open another. Short: the bytes are all in.
void MWinInetConnection::completeReadTransfer() {
    Transfer* t = transfer_.get();
    if (!t || t->done || remaining_ != 0 || cancelled_.load()) return;
    if (t->paused) {
        t->paused = false;
        curl().easy_pause(t->easy, CURLPAUSE_CONT);
    }
    for (int turn = 0; turn < 4 && !t->done; ++turn) {
        int running = 0;
        curl().multi_perform(t->multi, &running);
        int left = 0;
        while (CURLMsg* m = curl().multi_info_read(t->multi, &left))
            if (m->msg == CURLMSG_DONE) t->done = true;
        if (!t->done && running) curl().multi_poll(t->multi, nullptr, 0, 1, nullptr);
    }
}

// The library gets the URL rebuilt from its pieces: the target escaped as
// the socket transport escapes it, no user or password, no fragment.
bool MWinInetConnection::hopUrl(const CString& url, std::string& host, std::string& libraryUrl) {
    Url parts;
    if (!parts.parse(url) || parts.host.IsEmpty()) {
        hostUsable_ = false;
        error_ = "no valid host in " + url.toUtf8();
        response_->status = kHttpNameNotResolved;
        return false;
    }
    CString scheme = parts.scheme;
    scheme.MakeLower();
    const int defaultPort = url.StartsWithNoCase(u"https://") ? 443 : 80;
    std::string target = parts.defaultPath().toUtf8();
    if (target.empty() || target[0] != '/') target.insert(target.begin(), '/');
    size_t hash = target.find('#');
    if (hash != std::string::npos) target.resize(hash);
    host = parts.host.toUtf8();
    libraryUrl = scheme.toUtf8() + "://" + parts.host.toUtf8() +
                 (parts.port != defaultPort ? ":" + std::to_string(parts.port) : std::string()) +
                 escapeUrlBytes(target);
    return true;
}

// The library, and this connection's handles: kept ones when there are.
bool MWinInetConnection::readyHandles() {
    if (!globalInit()) {
        error_ = "libcurl: " + curl().error;
        return false;
    }
    if (!handles_) handles_ = takeIdleHandles();
    if (!handles_) handles_ = std::make_unique<Handles>();
    if (!handles_->multi) handles_->multi = curl().multi_init();
    if (!handles_->easy) handles_->easy = curl().easy_init();
    if (!handles_->multi || !handles_->easy) {
        error_ = "libcurl: no handle";
        return false;
    }
    if (!handles_->spill) handles_->spill.reset(new uint8_t[kReceiveSize]);
    return true;
}

void MWinInetConnection::setHopOptions(Transfer* t) {
    CURL* e = t->easy;
    // The last request's options go; the live connections, the name cache
    // and the receive buffer stay.
    curl().easy_reset(e);
    curl().easy_setopt(e, CURLOPT_URL, t->url.c_str());
    curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectTimeoutMs.load()));
    curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &TransferCallbacks::sslContext);
    curl().easy_setopt(e, CURLOPT_SSL_CTX_DATA, t);
    curl().easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
    curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &TransferCallbacks::header);
    curl().easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &TransferCallbacks::write);
    curl().easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &TransferCallbacks::progress);
    curl().easy_setopt(e, CURLOPT_XFERINFODATA, t);
    curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, &TransferCallbacks::resolverStart);
    curl().easy_setopt(e, CURLOPT_RESOLVER_START_DATA, t);
    curl().easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &TransferCallbacks::openSocket);
    curl().easy_setopt(e, CURLOPT_OPENSOCKETDATA, t);
    curl().easy_setopt(e, CURLOPT_PREREQFUNCTION, &TransferCallbacks::prereq);
    curl().easy_setopt(e, CURLOPT_PREREQDATA, t);
    curl().easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Both transports speak HTTP/1.1 alike (header names as sent, one status
    // line form); credentials never go out.
    curl().easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Larger receives: fewer callbacks and fewer turns of the multi handle.
    curl().easy_setopt(e, CURLOPT_BUFFERSIZE, long(kReceiveSize));
    curl().easy_setopt(e, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));

    // The proxy record's own port; an empty proxy also keeps libcurl from
    // taking one from the environment.
    ProxyAddress::Snapshot proxy = ProxyAddress::global().snapshot();
    std::string proxyText;
    if (proxy.inUse()) proxyText = "http://" + proxy.host.str() + ":" + std::to_string(proxy.port);
    curl().easy_setopt(e, CURLOPT_PROXY, proxyText.c_str());
}

void MWinInetConnection::setHopHeaders(Transfer* t, const CString& url, const Ibuf* body, bool firstHop) {
    CURL* e = t->easy;
    const CString referer = refererToSend(request_.referer, url);
    if (!referer.IsEmpty()) {
        std::string ref = escapeUrlBytes(referer.toUtf8());
        curl().easy_setopt(e, CURLOPT_REFERER, ref.c_str());
    }
    // A redirect carries the browser's own lines and the caller's Range to
    // the next host, nothing that identifies the device.
    const std::vector<CString> lines =
        firstHop ? request_.headerLines : linesForRedirect(request_.headerLines, callerRange_);
    for (const CString& line : lines) {
        std::string h = normaliseRequestHeader(line.toUtf8());
        if (h.empty() || headerNameIs(h, "Host") || headerNameIs(h, "Content-Length") || headerNameIs(h, "Referer"))
            continue;
        t->headers = curl().slist_append(t->headers, h.c_str());
    }
    CString cookies = request_.bareHeaders ? CString() : Cookies::getForUrl(url);
    if (request_.bareHeaders) {
        // The library's own defaults go too.
        t->headers = curl().slist_append(t->headers, "Accept:");
        if (body) t->headers = curl().slist_append(t->headers, "Content-Type:");
    }
    if (!cookies.IsEmpty()) {
        std::string c = cookies.toUtf8();
        if (c.find_first_of("\r\n") == std::string::npos)
            t->headers = curl().slist_append(t->headers, ("Cookie: " + c).c_str());
    }
    // Bodies go out at once, without waiting for "100 Continue".
    t->headers = curl().slist_append(t->headers, "Expect:");
    curl().easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
}

void MWinInetConnection::setHopBody(Transfer* t, const Ibuf* body) {
    CURL* e = t->easy;
    if (body) {
        // A body goes out on a connection of its own: on one kept from an
        // earlier answer that the server has meanwhile closed, the library
        // would send it a second time.
        curl().easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        if (body->size() > 0) t->postData.assign(reinterpret_cast<const char*>(body->data()), size_t(body->size()));
        curl().easy_setopt(e, CURLOPT_POST, 1L);
        curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->postData.size()));
        curl().easy_setopt(e, CURLOPT_POSTFIELDS, t->postData.data());
    } else {
        curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
}

// No acceptable head came: the failure as the status the caller shows.
void MWinInetConnection::headFailureToStatus(Transfer* tr) {
    if (tr->headFailed) {
        response_->status = tr->headTooLarge ? kHttpAnswerTooLarge : kHttpBadStatusLine;
        error_ = "bad response head: " + tr->head.error();
    } else if (tr->done) {
        CURLcode c = tr->result;
        error_ = std::string("libcurl: ") + (tr->errorText[0] ? tr->errorText : curl().easy_strerror(c));
        if (c == CURLE_COULDNT_RESOLVE_HOST || c == CURLE_COULDNT_RESOLVE_PROXY)
            response_->status = kHttpNameNotResolved;
        else if (c == CURLE_COULDNT_CONNECT)
            response_->status = kHttpConnectFailed;
        else if (c == CURLE_PEER_FAILED_VERIFICATION) {
            response_->status = kHttpCertRefused;
            response_->certProblem = refusedCertificate(tr->easy);
        } else if (c == CURLE_SSL_CONNECT_ERROR || c == CURLE_SSL_CACERT_BADFILE || c == CURLE_SSL_CERTPROBLEM)
            response_->status = kHttpTlsFailed;
        else if (tr->sawHeader && (c == CURLE_OUT_OF_MEMORY || int(c) == 100))
            // The library refused a header line past its own cap (100 is
            // the "too large" code of later versions), as our caps would.
            response_->status = kHttpAnswerTooLarge;
        else if (tr->requestSent)
            // The request went out but no acceptable head came back
            // (libcurl refuses some heads itself).
            response_->status = kHttpBadStatusLine;
    } else {
        error_ = cancelled_.load() ? "cancelled" : "no answer in time";
        if (tr->requestSent && !cancelled_.load()) {
            // Not a line of an answer: the server kept silent.
            response_->status = tr->sawHeader ? kHttpBadStatusLine : kHttpServerSilent;
            unanswered_ = true;
        }
    }
    // A TLS handshake that began and never finished (a peer that takes
    // the connection and never answers) fails as the socket transport's
    // does: a failed secure connection, not tried again.
    if (tr->tlsStarted && !tr->requestSent && !cancelled_.load() && response_->status != kHttpCertRefused) {
        response_->status = kHttpTlsFailed;
        error_ += " (TLS handshake not completed)";
    }
}

void MWinInetConnection::followRedirect(Transfer* tr, const CString& hopUrl, bool& redirected, CString& nextUrl) {
    int s = tr->head.status;
    if ((s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && tr->head.hasLocation &&
        !tr->head.location.empty()) {
        // Resolved here against the hop's own address: the library names its
        // redirect target only once the body has ended, which a head read
        // alone has not seen.
        Url base;
        base.parse(hopUrl);
        const CString target = base.resolve(CString::fromUtf8(escapeUrlBytes(tr->head.location)));
        // Only http and https targets are followed; another scheme is the
        // caller's to handle, with this answer.
        if (target.StartsWithNoCase(u"http://") || target.StartsWithNoCase(u"https://")) {
            nextUrl = target;
            redirected = true;
            finishTransfer();
        }
    }
}

int MWinInetConnection::runHop(const CString& url, const Ibuf* body, bool firstHop, bool& redirected,
                               CString& nextUrl) {
    redirected = false;
    finishTransfer();
    std::string host, libraryUrl;
    if (!hopUrl(url, host, libraryUrl)) return 0;
    if (!readyHandles()) return 0;
    auto t = std::make_unique<Transfer>();
    t->owner = this;
    t->withBody = body != nullptr;
    t->host = host;
    t->url = libraryUrl;
    t->multi = handles_->multi;
    t->easy = handles_->easy;
    t->spill = handles_->spill.get();
    setHopOptions(t.get());
    setHopHeaders(t.get(), url, body, firstHop);
    setHopBody(t.get(), body);
    curl().multi_add_handle(t->multi, t->easy);
    {
        std::lock_guard<std::mutex> g(transferLock_);
        transfer_ = std::move(t);
    }
    if (cancelled_.load()) return 0;

    // The head's wait ends with the whole send's bound.
    bool ok = pump(std::min(g_dataWaitMs.load(), msLeft(deadline_)));
    Transfer* tr = transfer_.get();
    if (!ok || tr->headFailed || !tr->headDone) {
        headFailureToStatus(tr);
        finishTransfer();
        return 0;
    }
    applyHead(tr->head, tr->rawLines);
    // Cookies of every hop go into the store, redirects included.
    for (const std::string& c : tr->head.setCookies) Cookies::storeSetCookie(url, headerValueText(c));
    followRedirect(tr, url, redirected, nextUrl);
    return 1;
}

int MWinInetConnection::sendRequest(const Ibuf* body) {
    response_->finalUrl = request_.url;
    for (int tries = 0;;) {
        if (cancelled_.load() || msLeft(deadline_) == 0) return 0;
        ++tries;
        // Every try starts from the caller's URL and Referer.
        CString url = request_.url;
        request_.referer = callerReferer_;
        int redirects = 0;
        bool redirected = false;
        CString next;
        const Ibuf* hopBody = body;
        int got = 0;
        for (;;) {
            response_->clearHeaders();
            got = runHop(url, hopBody, redirects == 0, redirected, next);
            if (!got || !redirected) break;
            if (++redirects > request_.maxRedirects) {
                // A loop stays a loop: no further tries.
                error_ = "too many redirects";
                response_->status = kHttpLimitsUsedUp;
                finishTransfer();
                return 0;
            }
            appendDownloadParams(next);
            // A body goes out once: every redirect is followed with a GET,
            // a 307 and a 308 too, as on the socket transport.
            hopBody = nullptr;
            request_.referer = url;
            url = next;
            response_->finalUrl = url;
            setStep(u"jump");
        }
        int s = response_->status;
        if (got && s >= 99) {
            // Whatever the server answered (a 500, 502 or 504 too) is the
            // answer, shown with its body; only a failure to get one is
            // tried again.
            response_->finalUrl = url;
            return 1;
        }
        finishTransfer();
        // A certificate that failed verification fails again, and a host
        // that is not valid stays so: no retry. Nor after a body went out,
        // nor for a request that went out and had no answer in the wait: a
        // silent server would only hold the page as long again (a
        // download's connection counts that try and makes the next itself,
        // so that a server that never answers ends within its three tries
        // of one wait each). An answer too large is refused once.
        if (s == kHttpTlsFailed || s == kHttpCertRefused || s == kHttpAnswerTooLarge || cancelled_.load() ||
            bodyWentOut_ || !hostUsable_)
            return 0;
        if (unanswered_) return 0;
        if (msLeft(deadline_) == 0 || tries >= kTries) return 0;
        if (!pauseBeforeRetry()) return 0;
    }
}

int MWinInetConnection::send(MZoneListener* listener, MHttpRequestInfo* request, MHttpResponseInfo* response,
                             const Ibuf* body) {
    if (!request || !response) return 0;
    request_ = *request;
    CString url = request_.url;
    url.Trim();
    if (url.IsEmpty()) return 0;
    int hash = url.Find(u'#');
    if (hash >= 0) url = url.Left(hash);
    int sep = url.Find(u"://");
    if (sep < 0 || sep > 8) url = CString(u"http://") + url;
    // The service's download hosts get the client's parameters.
    appendDownloadParams(url);
    request_.url = url;
    callerReferer_ = request_.referer;
    callerRange_.Empty();
    for (const CString& line : request_.headerLines)
        if (callerRange_.IsEmpty() && headerNameIs(normaliseRequestHeader(line.toUtf8()), "Range")) callerRange_ = line;
    // The last answer, read to its end, gives its connection back first.
    completeReadTransfer();
    bodyWentOut_ = false;
    hostUsable_ = true;
    unanswered_ = false;
    // A connection used again starts its answer afresh.
    failedMidBody_ = false;
    gzipStream_.reset();
    error_.clear();
    remaining_ = -1;
    deadline_ = Clock::now() + std::chrono::milliseconds(g_triesBoundMs.load());
    if (!request_.bareHeaders) {
        request_.add(UserAgent::headerLine(-1));
        request_.addDefaults(body != nullptr);
    }
    listener_.store(listener);
    response_ = response;
    response_->certProblem = platform::CertProblem::None;
    directRead_ = request_.directRead;

    int ok = sendRequest(body);
    // A certificate that failed, a redirect loop or a host that is not valid
    // would fail the same way again; a body that went out is never re-sent;
    // the bound covers both sets of tries.
    if ((!ok || response_->status == 705) && response_->status != kHttpTlsFailed &&
        response_->status != kHttpCertRefused && response_->status != kHttpLimitsUsedUp &&
        response_->status != kHttpAnswerTooLarge && hostUsable_ && !bodyWentOut_ && !cancelled_.load() &&
        !unanswered_ && msLeft(deadline_) > 0) {
        // The caller's own Range (a resumed download) stays as it is.
        if (callerRange_.IsEmpty()) request_.addOrReplace(CString::formatted(u"Range: bytes=0-%d", kRange));
        ok = sendRequest(body);
    }
    chunked_ = response_->chunked;
    gzip_ = response_->gzip;
    setStep(nullptr);
    return ok;
}

int MWinInetConnection::readRaw(uint8_t* buffer, int count) {
    Transfer* t = transfer_.get();
    if (!buffer || count <= 0 || !t || remaining_ == 0) return kStreamEnd;
    int64_t want = remaining_ > 0 ? std::min<int64_t>(remaining_, count) : count;
    for (;;) {
        int64_t n = 0;
        if (t->spilled() > 0) {
            n = std::min<int64_t>(int64_t(t->spilled()), want);
            std::memcpy(buffer, t->spill + t->spillPos, size_t(n));
            t->spillPos += size_t(n);
            if (t->spillPos == t->spillEnd) t->spillPos = t->spillEnd = 0;
        } else if (!t->done) {
            t->dest = buffer;
            t->destCap = size_t(want);
            t->destGot = 0;
            bool ok = true;
            if (t->paused) {
                // The paused bytes come again now, into the caller's buffer.
                t->paused = false;
                curl().easy_pause(t->easy, CURLPAUSE_CONT);
            }
            if (t->destGot == 0 && t->spilled() == 0) ok = pump(g_dataWaitMs.load());
            n = int64_t(t->destGot);
            t->dest = nullptr;
            t->destCap = t->destGot = 0;
            if (n == 0 && !ok && !t->done) {
                if (!cancelled_.load()) {
                    failedMidBody_ = true;
                    error_ = "no body data in time";
                }
                return kStreamEnd;
            }
            if (n == 0) continue;  // bytes went to the spill, or the transfer ended
        }
        if (n > 0) {
            t->delivered += n;
            if (remaining_ > 0) remaining_ -= n;
            return int(n);
        }
        if ((t->result != CURLE_OK && !cancelled_.load()) || remaining_ > 0) failedMidBody_ = true;
        return kStreamEnd;
    }
}

int MWinInetConnection::read(uint8_t* buffer, int count) {
    if (!buffer || count < 0) return kStreamEnd;
    if (count == 0) return 0;
    int n;
    if (gzip_) {
        if (!gzipStream_) {
            gzipStream_ = std::make_unique<MGzipStream>(new RawFace(*this));
            gzipStream_->enable(true);
            gzipStream_->setInputLength(remaining_ >= 0 ? remaining_ : INT64_MAX);
        }
        n = gzipStream_->read(buffer, count);
        if (n <= 0 && gzipStream_->error() != MGzipDecoder::kNone) failedMidBody_ = true;
    } else {
        n = readRaw(buffer, count);
    }
    if (n > 0) return n;
    return failedMidBody_ ? kStreamError : kStreamEnd;
}

int MWinInetConnection::postXmlElement(const CString& url, const CString& element, const NameValueList& attributes,
                                       CString& reply) {
    CString xml = u"<" + element;
    for (int i = 0; i < attributes.count(); ++i) {
        xml += u" ";
        xml += attributes.nameAt(i);
        xml += u"=\"";
        xml += urlEncode(attributes.valueAt(i).view());
        xml += u"\"";
    }
    xml += u"/>";
    MOutputStream body(1024);
    body.writeUtf8(xml);
    MHttpRequestInfo request;
    request.url = url;
    MHttpResponseInfo response;
    MWinInetConnection connection;
    if (!connection.send(nullptr, &request, &response, &body)) return -1;
    if (response.status == 200 || response.status == 206) {
        CString text;
        connection.readUtfString(text);
        reply = text;
        return 200;
    }
    return response.status;
}
