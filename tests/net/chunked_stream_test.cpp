// The chunked decoder: any split of the input, no recursion per chunk, errors
// for malformed or cut bodies.
#include "net/chunked_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "common/zlib_gzip.h"
#include "support/gzip_stream.h"
#include "support/stream_test_util.h"

namespace {

std::string chunked(const std::string& body, size_t chunk, const char* eol = "\r\n") {
    std::string out;
    for (size_t i = 0; i < body.size(); i += chunk) {
        size_t n = std::min(chunk, body.size() - i);
        char head[32];
        std::snprintf(head, sizeof head, "%zx", n);
        out += head;
        out += eol;
        out += body.substr(i, n);
        out += eol;
    }
    return out + "0" + eol + eol;
}

TEST(ChunkedStream, Bodies) {
    struct Case {
        const char* name;
        std::string raw;
        std::string body;
        int last;
    } cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", kStreamEnd},
        {"extension", "1a;name=value\r\n" + std::string(26, 'e') + "\r\n0\r\n\r\n", std::string(26, 'e'), kStreamEnd},
        {"bare LF", chunked("line feeds only", 4, "\n"), "line feeds only", kStreamEnd},
        {"trailers", "3\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n", "abc", kStreamEnd},
        {"upper-case hex", "A\r\n0123456789\r\n0\r\n\r\n", "0123456789", kStreamEnd},
        {"bad header", "5\r\nhello\r\nzz\r\n", "hello", kStreamError},
        {"two blank lines", "5\r\nhello\r\n\r\n\r\n5\r\nworld\r\n", "hello", kStreamError},
        {"cut in data", "5\r\nhel", "hel", kStreamError},
        {"cut before last chunk", "5\r\nhello\r\n", "hello", kStreamError},
        {"size too large", "FFFFFFFFFF\r\nx", "", kStreamError},
        {"header too long", "5" + std::string(5000, ' ') + "\r\nhello", "", kStreamError},
    };
    for (const auto& c : cases) {
        PieceStream inner(c.raw);
        MChunkedInputStream s(&inner);
        int last;
        EXPECT_EQ(drain(s, 100, &last), c.body) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(s.failed(), c.last == kStreamError) << c.name;
    }
}

TEST(ChunkedStream, ManyTinyChunksAndEverySplit) {
    std::string body;
    for (int i = 0; i < 20000; ++i) body += char('a' + i % 26);
    std::string raw = chunked(body, 1);
    PieceStream inner(raw);
    MChunkedInputStream s(&inner);
    EXPECT_EQ(drain(s, 1024), body);  // 20000 chunks in 1024-byte reads: a loop, not recursion

    std::string small = "The quick brown fox jumps over the lazy dog";
    std::string raw2 = chunked(small, 7);
    for (size_t cut = 1; cut < raw2.size(); ++cut) {
        for (int readSize : {1, 5, 64}) {
            PieceStream in2(raw2, 0, {cut, cut + 3});
            MChunkedInputStream s2(&in2);
            int last;
            ASSERT_EQ(drain(s2, readSize, &last), small) << "cut " << cut << " read " << readSize;
            ASSERT_EQ(last, kStreamEnd);
        }
    }
}

// The inner stream of a network body may block on every call: the decoder
// takes its input in blocks rather than a call per byte of framing, and
// hands over the data it has rather than ask for more.
TEST(ChunkedStream, ReadsTheInnerStreamInBlocksAndNeverForMoreThanItNeeds) {
    struct Counting : PieceStream {
        using PieceStream::PieceStream;
        int read(uint8_t* buffer, int count) override {
            ++calls;
            return PieceStream::read(buffer, count);
        }
        int calls = 0;
    };
    std::string body;
    for (int i = 0; i < 20000; ++i) body += char('a' + i % 26);
    Counting tiny(chunked(body, 1));  // 20000 chunks of one byte: 120 KB of framing
    MChunkedInputStream s(&tiny);
    EXPECT_EQ(drain(s, 1024), body);
    EXPECT_LT(tiny.calls, 20);

    // The first chunk arrives alone (the peer then stalls): it is handed
    // over after a single read of the inner stream.
    std::string raw = "5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n";
    Counting slow(raw, 0, {10});
    MChunkedInputStream s2(&slow);
    uint8_t buf[100];
    ASSERT_EQ(s2.read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
    EXPECT_EQ(slow.calls, 1);
    EXPECT_EQ(drain(s2, 100), "world");
}

TEST(ChunkedStream, GzipBodyThroughChunksAtRandomSplits) {
    std::string page;
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) page += "<p>row " + std::to_string(rng() % 1000) + "</p>\n";
    std::string gz = gzipWithZlib(page);
    for (int round = 0; round < 20; ++round) {
        std::string raw = chunked(gz, 1 + rng() % 3000);
        std::vector<size_t> cuts;
        for (int i = 0; i < 50; ++i) cuts.push_back(rng() % raw.size());
        PieceStream inner(raw, int(rng() % 40), cuts);
        auto* chunks = new MChunkedInputStream(&inner);
        MGzipStream s(chunks);
        s.enable(true);
        int last;
        ASSERT_TRUE(drain(s, 1 + int(rng() % 5000), &last) == page) << "round " << round;
        EXPECT_EQ(last, kStreamEnd);
    }
}

}  // namespace
