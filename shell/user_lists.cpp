// The user's short lists in the record store: typed addresses ("IUL"), find
// texts ("PFH"), marked phrases ("CMW") and copied texts ("CPD").
#include <algorithm>

#include "shell/app_context.h"
#include "shell/ui_app.h"
#include "support/records.h"
#include "support/reg_data_store.h"

namespace {

std::vector<CString> loadList(const char16_t* key) {
    std::vector<CString> out;
    IDataStore* db = IDataStore::global();
    RecordReader in;
    if (!db || !db->readObject(key, in)) return out;
    // Stops at the first string that is not whole (a cut or odd record).
    CString s;
    while (in.readWideString(s)) out.push_back(s);
    return out;
}

void saveList(const char16_t* key, const std::vector<CString>& list) {
    IDataStore* db = IDataStore::global();
    if (!db) return;
    RecordWriter out;
    writeStringList(out, list);
    db->writeObject(key, out);
}

// Oldest first: the text goes to the end (an equal last entry: no write),
// then the oldest go until `limit` remain.
void addNewest(const char16_t* key, const CString& text, size_t limit) {
    std::vector<CString> list = loadList(key);
    if (!list.empty() && list.back() == text) return;
    list.erase(std::remove(list.begin(), list.end(), text), list.end());
    list.push_back(text);
    if (list.size() > limit) list.erase(list.begin(), list.end() - ptrdiff_t(limit));
    saveList(key, list);
}

}  // namespace

std::vector<CString> MAppContext::loadInputUrls() { return loadList(u"IUL"); }

void MAppContext::addInputUrl(const CString& text) {
    if (!text.IsEmpty()) addNewest(u"IUL", text, kMaxInputUrls);
}

CString MAppContext::lastPfhEntry() {
    const std::vector<CString> list = loadList(u"PFH");
    return list.empty() ? defaultFindText() : list.back();
}

void MAppContext::addPfhEntry(const CString& text) {
    if (text.IsEmpty()) return;
    CString trimmed = text;
    trimmed.Trim();
    addNewest(u"PFH", trimmed, kMaxFindTexts);
}

std::vector<CString> MAppContext::loadCMW() { return loadList(u"CMW"); }
void MAppContext::saveCMW(const std::vector<CString>& list) { saveList(u"CMW", list); }
std::vector<CString> MAppContext::loadCPD() { return loadList(u"CPD"); }
void MAppContext::saveCPD(const std::vector<CString>& list) { saveList(u"CPD", list); }

void MAppContext::addCpdEntry(const CString& text) {
    std::vector<CString> list = loadList(u"CPD");
    list.insert(list.begin(), text);
    // Newest first, so the oldest are at the back.
    if (list.size() > size_t(kMaxCopiedTexts)) list.resize(size_t(kMaxCopiedTexts));
    saveList(u"CPD", list);
}

void MAppContext::copyToClipboard(const CString& text) {
    if (!text.IsEmpty()) addCpdEntry(text);
    if (platform::UiWindow* v = MUIApp::instance().mainView()) v->backend().setClipboardText(text.str());
}

CString MAppContext::getClipboardText() {
    platform::UiWindow* v = MUIApp::instance().mainView();
    return v ? CString(v->backend().clipboardText()) : CString();
}
