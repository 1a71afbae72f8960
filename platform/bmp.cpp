// BMP decoding of our own.
//
// Reads the 14-byte file header and a core (12-byte) or info (40, 52, 56,
// 108 or 124-byte) header, then the palette or the bit-field masks, and the
// rows, each padded to 4 bytes. Every offset and size is checked against the
// data in 64-bit arithmetic before it is used; the pixel size is checked
// against the caps before the surface is made.
#include "platform/bmp.h"

#include <bit>

#include "platform/image.h"

namespace platform {

namespace {

inline uint32_t u16le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t u32le(const uint8_t* p) { return u16le(p) | u16le(p + 2) << 16; }

// Expands a masked channel to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(uint32_t m) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
            if (bits > 8) {
                shift += bits - 8;
                bits = 8;
            }
        }
    }
    uint32_t get(uint32_t v) const {
        if (!mask) return 0;
        uint32_t c = (v & mask) >> shift;
        c &= (1u << bits) - 1;
        if (bits >= 8) return c;
        // Replicate the high bits into the low ones (31 -> 255).
        uint32_t out = 0;
        for (int have = 0; have < 8; have += bits) out = (out << bits) | c;
        return (out >> (((8 + bits - 1) / bits) * bits - 8)) & 0xFF;
    }
};

}  // namespace

SurfacePtr decodeBmp(const uint8_t* d, size_t n) {
    if (!d || n < 14 + 12 || d[0] != 'B' || d[1] != 'M') return nullptr;
    uint64_t offBits = u32le(d + 10);
    uint64_t hsize = u32le(d + 14);
    int64_t w, h;
    int bpp;
    uint32_t compression = 0, clrUsed = 0;
    bool core = hsize == 12;
    if (core) {
        w = int64_t(u16le(d + 18));
        h = int64_t(int16_t(u16le(d + 20)));
        bpp = int(u16le(d + 24));
    } else {
        if (hsize < 40 || hsize > 124 || 14 + hsize > n) return nullptr;
        w = int32_t(u32le(d + 18));
        h = int32_t(u32le(d + 22));
        bpp = int(u16le(d + 28));
        compression = u32le(d + 30);
        clrUsed = u32le(d + 46);
    }
    bool topDown = h < 0;
    if (topDown) h = -h;
    if (!imageSizeAllowed(w, h)) return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;

    uint32_t rmask = 0, gmask = 0, bmask = 0;
    if (compression == 3 && (bpp == 16 || bpp == 32)) {
        // Masks follow a 40-byte header, or sit inside the larger ones.
        if (14 + 40 + 12 > n) return nullptr;
        rmask = u32le(d + 54);
        gmask = u32le(d + 58);
        bmask = u32le(d + 62);
    } else if (compression != 0) {
        return nullptr;
    } else if (bpp == 16) {
        rmask = 0x7C00;
        gmask = 0x03E0;
        bmask = 0x001F;
    } else if (bpp == 32 || bpp == 24) {
        rmask = 0xFF0000;
        gmask = 0x00FF00;
        bmask = 0x0000FF;
    }

    uint32_t palette[256] = {};
    if (bpp <= 8) {
        uint64_t entries = clrUsed ? clrUsed : (1u << bpp);
        if (entries > 256) return nullptr;
        uint64_t esize = core ? 3 : 4;
        uint64_t pstart = 14 + hsize + (compression == 3 ? 12 : 0);
        if (pstart + entries * esize > n) return nullptr;
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* e = d + pstart + i * esize;
            palette[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
    }

    uint64_t stride = ((uint64_t(w) * uint64_t(bpp) + 31) / 32) * 4;
    if (offBits > n || stride * uint64_t(h) > n - offBits) return nullptr;
    SurfacePtr s = Surface::create(int(w), int(h));
    if (!s) return nullptr;
    Channel cr(rmask), cg(gmask), cb(bmask);
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* src = d + offBits + uint64_t(y) * stride;
        uint32_t* dst = s->row(int(topDown ? y : h - 1 - y));
        for (int64_t x = 0; x < w; ++x) {
            uint32_t p;
            switch (bpp) {
            case 1: p = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: p = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 8: p = palette[src[x]]; break;
            case 24:
                p = 0xFF000000u | uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x];
                break;
            default: {
                uint32_t v = bpp == 16 ? u16le(src + 2 * x) : u32le(src + 4 * x);
                p = 0xFF000000u | cr.get(v) << 16 | cg.get(v) << 8 | cb.get(v);
            }
            }
            dst[x] = p;
        }
    }
    return s;
}

}  // namespace platform
