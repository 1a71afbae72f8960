// Text conversions, URL and HTML escaping, and the payload scramblers.
//
// The escapers walk the UTF-8 bytes of the text once, deciding per byte from
// a small "stays as it is" set. The decoder collects bytes and converts them
// as UTF-8 at the end, so a multi-byte character split over several escapes
// comes out whole. The scramblers share one key and check routine.
#include "support/text_codec.h"

#include "platform/codepage.h"

namespace {

// Plain ASCII ranges, so the result does not depend on the locale and bytes of 128 or more fail
// the test.
bool isAlnum(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'); }

// The -1 for a character that is no hex digit is what urlDecode tests before it does any
// arithmetic.
int hexNibble(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// `keep` sees single UTF-8 bytes, not characters, and `hex` only sets the case of the digits. With
// the lower-case table U+00E9 becomes the bytes C3 A9 and so "%c3%a9".
template <class Keep>
CString percentEncode(std::u16string_view text, Keep keep, const char16_t* hex) {
    std::string bytes = platform::utf16ToUtf8(text);
    std::u16string out;
    // The worst case is three units per byte, so the string never regrows in the loop.
    out.reserve(bytes.size() * 3);
    for (unsigned char b : bytes) {
        if (keep(b)) {
            out += char16_t(b);
        } else if (b == '\r') {
            // CR and LF are spelled out because the lower-case table would give "%0d" and "%0a";
            // both callers get the upper-case form.
            out += u"%0D";
        } else if (b == '\n') {
            out += u"%0A";
        } else {
            out += u'%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return CString(std::move(out));
}

}  // namespace

// ---- conversions -------------------------------------------------------------

CString utf8ToWide(std::string_view utf8) { return CString(platform::utf8ToUtf16(utf8)); }

std::string wideToUtf8(std::u16string_view text) { return platform::utf16ToUtf8(text); }

std::string wideToMultiByte(std::u16string_view text, int& length) {
    std::string s = platform::utf16ToUtf8(text);
    length = int(s.size());
    return s;
}

CString multiByteToCString(std::string_view bytes) { return multiByteToCStringCp(bytes.data(), int(bytes.size())); }

CStringA toCharString(std::u16string_view text) { return CStringA(platform::utf16ToUtf8(text)); }

CString gb2312ToCString(std::string_view bytes) {
    size_t nul = bytes.find('\0');
    // The cut comes before decoding, so nothing after the zero byte can reach the converter.
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    return CString(platform::decodeCodePage(platform::kCpGbk, bytes));
}

CString multiByteToCStringCp(const char* bytes, int length) {
    // A negative length must stop here: cast to size_t it would become a huge view.
    if (!bytes || length <= 0) return CString();
    return CString(platform::decodeCodePage(platform::kCpAcp, std::string_view(bytes, size_t(length))));
}

// ---- escaping --------------------------------------------------------------------

CString urlEncode(std::u16string_view text) {
    return percentEncode(
        text, [](unsigned char b) { return isAlnum(b) || b == '.' || b == '-' || b == '_' || b == '*'; },
        u"0123456789abcdef");
}

CString urlEscape(std::u16string_view text) {
    // '%' is not in the set, so text that is already escaped is escaped again: "%20" becomes
    // "%2520".
    static constexpr std::string_view kSyntax = ".-_*/:=?~&@+;$!,()";
    return percentEncode(
        text, [](unsigned char b) { return isAlnum(b) || (b != 0 && kSyntax.find(char(b)) != std::string_view::npos); },
        u"0123456789ABCDEF");
}

// '+' is not an escape here and stays a plus sign.
CString urlDecode(std::u16string_view text) {
    // Escapes are ASCII, so they can be found in the UTF-16 text directly;
    // other characters contribute their UTF-8 bytes.
    std::string bytes;
    bytes.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // The bounds test comes first, so both digits exist when they are read; "%4" at the end of
        // the text falls through to the literal path.
        if (text[i] == u'%' && i + 2 < text.size() && hexNibble(text[i + 1]) >= 0 && hexNibble(text[i + 2]) >= 0) {
            // "%e4" gives 14 * 16 + 4 = 228, the byte E4; with "%b8%ad" after it the three bytes
            // become U+4E2D at the end.
            bytes += char(hexNibble(text[i + 1]) * 16 + hexNibble(text[i + 2]));
            i += 3;
            continue;
        }
        // Starting at i + 1 takes a literal '%' along and guarantees progress. The run is
        // converted as a whole so that a surrogate pair is not split.
        size_t j = i + 1;
        while (j < text.size() && text[j] != u'%') ++j;
        bytes += platform::utf16ToUtf8(text.substr(i, j - i));
        i = j;
    }
    return utf8ToWide(bytes);
}

CString htmlEscape(std::u16string_view text, bool escapeQuotes) {
    std::string bytes = platform::utf16ToUtf8(text);
    CString out;
    // Only source bytes are examined, so the '&' of an entity just written is not escaped again.
    for (unsigned char b : bytes) {
        switch (b) {
        case '<': out += u"&lt;"; break;
        case '>': out += u"&gt;"; break;
        case '&': out += u"&amp;"; break;
        case '"':
            if (escapeQuotes)
                out += u"&quot;";
            else
                out += u'"';
            break;
        default:
            // U+00E9 comes out as "&#195;&#169;", one reference for each of its two bytes.
            if (b >= 128)
                out.AppendFormat(u"&#%d;", int(b));
            else
                out += char16_t(b);
        }
    }
    return out;
}

// ---- scramblers --------------------------------------------------------------------

namespace {

// Kept out of static data on purpose: the key is assembled on each call.
struct ScrambleKey {
    uint8_t k[8];
    ScrambleKey() {
        const uint8_t parts[8] = {0x35, 0xA8, 0x6C, 0xF1, 0x0B, 0x92, 0x4E, 0xD7};
        // Both directions build the same key here; a change to the bytes or the mixing makes
        // existing blocks unreadable.
        for (int i = 0; i < 8; ++i) k[i] = uint8_t(parts[i] ^ (0x11 * (i + 1)));
    }
};
constexpr uint8_t kCheckStart = 0xA5;
constexpr uint8_t kTrailer0 = 0x3C;
constexpr uint8_t kTrailer1 = 0xE7;

}  // namespace

bool scrambleBlob(const uint8_t* plain, uint8_t* out, int n) {
    // An empty block is valid even with a null `plain`; it yields just the trailer, 0x99 0x42.
    if (n < 0 || !out || (n > 0 && !plain)) return false;
    ScrambleKey key;
    uint8_t check = kCheckStart;
    for (int i = 0; i < n; ++i) {
        // The check runs over plain bytes, and both reads come before the write, so `out` may be
        // the same buffer as `plain`.
        check ^= plain[i];
        out[i] = uint8_t(plain[i] ^ key.k[i & 7]);
    }
    out[n] = uint8_t(check ^ kTrailer0);
    out[n + 1] = uint8_t(check ^ kTrailer1);
    return true;
}

bool descrambleBlob(const uint8_t* block, uint8_t* out, int n) {
    // With n == 2 there is only a trailer, so `out` may be null.
    if (n < 2 || !block || (n > 2 && !out)) return false;
    ScrambleKey key;
    uint8_t check = kCheckStart;
    int m = n - 2;
    for (int i = 0; i < m; ++i) {
        out[i] = uint8_t(block[i] ^ key.k[i & 7]);
        // The check needs the restored byte, so `out` is already filled when the trailer is
        // compared.
        check ^= out[i];
    }
    return block[m] == uint8_t(check ^ kTrailer0) && block[m + 1] == uint8_t(check ^ kTrailer1);
}

CStringA scrambleText(const CStringA& text) {
    // The two extra bytes hold the trailer. Scrambled bytes can be zero, so the result must be
    // read by its length.
    std::string out(size_t(text.GetLength()) + 2, '\0');
    scrambleBlob(reinterpret_cast<const uint8_t*>(text.GetString()), reinterpret_cast<uint8_t*>(out.data()),
                 text.GetLength());
    return CStringA(std::move(out));
}
