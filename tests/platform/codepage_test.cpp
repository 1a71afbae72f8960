/*
 * Holds the platform's code page conversions to two kinds of reference. Code page 936 is compared
 * with glibc iconv over every single byte, the whole pair range and every BMP character, through
 * both the per-character functions and the string calls built for the same job. Malformed input,
 * UTF-8 and the Windows-style calls are checked against small hand-written tables. The helpers
 * turn iconv's raw bytes into values that can be compared, and report a refusal as nullopt.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/codepage.h"

using namespace platform;

namespace {

// glibc iconv as the reference: the bytes of `in` converted, or nullopt when
// iconv refuses any of it.
std::optional<std::string> iconvAll(iconv_t cd, const std::string& in) {
    // The descriptors are reused for tens of thousands of inputs, so each call first returns the
    // converter to its initial state; otherwise a refused input could affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Sized well beyond what one character needs in either direction, so a failure below means
    // refused input and not a full buffer.
    std::string out(16 + in.size() * 4, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return std::nullopt;
    // A call without input makes the converter write out anything it still holds back; without it
    // the last character could be missing.
    if (iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) return std::nullopt;
    // ol counts the bytes left unused, so the difference is what was written.
    out.resize(out.size() - ol);
    return out;
}

// Joins the bytes low one first: 0x60 0x4F gives U+4F60. The uint8_t casts keep bytes from 0x80 up
// from being sign-extended into the high half. An odd last byte is dropped.
std::u16string fromLE(const std::string& b) {
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
    return s;
}

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(char(b));
    return s;
}

}  // namespace

TEST(Cp936, EveryPairAndByteAgreesWithIconv) {
    // Naming the byte order keeps iconv from writing a byte order mark, which would break the
    // two-byte size checks below.
    iconv_t dec = iconv_open("UTF-16LE", "CP936");
    iconv_t enc = iconv_open("CP936", "UTF-16LE");
    ASSERT_NE(dec, iconv_t(-1));
    ASSERT_NE(enc, iconv_t(-1));
    int defined = 0;
    for (int b = 0; b < 0x100; ++b) {
        // A lead byte alone is an incomplete character; the pair loop below covers these.
        if (isGbkLeadByte(uint8_t(b))) continue;
        auto ref = iconvAll(dec, std::string(1, char(b)));
        char16_t want = ref && ref->size() == 2 ? fromLE(*ref)[0] : u'\uFFFD';
        EXPECT_EQ(gbkDecodeSingle(uint8_t(b)), want) << b;
        EXPECT_EQ(decodeCodePage(kCpGbk, std::string(1, char(b))), std::u16string(1, want)) << b;
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            std::string pair = bytes({lead, trail});
            auto ref = iconvAll(dec, pair);
            char16_t got = gbkDecodePair(uint8_t(lead), uint8_t(trail));
            if (ref && ref->size() == 2) {
                ++defined;
                ASSERT_EQ(got, fromLE(*ref)[0]) << std::hex << lead << " " << trail;
                ASSERT_EQ(decodeCodePage(kCpGbk, pair), fromLE(*ref));
            } else if (trail != 0x7F) {
                // Trail 0x7F is left out because it isn't taken as part of the pair: it survives
                // as a character of its own, so the string call gives two characters, not one.
                ASSERT_EQ(got, u'\uFFFD') << std::hex << lead << " " << trail;
                ASSERT_EQ(decodeCodePage(kCpGbk, pair), u"\uFFFD");
            }
        }
    }
    // The loop tries 126 leads by 191 trails, 24066 pairs. Without this floor it would also pass
    // if iconv refused nearly all of them.
    EXPECT_GT(defined, 21000);
    // Encoding: every BMP character iconv can write is written the same way;
    // the rest have no form here either.
    for (int c = 1; c < 0x10000; ++c) {
        // Surrogates are not characters on their own, so iconv has no answer to compare with.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string le = bytes({c & 0xFF, c >> 8});
        auto ref = iconvAll(enc, le);
        uint8_t out[2];
        int n = gbkEncodeChar(char16_t(c), out);
        if (ref) {
            ASSERT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), *ref) << std::hex << c;
            ASSERT_EQ(encodeCodePage(kCpGbk, std::u16string(1, char16_t(c))), *ref);
        } else {
            // The two layers report a missing form differently: the character function returns 0
            // bytes, the string call writes "?".
            ASSERT_EQ(n, 0) << std::hex << c;
            ASSERT_EQ(encodeCodePage(kCpGbk, std::u16string(1, char16_t(c))), "?");
        }
    }
    iconv_close(dec);
    iconv_close(enc);
}

// A bad byte must not swallow its neighbour. In C4 FF C4 E3, FF can't be a trail, so C4 and FF are
// each replaced and C4 E3 still decodes to U+4F60. In A2 A0 both bytes are in range, so the pair
// is used up for one replacement.
TEST(Cp936, BadInputBecomesReplacementWithoutLosingWhatFollows) {
    struct Case {
        std::string in;
        std::u16string want;
    } cases[] = {
        {bytes({0xC4, 0xE3, 0xBA, 0xC3}), u"\u4F60\u597D"},
        {bytes({'a', 0x80, 'b'}), u"a\u20ACb"},
        {bytes({0xC4}), u"\uFFFD"},            // lead at the end
        {bytes({0xC4, '0'}), u"\uFFFD0"},      // lead before a non-trail byte
        {bytes({0xC4, 'A'}), u"\u8141"},       // 'A' can be a trail
        {bytes({0xC4, 0x7F}), u"\uFFFD\x7F"},  // 0x7F is never a trail
        {bytes({0xFF, 'x'}), u"\uFFFDx"},
        {bytes({0xC4, 0xFF, 0xC4, 0xE3}), u"\uFFFD\uFFFD\u4F60"},
        {bytes({0xA2, 0xA0}), u"\uFFFD"},  // a pair the table leaves undefined
        {std::string(), u""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeCodePage(kCpGbk, c.in), c.want);
    // No 936 form: one "?" per character, including a surrogate pair.
    EXPECT_EQ(encodeCodePage(kCpGbk, u"a\U0001F600b\xD800"), "a?b?");
    // The lead range is 0x81 to 0xFE inclusive; 0x80 is a single byte, the euro sign above.
    EXPECT_TRUE(isDbcsLeadByte(kCpGbk, 0x81));
    EXPECT_TRUE(isDbcsLeadByte(kCpGbk, 0xFE));
    EXPECT_FALSE(isDbcsLeadByte(kCpGbk, 0x80));
    EXPECT_FALSE(isDbcsLeadByte(kCpGbk, 0xFF));
    EXPECT_FALSE(isDbcsLeadByte(kCpAcp, 0xC4));
}

TEST(Utf8, MalformedInputSurrogatesAndTheSystemCodePage) {
    struct Case {
        std::string in;
        std::u16string want;
    } cases[] = {
        {"\xE4\xB8\xAD", u"\u4E2D"},   {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
        {"\xC3\x41", u"\uFFFDA"},      {"\x80", u"\uFFFD"},
        {"\xE4\xB8", u"\uFFFD"},       {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD"},    // an encoded surrogate
        {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
        {"\xFF", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeCodePage(kCpUtf8, c.in), c.want);
        EXPECT_EQ(decodeCodePage(kCpAcp, c.in), c.want);  // the system code page is UTF-8
    }
    EXPECT_EQ(encodeCodePage(kCpUtf8, u"\U0001F600"), "\xF0\x9F\x98\x80");
    // The literals are split because a hex escape takes every hex digit after it, and "b" is one.
    EXPECT_EQ(encodeCodePage(kCpUtf8, std::u16string(u"a\xD800"
                                                     "b")),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(encodeCodePage(kCpAcp, std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(CodePage, WindowsShapedCalls) {
    // -1: zero-terminated, the terminator is converted and counted.
    EXPECT_EQ(multiByteToWideChar(kCpUtf8, "ab", -1, nullptr, 0), 3);
    // Filled with ones so that the terminator checked below must have been written by the call.
    char16_t w[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(multiByteToWideChar(kCpUtf8, "ab", -1, w, 8), 3);
    // The explicit length 3 brings the terminator into the comparison.
    EXPECT_EQ(std::u16string(w, 3), std::u16string(u"ab\0", 3));
    EXPECT_EQ(multiByteToWideChar(kCpGbk, "\xC4\xE3", 2, w, 8), 1);
    EXPECT_EQ(w[0], u'\u4F60');
    EXPECT_EQ(multiByteToWideChar(kCpUtf8, "abc", 3, w, 2), 0);  // too small
    EXPECT_EQ(multiByteToWideChar(kCpUtf8, "abc", 0, w, 8), 0);
    EXPECT_EQ(multiByteToWideChar(kCpUtf8, nullptr, 3, w, 8), 0);

    char b[8];
    // With no buffer the call only returns the size needed, here two bytes without a terminator.
    EXPECT_EQ(wideCharToMultiByte(kCpGbk, u"\u4F60", 1, nullptr, 0), 2);
    EXPECT_EQ(wideCharToMultiByte(kCpGbk, u"\u4F60", -1, b, 8), 3);
    EXPECT_EQ(std::string(b, 3), std::string("\xC4\xE3\0", 3));
    // U+4F60 takes three bytes in UTF-8, so two are too few and the call returns 0.
    EXPECT_EQ(wideCharToMultiByte(kCpUtf8, u"\u4F60", 1, b, 2), 0);
    EXPECT_EQ(wideCharToMultiByte(kCpAcp, u"\u4F60", 1, b, 8), 3);
}
