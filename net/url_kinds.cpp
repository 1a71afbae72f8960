/*
 * Answers questions about an address from its text and adds the client parameters to addresses on
 * download hosts. The host list sits behind g_hostsLock, so it can be replaced while other threads
 * match against it; both sides are lower-cased before they are compared.
 */
#include "net/url_kinds.h"

#include <mutex>

#include "net/http_head_parser.h"
#include "net/request_params.h"
#include "support/url.h"

namespace {

std::mutex g_hostsLock;
std::vector<CString> g_hosts;

bool onDownloadHost(const CString& host) {
    CString h = host;
    h.MakeLower();
    std::lock_guard<std::mutex> g(g_hostsLock);
    for (const CString& d : g_hosts) {
        if (d.IsEmpty()) continue;
        if (h == d) return true;
        // For the entry "site.test" and the host "dl.site.test", at is 3 and the character before
        // it is a dot, so it matches; "mysite.test" has a "y" there and does not.
        const int at = h.GetLength() - d.GetLength();
        if (at > 0 && h.Mid(at) == d && h.GetAt(at - 1) == u'.') return true;
    }
    return false;
}

}  // namespace

bool isExtUrl(const CString& url) { return url.StartsWith(u"ext:"); }

bool isImgUrl(const CString& url) { return url.StartsWith(u"img"); }

bool isNavigableUrl(const CString& url) {
    if (url.IsEmpty() || url.StartsWith(u"img:")) return false;
    if (!isExtUrl(url)) return true;
    for (const char16_t* kind : {u"ext:a:", u"ext:e:", u"ext:lp:", u"ext:as:", u"ext:page:", u"ext:go:"})
        if (url.StartsWith(kind)) return true;
    return false;
}

int appendServiceDownloadParams(CString& url) {
    Url u;
    if (!u.parse(url) || u.host.IsEmpty() || !onDownloadHost(u.host)) return 0;
    if (url.Find(u"dn=") >= 0) return 1;
    CString dn, ss, pf;
    // All three are read before anything is added, so a missing one leaves the address untouched;
    // the result is still 1 because it tells about the host.
    if (!MRequestParams::get(u"dn", dn) || !MRequestParams::get(u"ss", ss) || !MRequestParams::get(u"pfid", pf))
        return 1;
    Url::appendParamIfAny(url, u"dn", dn);
    Url::appendParamIfAny(url, u"ss", ss);
    Url::appendParamIfAny(url, u"pf", pf);
    return 1;
}

void setServiceDownloadHosts(const std::vector<CString>& hosts) {
    std::lock_guard<std::mutex> g(g_hostsLock);
    g_hosts.clear();
    for (CString h : hosts) {
        h.MakeLower();
        g_hosts.push_back(h);
    }
}

void installDownloadParamsHook() { setDownloadParamsHook(&appendServiceDownloadParams); }
