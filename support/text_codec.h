// Text conversions, URL and HTML escaping, and the payload scramblers.
//
// Wide text (UTF-16) is converted to UTF-8 for the network and files, from
// code page 936 for GB2312 pages, and from the system code page (UTF-8 on
// Linux) for plain files; every result is a value, never a shared pointer.
// Percent-encoding works on the UTF-8 bytes of the text. The scramblers XOR
// a block with an 8-byte key and append a 2-byte check trailer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cstring.h"

// ---- conversions -----------------------------------------------------------

// UTF-8 to wide; bad sequences become U+FFFD. Empty in, empty out.
CString utf8ToWide(std::string_view utf8);
// Wide to UTF-8; lone surrogates become U+FFFD.
std::string wideToUtf8(std::u16string_view text);
// The same, with the byte count (0 for an empty result).
std::string wideToMultiByte(std::u16string_view text, int& length);
// Bytes of the system code page (UTF-8 here) to wide text. The device's two
// readings of this name (UTF-8, the system code page) are the same on Linux.
CString multiByteToCString(std::string_view bytes);
// The UTF-8 bytes of a wide string.
CStringA toCharString(std::u16string_view text);
// Code page 936 (GB2312/GBK) bytes to wide text; bytes after a zero byte are
// ignored. Unconvertible pairs become U+FFFD.
CString gb2312ToCString(std::string_view bytes);
// `length` bytes of the system code page to wide text; 0 or less: empty.
CString multiByteToCStringCp(const char* bytes, int length);

// An 8-bit string that raw bytes are appended to.
class CharBuffer {
public:
    void append(const void* bytes, int n) {
        if (bytes && n > 0) s_.append(static_cast<const char*>(bytes), size_t(n));
    }
    void append(std::string_view s) { s_.append(s); }
    const char* data() const { return s_.c_str(); }
    int size() const { return int(s_.size()); }
    const std::string& str() const { return s_; }
    void clear() { s_.clear(); }

private:
    std::string s_;
};
inline void CStringA_appendChar(CStringA& s, char c) { s += c; }

// ---- escaping ----------------------------------------------------------------

// Percent-encodes every UTF-8 byte except A-Z a-z 0-9 . - _ *, as "%xx" with
// lower-case hex; CR and LF become "%0D" and "%0A". A space is "%20".
CString urlEncode(std::u16string_view text);
// The form-field name for the same encoding (line breaks as "%0D"/"%0A").
inline CString urlEncodeForm(std::u16string_view text) { return urlEncode(text); }
// Like urlEncode but keeps URL syntax (/ : = ? ~ & @ + ; $ ! , ( ) too), with
// upper-case hex: makes a whole address safe to send.
CString urlEscape(std::u16string_view text);
// Decodes "%hh" escapes (a "%" without two hex digits stays literal) and
// reads the bytes as UTF-8. A "%00" stays in the text as U+0000 rather than
// cutting off what follows.
CString urlDecode(std::u16string_view text);
// "<" ">" "&" (and '"' when escapeQuotes) as entities; every UTF-8 byte of
// 128 or more as "&#NNN;" (one reference per byte, as the service expects).
CString htmlEscape(std::u16string_view text, bool escapeQuotes);

// ---- scramblers -----------------------------------------------------------------

// Writes n scrambled bytes and the 2-byte trailer: `out` holds n + 2 bytes.
bool scrambleBlob(const uint8_t* plain, uint8_t* out, int n);
// `n` is the block length including the trailer; writes n - 2 plain bytes.
// False when n < 2 or the trailer does not match (then `out` is garbage).
bool descrambleBlob(const uint8_t* block, uint8_t* out, int n);
// The scrambled bytes of an 8-bit string followed by the trailer.
CStringA scrambleText(const CStringA& text);
