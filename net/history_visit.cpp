#include "net/history_visit.h"

#include "net/page_request.h"
#include "profile/history_list.h"

void addPageToHistory(MHistoryList& history, const MPageRequest& request) {
    if (request.noHistory || request.background) return;
    // A "javascript:" address is an action, never a page worth listing.
    if (request.finalUrl.StartsWith(u"javascript") || request.url.StartsWith(u"javascript")) return;
    const CString& url = request.effectiveUrl();
    if (url.IsEmpty() || url.StartsWith(u"ext:")) return;
    MHistoryEntry e;
    e.title = request.title;
    e.url = url;
    // Both direct fetch modes: straight from the site, and direct after the
    // service said so (the mode a direct load has when there is no service).
    e.direct = request.fetchMode == fetch_mode::kDirect || request.fetchMode == fetch_mode::kDirectWap;
    history.add(e);
}
