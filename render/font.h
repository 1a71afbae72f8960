// Fonts of the engine: MFont and the process-wide MFontCache.
//
// An MFont is one (size, style) in the current face; its size is the cell
// height in pixels, which is also the height of a measured line. Measuring is
// built for mixed Chinese and Latin text: every CJK unified ideograph
// (U+4E00..U+9FA5) is one fixed full width, measured once on "他"; code
// points below 256 are kept in a byte cache; everything else comes from the
// platform font's own advance cache. A surrogate pair is one character and a
// lone surrogate measures as U+FFFD. The cache keys fonts on (size, face,
// style) and hands out shared fonts it keeps for the life of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/cstring.h"
#include "platform/font_face.h"
#include "platform/gdi_types.h"

// Style bits of MFont; the low bits are free for callers.
enum : uint32_t {
    FONT_BOLD = 0x10000000u,
    FONT_ITALIC = 0x20000000u,
    FONT_UNDERLINE = 0x40000000u,
    FONT_STRIKEOUT = 0x80000000u,
};

class MFont {
public:
    // The font of the current face (MFontCache::setFaceId); normally made
    // through MFontCache::getFont.
    MFont(int size, uint32_t style);
    MFont(int size, uint32_t style, const CString& face);
    // A measuring-only font with fixed widths: `narrow` for every character
    // below U+2E80, `wide` for CJK and everything above. Layout tests use it
    // so their numbers do not depend on an installed face; it draws nothing.
    struct FixedMetrics {
        int narrow;
        int wide;
    };
    MFont(int size, uint32_t style, FixedMetrics metrics);
    MFont(const MFont&) = delete;
    MFont& operator=(const MFont&) = delete;
    ~MFont();

    // Every font has a number of its own for as long as it lives, so that a
    // record kept by the hundred thousand can name it in three bytes; 0 once
    // the process has made kMaxIds fonts (byId(0) is null).
    static constexpr uint32_t kMaxIds = 1u << 24;
    uint32_t id() const { return id_; }
    static MFont* byId(uint32_t id) {
        return id < kFirstIds ? firstIds_[id].load(std::memory_order_acquire) : byLaterId(id);
    }

    uint32_t getStyle() const { return style_; }
    int getSize() const { return size_; }
    int getWideCharWidth() const { return wideCharWidth_; }
    const CString& getFaceName() const { return face_; }
    // The platform font used for drawing; null when no font file exists.
    const platform::FontPtr& handle() const { return font_; }

    static bool isCjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FA5; }

    // Width of one character (a BMP code unit or a whole code point). The
    // common cases (a Latin-1 character measured before, an ideograph) are
    // answered here, in the caller's loop.
    int getCharWidth(char32_t ch) {
        if (ch < 256) {
            const uint8_t cached = charWidths_[ch].load(std::memory_order_relaxed);
            if (cached != 255) return cached;
        } else if (isCjk(ch)) {
            return wideCharWidth_;
        }
        return charWidthOf(ch);
    }
    // Width and height (= size) of text; length < 0 means up to the terminator.
    void getStringWidth(SIZE* out, const char16_t* text, int length);
    SIZE getTextWidth(const CString& text);
    int getFixedWidth(const CString& text) const { return text.GetLength() * wideCharWidth_; }
    // How many UTF-16 units of text fit into *width (see font.cpp); *width
    // becomes the width of the counted characters.
    int getTextFit(int* width, const char16_t* text, int length, bool breakAtWords);
    // Word-wrapped size of text in rect's width: rect grows by 2 px left, top
    // and right; its bottom becomes the measured bottom plus the top plus 2.
    void measureString(RECT* rect, const char16_t* text, int length);

private:
    // The first numbers, which are all a page normally uses, looked up in
    // place; the later ones in chunks made as they are handed out.
    static constexpr uint32_t kFirstIds = 4096;
    static std::atomic<MFont*> firstIds_[kFirstIds];
    static MFont* byLaterId(uint32_t id);
    // The slot of a number (made when `make` and missing); null past the end.
    static std::atomic<MFont*>* slotOf(uint32_t id, bool make);
    // The next number, given to `font`; 0 once they ran out.
    static uint32_t number(MFont* font);

    void init(const CString& face);
    int measure(char32_t cp);

    uint32_t style_;
    int16_t size_;
    int16_t wideCharWidth_ = 0;
    int16_t fixedNarrow_ = -1;  // >= 0: fixed metrics, no face
    CString face_;
    platform::FontPtr font_;
    std::atomic<uint8_t> charWidths_[256];  // 255 = not measured yet
    int charWidthOf(char32_t ch);
    const uint32_t id_;
};

class MFontCache {
public:
    // The face list, built on the first call.
    static MFontCache& instance();
    static void setFaceId(int id);
    static int getFaceId();
    // The shared font of (size, style) in the current face.
    static MFont* getFont(int size, uint32_t style);

    // The whole list; the first call tries every candidate family.
    const std::vector<CString>& faces();
    // The list rule on its own, for a given enumeration: keeps faces whose
    // full-width test passes, then swaps "宋体", or else the system face,
    // into the first place.
    using FaceTest = bool (*)(const CString& face);
    static std::vector<CString> buildFaceList(const std::vector<CString>& families, const CString& systemFace,
                                              FaceTest accept);
    // The real test: "我" at height 16 is a glyph of the face itself at least
    // half the height plus 4 wide, and the face is not "Arial".
    static bool acceptFace(const CString& face);

    // The face name of an id; ids past the end reset the current id to 0.
    // Id 0 tries only as many candidates as it takes to find the first face.
    CString faceNameFor(int* id);
    // From now on getFont hands out fixed-metrics fonts (narrow, wide);
    // (0, 0) goes back to real faces. For tests of code that measures text.
    static void setFixedMetrics(int narrow, int wide);

private:
    MFontCache();
    std::vector<CString> families_;  // fontconfig's candidates, in its order
    std::once_flag firstOnce_, allOnce_;
    CString first_;
    std::vector<CString> faces_;
    std::mutex lock_;
    std::map<std::tuple<int, int, uint32_t, int>, std::unique_ptr<MFont>> fonts_;  // size, face, style, fixed
};
