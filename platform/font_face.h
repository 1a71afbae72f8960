// Fonts: FreeType faces found through fontconfig, sized by cell height.
//
// A FontInstance is one face at one cell height with its style. The face is
// scaled so that its ascent plus descent (the OS/2 "win" metrics, else hhea)
// equals the requested height, which makes a positive height the line height
// as on the phone platform. Advances and rendered glyphs are cached per
// instance. Advances of the Basic Multilingual Plane sit in a table of
// 256-entry pages made on first use and read without any lock, so measuring
// punctuation, kana or Cyrillic costs two loads once measured; other code
// points use a bounded map. Glyphs are shared, so a drawing thread keeps the
// ones it blends while the cache evicts others: when the cache passes its
// byte budget it drops glyphs not used since the last sweep (a clock), not
// everything. FreeType is not thread-safe: every call into it, and every
// change of the caches, happens under one process-wide lock, held only
// while a glyph is looked up or rendered.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// The face used when a font asks for no family, or for one that is missing.
inline constexpr const char* kDefaultFontFamily = "WenQuanYi Micro Hei";

struct FontSpec {
    std::string family;  // empty: the default family
    int height = 16;     // cell height in pixels (ascent + descent)
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

// A rendered glyph: 8-bit coverage, placed relative to the pen position on
// the baseline (left = x offset, top = rows above the baseline).
struct Glyph {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;  // width x height, row by row
};

class FontInstance {
public:
    // Bytes of rendered glyphs one instance keeps at most.
    static constexpr size_t kMaxGlyphBytes = 4u << 20;

    // The instance asked for; null only when no usable font file exists.
    static std::shared_ptr<FontInstance> create(const FontSpec& want);
    ~FontInstance();
    FontInstance(const FontInstance&) = delete;
    FontInstance& operator=(const FontInstance&) = delete;

    const FontSpec& request() const { return spec_; }
    // The family that was really opened (after fontconfig's match).
    const std::string& family() const { return family_; }
    int height() const { return spec_.height; }
    int ascent() const { return ascent_; }
    // Underline and strike-out lines: offset below (underline) or above
    // (strike-out) the baseline, and thickness, in pixels.
    int underlineOffset() const { return underlineOffset_; }
    int strikeOffset() const { return strikeOffset_; }
    int lineThickness() const { return lineThickness_; }

    // Advance width of one code point in pixels; a missing glyph measures as
    // the face's "missing" glyph. Lock-free once a BMP code point has been
    // measured; takes the font lock otherwise.
    int advance(char32_t cp) {
        if (cp < 0x10000) {
            const std::atomic<int16_t>* page = pages_[cp >> 8].load(std::memory_order_acquire);
            if (page) {
                int16_t v = page[cp & 0xFF].load(std::memory_order_relaxed);
                if (v >= 0) return v;
            }
        }
        return advanceSlow(cp);
    }
    // Sum of advances over UTF-16 text (pairs joined, lone surrogates as
    // U+FFFD).
    int textWidth(std::u16string_view text);
    // The glyph for cp, rendered once and cached; the caller's reference
    // keeps it alive after the cache drops it. Takes the font lock.
    std::shared_ptr<const Glyph> glyph(char32_t cp);
    // Whether the face itself holds a glyph for cp (no fallback).
    bool hasGlyph(char32_t cp);

    // The lock every instance shares; hold it to call the *Locked variants.
    static std::recursive_mutex& lock();
    int advanceLocked(char32_t cp);
    std::shared_ptr<const Glyph> glyphLocked(char32_t cp);
    // Glyphs held by the cache and their coverage bytes (for tests).
    size_t cachedGlyphs();
    size_t cachedGlyphBytes();

private:
    FontInstance() = default;
    int advanceSlow(char32_t cp);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    FontSpec spec_;
    std::string family_;
    int ascent_ = 0;
    int underlineOffset_ = 1;
    int strikeOffset_ = 0;
    int lineThickness_ = 1;
    // BMP advances: page cp >> 8, entry cp & 255; -1 until measured. Pages
    // are published (release) under the lock and read (acquire) without it.
    std::atomic<std::atomic<int16_t>*> pages_[256] = {};
    std::unordered_map<char32_t, int> advances_;  // past the BMP
    struct CachedGlyph {
        std::shared_ptr<const Glyph> glyph;
        bool used = false;  // looked up since the clock hand last passed
    };
    std::unordered_map<char32_t, CachedGlyph> glyphs_;
    std::deque<char32_t> clock_;  // the cache's code points, oldest first
    size_t glyphBytes_ = 0;       // bytes held by glyphs_
};

using FontPtr = std::shared_ptr<FontInstance>;

// Every installed family name (the first name of each), in fontconfig's
// order, without duplicates; with mustHave, only the families of which some
// font maps that character (read from fontconfig's cache, so no font file
// is opened).
std::vector<std::string> fontFamilies(char32_t mustHave = 0);

// The next code point of UTF-16 text at i, advancing i: a valid surrogate
// pair is one code point, a lone surrogate is U+FFFD.
inline char32_t nextCodePoint(std::u16string_view s, size_t& i) {
    char16_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            char32_t lo = s[i++];
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (lo - 0xDC00);
        }
        return 0xFFFD;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

}  // namespace platform
