// Header-line operations of the HTTP records and the attachment file name.
//
// Matching is by prefix ignoring ASCII case, first line in order, which is
// why the defaults look for "Accept:" with its colon (so an
// "Accept-Encoding" line does not count as an Accept line).
#include "net/http_request_info.h"

#include <climits>

#include "support/file_utils.h"
#include "support/url.h"

const char16_t* const HttpHeaders::kDefaultAccept =
    u"Accept: application/vnd.wap.xhtml+xml,application/xml,text/vnd.wap.wml,text/html,"
    u"application/xhtml+xml,image/jpeg;q=0.5,image/png;q=0.5,image/gif;q=0.5,image/*;q=0.6,"
    u"video/*,audio/*,*/*;q=0.6";
const char16_t* const HttpHeaders::kDefaultAcceptCharset = u"Accept-Charset: gb2312,utf-8;q=0.7,*;q=0.7";

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A line matches a name that it starts with (ASCII case ignored). A name
// given with its colon also matches a line that has blanks before the colon.
bool lineMatches(const CString& line, std::u16string_view name) {
    if (name.empty()) return false;
    if (line.StartsWithNoCase(name)) return true;
    if (name.back() != u':') return false;
    std::u16string_view bare = name.substr(0, name.size() - 1);
    if (!line.StartsWithNoCase(bare)) return false;
    int i = int(bare.size());
    while (isBlank(line[i])) ++i;
    return line[i] == u':';
}

bool hasScheme(const CString& url, std::u16string_view scheme) {
    return url.StartsWithNoCase(scheme) && url.GetLength() > int(scheme.size()) + 2 &&
           url.Mid(int(scheme.size()), 3) == u"://";
}

}  // namespace

CString certRefusedText(platform::CertProblem problem) {
    using platform::CertProblem;
    const char16_t* why = u"not verifiable";
    switch (problem) {
    case CertProblem::Expired: why = u"expired"; break;
    case CertProblem::NotYetValid: why = u"not valid yet"; break;
    case CertProblem::SelfSigned: why = u"self-signed"; break;
    case CertProblem::UntrustedIssuer: why = u"issuer not trusted"; break;
    case CertProblem::NameMismatch: why = u"made out for another name"; break;
    case CertProblem::None:
    case CertProblem::Other: break;
    }
    return CString(u"Certificate refused: ") + why;
}

std::vector<CString> linesForRedirect(const std::vector<CString>& lines, const CString& callerRange) {
    static constexpr std::u16string_view kBrowsers[] = {u"User-Agent:",     u"Accept:",          u"Accept-Encoding:",
                                                        u"Accept-Charset:", u"Accept-Language:", u"Cache-Control:"};
    std::vector<CString> out;
    bool rangeKept = false;
    for (const CString& line : lines) {
        bool keep = false;
        for (std::u16string_view name : kBrowsers) keep = keep || lineMatches(line, name);
        if (!keep && !rangeKept && !callerRange.IsEmpty() && line == callerRange) keep = rangeKept = true;
        if (keep) out.push_back(line);
    }
    if (!rangeKept && !callerRange.IsEmpty()) out.push_back(callerRange);
    return out;
}

CString refererToSend(const CString& referer, const CString& target) {
    CString text = referer;
    text.Trim();
    const bool secure = hasScheme(text, u"https");
    if (!secure && !hasScheme(text, u"http")) return CString();
    if (secure && !hasScheme(target, u"https")) return CString();
    const int hash = text.Find(u'#');
    if (hash >= 0) text.Truncate(hash);
    // Rebuilt from its pieces: no user or password goes along.
    const Url url = Url::fromString(text);
    if (!url.valid() || url.host.IsEmpty()) return CString();
    return url.full;
}

int HttpHeaders::find(std::u16string_view name) const {
    for (size_t i = 0; i < headerLines.size(); ++i)
        if (lineMatches(headerLines[i], name)) return int(i);
    return -1;
}

void HttpHeaders::add(const CString& line) {
    if (!line.IsEmpty()) headerLines.push_back(line);
}

void HttpHeaders::addNameValue(const CString& name, const CString& value) {
    if (name.IsEmpty() && value.IsEmpty()) return;
    // "Name: value": servers must refuse a blank before the colon.
    headerLines.push_back(name + u": " + value);
}

void HttpHeaders::addOrReplace(const CString& line) {
    int sep = line.Find(u": ");
    if (sep < 0) return;
    int i = find(line.Left(sep).view());
    if (sep == 0 || i < 0)
        headerLines.push_back(line);
    else
        headerLines[size_t(i)] = line;
}

bool HttpHeaders::has(std::u16string_view name) const { return find(name) >= 0; }

int HttpHeaders::get(std::u16string_view name, CString& value) const {
    int i = find(name);
    if (i < 0) {
        value.Empty();
        return 0;
    }
    const CString& line = headerLines[size_t(i)];
    int p = int(name.size());
    int q = p;
    while (isBlank(line[q])) ++q;
    if (line[q] == u':') {
        ++q;
        while (isBlank(line[q])) ++q;
        value = line.Mid(q);
    } else {
        // The name matched only a prefix of a longer name: the plain rule.
        value = line.Mid(p + 2);
    }
    return 1;
}

void HttpHeaders::addDefaults(bool isPost) {
    if (isPost && !has(u"Content-Type:")) headerLines.push_back(CString(u"Content-Type: text/html"));
    if (!has(u"Accept:")) headerLines.push_back(CString(kDefaultAccept));
    if (!has(u"Accept-Charset:")) headerLines.push_back(CString(kDefaultAcceptCharset));
}

int HttpHeaders::maxAge() const {
    CString v;
    if (!get(u"Cache-Control", v)) return -1;
    int eq = v.Find(u'=');
    if (eq < 0) return 0;
    int64_t n = 0;
    for (int i = eq + 1; i < v.GetLength() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
        n = n * 10 + (v[i] - u'0');
        if (n > INT_MAX) return INT_MAX;
    }
    return int(n);
}

namespace {

// A file name as given after "filename=": a quoted name ends at its closing
// quote, a bare one at the next ';'; quotes around it go, then the name is
// made safe for the file system.
CString cleanFileName(CString raw) {
    raw.Trim();
    if (raw.StartsWith(u"\"")) {
        raw.TrimLeft(u'"');
        int q = raw.Find(u'"');
        if (q >= 0) raw.Truncate(q);
    } else {
        int semi = raw.Find(u';');
        if (semi >= 0) raw.Truncate(semi);
        raw.Trim();
    }
    raw.Trim(u'"');
    // The name comes from the network: a leaf name only, never a path.
    return sanitizeLeafName(raw, CString());
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The name given after "filename*=" (RFC 5987: charset'language'bytes, the
// bytes percent-encoded, in UTF-8 or ISO-8859-1); empty when there is none
// or it does not decode.
CString extendedFileName(const CString& disposition) {
    CString lower = disposition;
    lower.MakeLower();
    const int at = lower.Find(u"filename*=");
    if (at < 0) return CString();
    CString value = disposition.Mid(at + 10);
    const int semi = value.Find(u';');
    if (semi >= 0) value.Truncate(semi);
    value.Trim();
    const int q1 = value.Find(u'\'');
    const int q2 = q1 < 0 ? -1 : value.Find(u'\'', q1 + 1);
    if (q2 < 0) return CString();
    const CString charset = value.Left(q1);
    std::string bytes;
    for (int i = q2 + 1; i < value.GetLength(); ++i) {
        const char16_t c = value[i];
        if (c == u'%') {
            const int hi = i + 2 < value.GetLength() ? hexDigit(value[i + 1]) : -1;
            const int lo = hi < 0 ? -1 : hexDigit(value[i + 2]);
            if (lo < 0) return CString();
            bytes += char(hi * 16 + lo);
            i += 2;
        } else if (c > 0x20 && c < 0x7F) {
            bytes += char(c);
        } else {
            return CString();
        }
    }
    if (charset.CompareNoCase(u"utf-8") == 0) {
        CString text = CString::fromUtf8(bytes);
        return text.toUtf8() == bytes ? text : CString();  // not UTF-8 after all
    }
    if (charset.CompareNoCase(u"iso-8859-1") == 0) return CString::fromLatin1(bytes);
    return CString();
}

}  // namespace

int MHttpResponseInfo::attachmentFileName(CString& name) const {
    name.Empty();
    const CString& cd = contentDisposition;
    if (cd.IsEmpty()) return 0;
    // The encoded name says exactly what the server meant: it goes first.
    name = sanitizeLeafName(extendedFileName(cd), CString());
    if (!name.IsEmpty()) return 1;
    if (cd.Find(u"attachment;") >= 0) {
        int i = cd.Find(u"filename=");
        if (i < 0) return 0;
        name = cleanFileName(cd.Mid(i + 9));
        return name.IsEmpty() ? 0 : 1;
    }
    // Otherwise look for a "filename=" piece among the blank-separated ones.
    int start = 0;
    while (start < cd.GetLength()) {
        int end = cd.Find(u' ', start);
        if (end < 0) end = cd.GetLength();
        CString piece = cd.Mid(start, end - start);
        start = end + 1;
        int eq = piece.Find(u'=');
        if (eq < 0 || piece.Left(eq).CompareNoCase(u"filename") != 0) continue;
        name = cleanFileName(piece.Mid(eq + 1));
        return name.IsEmpty() ? 0 : 1;
    }
    return 0;
}

void MHttpResponseInfo::reset() { *this = MHttpResponseInfo(); }
