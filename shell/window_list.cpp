/*
 * Holds the open windows in a vector with the index of the current one, and answers the window
 * commands. handleCommand() turns a command id into a list operation; the operations move index_,
 * send onActivate and onDeactivate to the windows, and pass the result to MBrowserZone through
 * publishCurrent(). As long as the list is not empty, index_ must name a window in it, so each
 * removal adjusts it before current() is used again. A window that leaves is taken out of the list
 * before its reference is given up with stopAndRelease().
 */
#include "shell/window_list.h"

#include "layout/zv_page.h"
#include "net/page_request.h"
#include "shell/browser_window.h"
#include "shell/chrome.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "shell/url_access.h"
#include "support/log.h"
#include "support/string_utils.h"
#include "view/popup_menu_view.h"

MWindowList& MWindowList::instance() {
    static MWindowList list;
    return list;
}

MWindowList::~MWindowList() { clear(); }

MBrowserWindow* MWindowList::current() const { return at(index_); }

MBrowserWindow* MWindowList::at(int i) const { return i >= 0 && i < count() ? windows_[size_t(i)] : nullptr; }

const MPageRequest& MWindowList::pageRecordAt(int i) const {
    // One static empty request serves for a bad index and for a window without a page, so a
    // reference can be returned in every case.
    static const MPageRequest empty;
    MBrowserWindow* w = at(i);
    MZVPage* p = w ? w->currentPage() : nullptr;
    return p ? p->request() : empty;
}

int MWindowList::otherRefreshingCount(const MZVPage* page) const {
    int n = 0;
    for (MBrowserWindow* w : windows_)
        if (MZVPage* p = w->currentPage(); p && p != page && p->refreshInterval > 0) ++n;
    return n;
}

MZVPage* MWindowList::findPage(const MZVPage* page) const {
    for (MBrowserWindow* w : windows_)
        if (MZVPage* p = w->stack().find(page)) return p;
    return nullptr;
}

MBrowserWindow* MWindowList::findByName(const CString& name) const {
    // With no windows at all this is null too, since at() checks the range.
    if (name.IsEmpty()) return at(0);
    for (MBrowserWindow* w : windows_)
        if (w->name() == name) return w;
    return nullptr;
}

MZoneListener* MWindowList::currentHost() const {
    MBrowserWindow* w = current();
    return w ? w->getHost() : nullptr;
}

void MWindowList::publishCurrent() { MBrowserZone::setCurrent(current()); }

namespace {

// A menu is shown over the current window: when that window goes, the menu
// goes with it, unchosen.
void closeMenusOver() {
    if (MMenuTracker::isOpen()) MMenuTracker::cancelAll();
}

}  // namespace

void MWindowList::notifyChanged() {
    MChrome::instance().notifyChromeChanged();
    IUIApp::instance().repaint(false);
}

void MWindowList::activate(int i) {
    // Choosing the current window again is no change, so it gets no second onActivate. Callers
    // such as step() rely on the range check here when the list is empty.
    if (i < 0 || i >= count() || i == index_) return;
    for (MBrowserWindow* w : windows_) w->onDeactivate();
    index_ = i;
    windows_[size_t(i)]->onActivate();
    publishCurrent();
}

void MWindowList::step(bool forward, bool wrap) {
    // With three windows and index_ 2, a step forward gives 3: with wrap it becomes 0, without
    // wrap nothing happens. A step back from 0 gives -1 and wraps to 2.
    int i = index_ + (forward ? 1 : -1);
    if (i < 0) {
        if (!wrap) return;
        i = count() - 1;
    } else if (i >= count()) {
        if (!wrap) return;
        i = 0;
    }
    activate(i);
}

void MWindowList::refused() {
    MLog::instance()->printf(u"[MWindowList]%d windows open; no more\n", count());
    IUIApp::instance().setStatusText(CString(u"ext:cmd:msgbox:Too many windows are open"), 0);
}

bool MWindowList::add(MBrowserWindow* window, bool background) {
    if (!window) return false;
    // The caller's reference is already ours here, so a refused window is released and the caller
    // must not use its pointer again.
    if (count() >= kMaxWindows) {
        window->release();
        refused();
        return false;
    }
    if (!background)
        if (MBrowserWindow* w = current()) w->onDeactivate();
    windows_.push_back(window);
    // A background window added to an empty list still becomes current, so that index_ names an
    // active window. Otherwise a foreground window goes to the end and is chosen: as the fourth it
    // gets index 3.
    if (!background || count() == 1) {
        index_ = count() - 1;
        window->onActivate();
    }
    publishCurrent();
    return true;
}

void MWindowList::closeAt(int i) {
    // The last window cannot be closed, which keeps current() non-null for the calls below.
    if (count() < 2 || i < 0 || i >= count()) return;
    if (i == index_) {
        closeCurrent();
        return;
    }
    MBrowserWindow* w = windows_[size_t(i)];
    windows_.erase(windows_.begin() + i);
    // Windows behind the gap move down by one. With index_ 3, closing window 1 makes it 2, which
    // is still the same window; closing window 4 leaves it at 3.
    if (index_ > i) --index_;
    w->stopAndRelease();
    for (MBrowserWindow* x : windows_) x->onDeactivate();
    current()->onActivate();
    publishCurrent();
}

void MWindowList::closeCurrent() {
    if (count() < 2) return;
    MBrowserWindow* w = current();
    closeMenusOver();
    w->onDeactivate();
    windows_.erase(windows_.begin() + index_);
    // The window that followed takes over the index; only when the last one was closed does the
    // choice fall on the one before. Of three windows, closing index 1 keeps 1, closing index 2
    // gives 1.
    if (index_ > count() - 1) index_ = count() - 1;
    // The new current window is published before the old one is released, so MBrowserZone is not
    // left pointing at a window that is gone.
    publishCurrent();
    w->stopAndRelease();
    current()->onActivate();
}

void MWindowList::closeOthers() {
    if (count() < 2) return;
    MBrowserWindow* keep = current();
    std::vector<MBrowserWindow*> gone;
    for (MBrowserWindow* w : windows_)
        if (w != keep) gone.push_back(w);
    // The list is cut down to the kept window and published first; the others are released from
    // the separate vector, so code that asks the list meanwhile finds only the kept one. It was
    // current already and needs no onActivate.
    windows_.assign(1, keep);
    index_ = 0;
    publishCurrent();
    for (MBrowserWindow* w : gone) w->stopAndRelease();
}

MBrowserWindow* MWindowList::openNew(MPageRequest* request, bool background) {
    // Checked before the window is made: add() would release it when full, and w is used after
    // add() here.
    if (count() >= kMaxWindows) {
        refused();
        return nullptr;
    }
    auto* w = new MBrowserWindow;
    add(w, background);
    if (request) w->host()->loadRequest(request);
    IUIApp::instance().repaint(false);
    notifyChanged();
    return w;
}

MBrowserWindow* MWindowList::openNewWith(const CString& url, bool background, UrlOrigin origin) {
    if (count() >= kMaxWindows) {
        refused();
        return nullptr;
    }
    auto* w = new MBrowserWindow;
    add(w, background);
    // Only a user's address goes straight to the window's host; for any other origin, openUrl() is
    // told who asked.
    if (origin == UrlOrigin::kUser)
        w->host()->openUrl(url);
    else
        openUrl(url, w, origin);
    IUIApp::instance().repaint(false);
    notifyChanged();
    return w;
}

void MWindowList::clear() {
    closeMenusOver();
    std::vector<MBrowserWindow*> gone;
    // Swapping empties the list before any window stops, and publishing then sets the current
    // window to null. Until reset() or add() brings a new window, current() is null.
    gone.swap(windows_);
    index_ = 0;
    publishCurrent();
    for (MBrowserWindow* w : gone) {
        if (w->isActive()) w->onDeactivate();
        w->stopAndRelease();
    }
}

void MWindowList::reset() {
    clear();
    add(new MBrowserWindow, false);
}

void MWindowList::collectPageRecords(std::vector<MPageRequest>* out) const {
    for (int i = 0; i < count(); ++i) {
        // A copy, so the title filled in below does not reach the page's own request. A window
        // without a page adds an empty record, which keeps the n-th record added here matched to
        // window n.
        MPageRequest r = pageRecordAt(i);
        if (MZVPage* p = at(i)->currentPage(); p && r.auxText.IsEmpty()) r.auxText = p->title;
        out->push_back(r);
    }
}

int MWindowList::openIn(int id, intptr_t argument, bool background) {
    MBrowserWindow* w = current();
    MZVPage* page = w ? w->currentPage() : nullptr;
    CString url;
    // The address in the argument (asked by whoever is dispatching now),
    // else the current page's focused link, which the page wrote: it opens
    // with the page's standing, whichever menu row or key asked for it.
    UrlOrigin origin = UrlAccess::dispatching();
    if (argument) {
        url = *commandObject<cmd::kNewWindow>(argument);  // kBackgroundWindow's is text too
    } else if (page) {
        page->extractText(url, page_text::kFocusedLink);
        origin = UrlAccess::originOf(page);
    }
    // No address and no focused link is still answered with 1: the command counts as handled, with
    // nothing opened.
    if (url.IsEmpty()) return 1;
    const bool fromPage = origin == UrlOrigin::kWeb || origin == UrlOrigin::kService;
    if (fromPage) {
        // Judged here, before a window is made for it.
        if (const CString refused = UrlAccess::firstRefused(origin, url, w); !refused.IsEmpty())
            return refuseUrl(refused, w);
        // A call or a message is no page: asked where the link is, as a tap would.
        if (UrlAccess::isPhoneTarget(url)) return openUrl(url, w, origin);
    }
    // An "ext:" address is opened as a URL in the new window; anything else becomes a page request
    // with a fetch mode.
    if (CString_startsWith(url, u"ext:")) {
        openNewWith(url, background, origin);
        return 1;
    }
    MPageRequest req;
    req.url = url;
    // Only kNewWindow with an address of its own leaves the fetch mode undecided. A focused link,
    // and a background window in either case, takes over the current page's mode if there is a
    // page.
    req.fetchMode = id == cmd::kNewWindow && argument ? fetch_mode::kUndecided
                                                      : (page ? page->request().fetchMode : fetch_mode::kUndecided);
    // openNew() has no origin parameter, unlike openNewWith(), so this scope carries the origin
    // for the length of the call.
    UrlAccess::Scope scope(origin);
    openNew(&req, background);
    return 1;
}

intptr_t MWindowList::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    auto repaint = [host] {
        if (host) host->notifyBusy(0, -1, 0);
    };
    // The window's index is the distance from the base: kActivateWindowBase + 3 chooses window 3.
    // An index past the end changes nothing but is still answered with 1.
    if (id >= cmd::kActivateWindowBase && id < cmd::kActivateWindowBase + 256) {
        repaint();
        activate(id - cmd::kActivateWindowBase);
        notifyChanged();
        return 1;
    }
    if (id >= cmd::kCloseWindowBase && id < cmd::kCloseWindowBase + 255) {
        closeAt(id - cmd::kCloseWindowBase);
        notifyChanged();
        return 1;
    }
    switch (id) {
    case cmd::kAddWindow: {
        repaint();
        // As in openNew(), the limit is checked first because w is used after add().
        if (count() >= kMaxWindows) {
            refused();
            return 1;
        }
        auto* w = new MBrowserWindow;
        add(w, false);
        w->onCommand(cmd::kStartPage, 0);
        notifyChanged();
        return 1;
    }
    case cmd::kNextWindow:
    case cmd::kNextWindowWrap:
    case cmd::kPreviousWindow:
        repaint();
        step(id != cmd::kPreviousWindow, id == cmd::kNextWindowWrap);
        notifyChanged();
        return 1;
    case cmd::kNewWindow: return openIn(id, argument, false);
    case cmd::kBackgroundWindow: return openIn(id, argument, true);
    case cmd::kCloseWindow:
        repaint();
        closeCurrent();
        notifyChanged();
        return 1;
    case cmd::kWindowCount: return count();
    case cmd::kResetWindows:
        repaint();
        reset();
        if (MBrowserWindow* w = current()) w->onCommand(cmd::kStartPage, 0);
        notifyChanged();
        IUIApp::instance().repaint(false);
        return 1;
    case cmd::kCloseOtherWindows:
        repaint();
        closeOthers();
        notifyChanged();
        return 1;
    case cmd::kActivateNamedWindow: {
        if (!argument) return -1;
        MBrowserWindow* w = findByName(*commandObject<cmd::kActivateNamedWindow>(argument));
        if (!w) return -1;
        // activate() takes an index while findByName() gives a pointer, so the position is looked
        // up here.
        for (int i = 0; i < count(); ++i)
            if (windows_[size_t(i)] == w) activate(i);
        return 1;
    }
    case cmd::kWindowRequests:
        if (!argument) return -1;
        collectPageRecords(commandObject<cmd::kWindowRequests>(argument));
        return 1;
    case cmd::kCurrentWindowIndex:
        if (argument) *commandObject<cmd::kCurrentWindowIndex>(argument) = index_;
        return 1;
    case cmd::kAnyLoading:
        for (MBrowserWindow* w : windows_)
            if (w->isLoading()) return 1;
        return -1;
    case cmd::kTenSecondTick:
        for (MBrowserWindow* w : std::vector<MBrowserWindow*>(windows_)) w->tickRefresh(10000);
        return 1;
    default: return -1;
    }
}
