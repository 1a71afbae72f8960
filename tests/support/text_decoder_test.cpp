// Text decoders against glibc iconv on the same bytes (every GBK pair, every
// BMP character as UTF-8, UTF-16LE), the answers to malformed input, charset
// detection with replay of the sniffed bytes, and independence of how the
// input is split.
#include "support/text_decoder.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>

#include "support/log.h"
#include "support/stream_test_util.h"

namespace {

// iconv's UTF-16 for the bytes, or nullopt when it rejects them.
std::optional<std::u16string> iconvDecode(const char* from, const std::string& in) {
    iconv_t cd = iconv_open("UTF-16LE", from);
    EXPECT_NE(cd, iconv_t(-1));
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == size_t(-1) || srcLeft) return std::nullopt;
    std::u16string u;
    for (size_t i = 0; i + 1 < out.size() - dstLeft; i += 2)
        u.push_back(char16_t(uint8_t(out[i]) | uint8_t(out[i + 1]) << 8));
    return u;
}

std::u16string decodeAll(IReader& r) {
    std::u16string s;
    for (int c; (c = r.read()) >= 0;) s.push_back(char16_t(c));
    return s;
}

std::u16string decodeWith(const char16_t* charset, const std::string& bytes, int maxPiece = 0, std::vector<size_t> cuts = {}) {
    PieceStream in(bytes, maxPiece, std::move(cuts));
    auto reader = MStreamDecoderRader::createReader(&in, charset);
    return decodeAll(*reader);
}

TEST(TextDecoder, GbkMatchesIconvOnEveryPair) {
    std::string all;
    std::u16string expected;
    int defined = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            std::string pair{char(lead), char(trail)};
            all += pair;
            auto ref = iconvDecode("CP936", pair);
            if (ref && ref->size() == 1) {
                expected += *ref;
                defined++;
            } else {
                expected += u'\uFFFD';
            }
        }
    }
    EXPECT_GT(defined, 21000);
    EXPECT_TRUE(decodeWith(u"gbk", all) == expected);

    // Bytes that are not lead bytes read as their own value; a byte that
    // cannot follow a lead byte is not swallowed with it.
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"A\x80\xff", u"A\u0080\u00ff"},
        {"\xd6\xd0\xce\xc4", u"\u4e2d\u6587"},
        {"\x81 x", u"\uFFFD x"},
        {"\x81\x7f", u"\uFFFD\u007f"},
        {"ab\xd6", u"ab"},  // a lead byte at the end is the end
    };
    for (const auto& c : cases) EXPECT_TRUE(decodeWith(u"GB2312", c.in) == c.out) << c.in;
}

TEST(TextDecoder, Utf8MatchesIconvOnTheWholeBmp) {
    std::string all;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x80) {
            all += char(c);
        } else if (c < 0x800) {
            all += char(0xC0 | (c >> 6));
            all += char(0x80 | (c & 0x3F));
        } else {
            all += char(0xE0 | (c >> 12));
            all += char(0x80 | ((c >> 6) & 0x3F));
            all += char(0x80 | (c & 0x3F));
        }
    }
    auto ref = iconvDecode("UTF-8", all);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(decodeWith(u"utf-8", all) == *ref);
}

TEST(TextDecoder, MalformedUtf8CostsOneSpaceEach) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xc3\x41", u" A"},
        {"\x80", u" "},
        {"x\xe4\xb8", u"x "},
        {"\xe4\x41", u" A"},
        {"\xe4\xb8\x41", u" A"},
        {"\xc3", u" "},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(iconvDecode("UTF-8", c.in)) << "iconv accepts " << c.in;
        EXPECT_TRUE(decodeWith(u"utf-8", c.in) == c.out) << c.in;
    }
    // Four-byte sequences are outside what pages are decoded with: one space
    // per byte, and the text after them is intact.
    EXPECT_TRUE(decodeWith(u"utf-8", "\xf0\x9f\x98\x80!") == u"    !");
    MLog::instance()->clear();
    decodeWith(u"utf-8", "\xc3\x41");
    EXPECT_GE(MLog::instance()->text().Find(u"utf - decoder error 2!!"), 0);
    // A GBK page read as UTF-8 is mostly bad bytes: still one space each,
    // but the log gets a line per run of decoding, not one per byte.
    MLog::instance()->clear();
    std::string gbk;
    for (int i = 0; i < 3000; ++i) gbk += "\xd6\xd0";
    EXPECT_TRUE(decodeWith(u"utf-8", gbk) == std::u16string(6000, u' '));
    CString log = MLog::instance()->text();
    int lines = 0;
    for (int at = 0; (at = log.Find(u"utf - decoder error", at)) >= 0; ++at) ++lines;
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 12);
}

TEST(TextDecoder, Utf16LittleEndian) {
    std::mt19937 rng(3);
    std::string bytes;
    for (int i = 0; i < 5000; ++i) {
        char16_t c = char16_t(rng());
        if (c >= 0xD800 && c <= 0xDFFF) c = u'x';
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    auto ref = iconvDecode("UTF-16LE", bytes);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(decodeWith(u"utf-16", bytes) == *ref);
    EXPECT_TRUE(decodeWith(u"utf-16", std::string("\xff\xff" "A", 3)) == u"\uffff");  // odd last byte dropped
}

TEST(TextDecoder, ResultDoesNotDependOnSplits) {
    std::string gbk = "<p>\xd6\xd0\xce\xc4 text \x81 \xb0\xa1</p>";
    std::string utf8 = "<p>\xe4\xb8\xad\xe6\x96\x87 \xc3\x41 \xf0\x9f\x98\x80 end</p>";
    for (auto [charset, bytes] : {std::pair{u"gbk", gbk}, std::pair{u"utf-8", utf8}, std::pair{u"", utf8}}) {
        std::u16string whole = decodeWith(charset, bytes);
        for (size_t cut = 1; cut < bytes.size(); ++cut)
            ASSERT_TRUE(decodeWith(charset, bytes, 0, {cut}) == whole) << "cut " << cut;
        ASSERT_TRUE(decodeWith(charset, bytes, 1) == whole);
        // Runs of characters through readMany, mixed with single reads.
        for (int max : {1, 3, 1000}) {
            PieceStream in(bytes, 5);
            auto reader = MStreamDecoderRader::createReader(&in, charset);
            std::u16string got;
            char16_t buf[1000];
            for (int turn = 0;; ++turn) {
                if (turn % 3 == 0) {
                    int c = reader->read();
                    if (c < 0) break;
                    got.push_back(char16_t(c));
                    continue;
                }
                int n = reader->readMany(buf, max);
                if (n < 0) break;
                got.append(buf, size_t(n));
            }
            ASSERT_TRUE(got == whole) << "readMany " << max;
        }
    }
}

TEST(TextDecoder, ReaderChoice) {
    PieceStream in("");
    auto is = [&](const char16_t* charset) {
        auto r = MStreamDecoderRader::createReader(&in, charset);
        return dynamic_cast<MStreamWAPAutoDecoderRader*>(r.get()) != nullptr;
    };
    EXPECT_FALSE(is(u"UTF-8"));
    EXPECT_FALSE(is(u"gbk"));
    EXPECT_FALSE(is(u"GB18030"));
    EXPECT_FALSE(is(u"CP936"));  // names of the same code page get the GB decoder, not a guess
    EXPECT_FALSE(is(u"x-gbk"));
    EXPECT_TRUE(is(u"iso-8859-1"));
    EXPECT_TRUE(is(u""));
    MByteSource none(&in);
    std::string gb = "\xd6\xd0";
    PieceStream g1(gb), g2(gb);
    MByteSource s1(&g1), s2(&g2);
    EXPECT_EQ(MStreamDecoderRader::decoderForCharset(u"x-GBK-variant")->decode(s1), 0x4e2d);
    EXPECT_EQ(MStreamDecoderRader::decoderForCharset(u"windows-1252")->decode(s2), ' ');  // UTF-8 by default
}

TEST(TextDecoder, DetectionReplaysTheSniffedBytes) {
    const std::string gbDecl = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    } cases[] = {
        {"utf-16 mark", std::string("\xff\xfe<\0a\0>\0", 8), u"<a>"},
        {"0xff later in the head", std::string("ab\xff\xfe" "c\0", 6), u"c"},  // it and the bytes before it are dropped
        {"gb declaration", gbDecl + "<wml>\xd6\xd0</wml>", u"<?xml version=\"1.0\" encoding=\"GB2312\"?><wml>\u4e2d</wml>"},
        {"bare start tag", "<wml><card>\xe4\xb8\xad", u"<wml><card>\u4e2d"},
        {"no '>' at all", "plain \xe4\xb8\xad text", u"plain \u4e2d text"},
        {"utf-8 mark", "\xef\xbb\xbf<p>x", u"<p>x"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) EXPECT_TRUE(decodeWith(u"", c.in) == c.out) << c.name;

    // The sniff stops after a kilobyte: a charset named later is not seen.
    std::string late = std::string(2000, 'a') + gbDecl + "\xd6\xd0";
    std::u16string got = decodeWith(u"", late, 100);
    EXPECT_TRUE(got.substr(2000 + gbDecl.size()) == u"  ");  // read as UTF-8: two malformed bytes
}

}  // namespace
