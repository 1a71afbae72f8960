// TLS client sessions: one shared SSL_CTX (system store + extra anchors,
// TLS 1.2 and later), rebuilt when the anchors change; each session drives
// SSL_connect/SSL_read/SSL_write on the socket's non-blocking descriptor and
// turns want-read/want-write into the socket's bounded, wakeable waits.
//
// OpenSSL is opened on the first TLS use, not at start-up: its two libraries
// carry most of the program's start-up relocations, and a plain-HTTP run
// (or one that reaches them through the transport library) never needs
// them earlier.
#include "platform/tls.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/shared_library.h"
#include "platform/socket.h"

namespace platform {

namespace {

// Each name here becomes a typed pointer in SslApi and a lookup in openssl(), so a function needs
// only one new entry before it can be called through openssl(). A name the library does not export
// leaves the whole table not ready, which turns TLS off altogether.
#define VORLA_SSL_FUNCTIONS(X)          \
    X(TLS_client_method)                \
    X(SSL_CTX_new)                      \
    X(SSL_CTX_free)                     \
    X(SSL_CTX_up_ref)                   \
    X(SSL_CTX_ctrl)                     \
    X(SSL_CTX_set_verify)               \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_options)              \
    X(SSL_CTX_load_verify_locations)    \
    X(SSL_CTX_get0_param)               \
    X(SSL_new)                          \
    X(SSL_free)                         \
    X(SSL_ctrl)                         \
    X(SSL_set_fd)                       \
    X(SSL_get0_param)                   \
    X(SSL_set1_host)                    \
    X(SSL_connect)                      \
    X(SSL_read)                         \
    X(SSL_write)                        \
    X(SSL_pending)                      \
    X(SSL_get_error)                    \
    X(SSL_get_verify_result)            \
    X(X509_VERIFY_PARAM_set1_host)      \
    X(X509_VERIFY_PARAM_set1_ip_asc)    \
    X(X509_verify_cert_error_string)    \
    X(ERR_get_error)                    \
    X(ERR_clear_error)                  \
    X(ERR_error_string_n)

struct SslApi {
// decltype takes the signature from the OpenSSL header without using the function itself, so the
// program gets no link-time reference to the library.
#define VORLA_SSL_MEMBER(name) decltype(&::name) name = nullptr;
    VORLA_SSL_FUNCTIONS(VORLA_SSL_MEMBER)
#undef VORLA_SSL_MEMBER
    bool ready = false;
    std::string error;
};

// The libraries' functions, looked up once; ready false (with the reason)
// when they cannot be had. The crypto functions come through libssl's own
// dependency on libcrypto.
const SslApi& openssl() {
    static SslApi api;
    static SharedLibrary library({"libssl.so.3", "libssl.so"});
    static std::once_flag once;
    // The lambda returns normally on failure too, so call_once counts it as done: a library that
    // could not be loaded is not tried again in this process.
    std::call_once(once, [] {
        if (!library.open(&api.error)) {
            api.error = "tls: the TLS library cannot be loaded: " + api.error;
            return;
        }
        bool all = true;
// The lookup stands before "&& all", so it still runs for the names after a missing one.
#define VORLA_SSL_FIND(name) all = library.find(#name, &api.name) && all;
        VORLA_SSL_FUNCTIONS(VORLA_SSL_FIND)
#undef VORLA_SSL_FIND
        if (!all) {
            api.error = "tls: the TLS library lacks a function this program needs";
            return;
        }
        api.ready = true;
    });
    return api;
}

// Guards g_ctx, g_extraCa and g_extraCaRead, so that a context is always built from the path that
// is current at that moment.
std::mutex g_ctxLock;
// Holds one reference of its own; sharedContext hands out further ones.
SSL_CTX* g_ctx = nullptr;
std::string g_extraCa;
bool g_extraCaRead = false;

// Call with g_ctxLock held. The flag is set even when the variable is absent, and
// setTlsExtraCaFile sets it as well, so the environment cannot replace a path chosen by the
// program.
void readEnvOnce() {
    if (g_extraCaRead) return;
    g_extraCaRead = true;
    if (const char* e = std::getenv("VORLA_EXTRA_CA_FILE")) g_extraCa = e;
}

// An empty path counts as success and does not touch OpenSSL. On failure the reason stays in
// OpenSSL's error queue, which the callers clear.
bool loadExtra(SSL_CTX* ctx, const std::string& file) {
    if (file.empty()) return true;
    return openssl().SSL_CTX_load_verify_locations(ctx, file.c_str(), nullptr) == 1;
}

// A new reference to the shared context, built on first use.
SSL_CTX* sharedContext(std::string& error) {
    if (!openssl().ready) {
        error = openssl().error;
        return nullptr;
    }
    // Held from the test of g_ctx to the up_ref: two first sessions cannot both build a context,
    // and setTlsExtraCaFile cannot free it before the caller has its reference.
    std::lock_guard<std::mutex> lock(g_ctxLock);
    readEnvOnce();
    if (!g_ctx) {
        SSL_CTX* ctx = openssl().SSL_CTX_new(openssl().TLS_client_method());
        if (!ctx) {
            error = "tls: cannot make a context";
            return nullptr;
        }
        // The call behind the SSL_CTX_set_min_proto_version macro, spelled out because the macro
        // would name SSL_CTX_ctrl directly instead of going through the table.
        openssl().SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        // With SSL_VERIFY_PEER a client handshake fails on a bad chain; the null callback leaves
        // OpenSSL's verdict as it is.
        openssl().SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        openssl().SSL_CTX_set_default_verify_paths(ctx);
        // Servers that close after the body without close_notify are common;
        // the HTTP framing, not TLS, tells whether a body was complete.
        openssl().SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
        if (!loadExtra(ctx, g_extraCa)) {
            error = "tls: cannot load the extra CA file " + g_extraCa;
            openssl().SSL_CTX_free(ctx);
            openssl().ERR_clear_error();
            return nullptr;
        }
        // Published only once fully set up. After a failure g_ctx stays null, so the next session
        // tries again.
        g_ctx = ctx;
    }
    openssl().SSL_CTX_up_ref(g_ctx);
    return g_ctx;
}

// Sixteen bytes hold either family, IPv4 using four of them. inet_pton refuses brackets, which is
// why setTlsExpectedName strips them first.
bool isIpAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Reports the earliest queued error and drops the rest, so they cannot colour a later call on this
// thread. An empty queue means OpenSSL recorded no reason, which is reported as a closed
// connection.
std::string lastSslError() {
    unsigned long e = openssl().ERR_get_error();
    openssl().ERR_clear_error();
    if (!e) return "connection closed";
    char buf[256];
    openssl().ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

using Clock = std::chrono::steady_clock;
// Rounds down to whole milliseconds and stops at 0: 2.7 ms left gives 2, and a deadline already
// past gives 0 rather than a negative wait.
int leftMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

}  // namespace

void setTlsExtraCaFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_ctxLock);
    g_extraCaRead = true;
    g_extraCa = path;
    // Sessions hold their own reference; new ones get a fresh context.
    if (g_ctx) openssl().SSL_CTX_free(g_ctx);
    g_ctx = nullptr;
}

std::string tlsExtraCaFile() {
    std::lock_guard<std::mutex> lock(g_ctxLock);
    readEnvOnce();
    return g_extraCa;
}

// With no extra file this succeeds without opening OpenSSL. The path is copied out under the lock,
// and the lock is released before the file is loaded.
bool addTlsExtraAnchors(void* sslCtx) {
    std::string file = tlsExtraCaFile();
    if (!file.empty() && !openssl().ready) return false;
    bool ok = loadExtra(static_cast<SSL_CTX*>(sslCtx), file);
    if (!ok) openssl().ERR_clear_error();
    return ok;
}

CertProblem certProblemOf(long v) {
    switch (v) {
    case X509_V_OK: return CertProblem::None;
    case X509_V_ERR_CERT_HAS_EXPIRED: return CertProblem::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return CertProblem::NotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return CertProblem::SelfSigned;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return CertProblem::UntrustedIssuer;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return CertProblem::NameMismatch;
    default: return CertProblem::Other;
    }
}

// Does nothing when OpenSSL is not available. The parameter block still belongs to the context, so
// it is not freed here.
void setTlsExpectedName(void* sslCtx, const std::string& name) {
    if (!openssl().ready) return;
    X509_VERIFY_PARAM* param = openssl().SSL_CTX_get0_param(static_cast<SSL_CTX*>(sslCtx));
    // An address literal of a URL comes in brackets ("[::1]").
    const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
    // "[::1]" has five characters, so substr(1, 3) leaves "::1"; a bare "[]" is too short to count
    // as bracketed.
    const std::string host = bracketed ? name.substr(1, name.size() - 2) : name;
    // Certificates list addresses and DNS names as different kinds of entry, so each needs its own
    // check.
    if (isIpAddress(host))
        openssl().X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    else
        openssl().X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
}

// Only a reference is kept: the socket must outlive the session.
TlsSession::TlsSession(MSocket& socket) : socket_(socket) {}

// ssl_ is null when no handshake got as far as making a session; OpenSSL is then not asked for at
// all.
TlsSession::~TlsSession() {
    if (ssl_) openssl().SSL_free(static_cast<SSL*>(ssl_));
}

bool TlsSession::handshake(const std::string& host, int timeoutMs, std::string& error) {
    SSL_CTX* ctx = sharedContext(error);
    if (!ctx) return false;
    // SSL_get_error also looks at the thread's error queue, so an old entry could make a mere
    // want-read look like a failure.
    openssl().ERR_clear_error();
    SSL* ssl = openssl().SSL_new(ctx);
    openssl().SSL_CTX_free(ctx);  // the session keeps its own reference
    if (!ssl) {
        error = "tls: cannot make a session";
        return false;
    }
    // Stored before connecting, so the destructor frees the session after a failed handshake too.
    ssl_ = ssl;
    // SSL_set_fd does not take over the descriptor; closing it stays with the socket.
    openssl().SSL_set_fd(ssl, socket_.fd());
    if (isIpAddress(host)) {
        openssl().X509_VERIFY_PARAM_set1_ip_asc(openssl().SSL_get0_param(ssl), host.c_str());
    } else {
        // SNI carries DNS names only, so the address branch sends none. This is the call behind
        // the SSL_set_tlsext_host_name macro.
        openssl().SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                           const_cast<char*>(host.c_str()));
        openssl().SSL_set1_host(ssl, host.c_str());
    }
    // One deadline covers all rounds: with 5000 ms allowed and 1800 ms gone in the first wait, the
    // next wait gets at most 3200 ms.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int r = openssl().SSL_connect(ssl);
        if (r == 1) return true;
        int e = openssl().SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            int w = socket_.waitFor(e == SSL_ERROR_WANT_WRITE, leftMs(deadline));
            if (w > 0) continue;
            error = w == 0 ? "tls: handshake timed out" : "tls: handshake cancelled";
            return false;
        }
        // The verdict is also X509_V_OK when no certificate was received, so failures unrelated to
        // the certificate take the error text from the queue instead.
        long v = openssl().SSL_get_verify_result(ssl);
        certProblem_ = certProblemOf(v);
        if (v != X509_V_OK) {
            error = std::string("tls: certificate not trusted for ") + host + ": " +
                    openssl().X509_verify_cert_error_string(v);
            openssl().ERR_clear_error();
        } else {
            error = "tls: handshake failed: " + lastSslError();
        }
        return false;
    }
}

// Returns the bytes accepted, which may be fewer than n: if 60 of 100 went out before the time ran
// out, the result is 60, and kTimeout or kFailed comes back only when nothing was sent.
int TlsSession::send(const void* data, int n, int timeoutMs) {
    SSL* ssl = static_cast<SSL*>(ssl_);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    openssl().ERR_clear_error();
    while (sent < n) {
        // sent moves only on success, so a retry after a wait passes the same pointer and length,
        // as SSL_write requires.
        int r = openssl().SSL_write(ssl, p + sent, n - sent);
        if (r > 0) {
            sent += r;
            continue;
        }
        int e = openssl().SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            int w = socket_.waitFor(e == SSL_ERROR_WANT_WRITE, leftMs(deadline));
            if (w > 0) continue;
            if (sent > 0) return sent;
            return w == 0 ? MSocket::kTimeout : MSocket::kFailed;
        }
        openssl().ERR_clear_error();
        return sent > 0 ? sent : MSocket::kFailed;
    }
    return sent;
}

// Gives the bytes read, 0 when the peer has closed, or a negative-path MSocket code. One SSL_read
// that yields data is enough; the buffer need not be filled.
int TlsSession::recv(void* buf, int n, int timeoutMs) {
    SSL* ssl = static_cast<SSL*>(ssl_);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    openssl().ERR_clear_error();
    for (;;) {
        // Asked before each read, since OpenSSL may still hold decrypted bytes that it would hand
        // out after the socket was shut down.
        if (socket_.isShutdown()) return MSocket::kFailed;
        int r = openssl().SSL_read(ssl, buf, n);
        if (r > 0) return r;
        int e = openssl().SSL_get_error(ssl, r);
        // A local shutdown can also look like the end of the stream, so it is told apart from a
        // close by the peer.
        if (e == SSL_ERROR_ZERO_RETURN) return socket_.isShutdown() ? MSocket::kFailed : 0;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            // A read may need the socket to be writable, for instance to answer a key update, so
            // the direction comes from OpenSSL's answer.
            int w = socket_.waitFor(e == SSL_ERROR_WANT_WRITE, leftMs(deadline));
            if (w > 0) continue;
            if (w == MSocket::kInterrupted) return w;  // SSL_read is called again later
            return w == 0 ? MSocket::kTimeout : MSocket::kFailed;
        }
        // With SSL_OP_IGNORE_UNEXPECTED_EOF a bare TCP close is a zero return.
        openssl().ERR_clear_error();
        return MSocket::kFailed;
    }
}

// These bytes have already left the socket, so polling the descriptor would not show them.
bool TlsSession::pending() const { return ssl_ && openssl().SSL_pending(static_cast<const SSL*>(ssl_)) > 0; }

}  // namespace platform
