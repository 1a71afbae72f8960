// The cookie store and the cookie operations the program uses.
//
// Set-Cookie values are parsed as RFC 6265 section 5.2 says (name=value up to
// the first ';', then attributes); storage follows section 5.3: a Domain
// attribute must domain-match the setting host, and a public suffix (by
// libpsl's list; every domain when the list cannot be read) or an address
// is refused unless it is the host itself, which then gets a host-only
// cookie; Max-Age wins over Expires, an expiry in the past deletes. Retrieval (section 5.4)
// sends cookies whose domain and path match, Secure ones only over https,
// longer paths first. Persistent cookies are written to the profile file
// after each change, through a temporary file and a rename.
#include "net/cookies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <libpsl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/record_file.h"
#include "platform/shared_library.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"
#include "support/url.h"

namespace {

constexpr int64_t kMaxExpiry = 253402300799;  // 9999-12-31 23:59:59
constexpr size_t kMaxFileBytes = 8 * 1024 * 1024;

struct UrlParts {
    CString scheme, host, path;
    bool ok = false;
};

// Scheme, lower-cased host (no user, no port, no brackets, no trailing dots)
// and path (no query, no fragment; "/" when empty) of an absolute URL, as
// Url::parse splits it.
UrlParts splitUrl(const CString& url) {
    UrlParts u;
    if (url.Find(u"://") <= 0) return u;
    Url parsed;
    if (!parsed.parse(url)) return u;
    u.scheme = parsed.scheme;
    u.scheme.MakeLower();
    CString host = parsed.host;
    if (host.StartsWith(u"[")) host = host.Mid(1, host.GetLength() - 2);
    host.MakeLower();
    while (host.EndsWith(u".")) host.Truncate(host.GetLength() - 1);
    u.host = host;
    // Without a query Url::parse leaves a fragment in the path.
    u.path = parsed.path;
    if (int hash = u.path.Find(u'#'); hash >= 0) u.path.Truncate(hash);
    if (u.path.IsEmpty()) u.path = u"/";
    u.ok = !u.host.IsEmpty();
    return u;
}

bool isIpAddress(const CString& host) {
    if (host.Find(u':') >= 0) return true;  // IPv6
    int dots = 0;
    for (int i = 0; i < host.GetLength(); ++i) {
        char16_t c = host[i];
        if (c == u'.')
            ++dots;
        else if (c < u'0' || c > u'9')
            return false;
    }
    return dots == 3;
}

bool domainMatches(const CString& host, const CString& domain) {
    if (host == domain) return true;
    if (isIpAddress(host) || domain.IsEmpty()) return false;
    return host.GetLength() > domain.GetLength() && host.EndsWith(domain.view()) &&
           host[host.GetLength() - domain.GetLength() - 1] == u'.';
}

CString defaultPath(const CString& uriPath) {
    if (!uriPath.StartsWith(u"/")) return CString(u"/");
    int last = uriPath.ReverseFind(u'/');
    if (last <= 0) return CString(u"/");
    return uriPath.Left(last);
}

bool pathMatches(const CString& requestPath, const CString& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.StartsWith(cookiePath.view())) return false;
    if (cookiePath.EndsWith(u"/")) return true;
    return requestPath[cookiePath.GetLength()] == u'/';
}

bool hasControl(const CString& s) {
    for (int i = 0; i < s.GetLength(); ++i)
        if (s[i] < 0x20 || s[i] == 0x7F) return true;
    return false;
}

// A cookie's size as it goes out: name and value in UTF-8 bytes (a
// character beyond ASCII is two or three of them), as browsers count it.
bool tooLarge(const MCookie& c) {
    return c.name.toUtf8().size() + c.value.toUtf8().size() > size_t(MCookieStore::kMaxCookieBytes);
}

bool isDelimiter(char16_t c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool allDigits(const CString& s, int from, int to) {
    if (from >= to) return false;
    for (int i = from; i < to; ++i)
        if (s[i] < u'0' || s[i] > u'9') return false;
    return true;
}

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

int daysInMonth(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : d[m - 1];
}

int64_t systemNow() { return int64_t(std::time(nullptr)); }

// Whether cookies may be shared under the domain: false for a public suffix
// ("co.uk", "github.io", any unlisted top-level name), and for every domain
// when the list cannot be read, so that a missing list never lets a cookie
// cross from one site to another.
bool domainMayHoldCookies(const CString& domain) {
    // The list's library is opened on the first domain cookie, not at
    // start-up: it brings two more libraries that most runs never need.
    static decltype(&psl_is_public_suffix) isPublicSuffix = nullptr;
    static const psl_ctx_t* list = [] {
        static platform::SharedLibrary library({"libpsl.so.5", "libpsl.so"});
        decltype(&psl_latest) latest = nullptr;
        const psl_ctx_t* l = nullptr;
        if (library.open() && library.find("psl_latest", &latest) &&
            library.find("psl_is_public_suffix", &isPublicSuffix))
            l = latest(nullptr);
        if (!l) std::fprintf(stderr, "cookies: no public suffix list; cookies for a wider domain are refused\n");
        return l;
    }();
    return list && !isPublicSuffix(list, domain.toUtf8().c_str());
}

}  // namespace

// ---- dates ----

CString formatHttpDate(int64_t epochSeconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t t = time_t(epochSeconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return CString::fromLatin1(buf);
}

bool parseCookieDate(const CString& text, int64_t& epochSeconds) {
    static const char16_t* const kMonths[] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                              u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    int i = 0, n = text.GetLength();
    if (n > 256) return false;
    while (i < n) {
        while (i < n && isDelimiter(text[i])) ++i;
        int start = i;
        while (i < n && !isDelimiter(text[i])) ++i;
        if (start == i) break;
        CString tok = text.Mid(start, i - start);
        // Leading digits of the token (the rest may be any non-delimiter text).
        int digits = 0;
        while (digits < tok.GetLength() && tok[digits] >= u'0' && tok[digits] <= u'9') ++digits;
        if (!haveTime) {
            // hh:mm:ss with one or two digits each.
            int parts[3], p = 0, k = 0;
            bool good = true;
            for (; p < 3 && good; ++p) {
                int s = k;
                while (k < tok.GetLength() && k - s < 3 && tok[k] >= u'0' && tok[k] <= u'9') ++k;
                if (k == s || k - s > 2)
                    good = false;
                else
                    parts[p] = std::stoi(tok.Mid(s, k - s).toUtf8());
                if (good && p < 2) {
                    if (tok[k] != u':')
                        good = false;
                    else
                        ++k;
                }
            }
            if (good) {
                haveTime = true;
                hour = parts[0];
                minute = parts[1];
                second = parts[2];
                continue;
            }
        }
        if (!haveDay && (digits == 1 || digits == 2)) {
            haveDay = true;
            day = std::stoi(tok.Left(digits).toUtf8());
            continue;
        }
        if (!haveMonth && tok.GetLength() >= 3) {
            CString m3 = tok.Left(3);
            m3.MakeLower();
            int found = -1;
            for (int k = 0; k < 12; ++k)
                if (m3 == kMonths[k]) found = k;
            if (found >= 0) {
                haveMonth = true;
                month = found + 1;
                continue;
            }
        }
        if (!haveYear && digits >= 2 && digits <= 4) {
            haveYear = true;
            year = std::stoi(tok.Left(digits).toUtf8());
            continue;
        }
    }
    if (!haveTime || !haveDay || !haveMonth || !haveYear) return false;
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return false;
    if (day > daysInMonth(year, month)) return false;
    epochSeconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

// ---- the store ----

MCookieStore& MCookieStore::global() {
    static MCookieStore* s = [] {
        auto* store = new MCookieStore;  // lives for the process: threads may use it at exit
        std::string folder = platform::profileFolder();
        if (!folder.empty()) store->open(folder + "/cookies.txt");
        return store;
    }();
    return *s;
}

int64_t MCookieStore::now() const {
    int64_t (*clock)() = clock_.load();
    return clock ? clock() : systemNow();
}

void MCookieStore::setClockForTest(int64_t (*now)()) { clock_.store(now); }

bool MCookieStore::open(const std::string& file) {
    std::lock_guard<std::mutex> g(m_);
    file_ = file;
    cookies_.clear();
    refused_ = failureTold_ = false;
    if (file.empty()) return true;
    // A link (or a folder) in the profile's place is neither read through
    // nor replaced: the cookies of this run stay in memory.
    bool exists = false;
    if (!platform::isPlainFile(file, &exists) && exists) {
        refused_ = true;
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return access(file.c_str(), F_OK) != 0;  // no file yet is fine
    int64_t t = now();
    // At most kMaxFileBytes are read, however long the file or its lines.
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string text(size_t(std::clamp<std::streamoff>(size, 0, std::streamoff(kMaxFileBytes))), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line) && cookies_.size() < size_t(kMaxCookies)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
        if (f.size() != 9) continue;
        MCookie c;
        try {
            c.domain = CString::fromUtf8(f[0]);
            c.hostOnly = f[1] == "1";
            c.path = CString::fromUtf8(f[2]);
            c.secure = f[3] == "1";
            c.httpOnly = f[4] == "1";
            c.expires = std::stoll(f[5]);
            c.created = std::stoll(f[6]);
        } catch (...) {
            continue;
        }
        c.name = CString::fromUtf8(f[7]);
        c.value = CString::fromUtf8(f[8]);
        if (c.expires <= t || c.name.IsEmpty() || c.domain.IsEmpty() || hasControl(c.name) || hasControl(c.value) ||
            tooLarge(c) || (!c.hostOnly && !domainMayHoldCookies(c.domain)))
            continue;
        serial_ = std::max(serial_, c.created);
        cookies_.push_back(std::move(c));
    }
    return true;
}

void MCookieStore::saveLocked() {
    if (file_.empty()) return;
    std::string out = "# vorla cookies 1: domain host-only path secure http-only expires created name value\n";
    for (const auto& c : cookies_) {
        if (c.expires == 0) continue;
        out += c.domain.toUtf8() + '\t' + (c.hostOnly ? "1" : "0") + '\t' + c.path.toUtf8() + '\t' +
               (c.secure ? "1" : "0") + '\t' + (c.httpOnly ? "1" : "0") + '\t' + std::to_string(c.expires) + '\t' +
               std::to_string(c.created) + '\t' + c.name.toUtf8() + '\t' + c.value.toUtf8() + '\n';
    }
    // Cookies are credentials: the user's alone, and on the disk before the
    // old file goes. A failed write (a full disk) keeps the old file.
    int error = 0;
    if (!refused_ && platform::replaceFile(file_, out, true, 0600, &error)) {
        failureTold_ = false;
        return;
    }
    if (failureTold_) return;  // once until a save succeeds again
    failureTold_ = true;
    CString text;
    if (refused_)
        text = u"Cookies are not saved. cookies.txt in the profile is not a plain file.";
    else if (platform::isSpaceError(error))
        text = u"Cookies could not be saved. The storage may be full.";
    else
        text = CString(u"Cookies could not be saved: ") + CString::fromUtf8(std::strerror(error)) + u".";
    IUIApp::instance().postOpenUrl(CString(u"ext:cmd:msgbox:") + text, nullptr);
}

void MCookieStore::removeExpiredLocked(int64_t t) {
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                  [t](const MCookie& c) { return c.expires != 0 && c.expires <= t; }),
                   cookies_.end());
}

void MCookieStore::enforceCapsLocked(const CString& domain) {
    auto oldestWhere = [this](auto pred) {
        auto best = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
            if (pred(*it) && (best == cookies_.end() || it->created < best->created)) best = it;
        return best;
    };
    for (;;) {
        int inDomain = 0;
        for (const auto& c : cookies_) inDomain += c.domain == domain;
        if (inDomain <= kMaxPerDomain) break;
        cookies_.erase(oldestWhere([&](const MCookie& c) { return c.domain == domain; }));
    }
    while (cookies_.size() > size_t(kMaxCookies)) cookies_.erase(oldestWhere([](const MCookie&) { return true; }));
}

bool MCookieStore::setCookie(const CString& url, const CString& header) {
    UrlParts u = splitUrl(url);
    if (!u.ok || header.GetLength() > 2 * kMaxCookieBytes) return false;
    int semi = header.Find(u';');
    CString pair = semi >= 0 ? header.Left(semi) : header;
    int eq = pair.Find(u'=');
    if (eq < 0) return false;
    MCookie c;
    c.name = pair.Left(eq);
    c.name.Trim();
    c.value = pair.Mid(eq + 1);
    c.value.Trim();
    if (c.name.IsEmpty() || hasControl(c.name) || hasControl(c.value) || tooLarge(c)) return false;

    int64_t t = now();
    bool haveMaxAge = false, haveExpires = false;
    int64_t maxAgeExpiry = 0, expiresAt = 0;
    CString domainAttr, pathAttr;
    int pos = semi;
    while (pos >= 0 && pos < header.GetLength()) {
        int next = header.Find(u';', pos + 1);
        CString av = header.Mid(pos + 1, (next < 0 ? header.GetLength() : next) - pos - 1);
        pos = next;
        int aeq = av.Find(u'=');
        CString name = aeq >= 0 ? av.Left(aeq) : av;
        CString value = aeq >= 0 ? av.Mid(aeq + 1) : CString();
        name.Trim();
        value.Trim();
        if (name.CompareNoCase(u"expires") == 0) {
            int64_t e;
            if (parseCookieDate(value, e)) {
                haveExpires = true;
                expiresAt = e;
            }
        } else if (name.CompareNoCase(u"max-age") == 0) {
            bool neg = value.StartsWith(u"-");
            if (!allDigits(value, neg ? 1 : 0, value.GetLength())) continue;
            int64_t delta = 0;
            for (int i = neg ? 1 : 0; i < value.GetLength() && delta < kMaxExpiry; ++i)
                delta = delta * 10 + (value[i] - u'0');
            haveMaxAge = true;
            maxAgeExpiry = neg || delta == 0 ? -1 : std::min(kMaxExpiry, t + delta);
        } else if (name.CompareNoCase(u"domain") == 0) {
            if (value.IsEmpty()) continue;
            if (value.StartsWith(u".")) value = value.Mid(1);
            value.MakeLower();
            domainAttr = value;
        } else if (name.CompareNoCase(u"path") == 0) {
            pathAttr = value.StartsWith(u"/") ? value : CString();
        } else if (name.CompareNoCase(u"secure") == 0) {
            c.secure = true;
        } else if (name.CompareNoCase(u"httponly") == 0) {
            c.httpOnly = true;
        }
    }
    if (haveMaxAge)
        c.expires = maxAgeExpiry;
    else if (haveExpires)
        c.expires = expiresAt <= 0 ? -1 : std::min(kMaxExpiry, expiresAt);

    // A public suffix (or an address) named as the domain stays with the
    // host that set it when it is that host, and is refused otherwise; any
    // other domain that covers the host makes a cookie for all of it, the
    // host's own name included.
    if (!domainAttr.IsEmpty() && (isIpAddress(u.host) || !domainMayHoldCookies(domainAttr))) {
        if (domainAttr != u.host) return false;
        domainAttr.Empty();
    }
    if (!domainAttr.IsEmpty()) {
        if (!domainMatches(u.host, domainAttr)) return false;  // a foreign domain
        c.domain = domainAttr;
        c.hostOnly = false;
    } else {
        c.domain = u.host;
        c.hostOnly = true;
    }
    c.path = pathAttr.IsEmpty() ? defaultPath(u.path) : pathAttr;

    // A Secure cookie comes only from https, and a plain answer may neither
    // replace one nor set a cookie of its name that a request would send
    // beside or before it (a session fixed from http).
    const bool fromSecure = u.scheme == u"https";
    if (c.secure && !fromSecure) return false;

    std::lock_guard<std::mutex> g(m_);
    removeExpiredLocked(t);
    if (!fromSecure)
        for (const MCookie& o : cookies_)
            if (o.secure && o.name == c.name &&
                (domainMatches(o.domain, c.domain) || domainMatches(c.domain, o.domain)) && pathMatches(c.path, o.path))
                return false;
    bool persistentChange = false;
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const MCookie& o) {
        return o.name == c.name && o.domain == c.domain && o.path == c.path;
    });
    bool expired = c.expires != 0 && c.expires <= t;
    if (same != cookies_.end()) {
        persistentChange = same->expires != 0;
        c.created = same->created;
        cookies_.erase(same);
    } else {
        c.created = ++serial_;
    }
    if (!expired) {
        persistentChange = persistentChange || c.expires != 0;
        cookies_.push_back(c);
        enforceCapsLocked(c.domain);
    }
    if (persistentChange) saveLocked();
    return !expired;
}

std::vector<MCookie> MCookieStore::cookiesFor(const CString& url) {
    std::vector<MCookie> out;
    UrlParts u = splitUrl(url);
    if (!u.ok) return out;
    bool secure = u.scheme == u"https";
    std::lock_guard<std::mutex> g(m_);
    removeExpiredLocked(now());
    for (const auto& c : cookies_) {
        if (c.hostOnly ? u.host != c.domain : !domainMatches(u.host, c.domain)) continue;
        if (!pathMatches(u.path, c.path)) continue;
        if (c.secure && !secure) continue;
        out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](const MCookie& a, const MCookie& b) {
        if (a.path.GetLength() != b.path.GetLength()) return a.path.GetLength() > b.path.GetLength();
        return a.created < b.created;
    });
    return out;
}

CString MCookieStore::cookieText(const CString& url) {
    CString text;
    for (const auto& c : cookiesFor(url)) {
        if (!text.IsEmpty()) text += u"; ";
        text += c.name + u"=" + c.value;
    }
    return text;
}

void MCookieStore::clear() {
    std::lock_guard<std::mutex> g(m_);
    cookies_.clear();
    saveLocked();
}

size_t MCookieStore::count() {
    std::lock_guard<std::mutex> g(m_);
    removeExpiredLocked(now());
    return cookies_.size();
}

// ---- the program's cookie operations ----

namespace Cookies {

CString getForUrl(const CString& url) { return MCookieStore::global().cookieText(url); }

void storeSetCookie(const CString& url, const CString& value) { MCookieStore::global().setCookie(url, value); }

void setWithExpiry(const CString& url, const CString& text) {
    // One day ahead, in UTC, with the weekday of that date.
    CString date = formatHttpDate(MCookieStore::global().currentTime() + 86400);
    int start = 0;
    while (start <= text.GetLength()) {
        int end = text.Find(u';', start);
        if (end < 0) end = text.GetLength();
        CString piece = text.Mid(start, end - start);
        start = end + 1;
        piece.Trim();
        if (piece.IsEmpty()) continue;
        storeSetCookie(url, piece + u"; expires=" + date + u"; path=/");
    }
}

void collect(const CString& url, std::vector<FieldRecord>& out) {
    CString text = getForUrl(url);
    if (text.IsEmpty()) return;
    CString host = splitUrl(url).host;
    int start = 0;
    while (start < text.GetLength()) {
        int end = text.Find(u"; ", start);
        if (end < 0) end = text.GetLength();
        CString piece = text.Mid(start, end - start);
        start = end + 2;
        int eq = piece.Find(u'=');
        if (eq < 1) continue;
        FieldRecord r;
        r.field[0] = piece.Left(eq);
        r.field[1] = piece.Mid(eq + 1);
        r.field[2] = host;
        r.field[3] = u"/";
        out.push_back(r);
    }
}

}  // namespace Cookies
