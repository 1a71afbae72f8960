/*
 * Passes script addresses, commands and notifications down a tree of actions and rebuilds the view
 * on request. Addresses and commands go to the action's own handler first and then to its children
 * in order, until one returns something other than -1; notifications go to the children first. A
 * child may release the whole set during such a walk, so released children are parked until the
 * last hold ends, and a changed release count stops the walk.
 */
#include "document/script_action.h"

#include "platform/command_ids.h"
#include "support/shell_services.h"

bool isScriptWord(const CString& url, const char16_t* word) {
    const std::u16string_view prefix(u"ext:script:");
    const std::u16string_view w(word);
    const std::u16string_view s = url.view();
    if (s.size() < prefix.size() + w.size() || s.substr(0, prefix.size()) != prefix) return false;
    if (s.substr(prefix.size(), w.size()) != w) return false;
    // The word must end the address or be followed by a colon: "ext:script:reload:change" matches
    // "reload", "ext:script:reloads" does not.
    return s.size() == prefix.size() + w.size() || s[prefix.size() + w.size()] == u':';
}

// The children as they are now: one of them may rebuild the page (and so
// release them all) while asked; held, the released ones stay alive, and
// the walk ends there.
std::vector<IScriptAction*> MSuperScriptAction::childrenNow() const {
    std::vector<IScriptAction*> out;
    out.reserve(children_.size());
    for (const auto& c : children_) out.push_back(c.get());
    return out;
}

void MSuperScriptAction::releaseChildren() {
    ++released_;
    // During a walk the raw pointers from childrenNow() are still in use, so the children are
    // parked in retired_; with no hold, clear() destroys them at once.
    if (holds_ > 0)
        for (auto& c : children_) retired_.push_back(std::move(c));
    children_.clear();
}

void MSuperScriptAction::unhold() {
    if (--holds_ > 0) return;
    holds_ = 0;
    // Moved out first: a child's destructor may reach this action again.
    std::vector<std::unique_ptr<IScriptAction>> gone = std::move(retired_);
    retired_.clear();
}

int MSuperScriptAction::doAction(const CString& url, MZoneListener* sink) {
    const MScriptActionHold hold(this);
    int r = handleUrl(url, sink);
    // Read after handleUrl(), so a release made there does not end the walk, which then covers the
    // new children.
    const int generation = released_;
    if (r != -1) return r;
    for (IScriptAction* c : childrenNow())
        if ((r = c->doAction(url, sink)) != -1 || released_ != generation) return r;
    // The view words, tried once nobody else took the address.
    if (!isScriptWord(url, u"reload")) return -1;
    bool change = url.Find(u"change", 1) > 0;
    bool pop = url.Find(u"popview", 1) > 0;
    bool push = url.Find(u"pushview", 1) > 0;
    changeView(push, pop, change);
    return 1;
}

intptr_t MSuperScriptAction::doEvent(int command, intptr_t argument, MBrowserZone* window) {
    const MScriptActionHold hold(this);
    intptr_t r = handleCommand(command, argument, window);
    const int generation = released_;
    if (r != -1) return r;
    for (IScriptAction* c : childrenNow())
        if ((r = c->doEvent(command, argument, window)) != -1 || released_ != generation) return r;
    return -1;
}

int MSuperScriptAction::doNotify(int code, MZoneListener* sink) {
    const MScriptActionHold hold(this);
    const int generation = released_;
    for (IScriptAction* c : childrenNow()) {
        if (released_ != generation) break;
        c->doNotify(code, sink);
    }
    // Runs even when the walk was cut short.
    return handleNotify(code, sink);
}

int MSuperScriptAction::addChild(std::unique_ptr<IScriptAction> child) {
    if (child) children_.push_back(std::move(child));
    return 1;
}

void MSuperScriptAction::changeView(bool push, bool pop, bool change) {
    // The scroll state is taken before rebuild() and put back after it. With push and pop both
    // set, the entry just pushed is the one restored, so the view keeps its position and the stack
    // its depth.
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
    // Besides returning the address, this sends it as a user message.
    IUIApp::instance().sendUserMessage(url, nullptr);
    return url;
}

void makeViewScriptUrlThunk() { makeViewScriptUrl(true, true, false); }
