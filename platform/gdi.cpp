// Software rasteriser behind DeviceContext: state, shapes, fills and copies.
//
// Every primitive converts logical to device coordinates in 64-bit, clips to
// the visible rectangle (clip within the surface) and writes whole spans.
// Shapes are filled row by row from a span function (a rounded rectangle
// whose corner radii are half the surface for an ellipse); the outline is the
// shape minus the same shape inset by the pen width. Scaled copies map each
// destination pixel centre to a source pixel (nearest neighbour).
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace platform {

namespace {

// Results stay within about ±2^30, half the int range, so two of them can still be added in int
// without overflowing.
inline int clampInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }

// Mixes each channel as (src x a + dst x (255 - a) + 127) / 255, where the 127 rounds to nearest:
// white over black at a = 128 gives 32767 / 255 = 128. The ends return early, so a = 0 keeps dst
// with its alpha byte untouched, while every other case yields alpha 0xFF.
inline uint32_t blend(uint32_t dst, uint32_t src, unsigned a) {
    if (a >= 255) return src | 0xFF000000u;
    if (a == 0) return dst;
    unsigned ia = 255 - a;
    unsigned r = (((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * ia + 127) / 255;
    unsigned g = (((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * ia + 127) / 255;
    unsigned b = ((src & 0xFF) * a + (dst & 0xFF) * ia + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The mask drops the alpha byte and the low 3, 2 and 3 bits of red, green and blue. FF00FF and
// F800F8 match, since they differ only in dropped bits; FF00FF and F700FF differ in bit 3 of red
// and do not.
inline bool keyMatch(uint32_t p, uint32_t key) { return ((p ^ key) & 0x00F8FCF8u) == 0; }

// C++ remainders take the sign of the dividend, so a negative a needs m added: -3 with m = 8 gives
// -3, then 5. m must be positive.
inline int posMod(int64_t a, int m) {
    int64_t r = a % m;
    return int(r < 0 ? r + m : r);
}

}  // namespace

// Refusal is a null pointer, but an allocation failure inside the constructor still throws. Both
// limits matter: 16384 x 1024 meets the pixel cap exactly and passes, 16384 x 1025 has legal sides
// and is refused. The product is taken in 64 bits.
SurfacePtr Surface::create(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
    if (int64_t(width) * height > kMaxSurfacePixels) return nullptr;
    return std::make_shared<Surface>(width, height);
}

// Negative sides become 0. At least one pixel is requested because calloc may answer null for a
// zero size, which the check below would take for an allocation failure. The size expression reads
// w_ and h_, so they must stay declared before px_ in the class.
Surface::Surface(int width, int height)
    : w_(std::max(0, width)),
      h_(std::max(0, height)),
      px_(static_cast<uint32_t*>(std::calloc(std::max<size_t>(1, size_t(w_) * size_t(h_)), sizeof(uint32_t)))) {
    if (!px_) throw std::bad_alloc();
}

void Surface::fill(uint32_t pixel) { std::fill_n(px_.get(), size_t(w_) * size_t(h_), pixel); }

DeviceContext::DeviceContext() = default;
DeviceContext::DeviceContext(SurfacePtr surface) : surface_(std::move(surface)) {}

// The surface is not part of State: save and restore leave it alone, and the clip, origins and
// selected objects carry over to the new surface.
SurfacePtr DeviceContext::selectSurface(SurfacePtr s) {
    SurfacePtr old = std::move(surface_);
    surface_ = std::move(s);
    return old;
}
Pen DeviceContext::selectPen(const Pen& p) { return std::exchange(st_.pen, p); }
Brush DeviceContext::selectBrush(const Brush& b) { return std::exchange(st_.brush, b); }
FontPtr DeviceContext::selectFont(FontPtr f) { return std::exchange(st_.font, std::move(f)); }
// The top byte is cleared on the way in, so the stored and later returned colour is plain
// 0x00BBGGRR.
COLORREF DeviceContext::setTextColor(COLORREF c) { return std::exchange(st_.textColor, c & 0xFFFFFFu); }
int DeviceContext::setBkMode(int mode) { return std::exchange(st_.bkMode, mode); }

POINT DeviceContext::setViewportOrg(int x, int y) { return std::exchange(st_.org, POINT{x, y}); }
// The brush origin is in device coordinates: brushSpan subtracts it from device positions, so
// moving the viewport origin does not move a pattern.
POINT DeviceContext::setBrushOrg(int x, int y) { return std::exchange(st_.brushOrg, POINT{x, y}); }

// The rectangle is copied. An empty but non-null one is still a clip and hides everything, unlike
// null.
void DeviceContext::setClipRect(const RECT* r) {
    st_.hasClip = r != nullptr;
    st_.clip = r ? *r : RECT{};
}
bool DeviceContext::getClipRect(RECT* out) const {
    if (!st_.hasClip) return false;
    if (out) *out = st_.clip;
    return true;
}

// The returned number is the new stack depth, counted from 1, and is what restore takes as a
// positive index.
int DeviceContext::save() {
    saved_.push_back(st_);
    return int(saved_.size());
}
bool DeviceContext::restore(int index) {
    if (saved_.empty()) return false;
    // Negative indexes count back from the newest save: with three saves, -1 becomes 3 and -3
    // becomes 1. Index 0 and anything beyond the stack fail with the state unchanged.
    if (index < 0) index = int(saved_.size()) + 1 + index;
    if (index < 1 || index > int(saved_.size())) return false;
    st_ = saved_[size_t(index - 1)];
    // Drops the restored entry together with all later ones, so their numbers are handed out again
    // by the next saves.
    saved_.resize(size_t(index - 1));
    return true;
}

// Without a surface, or when the clip misses it, the result is an empty rectangle. Otherwise it
// lies inside the surface, which is what lets the drawing loops index rows directly after clipping
// to it.
RECT DeviceContext::visibleRect() const {
    if (!surface_) return RECT{};
    RECT r{0, 0, surface_->width(), surface_->height()};
    if (st_.hasClip && !IntersectRect(&r, &r, &st_.clip)) return RECT{};
    return r;
}

// Needs a selected surface and a vis taken from visibleRect. Callers may pass spans that stick out
// or are reversed; the x0 >= x1 test must come before std::fill, which would run past the row on a
// reversed range.
void DeviceContext::hspan(int y, int x0, int x1, uint32_t pixel, const RECT& vis) {
    if (y < vis.top || y >= vis.bottom) return;
    x0 = std::max(x0, vis.left);
    x1 = std::min(x1, vis.right);
    if (x0 >= x1) return;
    uint32_t* row = surface_->row(y);
    std::fill(row + x0, row + x1, pixel);
}

void DeviceContext::brushSpan(int y, int x0, int x1, const Brush& b, const RECT& vis) {
    if (b.kind == BS_NULL) return;
    if (b.kind == BS_PATTERN) {
        const Surface* p = b.pattern.get();
        if (!p || p->width() < 1 || p->height() < 1) return;
        if (y < vis.top || y >= vis.bottom) return;
        x0 = std::max(x0, vis.left);
        x1 = std::min(x1, vis.right);
        if (x0 >= x1) return;
        const uint32_t* prow = p->row(posMod(int64_t(y) - st_.brushOrg.y, p->height()));
        uint32_t* row = surface_->row(y);
        // The pattern column is derived from the clipped x0, so clipping does not shift the
        // tiling. With brush origin 3, an 8-wide pattern and x0 = 0, the span starts at column 5.
        // After that the counter wraps by itself, sparing a division per pixel.
        int px = posMod(int64_t(x0) - st_.brushOrg.x, p->width());
        for (int x = x0; x < x1; ++x) {
            row[x] = prow[px] | 0xFF000000u;
            if (++px == p->width()) px = 0;
        }
        return;
    }
    hspan(y, x0, x1, pixelFromColorRef(b.color), vis);
}

void DeviceContext::plot(int x, int y, uint32_t pixel, int width, const RECT& vis) {
    if (width <= 1) {
        if (x >= vis.left && x < vis.right && y >= vis.top && y < vis.bottom) surface_->row(y)[x] = pixel;
        return;
    }
    // The pen is a square block around the point; an even width puts the extra pixel right and
    // below. Width 3 covers x - 1 to x + 1, width 4 covers x - 1 to x + 2.
    int o = (width - 1) / 2;
    for (int yy = y - o; yy < y - o + width; ++yy) hspan(yy, x - o, x - o + width, pixel, vis);
}

// The position is kept in logical coordinates and lineTo adds the origin when drawing, so an
// origin change in between moves the start point too.
void DeviceContext::moveTo(int x, int y) { st_.pos = POINT{x, y}; }

void DeviceContext::lineTo(int x, int y) {
    POINT from = st_.pos;
    // The position advances before any early return, so a null pen, a missing surface or a fully
    // clipped line still moves it.
    st_.pos = POINT{x, y};
    if (!surface_ || st_.pen.style == PS_NULL) return;
    RECT vis = visibleRect();
    if (IsRectEmpty(&vis)) return;
    int64_t x0 = int64_t(from.x) + st_.org.x, y0 = int64_t(from.y) + st_.org.y;
    int64_t x1 = int64_t(x) + st_.org.x, y1 = int64_t(y) + st_.org.y;
    int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int w = std::max(1, st_.pen.width);
    uint32_t pix = pixelFromColorRef(st_.pen.color);
    bool dotted = st_.pen.style == PS_DOT || st_.pen.style == PS_DASH;
    int64_t steps = std::max(dx, dy);
    // Lines far outside the surface are not walked pixel by pixel.
    int64_t margin = w + 2;
    if ((x0 < vis.left - margin && x1 < vis.left - margin) || (x0 >= vis.right + margin && x1 >= vis.right + margin) ||
        (y0 < vis.top - margin && y1 < vis.top - margin) || (y0 >= vis.bottom + margin && y1 >= vis.bottom + margin))
        return;
    if (dy == 0 && !dotted && w == 1) {
        // The start pixel is included and the end pixel left out in both directions: from 5 to 10
        // fills 5 to 9, from 10 to 5 fills 6 to 10. A zero-length line gives an empty span.
        int64_t a = sx > 0 ? x0 : x1 + 1, b = sx > 0 ? x1 : x0 + 1;
        hspan(int(y0), clampInt(a), clampInt(b), pix, vis);
        return;
    }
    // Bresenham in closed form: step i moves i along the major axis and
    // k(i) = (2 i dMinor + dMajor - 1) / (2 dMajor) along the minor one. Only
    // the steps whose major coordinate can touch the visible rectangle are
    // walked, so a line crossing the surface from far away costs its
    // visible length.
    bool xMajor = dx >= dy;
    int64_t dMaj = xMajor ? dx : dy, dMin = xMajor ? dy : dx;
    int64_t maj0 = xMajor ? x0 : y0, min0 = xMajor ? y0 : x0;
    int sMaj = xMajor ? sx : sy, sMin = xMajor ? sy : sx;
    // Widened by the pen width so that steps whose centre is outside, but whose pen block reaches
    // in, are still walked.
    int64_t lo = (xMajor ? vis.left : vis.top) - w, hi = (xMajor ? vis.right : vis.bottom) + w;  // [lo, hi)
    int64_t first = sMaj > 0 ? lo - maj0 : maj0 - hi + 1;
    int64_t last = sMaj > 0 ? hi - maj0 : maj0 - lo + 1;  // exclusive
    first = std::max<int64_t>(0, first);
    last = std::min(steps, last);
    // This also catches a zero-length line, where steps is 0, before den = 0 could be used as a
    // divisor.
    if (first >= last) return;
    const int64_t den = 2 * dMaj;
    // first and dMin can each need more than 32 bits, so the doubled product is formed in 128.
    // With dMaj = 4 and dMin = 2, den is 8 and the numerators for steps 0 to 3 are 3, 7, 11 and
    // 15, giving minor offsets 0, 0, 1, 1.
    __int128 num = __int128(2) * first * dMin + dMaj - 1;
    int64_t k = int64_t(num / den), rem = int64_t(num % den);
    for (int64_t i = first; i < last; ++i) {
        int64_t a = maj0 + sMaj * i, b = min0 + sMin * k;
        int64_t cx = xMajor ? a : b, cy = xMajor ? b : a;
        // Dashed and dotted pens both draw every second step. The parity comes from the step
        // number counted from the line's true start, so skipping hidden steps does not shift the
        // pattern.
        if ((!dotted || (i & 1) == 0) && cx >= vis.left - w && cx < vis.right + w && cy >= vis.top - w &&
            cy < vis.bottom + w)
            plot(int(cx), int(cy), pix, w, vis);
        rem += 2 * dMin;
        // One subtraction is enough, because dMin is at most dMaj and so 2 dMin never exceeds den.
        if (rem >= den) {
            rem -= den;
            ++k;
        }
    }
}

void DeviceContext::fillRect(const RECT& r, const Brush& b) {
    if (!surface_ || b.kind == BS_NULL) return;
    RECT vis = visibleRect();
    int64_t l = int64_t(r.left) + st_.org.x, t = int64_t(r.top) + st_.org.y;
    int64_t rr = int64_t(r.right) + st_.org.x, bb = int64_t(r.bottom) + st_.org.y;
    int y0 = int(std::max<int64_t>(t, vis.top)), y1 = int(std::min<int64_t>(bb, vis.bottom));
    int x0 = int(std::max<int64_t>(l, vis.left)), x1 = int(std::min<int64_t>(rr, vis.right));
    for (int y = y0; y < y1; ++y) brushSpan(y, x0, x1, b, vis);
}

void DeviceContext::fillSolid(const RECT& r, COLORREF c) { fillRect(r, Brush::solid(c)); }

// Alpha outside 0 to 255 is clamped. Touched pixels become opaque, except at alpha 0, where they
// keep their old value.
void DeviceContext::fillAlpha(const RECT& r, COLORREF c, int alpha) {
    if (!surface_) return;
    unsigned a = unsigned(std::clamp(alpha, 0, 255));
    uint32_t src = pixelFromColorRef(c);
    RECT vis = visibleRect();
    int64_t l = int64_t(r.left) + st_.org.x, t = int64_t(r.top) + st_.org.y;
    int64_t rr = int64_t(r.right) + st_.org.x, bb = int64_t(r.bottom) + st_.org.y;
    int y0 = int(std::max<int64_t>(t, vis.top)), y1 = int(std::min<int64_t>(bb, vis.bottom));
    int x0 = int(std::max<int64_t>(l, vis.left)), x1 = int(std::min<int64_t>(rr, vis.right));
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = surface_->row(y);
        for (int x = x0; x < x1; ++x) row[x] = blend(row[x], src, a);
    }
}

void DeviceContext::patBlt(int x, int y, int w, int h, uint32_t rop) {
    // Only WHITENESS is told apart; any other code fills with black.
    COLORREF c = rop == WHITENESS ? 0xFFFFFF : 0;
    fillSolid(RECT{x, y, clampInt(int64_t(x) + w), clampInt(int64_t(y) + h)}, c);
}

// The span [xl, xr) of row y of a rounded rectangle [l, r) x [t, b) with
// corner radii rx, ry (in device pixels, pixel centres tested).
static bool roundSpan(double l, double t, double r, double b, double rx, double ry, int y, int* xl, int* xr) {
    double yc = y + 0.5;
    // Rows whose centre lies outside have no span. For the inset shape this makes the top and
    // bottom pen rows, and all rows once the pen is thicker than half the height.
    if (yc < t || yc > b) return false;
    double inset = 0;
    if (rx > 0 && ry > 0) {
        double dy = 0;
        if (yc < t + ry)
            dy = t + ry - yc;
        else if (yc > b - ry)
            dy = yc - (b - ry);
        if (dy > 0) {
            double q = 1.0 - (dy / ry) * (dy / ry);
            // Ellipse equation: at distance dy above or below the corner centre, the edge moves in
            // by rx (1 - sqrt(1 - (dy / ry)^2)). The max guards the root against a slightly
            // negative value from rounding.
            inset = rx - rx * std::sqrt(std::max(0.0, q));
        }
    }
    // Picks the first and last pixels whose centres lie inside. For a 10 x 10 circle at the
    // origin, row 0 has dy = 4.5 and an inset of about 2.82, so a = 3 and z = 7: four pixels.
    int a = int(std::ceil(l + inset - 0.5));
    int z = int(std::floor(r - inset - 0.5)) + 1;
    if (z <= a) return false;
    *xl = a;
    *xr = z;
    return true;
}

// Corners may come in either order. Radii are cut to half the side, which lets ellipse pass the
// full width and height and roundRect pass oversized corners.
void DeviceContext::shape(int l, int t, int r, int b, int rx, int ry) {
    if (!surface_) return;
    RECT vis = visibleRect();
    if (IsRectEmpty(&vis)) return;
    int64_t L = int64_t(l) + st_.org.x, T = int64_t(t) + st_.org.y;
    int64_t R = int64_t(r) + st_.org.x, B = int64_t(b) + st_.org.y;
    if (R < L) std::swap(L, R);
    if (B < T) std::swap(T, B);
    if (R - L < 1 || B - T < 1) return;
    double w = double(R - L), h = double(B - T);
    double crx = std::min(double(rx), w / 2), cry = std::min(double(ry), h / 2);
    bool outline = st_.pen.style != PS_NULL;
    int pw = outline ? std::max(1, st_.pen.width) : 0;
    uint32_t penPix = pixelFromColorRef(st_.pen.color);
    int y0 = int(std::max<int64_t>(T, vis.top)), y1 = int(std::min<int64_t>(B, vis.bottom));
    for (int y = y0; y < y1; ++y) {
        int ol, orr;
        if (!roundSpan(double(L), double(T), double(R), double(B), crx, cry, y, &ol, &orr)) continue;
        int il = 0, ir = 0;
        bool inner = roundSpan(double(L + pw), double(T + pw), double(R - pw), double(B - pw), std::max(0.0, crx - pw),
                               std::max(0.0, cry - pw), y, &il, &ir);
        if (inner) {
            // Keeps at least pw pen pixels on both sides of the row, since rounding the two curves
            // separately could leave fewer. If nothing remains between them the whole row goes to
            // the pen.
            il = std::max(il, ol + pw);
            ir = std::min(ir, orr - pw);
            inner = il < ir;
        }
        if (!inner) {
            if (outline)
                hspan(y, ol, orr, penPix, vis);
            else
                brushSpan(y, ol, orr, st_.brush, vis);
            continue;
        }
        brushSpan(y, il, ir, st_.brush, vis);
        if (outline) {
            hspan(y, ol, il, penPix, vis);
            hspan(y, ir, orr, penPix, vis);
        }
    }
}

void DeviceContext::rectangle(int l, int t, int r, int b) { shape(l, t, r, b, 0, 0); }
void DeviceContext::roundRect(int l, int t, int r, int b, int cw, int ch) {
    shape(l, t, r, b, std::max(0, cw) / 2, std::max(0, ch) / 2);
}
void DeviceContext::ellipse(int l, int t, int r, int b) {
    int64_t w = std::abs(int64_t(r) - l), h = std::abs(int64_t(b) - t);
    shape(l, t, r, b, clampInt(w), clampInt(h));
}

void DeviceContext::gradientFill(const TRIVERTEX& a, const TRIVERTEX& b, int mode) {
    if (!surface_) return;
    RECT vis = visibleRect();
    int64_t L = int64_t(std::min(a.x, b.x)) + st_.org.x, R = int64_t(std::max(a.x, b.x)) + st_.org.x;
    int64_t T = int64_t(std::min(a.y, b.y)) + st_.org.y, B = int64_t(std::max(a.y, b.y)) + st_.org.y;
    // The first vertex's colour is at the left (top) edge.
    const TRIVERTEX& c0 = (mode == GRADIENT_FILL_RECT_V ? a.y <= b.y : a.x <= b.x) ? a : b;
    // Each colour stays with its own vertex, so passing the two vertices in swapped order draws
    // the same gradient.
    const TRIVERTEX& c1 = &c0 == &a ? b : a;
    int64_t n = mode == GRADIENT_FILL_RECT_V ? B - T : R - L;
    if (n < 1) return;
    auto colourAt = [&](int64_t i) {
        // Dividing by n - 1 makes the first and last pixels show the exact end colours; the max
        // covers a gradient one pixel long. Over 5 pixels from 0 to 0xFF00, pixel 2 gets 0x7F80,
        // which the shift by 8 turns into 127.
        int64_t d = std::max<int64_t>(1, n - 1);
        auto ch = [&](uint16_t u, uint16_t v) {
            int64_t c = (int64_t(u) * (d - i) + int64_t(v) * i) / d;
            return uint32_t(std::clamp<int64_t>(c >> 8, 0, 255));
        };
        return 0xFF000000u | (ch(c0.Red, c1.Red) << 16) | (ch(c0.Green, c1.Green) << 8) | ch(c0.Blue, c1.Blue);
    };
    int y0 = int(std::max<int64_t>(T, vis.top)), y1 = int(std::min<int64_t>(B, vis.bottom));
    int x0 = int(std::max<int64_t>(L, vis.left)), x1 = int(std::min<int64_t>(R, vis.right));
    if (x0 >= x1 || y0 >= y1) return;
    if (mode == GRADIENT_FILL_RECT_V) {
        for (int y = y0; y < y1; ++y) hspan(y, x0, x1, colourAt(y - T), vis);
    } else {
        // Every row of a horizontal gradient is the same, so the colours are computed once and
        // copied down.
        std::vector<uint32_t> row(size_t(x1 - x0));
        for (int x = x0; x < x1; ++x) row[size_t(x - x0)] = colourAt(x - L);
        for (int y = y0; y < y1; ++y) std::copy(row.begin(), row.end(), surface_->row(y) + x0);
    }
}

// Shared loop of the scaling copies: fetch reads a source pixel by column and row, put combines it
// with the destination pixel by reference. A size below 1 is false, but a fully clipped copy
// counts as success.
template <class Fetch, class Put>
bool DeviceContext::copyScaled(int x, int y, int w, int h, int srcW, int srcH, int sx, int sy, int sw, int sh,
                               Fetch fetch, Put put) {
    if (!surface_ || w < 1 || h < 1 || sw < 1 || sh < 1) return false;
    RECT vis = visibleRect();
    int64_t X = int64_t(x) + st_.org.x, Y = int64_t(y) + st_.org.y;
    int x0 = int(std::max<int64_t>(X, vis.left)), x1 = int(std::min<int64_t>(X + w, vis.right));
    int y0 = int(std::max<int64_t>(Y, vis.top)), y1 = int(std::min<int64_t>(Y + h, vis.bottom));
    if (x0 >= x1 || y0 >= y1) return true;
    std::vector<int> xmap(size_t(x1 - x0));
    for (int dx = x0; dx < x1; ++dx) {
        int64_t i = dx - X;
        // Maps the pixel centre (i + 0.5) x sw / w in integers, counting i from the unclipped edge
        // so clipping does not change the sampling. Stretching 2 columns to 4 reads 0, 0, 1, 1;
        // shrinking 4 to 2 reads 1 and 3.
        xmap[size_t(dx - x0)] = sx + int(((2 * i + 1) * sw) / (2 * int64_t(w)));
    }
    for (int dy = y0; dy < y1; ++dy) {
        int64_t j = dy - Y;
        int srow = sy + int(((2 * j + 1) * sh) / (2 * int64_t(h)));
        if (srow < 0 || srow >= srcH) continue;
        uint32_t* drow = surface_->row(dy);
        for (int dx = x0; dx < x1; ++dx) {
            int scol = xmap[size_t(dx - x0)];
            // Source positions outside the source leave the destination pixel as it was.
            if (scol < 0 || scol >= srcW) continue;
            put(drow[dx], fetch(scol, srow));
        }
    }
    return true;
}

bool DeviceContext::bitBlt(int x, int y, int w, int h, const Surface& src, int sx, int sy) {
    if (!surface_ || w < 1 || h < 1) return false;
    // Unscaled copy: whole row pieces.
    RECT vis = visibleRect();
    int64_t X = int64_t(x) + st_.org.x, Y = int64_t(y) + st_.org.y;
    // X - sx is where source column 0 would land, so the bounds trim the destination to pixels the
    // source really has. With X = 10 and sx = -3, copying starts at column 13.
    int64_t x0 = std::max<int64_t>({X, vis.left, X + (0 - int64_t(sx))});
    int64_t x1 = std::min<int64_t>({X + w, vis.right, X + (src.width() - int64_t(sx))});
    int64_t y0 = std::max<int64_t>({Y, vis.top, Y + (0 - int64_t(sy))});
    int64_t y1 = std::min<int64_t>({Y + h, vis.bottom, Y + (src.height() - int64_t(sy))});
    if (x0 >= x1 || y0 >= y1) return true;
    bool sameSurface = &src == surface_.get();
    for (int64_t dy = y0; dy < y1; ++dy) {
        // When a surface is copied onto itself further down, rows go bottom first, otherwise a
        // source row would be overwritten before it is read. Overlap within one row is left to
        // memmove.
        int64_t yy = sameSurface && sy < Y ? (y1 - 1 - (dy - y0)) : dy;  // overlapping moves
        const uint32_t* s = src.row(int(sy + (yy - Y))) + (sx + (x0 - X));
        uint32_t* d = surface_->row(int(yy)) + x0;
        std::memmove(d, s, size_t(x1 - x0) * sizeof(uint32_t));
        // The colours are copied unblended and only the alpha byte is replaced; alphaBlend is the
        // call that honours source alpha.
        if (src.hasAlpha)
            for (int64_t i = 0; i < x1 - x0; ++i) d[i] |= 0xFF000000u;
    }
    return true;
}

bool DeviceContext::bitBlt(int x, int y, int w, int h, const DeviceContext& src, int sx, int sy) {
    if (!src.surface_) return false;
    // The source point is logical in the source context, so its viewport origin is added. Its clip
    // plays no part.
    return bitBlt(x, y, w, h, *src.surface_, clampInt(int64_t(sx) + src.st_.org.x),
                  clampInt(int64_t(sy) + src.st_.org.y));
}

bool DeviceContext::stretchBlt(int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh) {
    if (w == sw && h == sh) return bitBlt(x, y, w, h, src, sx, sy);
    return copyScaled(
        x, y, w, h, src.width(), src.height(), sx, sy, sw, sh, [&](int c, int r) { return src.row(r)[c]; },
        [](uint32_t& d, uint32_t s) { d = s | 0xFF000000u; });
}

bool DeviceContext::alphaBlend(int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh,
                               int constAlpha) {
    unsigned ca = unsigned(std::clamp(constAlpha, 0, 255));
    if (src.hasAlpha) {
        // The pixel's alpha is scaled by the constant one: 128 and 128 give (16384 + 127) / 255 =
        // 64. A constant of 255 leaves the pixel's own alpha unchanged.
        return copyScaled(
            x, y, w, h, src.width(), src.height(), sx, sy, sw, sh, [&](int c, int r) { return src.row(r)[c]; },
            [ca](uint32_t& d, uint32_t s) { d = blend(d, s, ((s >> 24) * ca + 127) / 255); });
    }
    return copyScaled(
        x, y, w, h, src.width(), src.height(), sx, sy, sw, sh, [&](int c, int r) { return src.row(r)[c]; },
        [ca](uint32_t& d, uint32_t s) { d = blend(d, s, ca); });
}

bool DeviceContext::transparentBlt(int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh,
                                   COLORREF key) {
    // The key arrives with red in the low byte and must be put into pixel order before keyMatch
    // can compare it.
    uint32_t k = pixelFromColorRef(key);
    return copyScaled(
        x, y, w, h, src.width(), src.height(), sx, sy, sw, sh, [&](int c, int r) { return src.row(r)[c]; },
        [k](uint32_t& d, uint32_t s) {
            if (!keyMatch(s, k)) d = s | 0xFF000000u;
        });
}

// Rows must follow each other without padding, bitsW pixels apart. The top byte of the input is
// ignored and written as 0xFF.
bool DeviceContext::stretchBits32(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const uint32_t* bits,
                                  int bitsW, int bitsH) {
    if (!bits || bitsW < 1 || bitsH < 1) return false;
    return copyScaled(
        x, y, w, h, bitsW, bitsH, sx, sy, sw, sh,
        [&](int c, int r) { return bits[size_t(r) * size_t(bitsW) + size_t(c)]; },
        [](uint32_t& d, uint32_t s) { d = s | 0xFF000000u; });
}

// Each byte indexes the palette unchecked, so the palette must cover every index the sampled
// pixels use.
bool DeviceContext::stretchBits8(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const uint8_t* bits,
                                 int bitsW, int bitsH, const uint32_t* palette) {
    if (!bits || !palette || bitsW < 1 || bitsH < 1) return false;
    return copyScaled(
        x, y, w, h, bitsW, bitsH, sx, sy, sw, sh,
        [&](int c, int r) { return palette[bits[size_t(r) * size_t(bitsW) + size_t(c)]]; },
        [](uint32_t& d, uint32_t s) { d = s | 0xFF000000u; });
}

uint32_t DeviceContext::getPixel(int x, int y) const {
    if (!surface_) return 0;
    int64_t X = int64_t(x) + st_.org.x, Y = int64_t(y) + st_.org.y;
    // Reading is bounded by the surface alone, so pixels hidden by the clip can still be read;
    // setPixel obeys the clip.
    if (X < 0 || Y < 0 || X >= surface_->width() || Y >= surface_->height()) return 0;
    return surface_->pixel(int(X), int(Y));
}

void DeviceContext::setPixel(int x, int y, COLORREF c) {
    if (!surface_) return;
    RECT vis = visibleRect();
    int64_t X = int64_t(x) + st_.org.x, Y = int64_t(y) + st_.org.y;
    if (X < vis.left || Y < vis.top || X >= vis.right || Y >= vis.bottom) return;
    surface_->row(int(Y))[X] = pixelFromColorRef(c);
}

}  // namespace platform
