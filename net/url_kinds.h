// Tests that classify an address by its text, and the client parameters the
// service's own download hosts get.
//
// isWapSiteUrl (net/page_request.h) tells whether an address looks like a
// mobile site. appendDownloadParams adds "dn", "ss" and "pf" (from the
// request parameters "dn", "ss" and "pfid", in that order, only when all
// three are known and the address has no "dn=" yet) to an address whose
// host is one of the configured download hosts or below one of them, at a
// label boundary; the path and query never count. With no host configured
// (this build has no service) nothing matches.
#pragma once

#include <vector>

#include "platform/cstring.h"

// Not empty, not an "img:" address, and either no "ext:" address or one of
// the "ext:a:", "ext:e:", "ext:lp:", "ext:as:", "ext:page:", "ext:go:" kinds.
bool isNavigableUrl(const CString& url);
bool isExtUrl(const CString& url);
// Begins with "img".
bool isImgUrl(const CString& url);

// 1 when the address is on a download host (changed or not), else 0.
int appendServiceDownloadParams(CString& url);
// The service's download hosts (lower case, no port); replaces the list.
void setServiceDownloadHosts(const std::vector<CString>& hosts);
// Makes appendServiceDownloadParams the transports' hook.
void installDownloadParamsHook();
