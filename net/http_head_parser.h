// Parser of an HTTP/1.1 response head, one line at a time.
//
// The socket transport feeds it the lines it reads (LF removed, CR dropped,
// bytes kept as they are). It takes the status line, skips the head of one
// "100 Continue" answer, and sorts the header lines into the fields the
// transport acts on. Every line, the whole head and the number of lines are
// capped, and a malformed status line or Content-Length fails the head, so a
// hostile server can neither exhaust memory nor smuggle a length in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"

class HttpHeadParser {
public:
    static constexpr int kMaxLine = 16 * 1024;
    static constexpr int kMaxHeadBytes = 256 * 1024;
    static constexpr int kMaxLines = 200;

    enum class State { StatusLine, ContinueHead, Headers, Done, Failed };

    // One line without its LF; false once the head is complete or failed.
    bool feedLine(std::string_view line);
    // The data ended: unless the blank line that ends the head came, the
    // head failed (a head cut short is never an answer).
    void finish();
    // True when the line being read has passed kMaxLine, or the head its
    // other caps: the head failed.
    void failTooLong() { failOverCaps("header line too long"); }
    // The head failed at one of its caps: the answer is too large, and
    // asking again brings the same.
    bool overCaps() const { return overCaps_; }

    State state() const { return state_; }
    bool ok() const { return state_ == State::Done; }
    const std::string& error() const { return error_; }

    // Results, valid once ok().
    int status = -1;
    int64_t contentLength = -1;  // -1: none given
    bool chunked = false;
    bool gzip = false;
    bool encoded = false;      // a Content-Encoding other than identity (gzip too)
    bool rangesBytes = false;  // "Accept-Ranges: bytes"
    std::string contentType;   // lower-cased
    std::string charset;       // lower-cased text after "charset="
    std::string contentRange;
    std::string contentDisposition;  // raw bytes
    bool hasLocation = false;
    std::string location;  // raw bytes, trimmed
    std::vector<std::string> setCookies;
    std::vector<std::string> otherLines;  // whole lines the table does not name
    // The server leaves the connection open after this answer: HTTP/1.1
    // without "Connection: close", or HTTP/1.0 with "Connection: keep-alive".
    bool keepsConnection() const { return !connectionClose_ && (http11_ || connectionKeepAlive_); }

private:
    void fail(const char* why);
    void failOverCaps(const char* why);
    bool statusLine(std::string_view line);
    void header(std::string_view line);

    State state_ = State::StatusLine;
    std::string error_;
    int lines_ = 0;
    int64_t bytes_ = 0;
    bool sawContinue_ = false;
    bool overCaps_ = false;
    bool http11_ = false;
    bool connectionClose_ = false;
    bool connectionKeepAlive_ = false;
};

// Percent-encodes the bytes of a header value that cannot stand in a URL
// (from 0x80 on, controls, blanks), so a Location goes out again exactly as
// the server sent it.
std::string escapeUrlBytes(std::string_view raw);

// A request header line as it goes out: "Name: value" (blanks around the
// colon removed), or empty when the line is not a well-formed header (no
// name, no colon, a blank in the name, CR or LF inside). Lines written
// "Name :value" by older code go out in the standard form.
std::string normaliseRequestHeader(std::string_view line);
// True when a normalised header line has the name (ASCII case ignored).
bool headerNameIs(std::string_view header, std::string_view name);

// Header bytes as text: strict UTF-8 when they are that, else code page 936,
// percent-decoded when they hold a '%' (how servers send non-ASCII file
// names in Content-Disposition).
CString decodeHeaderText(std::string_view bytes);
// Header bytes as text for a value that goes out again (a Set-Cookie value
// comes back as UTF-8 in a Cookie line): UTF-8 when they are that, so they
// return unchanged, else one character per byte.
CString headerValueText(std::string_view bytes);

// The hook that adds the client's parameters to redirect targets on the
// service's own download hosts; 1 when it changed the address. Nothing is
// registered until the service layer installs one.
using DownloadParamsHook = int (*)(CString& address);
void setDownloadParamsHook(DownloadParamsHook hook);
int appendDownloadParams(CString& address);

// One line in the program's debug log.
void netLog(const std::string& line);
