// Code page conversions: UTF-8 (65001), GBK (936) and the system code page.
//
// The system code page (CP_ACP) is UTF-8 on Linux: file names, the locale and
// the program's own text files are UTF-8 here, so 8-bit "system" text is read
// and written as UTF-8 rather than GBK. Code page 936 is our own table, equal
// to glibc iconv "CP936" on every pair it defines (0x80 is U+20AC).
//
// Conversions never fail on bad input: a byte sequence that does not decode
// becomes U+FFFD (one per bad sequence for UTF-8, one per bad byte or pair for
// 936); a character that code page 936 cannot hold is written as "?". UTF-8
// of four bytes decodes to a surrogate pair; a lone surrogate is written as
// U+FFFD (UTF-8) or "?" (936).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kCpAcp = 0;
inline constexpr uint32_t kCpGbk = 936;
inline constexpr uint32_t kCpUtf8 = 65001;

// Bytes to UTF-16. Unknown code pages are treated as the system code page.
std::u16string decodeCodePage(uint32_t codePage, std::string_view bytes);
// UTF-16 to bytes.
std::string encodeCodePage(uint32_t codePage, std::u16string_view text);

// The Win32 shapes. srcLen -1 means zero-terminated (the terminator is
// converted and counted); dstLen 0 (or a null dst) asks for the length only.
// The result is the number of units written (or needed), 0 when dst is too
// small or the arguments are invalid.
int multiByteToWideChar(uint32_t codePage, const char* src, int srcLen, char16_t* dst, int dstLen);
int wideCharToMultiByte(uint32_t codePage, const char16_t* src, int srcLen, char* dst, int dstLen);

// Lead bytes of a double-byte pair in code page 936: 0x81-0xFE.
inline bool isGbkLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
// IsDBCSLeadByte for the given code page: only 936 has lead bytes (the
// system code page is UTF-8, which has none in this sense).
inline bool isDbcsLeadByte(uint32_t codePage, uint8_t b) { return codePage == kCpGbk && isGbkLeadByte(b); }

namespace cp936 {
extern const char16_t kGbkPairs[126 * 191];
extern const char16_t kGbkByte80;
}  // namespace cp936

// Whether b can follow a lead byte (0x40-0x7E, 0x80-0xFE). A byte that
// cannot is not consumed with the lead: the lead alone becomes U+FFFD.
inline bool isGbkTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
// The fast path for stream decoders: the character of one 936 pair, or
// U+FFFD when the pair is not defined. The caller checks the lead byte.
inline char16_t gbkDecodePair(uint8_t lead, uint8_t trail) {
    if (!isGbkLeadByte(lead) || trail < 0x40 || trail == 0xFF) return u'\uFFFD';
    return cp936::kGbkPairs[(lead - 0x81) * 191 + (trail - 0x40)];
}
// The character of a single byte that is not a lead byte (ASCII, and
// 0x80 -> U+20AC); U+FFFD for 0xFF.
inline char16_t gbkDecodeSingle(uint8_t b) {
    return b < 0x80 ? char16_t(b) : b == 0x80 ? cp936::kGbkByte80 : u'\uFFFD';
}
// The 936 bytes of one character: 1 or 2 bytes written to out (high byte
// first), 0 when the character has no 936 form.
int gbkEncodeChar(char16_t c, uint8_t out[2]);

}  // namespace platform
