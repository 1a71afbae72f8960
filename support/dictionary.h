// MDictionary: shared objects by name, the application context's store of
// pages kept for later ("ext:lp:" asks it first) and the like.
//
// An ordered map from wide-string keys to reference-counted objects; the
// dictionary holds one reference on each value. Every operation takes the
// dictionary's lock, since load jobs put pages from their own threads while
// the UI thread takes them out.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/cstring.h"
#include "support/ref_data.h"

class MDictionary {
public:
    MDictionary() = default;
    MDictionary(const MDictionary&) = delete;
    MDictionary& operator=(const MDictionary&) = delete;
    // Releases every value.
    virtual ~MDictionary();

    // Takes a reference on value (none for null), lets the old value under
    // the key go, and stores value.
    void put(const CString& key, tovalib::MRefData* value);
    // The value under the key with a reference for the caller, or null.
    tovalib::MRefData* find(const CString& key) const;
    // Removes the value under the key and hands over the dictionary's
    // reference on it; null when there is none.
    tovalib::MRefData* take(const CString& key);
    // Releases and erases the value under the key, if any.
    void remove(const CString& key);
    void removeAll();
    int size() const;

private:
    mutable std::mutex m_;
    std::map<std::u16string, tovalib::MRefData*> values_;
};
