#include "shell/url_access.h"

#include <string_view>

#include "document/server_page_loader.h"
#include "layout/html_form.h"
#include "layout/control.h"
#include "layout/zv_page.h"
#include "platform/no_case.h"
#include "shell/browser_zone.h"
#include "shell/local_page.h"
#include "support/url.h"

namespace {

UrlOrigin g_dispatching = UrlOrigin::kUser;
UrlAccess::ProgramPageTest g_programPage = nullptr;

// Who may ask for a word.
enum : uint8_t {
    kU = 1 << int(UrlOrigin::kUser),
    kI = 1 << int(UrlOrigin::kInternal),
    kS = 1 << int(UrlOrigin::kService),
    kW = 1 << int(UrlOrigin::kWeb),
    kTrusted = kU | kI,
    kPages = kTrusted | kS,
    kAll = kPages | kW,
};

// What a page (web or service) must also satisfy.
enum class Check : uint8_t {
    kNone,
    kTarget,    // the address after the word is a web address
    kOwnPage,   // acts on the window's current page, which is the asker's kind
    kSetField,  // kOwnPage, and never into a file field
};

struct Door {
    std::u16string_view word;  // a prefix; a word without ':' or '/' at its end is whole
    uint8_t who;
    Check check;
    std::u16string_view why;
};

// The program's doors. A word not in the table is for the user and the
// internal pages only, so a new word is closed to pages until it is added.
constexpr Door kDoors[] = {
    // Following links and forms, in this window or a new one.
    {u"ext:go:", kAll, Check::kTarget, u"navigation"},
    {u"ext:e:", kAll, Check::kTarget, u"navigation through the service"},
    {u"ext:a:", kAll, Check::kTarget, u"direct navigation"},
    {u"ext:bo:", kAll, Check::kTarget, u"a window in the background"},
    {u"ext:wo:", kAll, Check::kTarget, u"a new window"},
    {u"ext:back", kAll, Check::kNone, u"history"},
    {u"ext:forward", kAll, Check::kNone, u"history"},
    {u"ext:refresh", kAll, Check::kNone, u"reload"},
    {u"ext:stop", kAll, Check::kNone, u"stop"},
    {u"ext:startpage", kAll, Check::kNone, u"the start page"},
    // The page's own deck: its tasks, fields and sections.
    {u"ext:script:", kAll, Check::kOwnPage, u"the page's own tasks"},
    {u"ext:set:", kAll, Check::kSetField, u"the page's own fields"},
    {u"ext:div:", kAll, Check::kOwnPage, u"the page's own sections"},
    // Behind a question of their own.
    {u"ext:tel/", kAll, Check::kNone, u"a call, asked first"},
    {u"ext:sms/", kAll, Check::kNone, u"a message, asked first"},
    {u"ext:down:add:", kAll, Check::kNone, u"a download, asked first"},
    {u"ext:zv:vazuzo:", kAll, Check::kNone, u"the player, asked first"},
    {u"ext:back_to_app", kAll, Check::kNone, u"the desktop program, asked first"},
    // A box that only asks, and the configured search engine's page.
    {u"ext:dlg:", kAll, Check::kNone, u"a question box"},
    {u"ext:search:", kAll, Check::kNone, u"the search engine, in a new window"},
    // The service's own words.
    {u"ext:as:", kPages, Check::kNone, u"service navigation"},
    {u"ext:es:", kPages, Check::kNone, u"service navigation"},
    {u"ext:asb:", kPages, Check::kNone, u"service navigation"},
    {u"ext:zv_dw:", kPages, Check::kNone, u"service download"},
    {u"ext:zv:", kPages, Check::kNone, u"service parameters"},
    {u"ext:sercmd:", kPages, Check::kNone, u"service command"},
    {u"ext:lp:", kPages, Check::kNone, u"stored service page"},
    {u"ext:cmd:msgbox:", kPages, Check::kNone, u"a message box"},
    {u"ext:page:downplugin", kTrusted, Check::kNone, u"fetches and opens a package"},
    {u"ext:page:", kPages, Check::kNone, u"an internal page, opened but not driven"},
    {u"ext:login", kPages, Check::kNone, u"service page"},
    {u"ext:logout", kPages, Check::kNone, u"service page"},
    {u"ext:recomm", kPages, Check::kNone, u"service page"},
    {u"ext:friend", kPages, Check::kNone, u"a message, asked first"},
    {u"ext:help", kPages, Check::kNone, u"the help page"},
    {u"ext:bookmark", kPages, Check::kNone, u"the bookmarks page"},
    {u"ext:show_nav:", kPages, Check::kNone, u"the side bar"},
    // Everything else (ext:file:, ext:cmd:, ext:quit, ext:close_window,
    // ext:down: but add, ext:upload_favo, ext:pageinfo, ext:url_input,
    // ext:shortcut_key, ext:testserver:) is the user's and the internal
    // pages' only.
};

using platform::startsWithNoCase;

// The site a page answered from: scheme, host and port.
CString siteOf(const MZVPage* page) {
    if (!page) return CString();
    const MPageRequest& r = page->request();
    const Url u = Url::fromString(r.finalUrl.IsEmpty() ? r.url : r.finalUrl);
    CString key = u.scheme + u"://" + u.host + CString::formatted(u":%d", u.port);
    key.MakeLower();
    return key;
}

bool wordMatches(std::u16string_view url, std::u16string_view word) {
    if (url.substr(0, word.size()) != word) return false;
    const char16_t last = word.back();
    // "ext:back" is the whole word, not "ext:back_to_app" or "ext:backup".
    if (last == u':' || last == u'/') return true;
    if (word == u"ext:back_to_app") return true;  // its text follows at once
    return url.size() == word.size() || url[word.size()] == u':';
}

// A local file asked for by its own address on a direct load: not a page
// whose answer named a file (a service's, or a redirect's).
bool onFilePage(MBrowserZone* window) {
    MZVPage* page = window ? window->currentPage() : nullptr;
    if (!page) return false;
    const MPageRequest& r = page->request();
    if (r.fetchMode == fetch_mode::kProxied || r.fetchMode == fetch_mode::kProxiedCookies) return false;
    return startsWithNoCase(r.url.view(), u"file:") &&
           (r.finalUrl.IsEmpty() || startsWithNoCase(r.finalUrl.view(), u"file:"));
}

// A web address: http or https, or a jump within the page; a local file
// only from a page that is itself a local file the user opened.
bool isWebTarget(std::u16string_view target, MBrowserZone* window) {
    if (!target.empty() && target[0] == u'#') return true;
    if (startsWithNoCase(target, u"file:")) return onFilePage(window);
    // Calls and messages: the main handler asks before either.
    for (std::u16string_view phone : {u"tel:", u"wtai://wp/mc;", u"sms:", u"smsto:"})
        if (startsWithNoCase(target, phone)) return true;
    if (!startsWithNoCase(target, u"http://") && !startsWithNoCase(target, u"https://")) return false;
    // The service's download form hides inside an address only on its pages.
    return target.find(u"ext:zv_dw:") == std::u16string_view::npos;
}

// The address after "ext:go:MODE:", "ext:e:", "ext:a:", "ext:bo:" or "ext:wo:".
std::u16string_view targetOf(std::u16string_view url) {
    if (url.substr(0, 7) == u"ext:go:") {
        const size_t colon = url.find(u':', 7);
        return colon == std::u16string_view::npos ? std::u16string_view() : url.substr(colon + 1);
    }
    const size_t colon = url.find(u':', 4);
    return colon == std::u16string_view::npos ? std::u16string_view() : url.substr(colon + 1);
}

bool fileField(MZVPage* page, std::u16string_view url) {
    // "ext:set:KIND:ID:VALUE"
    const std::u16string_view rest = url.substr(8);
    const size_t a = rest.find(u':');
    const size_t b = a == std::u16string_view::npos ? a : rest.find(u':', a + 1);
    if (b == std::u16string_view::npos || !page) return false;
    MHtmlControl* c = page->findResource(CString(rest.substr(a + 1, b - a - 1)));
    return c && c->getType() == FIELD_FILE;
}

}  // namespace

UrlOrigin UrlAccess::originOf(const MZVPage* page) {
    if (!page) return UrlOrigin::kUser;
    if (dynamic_cast<const MLocalPage*>(page->getScriptAction())) return UrlOrigin::kInternal;
    const CString& url = page->request().url;
    // Through the service (the odd fetch modes, and the pages it stored),
    // judged before the program's own files: the service names the address
    // of what it sends, and may name one of those.
    const int mode = page->request().fetchMode;
    if (url.StartsWith(MCDXHTMLPageLoader::kPrefix)) return UrlOrigin::kService;
    if (url.StartsWith(u"ext:")) return UrlOrigin::kInternal;
    if (mode == fetch_mode::kProxied || mode == fetch_mode::kProxiedCookies) return UrlOrigin::kService;
    if (g_programPage && g_programPage(*page)) return UrlOrigin::kInternal;
    return UrlOrigin::kWeb;
}

bool UrlAccess::mayOpen(UrlOrigin origin, const CString& address, MBrowserZone* window) {
    if (origin == UrlOrigin::kUser || origin == UrlOrigin::kInternal) return true;
    CString full = address;
    if (!full.StartsWith(u"ext:")) full = CString(u"ext:go:go:") + full;
    const std::u16string_view url = full.view();
    for (const Door& door : kDoors) {
        if (!wordMatches(url, door.word)) continue;
        if (!(door.who & (1 << int(origin)))) return false;
        switch (door.check) {
        case Check::kNone: return true;
        case Check::kTarget: return isWebTarget(targetOf(url), window);
        case Check::kOwnPage:
        case Check::kSetField: {
            MZVPage* page = window ? window->currentPage() : nullptr;
            if (!page || originOf(page) != origin) return false;
            return door.check == Check::kOwnPage || !fileField(page, url);
        }
        }
        return false;
    }
    return false;
}

bool UrlAccess::mayLoad(UrlOrigin origin, const CString& url, MBrowserZone* window) {
    if (origin == UrlOrigin::kUser || origin == UrlOrigin::kInternal) return true;
    return url.IsEmpty() || isWebTarget(url.view(), window);
}

bool UrlAccess::ownPageOnly(UrlOrigin origin, const CString& url) {
    if (origin == UrlOrigin::kUser || origin == UrlOrigin::kInternal) return false;
    for (const Door& door : kDoors)
        if (wordMatches(url.view(), door.word)) return door.check == Check::kOwnPage || door.check == Check::kSetField;
    return false;
}

CString UrlAccess::firstRefused(UrlOrigin origin, const CString& url, MBrowserZone* window) {
    if (!url.StartsWith(u"ext:>>")) return mayOpen(origin, url, window) ? CString() : url;
    const std::u16string_view list = url.view().substr(6);
    size_t from = 0;
    while (from <= list.size()) {
        size_t end = list.find(u'>', from);
        if (end == std::u16string_view::npos) end = list.size();
        const CString piece(list.substr(from, end - from));
        if (!piece.IsEmpty() && !mayOpen(origin, piece, window)) return piece;
        from = end + 1;
    }
    return CString();
}

bool UrlAccess::isPhoneTarget(const CString& url) {
    for (std::u16string_view phone : {u"tel:", u"wtai://wp/mc;", u"sms:", u"smsto:"})
        if (startsWithNoCase(url.view(), phone)) return true;
    return false;
}

bool UrlAccess::raisesBox(const CString& address) {
    CString full = address;
    if (!full.StartsWith(u"ext:")) full = CString(u"ext:go:go:") + full;
    const std::u16string_view url = full.view();
    if (wordMatches(url, u"ext:dlg:")) return !startsWithNoCase(url.substr(8), u"close");
    for (std::u16string_view word :
         {u"ext:wo:", u"ext:bo:", u"ext:search:", u"ext:tel/", u"ext:sms/", u"ext:down:add:", u"ext:zv:vazuzo:",
          u"ext:zv_dw:", u"ext:back_to_app", u"ext:friend", u"ext:cmd:msgbox:"})
        if (wordMatches(url, word)) return true;
    // A link to a call or a message asks first.
    for (std::u16string_view word : {u"ext:go:", u"ext:e:", u"ext:a:"})
        if (wordMatches(url, word)) {
            const std::u16string_view target = targetOf(url);
            for (std::u16string_view phone : {u"tel:", u"wtai:", u"sms:", u"smsto:"})
                if (startsWithNoCase(target, phone)) return true;
        }
    return false;
}

bool UrlAccess::changesPage(const CString& address) {
    CString full = address;
    if (!full.StartsWith(u"ext:")) full = CString(u"ext:go:go:") + full;
    const std::u16string_view url = full.view();
    for (std::u16string_view word : {u"ext:go:", u"ext:e:", u"ext:a:", u"ext:back", u"ext:forward", u"ext:refresh",
                                     u"ext:startpage", u"ext:as:", u"ext:es:", u"ext:asb:", u"ext:lp:", u"ext:page:",
                                     u"ext:login", u"ext:logout", u"ext:recomm", u"ext:help", u"ext:bookmark"})
        if (wordMatches(url, word)) return true;
    return false;
}

UrlAccess::ListAsker::ListAsker(MZVPage* page) : page_(page), site_(siteOf(page)) {
    if (page_) page_->addRef();
}

UrlAccess::ListAsker::~ListAsker() {
    if (page_) page_->release();
}

bool UrlAccess::ListAsker::shownIn(MBrowserZone* window) const {
    MZVPage* shown = window ? window->currentPage() : nullptr;
    return shown == page_ && siteOf(shown) == site_;
}

UrlOrigin UrlAccess::dispatching() { return g_dispatching; }

UrlAccess::Scope::Scope(UrlOrigin origin) : saved_(g_dispatching) { g_dispatching = origin; }
UrlAccess::Scope::~Scope() { g_dispatching = saved_; }

CString UrlAccess::refusalText(const CString& url) {
    (void)url;
    return CString(u"This page tried to open an internal address of the browser; it was not opened.");
}

CString UrlAccess::shownAddress(const CString& url) {
    const std::u16string_view text = url.view();
    for (size_t i = 0; i + 5 <= text.size(); ++i)
        if (startsWithNoCase(text.substr(i), u"file:")) return CString(text.substr(0, i)) + u"file: (a local file)";
    return url;
}

void UrlAccess::setProgramPageTest(ProgramPageTest test) { g_programPage = test; }
