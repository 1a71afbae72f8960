// Cookies: the program's own store, shared by both HTTP transports, and the
// small operations the rest of the program uses on it.
//
// The store follows the cookie rules of RFC 6265: a Set-Cookie value is parsed
// into name, value and attributes (Expires, Max-Age, Domain, Path, Secure,
// HttpOnly); a Domain that does not domain-match the setting host, or that is
// a public suffix other than the host itself, is refused;
// cookies are sent to URLs whose host domain-matches, whose path path-matches,
// over https only when Secure, and until they expire. Cookies with an expiry
// persist in a file of the profile (one tab-separated line each, rewritten
// through a temporary file; a save that fails is told to the user); session cookies live in memory only. Sizes and
// counts are capped, and the oldest cookies give way first.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cstring.h"

struct FieldRecord;

struct MCookie {
    CString name, value;
    CString domain;  // lower-case, no leading dot
    CString path;
    int64_t expires = 0;  // epoch seconds; 0 = session cookie
    int64_t created = 0;  // order of creation (ties keep insertion order)
    bool hostOnly = true;
    bool secure = false;
    bool httpOnly = false;
};

class MCookieStore {
public:
    static constexpr int kMaxCookieBytes = 4096;  // name + value, UTF-8 bytes
    static constexpr int kMaxPerDomain = 50;
    static constexpr int kMaxCookies = 3000;

    // The process-wide store.
    static MCookieStore& global();

    // Loads persistent cookies from the file (dropping expired ones) and
    // saves there from now on. "" keeps everything in memory. A file that
    // is a link or not a plain file is refused (false) and never written.
    bool open(const std::string& file);
    // Stores a Set-Cookie value received for the URL; false when refused.
    bool setCookie(const CString& url, const CString& setCookieValue);
    // "n=v; n2=v2" for the URL; "" when none.
    CString cookieText(const CString& url);
    std::vector<MCookie> cookiesFor(const CString& url);
    void clear();
    size_t count();
    // The store's clock, in epoch seconds; tests replace it.
    int64_t currentTime() const { return now(); }
    void setClockForTest(int64_t (*now)());

private:
    int64_t now() const;
    void removeExpiredLocked(int64_t now);
    void saveLocked();
    void enforceCapsLocked(const CString& domain);

    std::mutex m_;
    std::vector<MCookie> cookies_;
    std::string file_;
    bool refused_ = false;      // the file is a link or not a file: never written
    bool failureTold_ = false;  // the user was told the last save failed
    int64_t serial_ = 0;
    std::atomic<int64_t (*)()> clock_{nullptr};
};

// RFC 1123 date text ("Sat, 12 Dec 2026 10:00:00 GMT") of epoch seconds (UTC).
CString formatHttpDate(int64_t epochSeconds);
// Parses a cookie date (RFC 6265 section 5.1.1); false when it is not one.
bool parseCookieDate(const CString& text, int64_t& epochSeconds);

namespace Cookies {

// The cookie text for the URL ("" when none).
CString getForUrl(const CString& url);
// Stores a Set-Cookie value received for the URL (attributes, HttpOnly
// included, are parsed by the store).
void storeSetCookie(const CString& url, const CString& value);
// Stores every ";"-separated "name=value" piece with an expiry one day ahead
// and path "/".
void setWithExpiry(const CString& url, const CString& text);
// One record per cookie of the URL: name, value, the URL's host, "/".
void collect(const CString& url, std::vector<FieldRecord>& out);

}  // namespace Cookies
