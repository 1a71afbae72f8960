#include "platform/command_ids.h"
#include "document/script_action.h"

#include "support/shell_services.h"

int MSuperScriptAction::doAction(const CString& url, MZoneListener* sink) {
    int r = handleUrl(url, sink);
    if (r != -1) return r;
    for (auto& c : children_)
        if ((r = c->doAction(url, sink)) != -1) return r;
    // The view words, tried once nobody else took the address.
    if (!url.StartsWith(u"ext:script:reload")) return -1;
    bool change = url.Find(u"change", 1) > 0;
    bool pop = url.Find(u"popview", 1) > 0;
    bool push = url.Find(u"pushview", 1) > 0;
    changeView(push, pop, change);
    return 1;
}

intptr_t MSuperScriptAction::doEvent(int command, intptr_t argument, MBrowserZone* window) {
    intptr_t r = handleCommand(command, argument, window);
    if (r != -1) return r;
    for (auto& c : children_)
        if ((r = c->doEvent(command, argument, window)) != -1) return r;
    return -1;
}

int MSuperScriptAction::doNotify(int code, MZoneListener* sink) {
    for (auto& c : children_) c->doNotify(code, sink);
    return handleNotify(code, sink);
}

int MSuperScriptAction::addChild(std::unique_ptr<IScriptAction> child) {
    if (child) children_.push_back(std::move(child));
    return 1;
}

void MSuperScriptAction::changeView(bool push, bool pop, bool change) {
    if (push && page_) viewStack_.push_back(page_->getScrollState());
    rebuild();
    if (pop && !viewStack_.empty()) {
        if (page_) page_->setScrollState(viewStack_.back());
        viewStack_.pop_back();
    }
    IUIApp& app = IUIApp::instance();
    if (change && push != pop) {
        app.sendCommand(cmd::kBusyState, push ? 1 : 2, nullptr);
        app.repaint(true);
    } else {
        app.repaint(false);
    }
}

void MSuperScriptAction::setView(int value, bool push) {
    changeView(push, push, false);
    IUIApp& app = IUIApp::instance();
    if (value != -1) app.sendCommand(cmd::kBusyState, value, nullptr);
    app.repaint(true);
}

CString makeViewScriptUrl(bool push, bool pop, bool change) {
    CString url(u"ext:script:reload");
    if (push) url += u":pushview";
    if (pop) url += u":popview";
    if (change) url += u":change";
    IUIApp::instance().sendUserMessage(url, nullptr);
    return url;
}

void makeViewScriptUrlThunk() { makeViewScriptUrl(true, true, false); }
