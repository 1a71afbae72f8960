// Small string, number, colour and time helpers (see string_utils.h).
//
// The colour parser tries the "#" forms first, then the functional rgb()
// form, then the named-colour table, then (when lenient) a bare number. The
// named table keeps the program's own palette for a few names (royalblue,
// deeppink, orange, indigo, teal) that pages were tuned to.
#include "support/string_utils.h"

#include <climits>

#include "platform/clock.h"

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A negative `n` is caught before the cast to size_t, which would turn it into a huge count. Any
// `n` past the end is cut to the size, so callers can index up to the result without a check of
// their own.
size_t rangeEnd(std::u16string_view s, int n) { return n < 0 || size_t(n) > s.size() ? s.size() : size_t(n); }

// The lengths are compared first, so the loop can index `b` with the positions of `a`.
bool equalNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::asciiLower(a[i]) != platform::asciiLower(b[i])) return false;
    return true;
}

}  // namespace

int CString_removeChar(CString& s, char16_t c) { return s.Remove(c); }

void CString_trimLeftChar(CString& s, char16_t c) { s.TrimLeft(c); }

void CString_trimRightChar(CString& s, char16_t c) { s.TrimRight(c); }

bool CString_startsWith(const CString& s, std::u16string_view t) { return s.view().starts_with(t); }

bool CString_endsWith(const CString& s, std::u16string_view t) { return s.view().ends_with(t); }

int findNoCase(std::u16string_view s, std::u16string_view t) {
    if (t.size() > s.size()) return -1;
    // The bound is a sum rather than a difference, so nothing can wrap below zero. With an empty
    // `t` the inner loop matches at once and 0 is returned, even for an empty `s`.
    for (size_t i = 0; i + t.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < t.size() && platform::asciiLower(s[i + k]) == platform::asciiLower(t[k])) ++k;
        if (k == t.size()) return int(i);
    }
    return -1;
}

int wcsFindLast(std::u16string_view s, std::u16string_view t, int start) {
    // This test must come before the subtraction below, which would wrap for a `t` longer than
    // `s`.
    if (t.size() > s.size()) return -1;
    int last = int(s.size() - t.size());
    // With `s` = "abcabc" and `t` = "abc", `last` is 3. A start of 9 or -1 becomes 3 and finds 3,
    // while a start of 2 tries 2, 1 and 0 and finds 0.
    if (start < 0 || start > last) start = last;
    for (int i = start; i >= 0; --i)
        if (s.substr(size_t(i), t.size()) == t) return i;
    return -1;
}

// Each part is cut off the front of `s` in turn, so the text must match in order and leave nothing
// over. Parts "ab", null and "c" match "abc" but not "abcd", where "d" remains.
bool wcsMatchParts(const char16_t* a, const char16_t* b, const char16_t* c, std::u16string_view s) {
    for (const char16_t* part : {a, b, c}) {
        if (!part) continue;
        std::u16string_view p(part);
        if (!s.starts_with(p)) return false;
        s.remove_prefix(p.size());
    }
    return s.empty();
}

bool hasNonAscii(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= 128) return true;
    return false;
}

bool isNameChar(char16_t c) { return isAsciiLetter(c) || isDigit(c) || c == u'-' || c == u'_'; }

bool isUrlChar(char16_t c) { return isAsciiLetter(c) || isDigit(c) || c == u'.' || c == u'/' || c == u':'; }

int hexValue(char16_t c) {
    if (isDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

char16_t hexDigit(int v) {
    if (v < 0 || v >= 16) return char16_t(65535);
    return v < 10 ? char16_t(u'0' + v) : char16_t(u'A' + v - 10);
}

// Overflow drops the high digits, so the last eight decide: "123456789" gives 0x23456789. The
// result does not tell "no digits" from a real 0; callers that care test with isAllHexDigits
// first.
uint32_t parseHex(std::u16string_view s, int n) {
    uint32_t v = 0;
    size_t end = rangeEnd(s, n);
    for (size_t i = 0; i < end; ++i) {
        int d = hexValue(s[i]);
        if (d < 0) break;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

// An empty range passes because the loop never runs, so a caller that needs an actual number must
// rule out empty text itself, as parseColor does.
bool isAllDigits(std::u16string_view s, int n) {
    size_t end = rangeEnd(s, n);
    for (size_t i = 0; i < end; ++i)
        if (!isDigit(s[i])) return false;
    return true;
}

bool isAllHexDigits(std::u16string_view s, int n) {
    size_t end = rangeEnd(s, n);
    for (size_t i = 0; i < end; ++i)
        if (hexValue(s[i]) < 0) return false;
    return true;
}

int64_t wtoi64(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && platform::isSpace16(s[i])) ++i;
    bool neg = false;
    // Either sign is consumed here, but only "-" sets `neg`. A second sign is not a digit, so
    // "--5" gives 0.
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    // Accumulate as a negative number so INT64_MIN is reachable.
    int64_t v = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        int d = s[i] - u'0';
        // Tests whether v * 10 - d would drop below INT64_MIN, without computing it. Division
        // truncates toward zero, which makes the limit exact: at v = -922337203685477580 a digit 8
        // still fits and gives INT64_MIN, while for a digit 9 the limit is -922337203685477579 and
        // the value saturates.
        if (v < (INT64_MIN + d) / 10) {
            v = INT64_MIN;
            while (i < s.size() && isDigit(s[i])) ++i;
            break;
        }
        v = v * 10 - d;
    }
    if (neg) return v;
    // INT64_MIN has no positive counterpart, so negating it would overflow. It stands for every
    // positive input of 9223372036854775808 or more, which becomes INT64_MAX.
    return v == INT64_MIN ? INT64_MAX : -v;
}

// Clamping works for input of any length because wtoi64 has already saturated at the 64-bit limits
// instead of wrapping into the 32-bit range.
int32_t wtol(std::u16string_view s) {
    int64_t v = wtoi64(s);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// Starts at entry 1, so the key of entry 0 is never examined. The table must hold a null key at
// index 1 or later, or the walk runs off its end. The first of several equal keys wins.
int lookupPair(const KeyValuePair* table, std::u16string_view key) {
    for (const KeyValuePair* p = table + 1; p->key; ++p)
        if (equalNoCase(p->key, key)) return p->value;
    return table[0].value;
}

// Same table layout and default as lookupPair, but the case of the letters has to match too.
int lookupPairExact(const KeyValuePair* table, std::u16string_view key) {
    for (const KeyValuePair* p = table + 1; p->key; ++p)
        if (key == p->key) return p->value;
    return table[0].value;
}

// ---- colours ---------------------------------------------------------------

namespace {

struct NamedColor {
    std::u16string_view name;
    int rgb;
};

// Lookup order matters: "teal" stands twice and the first one wins. The
// standard names carry their CSS values (lightseagreen and darkseagreen
// included); the last seven entries are the program's own palette.
constexpr NamedColor kColors[] = {
    {u"black", 0x000000},
    {u"white", 0xFFFFFF},
    {u"red", 0xFF0000},
    {u"yellow", 0xFFFF00},
    {u"lime", 0x00FF00},
    {u"aqua", 0x00FFFF},
    {u"fuchsia", 0xFF00FF},
    {u"gray", 0x808080},
    {u"silver", 0xC0C0C0},
    {u"maroon", 0x800000},
    {u"olive", 0x808000},
    {u"green", 0x008000},
    {u"teal", 0x008080},
    {u"navy", 0x000080},
    {u"purple", 0x800080},
    {u"aliceblue", 0xF0F8FF},
    {u"antiquewhite", 0xFAEBD7},
    {u"aquamarine", 0x7FFFD4},
    {u"azure", 0xF0FFFF},
    {u"beige", 0xF5F5DC},
    {u"bisque", 0xFFE4C4},
    {u"blanchedalmond", 0xFFEBCD},
    {u"blue", 0x0000FF},
    {u"blueviolet", 0x8A2BE2},
    {u"brown", 0xA52A2A},
    {u"cadetblue", 0x5F9EA0},
    {u"chocolate", 0xD2691E},
    {u"coral", 0xFF7F50},
    {u"cornflowerblue", 0x6495ED},
    {u"crimson", 0xDC143C},
    {u"cyan", 0x00FFFF},
    {u"darkblue", 0x00008B},
    {u"darkcyan", 0x008B8B},
    {u"darkgray", 0xA9A9A9},
    {u"darkgreen", 0x006400},
    {u"darkolivegreen", 0x556B2F},
    {u"darkorange", 0xFF8C00},
    {u"darkred", 0x8B0000},
    {u"darksalmon", 0xE9967A},
    {u"darkseagreen", 0x8FBC8F},
    {u"gold", 0xFFD700},
    {u"greenyellow", 0xADFF2F},
    {u"lightblue", 0xADD8E6},
    {u"lightcoral", 0xF08080},
    {u"lightcyan", 0xE0FFFF},
    {u"lightgreen", 0x90EE90},
    {u"lightgrey", 0xD3D3D3},
    {u"lightpink", 0xFFB6C1},
    {u"lightsalmon", 0xFFA07A},
    {u"lightseagreen", 0x20B2AA},
    {u"lightyellow", 0xFFFFE0},
    {u"magenta", 0xFF00FF},
    {u"pink", 0xFFC0CB},
    {u"salmon", 0xFA8072},
    {u"skyblue", 0x87CEEB},
    {u"springgreen", 0x00FF7F},
    {u"yellowgreen", 0x9ACD32},
    {u"royalblue", 0x3366CC},
    {u"deeppink", 0xFF0099},
    {u"teal", 0x009999},
    {u"orange", 0xFF9900},
    {u"indigo", 0x330099},
    {u"buttonface", 0xCCCCCC},
    // Transparent paints nothing: it is "no colour", not white.
    {u"transparent", -1},
};

// rgb(r, g, b): each number as `_wtol` reads it, reduced to its low 8 bits.
// Missing punctuation gives -1 rather than reading outside the text.
int parseRgbFunction(std::u16string_view s) {
    // Each search starts just after the previous hit, so the four positions are in rising order
    // and the lengths taken below cannot go negative. Text before "(" is not checked here;
    // parseColor has tested the first three letters.
    size_t open = s.find(u'(');
    if (open == std::u16string_view::npos) return -1;
    size_t c1 = s.find(u',', open + 1);
    if (c1 == std::u16string_view::npos) return -1;
    size_t c2 = s.find(u',', c1 + 1);
    if (c2 == std::u16string_view::npos) return -1;
    size_t close = s.find(u')', c2 + 1);
    if (close == std::u16string_view::npos) return -1;
    // Masking keeps each channel inside its own byte of the result: 300 becomes 44 and -1 becomes
    // 255.
    int r = int(wtoi64(s.substr(open + 1, c1 - open - 1)) & 0xFF);
    int g = int(wtoi64(s.substr(c1 + 1, c2 - c1 - 1)) & 0xFF);
    // A further comma before ")" stays in this last piece, where wtoi64 stops at it.
    // "rgba(1,2,3,0.5)" therefore gives 0x010203.
    int b = int(wtoi64(s.substr(c2 + 1, close - c2 - 1)) & 0xFF);
    return (r << 16) | (g << 8) | b;
}

}  // namespace

// The forms are tried in a fixed order, and text that starts like a "#" or rgb form gets its
// answer there, without falling through to the names or the bare numbers.
int parseColor(std::u16string_view s, bool lenient) {
    if (s.empty()) return -1;
    if (s[0] == u'#') {
        if (s.size() == 4) {
            // A non-digit counts as -1, whose byte x 17 is 0xEF.
            int v = 0;
            // Multiplying by 17 doubles a hex digit (0x8 becomes 0x88), so "#f80" gives 0xFF8800.
            for (size_t i = 1; i < 4; ++i) v = (v << 8) | ((hexValue(s[i]) * 17) & 0xFF);
            return v;
        }
        // Six digits fill 24 bits at most, so the result cannot turn negative. parseHex stops at
        // the first other character: "#12zzzz" gives 0x000012.
        if (s.size() == 7) return int(parseHex(s.substr(1), 6));
        return -1;  // a bare number never starts with "#"
    }
    // The length test comes first and makes the three index reads valid.
    if (s.size() > 6 && platform::asciiLower(s[0]) == u'r' && platform::asciiLower(s[1]) == u'g' &&
        platform::asciiLower(s[2]) == u'b')
        return parseRgbFunction(s);
    // The first equal name is returned, so the order of the table is part of the behaviour.
    for (const NamedColor& c : kColors)
        if (equalNoCase(c.name, s)) return c.rgb;
    if (lenient) {
        // Decimal is tried before hexadecimal, since plain digits would pass both tests: "100" is
        // decimal 100 (0x64), while "1a0" is 0x1A0. The mask keeps results within 24 bits, so none
        // can be mistaken for -1.
        if (isAllDigits(s)) return int(wtoi64(s) & 0xFFFFFF);
        if (isAllHexDigits(s)) return int(parseHex(s) & 0xFFFFFF);
    }
    return -1;
}

// ---- sizes, durations, ranges ----------------------------------------------

void formatDuration(int64_t ms, CString& out) {
    // Minutes and seconds are reduced modulo 60, but hours are not, so they keep growing past 24.
    // 3661500 ms is 1 hour, 61 % 60 = 1 minute and 3661 % 60 = 1 second; the half second is
    // dropped.
    out.Format(u"%2.2d:%2.2d:%2.2d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
}

void formatByteSize(int64_t n, CString& out) {
    // The limits are inclusive, so exactly 1024 still prints as bytes and 1048576 as 1024.0K,
    // while 1536 gives 1.5K.
    if (n <= 1024)
        out.Format(u"%dB", n);
    else if (n <= 1048576)
        out.Format(u"%3.1fK", double(n) / 1024);
    else if (n <= 1073741824)
        out.Format(u"%3.2fM", double(n) / 1048576);
    else
        out.Format(u"%3.2fG", double(n) / 1073741824);
}

CString formatByteSize(int64_t n) {
    CString s;
    formatByteSize(n, s);
    return s;
}

bool parseContentRange(ByteRange& range, std::u16string_view header) {
    zeroTriple(range);
    if (header.empty()) return false;
    size_t p = header.find(u"bytes");
    std::u16string_view rest = header;
    if (p != std::u16string_view::npos) {
        rest = header.substr(p + 5);
        if (!rest.empty()) rest.remove_prefix(1);  // the blank after "bytes"
    }
    size_t dash = rest.find(u'-');
    // The "/" is looked for after the dash, which keeps the length computed for `last` from going
    // negative.
    size_t slash = rest.find(u'/', dash == std::u16string_view::npos ? 0 : dash + 1);
    // Filled before the check for a missing dash, so `first` is set even when the function returns
    // false.
    range.first = wtoi64(rest.substr(0, dash));
    if (dash == std::u16string_view::npos) return false;
    range.last = wtoi64(
        rest.substr(dash + 1, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - dash - 1));
    if (slash == std::u16string_view::npos) return false;
    range.total = wtoi64(rest.substr(slash + 1));
    return true;
}

// ---- numbers -----------------------------------------------------------------

int pointDistance(int x1, int y1, int x2, int y2) {
    // Converting to double before subtracting keeps the differences from overflowing int.
    double dx = double(x1) - x2, dy = double(y1) - y2;
    return int(std::sqrt(dx * dx + dy * dy));
}

// Works on an unsigned copy and fills from the last byte to the first, so the result does not
// depend on the machine's byte order. 258 puts 1 in out[6] and 2 in out[7].
void int64ToNetworkOrder(uint8_t out[8], int64_t value) {
    uint64_t v = uint64_t(value);
    for (int i = 7; i >= 0; --i) {
        out[i] = uint8_t(v & 0xFF);
        v >>= 8;
    }
}

uint32_t fnv1aHash(const void* bytes, size_t n, uint32_t seed) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = seed;
    // The XOR has to come before the multiplication; the other order is a different hash (FNV-1).
    // Zero bytes return the seed, and passing one result as the next seed hashes several pieces as
    // if they were joined.
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// ---- time ----------------------------------------------------------------------

int dayNumber() {
    platform::LocalTime t = platform::localTime();
    // Differences are approximate: 31 December counts 360 + 31 = 391 within its year, and the next
    // day 365 + 31 = 396, a step of five.
    return (t.year - 2000) * 365 + t.month * 30 + t.day;
}

uint32_t secondsStamp() { return uint32_t(platform::epochSeconds()); }

// Only the last dot counts: "a.tar.gz" gives "gz", and a name ending in a dot gives empty text.
CString fileExtension(const CString& s) {
    int dot = s.ReverseFind(u'.');
    return dot < 0 ? s : s.Mid(dot + 1);
}

// A dot at index 0 is treated like no dot, so ".profile" gives empty text rather than a name.
CString stripExtension(const CString& s) {
    int dot = s.ReverseFind(u'.');
    return dot <= 0 ? CString() : s.Left(dot);
}

CString oneLineText(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        // This test must precede the control check below, which would drop most of these
        // characters and join the words on either side.
        if (c == u'\r' || c == u'\n' || c == u'\t' || c == 0x2028 || c == 0x2029 || c == 0x85) {
            // Adds no blank at the start or after another one, so "a\r\nb" becomes "a b". Blanks
            // that stand in the text itself are copied as they are.
            if (!out.empty() && out.back() != u' ') out += u' ';
            continue;
        }
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        const bool bidi =
            c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (control || bidi) continue;
        out += c;
    }
    CString text(out);
    text.Trim();
    return text;
}
