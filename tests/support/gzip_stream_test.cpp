// The gzip stream against zlib: members made by zlib with every level and
// strategy decode byte-identical however the input is split; damaged and cut
// streams end with an error, never as a normal end.
#include "support/gzip_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "common/zlib_gzip.h"
#include "support/stream_test_util.h"

namespace {

std::string textCorpus(size_t n, unsigned seed) {
    static const char* words[] = {"the ",
                                  "page ",
                                  "<p>",
                                  "</div>",
                                  "loads ",
                                  "\n",
                                  "image ",
                                  "0123 ",
                                  "gzip ",
                                  "window ",
                                  "style=\"color:red\" ",
                                  "&amp; "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        if (rng() % 50 == 0) {
            for (int i = 0; i < 20; ++i) s.push_back(char(rng()));  // some noise
        } else {
            s += words[rng() % 12];
        }
    }
    s.resize(n);
    return s;
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng());
    return s;
}

struct Decoded {
    std::string out;
    int last = 0;
    MGzipDecoder::Error error = MGzipDecoder::kNone;
    int64_t position = 0;
};

Decoded decode(const std::string& gz, int maxPiece = 0, std::vector<size_t> cuts = {}, int readSize = 4096,
               int64_t limit = -1) {
    auto* inner = new PieceStream(gz, maxPiece, std::move(cuts));
    MGzipStream s(inner);
    s.enable(true);
    if (limit >= 0) s.setInputLength(limit);
    Decoded d;
    d.out = drain(s, readSize, &d.last);
    d.error = s.error();
    d.position = s.readPosition();
    return d;
}

TEST(GzipStream, DecodesZlibOutputOfEveryLevelAndStrategy) {
    const std::string inputs[] = {"", "a", textCorpus(70000, 1), randomBytes(40000, 2)};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const auto& in : inputs) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                std::string gz = gzipWithZlib(in, level, strategy);
                Decoded d = decode(gz, 0, {}, 3000);
                SCOPED_TRACE(testing::Message()
                             << "size " << in.size() << " level " << level << " strategy " << strategy);
                ASSERT_EQ(d.out.size(), in.size());
                ASSERT_TRUE(d.out == in);
                EXPECT_EQ(d.last, kStreamEnd);
                EXPECT_EQ(d.error, MGzipDecoder::kNone);
                EXPECT_EQ(d.position, int64_t(gz.size()));
            }
        }
    }
}

TEST(GzipStream, DecodesTenMegabytes) {
    std::string in = textCorpus(10 * 1024 * 1024, 3);
    for (int level : {1, 9}) {
        std::string gz = gzipWithZlib(in, level, Z_DEFAULT_STRATEGY);
        Decoded d = decode(gz, 0, {}, 65536);
        EXPECT_TRUE(d.out == in) << "level " << level;
        EXPECT_EQ(d.last, kStreamEnd);
    }
}

TEST(GzipStream, ResultDoesNotDependOnHowInputAndOutputAreSplit) {
    std::string in = textCorpus(9000, 4) + randomBytes(300, 5);
    std::string gz = gzipWithZlib(in, 6, Z_DEFAULT_STRATEGY);
    for (size_t cut = 1; cut < gz.size(); ++cut) {
        Decoded d = decode(gz, 0, {cut}, 1000);
        ASSERT_TRUE(d.out == in) << "cut at " << cut;
        ASSERT_EQ(d.last, kStreamEnd);
    }
    for (int piece : {1, 2, 7, 511, 513}) {
        for (int readSize : {1, 3, 258, 70000}) {
            Decoded d = decode(gz, piece, {}, readSize);
            ASSERT_TRUE(d.out == in) << "piece " << piece << " read " << readSize;
        }
    }
}

TEST(GzipStream, OptionalHeaderFieldsAndConcatenatedMembers) {
    std::string a = textCorpus(5000, 6), b = "second member";
    std::string extra = "XY\4\0abcd", name = "file.txt", comment = "made by a test";
    gz_header h{};
    h.extra = reinterpret_cast<Bytef*>(extra.data());
    h.extra_len = uInt(extra.size());
    h.name = reinterpret_cast<Bytef*>(name.data());
    h.comment = reinterpret_cast<Bytef*>(comment.data());
    h.hcrc = 1;
    std::string withFields = gzipWithZlib(a, 6, Z_DEFAULT_STRATEGY, &h);
    EXPECT_EQ(uint8_t(withFields[3]), 2 | 4 | 8 | 16);
    EXPECT_TRUE(decode(withFields).out == a);

    std::string both = withFields + gzipWithZlib(b, 0, Z_DEFAULT_STRATEGY);
    Decoded d = decode(both, 100);
    EXPECT_TRUE(d.out == a + b);
    EXPECT_EQ(d.last, kStreamEnd);
    EXPECT_EQ(d.position, int64_t(both.size()));

    // Bytes after the last member that do not start another are ignored.
    Decoded junk = decode(both + "trailing junk");
    EXPECT_TRUE(junk.out == a + b);
    EXPECT_EQ(junk.last, kStreamEnd);
}

TEST(GzipStream, TrailerChecks) {
    std::string in = textCorpus(3000, 7);
    std::string gz = gzipWithZlib(in, 6, Z_DEFAULT_STRATEGY);
    std::string badCrc = gz;
    badCrc[gz.size() - 8] ^= 0x55;  // the CRC-32 is not checked
    Decoded d = decode(badCrc);
    EXPECT_TRUE(d.out == in);
    EXPECT_EQ(d.last, kStreamEnd);
    std::string badSize = gz;
    badSize[gz.size() - 4] ^= 0x01;  // a wrong size still ends like a correct one
    d = decode(badSize + gz);
    EXPECT_TRUE(d.out == in);
    EXPECT_EQ(d.last, kStreamEnd);
}

TEST(GzipStream, InputLimitIsNeverPassed) {
    std::string in = textCorpus(20000, 8);
    std::string gz = gzipWithZlib(in, 6, Z_DEFAULT_STRATEGY);
    auto* inner = new PieceStream(gz + "next response");
    MGzipStream s(inner);
    s.enable(true);
    s.setInputLength(int64_t(gz.size()));
    int last;
    EXPECT_TRUE(drain(s, 500, &last) == in);
    EXPECT_EQ(last, kStreamEnd);
    EXPECT_EQ(inner->position(), gz.size());
    EXPECT_EQ(s.readPosition(), int64_t(gz.size()));

    Decoded cut = decode(gz, 0, {}, 4096, int64_t(gz.size()) - 10);
    EXPECT_EQ(cut.last, kStreamError);
    EXPECT_EQ(cut.error, MGzipDecoder::kTruncated);
}

TEST(GzipStream, TruncatedStreamsReportAnError) {
    std::string in = textCorpus(12000, 9);
    std::string gz = gzipWithZlib(in, 6, Z_DEFAULT_STRATEGY);
    for (size_t n = 1; n < gz.size(); n += (n < 64 || n > gz.size() - 64) ? 1 : 29) {
        Decoded d = decode(gz.substr(0, n));
        ASSERT_EQ(d.last, kStreamError) << "cut to " << n;
        ASSERT_EQ(d.error, MGzipDecoder::kTruncated) << "cut to " << n;
        ASSERT_TRUE(in.compare(0, d.out.size(), d.out) == 0) << "output is not a prefix, cut to " << n;
    }
    Decoded empty = decode("");
    EXPECT_EQ(empty.last, kStreamEnd);
    EXPECT_EQ(empty.error, MGzipDecoder::kNone);
}

// What zlib makes of a gzip member: the bytes it got out before it stopped,
// and whether the deflate data itself was wrong (not only the check values
// of the trailer, which this reader does not compare).
struct ZlibRead {
    std::string out;
    bool dataError = false;
};

ZlibRead inflateWithZlib(const std::string& gz) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = uInt(gz.size());
    ZlibRead r;
    char buf[4096];
    int ret;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        ret = inflate(&z, Z_NO_FLUSH);
        r.out.append(buf, sizeof buf - z.avail_out);
    } while (ret == Z_OK);
    r.dataError = ret == Z_DATA_ERROR && z.msg && std::string(z.msg).find("check") == std::string::npos;
    inflateEnd(&z);
    return r;
}

// Damaged data: every bit flip ends in the end or an error, and up to where
// either stops the output is zlib's for the same bytes; deflate data zlib
// finds wrong is reported as an error.
TEST(GzipStream, FlippedBitsDecodeAsZlibDoesOrFail) {
    std::string in = textCorpus(6000, 10);
    std::string gz = gzipWithZlib(in, 9, Z_DEFAULT_STRATEGY);
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::string bad = gz;
        const size_t at = 10 + rng() % (bad.size() - 18);
        bad[at] ^= char(1 << (rng() % 8));
        const Decoded d = decode(bad, int(rng() % 600));
        const ZlibRead z = inflateWithZlib(bad);
        SCOPED_TRACE(testing::Message() << "flip " << i << " at " << at);
        ASSERT_TRUE(d.last == kStreamEnd || d.last == kStreamError);
        ASSERT_EQ(d.last == kStreamError, d.error != MGzipDecoder::kNone);
        const size_t common = std::min(d.out.size(), z.out.size());
        ASSERT_TRUE(d.out.compare(0, common, z.out, 0, common) == 0);
        if (z.dataError) {
            ASSERT_EQ(d.last, kStreamError);
        }
    }
}

// Deflate data written bit by bit, for streams zlib would never make.
class Bits {
public:
    Bits& put(uint32_t v, int n) {  // least significant bit first
        for (int i = 0; i < n; ++i) bit((v >> i) & 1);
        return *this;
    }
    Bits& code(uint32_t c, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) bit((c >> i) & 1);
        return *this;
    }
    Bits& align() {
        while (count_ % 8) bit(0);
        return *this;
    }
    std::string member() const {  // wrapped as a gzip member with a plausible trailer
        std::string h("\x1f\x8b\x08\x00\0\0\0\0\0\x03", 10);
        return h + std::string(bytes_.begin(), bytes_.end()) + std::string(8, '\0');
    }

private:
    void bit(uint32_t b) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        bytes_.back() |= uint8_t(b << (count_ % 8));
        count_++;
    }
    std::vector<uint8_t> bytes_;
    int count_ = 0;
};

TEST(GzipStream, MalformedDeflateIsCorrupt) {
    struct Case {
        const char* name;
        std::string member;
        std::string before;  // output expected before the error
        MGzipDecoder::Error error;
    };
    std::vector<Case> cases;
    // Fixed block: 'a', then a match at distance 2 with only one byte produced.
    cases.push_back({"distance too far",
                     Bits().put(1, 1).put(1, 2).code(0x30 + 'a', 8).code(1, 7).code(1, 5).code(0, 7).member(), "a",
                     MGzipDecoder::kCorrupt});
    cases.push_back({"block type 3", Bits().put(1, 1).put(3, 2).member(), "", MGzipDecoder::kCorrupt});
    cases.push_back({"stored length check", Bits().put(1, 1).put(0, 2).align().put(5, 16).put(0, 16).member(), "",
                     MGzipDecoder::kCorrupt});
    // Dynamic blocks: HLIT 257, HDIST 1, then four code-length code lengths
    // for the symbols 16, 17, 18 and 0.
    auto dynamic = [](int l16, int l17, int l18, int l0) {
        Bits b;
        b.put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(0, 4).put(l16, 3).put(l17, 3).put(l18, 3).put(l0, 3);
        return b;
    };
    cases.push_back({"repeat with no previous length", dynamic(1, 1, 0, 0).code(0, 1).put(0, 2).member(), "",
                     MGzipDecoder::kCorrupt});
    cases.push_back({"over-subscribed code", dynamic(1, 1, 1, 0).code(0, 1).member(), "", MGzipDecoder::kCorrupt});
    cases.push_back({"incomplete code", dynamic(1, 0, 0, 0).code(0, 1).member(), "", MGzipDecoder::kCorrupt});
    // A literal code without an end-of-block code: 18 fills zeros only.
    cases.push_back({"no end of block", dynamic(0, 0, 1, 1).code(1, 1).put(127, 7).code(1, 1).put(109, 7).member(), "",
                     MGzipDecoder::kCorrupt});
    cases.push_back({"bad magic", "\x1f\x8c" + Bits().put(1, 1).put(1, 2).code(0, 7).member().substr(2), "",
                     MGzipDecoder::kBadHeader});
    std::string reserved = Bits().put(1, 1).put(1, 2).code(0, 7).member();
    reserved[3] = char(0x20);
    cases.push_back({"reserved flag", reserved, "", MGzipDecoder::kBadHeader});

    for (const auto& c : cases) {
        Decoded d = decode(c.member, 0, {}, 1);
        EXPECT_EQ(d.out, c.before) << c.name;
        EXPECT_EQ(d.last, kStreamError) << c.name;
        EXPECT_EQ(d.error, c.error) << c.name;
    }
    // The same framing with a valid fixed block decodes (the cases above
    // fail for their own fault, not for the helper's).
    std::string ok = Bits().put(1, 1).put(1, 2).code(0x30 + 'a', 8).code(1, 7).code(0, 5).code(0, 7).member();
    ok.replace(ok.size() - 4, 4, std::string("\x04\0\0\0", 4));
    Decoded d = decode(ok);
    EXPECT_EQ(d.out, "aaaa");
    EXPECT_EQ(d.last, kStreamEnd);
}

TEST(GzipStream, PassThroughAndSkip) {
    MGzipStream plain(new PieceStream("abcd"));
    uint8_t buf[10];
    EXPECT_EQ(plain.read(buf, 10), 4);
    EXPECT_EQ(plain.readPosition(), 4);  // bytes delivered, not bytes asked for
    EXPECT_EQ(plain.read(buf, -1), 0);

    std::string in = textCorpus(100000, 12);
    MGzipStream s(new PieceStream(gzipWithZlib(in, 6, Z_DEFAULT_STRATEGY)));
    s.enable(true);
    EXPECT_EQ(s.skip(50000), 50000);
    EXPECT_EQ(s.read(buf, 10), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), in.substr(50000, 10));
    EXPECT_EQ(s.skip(int64_t(1) << 40), int64_t(in.size()) - 50010);
}

}  // namespace
