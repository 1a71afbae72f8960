// WML variables: the reference syntax, one-pass substitution, and the
// per-host sessions that hold the variables.
//
// A reference is "$name" (name: a letter or '_', then letters, digits and
// '_'), "$(name)" or "$(name:conv)" with conv one of escape/e, unesc/u,
// noesc/n; "$$" is a literal '$'. Anything else after a '$' is plain text,
// so "Price $100" and "$(a b)" stay as written.
//
// Substitution is a single left-to-right pass: an inserted value is never
// scanned again, so a variable whose value refers to itself cannot make the
// text grow without end, and the result is capped at kMaxResultLength.
//
// Every page of a host shares one session for the life of the program. The
// map is written on the UI thread (setvar, inputs) and read on the load
// thread, so one lock guards the map and the contents of every session in
// it: a reader copies what it needs under the lock (copyVariables).
#pragma once

#include <map>
#include <memory>

#include "platform/cstring.h"
#include "support/name_value.h"
#include "support/ref_data.h"

class WmlVars {
public:
    // Conversions of "$(name:conv)".
    enum Conversion { kNone = 0, kEscape = 1, kUnescape = 2, kNoEscape = 3 };

    // Longest text a substitution produces; the rest is cut off.
    static constexpr int kMaxResultLength = 64 * 1024;
    // Longest variable name recognised.
    static constexpr int kMaxNameLength = 256;

    // One token of the reference syntax found at a '$'.
    struct Reference {
        int start = 0;      // index of the '$'
        int length = 0;     // characters it covers
        bool literalDollar = false;  // "$$"
        CString name;
        Conversion conversion = kNone;
    };

    // Reads the reference that begins at text[pos] (which must be '$');
    // false when the '$' starts none (it is then plain text).
    static bool referenceAt(std::u16string_view text, int pos, Reference& out);

    // The first reference in the text (not "$$"); its name.
    static bool findReference(std::u16string_view text, CString& name);
    // Every reference to `name`, in any form, replaced by the value with the
    // reference's conversion applied; other references and "$$" are kept.
    static CString replaceReference(std::u16string_view text, const CString& name, const CString& value);
    // The text without references: "$$" becomes '$', references vanish
    // (the space after one stays), any other '$' stays.
    static CString removeReferences(std::u16string_view text);
    // Resolves every reference in one pass: a name the list has gives its
    // value (through the list's find(), so sessions follow their chains), a
    // name it lacks gives nothing, "$$" gives '$'. A null list resolves every
    // name to nothing.
    // A reference that names no conversion takes `unnamed`: an address
    // attribute escapes its values (see isAddressAttribute), text keeps them.
    static CString substitute(std::u16string_view text, const NameValueList* vars, Conversion unnamed = kNone);
    // Attributes that hold an address: a reference in them with no
    // conversion of its own is escaped, so a value cannot add fields or
    // parts of its own to the address.
    static bool isAddressAttribute(std::u16string_view name);
    // substitute() over every name and value of the list.
    static void substituteAll(NameValueList& list, const NameValueList* vars);

    // The value under a conversion.
    static CString convert(const CString& value, Conversion conversion);
    static bool isNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
    static bool isNameChar(char16_t c) { return isNameStart(c) || (c >= u'0' && c <= u'9'); }
};

class MWapSessionMap;
class MZVPage;

// A host's variables. Values that are a whole reference ("$(b)") read back
// as the value of the variable they name.
class MWapSession : public NameValueList {
public:
    // Pages fill sessions that live as long as the program: bounded.
    static constexpr int kMaxVariables = 1024;
    static constexpr int kMaxValueLength = 16 * 1024;

    explicit MWapSession(CString name) : sessionName(std::move(name)) {}

    // Reads follow whole-value references; a chain that comes back to a
    // variable already on it stops at the value reached there.
    const CString* find(const CString& name) const override;
    const CString& valueAt(int i) const override;
    // find() under the session's own name: unlike the plain list's get(),
    // it follows references.
    const CString* get(const CString& name) const { return find(name); }

    // The session of the host of `url`, created when missing and `create` is
    // set (unless the map already holds kMaxSessions); null otherwise. The
    // pointer lives as long as the map, but its contents may be read or
    // written only while holding map.lock().
    static MWapSession* getSession(MWapSessionMap& map, const CString& url, bool create);
    // Sets (adds or overwrites) every entry of `list` in the host's session,
    // created when missing; nothing when the list is empty. Values are cut
    // at kMaxValueLength; new names beyond kMaxVariables are dropped.
    static void setVariables(MWapSessionMap& map, const CString& url, const NameValueList& list);

    // Stores the name and current value of every text input and select of
    // the page in the host's session, as setVariables() does.
    static void storeInputs(MWapSessionMap& map, const CString& url, const MZVPage* page);

    CString sessionName;
};

// The variables of one XHTML page's script action.
class MPageSession : public NameValueList {
public:
    explicit MPageSession(CString name = CString()) : sessionName(std::move(name)) {}
    CString sessionName;
};

// Host -> session, for the life of the program.
class MWapSessionMap {
public:
    static constexpr int kMaxSessions = 256;

    MWapSessionMap() = default;
    MWapSessionMap(const MWapSessionMap&) = delete;
    MWapSessionMap& operator=(const MWapSessionMap&) = delete;

    // The program's map.
    static MWapSessionMap& instance();

    // Guards the map and the contents of every session (recursive).
    tovalib::MLock& lock() const { return lock_; }

    // Copies the host's variables with references followed; false (out left
    // empty) when the host has no session.
    bool copyVariables(const CString& url, NameValueList& out) const;
    int sessionCount() const;

    // The map's key for a URL: its host, lower-cased.
    static CString hostKey(const CString& url);

private:
    friend class MWapSession;
    std::map<CString, std::unique_ptr<MWapSession>> sessions_;
    mutable tovalib::MLock lock_;
};
