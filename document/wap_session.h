// The per-origin sessions that hold the WML variables (the references and
// their substitution are WmlVars, document/wml_vars.h).
//
// Every page of an origin (scheme, host and port) shares one session for
// the life of the program. The map is written on the UI thread (setvar,
// inputs) and read on the load thread, so one lock guards the map and the
// contents of every session in it: a reader copies what it needs under the
// lock (copyVariables).
#pragma once

#include <map>
#include <memory>

#include "document/wml_vars.h"
#include "platform/cstring.h"
#include "support/name_value.h"
#include "support/ref_data.h"

class MWapSessionMap;
class MZVPage;

// An origin's variables. Values that are a whole reference ("$(b)") read back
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

    // The session of the origin of `url`, created when missing and `create` is
    // set (unless the map already holds kMaxSessions); null otherwise. The
    // pointer lives as long as the map, but its contents may be read or
    // written only while holding map.lock().
    static MWapSession* getSession(MWapSessionMap& map, const CString& url, bool create);
    // Sets (adds or overwrites) every entry of `list` in the origin's session,
    // created when missing; nothing when the list is empty. Values are cut
    // at kMaxValueLength; new names beyond kMaxVariables are dropped.
    static void setVariables(MWapSessionMap& map, const CString& url, const NameValueList& list);

    // Stores the name and current value of every text input and select of
    // the page in the origin's session, as setVariables() does.
    static void storeInputs(MWapSessionMap& map, const CString& url, const MZVPage* page);

    CString sessionName;
};

// The variables of one XHTML page's script action.
class MPageSession : public NameValueList {
public:
    explicit MPageSession(CString name = CString()) : sessionName(std::move(name)) {}
    CString sessionName;
};

// Origin -> session, for the life of the program.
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

    // Copies the origin's variables with references followed; false (out
    // left empty) when the origin has no session.
    bool copyVariables(const CString& url, NameValueList& out) const;
    int sessionCount() const;

    // The map's key for a URL: its scheme, host and port, lower-cased
    // ("https://example.com:443").
    static CString originKey(const CString& url);

private:
    friend class MWapSession;
    std::map<CString, std::unique_ptr<MWapSession>> sessions_;
    mutable tovalib::MLock lock_;
};
