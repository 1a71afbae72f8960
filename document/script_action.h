// The script action tree behind "ext:script:" addresses.
//
// Every page may carry one script action. The window offers each
// "ext:script:" address the user activates to the current page's action,
// which answers it (a result other than -1) or declines (-1, and the window
// tries its other handlers). Window commands and the one-second tick reach
// the same object. A composite action asks its own handler first and then
// its children in order, and keeps a stack of saved page views that the
// "ext:script:reload" words push and pop around a rebuild of the page. A
// word matches whole: "ext:script:reloadlist" is another word.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "layout/zv_page.h"
#include "platform/cstring.h"

class MZoneListener;
class MBrowserZone;
class MPageSession;
class MTypeSet;

class IScriptAction {
public:
    virtual ~IScriptAction() = default;
    // Offers an address; the own URL handler answers.
    virtual int doAction(const CString& url, MZoneListener* sink) { return handleUrl(url, sink); }
    // Offers a window command. The answer is a word: some commands answer an
    // object (cmd::kBuildContextMenu: a menu the caller takes).
    virtual intptr_t doEvent(int command, intptr_t argument, MBrowserZone* window) {
        return handleCommand(command, argument, window);
    }
    // The shell's tick: code 1000 once per second while no load runs.
    virtual int doNotify(int code, MZoneListener* sink) { return handleNotify(code, sink); }
    // Whether the next tick has something to run (a card just entered):
    // the page has not settled until it ran.
    virtual bool hasDueEvent() const { return false; }
    // Takes the child; 0 (and the child destroyed) when the action has none.
    virtual int addChild(std::unique_ptr<IScriptAction> child) { return (void)child, 0; }
    // The page variables of actions that have them.
    virtual MPageSession* getSession() { return nullptr; }
    // Receives the window's sink before an address is offered.
    virtual void setSink(MZoneListener* sink) { (void)sink; }

protected:
    virtual int handleUrl(const CString& url, MZoneListener* sink) { return (void)url, (void)sink, -1; }
    virtual intptr_t handleCommand(int command, intptr_t argument, MBrowserZone* window) {
        return (void)command, (void)argument, (void)window, -1;
    }
    virtual int handleNotify(int code, MZoneListener* sink) { return (void)code, (void)sink, 0; }
};

// The plain interface with an owner and an argument word.
class MSimpleScriptAction : public IScriptAction {
public:
    MSimpleScriptAction(void* owner = nullptr, intptr_t argument = 0) : owner(owner), argument(argument) {}
    void* owner;
    intptr_t argument;
};

class MSuperScriptAction : public IScriptAction {
public:
    explicit MSuperScriptAction(MZVPage* page = nullptr) : page_(page) {}

    int doAction(const CString& url, MZoneListener* sink) override;
    intptr_t doEvent(int command, intptr_t argument, MBrowserZone* window) override;
    int doNotify(int code, MZoneListener* sink) override;
    int addChild(std::unique_ptr<IScriptAction> child) override;
    // The children go; while the action is held (one of them may be running
    // or asking under a box whose loop rebuilt the page) they live on until
    // the last hold ends.
    void releaseChildren();
    void hold() { ++holds_; }
    void unhold();
    int childCount() const { return int(children_.size()); }

    // Fills a page (built-in pages); nothing here.
    virtual void build(MTypeSet* typeset) { (void)typeset; }
    // Builds the page afresh; nothing here.
    virtual void rebuild() {}

    void changeView(bool push, bool pop, bool change);
    void setView(int value, bool push);
    int viewDepth() const { return int(viewStack_.size()); }

    MZVPage* getPage() const { return page_; }
    void setPage(MZVPage* page) { page_ = page; }

protected:
    std::vector<std::unique_ptr<IScriptAction>> children_;
    std::deque<MScrollState> viewStack_;
    MZVPage* page_;  // not owned: the page owns its action

private:
    std::vector<IScriptAction*> childrenNow() const;

    std::vector<std::unique_ptr<IScriptAction>> retired_;
    int holds_ = 0;
    int released_ = 0;  // how often the children were released
};

// Holds an action for a scope (MSuperScriptAction::hold).
class MScriptActionHold {
public:
    explicit MScriptActionHold(MSuperScriptAction* action) : action_(action) {
        if (action_) action_->hold();
    }
    ~MScriptActionHold() {
        if (action_) action_->unhold();
    }
    MScriptActionHold(const MScriptActionHold&) = delete;
    MScriptActionHold& operator=(const MScriptActionHold&) = delete;

private:
    MSuperScriptAction* action_;
};

// Whether the address is the script word `word` itself or the word with
// arguments after a ':' ("ext:script:reload" and "ext:script:reload:popview",
// never "ext:script:reloadlist").
bool isScriptWord(const CString& url, const char16_t* word);

// "ext:script:reload" with ":pushview", ":popview", ":change" as asked; the
// window opens it.
CString makeViewScriptUrl(bool push, bool pop, bool change);
void makeViewScriptUrlThunk();
