#include "support/text_codec.h"

#include <gtest/gtest.h>

#include <vector>

// Expected values from Python's urllib.parse.quote (hex lower-cased for
// urlEncode; CR/LF kept upper-case as "%0D"/"%0A"). One difference: Python
// never escapes "~", urlEncode does.
TEST(TextCodec, PercentEncoding) {
    struct Case {
        const char16_t* text;
        const char16_t* encode;
        const char16_t* escape;
    } cases[] = {
        {u"a b", u"a%20b", u"a%20b"},
        {u"a\r\nb", u"a%0D%0Ab", u"a%0D%0Ab"},
        {u"._-*", u"._-*", u"._-*"},
        {u"~", u"%7e", u"~"},
        {u"http://ex.com/p?a=1&b=2", u"http%3a%2f%2fex.com%2fp%3fa%3d1%26b%3d2", u"http://ex.com/p?a=1&b=2"},
        {u"\u00fc\u20ac\U0001F600", u"%c3%bc%e2%82%ac%f0%9f%98%80", u"%C3%BC%E2%82%AC%F0%9F%98%80"},
        {u"100%", u"100%25", u"100%25"},
        {u"x/y:z=?&@+;$!,()'\"#<>", u"x%2fy%3az%3d%3f%26%40%2b%3b%24%21%2c%28%29%27%22%23%3c%3e",
         u"x/y:z=?&@+;$!,()%27%22%23%3C%3E"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlEncode(c.text), c.encode) << CString(c.text);
        EXPECT_EQ(urlEscape(c.text), c.escape) << CString(c.text);
    }
    // A NUL character is a byte like any other.
    EXPECT_EQ(urlEncode(std::u16string_view(u"a\0b", 3)), u"a%00b");
}

// Expected values from Python's urllib.parse.unquote_to_bytes, read as UTF-8.
TEST(TextCodec, PercentDecoding) {
    struct Case {
        std::u16string_view text;
        std::u16string_view want;
    } cases[] = {
        {u"%41%4a", u"AJ"},
        {u"%", u"%"},
        {u"a%", u"a%"},
        {u"%zz", u"%zz"},
        {u"a%4", u"a%4"},
        {u"%4g1", u"%4g1"},
        {u"%e4%b8%ad", u"\u4e2d"},
        {u"%E4%B8", u"\uFFFD"},  // a cut-short sequence
        {u"a+b", u"a+b"},        // "+" is not a space here
        {u"%25", u"%"},
        {u"%2541", u"%41"},  // decoded once only
        {u"\u4e2d%20", u"\u4e2d "},
        {std::u16string_view(u"x%00y"), std::u16string_view(u"x\0y", 3)},  // nothing after NUL is lost
    };
    for (const Case& c : cases) EXPECT_EQ(urlDecode(c.text).view(), c.want) << CString(c.text);
    // Round trip through both encoders.
    std::u16string_view sample = u"k\u00e9y=v a/l&\u4e2d\r\n%";
    EXPECT_EQ(urlDecode(urlEncode(sample).view()).view(), sample);
    EXPECT_EQ(urlDecode(urlEscape(sample).view()).view(), sample);
}

TEST(TextCodec, HtmlEscape) {
    EXPECT_EQ(htmlEscape(u"<a href=\"x\">&</a>", true), u"&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
    EXPECT_EQ(htmlEscape(u"say \"hi\" 'x'", false), u"say \"hi\" 'x'");
    // One reference per UTF-8 byte.
    EXPECT_EQ(htmlEscape(u"\u00e9\u4e2d", true), u"&#195;&#169;&#228;&#184;&#173;");
}

TEST(TextCodec, Conversions) {
    EXPECT_EQ(utf8ToWide("\xe4\xb8\xad\xf0\x9f\x98\x80").view(), u"\u4e2d\U0001F600");
    EXPECT_EQ(wideToUtf8(u"\u4e2d"), "\xe4\xb8\xad");
    int len = -1;
    EXPECT_EQ(wideToMultiByte(u"", len), "");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(toCharString(u"\u00e9"), CStringA("\xc3\xa9"));
    // GBK: D6D0 CEC4 is "Chinese"; bytes after a NUL are ignored.
    EXPECT_EQ(gb2312ToCString(std::string_view("\xd6\xd0\xce\xc4\0\xd6\xd0", 7)).view(), u"\u4e2d\u6587");
    EXPECT_EQ(multiByteToCStringCp("\xc3\xa9x", 3).view(), u"\u00e9x");
    EXPECT_TRUE(multiByteToCStringCp("abc", 0).IsEmpty());
    EXPECT_EQ(multiByteToCString("\xc3\xa9").view(), u"\u00e9");
}

TEST(TextCodec, ScramblersRoundTripAndRejectDamage) {
    std::vector<uint8_t> plain = {'s', 'e', 'c', 'r', 'e', 't', 0, 0xFF, 1, 2, 3};
    std::vector<uint8_t> block(plain.size() + 2), back(plain.size(), 0xAA);
    ASSERT_TRUE(scrambleBlob(plain.data(), block.data(), int(plain.size())));
    EXPECT_NE(std::vector<uint8_t>(block.begin(), block.begin() + 6),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 6));
    ASSERT_TRUE(descrambleBlob(block.data(), back.data(), int(block.size())));
    EXPECT_EQ(back, plain);

    // Any single changed byte (payload or trailer) is caught.
    for (size_t i = 0; i < block.size(); ++i) {
        std::vector<uint8_t> bad = block;
        bad[i] ^= 0x01;
        EXPECT_FALSE(descrambleBlob(bad.data(), back.data(), int(bad.size()))) << i;
    }
    uint8_t one = 0;
    EXPECT_FALSE(descrambleBlob(&one, nullptr, 1));
    EXPECT_FALSE(descrambleBlob(&one, nullptr, 0));

    // The empty block is just the trailer; nothing is written to out.
    uint8_t trailer[2];
    ASSERT_TRUE(scrambleBlob(nullptr, trailer, 0));
    EXPECT_TRUE(descrambleBlob(trailer, nullptr, 2));

    CStringA text("hello");
    CStringA s = scrambleText(text);
    ASSERT_EQ(s.GetLength(), 7);
    uint8_t out[5];
    EXPECT_TRUE(descrambleBlob(reinterpret_cast<const uint8_t*>(s.GetString()), out, 7));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "hello");
}
