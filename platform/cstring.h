// The engine's string types.
//
// CString is text as UTF-16 code units (char16_t; wchar_t is 32-bit here),
// the string type of every engine interface. CStringA holds bytes: wire data,
// 8-bit text, UTF-8. Both keep the familiar operations with their forgiving
// rules: Left/Mid/Right clamp out-of-range arguments instead of failing, Find
// returns -1 when nothing is found, and case folding is ASCII only (enough for
// protocol words, charset names and URL schemes).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/format.h"

class CString {
public:
    CString() = default;
    CString(const char16_t* s) : s_(s ? s : u"") {}
    CString(const char16_t* s, int len) : s_(s && len > 0 ? std::u16string(s, size_t(len)) : std::u16string()) {}
    CString(std::u16string s) : s_(std::move(s)) {}
    CString(std::u16string_view s) : s_(s) {}
    CString(char16_t ch, int repeat) : s_(repeat > 0 ? size_t(repeat) : 0, ch) {}
    explicit CString(char16_t ch) : s_(1, ch) {}

    // Conversions from UTF-8 (bad sequences become U+FFFD) and to UTF-8
    // (lone surrogates become U+FFFD).
    static CString fromUtf8(std::string_view utf8);
    std::string toUtf8() const;
    // ASCII-only literal helper for tests and fixed protocol words: every
    // byte becomes the code unit of the same value (Latin-1).
    static CString fromLatin1(std::string_view bytes);

    int GetLength() const { return int(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    const char16_t* GetString() const { return s_.c_str(); }
    const char16_t* c_str() const { return s_.c_str(); }
    const std::u16string& str() const { return s_; }
    std::u16string& str() { return s_; }
    std::u16string_view view() const { return s_; }

    // Out-of-range indexes give 0 rather than undefined behaviour.
    char16_t GetAt(int i) const { return i >= 0 && i < GetLength() ? s_[size_t(i)] : 0; }
    char16_t operator[](int i) const { return GetAt(i); }
    void SetAt(int i, char16_t c) {
        if (i >= 0 && i < GetLength()) s_[size_t(i)] = c;
    }

    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int n) const;
    void Truncate(int len);

    int Find(char16_t c, int start = 0) const;
    int Find(std::u16string_view sub, int start = 0) const;
    int Find(const CString& sub, int start = 0) const { return Find(sub.view(), start); }
    int Find(const char16_t* sub, int start = 0) const { return Find(std::u16string_view(sub ? sub : u""), start); }
    int ReverseFind(char16_t c) const;
    int FindOneOf(std::u16string_view chars) const;

    int Insert(int index, char16_t c);
    int Insert(int index, std::u16string_view text);
    int Delete(int index, int count = 1);
    int Remove(char16_t c);  // returns how many were removed
    int Replace(char16_t from, char16_t to);
    int Replace(std::u16string_view from, std::u16string_view to);

    CString& MakeLower();
    CString& MakeUpper();
    CString& MakeReverse();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(char16_t c);
    CString& TrimLeft(char16_t c);
    CString& TrimRight(char16_t c);

    int Compare(std::u16string_view other) const;
    int CompareNoCase(std::u16string_view other) const;
    bool StartsWith(std::u16string_view prefix) const { return view().starts_with(prefix); }
    bool StartsWithNoCase(std::u16string_view prefix) const;
    bool EndsWith(std::u16string_view suffix) const { return view().ends_with(suffix); }

    template <class... A>
    void Format(const char16_t* pattern, const A&... args) {
        s_.clear();
        platform::formatWide(s_, pattern ? pattern : u"", {platform::FmtArg(args)...});
    }
    template <class... A>
    void AppendFormat(const char16_t* pattern, const A&... args) {
        platform::formatWide(s_, pattern ? pattern : u"", {platform::FmtArg(args)...});
    }
    template <class... A>
    static CString formatted(const char16_t* pattern, const A&... args) {
        CString s;
        s.AppendFormat(pattern, args...);
        return s;
    }

    CString& operator+=(const CString& o) {
        s_ += o.s_;
        return *this;
    }
    CString& operator+=(const char16_t* o) {
        if (o) s_ += o;
        return *this;
    }
    CString& operator+=(char16_t c) {
        s_ += c;
        return *this;
    }
    CString& operator+=(std::u16string_view o) {
        s_ += o;
        return *this;
    }

    friend CString operator+(CString a, const CString& b) {
        a += b;
        return a;
    }
    friend CString operator+(CString a, const char16_t* b) {
        a += b;
        return a;
    }
    friend CString operator+(const char16_t* a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(CString a, char16_t b) {
        a += b;
        return a;
    }
    friend CString operator+(char16_t a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }

    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.s_ == (b ? b : u""); }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.s_ <=> b.s_; }

private:
    std::u16string s_;
};

// A byte string with the same habits as CString.
class CStringA {
public:
    CStringA() = default;
    CStringA(const char* s) : s_(s ? s : "") {}
    CStringA(const char* s, int len) : s_(s && len > 0 ? std::string(s, size_t(len)) : std::string()) {}
    CStringA(std::string s) : s_(std::move(s)) {}
    CStringA(std::string_view s) : s_(s) {}

    int GetLength() const { return int(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    const char* GetString() const { return s_.c_str(); }
    const char* c_str() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    std::string& str() { return s_; }
    std::string_view view() const { return s_; }
    char GetAt(int i) const { return i >= 0 && i < GetLength() ? s_[size_t(i)] : 0; }
    char operator[](int i) const { return GetAt(i); }

    CStringA Left(int n) const;
    CStringA Right(int n) const;
    CStringA Mid(int first) const;
    CStringA Mid(int first, int n) const;
    int Find(char c, int start = 0) const;
    int Find(std::string_view sub, int start = 0) const;
    int ReverseFind(char c) const;
    CStringA& MakeLower();
    CStringA& MakeUpper();
    CStringA& Trim();
    int CompareNoCase(std::string_view other) const;

    template <class... A>
    void Format(const char* pattern, const A&... args) {
        s_.clear();
        platform::formatNarrow(s_, pattern ? pattern : "", {platform::FmtArg(args)...});
    }
    template <class... A>
    void AppendFormat(const char* pattern, const A&... args) {
        platform::formatNarrow(s_, pattern ? pattern : "", {platform::FmtArg(args)...});
    }

    CStringA& operator+=(const CStringA& o) {
        s_ += o.s_;
        return *this;
    }
    CStringA& operator+=(const char* o) {
        if (o) s_ += o;
        return *this;
    }
    CStringA& operator+=(char c) {
        s_ += c;
        return *this;
    }
    CStringA& operator+=(std::string_view o) {
        s_ += o;
        return *this;
    }
    friend CStringA operator+(CStringA a, const CStringA& b) {
        a += b;
        return a;
    }
    friend CStringA operator+(CStringA a, const char* b) {
        a += b;
        return a;
    }
    friend bool operator==(const CStringA& a, const CStringA& b) { return a.s_ == b.s_; }
    friend bool operator==(const CStringA& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend std::strong_ordering operator<=>(const CStringA& a, const CStringA& b) { return a.s_ <=> b.s_; }

private:
    std::string s_;
};

namespace platform {

// Encoding helpers shared by the string types and the code-page layer.
// Decoding never fails: malformed input yields U+FFFD per bad sequence.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

inline char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
inline char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
// White space as the string class trims it: space, tab, CR, LF, VT, FF.
inline bool isSpace16(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

}  // namespace platform

// Wide text to and from code for tests and logs: a CString prints as UTF-8.
#include <ostream>
inline std::ostream& operator<<(std::ostream& os, const CString& s) { return os << s.toUtf8(); }
inline std::ostream& operator<<(std::ostream& os, const CStringA& s) { return os << s.str(); }
