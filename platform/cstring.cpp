/*
 * Decodes and encodes UTF-8 and carries out the searching, cutting and editing operations of the
 * two string classes. The conversion functions work on standard strings, and fromUtf8 and toUtf8
 * wrap them for CString. Two templates hold the index rules for both classes: clampedMid cuts a
 * piece, and findIn turns a search result into an int. Cutting returns a new string, while editing
 * and case changes alter the object's own s_, and several of them return the object so that calls
 * can be chained. Positions and lengths count code units or bytes, not characters.
 */
#include "platform/cstring.h"
#include "platform/utf8.h"

#include <algorithm>

namespace platform {

// The input size is enough to reserve: each pass adds one unit for at least one byte consumed, or
// two units for a four-byte sequence.
std::u16string utf8ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0, n = in.size();
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0, min = 0;
        // The lead ranges leave out C0 and C1, which could only begin overlong forms, and F5
        // upwards, which would exceed U+10FFFF. These bytes and stray continuation bytes keep len
        // at 0 and cost one U+FFFD each.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            min = 0x10000;
        }
        if (len == 0) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        int k = 1;
        for (; k < len && i + size_t(k) < n; ++k) {
            unsigned char t = static_cast<unsigned char>(in[i + size_t(k)]);
            if ((t & 0xC0) != 0x80) break;
            cp = (cp << 6) | (t & 0x3F);
        }
        // A short k means the sequence broke off: E2 82 41 stops at k = 2, gives one U+FFFD, and
        // 41 is then read as "A". The other tests reject complete sequences that are overlong (E0
        // 80 80 gives 0, below min 0x800), too large or encode a surrogate (ED A0 80 gives D800).
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement for the maximal bad prefix, then resync on the
            // byte that broke the sequence.
            out += u'\uFFFD';
            i += size_t(std::max(k, 1));
            continue;
        }
        // Beyond the 16-bit range a surrogate pair is needed: U+1F600 less 0x10000 is F600, whose
        // top ten bits give D83D and low ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += size_t(len);
    }
    return out;
}

// Adds to what out already holds. A surrogate pair is joined only within one call, so halves
// passed in separate calls each become U+FFFD.
void appendUtf8(std::string& out, std::u16string_view in) {
    out.reserve(out.size() + in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // The length test comes before in[i + 1] is read, so a high surrogate at the end of the
        // input falls to the next branch and is replaced. The extra ++i skips the low half just
        // used.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

std::string utf16ToUtf8(std::u16string_view in) {
    std::string out;
    appendUtf8(out, in);
    return out;
}

}  // namespace platform

namespace {

// first is brought into 0..len before n is limited, so len - first cannot be negative and first +
// n is never computed, which could overflow. On "abcdef", first 4 and n 10 give "ef"; a negative
// first becomes 0 without shortening n.
template <class S>
S clampedMid(const S& s, int first, int n) {
    int len = int(s.size());
    if (first < 0) first = 0;
    if (first > len) first = len;
    if (n < 0) n = 0;
    if (n > len - first) n = len - first;
    return s.substr(size_t(first), size_t(n));
}

// A start equal to the length is allowed, so an empty sub is found there; a start outside
// 0..length gives -1.
template <class S, class V>
int findIn(const S& s, V sub, int start) {
    if (start < 0 || start > int(s.size())) return -1;
    size_t p = s.find(sub, size_t(start));
    return p == S::npos ? -1 : int(p);
}

}  // namespace

CString CString::fromUtf8(std::string_view utf8) { return CString(platform::utf8ToUtf16(utf8)); }
std::string CString::toUtf8() const { return platform::utf16ToUtf8(s_); }
CString CString::fromLatin1(std::string_view bytes) {
    std::u16string s;
    s.reserve(bytes.size());
    // The unsigned loop variable keeps byte E9 as U+00E9; a signed char would be sign-extended to
    // FFE9.
    for (unsigned char c : bytes) s += char16_t(c);
    return CString(std::move(s));
}

CString CString::Left(int n) const { return clampedMid(s_, 0, n); }
CString CString::Right(int n) const {
    n = std::clamp(n, 0, GetLength());
    return clampedMid(s_, GetLength() - n, n);
}
CString CString::Mid(int first) const { return clampedMid(s_, first, GetLength()); }
CString CString::Mid(int first, int n) const { return clampedMid(s_, first, n); }
// Only ever shortens: a negative or too large len leaves the text as it is, whereas Left with a
// negative count gives an empty string.
void CString::Truncate(int len) {
    if (len >= 0 && len < GetLength()) s_.resize(size_t(len));
}

int CString::Find(char16_t c, int start) const { return findIn(s_, c, start); }
int CString::Find(std::u16string_view sub, int start) const { return findIn(s_, sub, start); }
int CString::ReverseFind(char16_t c) const {
    size_t p = s_.rfind(c);
    return p == std::u16string::npos ? -1 : int(p);
}
// Gives the earliest position in the text holding any of the characters; their order in chars does
// not matter.
int CString::FindOneOf(std::u16string_view chars) const {
    size_t p = s_.find_first_of(chars);
    return p == std::u16string::npos ? -1 : int(p);
}

int CString::Insert(int index, char16_t c) { return Insert(index, std::u16string_view(&c, 1)); }
// Returns the new length. Since s_ stays untouched until the result is complete, text may be a
// view into this same string.
int CString::Insert(int index, std::u16string_view text) {
    index = std::clamp(index, 0, GetLength());
    // Built in a fresh string: an in-place insert trips a false -Wrestrict
    // in GCC 12 at -O3.
    std::u16string r;
    r.reserve(s_.size() + text.size());
    r.append(s_, 0, size_t(index)).append(text).append(s_, size_t(index));
    s_ = std::move(r);
    return GetLength();
}
int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    // The count is cut to what remains after index, so a large count deletes to the end. An index
    // at or past the end, or a count below 1, changes nothing.
    if (index < GetLength() && count > 0) s_.erase(size_t(index), size_t(std::min(count, GetLength() - index)));
    return GetLength();
}
int CString::Remove(char16_t c) {
    size_t before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
    return int(before - s_.size());
}
int CString::Replace(char16_t from, char16_t to) {
    int n = 0;
    for (auto& c : s_)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}
// Matches are taken left to right without overlap, and inserted text is not searched again:
// replacing "aa" by "b" in "aaa" gives "ba" and returns 1. An empty from must be refused, as it
// would match at i forever without advancing.
int CString::Replace(std::u16string_view from, std::u16string_view to) {
    if (from.empty()) return 0;
    int n = 0;
    std::u16string out;
    size_t i = 0;
    for (size_t p; (p = s_.find(from, i)) != std::u16string::npos; i = p + from.size(), ++n) {
        out.append(s_, i, p - i);
        out.append(to);
    }
    if (n) {
        out.append(s_, i);
        s_ = std::move(out);
    }
    return n;
}

CString& CString::MakeLower() {
    for (auto& c : s_) c = platform::asciiLower(c);
    return *this;
}
CString& CString::MakeUpper() {
    for (auto& c : s_) c = platform::asciiUpper(c);
    return *this;
}
CString& CString::MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
}
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && platform::isSpace16(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}
CString& CString::TrimRight() {
    while (!s_.empty() && platform::isSpace16(s_.back())) s_.pop_back();
    return *this;
}
CString& CString::Trim(char16_t c) { return TrimRight(c).TrimLeft(c); }
CString& CString::TrimLeft(char16_t c) {
    size_t i = 0;
    while (i < s_.size() && s_[i] == c) ++i;
    s_.erase(0, i);
    return *this;
}
CString& CString::TrimRight(char16_t c) {
    while (!s_.empty() && s_.back() == c) s_.pop_back();
    return *this;
}

int CString::Compare(std::u16string_view other) const {
    int r = view().compare(other);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}
// Units are compared after lowering, so "_" (5F) sorts before "Z", which counts as 7A. If one text
// is the beginning of the other, the shorter sorts first.
int CString::CompareNoCase(std::u16string_view o) const {
    size_t n = std::min(s_.size(), o.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t a = platform::asciiLower(s_[i]), b = platform::asciiLower(o[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return s_.size() == o.size() ? 0 : s_.size() < o.size() ? -1 : 1;
}
bool CString::StartsWithNoCase(std::u16string_view prefix) const {
    // The size test must come first: substr would quietly clip to a shorter text.
    return s_.size() >= prefix.size() && CString(view().substr(0, prefix.size())).CompareNoCase(prefix) == 0;
}

CStringA CStringA::Left(int n) const { return clampedMid(s_, 0, n); }
CStringA CStringA::Right(int n) const {
    n = std::clamp(n, 0, GetLength());
    return clampedMid(s_, GetLength() - n, n);
}
CStringA CStringA::Mid(int first) const { return clampedMid(s_, first, GetLength()); }
CStringA CStringA::Mid(int first, int n) const { return clampedMid(s_, first, n); }
int CStringA::Find(char c, int start) const { return findIn(s_, c, start); }
int CStringA::Find(std::string_view sub, int start) const { return findIn(s_, sub, start); }
int CStringA::ReverseFind(char c) const {
    size_t p = s_.rfind(c);
    return p == std::string::npos ? -1 : int(p);
}
CStringA& CStringA::MakeLower() {
    // Bytes outside A to Z stay as they are, so multi-byte UTF-8 sequences survive.
    for (auto& c : s_)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return *this;
}
CStringA& CStringA::MakeUpper() {
    for (auto& c : s_)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return *this;
}
CStringA& CStringA::Trim() {
    auto sp = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
    while (!s_.empty() && sp(s_.back())) s_.pop_back();
    size_t i = 0;
    while (i < s_.size() && sp(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}
int CStringA::CompareNoCase(std::string_view o) const {
    size_t n = std::min(s_.size(), o.size());
    for (size_t i = 0; i < n; ++i) {
        // Unsigned values make bytes from 80 upwards sort after ASCII, whether or not plain char
        // is signed.
        unsigned char a = static_cast<unsigned char>(s_[i]), b = static_cast<unsigned char>(o[i]);
        if (a >= 'A' && a <= 'Z') a += 32;
        if (b >= 'A' && b <= 'Z') b += 32;
        if (a != b) return a < b ? -1 : 1;
    }
    return s_.size() == o.size() ? 0 : s_.size() < o.size() ? -1 : 1;
}
