// Code page conversions (see codepage.h).
//
// 936 decodes by direct lookup in the generated pair table (cp936_table.cpp).
// Its encoder is the inverse of that table, built once on first use: for each
// character the first pair (in lead/trail order) that decodes to it, then the
// generator's exception list where iconv's encoder chooses differently.
#include "platform/codepage.h"

#include <array>
#include <memory>

#include "platform/cstring.h"

namespace platform {

namespace cp936 {
extern const uint16_t kGbkEncodeExceptions[][2];
extern const int kGbkEncodeExceptionCount;
}  // namespace cp936

namespace {

struct GbkEncoder {
    // One entry for each possible char16_t, so lookups need no range check.
    std::array<uint16_t, 0x10000> code{};  // 0: no 936 form
    GbkEncoder() {
        // The single-byte codes go in before the pairs, because the pair loop skips filled
        // entries; a character with both forms thus keeps its one byte.
        for (int c = 0; c < 0x80; ++c) code[size_t(c)] = uint16_t(c);
        if (cp936::kGbkByte80 != 0xFFFD) code[cp936::kGbkByte80] = 0x80;
        for (int i = 0; i < 126 * 191; ++i) {
            char16_t u = cp936::kGbkPairs[i];
            // U+FFFD marks an undefined pair. Skipping filled entries makes the lowest pair win
            // when several decode to the same character.
            if (u == 0xFFFD || code[u] != 0) continue;
            // Inverts the index used in decodeGbk: i = 200 is row 1, column 9, so lead 0x82 and
            // trail 0x49, stored as 0x8249.
            code[u] = uint16_t((0x81 + i / 191) << 8 | (0x40 + i % 191));
        }
        // Must come last, since these entries overwrite what the loops above chose.
        for (int i = 0; i < cp936::kGbkEncodeExceptionCount; ++i)
            code[cp936::kGbkEncodeExceptions[i][0]] = cp936::kGbkEncodeExceptions[i][1];
    }
};

const GbkEncoder& gbkEncoder() {
    static const GbkEncoder* enc = new GbkEncoder();  // never freed: used until exit
    return *enc;
}

std::u16string decodeGbk(std::string_view in) {
    std::u16string out;
    // Each byte yields at most one unit, so this size suffices; the unused tail is cut off at the
    // end.
    out.resize(in.size());
    size_t o = 0, i = 0, n = in.size();
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            out[o++] = char16_t(b);
            ++i;
        } else if (isGbkLeadByte(b) && i + 1 < n && isGbkTrailByte(p[i + 1])) {
            // Each lead byte has a row of 191 trails, 0x40 to 0xFE, with 0x7F keeping its unused
            // column: 0x82 0x41 is entry 191 + 1 = 192.
            out[o++] = cp936::kGbkPairs[(b - 0x81) * 191 + (p[i + 1] - 0x40)];
            i += 2;
        } else {
            // Only one byte is consumed, so a valid byte after a stray lead survives: 0x81 0x30
            // gives U+FFFD and then "0".
            out[o++] = gbkDecodeSingle(b);  // 0x80, or U+FFFD for a bad byte
            ++i;
        }
    }
    out.resize(o);
    return out;
}

std::string encodeGbk(std::u16string_view in) {
    const GbkEncoder& enc = gbkEncoder();
    std::string out;
    out.reserve(in.size() * 2);
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            ++i;  // a supplementary character: no 936 form, one "?"
            out += '?';
            continue;
        }
        uint16_t code = enc.code[c];
        // Code 0 means "no form" except for U+0000 itself, which is written as a zero byte.
        if (code == 0 && c != 0)
            out += '?';
        else if (code < 0x100)
            out += char(code);
        else {
            out += char(code >> 8);
            out += char(code & 0xFF);
        }
    }
    return out;
}

}  // namespace

int gbkEncodeChar(char16_t c, uint8_t out[2]) {
    // Looks at one unit only, so a caller passing a surrogate pair asks about each half
    // separately, whereas encodeGbk writes one "?" for the pair.
    uint16_t code = gbkEncoder().code[c];
    if (code == 0 && c != 0) return 0;
    if (code < 0x100) {
        out[0] = uint8_t(code);
        return 1;
    }
    out[0] = uint8_t(code >> 8);
    out[1] = uint8_t(code);
    return 2;
}

std::u16string decodeCodePage(uint32_t codePage, std::string_view bytes) {
    if (codePage == kCpGbk) return decodeGbk(bytes);
    return utf8ToUtf16(bytes);
}

std::string encodeCodePage(uint32_t codePage, std::u16string_view text) {
    if (codePage == kCpGbk) return encodeGbk(text);
    return utf16ToUtf8(text);
}

int multiByteToWideChar(uint32_t codePage, const char* src, int srcLen, char16_t* dst, int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0) return 0;
    // With -1 the terminator is part of the input: "ab" converts 3 units. With an explicit length
    // of 2 no terminator is added to dst.
    size_t len = srcLen == -1 ? std::char_traits<char>::length(src) + 1 : size_t(srcLen);
    std::u16string w = decodeCodePage(codePage, std::string_view(src, len));
    if (w.size() > size_t(INT32_MAX)) return 0;
    if (!dst || dstLen == 0) return int(w.size());
    // A short buffer is left untouched rather than partly filled. The whole text is converted
    // before this test, so a length query costs as much as the conversion.
    if (w.size() > size_t(dstLen)) return 0;
    std::char_traits<char16_t>::copy(dst, w.data(), w.size());
    return int(w.size());
}

int wideCharToMultiByte(uint32_t codePage, const char16_t* src, int srcLen, char* dst, int dstLen) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0) return 0;
    size_t len = srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : size_t(srcLen);
    std::string b = encodeCodePage(codePage, std::u16string_view(src, len));
    if (b.size() > size_t(INT32_MAX)) return 0;
    if (!dst || dstLen == 0) return int(b.size());
    // The limit counts bytes, not characters: U+20AC takes 3 bytes in UTF-8, so a dstLen of 2
    // returns 0.
    if (b.size() > size_t(dstLen)) return 0;
    std::char_traits<char>::copy(dst, b.data(), b.size());
    return int(b.size());
}

}  // namespace platform
