// Who may open which address: the one table of the program's doors.
//
// Every address the window list dispatches carries the origin of whoever
// asked for it: the user (keys, pen, menus, an address typed or given on the
// command line), one of the program's own pages (internal pages and the
// shipped start and check pages), a page of the service (laid out by it and
// fetched through it), or any other page fetched from the web. mayOpen
// judges an "ext:" address (or a plain one, as "ext:go:go:" takes it) by its
// first word against the table in url_access.cpp; a list "ext:>>A>>B" is
// judged piece by piece with the origin of the link that started it, and
// the first refused piece ends the list. A page's list acts on the page that
// asked and no other: its words for a page reach only that page, by its own
// site (scheme, host, port), and the list ends at the first word that
// changes the page the window shows.
//
// What the user and internal pages ask is never refused. A web page gets
// what it needs of its own: following links and forms to web addresses,
// its own deck's tasks and fields, phone links and program starts behind a
// question, opening a window, and downloads behind the download question;
// never an internal page, a script verb on another page, a local file, a
// setting or a program start without asking. A service page gets the
// service's words on top of that, but drives no internal page either.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "support/url_origin.h"

class MBrowserZone;
class MZVPage;

class UrlAccess {
public:
    // Whether `origin` may open `url` in `window` (whose current page is the
    // one an "ext:script:" or "ext:set:" address would act on).
    static bool mayOpen(UrlOrigin origin, const CString& url, MBrowserZone* window);

    // Whether the address, asked by `origin`, may act only on the window's
    // current page (a page's "ext:script:", "ext:set:" and "ext:div:").
    static bool ownPageOnly(UrlOrigin origin, const CString& url);

    // The first piece of the address (a list's words one by one) that
    // `origin` may not open in `window`; empty when it may open all.
    static CString firstRefused(UrlOrigin origin, const CString& url, MBrowserZone* window);
    // Whether the address is a call or a message ("tel:", "wtai://wp/mc;",
    // "sms:", "smsto:").
    static bool isPhoneTarget(const CString& url);

    // Words of a list "ext:>>A>>B" a page's link runs; the rest is dropped.
    static constexpr int kMaxPageListWords = 8;
    // Whether the address raises a box (a question, a message) or opens a
    // window: a page's list runs the first such word only.
    static bool raisesBox(const CString& url);

    // Whether the address changes the page the window shows (a link, a
    // form, history, a reload, another page of the program): a page's list
    // ends after it.
    static bool changesPage(const CString& url);

    // The page a list of words came from, held while the list runs: its
    // words run only while the window still shows that page, from the site
    // (scheme, host, port) it had when the list began.
    class ListAsker {
    public:
        explicit ListAsker(MZVPage* page);
        ~ListAsker();
        ListAsker(const ListAsker&) = delete;
        ListAsker& operator=(const ListAsker&) = delete;
        bool shownIn(MBrowserZone* window) const;

    private:
        MZVPage* page_;
        CString site_;
    };

    // Whether `origin` may load the address of a request (a page's task or
    // form that loads without an address of the program's own): web
    // addresses only, and local files only from a local file.
    static bool mayLoad(UrlOrigin origin, const CString& url, MBrowserZone* window);

    // The origin of what a page's content asks for (its links, forms,
    // tasks, timers): the page's own standing. Null: the user's.
    static UrlOrigin originOf(const MZVPage* page);

    // The origin of the address being dispatched now; kUser outside any.
    static UrlOrigin dispatching();
    // Whether a program start or a call asked for now needs the user's yes.
    static bool asksFirst() {
        const UrlOrigin o = dispatching();
        return o == UrlOrigin::kWeb || o == UrlOrigin::kService;
    }

    // Sets the dispatching origin for a scope.
    class Scope {
    public:
        explicit Scope(UrlOrigin origin);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        UrlOrigin saved_;
    };

    // What the window shows when a page's address was refused.
    static CString refusalText(const CString& url);
    // The refused address as the notice shows it: a local file's path (the
    // program's own files among them) is left out.
    static CString shownAddress(const CString& url);

    // Pages the program ships and trusts like its internal ones (the start
    // page file, the check page file), asked for by their own address on a
    // direct load: set by the pages at start. Service pages are judged
    // before it is asked.
    using ProgramPageTest = bool (*)(const MZVPage& page);
    static void setProgramPageTest(ProgramPageTest test);
};
