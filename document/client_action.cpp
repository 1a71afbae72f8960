/*
 * Turns the script addresses of a page into requests, and refills pages from stored content. An
 * address enters through handleUrl, which picks a handler by prefix; the handler finds the field
 * or form on the page, builds an MPageRequest and hands it to the listener, or to the application
 * when there is none. Collecting a form's fields also clears their pending events, so each
 * submission collects once. The rebuild side remembers the last address given to runAction and
 * replays it, reaching the stored pages through a registered service that may be absent.
 */
#include "document/client_action.h"

#include <atomic>
#include <deque>

#include "document/auto_fill.h"
#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/type_set.h"
#include "net/service_context.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"
#include "support/text_codec.h"

namespace {
// Not owned here. The release store in registerService pairs with the acquire load in instance, so
// a thread that sees the pointer also sees the object set up before it was registered.
std::atomic<IServerPages*> gServerPages{nullptr};

constexpr std::u16string_view kClientAction = u"ext:script:clientaction:";
constexpr std::u16string_view kArea = u"ext:script:area:";
constexpr std::u16string_view kWml = u"ext:script:wml:";

// The page's fields as WML variables for a submission: a name gives the
// value of the first other field of that name that has one; a multiple
// select gives its chosen values joined by ";" (an empty value as the
// option's index).
class FieldVariables : public NameValueList {
public:
    FieldVariables(const MZVPage* page, const MHtmlControl* self) : page_(page), self_(self) {}
    const CString* find(const CString& name) const override {
        MHtmlControl* f = page_ ? page_->findResourceByName(name, self_, true) : nullptr;
        if (!f) return nullptr;
        auto* sel = dynamic_cast<MHtmlSelect*>(f);
        CString v;
        if (!sel || !sel->isMultiple()) {
            v = f->getValue();
        } else {
            for (int i = 0; i < sel->optionCount(); ++i) {
                if (!sel->getOptionSelected(i)) continue;
                CString o = sel->getOptionValue(i);
                // With options "" and "b" both chosen at indexes 0 and 1, the result is "0;b".
                if (o.IsEmpty()) o = CString::formatted(u"%d", i);
                if (!v.IsEmpty()) v += u";";
                v += o;
            }
        }
        // The caller gets a pointer into this list. A deque keeps its elements in place when it
        // grows at the end, so earlier results stay valid for as long as this object lives; a
        // vector could move them.
        values_.push_back(v);
        return &values_.back();
    }

private:
    const MZVPage* page_;
    const MHtmlControl* self_;
    mutable std::deque<CString> values_;
};

MHtmlForm* formOfField(MZVPage* page, const MHtmlControl* field) {
    if (!page || !field) return nullptr;
    // Held for the whole scan of the page's resources. The match is by object identity, so fields
    // sharing a name or value are not confused; null means the field is in no form.
    auto g = page->lock();
    for (int i = 0; i < page->resourceCount(); ++i) {
        auto* form = dynamic_cast<MHtmlForm*>(page->resourceAt(i));
        if (!form) continue;
        for (int k = 0; k < form->controlCount(); ++k)
            if (form->controlAt(k) == field) return form;
    }
    return nullptr;
}

// The request every client action builds for the page's own address.
MPageRequest clientRequest(const CString& url) {
    MPageRequest r;
    r.url = url;
    r.fetchMode = fetch_mode::kProxied;
    return r;
}

void loadRequest(MZoneListener* sink, MPageRequest& request) {
    if (sink)
        sink->loadRequest(&request);
    else
        IUIApp::instance().sendLoadRequest(&request, nullptr);
}

bool isButton(int type) {
    return type == FIELD_SUBMIT || type == FIELD_RESET || type == FIELD_BUTTON || type == FIELD_IMAGE_BUTTON;
}
}  // namespace

IServerPages* IServerPages::instance() { return gServerPages.load(std::memory_order_acquire); }
void IServerPages::registerService(IServerPages* p) { gServerPages.store(p, std::memory_order_release); }

// ---- client actions ----

int MClientActionScript::handleUrl(const CString& url, MZoneListener* sink) {
    if (url.StartsWith(kClientAction)) return onClientAction(url, sink);
    if (url.StartsWith(kArea)) return onArea(url, sink);
    if (url.StartsWith(kWml)) return onWmlSubmit(url, sink);
    // -1 says the address is not one of these. The handlers answer 1 even when they find nothing
    // to send, so a recognised address counts as handled either way.
    return -1;
}

int MClientActionScript::onClientAction(const CString& address, MZoneListener* sink) {
    if (!page_) return 1;
    CString key = address.Mid(int(kClientAction.size()));
    // The address carries the field's action id, which names the field
    // object itself (a value could match any field).
    MHtmlControl* field = page_->findFieldByActionId(key);
    if (!field) return 1;
    // A field inside a form submits the whole form; only a field outside any form goes on to post
    // its single event below.
    if (MHtmlForm* form = formOfField(page_, field)) {
        if (form->isDirectSubmit())
            submitForm(form, sink);
        else
            submitFormWithEvents(form, sink, true);
        return 1;
    }
    CString fieldKey;
    if (!field->getKey(fieldKey)) return 1;
    CString event;
    // A click wins when both events are there, and with neither no request is made. A field with
    // key "7" that was clicked sends "7.click".
    if (field->hasClickEvent())
        event = u".click";
    else if (field->hasBlurEvent())
        event = u".blur";
    else
        return 1;
    MPageRequest r = clientRequest(page_->request().url);
    r.addField(u"clientAction", fieldKey + event);
    r.focusCid = fieldKey;
    r.words1[0] = page_->scrollY;
    if (auto* sel = dynamic_cast<MHtmlSelect*>(field)) r.words1[1] = sel->optionCount();
    // Cleared once the event is in the request, so that a later submission does not report it
    // again.
    field->clearPendingEvents();
    loadRequest(sink, r);
    return 1;
}

int MClientActionScript::onArea(const CString& address, MZoneListener* sink) {
    if (!page_) return 1;
    // "ext", "script", "area", name: the fourth field names the area.
    CString name;
    int from = 0;
    // Each round moves past one colon. For "ext:script:area:map1" the start goes 0, 4, 11, 16,
    // leaving "map1"; a further colon would end the name. With fewer than three colons the start
    // becomes -1 and the name stays empty.
    for (int k = 0; k < 3 && from >= 0; ++k) {
        int colon = address.Find(u':', from);
        from = colon < 0 ? -1 : colon + 1;
    }
    if (from >= 0) {
        int colon = address.Find(u':', from);
        name = colon < 0 ? address.Mid(from) : address.Mid(from, colon - from);
    }
    MPageRequest r = clientRequest(page_->request().url);
    r.addField(u"clientAction", name + u".click");
    loadRequest(sink, r);
    return 1;
}

int MClientActionScript::onWmlSubmit(const CString& address, MZoneListener* sink) {
    if (!page_) return 1;
    if (MHtmlForm* form = page_->findForm(address.Mid(int(kWml.size())))) submitWmlForm(form, sink);
    return 1;
}

void collectFormFields(const MZVPage* page, MHtmlForm* form, NameValueList& fields, NameValueList& uploads,
                       const FieldCollection& how) {
    const bool withEvents = how.withEvents, substitute = how.substitute;
    for (int i = 0; i < form->controlCount(); ++i) {
        MHtmlControl* f = form->controlAt(i);
        CString key = how.byName ? CString(f->getName().empty() ? f->getIdString() : f->getName()) : CString();
        // Read before the events are cleared at the end of the round, as this is what tells the
        // pressed button from the others.
        bool pressed = f->hasClickEvent();
        bool hasKey = how.byName ? !key.IsEmpty() : f->getKey(key);
        if (!f->isDisabled() && hasKey) {
            int type = f->getType();
            // The multiple select is tested first because a single select passes the same cast. A
            // single select with nothing chosen has a negative index and adds no pair.
            if (auto* sel = dynamic_cast<MHtmlSelect*>(f); sel && sel->isMultiple()) {
                for (int k = 0; k < sel->optionCount(); ++k)
                    if (sel->getOptionSelected(k)) fields.add(key, sel->getOptionValue(k));
            } else if (sel) {
                if (sel->getSelectedIndex() >= 0) fields.add(key, sel->getValue());
            } else if (type == FIELD_CHECKBOX || type == FIELD_RADIO) {
                if (f->getState()) fields.add(key, f->getValue());
            } else if (type == FIELD_FILE) {
                // Only a file the user picked in the file explorer goes out.
                if (f->hasChosenFile()) uploads.add(key, f->getValue());
            } else if (isButton(type)) {
                if (type != FIELD_RESET && pressed) fields.add(key, f->getValue());
            } else {
                CString v = f->getValue();
                if (substitute && v.Find(u'$') >= 0) {
                    // The field itself is passed along so that a reference to its own name looks
                    // for another field rather than finding this one.
                    FieldVariables vars(page, f);
                    v = WmlVars::substitute(v.view(), &vars);
                }
                fields.add(key, v);
            }
        }
        // The event entry follows the field's own value. It does not depend on the field's type,
        // so a clicked reset button adds its event here although its value was left out above.
        if (withEvents && hasKey && !f->isDisabled()) {
            if (f->hasClickEvent())
                fields.add(u"clientAction", key + u".click");
            else if (f->hasBlurEvent())
                fields.add(u"clientAction", key + u".blur");
        }
        // Done for disabled and keyless fields too. A second collection of the same form would
        // therefore find no pressed button and no events.
        f->clearPendingEvents();
    }
}

void MClientActionScript::collectFields(MHtmlForm* form, NameValueList& fields, NameValueList& uploads, bool withEvents,
                                        bool substitute) {
    collectFormFields(page_, form, fields, uploads, FieldCollection{withEvents, substitute, false});
}

void MClientActionScript::submitFormWithEvents(MHtmlForm* form, MZoneListener* sink, bool withEvents) {
    if (!form) return;
    MPageRequest r = clientRequest(form->getAction());
    r.method = form->getMethod();
    if (form->isMultipart()) r.contentType = CString(kMultipart);
    // Comes before collectFields, while the form's pending events are still set.
    MAutoFill::instance().onFormSubmit(form, page_);
    collectFields(form, r.postFields, r.uploadFiles, withEvents, false);
    loadRequest(sink, r);
}

void MClientActionScript::submitWmlForm(MHtmlForm* form, MZoneListener* sink) {
    if (!form || !page_) return;
    MPageRequest r;
    r.url = form->getAction();
    r.strings1[0] = form->getTarget();
    r.strings1[1] = form->getCharset();
    // Only a page that was itself fetched directly submits directly; any other mode becomes
    // proxied.
    r.fetchMode = page_->request().fetchMode == fetch_mode::kDirect ? fetch_mode::kDirect : fetch_mode::kProxied;
    r.method = form->getMethod();
    if (form->isMultipart()) r.contentType = CString(kMultipart);
    MAutoFill::instance().onFormSubmit(form, page_);
    // No "clientAction" entries here. Variables are replaced only if wmlVariables is set.
    collectFields(form, r.postFields, r.uploadFiles, false, wmlVariables);
    // Only a direct GET puts its fields in the address. A proxied GET keeps them in the request's
    // field list and goes through loadRequest below.
    if (r.fetchMode == fetch_mode::kDirect && form->getMethod() == u"get") {
        // Names and values are encoded once, here, so that a "&" or "=" in a
        // value cannot split a field.
        CString url = form->getAction();
        for (int i = 0; i < r.postFields.count(); ++i)
            UrlPieces::addParam(url, r.postFields.nameAt(i), r.postFields.valueAt(i));
        openAddress(sink, CString(u"ext:a:") + url);
        return;
    }
    loadRequest(sink, r);
}

bool MClientActionScript::runAction(const CString& address) {
    // Stored before anything can fail, so rebuild can try the same address again. rebuild passes
    // pending_ itself, which makes address an alias of it: emptying pending_ here would lose the
    // address.
    pending_ = address;
    releaseChildren();
    if (!page_) return false;
    page_->clear();
    bool filled = false;
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page_);
        if (IServerPages* pages = IServerPages::instance())
            filled = pages->buildFromEntry(page_, ts.get(), address.Mid(7));
    }
    // Set after the page was cleared and whether or not it was filled, so the page carries the
    // address that was asked for even when nothing was stored under it.
    page_->request().url = address;
    if (!filled) MLog::instance()->printf(u"no stored page for %s\n", address);
    return filled;
}

void MClientActionScript::rebuild() {
    if (!pending_.IsEmpty()) runAction(pending_);
}

MClientActionScriptEx* MClientActionScriptEx::create(MZVPage* page) {
    auto action = std::make_shared<MClientActionScriptEx>(page);
    // Taken before the move, which leaves the shared pointer empty. The page's ownership is what
    // keeps the returned object alive.
    MClientActionScriptEx* raw = action.get();
    if (page) page->setScriptAction(std::move(action));
    return raw;
}

// ---- container pages ----

bool MCDXHTMLScriptAction::runAction(const CString& address) {
    pending_ = address;
    releaseChildren();
    if (!page_) return false;
    page_->clear();
    IServerPages* pages = IServerPages::instance();
    // Without the service, or when loading fails, the page stays cleared and its request address
    // is not changed.
    if (!pages || !pages->loadContainerEntry(page_, address.Mid(7))) return false;
    page_->request().url = address;
    return true;
}

void MCDXHTMLScriptAction::rebuild() {
    // An empty address means runAction was never given one, as with a built-in page, whose content
    // comes from build instead.
    if (!pending_.IsEmpty())
        runAction(pending_);
    else
        reload();
}

MZVPage* MCDXHTMLScriptAction::createPage(std::shared_ptr<MCDXHTMLScriptAction> action, const RECT& view) {
    auto* page = new MZVPage(view);
    // The action must know its page before build runs, since build fills that page. The raw
    // pointer is needed because ownership moves to the page before build is called.
    action->setPage(page);
    MCDXHTMLScriptAction* raw = action.get();
    page->setScriptAction(std::move(action));
    {
        // The inner block destroys the typesetter before the page is laid out; reload keeps the
        // same order.
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        raw->build(ts.get());
    }
    page->layoutHeight(true);
    return page;
}

void MCDXHTMLScriptAction::reload() {
    if (!page_) return;
    page_->clear();
    releaseChildren();
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page_);
        build(ts.get());
    }
    page_->layoutHeight(true);
}

// ---- error page ----

int MWapErrorScriptAction::handleUrl(const CString& url, MZoneListener* sink) {
    if (url != u"ext:script:search") return -1;
    CString query;
    if (page_) page_->getFieldValue(u"sc", query);
    // The query is encoded so that characters such as "&" or a space stay part of the search text.
    // Without a page it is empty.
    const CString address = IAppContext::instance().searchAddress(urlEncode(query.view()));
    if (!address.IsEmpty()) openAddress(sink, CString(u"ext:a:") + address);
    return 1;
}
