/*
 * Carries out page actions by changing the settings, asking the service for a page, or passing an
 * address to the window's host. handleCommand sorts the ids, finds the host and its current page,
 * and holds a reference to the page while one private method does the work. Actions for the
 * service build a request whose "command" field names the job and give it to the host to load; the
 * others go through the host's openUrl or sendCommand. An empty address string stands for a
 * picture or link that is not there.
 */
#include "shell/page_action_handler.h"

#include "layout/zv_page.h"
#include "net/cookies.h"
#include "net/download_record.h"
#include "net/page_request.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "profile/user_settings.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "shell/browser_zone.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "support/shell_services.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

void tell(const char16_t* text) { AppMessageBox(CString(text), CString(u"Tips"), BoxKind::kOk); }

// The window's host, also for a command sent without one.
MZoneListener* hostOrCurrent(MZoneListener* host) {
    if (host) return host;
    MBrowserZone* zone = MBrowserZone::current();
    return zone ? zone->getHost() : nullptr;
}

// A null host passes through as well, since dynamic_cast of a null pointer gives null. A page that
// is returned therefore proves that the host is not null.
MZVPage* pageOf(MZoneListener* host) {
    auto* pages = dynamic_cast<MPageHost*>(host);
    return pages ? pages->currentPage() : nullptr;
}

// The focused picture's address as it is fetched.
CString focusedImageUrl(const MZVPage& page) {
    CString url;
    // A failed lookup answers an empty string whatever the call left in url, so callers need only
    // test IsEmpty.
    if (!page.getText(url, page_text::kFocusedImage)) return CString();
    return url;
}

CString focusedLinkUrl(const MZVPage& page) {
    CString url;
    page.getText(url, page_text::kFocusedLink);
    return url;
}

// A request to the service for the page's window; the answer is a page.
MPageRequest serviceRequest(const char16_t* command) {
    MPageRequest request;
    request.fetchMode = fetch_mode::kProxied;
    request.addField(CString(u"command"), CString(command));
    return request;
}

}  // namespace

bool MPageActionHandler::isProxiedPage(const MZVPage& page) {
    const int mode = page.request().fetchMode;
    return mode == fetch_mode::kProxied || mode == fetch_mode::kProxiedCookies || mode == fetch_mode::kProxiedOther;
}

// Collects each run of characters to escape and encodes it in one call, so that both halves of a
// surrogate pair reach urlEncode together. In "a b%20c" only the blank is encoded: '%' lies
// between 0x21 and 0x7E, so an existing escape is copied and not escaped twice.
CString MPageActionHandler::escapeUnsafe(const CString& url) {
    const std::u16string_view text = url.view();
    CString out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && (text[j] <= u' ' || text[j] >= 0x7F)) ++j;
        if (j > i) {
            out += urlEncode(text.substr(i, j - i));
            i = j;
        } else {
            out += CString(text.substr(i, 1));
            ++i;
        }
    }
    return out;
}

bool MPageActionHandler::mayBeSent(const CString& address) {
    // Local network addresses and the service's own command pages mean
    // nothing to whoever gets the message.
    if (address.StartsWith(u"ext:")) return false;
    const Url url = Url::fromString(address);
    const std::u16string_view host = url.host.view();
    const bool local =
        host.starts_with(u"192.168.") && host.find_first_not_of(u"0123456789.") == std::u16string_view::npos;
    return !local && !(url.scheme.CompareNoCase(u"http") == 0 && url.host.CompareNoCase(u"command") == 0);
}

intptr_t MPageActionHandler::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    switch (id) {
    // Needs neither a host nor a page, so it is answered before either is looked up.
    case cmd::kImageMode: return imageMode();
    case cmd::kBrowseModeZoom:
    case cmd::kBrowseModeAdaptive:
    case cmd::kImageZoom:
    case cmd::kSaveToService:
    case cmd::kSendPageUrl:
    case cmd::kDownloadLink: break;
    default: return -1;
    }
    host = hostOrCurrent(host);
    // Runs ahead of the page check: the mode is stored even when there is no page or host to
    // refresh.
    if (id == cmd::kBrowseModeZoom || id == cmd::kBrowseModeAdaptive)
        return browseMode(id == cmd::kBrowseModeZoom ? kBrowseZoom : kBrowseAdaptive, host);
    // Once a page is found the host is known to be non-null, because the page came from it; the
    // methods below use the host unchecked.
    MZVPage* page = pageOf(host);
    if (!page) return -1;
    // A box below runs the event loop: the page is held until it answers.
    page->addRef();
    intptr_t answer = -1;
    switch (id) {
    case cmd::kImageZoom: answer = imageZoom(argument, page, host); break;
    case cmd::kSaveToService: answer = saveToService(page, host); break;
    case cmd::kSendPageUrl: answer = sendPageUrl(page, host); break;
    case cmd::kDownloadLink: answer = downloadLink(page, host); break;
    }
    page->release();
    return answer;
}

intptr_t MPageActionHandler::imageMode() {
    MUserSettings& settings = MUserSettings::instance();
    UserSettingsFields f = settings.fields();
    // Any value but 0 counts as showing pictures, and the earlier value is not remembered: 1 goes
    // to 0, and the next call makes it 3.
    const bool none = f.ps == 0;
    f.ps = none ? 3 : 0;
    settings.setFields(f);
    tell(none ? u"Image quality is normal now!!" : u"Image quality is no image now!!");
    return 1;
}

intptr_t MPageActionHandler::browseMode(int mode, MZoneListener* host) {
    MUserSettings& settings = MUserSettings::instance();
    UserSettingsFields f = settings.fields();
    f.browseMode = uint16_t(mode);
    settings.setFields(f);
    settings.save();
    // The service lays pages out in the mode; without it the page would
    // only come again as it was.
    if (!IAppContext::instance().serverConfig().configured()) {
        tell(u"Browse Mode works on pages that come through the ZizidaVera service only");
        return 1;
    }
    // The page comes again, asked for in the new mode.
    if (host) host->sendCommand(cmd::kRefresh, 0);
    return 1;
}

intptr_t MPageActionHandler::imageZoom(intptr_t argument, MZVPage* page, MZoneListener* host) {
    const auto* given = commandObject<cmd::kImageZoom>(argument);
    if (!given && !isProxiedPage(*page)) {
        // The service makes the larger picture: a page fetched directly
        // has nobody to ask.
        tell(u"Image Zoom works on pages that come through the ZizidaVera service only");
        return 1;
    }
    const CString url = given && !given->imageUrl.IsEmpty() ? given->imageUrl : focusedImageUrl(*page);
    if (url.IsEmpty()) {
        tell(u"There is no image to zoom!");
        return 1;
    }
    int factor = given ? given->factor : 0;
    if (factor <= 0) {
        static const MChoiceButton kRows[] = {{u"Size x2", 2},        {u"Size x3", 3},         {u"Size x5", 5},
                                              {u"Orginal size", 100}, {u"Adaptive Mode", 999}, {u"Back", -1}};
        // The count must match the rows above, as it also bounds the reply used as an index.
        MChoiceBox box{CString(u"Image Zoom"), CString(), kRows, 6};
        // The reply is an index into kRows, not a factor: 1 picks the second row and gives 3,
        // while 5 picks Back and gives -1, which ends the action below.
        const intptr_t reply =
            MUIApp::instance().sendCommand(cmd::kChoiceBox, commandArgument<cmd::kChoiceBox>(&box), nullptr);
        // An answer outside the list is Back.
        factor = reply >= 0 && reply < box.count ? kRows[reply].value : -1;
        if (factor <= 0) return 1;
    }
    MPageRequest request = serviceRequest(u"fullimg");
    request.addField(CString(u"url"), url);
    request.addField(CString(u"zoom"), CString::formatted(u"%d", factor));
    host->loadRequest(&request);
    return 1;
}

intptr_t MPageActionHandler::saveToService(MZVPage* page, MZoneListener* host) {
    CString pageUrl;
    page->getText(pageUrl, page_text::kPageAddress);
    const CString linkUrl = focusedLinkUrl(*page), imageUrl = focusedImageUrl(*page);
    // One address is enough to go on; the empty ones are left out of the request.
    if (pageUrl.IsEmpty() && linkUrl.IsEmpty() && imageUrl.IsEmpty()) {
        tell(u"Nothing to save");
        return 1;
    }
    MPageRequest request = serviceRequest(u"saveto");
    if (!pageUrl.IsEmpty()) request.addField(CString(u"page_url"), pageUrl);
    if (!linkUrl.IsEmpty()) request.addField(CString(u"link_url"), linkUrl);
    if (!imageUrl.IsEmpty()) request.addField(CString(u"img_url"), imageUrl);
    host->loadRequest(&request);
    return 1;
}

intptr_t MPageActionHandler::sendPageUrl(MZVPage* page, MZoneListener* host) {
    CString address;
    if (!page->getText(address, page_text::kPageAddress)) return 1;
    if (!mayBeSent(address)) {
        tell(u"Send this page URL is not allowed!");
        return 1;
    }
    // A message body without a number: the user names the receiver. A bar
    // would end the body and name the number, so the address keeps its bars
    // escaped (the same address to whoever opens it).
    address.Replace(u"|", u"%7C");
    host->openUrl(CString(u"ext:sms/") + address + u" (vorla)");
    return 1;
}

intptr_t MPageActionHandler::downloadLink(MZVPage* page, MZoneListener* host) {
    // The picture goes first, so for a focused picture inside a link the picture is saved and not
    // the link's target.
    CString url = focusedImageUrl(*page);
    if (url.IsEmpty()) url = focusedLinkUrl(*page);
    if (url.IsEmpty()) {
        tell(u"There is no download link!");
        return 1;
    }
    CString referer;
    page->getText(referer, page_text::kPageAddress);
    // The service gets the address as it stands in a request field; only the direct download
    // escapes it.
    if (isProxiedPage(*page)) {
        MPageRequest request = serviceRequest(u"download");
        request.addField(CString(u"url"), url);
        request.addField(CString(u"ref"), referer);
        host->loadRequest(&request);
        return 1;
    }
    DownloadRecord record;
    record.url = escapeUnsafe(url);
    record.referer = referer;
    // Looked up with the escaped address, so record.url has to be set first.
    record.cookies = Cookies::getForUrl(record.url);
    // The record lives on this stack frame, so its address is good only until the method returns.
    host->sendCommand(cmd::kStartDownload, commandArgument<cmd::kStartDownload>(&record));
    return 1;
}
