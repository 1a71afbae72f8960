/*
 * Keeps login entries in memory behind one lock and rewrites the whole record whenever they
 * change. load() decodes the record and swaps the result in; offerSave() compares an entry with
 * the stored one, consults the policy, may ask the user, and hands it to storeLocked(), which
 * saves or rolls back. Methods ending in Locked expect the caller to hold lock_, which is not
 * recursive, so they must not call the public ones.
 */
#include "profile/saved_logins.h"

#include <algorithm>
#include <atomic>

#include "platform/registry.h"
#include "support/records.h"
#include "support/reg_data_store.h"
#include "profile/save_failure.h"
#include "support/shell_services.h"

namespace {

const char16_t kRecord[] = u"AUF";

// Null until a reader is set; offerSave() then takes policy 0 and asks.
std::atomic<MSavedLogins::PolicyReader> g_policy{nullptr};

}  // namespace

MSavedLogins& MSavedLogins::instance() {
    // Never destroyed: load threads may still fill while the process ends.
    static MSavedLogins* store = new MSavedLogins;
    return *store;
}

void MSavedLogins::setPolicyReader(PolicyReader reader) { g_policy = reader; }

std::vector<MAutoFillEntry> MSavedLogins::decode(const uint8_t* bytes, size_t n) {
    std::vector<MAutoFillEntry> out;
    if (!bytes || n == 0 || n > size_t(INT32_MAX)) return out;
    RecordReader reader(bytes, int(n));
    // An entry is appended only after its key, fields and both reserved strings have been read, so
    // a cut one is dropped whole. With no count in the record, an empty or unreadable key ends the
    // list.
    while (int(out.size()) < kMaxReadEntries) {
        MAutoFillEntry e;
        if (!reader.readString(e.key) || e.key.IsEmpty()) break;
        if (!e.fields.deserialize(reader) || e.fields.count() > kMaxFields) break;
        if (!reader.readString(e.reserved1) || !reader.readString(e.reserved2)) break;
        out.push_back(std::move(e));
    }
    return out;
}

std::string MSavedLogins::encode(const std::vector<MAutoFillEntry>& entries) {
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

void MSavedLogins::load() {
    std::vector<MAutoFillEntry> loaded;
    if (IDataStore* store = IDataStore::global()) {
        const int n = store->size(CString(kRecord));
        // A negative size becomes 0 here; cast directly, -1 would ask for an enormous vector.
        std::vector<uint8_t> bytes(size_t(std::max(n, 0)));
        if (n > 0 && store->read(CString(kRecord), bytes.data(), n)) loaded = decode(bytes.data(), bytes.size());
    }
    // Reading and decoding are finished by now, so the lock covers just the swap. A missing or
    // unreadable record leaves the store empty.
    std::lock_guard<std::mutex> g(lock_);
    entries_ = std::move(loaded);
}

bool MSavedLogins::saveLocked() {
    IDataStore* store = IDataStore::global();
    if (!store) return false;
    const std::string bytes = encode(entries_);
    return store->write(CString(kRecord), bytes.data(), int(bytes.size()));
}

bool MSavedLogins::saveRecords() {
    std::lock_guard<std::mutex> g(lock_);
    return saveLocked();
}

void MSavedLogins::clearAll() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
    saveLocked();
    // The database's log still holds the old pages: copy it back and empty
    // it, so that no byte of a cleared password stays on disk.
    platform::registryCheckpoint();
}

std::vector<MAutoFillEntry> MSavedLogins::entries() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
}

// The pointer goes into entries_, so it holds only while the lock is kept and the vector is
// unchanged.
const MAutoFillEntry* MSavedLogins::findLocked(const CString& key) const {
    for (const MAutoFillEntry& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

void MSavedLogins::offerSave(MAutoFillEntry entry) {
    bool stored = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (const MAutoFillEntry* old = findLocked(entry.key)) {
            if (old->fields.equals(entry.fields)) {
                // Storing it again moves it to the newest end, so it is dropped later when the
                // store is full.
                storeLocked(std::move(entry));  // the same login again: nothing new to lose
                return;
            }
            stored = true;
        }
    }
    const PolicyReader reader = g_policy.load();
    const int policy = reader ? reader() : 0;
    bool save = false;
    // Under policy 1 a new key is stored silently, but changed fields for a known key still ask
    // before replacing. Policy 2 reaches neither branch and drops the entry.
    if (policy == 0 || (policy == 1 && stored)) {
        const CString text(stored ? u"Replace saved password?" : u"Save password?");
        save = IUIApp::instance().messageBox(text, CString(), BoxKind::kYesNo) == BoxAnswer::kYes;
    } else if (policy == 1) {
        save = true;
    }
    if (!save) return;
    bool kept = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        kept = storeLocked(std::move(entry));
    }
    if (!kept) tellSaveFailed(u"The password");
}

bool MSavedLogins::storeLocked(MAutoFillEntry entry) {
    // What is filled in stays what is stored: a failed write gives the old
    // logins back.
    std::vector<MAutoFillEntry> before = entries_;
    // The old entry under this key goes before the limit is applied: replacing one of 21 leaves 20
    // and pushes nobody out, while a new key at 21 drops the oldest first.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->key == entry.key) {
            entries_.erase(it);
            break;
        }
    while (int(entries_.size()) >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(std::move(entry));
    if (saveLocked()) return true;
    entries_ = std::move(before);
    return false;
}
