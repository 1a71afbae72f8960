#include "support/url.h"

#include <algorithm>
#include <vector>

#include "platform/resolve.h"

Url Url::fromString(const CString& text) {
    Url u;
    u.parse(text);
    return u;
}

bool Url::parse(const CString& text) {
    address_.reset();
    scheme.Empty();
    host.Empty();
    path.Empty();
    query.Empty();
    fragmentText.Empty();
    valid_ = true;
    const bool https = text.StartsWithNoCase(u"https://");
    const int defaultPort = https ? 443 : 80;
    port = defaultPort;

    CString rest;
    int sep = text.Find(u"://");
    if (sep < 0 || sep > 8) {
        scheme = u"http";
        rest = text;
    } else {
        scheme = text.Left(sep);
        rest = text.Mid(sep + 3);
    }
    // A "\" before the query or fragment of a web address is a "/", as in
    // every browser: "http://bank\@other/" is the bank's, not other's.
    if (scheme.CompareNoCase(u"http") == 0 || scheme.CompareNoCase(u"https") == 0) {
        for (int i = 0; i < rest.GetLength() && rest[i] != u'?' && rest[i] != u'#'; ++i)
            if (rest[i] == u'\\') rest.SetAt(i, u'/');
    }
    int q = rest.Find(u'?');
    if (q > 0) {
        query = rest.Mid(q);
        rest = rest.Left(q);
    }
    if (!rest.IsEmpty()) {
        int slash = rest.Find(u'/');
        // A fragment straight after the host ends it as a path would
        // ("http://h#top" is host h).
        int hash = rest.Find(u'#');
        if (hash >= 0 && (slash < 0 || hash < slash)) {
            host = rest.Left(hash);
            fragmentText = rest.Mid(hash + 1) + query;  // a "?" after the "#" is the fragment's
            query.Empty();
            rest.Empty();
        } else if (slash >= 0) {
            host = rest.Left(slash);
            rest = rest.Mid(slash);
        } else {
            host = rest;
            rest.Empty();
        }
    }
    // Credentials before an "@" are not part of the host.
    int at = host.ReverseFind(u'@');
    if (at >= 0) host = host.Mid(at + 1);
    // The port's colon comes after a bracketed address literal ("[::1]:8080").
    int close = host.StartsWith(u"[") ? host.Find(u']') : -1;
    int colon = host.Find(u':', close > 0 ? close : 0);
    bool portOk = true;
    if (colon > 0) {
        // The port is digits only and at most 65535; anything else (a letter
        // in it, a value past 16 bits) makes the URL invalid rather than
        // quietly reach another port. An empty port is the scheme's own.
        long value = 0;
        for (int i = colon + 1; i < host.GetLength() && portOk; ++i) {
            if (host[i] < u'0' || host[i] > u'9')
                portOk = false;
            else
                value = std::min(value * 10 + (host[i] - u'0'), 65536L);
        }
        if (value > 65535) portOk = false;
        port = portOk && value >= 1 ? int(value) : defaultPort;
        host = host.Left(colon);
    }
    if (!portOk || !isValidHost(host.view())) {
        host.Empty();
        valid_ = false;
    }
    full = scheme + u"://" + host;
    if (port != defaultPort) full.AppendFormat(u":%d", port);
    // A query straight after the host gets the root path.
    if (rest.IsEmpty() && !query.IsEmpty()) rest = u"/";
    if (!rest.IsEmpty()) {
        path = rest;
        const int pathHash = path.Find(u'#');
        int hash = query.ReverseFind(u'#');
        if (pathHash >= 0) {
            // The fragment begins in the path: a "?" after it is the fragment's too.
            fragmentText = path.Mid(pathHash + 1) + query;
            path = path.Left(pathHash);
            query.Empty();
        } else if (hash > 0) {
            fragmentText = query.Mid(hash + 1);
            query = query.Left(hash);
        }
        full += path;
        full += query;
        if (!fragmentText.IsEmpty()) full += u"#" + fragmentText;
    }
    full.Trim();
    return valid_;
}

bool Url::isValidHost(std::u16string_view host) {
    if (host.empty()) return true;
    if (host.front() == u'[') {
        // An IPv6 literal: hex digits, colons and dots (an embedded IPv4 tail).
        if (host.size() < 3 || host.back() != u']') return false;
        for (char16_t c : host.substr(1, host.size() - 2)) {
            bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            if (!hex && c != u':' && c != u'.') return false;
        }
        return true;
    }
    for (char16_t c : host) {
        if (c < 0x80) {
            bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                      c == u'.' || c == u'_';
            if (!ok) return false;
        } else if (c <= 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
                   c == 0x205F || c == 0x3000 || c == 0xFEFF || c == 0xFFFD) {
            // C1 controls, no-break and other spaces, line and paragraph
            // separators, marks that change direction, the byte-order mark
            // and a replaced bad byte.
            return false;
        }
    }
    return true;
}

CString Url::defaultPath() const {
    if (path.IsEmpty()) return u"/" + query;
    return path + query;
}

const char* Url::resolveAddress() {
    if (address_) return address_->c_str();
    std::string dotted = platform::resolveIPv4(host.toUtf8());
    if (dotted.empty()) return nullptr;
    address_ = std::move(dotted);
    return address_->c_str();
}

bool Url::isFileUrl(const CString& text) { return text.StartsWith(u"file://"); }

bool Url::stripFileScheme(const CString& text, CString& out) {
    if (!isFileUrl(text)) {
        out.Empty();
        return false;
    }
    out = text.Mid(7);
    return true;
}

namespace {

// The link's path with "." and ".." segments applied, up to its query or
// fragment (copied as they stand). Leading ".." segments that climb above the
// link are counted in `up`; a lone leading ".." without "/" is dropped.
CString mergeSegments(std::u16string_view t, int& up) {
    size_t end = t.find_first_of(u"?#");
    std::u16string_view pathPart = t.substr(0, end);
    std::u16string_view tail = end == std::u16string_view::npos ? std::u16string_view() : t.substr(end);
    std::vector<std::u16string_view> out;
    bool trailingSlash = false;
    size_t i = 0;
    while (i <= pathPart.size()) {
        size_t slash = pathPart.find(u'/', i);
        bool hasSlash = slash != std::u16string_view::npos;
        std::u16string_view seg = pathPart.substr(i, hasSlash ? slash - i : std::u16string_view::npos);
        if (!hasSlash && seg.empty()) {
            trailingSlash = !out.empty() || i > 0;
            break;
        }
        if (seg == u".") {
            trailingSlash = true;
        } else if (seg == u"..") {
            if (!out.empty()) {
                out.pop_back();
            } else if (hasSlash || i > 0) {
                up++;
            }
            trailingSlash = true;
        } else {
            out.push_back(seg);
            trailingSlash = hasSlash;
        }
        if (!hasSlash) break;
        i = slash + 1;
    }
    CString r;
    for (size_t k = 0; k < out.size(); ++k) {
        if (k) r += u'/';
        r += out[k];
    }
    if (trailingSlash && !out.empty()) r += u'/';
    r += tail;
    return r;
}

// Whether the link's path (up to its query or fragment) has a "." or ".."
// segment, which the merge has to apply.
bool hasDotSegment(std::u16string_view t) {
    const std::u16string_view path = t.substr(0, t.find_first_of(u"?#"));
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != u'.' || (i > 0 && path[i - 1] != u'/')) continue;
        const size_t end = path.find(u'/', i);
        const std::u16string_view seg = path.substr(i, end == std::u16string_view::npos ? end : end - i);
        if (seg == u"." || seg == u"..") return true;
    }
    return false;
}

}  // namespace

CString Url::resolveRelative(const CString& link) const {
    if (link.IsEmpty()) return full;
    CString t = link;
    t.Trim();
    if (t.StartsWith(u"ext:")) return t;
    if (t.StartsWith(u"?")) {
        int q = full.ReverseFind(u'?');
        if (q >= 1) return full.Left(q) + t;
        if (full.ReverseFind(u'/') < 8) return full + u"/" + t;
        return full + t;
    }
    if (t.StartsWith(u"http://") || t.StartsWith(u"https://")) return t;
    int colon = t.Find(u':');
    if (colon >= 1 && colon <= 15) {
        int h = t.Find(u"http://");
        if (h < 0 || ((h > 6) && h != colon - 4)) return t;  // another scheme, such as wtai:
    }
    if (t.StartsWith(u"#")) return full + t;
    if (t.StartsWith(u"//")) return scheme + u":" + t;
    if (t.StartsWith(u"\\")) return scheme + u"://" + host + t;

    // Most links on a page name a file beside the page: no "." or ".."
    // segment, not from the root. They are the base's directory and the
    // link as it stands, put together with one copy.
    const bool fromRoot = t.StartsWith(u"/");
    if (!fromRoot && !hasDotSegment(t.view())) {
        std::u16string_view base = full.view();
        const size_t q = base.find(u'?');
        if (q != std::u16string_view::npos && q > 8) base = base.substr(0, q);
        const size_t last = base.rfind(u'/');
        if (last != std::u16string_view::npos && last >= 8) base = base.substr(0, last);
        std::u16string out;
        out.reserve(base.size() + 1 + size_t(t.GetLength()));
        out.append(base);
        if (out.empty() || out.back() != u'/') out += u'/';
        out.append(t.view());
        return CString(std::move(out));
    }

    // Merge with the base's directory.
    CString b = full;
    int q = b.Find(u'?');
    if (q > 8) b = b.Left(q);
    int last = b.ReverseFind(u'/');
    if (last >= 8) b = b.Left(last);
    // The root is the "/" after the host.
    int authority = b.Find(u"://");
    int root = b.Find(u'/', authority >= 0 ? authority + 3 : 0);
    if (root < 0) root = b.GetLength();

    int up = 0;
    CString tail = mergeSegments(t.view().substr(fromRoot ? 1 : 0), up);
    if (fromRoot) b = b.Left(root + 1);
    while (up-- > 0 && b.GetLength() > root) {
        int cut = b.GetLength() - 1;
        while (cut > root && !(b[cut] == u'/' && b[cut - 1] != u'/')) --cut;
        b = b.Left(cut);
    }
    if (!b.EndsWith(u"/")) b += u'/';
    return b + tail;
}
