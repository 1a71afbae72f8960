// The address of a page to keep (a bookmark).
#pragma once

#include "net/page_request.h"

// Where the page answered from after a redirect, with the fragment asked
// for; the address asked when it was not redirected.
inline CString answeredUrl(const MPageRequest& request) {
    const CString asked = request.urlWithoutFragment();
    if (request.finalUrl.IsEmpty() || request.finalUrl == asked) return request.url;
    const CString part = request.fragment();
    return part.IsEmpty() || request.finalUrl.Find(u'#') >= 0 ? request.finalUrl : request.finalUrl + u"#" + part;
}
