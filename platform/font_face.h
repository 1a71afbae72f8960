// Fonts: FreeType faces found through fontconfig, sized by cell height.
//
// A FontInstance is one face at one cell height with its style. The face is
// scaled so that its ascent plus descent (the OS/2 "win" metrics, else hhea)
// equals the requested height, which makes a positive height the line height
// as on the phone platform. Advances and rendered glyphs are cached per
// instance for every code point, so measuring punctuation and Latin text is a
// table look-up after the first time; each cache starts over when it passes
// its budget (text may hold any number of distinct characters). FreeType is not thread-safe: every call
// into it, and every cache look-up, happens under one process-wide lock.
#pragma once

#include <cstdint>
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
    // the face's "missing" glyph. Takes the font lock.
    int advance(char32_t cp);
    // Sum of advances over UTF-16 text (pairs joined, lone surrogates as
    // U+FFFD), one lock for the whole run.
    int textWidth(std::u16string_view text);
    // The glyph for cp, rendered once and kept; the pointer stays valid
    // until the next glyph call on this instance (the cache is emptied when
    // it passes its byte budget). Takes the font lock.
    const Glyph* glyph(char32_t cp);
    // Whether the face itself holds a glyph for cp (no fallback).
    bool hasGlyph(char32_t cp);

    // The lock every instance shares; hold it to call the *Locked variants.
    static std::recursive_mutex& lock();
    int advanceLocked(char32_t cp);
    const Glyph* glyphLocked(char32_t cp);

private:
    FontInstance() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    FontSpec spec_;
    std::string family_;
    int ascent_ = 0;
    int underlineOffset_ = 1;
    int strikeOffset_ = 0;
    int lineThickness_ = 1;
    int16_t ascii_[128];  // advances of ASCII, -1 until measured
    std::unordered_map<char32_t, int> advances_;
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_;
    size_t glyphBytes_ = 0;  // coverage bytes held by glyphs_
};

using FontPtr = std::shared_ptr<FontInstance>;

// Every installed family name (the first name of each), in fontconfig's
// order, without duplicates.
std::vector<std::string> fontFamilies();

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
