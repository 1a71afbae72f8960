// What a browser window asks to load: MPageRequest, a value record copied
// whole into every load job that takes it (each job owns its copy).
//
// The shell fills a request when the user follows a link, submits a form or
// types an address; sameTarget() tells whether a stacked page already
// answers it, so the window can reuse that page instead of loading again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "support/name_value.h"

class MZoneListener;

// The values of MPageRequest::fetchMode. Odd modes go through the service
// (MNetLoadBean), even ones straight to the site (MLocalBeanEx).
namespace fetch_mode {
inline constexpr int32_t kUndecided = 0;       // the window's default mode is filled in at load
inline constexpr int32_t kProxied = 1;         // through the service ("zv")
inline constexpr int32_t kDirect = 2;          // straight to the site ("local")
inline constexpr int32_t kProxiedCookies = 3;  // through the service, the site's cookies sent along
inline constexpr int32_t kDirectWap = 4;       // direct after a "directwap" answer, whatever the page
inline constexpr int32_t kProxiedOther = 5;    // through the service, a further kind
inline constexpr int32_t kDirectClientId = 6;  // direct, with the client identification lines
// Whether the mode asks for the service.
inline constexpr bool isProxied(int32_t mode) { return mode % 2 != 0; }
}  // namespace fetch_mode

class MPageRequest {
public:
    MPageRequest() = default;
    MPageRequest(const MPageRequest&) = default;
    MPageRequest& operator=(const MPageRequest&) = default;
    virtual ~MPageRequest() = default;

    CString finalUrl;  // the URL the service reports for the page it returns
    CString focusCid;  // control to focus when the page is shown again
    int32_t words1[3] = {0, 0, 0};
    CString strings1[2];
    CString noCacheMark;  // not empty: ask for a fresh answer
    CString refererPageInfo;
    CString refererPageInfoCopy;
    CString url;
    CString method;       // "post" means POST
    CString contentType;  // "multipart/form-data" means a multipart form
    CString auxText;
    CString refererUrl;
    // Where the request came from, when a handler says so: "ext:asb:WORD:URL"
    // makes the markup loader show the stored list WORD with the page.
    CString sourceText;
    CString title;  // the page's title, once its loader knows it
    // How the page is fetched: one of fetch_mode's values below.
    int32_t fetchMode = fetch_mode::kUndecided;
    int32_t words2[3] = {0, 0, 0};
    uint8_t noHistory = 0;
    // Set: a direct load shows its answer as the error page, whatever it is.
    uint8_t flag4 = 0;
    uint8_t background = 0;  // run without an observer
    uint8_t hidden = 0;      // the service asked for the page not to be shown
    // Set: a direct load sends refererUrl as the Referer.
    uint8_t flag9 = 0;
    // Which of its window's loads asked (0: none). A page that comes in from
    // a load the window has since stopped carries an old number and is dropped.
    uint32_t loadTicket = 0;
    // How many loads in a row, with no user action between them, a card's
    // enter-forward event started to reach this page: the deck action stops
    // such a chain at a bound, as the transport stops a redirect loop.
    int32_t enterHops = 0;
    NameValueList postFields;
    NameValueList uploadFiles;
    NameValueList numberedFields;
    std::vector<int32_t> vector1;
    // A deck already in hand (its bytes and content type): a request for
    // another card of the deck shown carries it, and the load reads the deck
    // from here instead of fetching it again.
    std::shared_ptr<const std::vector<uint8_t>> deckBytes;
    CString deckType;

    bool sendsReferer() const { return flag9 != 0; }
    bool forcesErrorPage() const { return flag4 != 0; }

    // finalUrl when set, else url.
    const CString& effectiveUrl() const { return finalUrl.IsEmpty() ? url : finalUrl; }
    // A "file://" URL without post fields.
    bool isLocalFile() const;
    // The URL looks like a mobile site (ends ".xhtml"/".wml", starts "m.",
    // holds "wap." or "3g.", ignoring case and the http(s) scheme).
    bool isWapSiteUrl() const;
    // "ext:" or empty effective URL, or noHistory or background set.
    bool isTransient() const;
    // The path of a "file://" URL.
    CString localPath() const;
    CString urlWithoutFragment() const;
    CString fragment() const;
    void addField(const CString& name, const CString& value) { postFields.add(name, value); }
    // Whether an already loaded page answers the other request.
    bool sameTarget(const MPageRequest& other) const;
};

// The classifier behind MPageRequest::isWapSiteUrl.
bool isWapSiteUrl(const CString& address);
