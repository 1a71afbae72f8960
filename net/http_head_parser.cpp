// Response head parsing: status line, one "100 Continue" head, then header
// lines split at their first colon and sorted by name. Caps on every line,
// the head's size and its line count; strict Content-Length.
#include "net/http_head_parser.h"

#include <atomic>
#include <algorithm>
#include <cctype>

#include "platform/no_case.h"
#include "support/text_codec.h"
#if __has_include("support/log.h")
#include "support/log.h"
// Set only when the log header is there to include; without it netLog compiles to a function that
// drops its line.
#define VORLA_HAVE_LOG 1
#endif

namespace {

// Returns a view into the caller's bytes, so the result is valid only as long as they are.
std::string_view trim(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return s;
}

using platform::equalsNoCase;

std::string lower(std::string_view s) {
    std::string r(s);
    // The cast matters: tolower on a negative char, as a byte from 0x80 up may be, is undefined.
    for (char& c : r) c = char(std::tolower((unsigned char)c));
    return r;
}

}  // namespace

// The first failure wins: a later call leaves its reason in place.
void HttpHeadParser::fail(const char* why) {
    if (state_ == State::Failed) return;
    state_ = State::Failed;
    error_ = why;
}

void HttpHeadParser::failOverCaps(const char* why) {
    // The state is tested before fail() changes it, so overCaps_ is set only when a cap is the
    // failure that error_ reports.
    if (state_ != State::Failed) overCaps_ = true;
    fail(why);
}

bool HttpHeadParser::statusLine(std::string_view line) {
    // "HTTP/1.1 200 OK": the code is the number after the first blank.
    size_t blank = line.find(' ');
    if (line.empty() || blank == std::string_view::npos) {
        fail("bad status line");
        return false;
    }
    size_t i = blank;
    while (i < line.size() && line[i] == ' ') ++i;
    int code = 0, digits = 0;
    // Up to four digits are read so that an overlong code shows: "2000" gives digits 4 and is
    // refused below, where stopping at three would leave 200. A code at the end of the line, with
    // no reason text, is accepted.
    while (i < line.size() && std::isdigit((unsigned char)line[i]) && digits < 4) {
        code = code * 10 + (line[i] - '0');
        ++i;
        ++digits;
    }
    if (digits != 3 || (i < line.size() && line[i] != ' ') || code < 100) {
        fail("bad status line");
        return false;
    }
    status = code;
    http11_ = line.substr(0, blank) == "HTTP/1.1";
    return true;
}

void HttpHeadParser::header(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;  // not a header: skipped
    std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (equalsNoCase(name, "Content-Length")) {
        int64_t v = 0;
        bool good = !value.empty();
        for (char c : value) {
            // Tests for overflow before multiplying. With v at 922337203685477580, a next digit 7
            // just reaches INT64_MAX and passes, while 8 lowers the limit to ...579 and is
            // refused.
            if (!std::isdigit((unsigned char)c) || v > (INT64_MAX - (c - '0')) / 10) {
                good = false;
                break;
            }
            v = v * 10 + (c - '0');
        }
        // A repeated Content-Length is accepted only with the same number; two different ones
        // leave the end of the body in doubt.
        if (!good || (contentLength >= 0 && contentLength != v)) {
            fail("bad Content-Length");
            return;
        }
        contentLength = v;
    } else if (equalsNoCase(name, "Content-Type")) {
        contentType = lower(value);
        size_t p = contentType.find("charset=");
        if (p != std::string::npos && p >= 1) charset = contentType.substr(p + 8);
    } else if (equalsNoCase(name, "Set-Cookie")) {
        // Each value stays an entry of its own, since joining them with commas would be ambiguous:
        // an Expires date contains one.
        setCookies.emplace_back(value);
    } else if (equalsNoCase(name, "Location")) {
        hasLocation = !value.empty();
        location = std::string(value);
    } else if (equalsNoCase(name, "Content-Disposition")) {
        contentDisposition = std::string(value);
    } else if (equalsNoCase(name, "Content-Range")) {
        contentRange = std::string(value);
    } else if (equalsNoCase(name, "Transfer-Encoding")) {
        chunked = equalsNoCase(value, "chunked");
    } else if (equalsNoCase(name, "Content-Encoding")) {
        gzip = equalsNoCase(value, "gzip");
        // True for gzip as well, so encoded without gzip means a coding other than gzip.
        encoded = !value.empty() && !equalsNoCase(value, "identity");
    } else if (equalsNoCase(name, "Accept-Ranges")) {
        rangesBytes = equalsNoCase(value, "bytes");
        otherLines.emplace_back(line);
    } else {
        if (equalsNoCase(name, "Connection")) {
            // A list of tokens; only these two matter here.
            std::string tokens = lower(value);
            size_t pos = 0;
            // Each round takes one token. For "close, TE" (9 characters) the first ends at 5 and
            // pos becomes 6; the second finds no comma, ends at 9, and pos 10 stops the loop. At
            // pos == size the substr is still valid and gives an empty token.
            while (pos <= tokens.size()) {
                size_t comma = std::min(tokens.find(',', pos), tokens.size());
                std::string_view t = trim(std::string_view(tokens).substr(pos, comma - pos));
                if (t == "close") connectionClose_ = true;
                if (t == "keep-alive") connectionKeepAlive_ = true;
                pos = comma + 1;
            }
        }
        otherLines.emplace_back(line);
    }
}

// Takes one line without its line feed. True asks for another line; false means the head is
// complete or has failed, which the state tells apart.
bool HttpHeadParser::feedLine(std::string_view line) {
    if (state_ == State::Done || state_ == State::Failed) return false;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The 2 stands for the line ending, counted in full even when the line came without a carriage
    // return.
    bytes_ += int64_t(line.size()) + 2;
    if (int(line.size()) > kMaxLine) {
        failOverCaps("header line too long");
        return false;
    }
    // Both counters run over the interim head too, so a 100 answer uses up part of the same
    // allowance.
    if (++lines_ > kMaxLines || bytes_ > kMaxHeadBytes) {
        failOverCaps("response head too large");
        return false;
    }
    switch (state_) {
    case State::StatusLine:
        if (!statusLine(line)) return false;
        // Only the first 100 is treated as interim. A second one is taken as the final status, so
        // a server cannot keep the parser waiting with a chain of them.
        if (status == 100 && !sawContinue_) {
            sawContinue_ = true;
            state_ = State::ContinueHead;
        } else {
            state_ = State::Headers;
        }
        return true;
    case State::ContinueHead:
        // The interim head is read up to its empty line; the next line is
        // the final status line, whatever its code.
        if (line.empty()) state_ = State::StatusLine;
        return true;
    case State::Headers:
        if (line.empty()) {
            state_ = State::Done;
            return false;
        }
        header(line);
        return state_ != State::Failed;
    default: return false;
    }
}

// To be called when the input ends. A finished head is left alone, and one that had already failed
// keeps its reason, because fail() then returns at once.
void HttpHeadParser::finish() {
    // A head that ends before its blank line was cut short: what came may be
    // any part of the real head, so it is never taken as the answer.
    if (state_ == State::Headers || state_ == State::ContinueHead)
        fail("response head cut short");
    else if (state_ != State::Done)
        fail(state_ == State::Failed ? error_.c_str() : "no status line");
}

std::string escapeUrlBytes(std::string_view raw) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (unsigned char c : raw) {
        // A percent sign passes unchanged, so escapes already present are not escaped twice; a
        // space becomes %20 and the bytes C3 A9 become %C3%A9.
        if (c >= 0x80 || c <= 0x20 || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Gives "Name: value", or an empty string when the text is refused. " Accept :  text/html" with a
// trailing line ending becomes "Accept: text/html".
std::string normaliseRequestHeader(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    // A line break left inside would begin a second header line in the request.
    if (s.find_first_of("\r\n") != std::string_view::npos) return {};
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) return {};
    auto trimBlanks = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return t;
    };
    std::string_view name = trimBlanks(s.substr(0, colon));
    if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) return {};
    std::string out(name);
    out += ": ";
    out += trimBlanks(s.substr(colon + 1));
    return out;
}

bool headerNameIs(std::string_view header, std::string_view name) {
    // The size test keeps the index in range. The colon must follow directly, so "Accept-Ranges:
    // bytes" does not match "Accept".
    if (header.size() <= name.size() || header[name.size()] != ':') return false;
    return equalsNoCase(header.substr(0, name.size()), name);
}

namespace {

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        int extra = c < 0x80                   ? 0
                    : (c >= 0xC2 && c <= 0xDF) ? 1
                    : (c & 0xF0) == 0xE0       ? 2
                    : (c >= 0xF0 && c <= 0xF4) ? 3
                                               : -1;
        // Refuses a sequence cut off by the end of the text, such as a lone C3 as the last byte.
        if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if (((unsigned char)s[i + size_t(k)] & 0xC0) != 0x80) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

std::atomic<DownloadParamsHook> g_downloadParams{nullptr};

}  // namespace

// Plain ASCII counts as valid UTF-8, so its percent escapes are returned as they stand; only text
// that goes through the GB2312 conversion is URL-decoded.
CString decodeHeaderText(std::string_view bytes) {
    if (isValidUtf8(bytes)) return CString::fromUtf8(bytes);
    CString text = gb2312ToCString(bytes);
    if (text.Find(u'%') >= 0) text = urlDecode(text.view());
    return text;
}

CString headerValueText(std::string_view bytes) {
    return isValidUtf8(bytes) ? CString::fromUtf8(bytes) : CString::fromLatin1(bytes);
}

void setDownloadParamsHook(DownloadParamsHook hook) { g_downloadParams.store(hook); }

int appendDownloadParams(CString& address) {
    // Loaded once, so the pointer tested is the one called even if another thread replaces the
    // hook in between.
    DownloadParamsHook hook = g_downloadParams.load();
    return hook ? hook(address) : 0;
}

void netLog(const std::string& line) {
#ifdef VORLA_HAVE_LOG
    // The line goes in as an argument, not as the format, so percent signs in it are printed
    // literally.
    MLog::instance()->printf(u"%s\n", CString::fromUtf8(line));
#else
    (void)line;
#endif
}
