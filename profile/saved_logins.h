// MSavedLogins: the user's saved logins, one process-wide store loaded from
// the record "AUF" and written back whole after every change: the entries
// one after the other, oldest first, each its key, its (name, value) list in
// the list's own stored form, and two strings always written empty.
// Passwords are kept as they were typed, in clear text, like every other
// field value (the profile's database and folder are readable by their owner
// only; see the README). Which forms are logins and what their keys are is
// MAutoFill's (document/auto_fill.h).
//
// Filling runs on load threads while pages are built; saving runs on the UI
// thread (it may ask the user); the store's lock is never held while asking.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "support/name_value.h"

struct MAutoFillEntry {
    CString key;
    NameValueList fields;
    CString reserved1, reserved2;
};

class MSavedLogins {
public:
    // The store keeps at most this many entries (the oldest go first).
    static constexpr int kMaxEntries = 21;
    // Reading stops after this many entries or fields of one entry: a
    // damaged record never makes more.
    static constexpr int kMaxReadEntries = 64;
    static constexpr int kMaxFields = 64;

    static MSavedLogins& instance();

    // The answer to "save passwords?" (the settings' ufpwdset): 0 ask, 1
    // save new ones without asking, 2 never. The shell sets the reader.
    using PolicyReader = int (*)();
    static void setPolicyReader(PolicyReader reader);

    // Empties the store and loads "AUF" from the record store.
    void load();
    // Writes every entry as "AUF".
    bool saveRecords();
    // Frees every entry and writes an empty "AUF" so that no copy of a
    // password stays in the database or its log.
    void clearAll();

    // The stored form: decoded entries (what is whole of a damaged record)
    // and the bytes of a list.
    static std::vector<MAutoFillEntry> decode(const uint8_t* bytes, size_t n);
    static std::string encode(const std::vector<MAutoFillEntry>& entries);

    // A copy of the entries (tests).
    std::vector<MAutoFillEntry> entries() const;
    // Runs `fill` on the entry under `key`, under the store's lock; false
    // when there is none.
    template <typename Fill>
    bool withEntry(const CString& key, Fill fill) const {
        std::lock_guard<std::mutex> g(lock_);
        const MAutoFillEntry* e = findLocked(key);
        if (e) fill(*e);
        return e != nullptr;
    }
    // Asks as the policy says, then stores (or drops) the entry; a store
    // that fails keeps the old logins and tells the user.
    void offerSave(MAutoFillEntry entry);

private:
    bool storeLocked(MAutoFillEntry entry);  // false (and nothing changed) when not stored
    bool saveLocked();
    const MAutoFillEntry* findLocked(const CString& key) const;

    mutable std::mutex lock_;
    std::vector<MAutoFillEntry> entries_;
};
