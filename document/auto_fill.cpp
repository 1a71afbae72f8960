#include "document/auto_fill.h"

#include <atomic>
#include <unordered_map>

#include "document/cache_paths.h"
#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/input_controls.h"
#include "layout/zv_page.h"
#include "net/page_request.h"
#include "platform/registry.h"
#include "support/records.h"
#include "support/reg_data_store.h"
#include "support/shell_services.h"
#include "support/url.h"

namespace {

const char16_t kRecord[] = u"AUF";
constexpr int kYesNo = 4, kYes = 6;

std::atomic<MAutoFill::PolicyReader> g_policy{nullptr};

struct LoginField {
    MHtmlControl* field;
    bool password;
};

// A field edited by a one-line text input: typeset inputs are all
// FIELD_TEXT; those of a page the service laid out are 0 (plain text) or
// 1 (password).
bool isLoginField(const MHtmlControl* f) {
    return f && f->lineInput() != 0 && (f->getType() == FIELD_TEXT || f->getType() == 0);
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

// A WML login page: not fetched over https, exactly one named password
// field, and (with the task's post fields) a post field whose value names
// that field's variable.
bool wmlLogin(MZVPage* page, const std::vector<LoginField>& fields, const NameValueList* post) {
    if (pageAddress(page).Find(u"https:") >= 0) return false;
    const MHtmlControl* password = onlyPassword(fields);
    if (!password || password->getName().IsEmpty()) return false;
    if (!post) return true;
    for (int i = 0; i < post->count(); ++i) {
        const std::u16string_view v = post->valueAt(i).view();
        if (v.empty() || v[0] != u'$') continue;
        size_t a = 0, b = v.size();
        auto strip = [](char16_t c) { return c == u'$' || c == u'(' || c == u')'; };
        while (a < b && strip(v[a])) ++a;
        while (b > a && strip(v[b - 1])) --b;
        if (v.substr(a, b - a) == password->getName().view()) return true;
    }
    return false;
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

bool schemeIs(const CString& url, const char16_t* scheme) {
    return url.StartsWithNoCase(scheme);
}

}  // namespace

MAutoFill& MAutoFill::instance() {
    // Never destroyed: load threads may still fill while the process ends.
    static MAutoFill* store = new MAutoFill;
    return *store;
}

void MAutoFill::setPolicyReader(PolicyReader reader) { g_policy = reader; }

CString MAutoFill::originOf(const CString& url) {
    Url u;
    u.parse(url);
    if (u.host.IsEmpty()) return CString();
    CString scheme = u.scheme, host = u.host;
    scheme.MakeLower();
    host.MakeLower();
    return CString::formatted(u"%s://%s:%d", scheme, host, u.port);
}

std::vector<MAutoFillEntry> MAutoFill::decode(const uint8_t* bytes, size_t n) {
    std::vector<MAutoFillEntry> out;
    if (!bytes || n == 0 || n > size_t(INT32_MAX)) return out;
    RecordReader reader(bytes, int(n));
    while (int(out.size()) < kMaxReadEntries) {
        MAutoFillEntry e;
        if (!reader.readString(e.key) || e.key.IsEmpty()) break;
        if (!e.fields.deserialize(reader) || e.fields.count() > kMaxFields) break;
        if (!reader.readString(e.reserved1) || !reader.readString(e.reserved2)) break;
        out.push_back(std::move(e));
    }
    return out;
}

std::string MAutoFill::encode(const std::vector<MAutoFillEntry>& entries) {
    RecordWriter w;
    for (const MAutoFillEntry& e : entries) {
        w.writeString(e.key);
        e.fields.serialize(w);
        w.writeString(e.reserved1);
        w.writeString(e.reserved2);
    }
    if (w.size() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(w.data()), size_t(w.size()));
}

void MAutoFill::load() {
    std::vector<MAutoFillEntry> loaded;
    if (IDataStore* store = IDataStore::global()) {
        const int n = store->size(CString(kRecord));
        std::vector<uint8_t> bytes(size_t(std::max(n, 0)));
        if (n > 0 && store->read(CString(kRecord), bytes.data(), n)) loaded = decode(bytes.data(), bytes.size());
    }
    std::lock_guard<std::mutex> g(lock_);
    entries_ = std::move(loaded);
}

bool MAutoFill::saveLocked() {
    IDataStore* store = IDataStore::global();
    if (!store) return false;
    const std::string bytes = encode(entries_);
    return store->write(CString(kRecord), bytes.data(), int(bytes.size()));
}

bool MAutoFill::saveRecords() {
    std::lock_guard<std::mutex> g(lock_);
    return saveLocked();
}

void MAutoFill::clearAll() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
    saveLocked();
    // The database's log still holds the old pages: copy it back and empty
    // it, so that no byte of a cleared password stays on disk.
    platform::registryCheckpoint();
}

std::vector<MAutoFillEntry> MAutoFill::entries() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
}

const MAutoFillEntry* MAutoFill::findLocked(const CString& key) const {
    for (const MAutoFillEntry& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

void MAutoFill::fillForm(MHtmlForm* form, MZVPage* page) {
    if (!form || !page) return;
    // The window may already paint the page being built.
    auto pageLock = page->lock();
    const std::vector<LoginField> fields = loginFields(page, form);
    const MHtmlControl* password = onlyPassword(fields);
    if (!password || !password->getValue().IsEmpty()) return;
    // Never hand a login of a secure page to a form that posts in the clear.
    const CString address = pageAddress(page);
    if (schemeIs(address, u"https:") && schemeIs(form->getAction(), u"http:")) return;
    const CString key = formKey(form, page, fields);
    if (key.IsEmpty()) return;
    std::lock_guard<std::mutex> g(lock_);
    if (const MAutoFillEntry* e = findLocked(key)) fillFields(fields, *e);
}

void MAutoFill::fillSaved(MZVPage* page) {
    if (!page) return;
    auto pageLock = page->lock();
    const std::vector<LoginField> fields = loginFields(page, nullptr);
    if (!wmlLogin(page, fields, nullptr)) return;
    const CString key = wmlKey(page, fields);
    if (key.IsEmpty()) return;
    std::lock_guard<std::mutex> g(lock_);
    if (const MAutoFillEntry* e = findLocked(key)) fillFields(fields, *e);
}

void MAutoFill::onFormSubmit(MHtmlForm* form, MZVPage* page) {
    if (!form || !page) return;
    const std::vector<LoginField> fields = loginFields(page, form);
    if (!onlyPassword(fields)) return;
    const CString key = formKey(form, page, fields);
    if (!key.IsEmpty()) offerSave(entryOf(key, fields));
}

void MAutoFill::onLinkSubmit(MZVPage* page, const NameValueList* postFields) {
    const std::vector<LoginField> fields = loginFields(page, nullptr);
    if (!wmlLogin(page, fields, postFields)) return;
    const CString key = wmlKey(page, fields);
    if (!key.IsEmpty()) offerSave(entryOf(key, fields));
}

void MAutoFill::offerSave(MAutoFillEntry entry) {
    bool stored = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (const MAutoFillEntry* old = findLocked(entry.key)) {
            if (old->fields.equals(entry.fields)) return storeLocked(std::move(entry));
            stored = true;
        }
    }
    const PolicyReader reader = g_policy.load();
    const int policy = reader ? reader() : 0;
    bool save = false;
    if (policy == 0 || (policy == 1 && stored)) {
        const CString text(stored ? u"Replace saved password?" : u"Save password?");
        save = IUIApp::instance().messageBox(text, CString(), kYesNo) == kYes;
    } else if (policy == 1) {
        save = true;
    }
    if (!save) return;
    std::lock_guard<std::mutex> g(lock_);
    storeLocked(std::move(entry));
}

void MAutoFill::storeLocked(MAutoFillEntry entry) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->key == entry.key) {
            entries_.erase(it);
            break;
        }
    while (int(entries_.size()) >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(std::move(entry));
    saveLocked();
}
