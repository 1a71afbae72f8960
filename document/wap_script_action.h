// The deck action: the script action of a WML page.
//
// While a deck is typeset, its go, prev and refresh tasks are registered
// here under their "ext:script:card...:task..." addresses, and the card's
// events (onenterforward, onenterbackward, ontimer) and timer are noted.
// When the window offers an address, the matching task runs: it sets its
// variables in its own origin's WML session, resolves the references of its
// href and postfields once, and hands the window a request (or goes back). The
// one-second tick runs the enter-forward task once and the timer task once
// when it expires. The same action answers "ext:script:goto:" and
// "ext:script:clientaction:", and submits the page's forms: a submit button
// or a submitting link opens "ext:script:wml:<form id name>".
//
// Loads started by enter-forward events count hops: each one reaches a page
// one hop further than the page whose event started it, and a user's action
// or a timer starts again from none. Past kMaxEnterHops the cards are taken
// for a loop sending each other on, and the error page shows instead, as for
// a redirect loop.
//
// Phone calls: only a go whose href (after variable resolution, before
// resolving against the page) begins with "tel:" or "wtai://wp/mc;" dials,
// never from an event the page triggers by itself (enter-forward, timer),
// and only after the user says yes in a message box.
//
// Offers and ticks come on the UI thread, but the loader registers tasks and
// events on the load thread while the page may already be shown, so one
// lock guards the registrations; tasks run on a copy, outside the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "document/script_action.h"
#include "document/wml_task.h"
#include "platform/cstring.h"

class MHtmlForm;
class MPageRequest;
class MWapSessionMap;
class MZVPage;
class MZoneListener;

class MWapScriptAction : public IScriptAction {
public:
    // Timers longer than a day are a day.
    static constexpr int64_t kMaxTimerMs = 24LL * 60 * 60 * 1000;
    static constexpr int64_t kMinTimerMs = 2000;
    // A deck registers at most this many tasks.
    static constexpr int kMaxTasks = 1024;
    // The longest dial string passed on.
    static constexpr int kMaxDialLength = 32;
    // Enter-forward loads in a row before the chain is a loop: as many as
    // the redirects one load follows.
    static constexpr int kMaxEnterHops = 10;

    // What runs a task: the user, the card's timer, or entering the card.
    enum class Cause { kUser, kTimer, kEnterForward };

    // The page is not owned (the page owns its action); the session map is
    // the program's unless a test gives its own.
    explicit MWapScriptAction(MZVPage* page, MWapSessionMap* sessions = nullptr);
    MWapScriptAction(const MWapScriptAction&) = delete;
    MWapScriptAction& operator=(const MWapScriptAction&) = delete;
    ~MWapScriptAction() override;

    // "onenterforward", "onenterbackward" or "ontimer" (any case); other
    // events are ignored.
    void setEventTask(const CString& event, const CString& address);
    // WML timer units (tenths of a second): at least kMinTimerMs, at most
    // kMaxTimerMs; a negative value sets no timer.
    void setTimerValue(int64_t tenths);
    // Keeps a copy of the task (beyond kMaxTasks nothing is kept).
    void addTask(const IScriptTask& task);
    // A copy of the task with this address, or null.
    std::unique_ptr<IScriptTask> findTask(const CString& address) const;
    int taskCount() const;

    // An offered "ext:script:" address: 1 handled, 0 failed, -1 declined.
    int handleScriptUrl(const CString& address, MZoneListener* sink);
    // Runs a task the user asked for, or one an event of the page runs.
    int doTask(IScriptTask* task, MZoneListener* sink, Cause cause = Cause::kUser);
    // The tick (code: milliseconds since the last one): runs the enter-forward
    // task, else counts the timer. 1 when it had an event to look at.
    int onCardEnter(int code, MZoneListener* sink);
    // An enter-forward task the next tick runs.
    bool hasDueEvent() const override;
    // "ext:script:goto:<address>": page field values into its query.
    int gotoUrl(const CString& address, MZoneListener* sink);
    // Submits the form's fields.
    int submitForm(MHtmlForm* form, MZoneListener* sink);

    CString enterForwardAddress() const;
    CString enterBackwardAddress() const;
    CString timerAddress() const;
    int64_t timerValue() const;
    MZVPage* getPage() const { return page_; }

    // Actions a page tag added (a timed jump): they see every tick first.
    int addChild(std::unique_ptr<IScriptAction> child) override;
    // Addresses and commands the deck declines go to the children (the
    // blocks a page tag added).
    int doAction(const CString& url, MZoneListener* sink) override;
    intptr_t doEvent(int command, intptr_t argument, MBrowserZone* window) override;
    int doNotify(int code, MZoneListener* sink) override;

protected:
    // The action's own handlers: offered addresses and the tick; window
    // commands are declined.
    int handleUrl(const CString& url, MZoneListener* sink) override { return handleScriptUrl(url, sink); }
    int handleNotify(int code, MZoneListener* sink) override { return onCardEnter(code, sink); }

private:
    int onGo(const MWAPGoTask& task, MZoneListener* sink, Cause cause);
    int onRefresh(const IScriptTask& task, MZoneListener* sink, Cause cause);
    int onPrev(const IScriptTask& task, MZoneListener* sink, Cause cause);
    // Hands the window the request with its hop count; past the bound the
    // error page instead (0).
    int load(MPageRequest& request, MZoneListener* sink, Cause cause);
    // A "tel:" or "wtai://wp/mc;" address, after the user's yes.
    int dial(const CString& address, MZoneListener* sink, bool automatic);
    // Runs an event's address; false when it names neither a task nor a web
    // or file address (it then stays).
    bool runEventAddress(const CString& address, MZoneListener* sink, Cause cause);
    // The page is a card reloaded by one of its refresh tasks.
    bool reloadedByRefresh() const;
    CString pageUrl() const;
    MWapSessionMap& sessions() const;

    MZVPage* page_;
    MWapSessionMap* sessions_;
    mutable std::mutex lock_;  // the fields below
    std::vector<std::unique_ptr<IScriptTask>> tasks_;
    CString enterForward_;
    CString enterBackward_;
    CString timerAddress_;
    int64_t timerValue_ = 0;
    int64_t elapsed_ = 0;
    std::vector<std::unique_ptr<IScriptAction>> children_;
};
