// The digest core against RFC 1321's test suite (standard state injected),
// then the program's own state against digests made by an independent
// script (tests/fixtures/streams/md5_iv.py).
#include "support/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes the high nibble of a byte before the low one, so 0xd4 becomes "d4", the digit order the
// expected strings use.
std::string hex(const uint8_t d[16]) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// Runs init, update and final by hand so that the starting state and the update size can be
// chosen. A piece of 0 passes the input in a single update; empty input makes no update call, so
// final directly follows init.
std::string digestWith(const std::string& in, const uint32_t (&state)[4], size_t piece = 0) {
    Md5::Context ctx;
    Md5::init(ctx, state);
    if (piece == 0) piece = in.size() ? in.size() : 1;
    // The min shortens the last piece: 80 bytes in pieces of 63 go in as 63 and then 17.
    for (size_t i = 0; i < in.size(); i += piece) Md5::update(ctx, in.data() + i, std::min(piece, in.size() - i));
    uint8_t out[16];
    Md5::final(out, ctx);
    return hex(out);
}

TEST(Md5, StandardStateMatchesRfc1321) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(digestWith(in, Md5::kStandardState), want) << in;
}

// MD5 padding needs one marker byte and an 8-byte length, so 55 bytes just fill a 64-byte block
// and 56 spill into a second.
TEST(Md5, ProgramStateAcrossBlockBoundaries) {
    std::string bytes1024;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i) bytes1024 += char(i);
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 10 characters of 2 bytes make 20.
    std::string url = std::string("h\0t\0t\0p\0:\0/\0/\0a\0/\0b\0", 20);  // "http://a/b" as UTF-16LE
    const std::pair<std::string, const char*> cases[] = {
        {"", "e93b5fc7152a14ce8840ca846a95514a"},
        {"a", "5bcb2dee50912c9fbe0ddcc6a23ddddf"},
        {"abc", "eb6185933aebfe6ac1e2c4f07c609b3c"},
        {std::string(55, 'x'), "d0b63699df8203970e541d528d1fcc84"},  // one final block
        {std::string(56, 'x'), "0b0d7d876db6051c58d2652c99256099"},  // two final blocks
        {std::string(64, 'x'), "4d454d589b496c127fec174b9a9efadd"},
        {bytes1024, "3e289284b594d94f3624e535663c2f87"},
        {url, "35305edb72052ec5375a1f6d4a4708d5"},
    };
    for (const auto& [in, want] : cases) {
        uint8_t out[16];
        Md5::digest(out, in.data(), in.size());
        EXPECT_EQ(hex(out), want) << "length " << in.size();
        // The one-shot digest and the piecewise path must agree. Sizes 63, 64 and 65 end just
        // before, on and just past a block edge, so partly filled blocks are carried between
        // updates.
        for (size_t piece : {1, 7, 63, 64, 65})
            EXPECT_EQ(digestWith(in, Md5::kProgramState, piece), want) << "length " << in.size() << " piece " << piece;
    }
}

}  // namespace
