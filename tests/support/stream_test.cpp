// Byte streams: the reading helpers (short reads fail, caps hold) and the
// output stream's writers.
#include "support/stream.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/name_value.h"
#include "support/stream_test_util.h"

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(char(c));
    return s;
}

TEST(Streams, MemoryStreamsEndsAndSkip) {
    MByteArrayStream a("abc", 3, true);
    uint8_t buf[8];
    EXPECT_EQ(a.read(nullptr, 1), kStreamEnd);
    EXPECT_EQ(a.read(buf, 8), 3);
    EXPECT_EQ(a.read(buf, 8), 0);  // a byte array ends with 0
    EXPECT_EQ(a.skip(-100), -3);
    EXPECT_EQ(a.position(), 0);
    EXPECT_EQ(a.skip(INT64_MAX), 3);  // clamped without overflow
    EXPECT_EQ(a.position(), 3);
    EXPECT_EQ(a.skip(INT64_MIN), -3);

    ByteBuffer source("xy", 2);
    MBufferInputStream b(source);
    EXPECT_EQ(b.read(buf, 8), 2);
    EXPECT_EQ(b.read(buf, 8), kStreamEnd);  // a buffer stream ends with -1

    MInputStreamOver over;
    over.buffer().append("hello", 5);
    EXPECT_EQ(over.read(buf, 3), 3);
    EXPECT_EQ(over.read(buf, 8), 2);
    EXPECT_EQ(over.read(buf, 8), 0);
}

TEST(Streams, IntegersAndUtf8NeedEveryByte) {
    // Integers and strings arrive a byte at a time and still read whole.
    PieceStream s(bytes({0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x05, 'h', 0xC3, 0xA9, 'l', 'o'}), 1);
    int16_t v16;
    int32_t v32;
    CString text;
    ASSERT_TRUE(s.readInt16BE(v16));
    EXPECT_EQ(v16, 0x1234);
    ASSERT_TRUE(s.readInt32BE(v32));
    EXPECT_EQ(v32, -2);
    ASSERT_TRUE(s.readUtfString(text));
    EXPECT_EQ(text, u"h\u00e9lo");

    // Fewer bytes than announced: a failure, and the old value stays.
    PieceStream shortUtf(bytes({0x00, 0x05, 'a', 'b'}));
    text = u"old";
    EXPECT_FALSE(shortUtf.readUtfString(text));
    EXPECT_EQ(text, u"old");
    PieceStream shortInt(bytes({1, 2, 3}));
    EXPECT_FALSE(shortInt.readInt32BE(v32));
}

TEST(Streams, Utf8Decoding) {
    struct Case {
        std::string in;
        const char16_t* out;
    } cases[] = {
        {bytes({0x61, 0xC3, 0x28}), u"a"},  // malformed: stops, keeps what came before
        {" ", u""},                         // a lone space means empty
        {"  ", u"  "},
        {bytes({0xE4, 0xB8, 0xAD, 0x41}), u"\u4e2dA"},
        {bytes({0xF0, 0x9F, 0x98, 0x80, 'x'}), u"\U0001F600x"},  // four bytes: a surrogate pair, then the rest
        {bytes({0x80, 'x'}), u""},
        {bytes({'a', 0xE4, 0xB8}), u"a"},  // cut sequence
    };
    for (const auto& c : cases) {
        PieceStream s(c.in);
        CString text = u"old";
        EXPECT_TRUE(s.readUtf8(text, int(c.in.size())));
        EXPECT_EQ(text, c.out) << c.in;
    }
    // Zero count: success, target untouched.
    PieceStream zero(bytes({0, 0}));
    CString keep = u"kept";
    EXPECT_TRUE(zero.readUtfString(keep));
    EXPECT_EQ(keep, u"kept");
    // Longer than the scratch buffer.
    std::string big(3000, 'z');
    PieceStream bigStream(big, 100);
    CString bigText;
    EXPECT_TRUE(bigStream.readUtf8(bigText, 3000));
    EXPECT_EQ(bigText.GetLength(), 3000);
}

TEST(Streams, LinesAreLatin1AndCapped) {
    struct Case {
        std::string in;
        bool ok;
        const char16_t* line;
    } cases[] = {
        {"abc\r\nnext", true, u"abc"},
        {"abc", true, u"abc"},
        {"", false, u""},
        {"\n", true, u""},
        {bytes({'L', 'o', 'c', ':', 0xE9, 0xFF, '\n'}), true, u"Loc:\u00e9\u00ff"},  // bytes widen unsigned
        {std::string(20000, 'x') + "\n", false, nullptr},
    };
    for (const auto& c : cases) {
        PieceStream s(c.in);
        CString line;
        EXPECT_EQ(s.readLine(line), c.ok) << c.in.substr(0, 20);
        if (c.line) {
            EXPECT_EQ(line, c.line);
        }
    }
    PieceStream capped(std::string(100, 'y') + "\n");
    CString line;
    EXPECT_FALSE(capped.readLine(line, 50));

    PieceStream until("\r\nx\r\nrest");
    CStringA text;
    EXPECT_TRUE(until.readUntil(text, "\r\n"));
    EXPECT_EQ(text, "\r\nx");  // a terminator alone does not end a line
    EXPECT_TRUE(until.readUntil(text, "\r\n"));
    EXPECT_EQ(text, "rest");
    EXPECT_FALSE(until.readUntil(text, "\r\n"));
    PieceStream longUntil(std::string(5000, 'q'));
    EXPECT_FALSE(longUntil.readUntil(text, "\n", 4096));
}

TEST(Streams, NameValuePairsStartEachRecordEmpty) {
    MOutputStream out;
    out.writeUtfStringPair(u"a", u"1");
    out.writeUtfStringPair(u"b", u"");
    out.writeUtfString(u"dangling");
    PieceStream s(out.text().str());
    NameValueList list;
    EXPECT_TRUE(s.readNameValuePairs(list));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(1).name, u"b");
    EXPECT_EQ(list.at(1).value, u"");  // not the previous "1"
}

TEST(Streams, BodiesAreCapped) {
    std::string body(5000, 'b');
    PieceStream s(body, 700);
    int size = -1;
    auto all = s.readAllBytes(size);
    ASSERT_TRUE(all);
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(all.get()), 5000), body);
    PieceStream big(body);
    EXPECT_FALSE(big.readAllBytes(size, 4999));
    EXPECT_EQ(size, 0);
    PieceStream empty("");
    EXPECT_FALSE(empty.readAllBytes(size));
    ByteBuffer out;
    PieceStream cap(body);
    EXPECT_FALSE(cap.copyTo(out, 1000));

    std::string path = testing::TempDir() + "stream_file.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
    MStreamReader reader;
    ASSERT_TRUE(reader.openFileStream(path.c_str()));
    EXPECT_EQ(drain(reader, 333), body);
    EXPECT_FALSE(reader.openFileStream(path.c_str(), 100));
    EXPECT_FALSE(reader.openFileStream((path + ".missing").c_str()));
    EXPECT_FALSE(reader.openFileStream(CString(u"\\..\\x")));  // refused before any file is opened
    reader.close();
    uint8_t b;
    EXPECT_EQ(reader.read(&b, 1), kStreamEnd);
    std::remove(path.c_str());
}

TEST(OutputStream, Writers) {
    MOutputStream out(10);
    out.writeUtfString(u"");
    out.writeInt16BE(0x1234);
    out.writeInt32BE(-2);
    out.writeByte(0x1FF);
    out.write("abc", -1);
    out.write("zz", 0);
    out.writeUtfChars("hi");
    out.writeUtfBytes("\0\1", 2);
    out.writeUtf8(u"\u4e2d");
    EXPECT_EQ(out.text().str(), bytes({0, 0, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 'a',  'b', 'c',
                                       0, 2, 'h',  'i',  0,    2,    0,    1,    0xE4, 0xB8, 0xAD}));
    EXPECT_EQ(out.size(), out.length());
    MOutputStream limited(10);
    limited.write("12345678", 8);
    EXPECT_TRUE(limited.fits(2));
    EXPECT_FALSE(limited.fits(3));

    // A long text is not cut by printf; a UTF-8 string longer than its
    // 16-bit count allows is cut at a character boundary.
    MOutputStream f;
    std::string url(3000, 'u');
    f.printf("GET %s HTTP/1.1", url);
    EXPECT_EQ(f.length(), 3000 + 13);
    MOutputStream big;
    big.writeUtfString(CString(std::u16string(30000, u'\u4e2d')));
    EXPECT_EQ(big.length(), 2 + 65535 - 65535 % 3);
    EXPECT_EQ((uint8_t(big.text()[0]) << 8) | uint8_t(big.text()[1]), 65535 - 65535 % 3);
}

}  // namespace
