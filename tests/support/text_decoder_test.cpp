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

std::u16string decodeWith(const char16_t* charset, const std::string& bytes, int maxPiece = 0,
                          std::vector<size_t> cuts = {}) {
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
        {"\xc3\x41", u" A"}, {"\x80", u" "},          {"x\xe4\xb8", u"x "},
        {"\xe4\x41", u" A"}, {"\xe4\xb8\x41", u" A"}, {"\xc3", u" "},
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
    EXPECT_TRUE(decodeWith(u"utf-16", std::string("\xff\xff"
                                                  "A",
                                                  3)) == u"\uffff");  // odd last byte dropped
}

TEST(TextDecoder, ResultDoesNotDependOnSplits) {
    std::string gbk = "<p>\xd6\xd0\xce\xc4 text \x81 \xb0\xa1</p>";
    std::string utf8 = "<p>\xe4\xb8\xad\xe6\x96\x87 \xc3\x41 \xf0\x9f\x98\x80 end</p>";
    // Detection judges what has arrived: a head that names its charset
    // reads the same however it comes.
    std::string named = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + utf8;
    for (auto [charset, bytes] : {std::pair{u"gbk", gbk}, std::pair{u"utf-8", utf8}, std::pair{u"", named}}) {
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
    EXPECT_FALSE(is(u"iso-8859-1"));  // through iconv, as Windows-1252
    EXPECT_FALSE(is(u"KOI8-R"));
    EXPECT_TRUE(is(u"x-no-such-charset"));
    EXPECT_TRUE(is(u"utf-8/../x"));  // no name iconv is asked about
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
        {"0xff later in the head",
         std::string("ab\xff\xfe"
                     "c\0",
                     6),
         u"c"},  // it and the bytes before it are dropped
        {"gb declaration", gbDecl + "<wml>\xd6\xd0</wml>",
         u"<?xml version=\"1.0\" encoding=\"GB2312\"?><wml>\u4e2d</wml>"},
        {"bare start tag", "<wml><card>\xe4\xb8\xad", u"<wml><card>\u4e2d"},
        {"no '>' at all", "plain \xe4\xb8\xad text", u"plain \u4e2d text"},
        {"utf-8 mark", "\xef\xbb\xbf<p>x", u"<p>x"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) EXPECT_TRUE(decodeWith(u"", c.in) == c.out) << c.name;

    // The sniff stops after a kilobyte: a charset named later is not seen.
    std::string late = std::string(2000, 'a') + "<meta charset=\"koi8-r\">\xf0";
    std::u16string got = decodeWith(u"", late, 100);
    EXPECT_TRUE(got.substr(got.size() - 1) == u" ");  // read as UTF-8: a malformed byte
}

// A slow page is decided on what has come so far: the detection reads
// no further than it must (the stream's position after the first
// character), and the text is that of the whole page read at once, or, when
// the first piece alone decides, iconv's reading of the bytes in that
// charset.
TEST(TextDecoder, DetectionDecidesOnWhatHasArrived) {
    const std::string gbk = "\xd6\xd0\xce\xc4";
    const std::string zh = "\xe4\xb8\xad\xe6\x96\x87";
    const std::string pad(200, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        size_t readBeforeText;  // pieces taken before the first character
        const char* iconvName;
    } cases[] = {
        {"declaration names UTF-8",
         {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "<p>" + pad + "</p>", zh},
         1,
         "UTF-8"},
        {"meta names GBK", {"<html><head><meta charset=\"gbk\"/>", "<p>" + gbk + "</p>", gbk}, 1, "GBK"},
        {"declaration cut before its end", {"<?xml version=\"1.0\" enc", "oding=\"gbk\"?>", "<p>" + gbk}, 2, "GBK"},
        {"body begun in ASCII, nothing named", {"<html><head></head><body>", "<p>" + zh + "</p>"}, 1, "UTF-8"},
        {"UTF-8 text arrived", {"<p>" + zh, "</p>" + pad}, 1, "UTF-8"},
        {"a character cut between pieces", {"<p>\xe4\xb8", "\xad</p>", pad}, 2, "UTF-8"},
        {"GBK text arrived", {"<p>" + gbk, "</p>" + pad}, 1, "GBK"},
        {"ASCII head: a meta may still come",
         {"<html><head>", "<title>t</title>", "<meta charset=\"gbk\">" + gbk},
         3,
         "GBK"},
    };
    for (const auto& c : cases) {
        std::string all;
        std::vector<size_t> cuts;
        for (const std::string& p : c.pieces) {
            all += p;
            cuts.push_back(all.size());
        }
        PieceStream in(all, 0, cuts);
        auto reader = MStreamDecoderRader::createReader(&in, u"");
        const int first = reader->read();
        EXPECT_EQ(first, int(all[0])) << c.name;
        EXPECT_EQ(in.position(), cuts[c.readBeforeText - 1]) << c.name;
        std::u16string got(1, char16_t(first));
        got += decodeAll(*reader);
        auto expected = iconvDecode(c.iconvName, all);
        ASSERT_TRUE(expected) << c.name;
        EXPECT_TRUE(got == *expected) << c.name;
    }
}

// The order: a byte-order mark, the XML declaration, a meta in the first
// kilobyte, else UTF-8, or GBK when the head is not UTF-8. Expected text
// comes from iconv on the same bytes.
TEST(TextDecoder, DetectionOrder) {
    const std::string koi8 = "\xf0\xd2\xc9\xd7\xc5\xd4";  // a Russian word in KOI8-R
    const std::string gbk = "\xd6\xd0\xce\xc4";
    struct Case {
        const char* name;
        std::string in;
        const char* iconvName;  // how iconv reads the bytes the page is made of
        size_t skip;            // bytes before the text (a mark)
    } cases[] = {
        {"http-equiv meta",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"></head>" + koi8, "KOI8-R",
         0},
        {"charset meta, capitals, single quotes", "<HTML><META CHARSET='GB2312'><p>" + gbk, "GBK", 0},
        {"meta after a long head", "<html>" + std::string(900, ' ') + "<meta charset=koi8-r>" + koi8, "KOI8-R", 0},
        {"iso-8859-1 meta reads as Windows-1252", "<meta charset=\"iso-8859-1\">\x93q\x94 caf\xe9", "WINDOWS-1252", 0},
        {"declaration before meta", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><meta charset=\"gbk\">" + koi8,
         "KOI8-R", 0},
        {"a mark before a meta", "\xef\xbb\xbf<meta charset=\"gbk\">\xe4\xb8\xad", "UTF-8", 3},
        {"big-endian mark", std::string("\xfe\xff\0<\0p\x4e\x2d", 8), "UTF-16BE", 2},
        {"unknown label: UTF-8", "<meta charset=\"x-unheard-of\">\xe4\xb8\xad", "UTF-8", 0},
        {"nothing named, valid UTF-8", "<p>\xe4\xb8\xad\xe6\x96\x87", "UTF-8", 0},
        {"nothing named, not UTF-8", "<p>" + gbk + "</p>", "GBK", 0},
        // Three-byte forms led by 0xEF (U+F000 to U+FFFF): the fullwidth
        // comma and exclamation mark of Chinese text, a compatibility
        // ideograph, the fullwidth yen sign. Read as GBK they would be
        // other characters.
        {"nothing named, only 0xEF-led UTF-8", "<p>\xef\xbc\x8c\xef\xbc\x81</p>", "UTF-8", 0},
        {"nothing named, 0xEF-led UTF-8 among others",
         "<p>\xe4\xb8\xad\xef\xbc\x8c\xef\xa4\x80\xe6\x96\x87\xef\xbf\xa5</p>", "UTF-8", 0},
    };
    for (const auto& c : cases) {
        auto expected = iconvDecode(c.iconvName, c.in.substr(c.skip));
        ASSERT_TRUE(expected) << c.name;
        EXPECT_TRUE(decodeWith(u"", c.in) == *expected) << c.name;
        EXPECT_TRUE(decodeWith(u"", c.in, 1) == *expected) << c.name << ", a byte at a time";
    }
    EXPECT_EQ(MStreamWAPAutoDecoderRader::labelOf("<meta content=\"text/html;charset = 'Big5'\" http-equiv=x>"),
              "big5");
    EXPECT_EQ(MStreamWAPAutoDecoderRader::labelOf("<p>charset=gbk</p>"), "");  // only in a meta
}

// Charsets without an own decoder go through iconv, whatever the splits;
// malformed bytes cost one U+FFFD each.
TEST(TextDecoder, OtherCharsetsThroughIconv) {
    std::string latin;
    for (int b = 0x20; b < 0x100; ++b) latin += char(b);
    std::string sjis = "\x93\xfa\x96\x7b\x8c\xea abc \x82\xa0";
    std::string eucjp = "\xc6\xfc\xcb\xdc\xb8\xec";
    struct Case {
        const char16_t* label;
        const char* iconvName;
        std::string bytes;
    } cases[] = {
        {u"ISO-8859-1", "WINDOWS-1252", latin}, {u"koi8-r", "KOI8-R", latin},         {u"Shift_JIS", "SHIFT_JIS", sjis},
        {u"euc-jp", "EUC-JP", eucjp},           {u"iso-8859-2", "ISO-8859-2", latin},
    };
    for (const auto& c : cases) {
        std::u16string expected;
        // iconv one byte at a time where it refuses the whole, as the decoder does.
        auto all = iconvDecode(c.iconvName, c.bytes);
        if (all) {
            expected = *all;
        } else {
            for (char b : c.bytes) {
                auto one = iconvDecode(c.iconvName, std::string(1, b));
                expected += one ? *one
                                : (std::string(c.iconvName) == "WINDOWS-1252" ? std::u16string(1, char16_t(uint8_t(b)))
                                                                              : u"\ufffd");
            }
        }
        std::u16string whole = decodeWith(c.label, c.bytes);
        EXPECT_TRUE(whole == expected) << c.iconvName;
        for (size_t cut = 1; cut < c.bytes.size(); cut += 7)
            ASSERT_TRUE(decodeWith(c.label, c.bytes, 0, {cut}) == whole) << c.iconvName << " cut " << cut;
        ASSERT_TRUE(decodeWith(c.label, c.bytes, 1) == whole) << c.iconvName;
    }
    // Bytes iconv refuses, and a character cut off by the end.
    EXPECT_EQ(CString(decodeWith(u"Shift_JIS",
                                 "a\xa0"
                                 "b")),
              CString(u"a\ufffdb"));
    EXPECT_TRUE(decodeWith(u"Shift_JIS", "a\x93") == u"a\ufffd");
}

}  // namespace
