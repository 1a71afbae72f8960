// Saved logins: when the user submits a login form (an HTML form, or a WML
// card whose task posts its password variable) the browser offers to keep
// the values of its text and password fields; when the same form comes
// again on the same site they are filled in.
//
// One process-wide store, loaded from the record "AUF" and written back
// whole after every change: the entries one after the other, oldest first,
// each its key, its (name, value) list in the list's own stored form, and
// two strings always written empty. Passwords are kept as they were typed,
// in clear text, like every other field value (the profile's database and
// folder are readable by their owner only; see the README).
//
// A form's key is the hash of the page's origin (scheme, host, port)
// followed by the form's action without its query (a WML page: its own
// address without its query), then the names of its fields appended; so
// another site's form with the same action and names is never filled. A
// login saved on an https page is never filled into a form that would post
// it over plain http, and WML pages fetched over https are neither saved
// nor filled (as the device did).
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

class MHtmlForm;
class MZVPage;

struct MAutoFillEntry {
    CString key;
    NameValueList fields;
    CString reserved1, reserved2;
};

class MAutoFill {
public:
    // The store keeps at most this many entries (the oldest go first).
    static constexpr int kMaxEntries = 21;
    // Reading stops after this many entries or fields of one entry: a
    // damaged record never makes more.
    static constexpr int kMaxReadEntries = 64;
    static constexpr int kMaxFields = 64;

    static MAutoFill& instance();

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

    // An HTML form just typeset on the page: a single login form with an
    // empty password field gets its saved values.
    void fillForm(MHtmlForm* form, MZVPage* page);
    // A WML page just typeset: a login page gets its saved values.
    void fillSaved(MZVPage* page);
    // An HTML form is being submitted: offers to save its login.
    void onFormSubmit(MHtmlForm* form, MZVPage* page);
    // A WML task posts `postFields` (as the deck wrote them) from the page,
    // or a link submits (null): offers to save its login.
    void onLinkSubmit(MZVPage* page, const NameValueList* postFields);

    // The stored form: decoded entries (what is whole of a damaged record)
    // and the bytes of a list.
    static std::vector<MAutoFillEntry> decode(const uint8_t* bytes, size_t n);
    static std::string encode(const std::vector<MAutoFillEntry>& entries);

    // A copy of the entries (tests).
    std::vector<MAutoFillEntry> entries() const;
    // The origin a key starts from: "scheme://host:port", lower-cased;
    // empty for an address without a host.
    static CString originOf(const CString& url);

private:
    // Asks as the policy says, then stores (or drops) the entry.
    void offerSave(MAutoFillEntry entry);
    void storeLocked(MAutoFillEntry entry);
    bool saveLocked();
    const MAutoFillEntry* findLocked(const CString& key) const;

    mutable std::mutex lock_;
    std::vector<MAutoFillEntry> entries_;
};
