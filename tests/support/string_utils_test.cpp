#include "support/string_utils.h"

#include <gtest/gtest.h>

#include <ctime>

// A kept choice: only ASCII letters fold. Folding every character 32 code
// points away, as a looser rule would, lets "0" match "P" and "-" match a
// CR or "M", which no header-name or list-name comparison wants.
TEST(StringUtils, FindNoCaseFoldsLettersOnly) {
    struct Case {
        const char16_t* s;
        const char16_t* t;
        int want;
    } cases[] = {
        {u"Content-Type: x", u"content-type", 0},
        {u"xxCONTENT", u"content", 2},
        {u"abc", u"", 0},
        {u"ab", u"abc", -1},
        // Digits, '-' and '_' match only themselves (not the code point 32 away).
        {u"P", u"0", -1},
        {u"M", u"-", -1},
        {u"\r", u"-", -1},
        {u"?", u"_", -1},
        {u"@", u"`", -1},
        {u"[", u"{", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(findNoCase(c.s, c.t), c.want) << CString(c.s) << " / " << CString(c.t);
}

TEST(StringUtils, WcsFindLastClampsStart) {
    EXPECT_EQ(wcsFindLast(u"abcabc", u"bc", -1), 4);
    EXPECT_EQ(wcsFindLast(u"abcabc", u"bc", 99), 4);
    EXPECT_EQ(wcsFindLast(u"abcabc", u"bc", 3), 1);
    EXPECT_EQ(wcsFindLast(u"abcabc", u"bc", 0), -1);
    EXPECT_EQ(wcsFindLast(u"ab", u"abc", -1), -1);
}

TEST(StringUtils, NumberParsing) {
    EXPECT_EQ(wtol(u"  -42xyz"), -42);
    EXPECT_EQ(wtol(u"+7"), 7);
    EXPECT_EQ(wtol(u"abc"), 0);
    EXPECT_EQ(wtol(u""), 0);
    EXPECT_EQ(wtol(u"99999999999"), INT32_MAX);
    EXPECT_EQ(wtol(u"-99999999999"), INT32_MIN);
    EXPECT_EQ(wtoi64(u"5368709120"), 5368709120LL);
    EXPECT_EQ(wtoi64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(wtoi64(u"99999999999999999999999"), INT64_MAX);
    EXPECT_EQ(parseHex(u"1fZ"), 0x1Fu);
    EXPECT_EQ(parseHex(u"ffff", 2), 0xFFu);
    EXPECT_EQ(parseHex(u"123456789"), 0x23456789u);  // 32-bit wrap
    EXPECT_TRUE(isAllDigits(u"", -1));
    EXPECT_TRUE(isAllDigits(u"12x", 2));
    EXPECT_FALSE(isAllHexDigits(u"12x", -1));
    EXPECT_EQ(hexDigit(11), u'B');
    EXPECT_EQ(hexDigit(16), 65535);
}

TEST(StringUtils, ParseColor) {
    struct Case {
        const char16_t* text;
        bool lenient;
        int want;
    } cases[] = {
        {u"#fff", false, 0xFFFFFF},
        {u"#f80", false, 0xFF8800},
        {u"#GGG", false, 0xEFEFEF},  // a non-digit counts as -1
        {u"#GGGGGG", false, 0x000000},
        {u"#00ff7f", false, 0x00FF7F},
        {u"#12345", false, -1},
        {u"RGB(1,2,3)", false, 0x010203},
        {u"rgb( 255 , 0 , 300 )", false, 0xFF002C},  // low 8 bits
        {u"rgb(1,2", false, -1},                     // no ")": no read past the text
        {u"rgb(1 2 3)", false, -1},
        {u"rgbxxxx", false, -1},
        {u"TEAL", false, 0x008080},
        // Kept choices: lightseagreen has its CSS value, not lightskyblue's
        // 87CEFA, because pages mean the colour they name; "transparent" is
        // "no colour" (-1), so a transparent background is not painted white.
        {u"lightseagreen", false, 0x20B2AA},
        {u"transparent", false, -1},
        {u"royalblue", false, 0x3366CC},
        {u"123", false, -1},
        {u"123", true, 123},
        {u"ff00", true, 0xFF00},
        {u"", true, -1},
        {u"nocolour", true, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(parseColor(c.text, c.lenient), c.want) << CString(c.text);
}

// The standard CSS colour names this table carries must have their CSS
// values, except the program's own palette choices. Kept choices among them:
// darkseagreen is CSS 8FBC8F (not 8FBC8B, a one-digit slip of it) and
// lightseagreen CSS 20B2AA, since pages name the colour they mean.
TEST(StringUtils, ParseColorMatchesCssNames) {
    struct Css {
        const char16_t* name;
        int rgb;
    } css[] = {
        {u"black", 0x000000},          {u"white", 0xFFFFFF},          {u"red", 0xFF0000},
        {u"yellow", 0xFFFF00},         {u"lime", 0x00FF00},           {u"aqua", 0x00FFFF},
        {u"fuchsia", 0xFF00FF},        {u"gray", 0x808080},           {u"silver", 0xC0C0C0},
        {u"maroon", 0x800000},         {u"olive", 0x808000},          {u"green", 0x008000},
        {u"navy", 0x000080},           {u"purple", 0x800080},         {u"aliceblue", 0xF0F8FF},
        {u"antiquewhite", 0xFAEBD7},   {u"aquamarine", 0x7FFFD4},     {u"azure", 0xF0FFFF},
        {u"beige", 0xF5F5DC},          {u"bisque", 0xFFE4C4},         {u"blanchedalmond", 0xFFEBCD},
        {u"blue", 0x0000FF},           {u"blueviolet", 0x8A2BE2},     {u"brown", 0xA52A2A},
        {u"cadetblue", 0x5F9EA0},      {u"chocolate", 0xD2691E},      {u"coral", 0xFF7F50},
        {u"cornflowerblue", 0x6495ED}, {u"crimson", 0xDC143C},        {u"cyan", 0x00FFFF},
        {u"darkblue", 0x00008B},       {u"darkcyan", 0x008B8B},       {u"darkgray", 0xA9A9A9},
        {u"darkgreen", 0x006400},      {u"darkolivegreen", 0x556B2F}, {u"darkorange", 0xFF8C00},
        {u"darkred", 0x8B0000},        {u"darksalmon", 0xE9967A},     {u"darkseagreen", 0x8FBC8F},
        {u"gold", 0xFFD700},           {u"greenyellow", 0xADFF2F},    {u"lightblue", 0xADD8E6},
        {u"lightcoral", 0xF08080},     {u"lightcyan", 0xE0FFFF},      {u"lightgreen", 0x90EE90},
        {u"lightgrey", 0xD3D3D3},      {u"lightpink", 0xFFB6C1},      {u"lightsalmon", 0xFFA07A},
        {u"lightseagreen", 0x20B2AA},  {u"lightyellow", 0xFFFFE0},    {u"magenta", 0xFF00FF},
        {u"pink", 0xFFC0CB},           {u"salmon", 0xFA8072},         {u"skyblue", 0x87CEEB},
        {u"springgreen", 0x00FF7F},    {u"yellowgreen", 0x9ACD32},    {u"teal", 0x008080},
    };
    for (const Css& c : css) EXPECT_EQ(parseColor(c.name), c.rgb) << CString(c.name);
    // Deliberate palette values pages were tuned to.
    EXPECT_EQ(parseColor(u"orange"), 0xFF9900);
    EXPECT_EQ(parseColor(u"deeppink"), 0xFF0099);
    EXPECT_EQ(parseColor(u"indigo"), 0x330099);
}

TEST(StringUtils, FormatByteSizeAndDuration) {
    struct Case {
        int64_t n;
        const char16_t* want;
    } sizes[] = {
        {0, u"0B"},
        {1023, u"1023B"},
        {1024, u"1024B"},
        {1025, u"1.0K"},
        {1048576, u"1024.0K"},
        {1048577, u"1.00M"},
        {1073741824, u"1024.00M"},
        {1073741825, u"1.00G"},
        {int64_t(5) << 30, u"5.00G"},  // past 32 bits
    };
    for (const Case& c : sizes) EXPECT_EQ(formatByteSize(c.n), c.want) << c.n;

    // A kept choice: the duration is in milliseconds; callers that hold
    // seconds (the download list's remaining time) convert where they call.
    CString s;
    formatDuration((3600 + 2 * 60 + 3) * 1000LL, s);
    EXPECT_EQ(s, u"01:02:03");
    formatDuration(123LL * 3600000 + 999, s);
    EXPECT_EQ(s, u"123:00:00");
    formatDuration(0, s);
    EXPECT_EQ(s, u"00:00:00");
}

TEST(StringUtils, ParseContentRange) {
    struct Case {
        const char16_t* header;
        bool ok;
        int64_t first, last, total;
    } cases[] = {
        {u"bytes 0-99/100", true, 0, 99, 100},
        {u"bytes 4294967296-6442450943/6442450944", true, 4294967296LL, 6442450943LL, 6442450944LL},
        {u"bytes 5-9/*", true, 5, 9, 0},
        {u"bytes 5-9", false, 5, 9, 0},
        {u"bytes 5", false, 5, 0, 0},
        {u"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ByteRange r{7, 7, 7};
        EXPECT_EQ(parseContentRange(r, c.header), c.ok) << CString(c.header);
        EXPECT_EQ(r.first, c.first) << CString(c.header);
        EXPECT_EQ(r.last, c.last) << CString(c.header);
        EXPECT_EQ(r.total, c.total) << CString(c.header);
    }
}

TEST(StringUtils, HashesAndWords) {
    // Published FNV-1a 32-bit vectors.
    EXPECT_EQ(fnv1aHash("", 0, 0x811C9DC5u), 0x811C9DC5u);
    EXPECT_EQ(fnv1aHash("a", 1, 0x811C9DC5u), 0xE40C292Cu);
    EXPECT_EQ(fnv1aHash("foobar", 6, 0x811C9DC5u), 0xBF9CF968u);

    uint8_t b[8];
    int64ToNetworkOrder(b, 0x0102030405060708LL);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[7], 8);
    Int64Words w;
    int64FromInt32(w, -2);
    EXPECT_EQ(w.high, 0xFFFFFFFFu);
    int64FromUInt32(w, 0xFFFFFFFEu);
    EXPECT_EQ(w.high, 0u);

    EXPECT_TRUE(wcsMatchParts(u"ab", nullptr, u"c", u"abc"));
    EXPECT_FALSE(wcsMatchParts(u"ab", nullptr, u"c", u"abcd"));

    static const KeyValuePair table[] = {{nullptr, -5}, {u"Alpha", 1}, {u"beta", 2}, {nullptr, 0}};
    EXPECT_EQ(lookupPair(table, u"ALPHA"), 1);
    EXPECT_EQ(lookupPair(table, u"gamma"), -5);
    EXPECT_EQ(lookupPairExact(table, u"ALPHA"), -5);
    EXPECT_EQ(pointDistance(0, 0, 3, 4), 5);
    EXPECT_TRUE(rangesOverlap(1, 5, 5, 9));
    EXPECT_FALSE(rangesOverlap(1, 4, 5, 9));
}

// Ages are measured from real epoch seconds, so they never run backwards
// across a month end.
TEST(StringUtils, SecondsStampIsEpochSeconds) {
    uint32_t now = uint32_t(::time(nullptr));
    uint32_t stamp = secondsStamp();
    EXPECT_LE(stamp - now, 2u);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    int want = (tm.tm_year + 1900 - 2000) * 365 + (tm.tm_mon + 1) * 30 + tm.tm_mday;
    EXPECT_NEAR(dayNumber(), want, 1);
}

// Someone else's text for a line of a box: breaks become one blank, other
// controls and the bidirectional controls go, the ends are trimmed.
TEST(StringUtils, OneLineTextLeavesNoBreaksNorTurns) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"Acme", u"Acme"},
        {u"Acme\r\nFile size:0.0 Kb", u"Acme File size:0.0 Kb"},
        {u"a\n\n\tb", u"a b"},
        {u"\u202Ecod.exe\u202C", u"cod.exe"},
        {u"x\u2066y\u2069\u200F\u061Cz", u"xyz"},
        {u"bell\x07 nul\x01 c1\x85"
         u"end",
         u"bell nul c1 end"},
        {u"a\u2028b", u"a b"},
        {u"  \r\n", u""},
        {u"\u4F60\u597D", u"\u4F60\u597D"},
    };
    for (const auto& c : cases) EXPECT_EQ(oneLineText(c.in), CString(c.out)) << CString(c.in);
}
