// Ordered lists of (name, value) wide-string pairs.
//
// Header sets, request parameters, form fields, WML variables and small
// configuration files are all held in a NameValueList: a vector in insertion
// order, searched linearly by exact name, duplicates allowed. The stored form
// is a record list: per pair the int 1024, the name and the value as wide
// strings; then the int 1025.
#pragma once

#include <algorithm>

#include <vector>

#include "platform/cstring.h"
#include "support/records.h"

class NameValue {
public:
    NameValue() = default;
    NameValue(CString n, CString v) : name(std::move(n)), value(std::move(v)) {}
    virtual ~NameValue() = default;
    NameValue(const NameValue&) = default;
    NameValue& operator=(const NameValue&) = default;
    // Moves keep a growing list from copying every string it holds.
    NameValue(NameValue&&) noexcept = default;
    NameValue& operator=(NameValue&&) noexcept = default;

    void init(const CString& n, const CString& v) {
        name = n;
        value = v;
    }

    CString name;
    CString value;
};

class NameValueList {
public:
    static constexpr int32_t kPairTag = 1024;
    static constexpr int32_t kEndTag = 1025;

    NameValueList() = default;
    NameValueList(const NameValueList&) = default;
    NameValueList& operator=(const NameValueList&) = default;
    virtual ~NameValueList() = default;

    // Writes the stored form; true.
    virtual bool serialize(RecordWriter& writer) const;
    // Appends the pairs of a stored list. False when the records end before
    // the end tag or a tag is unknown; the pairs read so far stay.
    virtual bool deserialize(RecordReader& reader);
    // The value of the first pair with exactly this name, or null. Sessions
    // that derive from the list replace it.
    virtual const CString* find(const CString& name) const;
    // find() of a name formatted printf-style.
    template <class... A>
    const CString* getFormatted(const char16_t* format, const A&... args) const {
        return find(CString::formatted(format, args...));
    }
    // Plain lookup (never replaced).
    const CString* get(const CString& name) const;

    int count() const { return int(items_.size()); }
    // Index access; out-of-range indexes throw std::out_of_range (at) or give
    // the shared empty string (nameAt / valueAt).
    NameValue& at(int i) { return items_.at(size_t(i)); }
    const NameValue& at(int i) const { return items_.at(size_t(i)); }
    virtual const CString& nameAt(int i) const;
    virtual const CString& valueAt(int i) const;

    const CString& getOrEmpty(const CString& name) const;
    // Copies the value; false (out untouched) when absent.
    bool getString(const CString& name, CString& out) const;
    // The value read as `_wtol` does; false (out untouched) when absent.
    bool getInt(const CString& name, int& out) const;
    // The same, 0 when absent.
    int getInt(const CString& name) const;

    // Replaces the first pair's value, or appends a pair.
    void set(const CString& name, const CString& value);
    void set(const CString& name, const char16_t* value) { set(name, CString(value)); }
    void setInt(const CString& name, int value);
    // Appends the pair only when the name is absent; true when it did.
    bool setIfAbsent(const CString& name, const CString& value);
    // set() for every pair of another list, in its order.
    void merge(const NameValueList& other);
    // Appends without looking for an existing name.
    void add(const CString& name, const CString& value) { items_.emplace_back(name, value); }
    void add(CString&& name, CString&& value) { items_.emplace_back(std::move(name), std::move(value)); }
    void reserve(int n) { items_.reserve(size_t(std::max(n, 0))); }
    void push(const NameValue& pair) { items_.push_back(pair); }
    void push(const CString& name, const CString& value) { add(name, value); }
    void clear() { items_.clear(); }

    // Same pairs in the same order, exact comparison.
    bool equals(const NameValueList& other) const;

    // Reads "name<separator>value" lines of a file in the system code page:
    // the name trimmed, the value without CRs and trimmed; lines without the
    // separator skipped. False when the file cannot be read.
    bool loadFile(const CString& path, const CString& separator);
    // The same over text already in memory.
    void loadText(const CString& text, const CString& separator);

protected:
    std::vector<NameValue> items_;
};
