/*
 * Registers the tool handlers with a command chain and holds the helpers they share. The helpers
 * accept a null host and then fall back to the application or its current page, so a handler can
 * pass its host on unchecked.
 */
#include "shell/tool_handler.h"

#include "layout/zv_page.h"
#include "shell/browser_window.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "shell/window_list.h"

void MToolHandlers::addTo(MCommandHandlerChain& chain) {
    // The chain is given pointers to this object's members, so removeFrom must run before the
    // object goes away.
    for (MCommandHandler* h :
         std::initializer_list<MCommandHandler*>{&clipboard_, &forms_, &find_, &menus_, &settings_, &pages_})
        chain.add(h);
}

void MToolHandlers::removeFrom(MCommandHandlerChain& chain) {
    for (MCommandHandler* h :
         std::initializer_list<MCommandHandler*>{&clipboard_, &forms_, &find_, &menus_, &settings_, &pages_})
        chain.remove(h);
}

CString& findText() {
    static CString text;
    return text;
}

MZVPage* pageOfHost(MZoneListener* host) {
    if (auto* h = dynamic_cast<MPageHost*>(host)) return h->currentPage();
    return MUIApp::instance().currentPage();
}

CString fillFirstPlaceholder(const CString& format, const CString& text) {
    const int at = format.Find(u"%s");
    if (at < 0) return format;
    // Skips the two characters of "%s". The inserted text is not searched again: "a%sb%s" with "x"
    // gives "axb%s".
    return format.Left(at) + text + format.Mid(at + 2);
}

namespace tools {

intptr_t send(MZoneListener* host, int id, intptr_t argument) {
    return host ? host->sendCommand(id, argument) : MUIApp::instance().sendCommand(id, argument, nullptr);
}

bool hostAlive(MZoneListener* host) {
    if (!host) return true;
    const MWindowList& windows = MWindowList::instance();
    // Only addresses are compared and host is never dereferenced, so a pointer to a host already
    // destroyed can be asked about.
    for (int i = 0; i < windows.count(); ++i)
        if (MBrowserWindow* w = windows.at(i); w && static_cast<MZoneListener*>(w->host()) == host) return true;
    return false;
}

void redraw(MZoneListener* host) {
    if (auto* h = dynamic_cast<MPageHost*>(host))
        h->repaint();
    else
        MUIApp::instance().repaint(false);
}

void open(MZoneListener* host, const CString& url) {
    if (host)
        host->openUrl(url);
    else
        MUIApp::instance().sendUserMessage(url, nullptr);
}

}  // namespace tools
