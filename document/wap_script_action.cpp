/*
 * Carries out what a deck's links, buttons and card events ask for: loading an address, refreshing
 * the card, going back, placing a call or submitting a form. User choices arrive through
 * handleScriptUrl and card events through onCardEnter; both look a task up by its address and run
 * a copy of it through doTask, together with the cause that started it. A task's setvars go into
 * the session of the page's origin before its request is made, so that request can use them. State
 * touched by both the load and UI threads is guarded by lock_, which is let go before a task, a
 * child or the sink is called.
 */
#include "document/wap_script_action.h"

#include <algorithm>

#include "document/auto_fill.h"
#include "document/client_action.h"
#include "document/error_page_loader.h"
#include "document/wap_session.h"
#include "layout/html_form.h"
#include "layout/zv_page.h"
#include "net/http_request_info.h"
#include "net/page_request.h"
#include "platform/command_ids.h"
#include "support/string_utils.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

bool startsNoCase(const CString& text, std::u16string_view prefix) { return text.StartsWithNoCase(prefix); }

constexpr std::u16string_view kWtaiCall = u"wtai://wp/mc;";
constexpr std::u16string_view kTel = u"tel:";

// A call: the scheme stands at the start of the href, never later in it.
bool isDialAddress(const CString& href) { return startsNoCase(href, kWtaiCall) || startsNoCase(href, kTel); }

bool isWebAddress(const CString& address) {
    return startsNoCase(address, u"http://") || startsNoCase(address, u"https://");
}

// A deck read from a file names its cards and neighbours as files.
bool isLocalAddress(const CString& address) { return startsNoCase(address, u"file://"); }

// The variables of a host's session as they read now (references followed).
NameValueList sessionVariables(MWapSessionMap& map, const CString& url) {
    // The list is a copy: what is later written to the session does not show in it. onGo therefore
    // reads the variables again after storing setvars and inputs.
    NameValueList vars;
    map.copyVariables(url, vars);
    return vars;
}

// Each value resolved once against the variables; names stay as written.
NameValueList substituteValues(const NameValueList& list, const NameValueList& vars) {
    NameValueList out;
    for (int i = 0; i < list.count(); ++i) out.add(list.nameAt(i), WmlVars::substitute(list.valueAt(i).view(), &vars));
    return out;
}

CString resolveAgainst(const CString& base, const CString& link) {
    if (base.IsEmpty()) return link;
    return Url::fromString(base).resolve(link);
}

// The query of `address` with the pairs appended, each %-encoded.
CString withQuery(const CString& address, const NameValueList& fields) {
    // With nothing to add, the address comes back exactly as written instead of being split and
    // rebuilt.
    if (fields.count() == 0) return address;
    CString base, fragment;
    NameValueList pairs;
    UrlPieces::splitQuery(address, base, pairs, fragment);
    // Only the new pairs are encoded; those already in the address stand in query form. Without
    // encoding, a value such as "a&b" would read as two pairs; it goes out as "a%26b".
    for (int i = 0; i < fields.count(); ++i)
        pairs.add(urlEncode(fields.nameAt(i).view()), urlEncode(fields.valueAt(i).view()));
    CString out;
    UrlPieces::buildWithPostfields(out, base, pairs, fragment);
    return out;
}

void markDirect(MPageRequest& request) { request.fetchMode = fetch_mode::kDirect; }

// The error page a redirect loop gets, for the address the chain went on to.
void showLoopError(const MPageRequest& request, MZoneListener* sink) {
    LoadResponse response;
    response.url = request.url;
    response.status = kHttpLimitsUsedUp;
    response.message = u"too many redirects";
    // Works on a copy, so the caller's request keeps its own ticket.
    MPageRequest shown = request;
    shown.loadTicket = 0;  // no load of the window's asked for it: never stale
    MErrorPagerLoader loader;
    loader.load(&response, nullptr, sink, &shown);
}

}  // namespace

MWapScriptAction::MWapScriptAction(MZVPage* page, MWapSessionMap* sessions) : page_(page), sessions_(sessions) {}

MWapScriptAction::~MWapScriptAction() = default;

// Without a session map of its own, the action shares the one instance() gives.
MWapSessionMap& MWapScriptAction::sessions() const { return sessions_ ? *sessions_ : MWapSessionMap::instance(); }

// Where the deck came from (after any redirect): its variables are that
// origin's.
CString MWapScriptAction::pageUrl() const { return page_ ? page_->request().effectiveUrl() : CString(); }

// Hands out a copy taken under the lock, as the getters below do, because setEventTask may replace
// the address on another thread.
CString MWapScriptAction::enterForwardAddress() const {
    std::lock_guard<std::mutex> g(lock_);
    return enterForward_;
}

CString MWapScriptAction::enterBackwardAddress() const {
    std::lock_guard<std::mutex> g(lock_);
    return enterBackward_;
}

CString MWapScriptAction::timerAddress() const {
    std::lock_guard<std::mutex> g(lock_);
    return timerAddress_;
}

int64_t MWapScriptAction::timerValue() const {
    std::lock_guard<std::mutex> g(lock_);
    return timerValue_;
}

int MWapScriptAction::taskCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return int(tasks_.size());
}

// Event names match in any case and other events are ignored. A later address for the same event
// replaces the earlier one, and an empty address turns the event off.
void MWapScriptAction::setEventTask(const CString& event, const CString& address) {
    std::lock_guard<std::mutex> g(lock_);
    if (event.CompareNoCase(u"onenterforward") == 0)
        enterForward_ = address;
    else if (event.CompareNoCase(u"onenterbackward") == 0)
        enterBackward_ = address;
    else if (event.CompareNoCase(u"ontimer") == 0)
        timerAddress_ = address;
}

// Takes tenths of a second and stores milliseconds: 50 becomes 5000 if that lies within the
// limits. Zero is raised to kMinTimerMs and still fires, while a negative value stores 0, which
// onCardEnter takes as no timer.
void MWapScriptAction::setTimerValue(int64_t tenths) {
    std::lock_guard<std::mutex> g(lock_);
    if (tenths < 0) {
        timerValue_ = 0;
        return;
    }
    // Compare in tenths first: a huge value must not overflow the product.
    timerValue_ = tenths >= kMaxTimerMs / 100 ? kMaxTimerMs : std::max(tenths * 100, kMinTimerMs);
}

// Keeps a clone, so the caller's task may go away afterwards. Once kMaxTasks are held, further
// ones are dropped without notice, and their addresses will not be found.
void MWapScriptAction::addTask(const IScriptTask& task) {
    std::lock_guard<std::mutex> g(lock_);
    if (int(tasks_.size()) >= kMaxTasks) return;
    tasks_.push_back(task.clone());
}

// The first task with the address wins, and the comparison is exact. A clone is returned so that
// the caller can run it without holding the lock, even while tasks_ grows.
std::unique_ptr<IScriptTask> MWapScriptAction::findTask(const CString& address) const {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& task : tasks_)
        if (task->address == address) return task->clone();
    return nullptr;
}

// Answers 1 when the address was acted on, 0 when it named a form or field that is not there, and
// -1 when it is not one of ours. doAction offers an address to the children only on -1.
int MWapScriptAction::handleScriptUrl(const CString& address, MZoneListener* sink) {
    static constexpr std::u16string_view kScript = u"ext:script:";
    if (address.StartsWith(kScript)) {
        const int start = int(kScript.size());
        int end = address.Find(u':', start);
        CString word = end < 0 ? address.Mid(start) : address.Mid(start, end - start);
        if (word == u"goto") {
            gotoUrl(address, sink);
            return 1;
        }
        if (word == u"wml") {
            // A submit button or a submitting link: "ext:script:wml:<form id name>".
            MHtmlForm* form = page_ ? page_->findForm(address.Mid(end + 1)) : nullptr;
            // Without a second ':' end is -1 and the lookup above was given the whole address, so
            // its result must not be used.
            if (end < 0 || !form) return 0;
            submitForm(form, sink);
            return 1;
        }
        if (word == u"clientaction") {
            // The key starts after "ext:script:clientaction:", which is 24 characters long;
            // changing that prefix means changing this number.
            CString key = address.Mid(24);
            if (!page_ || !page_->findFieldByValue(key)) {
                MLog::instance()->printf(u"<error> client action \n");
                return 0;
            }
            submitForm(page_->findFormOfField(key), sink);
            return 1;
        }
    }
    // Other words fall through to here too: a task's own "ext:script:..." address is found by
    // comparing all of it.
    std::unique_ptr<IScriptTask> task = findTask(address);
    if (!task) return -1;
    // The task's own result is not passed on: a refused call or a load stopped by the hop limit
    // still counts as handled.
    doTask(task.get(), sink, Cause::kUser);
    return 1;
}

// Answers 0 when the task or sink is missing or the kind is unknown. The handlers it calls use the
// sink unchecked, so they rely on this test.
int MWapScriptAction::doTask(IScriptTask* task, MZoneListener* sink, Cause cause) {
    if (!task || !sink) return 0;
    switch (task->kind) {
    case IScriptTask::kGo:
        MLog::instance()->printf(u"onGo((MWAPGoTask*)task)\n");
        // The cast relies on kind: a task that says kGo must be an MWAPGoTask.
        return onGo(static_cast<const MWAPGoTask&>(*task), sink, cause);
    case IScriptTask::kRefresh:
        MLog::instance()->printf(u"onRefresh((MWAPRefreshTask* )task)\n");
        return onRefresh(*task, sink, cause);
    case IScriptTask::kPrev:
        MLog::instance()->printf(u"onPrev((MWAPPrevTask*)task)\n");
        return onPrev(*task, sink, cause);
    }
    return 0;
}

// The address must already have passed isDialAddress, since the prefix is cut off without another
// check. Answers 1 only when the number was handed to the sink.
int MWapScriptAction::dial(const CString& address, MZoneListener* sink, bool automatic) {
    const CString text = address.Mid(startsNoCase(address, kWtaiCall) ? int(kWtaiCall.size()) : int(kTel.size()));
    // A card event may not start a call, so merely opening a card or letting its timer run out
    // never brings up the question.
    if (automatic) {
        MLog::instance()->printf(u"<refused> call from a page event\n");
        return 0;
    }
    // Only the characters a dial string holds, up to the first other one.
    CString number;
    // Stops at the first foreign character rather than skipping it: "5551234!home" gives
    // "5551234", and nothing after the '!' can add digits.
    for (int i = 0; i < text.GetLength() && number.GetLength() < kMaxDialLength; ++i) {
        char16_t c = text[i];
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'*' || c == u'#' || c == u'p' || c == u'w' || c == u','))
            break;
        number += c;
    }
    if (number.IsEmpty()) return 0;
    // The user sees the very number that will be called, after the cut above, and must agree to
    // it.
    if (IUIApp::instance().messageBox(oneLineText((u"Call " + number + u"?").view()), CString(), BoxKind::kYesNo) !=
        BoxAnswer::kYes)
        return 0;
    sink->openPageUrl(u"ext:tel/" + number);
    return 1;
}

// The tasks that load, and event addresses without a task, come through here, so the hop limit
// holds for them alike. The count travels in the request: an enter-forward load carries the
// current page's count plus one, and any other cause starts again at 0. That way cards that enter
// each other in a ring are stopped, while a user's click or a timer is not counted.
int MWapScriptAction::load(MPageRequest& request, MZoneListener* sink, Cause cause) {
    request.enterHops = cause == Cause::kEnterForward ? (page_ ? page_->request().enterHops : 0) + 1 : 0;
    if (request.enterHops > kMaxEnterHops) {
        MLog::instance()->printf(u"<refused> %d loads in a row from entering cards: %s\n", int(request.enterHops),
                                 request.url);
        showLoopError(request, sink);
        return 0;
    }
    sink->loadRequest(&request);
    return 1;
}

int MWapScriptAction::onGo(const MWAPGoTask& task, MZoneListener* sink, Cause cause) {
    const bool automatic = cause != Cause::kUser;
    MWapSessionMap& map = sessions();
    const CString page = pageUrl();
    const CString base = task.base.IsEmpty() ? page : task.base;

    // References are resolved once in the text as the deck wrote it, so a
    // value can never bring in a reference of its own.
    NameValueList vars = sessionVariables(map, page);
    // The href is escaped as it is filled in, because its values become part of an address.
    CString target = WmlVars::substitute(task.href.view(), &vars, WmlVars::kEscape);
    // A call recognised here returns before the session is touched: neither setvars nor inputs are
    // stored.
    if (isDialAddress(target)) return dial(target, sink, automatic);

    // The task's setvars go to the deck's own session: a deck plants no
    // values in another origin's.
    if (task.setvars.count() > 0) MWapSession::setVariables(map, page, substituteValues(task.setvars, vars));
    MWapSession::storeInputs(map, page, page_);
    // Reads the session again, so the href and the postfields below get the values just stored.
    vars = sessionVariables(map, page);
    // The task's own setvars may have made it a call after all.
    target = WmlVars::substitute(task.href.view(), &vars, WmlVars::kEscape);
    if (isDialAddress(target)) return dial(target, sink, automatic);
    const CString address = resolveAgainst(base, target);
    const NameValueList fields = substituteValues(task.postfields, vars);
    // This receives the fields as the deck wrote them, with their references unresolved; the
    // request gets the resolved ones.
    if (task.postfields.count() > 0) MAutoFill::instance().onLinkSubmit(page_, &task.postfields);

    MPageRequest request;
    markDirect(request);
    request.method = task.method;
    request.flag9 = task.sendreferer;
    // A post carries the resolved fields separately and leaves the address alone. Every other
    // method puts them in the query, where withQuery encodes them.
    if (task.method.CompareNoCase(u"post") == 0) {
        request.url = address;
        request.postFields = fields;
    } else {
        request.url = withQuery(address, fields);
    }
    return load(request, sink, cause);
}

int MWapScriptAction::onRefresh(const IScriptTask& task, MZoneListener* sink, Cause cause) {
    MPageRequest request;
    // Starts from the request that brought the page, so the reload keeps its settings. The hop
    // count copied with it is replaced in load().
    if (page_) request = page_->request();
    // The mark tells the reloaded card it was not entered going forward.
    request.strings1[1] = task.address;
    if (task.setvars.count() > 0) {
        MWapSessionMap& map = sessions();
        MWapSession::setVariables(map, pageUrl(), substituteValues(task.setvars, sessionVariables(map, pageUrl())));
    }
    return load(request, sink, cause);
}

// Setvars are stored in either case. With setvars and a known referer that page is loaded by a
// request of its own; otherwise the window is told to go back.
int MWapScriptAction::onPrev(const IScriptTask& task, MZoneListener* sink, Cause cause) {
    const CString referer = page_ ? page_->request().refererUrl : CString();
    if (task.setvars.count() > 0) {
        MWapSessionMap& map = sessions();
        MWapSession::setVariables(map, pageUrl(), substituteValues(task.setvars, sessionVariables(map, pageUrl())));
    }
    if (task.setvars.count() == 0 || referer.IsEmpty()) {
        sink->sendCommand(cmd::kBack, 0);
        return 1;
    }
    MPageRequest request;
    markDirect(request);
    request.url = referer;
    return load(request, sink, cause);
}

// True means the address was recognised, not that anything was loaded. onCardEnter uses this to
// decide whether the timer is spent.
bool MWapScriptAction::runEventAddress(const CString& address, MZoneListener* sink, Cause cause) {
    if (std::unique_ptr<IScriptTask> task = findTask(address)) {
        doTask(task.get(), sink, cause);
        return true;
    }
    if (isWebAddress(address) || isLocalAddress(address)) {
        // Loaded as the window loads a typed local address, with the hop count.
        MPageRequest request;
        request.url = address;
        markDirect(request);
        load(request, sink, cause);
        return true;
    }
    // Neither a task nor a full address; a relative one is not resolved here and is left alone.
    return false;
}

// Only looks: the address stays in place until onCardEnter takes it.
bool MWapScriptAction::hasDueEvent() const {
    std::lock_guard<std::mutex> g(lock_);
    return !enterForward_.IsEmpty() && !reloadedByRefresh();
}

// Reads the mark onRefresh leaves in the request, so it works only for tasks whose address begins
// this way. It takes no lock, because its callers already hold lock_.
bool MWapScriptAction::reloadedByRefresh() const {
    return page_ && page_->request().strings1[1].StartsWith(u"ext:script:card");
}

// Called repeatedly for a card. A pending enter-forward address uses up the first call, and later
// calls add their code, in milliseconds, to the timer: with a 5000 ms timer and calls of 500, the
// tenth one fires. Answers 0 only when there is neither an enter-forward nor a timer address left.
int MWapScriptAction::onCardEnter(int code, MZoneListener* sink) {
    CString run;
    bool enterForward = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!enterForward_.IsEmpty()) {
            // A card reloaded by one of its refresh tasks was not entered
            // going forward: its enter-forward task does not run again.
            if (!reloadedByRefresh()) run = enterForward_;
            // Cleared before the task runs, and also when it is skipped, so it is considered once
            // and the timer gets its turn from the next call on.
            enterForward_.Empty();
            enterForward = true;
        } else {
            if (timerAddress_.IsEmpty()) return 0;
            // The sum is capped at kMaxTimerMs. setTimerValue stores no more than that, so a
            // capped sum still reaches the timer.
            if (code > 0) elapsed_ = std::min(elapsed_ + code, kMaxTimerMs);
            if (timerValue_ <= 0 || elapsed_ < timerValue_) return 1;
            // Counting starts over, so an address that turns out not to be recognised is tried
            // again after another full interval.
            elapsed_ = 0;
            run = timerAddress_;
        }
    }
    if (run.IsEmpty() || !sink) return 1;
    if (enterForward) {
        MLog::instance()->printf(u"[MWapScriptAction::onenterforward] do Task:%s\n", run);
        // A refresh task runs too: its variables show in the card it
        // reloads, which does not run this task again (it is marked).
        runEventAddress(run, sink, Cause::kEnterForward);
        return 1;
    }
    MLog::instance()->printf(u">ontimer do Task:%s\n", run);
    if (runEventAddress(run, sink, Cause::kTimer)) {
        std::lock_guard<std::mutex> g(lock_);
        // The lock was released while the task ran, and a new timer address may have been set
        // meanwhile; only the one that ran is cleared.
        if (timerAddress_ == run) timerAddress_.Empty();
    }
    return 1;
}

// Fills the field references in the query and passes the address on. For "p?c=$(city)" the value
// becomes the encoded content of the field "city", or nothing if the page has no such field.
int MWapScriptAction::gotoUrl(const CString& address, MZoneListener* sink) {
    static constexpr std::u16string_view kGoto = u"ext:script:goto:";
    CString target = address.StartsWith(kGoto) ? address.Mid(int(kGoto.size())) : address;
    CString base, fragment;
    NameValueList pairs;
    UrlPieces::splitQuery(target, base, pairs, fragment);
    for (int i = 0; i < pairs.count(); ++i) {
        CString& value = pairs.at(i).value;
        // Only a value that begins with '$' is a reference; the others are already in query form
        // and stay as they are.
        if (!value.StartsWith(u"$")) continue;
        CString name;
        for (char16_t c : value.view())
            if (c != u'$' && c != u'(' && c != u')') name += c;
        MHtmlControl* field = page_ ? page_->findResourceByName(name, nullptr, false) : nullptr;
        value = field ? urlEncode(field->getValue()) : CString();
    }
    MAutoFill::instance().onLinkSubmit(page_, nullptr);
    CString out;
    UrlPieces::buildWithPostfields(out, base, pairs, fragment);
    if (sink) sink->openPageUrl(u"ext:go:local:" + out);
    return 1;
}

// Answers 0 without a form or a sink, which also covers a field that belongs to no form.
int MWapScriptAction::submitForm(MHtmlForm* form, MZoneListener* sink) {
    if (!form || !sink) return 0;
    MAutoFill::instance().onFormSubmit(form, page_);
    MPageRequest request;
    NameValueList fields;
    // Unchecked boxes, buttons not pressed and disabled fields stay out;
    // a file field's path goes to the uploads.
    FieldCollection how;
    how.byName = true;
    collectFormFields(page_, form, fields, request.uploadFiles, how);
    markDirect(request);
    request.url = form->getAction();
    request.strings1[0] = form->getTarget();
    request.strings1[1] = form->getCharset();
    // A get form needs only its address and fields, sent as an address to open. The request filled
    // above is used by the post branch.
    if (form->getMethod() == u"get") {
        sink->openPageUrl(u"ext:go:local:" + withQuery(form->getAction(), fields));
        return 1;
    }
    request.method = u"post";
    if (form->isMultipart()) request.contentType = CString(kMultipart);
    request.postFields = fields;
    sink->loadRequest(&request);
    return 1;
}

int MWapScriptAction::addChild(std::unique_ptr<IScriptAction> child) {
    // Page tags add on the load thread while the UI thread may tick the
    // page already; children are only ever appended.
    std::lock_guard<std::mutex> g(lock_);
    if (child) children_.push_back(std::move(child));
    return 1;
}

// This action comes first, then its children in the order they were added, until one answers
// something other than -1.
int MWapScriptAction::doAction(const CString& url, MZoneListener* sink) {
    const int r = handleUrl(url, sink);
    if (r != -1) return r;
    // The pointers are copied under the lock and used after it is released, so a child may take
    // its time or add further children. They stay valid because children are not removed while the
    // action lives.
    std::vector<IScriptAction*> now;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& c : children_) now.push_back(c.get());
    }
    for (IScriptAction* c : now)
        if (const int a = c->doAction(url, sink); a != -1) return a;
    return -1;
}

// Same order and same meaning of -1 as in doAction.
intptr_t MWapScriptAction::doEvent(int command, intptr_t argument, MBrowserZone* window) {
    const intptr_t r = handleCommand(command, argument, window);
    if (r != -1) return r;
    std::vector<IScriptAction*> now;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& c : children_) now.push_back(c.get());
    }
    for (IScriptAction* c : now)
        if (const intptr_t a = c->doEvent(command, argument, window); a != -1) return a;
    return -1;
}

// Unlike the two above, this reaches every child whatever it answers, and then this action itself,
// whose answer is the one returned.
int MWapScriptAction::doNotify(int code, MZoneListener* sink) {
    std::vector<IScriptAction*> now;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& c : children_) now.push_back(c.get());
    }
    for (IScriptAction* c : now) c->doNotify(code, sink);
    return handleNotify(code, sink);
}
