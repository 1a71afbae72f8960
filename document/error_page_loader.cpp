#include "document/error_page_loader.h"

#include <memory>
#include <string>
#include <vector>

#include "document/client_action.h"
#include "document/loader_factory.h"
#include "layout/control.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/http_request_info.h"
#include "net/page_request.h"
#include "net/service_context.h"
#include "render/font.h"
#include "render/image.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/stream.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

// Reads up to `limit` bytes in pieces (streams hand out what has arrived).
// False when the stream reported a broken body.
bool readUpTo(MInputStream* source, int64_t limit, std::string& out, bool& more) {
    more = false;
    uint8_t piece[8192];
    while (int64_t(out.size()) < limit) {
        int want = int(std::min<int64_t>(sizeof piece, limit - int64_t(out.size())));
        int n = source->read(piece, want);
        if (n == kStreamError) return false;
        if (n <= 0) return true;
        out.append(reinterpret_cast<char*>(piece), size_t(n));
    }
    // At the limit: is there anything beyond it?
    uint8_t probe = 0;
    more = source->read(&probe, 1) > 0;
    return true;
}

// Why a certificate was refused, in the user's terms.
CString certificateExplanation(platform::CertProblem problem, const CString& url) {
    using platform::CertProblem;
    switch (problem) {
    case CertProblem::Expired: return u"Its certificate has expired.";
    case CertProblem::NotYetValid: return u"Its certificate is not valid yet; check this device's date and time.";
    case CertProblem::SelfSigned: return u"Its certificate is self-signed: no trusted authority vouches for the site.";
    case CertProblem::UntrustedIssuer:
        return u"Its certificate was issued by an authority this browser does not trust.";
    case CertProblem::NameMismatch: {
        const CString host = Url::fromString(url).host;
        return host.IsEmpty() ? CString(u"Its certificate is made out for another site.")
                              : CString(u"Its certificate is made out for another site than ") + host + u".";
    }
    case CertProblem::None:
    case CertProblem::Other: break;
    }
    return u"Its certificate could not be verified.";
}

}  // namespace

MZVPage* newLoaderPage() {
    auto* page = new MZVPage();
    IUIApp& app = IUIApp::instance();
    MFont* font = app.getPageFont();
    if (!font) font = MFontCache::getFont(app.getPageFontSize(), 0);
    page->setPageFont(font);
    // Laid out at once where the view will show it: no second pass at another width.
    if (RECT view; app.getPageViewRect(&view)) page->setRect(&view, 0);
    return page;
}

void registerNonMarkupLoaders() {
    MPageLoaderFactory::registerMaker(MPageLoaderFactory::kImage, &MImgPageLoader::create);
    MPageLoaderFactory::registerMaker(MPageLoaderFactory::kError, &MErrorPagerLoader::create);
}

bool MImgPageLoader::load(LoadResponse* response, MInputStream* source, MZoneListener* observer,
                          MPageRequest* request) {
    if (!IPageLoader::load(response, source, observer, request) || !source) return false;
    const int64_t announced = response->contentLength;
    std::string bytes;
    bool more = false;
    const int64_t limit = announced > 0 ? std::min<int64_t>(announced, kMaxImageBytes) : kMaxImageBytes;
    const bool ok = readUpTo(source, limit, bytes, more);
    CString problem;
    if (announced > kMaxImageBytes || (announced <= 0 && more)) {
        problem = u"Image too large";
    } else if (!ok || (announced > 0 && int64_t(bytes.size()) < announced) || response->incomplete) {
        problem = u"Image data incomplete";
    }
    if (!problem.IsEmpty()) {
        MLog::instance()->printf(u"[MImgPageLoader] %s [%s]\n", problem, response->url);
        // The user sees why rather than nothing.
        response->message = problem;
        MErrorPagerLoader error;
        error.load(response, nullptr, observer, request);
        return false;
    }
    if (isCancelled()) return false;

    std::shared_ptr<MImage> image(
        MImage::create(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())).release());
    MZVPage* page = newLoaderPage();
    if (request) page->request() = *request;
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        ts->beginLink(response->url, CString(), false);
        // The address stands in for a picture that cannot be shown.
        ts->addLinkedImage(response->url, 0, 0, false, response->url);
        ts->endLink();
        // A picture that does not decode is not delivered: its address
        // stands in its place.
        int width = 0, height = 0;
        if (image) image->getSize(&width, &height);
        if (width > 0 && height > 0) ts->deliverImageByUrl(image, response->url + u"#0,0");
        ts->relayoutPage();
    }
    if (observer)
        observer->pageReady(page, 1);
    else
        page->release();
    return true;
}

bool MErrorPagerLoader::load(LoadResponse* response, MInputStream* source, MZoneListener* observer,
                             MPageRequest* request) {
    IPageLoader::load(response, source, observer, request);
    MZVPage* page = newLoaderPage();
    if (request) page->request() = *request;
    page->setScriptAction(std::make_shared<MWapErrorScriptAction>(page));
    std::unique_ptr<MTypeSet> ts = newTypeSet(page);

    const int status = response ? response->status : -1;
    ts->pushFontStyle(0, 5);
    ts->setBold();
    ts->appendText(u"Open page error");
    ts->newLine();
    ts->appendText(u"Error code:");
    ts->pushColor(0xFF0000);
    ts->appendText(CString::formatted(u"%d", status));
    ts->popColor(false);
    ts->popFont();
    ts->popFont();
    ts->newLine();
    ts->newLine();
    ts->setBold();

    const char16_t* reason = nullptr;
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308: reason = u"  Moved to an address this browser does not open"; break;
    case 400: reason = u"  Bad Request"; break;
    case 403: reason = u"  Forbidden"; break;
    case 404: reason = u"  Not Found"; break;
    case 500: reason = u"  Internal Server Error"; break;
    case 502: reason = u"  Bad Gateway"; break;
    case 503: reason = u"  Server busy or closed"; break;
    case 504: reason = u"  Gateway timeout"; break;
    default: break;
    }
    auto line = [&](const CString& text) {
        ts->addLink(u">> ", CString(), -1);
        ts->addLink(text, CString(), -1);
        ts->newLine();
    };
    if (reason) {
        line(reason);
    } else if (status == kHttpAnswerTooLarge) {
        line(u"The server's answer was too large, so the page was not opened");
    } else if (status == kHttpCertRefused) {
        // Said plainly: the page was not opened on purpose, and why.
        line(u"The site's security certificate was refused, so the page was not opened");
        line(certificateExplanation(response->certProblem, response->url));
    } else if (status == kHttpServerSilent) {
        // The network and the address were fine: the server took the
        // request and never answered it.
        line(u"The server did not answer");
        line(u"This site may be temporarily unavailable or too busy, please try again later");
    } else {
        line(u"Please check the network configuration is correct");
        line(u"Please check the URL entered is correct");
        line(u"This site may be temporarily unavailable or too busy, please try again later");
    }
    ts->popFont();

    const CString url = response ? response->url : CString();
    ts->addVerticalGap(10);
    ts->appendText(u"   ");
    ts->addLink(u"Back", u"ext:back", -1);
    ts->appendText(u"   ");
    ts->addLink(u"Retry", u"ext:a:" + url, -1);
    ts->appendText(u"   ");
    ts->addLink(u"Start Page", u"ext:startpage", -1);
    ts->newLine();

    // A search for the address, with the engine the user chose; without
    // one the page still names the address.
    if (!IAppContext::instance().searchAddress(CString()).IsEmpty()) {
        ts->addTextField(u"sc", url, FIELD_TEXT, -1, false, -1);
        ts->addPlainLink(u"Try search", u"ext:script:search", -1, false);
    } else if (!url.IsEmpty()) {
        ts->appendText(url);
        ts->newLine();
    }
    ts->addLineRegion(0, 2);

    if (response && !response->contentType.IsEmpty()) {
        ts->appendText(u"Content-Type: " + response->contentType);
        ts->newLine();
    }
    if (response && !response->message.IsEmpty()) {
        ts->appendText(u"ErrorMsg: " + response->message);
        ts->newLine();
    }
    ts->addVerticalGap(5);

    // The page goes out now; the body text follows under the page's lock.
    page->addRef();
    if (observer)
        observer->pageReady(page, 1);
    else
        page->release();

    // At most a few thousand bytes of the server's body, whatever its
    // Content-Length says.
    int64_t n = response ? response->contentLength : -1;
    if (n < 0 || n > kMaxBodyBytes) n = kMaxBodyBytes;
    if (n > 0 && source && status > 100 && !isCancelled()) {
        std::string bytes;
        bool more = false;
        readUpTo(source, n, bytes, more);
        CString text = multiByteToCString(bytes);
        int start = 0;
        while (start <= text.GetLength() && !bytes.empty()) {
            int end = text.Find(u'\n', start);
            CString piece = end < 0 ? text.Mid(start) : text.Mid(start, end - start);
            piece.Remove(u'\r');
            // Every line of the body is a line, an empty one too (the text
            // after the last line break is none when it is empty).
            if (end < 0 && piece.IsEmpty()) break;
            if (piece.IsEmpty()) {
                ts->addVerticalGap(ts->baseFontSize());
            } else {
                ts->appendText(piece);
                ts->newLine();
            }
            if (end < 0) break;
            start = end + 1;
        }
    }
    page->layoutHeight(false);
    ts.reset();
    page->release();
    return true;
}
