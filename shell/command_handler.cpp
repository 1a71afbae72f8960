#include "shell/command_handler.h"

#include <optional>

#include "shell/browser_zone.h"
#include "platform/command_ids.h"
#include "shell/page_services.h"
#include "support/log.h"
#include "net/page_request.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"

namespace {

MBrowserZone* g_current = nullptr;

MZoneListener* hostOf(MBrowserZone* w) { return w ? w->getHost() : nullptr; }

}  // namespace

// Nothing of the address happens: the window says the page tried to open
// it (the pages' notice when they gave one, else the status line).
int refuseUrl(const CString& url, MBrowserZone* window) {
    MLog::instance()->printf(u"[openUrl] refused for a page: %s\n", url.Left(200));
    const CString notice = IPageServices::instance().refusalPage(url);
    if (!notice.IsEmpty()) return openUrl(&notice, window, UrlOrigin::kInternal);
    IUIApp::instance().setStatusText(UrlAccess::refusalText(url), 0);
    return 1;
}

// An internal page's address that no page answered: said so, never a
// silent stay on the page shown.
static int missingPage(const CString& url, MBrowserZone* window) {
    MLog::instance()->printf(u"[openUrl] no such page: %s\n", url.Left(200));
    const CString notice = IPageServices::instance().missingPage(url);
    // The notice is a page too: when even it is missing, the status line.
    if (!notice.IsEmpty() && !url.StartsWith(notice.Left(notice.Find(u':', 9) + 1).view()))
        return openUrl(&notice, window, UrlOrigin::kInternal);
    IUIApp::instance().setStatusText(CString(u"No such page: ") + url.Left(200), 0);
    return 1;
}

namespace {

// The addresses being opened, outermost first, and the commands' depth.
std::vector<CString> g_opening;
int g_commandDepth = 0;

class OpenFrame {
public:
    explicit OpenFrame(const CString& url) { g_opening.push_back(url); }
    ~OpenFrame() { g_opening.pop_back(); }
    OpenFrame(const OpenFrame&) = delete;
    OpenFrame& operator=(const OpenFrame&) = delete;
};

class CommandFrame {
public:
    CommandFrame() { ++g_commandDepth; }
    ~CommandFrame() { --g_commandDepth; }
    CommandFrame(const CommandFrame&) = delete;
    CommandFrame& operator=(const CommandFrame&) = delete;
};

bool openingNow(const CString& url) {
    for (const CString& u : g_opening)
        if (u == url) return true;
    return false;
}

void openStopped(const CString& url, const char16_t* why) {
    MLog::instance()->printf(u"[openUrl] not opened (%s): %s\n", why, url.Left(200));
    IUIApp::instance().setStatusText(CString(u"Not opened: ") + why, 0);
}

}  // namespace

MBrowserZone* MBrowserZone::current() { return g_current; }
void MBrowserZone::setCurrent(MBrowserZone* window) { g_current = window; }

MCommandHandlerChain& MCommandHandlerChain::instance() {
    static MCommandHandlerChain chain;
    return chain;
}

void MCommandHandlerChain::add(MCommandHandler* handler, bool atFront) {
    if (!handler) return;
    if (atFront)
        handlers_.insert(handlers_.begin(), handler);
    else
        handlers_.push_back(handler);
}

int MCommandHandlerChain::remove(MCommandHandler* handler) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
        if (*it == handler) {
            handlers_.erase(it);
            return 1;
        }
    return 0;
}

// A handler may remove itself (or another) while asked, so walk a copy.
int MCommandHandlerChain::handleUrl(const CString& url, MZoneListener* host) {
    for (MCommandHandler* h : std::vector<MCommandHandler*>(handlers_))
        if (int r = h->handleUrl(url, host); r != -1) return r;
    return -1;
}

intptr_t MCommandHandlerChain::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    for (MCommandHandler* h : std::vector<MCommandHandler*>(handlers_))
        if (intptr_t r = h->handleCommand(id, argument, host); r != -1) return r;
    return -1;
}

int MCommandHandlerChain::handleLoad(MPageRequest* request, MZoneListener* host) {
    for (MCommandHandler* h : std::vector<MCommandHandler*>(handlers_))
        if (int r = h->handleLoad(request, host); r != -1) return r;
    return -1;
}

MInputState& MInputState::instance() {
    static MInputState state;
    return state;
}

// Each dispatch holds its window (and so the window's host, which the
// handlers get) until it returns: a handler may show a box or menu whose
// loop closes the window, and the handlers after it still get its host.
intptr_t dispatchCommand(MInputState& input, int id, intptr_t argument, MBrowserZone* window) {
    if (!window) window = MBrowserZone::current();
    if (g_commandDepth >= kMaxCommandDepth) {
        MLog::instance()->printf(u"[dispatch] command %d not run: commands nested too deep\n", id);
        IUIApp::instance().setStatusText(CString(u"Not run: commands nested too deep"), 0);
        return -1;
    }
    const CommandFrame frame;
    const MZoneHold hold(window);
    if (window)
        if (intptr_t r = window->onCommand(id, argument); r != -1) return r;
    if (id == cmd::kReleasePen) {
        input.penCaptured = false;
        return -1;
    }
    MCommandHandlerChain& chain = MCommandHandlerChain::instance();
    const intptr_t r = chain.handleCommand(id, argument, hostOf(window));
    if (r == -1) chain.reportUnanswered(id, argument);
    return r;
}

int openUrl(const CString* url, MBrowserZone* window, UrlOrigin origin) {
    if (!url) return -1;
    CString text = *url;
    if (!window) window = MBrowserZone::current();
    const MZoneHold hold(window);
    if (!CString_startsWith(text, u"ext:")) text = CString(u"ext:go:go:") + text;
    if (openingNow(text)) {
        openStopped(text, u"the address leads back to itself");
        return 1;
    }
    if (int(g_opening.size()) >= kMaxOpenDepth) {
        openStopped(text, u"addresses opened one inside another too deep");
        return 1;
    }
    const OpenFrame frame(text);
    if (CString_startsWith(text, u"ext:>>")) {
        // Pieces hold no '>', so none of them is a list again. Each is judged
        // with the origin of the whole; a refused one ends the list. A page's
        // list runs a few words, and of them only the first that raises a
        // box or opens a window: a link cannot chain boxes the user would
        // have to answer one after the other, nor fill the window list.
        // It acts on the page that asked and no other: it ends once the
        // window shows another page, and at the first word that changes it.
        const bool fromPage = origin == UrlOrigin::kWeb || origin == UrlOrigin::kService;
        std::optional<UrlAccess::ListAsker> asker;
        if (fromPage) asker.emplace(window ? window->currentPage() : nullptr);
        int words = 0;
        bool boxRaised = false;
        int pos = 0;
        tokenizeText(text, u">", pos);  // "ext:" itself
        while (pos >= 0) {
            CString piece = tokenizeText(text, u">", pos);
            if (pos < 0 && piece.IsEmpty()) break;
            if (piece.IsEmpty()) continue;
            if (fromPage && ++words > UrlAccess::kMaxPageListWords) {
                MLog::instance()->printf(u"[openUrl] a page's list cut after %d words\n", UrlAccess::kMaxPageListWords);
                break;
            }
            if (fromPage && !asker->shownIn(window)) {
                MLog::instance()->printf(u"[openUrl] a page's list ended: the window shows another page\n");
                break;
            }
            if (!UrlAccess::mayOpen(origin, piece, window)) return refuseUrl(piece, window);
            if (fromPage && UrlAccess::raisesBox(piece)) {
                if (boxRaised) continue;
                boxRaised = true;
            }
            openUrl(&piece, window, origin);
            if (fromPage && UrlAccess::changesPage(piece)) break;
        }
        return 1;
    }
    if (!UrlAccess::mayOpen(origin, text, window)) return refuseUrl(text, window);
    UrlAccess::Scope scope(origin);
    if (window)
        if (int r = window->handleExtUrl(text); r != -1) return r;
    // A page's words for its own page go to that page only, never on to a
    // box or another page the handlers hold.
    if (UrlAccess::ownPageOnly(origin, text)) return 1;
    const int r = MCommandHandlerChain::instance().handleUrl(text, hostOf(window));
    if (r == -1 && CString_startsWith(text, u"ext:page:")) return missingPage(text, window);
    return r;
}

int dispatchLoadRequest(MPageRequest* request, MBrowserZone* window) {
    if (!request) return 1;
    if (!window) window = MBrowserZone::current();
    const MZoneHold hold(window);
    if (window && window->findLoadedPage(*request) != -1) return -1;
    if (!UrlAccess::mayLoad(UrlAccess::dispatching(), request->url, window)) return refuseUrl(request->url, window);
    return MCommandHandlerChain::instance().handleLoad(request, hostOf(window));
}
