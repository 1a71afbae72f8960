#include "profile/user_lists.h"

#include <algorithm>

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

std::vector<CString> MUserLists::loadInputUrls() { return loadList(u"IUL"); }

void MUserLists::addInputUrl(const CString& text) {
    if (!text.IsEmpty()) addNewest(u"IUL", text, kMaxInputUrls);
}

CString MUserLists::lastPfhEntry() {
    const std::vector<CString> list = loadList(u"PFH");
    return list.empty() ? defaultFindText() : list.back();
}

void MUserLists::addPfhEntry(const CString& text) {
    if (text.IsEmpty()) return;
    CString trimmed = text;
    trimmed.Trim();
    addNewest(u"PFH", trimmed, kMaxFindTexts);
}

std::vector<CString> MUserLists::loadCMW() { return loadList(u"CMW"); }
void MUserLists::saveCMW(const std::vector<CString>& list) { saveList(u"CMW", list); }
std::vector<CString> MUserLists::loadCPD() { return loadList(u"CPD"); }
void MUserLists::saveCPD(const std::vector<CString>& list) { saveList(u"CPD", list); }

void MUserLists::addCpdEntry(const CString& text) {
    std::vector<CString> list = loadList(u"CPD");
    list.insert(list.begin(), text);
    // Newest first, so the oldest are at the back.
    if (list.size() > size_t(kMaxCopiedTexts)) list.resize(size_t(kMaxCopiedTexts));
    saveList(u"CPD", list);
}

std::vector<CString> MUserLists::searchWords() {
    std::vector<CString> words;
    IDataStore* db = IDataStore::global();
    const int size = db ? db->size(u"SVALUE") : 0;
    // A few words: a record far larger than that is damaged, not read.
    if (size <= 0 || size > 64 * 1024) return words;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!db->read(u"SVALUE", bytes.data(), size)) return words;
    RecordReader reader(bytes.data(), size);
    reader.readAll(words);
    return words;
}

void MUserLists::rememberSearchWords(const CString& words) {
    if (words.IsEmpty()) return;
    std::vector<CString> list = searchWords();
    list.erase(std::remove(list.begin(), list.end(), words), list.end());
    // The oldest go until the new words fit.
    while (int(list.size()) >= kMaxSearchWords) list.erase(list.begin());
    list.push_back(words);
    RecordWriter writer;
    writeStringList(writer, list);
    if (IDataStore* db = IDataStore::global()) db->write(u"SVALUE", writer.data(), writer.size());
}

void MUserLists::clearSearchWords() {
    if (IDataStore* db = IDataStore::global()) db->remove(u"SVALUE");
}

void MUserLists::clearInputUrls() {
    if (IDataStore* db = IDataStore::global()) db->setString(u"IUL", CString());
}
