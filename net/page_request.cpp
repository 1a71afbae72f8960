// Queries on a page request: local files, mobile-site addresses, transient
// requests, the fragment, and whether a stacked page answers a new request.
#include "net/page_request.h"

#include "support/url.h"

bool isWapSiteUrl(const CString& address) {
    CString a = address;
    a.MakeLower();
    // The query says nothing about the site.
    if (const int q = a.Find(u'?'); q >= 0) a = a.Left(q);
    if (a.StartsWith(u"http://"))
        a = a.Mid(7);
    else if (a.StartsWith(u"https://"))
        a = a.Mid(8);
    return a.EndsWith(u".xhtml") || a.EndsWith(u".wml") || a.StartsWith(u"m.") || a.Find(u"wap.") >= 0 ||
           a.Find(u"3g.") >= 0;
}

bool MPageRequest::isLocalFile() const { return url.StartsWith(u"file://") && postFields.count() == 0; }

bool MPageRequest::isWapSiteUrl() const { return ::isWapSiteUrl(url); }

bool MPageRequest::isTransient() const {
    const CString& u = effectiveUrl();
    return u.IsEmpty() || u.StartsWith(u"ext:") || noHistory || background;
}

CString MPageRequest::localPath() const {
    CString path;
    Url::stripFileScheme(url, path);
    return path;
}

// Cuts at the last '#', so "a#b#c" gives "a#b". A '#' at index 0 does not count, which leaves
// "#top" whole here and makes fragment() return an empty string for it.
CString MPageRequest::urlWithoutFragment() const {
    int hash = url.ReverseFind(u'#');
    return hash > 0 ? url.Left(hash) : url;
}

CString MPageRequest::fragment() const {
    int hash = url.ReverseFind(u'#');
    return hash > 0 ? url.Mid(hash + 1) : CString();
}

bool MPageRequest::sameTarget(const MPageRequest& o) const {
    const CString& a = url;
    const CString& b = o.url;
    if (!(a == b || a + u"/" == b || b + u"/" == a)) return false;
    if (a.StartsWith(u"javascript")) return false;
    if (!(method == o.method) || !(contentType == o.contentType) || !(auxText == o.auxText) || fetchMode != o.fetchMode)
        return false;
    if (postFields.count() == 0 && o.postFields.count() == 0) return true;
    return postFields.equals(o.postFields);
}
