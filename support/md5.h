// MD5 (RFC 1321) with the program's own initial chaining state.
//
// The compression function, padding and length encoding are MD5's; only the
// four starting words differ, so digests are stable and well spread but are
// not the MD5 other tools print. The starting state can be given explicitly,
// which lets the core be checked against the standard test vectors.
#pragma once

#include <cstddef>
#include <cstdint>

class Md5 {
public:
    struct Context {
        uint32_t state[4];
        uint32_t countLow;   // input bits so far, low word
        uint32_t countHigh;  // and high word
        uint8_t block[64];
        uint32_t fill;  // bytes in block (0-63)
    };

    static constexpr uint32_t kProgramState[4] = {0x3c5e7a19, 0x8b2d4f60, 0x17e9c3a2, 0x6a4b0d85};
    static constexpr uint32_t kStandardState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    static void init(Context& ctx, const uint32_t (&initial)[4] = kProgramState);
    static void update(Context& ctx, const void* bytes, size_t n);
    static void final(uint8_t out16[16], Context& ctx);
    static void transform(uint32_t state[4], const uint8_t block[64]);
    // One-shot digest with the program's state.
    static void digest(uint8_t out16[16], const void* bytes, size_t n);
};
