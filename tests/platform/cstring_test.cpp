/*
 * Pins down CString's editing, UTF-8 conversion and printf-like formatting by exact results.
 * Positions and counts out of range are clamped, malformed text turns into U+FFFD, and format
 * strings with absurd widths or missing arguments still give bounded output. CStringA and the
 * narrow formatter are checked beside the wide one, since "%s" and "%S" swap meaning between them.
 */
#include "platform/cstring.h"

#include <gtest/gtest.h>

TEST(CString, ClampsOutOfRangePieces) {
    CString s(u"hello");
    EXPECT_EQ(s.Left(-1), u"");
    EXPECT_EQ(s.Left(99), u"hello");
    // The negative start becomes 0 while the count stays 2, so the result is "he" and not an empty
    // string.
    EXPECT_EQ(s.Mid(-3, 2), u"he");
    EXPECT_EQ(s.Mid(4, 99), u"o");
    EXPECT_EQ(s.Mid(9), u"");
    EXPECT_EQ(s.Right(2), u"lo");
    EXPECT_EQ(s.Right(-2), u"");
    // Index 5 is one past the last letter and reads as zero.
    EXPECT_EQ(s.GetAt(5), 0);
    // The start position is included in the search: the second "l" is at 3 itself.
    EXPECT_EQ(s.Find(u'l', 3), 3);
    EXPECT_EQ(s.Find(u"lo"), 3);
    EXPECT_EQ(s.Find(u"x"), -1);
    EXPECT_EQ(s.Find(u'h', 10), -1);
    EXPECT_EQ(s.ReverseFind(u'l'), 3);
}

TEST(CString, EditsAndCase) {
    CString s(u"  Ab,Cd  ");
    s.Trim();
    EXPECT_EQ(s, u"Ab,Cd");
    EXPECT_EQ(s.Remove(u','), 1);
    s.MakeLower();
    EXPECT_EQ(s, u"abcd");
    s.Insert(0, u"x:");
    EXPECT_EQ(s, u"x:abcd");
    EXPECT_EQ(CString(u"HTTP").CompareNoCase(u"http"), 0);
    EXPECT_TRUE(CString(u"HTTPS://a").StartsWithNoCase(u"https:"));
    CString t(u"a--b--c");
    EXPECT_EQ(t.Replace(u"--", u"+"), 2);
    EXPECT_EQ(t, u"a+b+c");
    CString u(u"xxaxx");
    // Only the ends are stripped, and as many times as the character repeats there.
    u.Trim(u'x');
    EXPECT_EQ(u, u"a");
}

TEST(CString, Utf8RoundTripAndBadInput) {
    struct Case {
        const char* in;
        std::u16string out;
    } cases[] = {
        {"abc", u"abc"},
        {"\xE4\xB8\xAD", u"\u4E2D"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC3\x41", u"\uFFFDA"},
        {"\x80", u"\uFFFD"},
        {"\xE4\xB8", u"\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD"},    // encoded surrogate: never accepted
        {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
    };
    for (auto& c : cases) EXPECT_EQ(CString::fromUtf8(c.in).str(), c.out) << c.in;
    EXPECT_EQ(CString(u"\U0001F600\u4E2D").toUtf8(), "\xF0\x9F\x98\x80\xE4\xB8\xAD");
    EXPECT_EQ(CString(std::u16string(1, char16_t(0xD800))).toUtf8(), "\xEF\xBF\xBD");
}

TEST(Format, WideAndNarrowRules) {
    CString s;
    s.Format(u"%s(%d).%s", CString(u"b"), 1, u"txt");
    EXPECT_EQ(s, u"b(1).txt");
    // The precision pads with zeros to two digits, as a clock display needs.
    s.Format(u"%2.2d:%2.2d:%2.2d", 1, 2, 33);
    EXPECT_EQ(s, u"01:02:33");
    // 1.25 is exact in binary, so it is a true tie and rounds to the even digit: 1.2.
    s.Format(u"%3.1fK|%3.2fM", 1.25, 2.0);
    EXPECT_EQ(s, u"1.2K|2.00M");
    s.Format(u"%S and %s", "narrow", u"wide");
    EXPECT_EQ(s, u"narrow and wide");
    s.Format(u"%s%8.8x", u"k", 0xABCu);
    EXPECT_EQ(s, u"k00000abc");
    s.Format(u"%c%c", u'\u4E2D', u'a');
    EXPECT_EQ(s, u"\u4E2Da");
    s.Format(u"%x", -1);
    EXPECT_EQ(s, u"ffffffff");
    s.Format(u"100%% %-4s|%4s|", u"ab", u"cd");
    EXPECT_EQ(s, u"100% ab  |  cd|");
    CStringA a;
    // In a narrow format "%S" takes the wide string and writes it as UTF-8.
    a.Format("[%s] %S %d", "x", u"\u4E2D", -5);
    EXPECT_EQ(a, "[x] \xE4\xB8\xAD -5");
}

TEST(Format, HostileInputIsBounded) {
    CString s;
    // The huge width is capped, the huge precision doesn't lengthen "ab", and the lone "%" at the
    // end is kept.
    s.Format(u"%999999999d|%.999999999s|%", 1, u"ab");
    EXPECT_LE(s.GetLength(), 4096 + 8);
    EXPECT_TRUE(s.EndsWith(u"|ab|%"));
    // A missing number prints as 0 and a missing string as nothing, which leaves the two spaces
    // side by side.
    s.Format(u"%d %s %q");  // missing arguments and an unknown conversion
    EXPECT_EQ(s, u"0  %q");
    // A NUL after "%" is no flag: the conversion stays as it stands.
    std::string n;
    // The explicit length 4 carries the NUL and what follows it into the format.
    platform::formatNarrow(n, std::string_view("%\0d|", 4), {5});
    EXPECT_EQ(n, std::string("%\0d|", 4));
}
