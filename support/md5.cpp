/*
 * Computes a 16-byte digest over input that may arrive in pieces. init loads the chaining words,
 * update gathers bytes in the context's block and hands each full one to transform, and final
 * pads, adds the bit count and writes out the state. Progress lives wholly in the caller's
 * Context, which needs init again before the next message.
 */
#include "support/md5.h"

#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Shift amounts and the sine-derived constants of the four rounds.
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void Md5::transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    // Assembling bytes by hand gives little-endian words on any host and needs no alignment: 01 02
    // 03 04 becomes 0x04030201.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits all 16 words in its own order; here i = 16, 17, 18 picks words 1,
            // 6, 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = t;
    }
    // Adding to the old state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5::init(Context& ctx, const uint32_t (&initial)[4]) {
    std::memcpy(ctx.state, initial, sizeof ctx.state);
    ctx.countLow = ctx.countHigh = 0;
    ctx.fill = 0;
    std::memset(ctx.block, 0, sizeof ctx.block);
}

void Md5::update(Context& ctx, const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (!n) return;
    // The two halves are joined so a carry out of the low word reaches the high one.
    uint64_t bits = (uint64_t(ctx.countHigh) << 32 | ctx.countLow) + uint64_t(n) * 8;
    ctx.countLow = uint32_t(bits);
    ctx.countHigh = uint32_t(bits >> 32);
    while (n > 0) {
        // With fill 60 and n 10, the first pass takes 4 bytes and transforms, the second stores 6.
        // fill is thus below 64 on return, which leaves final room for its 0x80 byte.
        size_t take = 64 - ctx.fill < n ? 64 - ctx.fill : n;
        std::memcpy(ctx.block + ctx.fill, p, take);
        ctx.fill += uint32_t(take);
        p += take;
        n -= take;
        if (ctx.fill == 64) {
            transform(ctx.state, ctx.block);
            ctx.fill = 0;
        }
    }
}

void Md5::final(uint8_t out16[16], Context& ctx) {
    uint32_t low = ctx.countLow, high = ctx.countHigh;
    ctx.block[ctx.fill++] = 0x80;
    // The count needs bytes 56 to 63. A 55-byte message leaves fill at 56 and fits one block; a
    // 56-byte one leaves 57, so this block is zero-filled and the count goes into another.
    if (ctx.fill > 56) {
        std::memset(ctx.block + ctx.fill, 0, 64 - ctx.fill);
        transform(ctx.state, ctx.block);
        ctx.fill = 0;
    }
    std::memset(ctx.block + ctx.fill, 0, 56 - ctx.fill);
    // Low word first, each little-endian: 3 input bytes are 24 bits, so block[56] is 0x18.
    for (int i = 0; i < 4; ++i) {
        ctx.block[56 + i] = uint8_t(low >> (8 * i));
        ctx.block[60 + i] = uint8_t(high >> (8 * i));
    }
    transform(ctx.state, ctx.block);
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) out16[4 * w + i] = uint8_t(ctx.state[w] >> (8 * i));
    ctx.fill = 0;
}

void Md5::digest(uint8_t out16[16], const void* bytes, size_t n) {
    Context ctx;
    init(ctx);
    update(ctx, bytes, n);
    final(out16, ctx);
}
