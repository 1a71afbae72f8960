// The drawing layer: 32-bit pixel surfaces and device contexts over them.
//
// A Surface is a top-down buffer of 0xAARRGGBB pixels. Everything the engine
// draws goes through a DeviceContext, which holds the selected surface, pen,
// brush and font, the text colour, a viewport origin (device = logical +
// origin), a brush origin and one rectangular clip in device coordinates. All
// primitives rasterise in software: lines (Bresenham, end point excluded),
// span-filled round rectangles and ellipses, two-colour gradients, text from
// the FreeType glyph cache, and nearest-neighbour copies (plain, stretched,
// constant-alpha, per-pixel alpha and key-colour transparent, and from client
// memory in 32-bit and 8-bit paletted form). Right and bottom edges are
// exclusive. Opaque drawing writes alpha 0xFF; only decoded images with an
// alpha channel carry other values.
#pragma once

#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/font_face.h"
#include "platform/gdi_types.h"

namespace platform {

// Sizes above these are refused by Surface::create (and so by every
// decoder that draws into a surface).
inline constexpr int kMaxSurfaceSide = 16384;
inline constexpr int64_t kMaxSurfacePixels = 16LL * 1024 * 1024;

// 0x00BBGGRR -> opaque 0xFFRRGGBB, and back.
constexpr uint32_t pixelFromColorRef(COLORREF c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF colorRefFromPixel(uint32_t p) { return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16); }

class Surface {
public:
    // A zero-filled surface; null when a side is below 1 or the size passes
    // the caps above.
    static std::shared_ptr<Surface> create(int width, int height);
    Surface(int width, int height);

    int width() const { return w_; }
    int height() const { return h_; }
    uint32_t* pixels() { return px_.get(); }
    const uint32_t* pixels() const { return px_.get(); }
    uint32_t* row(int y) { return px_.get() + size_t(y) * size_t(w_); }
    const uint32_t* row(int y) const { return px_.get() + size_t(y) * size_t(w_); }
    uint32_t pixel(int x, int y) const { return px_[size_t(y) * size_t(w_) + size_t(x)]; }
    void fill(uint32_t pixel);

    // True when the pixels carry straight (non-premultiplied) alpha that
    // copies should respect.
    bool hasAlpha = false;

private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    int w_ = 0, h_ = 0;
    // From calloc: a large surface comes as fresh zero pages, touched only
    // where something is drawn.
    std::unique_ptr<uint32_t[], Free> px_;
};
using SurfacePtr = std::shared_ptr<Surface>;

enum PenStyle { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5 };

struct Pen {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

enum BrushKind { BS_SOLID = 0, BS_NULL = 1, BS_PATTERN = 3 };

struct Brush {
    int kind = BS_SOLID;
    COLORREF color = 0xFFFFFF;
    SurfacePtr pattern;
    static Brush solid(COLORREF c) { return Brush{BS_SOLID, c, nullptr}; }
    static Brush hollow() { return Brush{BS_NULL, 0, nullptr}; }
    static Brush patterned(SurfacePtr p) { return Brush{BS_PATTERN, 0, std::move(p)}; }
};

// Gradient vertex with 16-bit channels (8-bit value x 256); alpha ignored.
struct TRIVERTEX {
    int32_t x = 0;
    int32_t y = 0;
    uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
};
enum { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1 };

// Text flags.
enum : unsigned {
    DT_TOP = 0,
    DT_LEFT = 0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_END_ELLIPSIS = 0x8000,
    DT_WORD_ELLIPSIS = 0x40000,
};

enum { TRANSPARENT = 1, OPAQUE = 2 };
enum : uint32_t { BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062 };

class DeviceContext {
public:
    DeviceContext();
    explicit DeviceContext(SurfacePtr surface);

    // Selection; each returns what was selected before.
    SurfacePtr selectSurface(SurfacePtr s);
    Pen selectPen(const Pen& p);
    Brush selectBrush(const Brush& b);
    FontPtr selectFont(FontPtr f);
    COLORREF setTextColor(COLORREF c);
    int setBkMode(int mode);

    Surface* surface() const { return surface_.get(); }
    const SurfacePtr& surfacePtr() const { return surface_; }
    const Pen& pen() const { return st_.pen; }
    const Brush& brush() const { return st_.brush; }
    const FontPtr& font() const { return st_.font; }
    COLORREF textColor() const { return st_.textColor; }

    POINT setViewportOrg(int x, int y);
    POINT viewportOrg() const { return st_.org; }
    POINT setBrushOrg(int x, int y);
    POINT brushOrg() const { return st_.brushOrg; }
    // One clip rectangle in device coordinates; null removes it.
    void setClipRect(const RECT* deviceRect);
    bool getClipRect(RECT* out) const;

    // Saves the state (objects, colours, origins, clip); restore(-1) pops
    // the last save, restore(n) goes back to the state saved as n.
    int save();
    bool restore(int index);

    // Lines with the current pen; the end point is not drawn.
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    POINT currentPosition() const { return st_.pos; }

    void fillRect(const RECT& r, const Brush& b);
    void fillSolid(const RECT& r, COLORREF c);
    // c blended over the rectangle at constant alpha (0 transparent, 255 opaque).
    void fillAlpha(const RECT& r, COLORREF c, int alpha);
    // Outline with the pen, interior with the brush, inside [l, r) x [t, b).
    void rectangle(int l, int t, int r, int b);
    void roundRect(int l, int t, int r, int b, int cornerW, int cornerH);
    void ellipse(int l, int t, int r, int b);
    // A linear two-colour fill between the vertices' corners.
    void gradientFill(const TRIVERTEX& a, const TRIVERTEX& b, int mode);
    void patBlt(int x, int y, int w, int h, uint32_t rop);

    // Text with the selected font and text colour, background transparent;
    // '&' is never a prefix. Returns the text height; with DT_CALCRECT only
    // measures (right = left + widest line, bottom = top + lines x height).
    int drawText(std::u16string_view text, RECT* rc, unsigned flags);
    // Width of the text and the font's cell height; false without a font.
    bool getTextExtent(std::u16string_view text, SIZE* out) const;

    // Copies, in logical destination coordinates; the source is given in
    // its own pixels. A size below 1 copies nothing and answers false.
    bool bitBlt(int x, int y, int w, int h, const Surface& src, int sx, int sy);
    bool bitBlt(int x, int y, int w, int h, const DeviceContext& src, int sx, int sy);
    bool stretchBlt(int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh);
    // dst = src x a + dst x (255 - a), a = constAlpha (times the source's
    // own alpha when it has one).
    bool alphaBlend(int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh, int constAlpha);
    // Copies every source pixel except those matching key; the match is at
    // 16-bit colour precision (5-6-5 bits), so near-equal keys written for
    // 16-bit screens still match.
    bool transparentBlt(int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh, COLORREF key);
    // From client memory, top-down: 32-bit 0x00RRGGBB, and 8-bit indexes
    // into a 256-entry 0x00RRGGBB palette.
    bool stretchBits32(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const uint32_t* bits, int bitsW,
                       int bitsH);
    bool stretchBits8(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const uint8_t* bits, int bitsW,
                      int bitsH, const uint32_t* palette);

    // The pixel at a logical point (0xAARRGGBB), 0 outside the surface.
    uint32_t getPixel(int x, int y) const;
    void setPixel(int x, int y, COLORREF c);

    // The visible device rectangle: clip within the surface bounds.
    RECT visibleRect() const;

private:
    struct State {
        Pen pen;
        Brush brush;
        FontPtr font;
        COLORREF textColor = 0;
        int bkMode = OPAQUE;
        POINT org;
        POINT brushOrg;
        POINT pos;
        bool hasClip = false;
        RECT clip;
    };

    void hspan(int y, int x0, int x1, uint32_t pixel, const RECT& vis);
    void brushSpan(int y, int x0, int x1, const Brush& b, const RECT& vis);
    void plot(int x, int y, uint32_t pixel, int width, const RECT& vis);
    void shape(int l, int t, int r, int b, int rx, int ry);
    template <class Fetch, class Put>
    bool copyScaled(int x, int y, int w, int h, int srcW, int srcH, int sx, int sy, int sw, int sh, Fetch fetch,
                    Put put);

    SurfacePtr surface_;
    State st_;
    std::vector<State> saved_;
};

}  // namespace platform
