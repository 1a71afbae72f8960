// Small string, number, colour and time helpers shared by the whole engine.
//
// Everything here is a stateless free function over CString (UTF-16) or
// plain numbers. Case folding is ASCII only. Number parsing follows the
// runtime's wide `_wtol` habit (leading blanks, optional sign, digits, 0 when
// there are none) but saturates instead of overflowing. Colours are 24-bit
// 0xRRGGBB values with -1 meaning "none".
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string_view>

#include "platform/cstring.h"

// ---- strings -------------------------------------------------------------

// Removes every `c`; answers how many were removed.
int CString_removeChar(CString& s, char16_t c);
void CString_trimLeftChar(CString& s, char16_t c);
void CString_trimRightChar(CString& s, char16_t c);
// Exact prefix / suffix tests; false when the part is longer than the text.
bool CString_startsWith(const CString& s, std::u16string_view t);
bool CString_endsWith(const CString& s, std::u16string_view t);

// The text after the last '.', or the whole text when it has none.
CString fileExtension(const CString& s);
// The text before the last '.'; empty when there is no '.' or it is the
// first character.
CString stripExtension(const CString& s);

// First index of `t` in `s`, ASCII letters compared without case (other
// characters only match themselves); -1 when none. An empty `t` is at 0.
int findNoCase(std::u16string_view s, std::u16string_view t);
// Last index at or before `start` where `t` occurs; a `start` below 0 or past
// the last possible index means the last possible index. -1 when none.
int wcsFindLast(std::u16string_view s, std::u16string_view t, int start);
// `s` equals the concatenation of the parts that are not null.
bool wcsMatchParts(const char16_t* a, const char16_t* b, const char16_t* c, std::u16string_view s);

bool hasNonAscii(std::u16string_view s);
// Text someone else wrote (a page, a server, a descriptor) for a line of
// one of the program's boxes: line breaks and tabs become blanks, other
// control characters and the bidirectional controls (which would turn the
// rest of the line around) are left out, and blanks at the ends trimmed.
CString oneLineText(std::u16string_view s);
// ASCII letter, digit, '-' or '_'.
bool isNameChar(char16_t c);
// ASCII letter, digit, '.', '/' or ':'.
bool isUrlChar(char16_t c);
// 0-15 for a hexadecimal digit of either case, else -1.
int hexValue(char16_t c);
// '0'-'9', 'A'-'F'; 65535 for 16 or more (and for negatives).
char16_t hexDigit(int v);
// Value of the leading hex digits among the first n characters (n < 0: the
// whole string); stops at the first other character; 32-bit, wrapping.
uint32_t parseHex(std::u16string_view s, int n = -1);
// All of the first n characters (n < 0: all) are digits; true when empty.
bool isAllDigits(std::u16string_view s, int n = -1);
bool isAllHexDigits(std::u16string_view s, int n = -1);

// The wide `_wtol` rule: leading white space, optional sign, decimal digits;
// 0 when there are no digits. Out-of-range values saturate.
int64_t wtoi64(std::u16string_view s);
int32_t wtol(std::u16string_view s);

// A (key, value) table: entry 0's value is the default, the entries from 1 on
// are looked up, and a null key ends the table.
struct KeyValuePair {
    const char16_t* key;
    int value;
};
// ASCII case-insensitive lookup; the default when the key is not listed.
int lookupPair(const KeyValuePair* table, std::u16string_view key);
int lookupPairExact(const KeyValuePair* table, std::u16string_view key);

// ---- colours, sizes, durations, ranges -----------------------------------

// "#rgb", "#rrggbb", "rgb(r, g, b)", the named colours; with `lenient` also a
// bare decimal or hexadecimal number. Gives 0xRRGGBB or -1 (no colour; also
// for "transparent", which must not paint).
int parseColor(std::u16string_view s, bool lenient = false);

// "%2.2d:%2.2d:%2.2d" of hours, minutes and seconds. The argument is in
// MILLISECONDS (callers holding seconds multiply by 1000).
void formatDuration(int64_t ms, CString& out);
// "%dB" up to 1024, "%3.1fK" up to 1 MiB, "%3.2fM" up to 1 GiB, "%3.2fG".
void formatByteSize(int64_t n, CString& out);
CString formatByteSize(int64_t n);

// A byte range as a Content-Range header gives it: first and last byte and
// the total length. 64-bit: downloads pass 2 GiB.
struct ByteRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t total = 0;
};
inline void zeroTriple(ByteRange& r) { r = ByteRange{}; }
// Parses "bytes a-b/c". Every part that is present is filled, missing ones
// stay 0; false for an empty header or when "-" or "/" is missing.
bool parseContentRange(ByteRange& range, std::u16string_view header);

// ---- numbers and geometry ------------------------------------------------

template <class P>
int absDiffX(const P& p, const P& q) {
    return p.x > q.x ? int(p.x - q.x) : int(q.x - p.x);
}
template <class P>
int absDiffY(const P& p, const P& q) {
    return p.y > q.y ? int(p.y - q.y) : int(q.y - p.y);
}
// Euclidean distance, truncated.
int pointDistance(int x1, int y1, int x2, int y2);
// The closed ranges [a, b] and [c, d] share a point.
inline bool rangesOverlap(int a, int b, int c, int d) { return a <= d && c <= b; }
inline bool absGreaterEq(int a, int b) { return std::llabs(a) >= std::llabs(b); }
inline bool absGreaterEqF(double a, double b) { return std::fabs(a) >= std::fabs(b); }

// A 64-bit value kept as two 32-bit words, as some stored records hold it.
struct Int64Words {
    uint32_t low = 0;
    uint32_t high = 0;
};
inline void int64FromInt32(Int64Words& w, int32_t v) {
    w.low = uint32_t(v);
    w.high = v < 0 ? 0xFFFFFFFFu : 0;
}
inline void int64FromUInt32(Int64Words& w, uint32_t v) {
    w.low = v;
    w.high = 0;
}
inline void int64SetMinusOne(Int64Words& w) { w.low = w.high = 0xFFFFFFFFu; }
// Most significant byte first.
void int64ToNetworkOrder(uint8_t out[8], int64_t value);

// FNV-1a over the bytes from `seed` (the standard basis is 0x811C9DC5).
uint32_t fnv1aHash(const void* bytes, size_t n, uint32_t seed);

// ---- time ----------------------------------------------------------------

// (year - 2000) x 365 + month x 30 + day of the local date. Rough (the 31st
// and the next 1st share a number); only used for "days since" checks.
int dayNumber();
// Seconds since 1970 UTC, as an unsigned 32-bit word: monotonic across month
// ends and time-zone changes, so ages (now - then) are never negative.
uint32_t secondsStamp();
