// The two records of every HTTP exchange: the request the caller fills and
// the response the transport fills, with the header-line operations both share.
//
// Header lines are whole "Name: value" texts kept in order. A line matches a
// name when it starts with the name, ignoring ASCII case; the first match in
// order wins. Lines this program builds use the standard "Name: value" form;
// has/get also accept lines written "Name :value" or "Name:value".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "platform/cert_problem.h"

// Network results written into MHttpResponseInfo::status instead of an HTTP
// status. All negative; never sent on the wire.
enum HttpNetStatus : int {
    kHttpNoAnswer = -1,            // no answer yet, or the exchange was cancelled
    kHttpNetworkDown = -9000,      // the network check failed
    kHttpNameNotResolved = -9001,  // host name not resolved
    kHttpConnectFailed = -9002,    // connecting to the server or proxy failed
    kHttpTlsFailed = -9003,        // TLS handshake or certificate verification failed
    kHttpHeadNotSent = -9004,      // the request head was not sent completely
    kHttpBodyNotSent = -9005,      // the request body was not sent
    kHttpBodyIncomplete = -9006,   // the body ended early or exceeded a limit
    kHttpBadStatusLine = -9007,    // no status line, bad status line, or a header block over its caps
    kHttpLimitsUsedUp = -9008,     // tries, redirects or the overall time bound used up
    kHttpCertRefused = -9009,      // the server's certificate was refused (the response says why)
    kHttpServerSilent = -9010,     // the request went out and not a byte of an answer came in the wait
    kHttpAnswerTooLarge = -9011,   // the answer's head went past its caps (refused, not asked for again)
};

// "Certificate refused: " and the problem in a few words ("expired",
// "self-signed"...), for a line of the user interface.
CString certRefusedText(platform::CertProblem problem);

// What goes out as the Referer of a request for target: the referring
// address without its fragment and without a user or password, and nothing
// at all from a secure page to an insecure address or from an address that
// is not http or https (a local file's path stays on the machine).
CString refererToSend(const CString& referer, const CString& target);

// The lines of a request that go on to a redirect's target: the browser's
// own, which say what it is and what it takes (User-Agent, the Accept
// lines, Cache-Control), and the caller's Range (a writer of a range still
// expects one); none of what a caller adds about the device or the user
// (its identification lines, a body's type, credentials).
std::vector<CString> linesForRedirect(const std::vector<CString>& lines, const CString& callerRange);

// The header-line list and its operations, at the head of both records.
class HttpHeaders {
public:
    std::vector<CString> headerLines;

    // Appends the line unless it is empty.
    void add(const CString& line);
    // Appends "name: value" unless both are empty.
    void addNameValue(const CString& name, const CString& value);
    // The name is the text before the line's first ": " (no ": ": nothing
    // happens); replaces the first line with that name, else appends.
    void addOrReplace(const CString& line);
    bool has(std::u16string_view name) const;
    // The value of the first line with the name (blanks and one colon after
    // the name skipped); 1, or 0 with value emptied.
    int get(std::u16string_view name, CString& value) const;
    // Content-Type (POST only), Accept and Accept-Charset, each unless present.
    void addDefaults(bool isPost);
    // Cache-Control: the number after the first "=", 0 without "=", -1 without the line.
    int maxAge() const;
    void clearHeaders() { headerLines.clear(); }

    static const char16_t* const kDefaultAccept;
    static const char16_t* const kDefaultAcceptCharset;

protected:
    // Index of the first line matching the name, or -1.
    int find(std::u16string_view name) const;
};

// The values of MHttpRequestInfo::requestKind: 1 to 3 are the network
// statistics' timing buckets.
namespace request_kind {
inline constexpr int kUntimed = 0;
inline constexpr int kProxiedPage = 1;
inline constexpr int kDirectPage = 2;
inline constexpr int kTimedExchange = 3;
inline constexpr int kDownload = 5;
// Whether the statistics time the exchange.
inline constexpr bool isTimed(int kind) { return kind >= kProxiedPage && kind <= kTimedExchange; }
}  // namespace request_kind

class MHttpRequestInfo : public HttpHeaders {
public:
    // Keep every response header line the transport does not interpret.
    bool collectHeaders = false;
    // Read an unencoded body straight from the library handle (libcurl transport).
    bool directRead = false;
    int timeout = 45000;  // ms; the socket transport waits max(timeout, 20000) for body data
    int tries = 3;
    int maxRedirects = 10;
    // Timing bucket (request_kind below); direct pages and downloads also
    // ask for TLS on "HTTPS://" URLs.
    int requestKind = 0;
    // Only the caller's own lines go out: no User-Agent, Accept,
    // Accept-Charset, Content-Type or Cookie of the transport's (Host and
    // Content-Length stay, HTTP needs them).
    bool bareHeaders = false;
    // A redirect's next hop names the caller's referer again, not the hop
    // that redirected (a picture's fetch names its page wherever it leads).
    // The socket transport honours it.
    bool keepRefererOnRedirect = false;
    CString url;
    CString referer;
};

class MHttpResponseInfo : public HttpHeaders {
public:
    bool gzip = false;
    bool chunked = false;
    bool encoded = false;      // the body came with a Content-Encoding other than identity
    bool rangesBytes = false;  // the server said it serves byte ranges ("Accept-Ranges: bytes")
    int status = kHttpNoAnswer;
    // Content-Length, -1 when absent. 64-bit so that no server value wraps.
    int64_t contentLength = -1;
    uint32_t elapsed = 0;  // ms, set for timed request kinds
    CString finalUrl;
    CString charset;
    CString contentType;  // lower-cased
    CString contentRange;
    CString contentDisposition;
    CString text6;  // no transport fills it
    // Why the server's certificate was refused (status kHttpCertRefused).
    platform::CertProblem certProblem = platform::CertProblem::None;

    // The file name of an attachment from the content disposition; 1 when
    // one was found, else name is emptied and 0.
    int attachmentFileName(CString& name) const;
    // Back to the state of a fresh record.
    void reset();
};
