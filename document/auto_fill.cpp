#include "document/auto_fill.h"

#include <unordered_map>

#include "document/cache_paths.h"
#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/input_controls.h"
#include "layout/zv_page.h"
#include "net/page_request.h"
#include "support/url.h"

namespace {

struct LoginField {
    MHtmlControl* field;
    bool password;
};

// A field edited by a one-line text input: typeset inputs are all
// FIELD_TEXT; those of a page the service laid out FIELD_SERVER_TEXT or
// FIELD_SERVER_PASSWORD (the same number as FIELD_TEXT).
bool isLoginField(const MHtmlControl* f) {
    return f && f->lineInput() != 0 &&
           (f->getType() == FIELD_TEXT || f->getType() == FIELD_SERVER_PASSWORD || f->getType() == FIELD_SERVER_TEXT);
}

// The one-line text inputs (text and password fields) behind the page's
// controls, in page order, or only those of `form` in the form's order.
// A form's are its own fields: a page of many forms is not walked once per
// form.
std::vector<LoginField> loginFields(MZVPage* page, MHtmlForm* form) {
    std::vector<LoginField> out;
    if (!page) return out;
    if (form) {
        for (int i = 0; i < form->controlCount(); ++i) {
            MHtmlControl* f = form->controlAt(i);
            if (isLoginField(f)) out.push_back({f, f->lineInput() == 2});
        }
        return out;
    }
    auto pageLock = page->lock();
    for (MResource* r : page->resourcesRef()) {
        MHtmlControl* f = r ? r->getField() : nullptr;
        if (isLoginField(f)) out.push_back({f, f->lineInput() == 2});
    }
    return out;
}

const MHtmlControl* onlyPassword(const std::vector<LoginField>& fields) {
    const MHtmlControl* password = nullptr;
    for (const LoginField& f : fields)
        if (f.password) {
            if (password) return nullptr;
            password = f.field;
        }
    return password;
}

CString pageAddress(MZVPage* page) { return page ? page->request().effectiveUrl() : CString(); }

CString keyOf(const CString& origin, const CString& address, const std::vector<LoginField>& fields) {
    CString key = urlHashName(origin + UrlPieces::withoutQuery(address));
    for (const LoginField& f : fields) key += f.field->getName();
    return key;
}

// The HTML form key, or empty when the page has no origin.
CString formKey(MHtmlForm* form, MZVPage* page, const std::vector<LoginField>& fields) {
    const CString origin = MAutoFill::originOf(pageAddress(page));
    return origin.IsEmpty() ? CString() : keyOf(origin, form->getAction(), fields);
}

CString wmlKey(MZVPage* page, const std::vector<LoginField>& fields) {
    const CString address = pageAddress(page);
    const CString origin = MAutoFill::originOf(address);
    return origin.IsEmpty() ? CString() : keyOf(origin, address, fields);
}

// Whether the address names the scheme (an address without one names none).
bool schemeIs(const CString& url, const char16_t* scheme) {
    return url.Find(u"://") > 0 && Url::fromString(url).scheme.CompareNoCase(scheme) == 0;
}

// A WML login page: not fetched over https, exactly one named password
// field, and (with the task's post fields) a post field whose value names
// that field's variable.
bool wmlLogin(MZVPage* page, const std::vector<LoginField>& fields, const NameValueList* post) {
    if (schemeIs(pageAddress(page), u"https")) return false;
    const MHtmlControl* password = onlyPassword(fields);
    if (!password || password->getName().empty()) return false;
    if (!post) return true;
    for (int i = 0; i < post->count(); ++i) {
        const std::u16string_view v = post->valueAt(i).view();
        if (v.empty() || v[0] != u'$') continue;
        size_t a = 0, b = v.size();
        auto strip = [](char16_t c) { return c == u'$' || c == u'(' || c == u')'; };
        while (a < b && strip(v[a])) ++a;
        while (b > a && strip(v[b - 1])) --b;
        if (v.substr(a, b - a) == password->getName()) return true;
    }
    return false;
}

// Nothing to keep: the password left empty, or every name field before it.
bool emptyLogin(const std::vector<LoginField>& fields) {
    bool names = false, named = false;
    for (const LoginField& f : fields) {
        if (f.password) return f.field->getValue().empty() || (names && !named);
        names = true;
        named = named || !f.field->getValue().empty();
    }
    return true;
}

// Sets the fields from the entry, in order, up to the password field.
void fillFields(const std::vector<LoginField>& fields, const MAutoFillEntry& entry) {
    for (const LoginField& f : fields) {
        if (const CString* v = entry.fields.get(f.field->getName())) f.field->setValue(*v);
        if (f.password) break;
    }
}

MAutoFillEntry entryOf(const CString& key, const std::vector<LoginField>& fields) {
    MAutoFillEntry e;
    e.key = key;
    for (const LoginField& f : fields) e.fields.push(f.field->getName(), f.field->getValue());
    return e;
}

}  // namespace

MAutoFill& MAutoFill::instance() {
    static MAutoFill fill;
    return fill;
}

CString MAutoFill::originOf(const CString& url) {
    Url u;
    u.parse(url);
    if (u.host.IsEmpty()) return CString();
    CString scheme = u.scheme, host = u.host;
    scheme.MakeLower();
    host.MakeLower();
    return CString::formatted(u"%s://%s:%d", scheme, host, u.port);
}

void MAutoFill::fillForm(MHtmlForm* form, MZVPage* page) {
    if (!form || !page) return;
    // The window may already paint the page being built.
    auto pageLock = page->lock();
    const std::vector<LoginField> fields = loginFields(page, form);
    const MHtmlControl* password = onlyPassword(fields);
    if (!password || !password->getValue().empty()) return;
    // Never hand a login of a secure page to a form that posts in the clear.
    const CString address = pageAddress(page);
    if (schemeIs(address, u"https") && schemeIs(Url::fromString(address).resolve(form->getAction()), u"http")) return;
    const CString key = formKey(form, page, fields);
    if (key.IsEmpty()) return;
    MSavedLogins::instance().withEntry(key, [&](const MAutoFillEntry& e) { fillFields(fields, e); });
}

void MAutoFill::fillSaved(MZVPage* page) {
    if (!page) return;
    auto pageLock = page->lock();
    const std::vector<LoginField> fields = loginFields(page, nullptr);
    if (!wmlLogin(page, fields, nullptr)) return;
    const CString key = wmlKey(page, fields);
    if (key.IsEmpty()) return;
    MSavedLogins::instance().withEntry(key, [&](const MAutoFillEntry& e) { fillFields(fields, e); });
}

void MAutoFill::onFormSubmit(MHtmlForm* form, MZVPage* page) {
    if (!form || !page) return;
    const std::vector<LoginField> fields = loginFields(page, form);
    if (!onlyPassword(fields) || emptyLogin(fields)) return;
    const CString key = formKey(form, page, fields);
    if (!key.IsEmpty()) MSavedLogins::instance().offerSave(entryOf(key, fields));
}

void MAutoFill::onLinkSubmit(MZVPage* page, const NameValueList* postFields) {
    const std::vector<LoginField> fields = loginFields(page, nullptr);
    if (!wmlLogin(page, fields, postFields) || emptyLogin(fields)) return;
    const CString key = wmlKey(page, fields);
    if (!key.IsEmpty()) MSavedLogins::instance().offerSave(entryOf(key, fields));
}
