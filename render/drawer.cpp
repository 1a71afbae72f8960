// MDrawer primitives, zoom scaling, the reduced-text strip and transitions.
//
// Zoom: every coordinate v becomes v x zoomNum / zoomDen, computed in 64-bit
// and truncated; at zoomNum 100 coordinates pass unchanged. Pattern fills
// anchor the pattern at the filled rectangle's corner through the brush
// origin and leave the drawing origin alone. The strip cache holds 20
// entries, most recently used first; an entry is rebuilt when the text
// colour or the drawer's width changes, and its source window wraps inside
// the strip so no read passes its end.
#include "render/drawer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "render/font.h"
#include "render/image.h"
#include "render/render_env.h"
#include "render/skin_defaults.h"

using namespace platform;

// Turns drawing calls in page units into device calls on one context, and moves finished pictures
// between surfaces. A drawer needs a context first, from the rectangle constructor or attachDC;
// without one the drawing calls do nothing. Pen, brush, font and text colour pass through setters
// that compare with the remembered value, so code that changes the context directly must also
// clear what is remembered. Lines, fills, text and images scale their coordinates once, just
// before the device call, so a method that hands a rectangle to another one hands it over
// unscaled; copies and transitions do not scale. The strip cache is shared between drawers under
// one lock.
uint32_t ColorLighten(uint32_t c) {
    // Each channel moves 64 towards white and stops there: wrapping round
    // would turn a light colour dark, the opposite of what callers ask for.
    auto ch = [](uint32_t v) { return v + 64 > 255 ? 255u : v + 64; };
    return ch((c >> 16) & 0xFF) << 16 | ch((c >> 8) & 0xFF) << 8 | ch(c & 0xFF);
}

bool ColorsClose(uint32_t a, uint32_t b) {
    for (int s = 0; s <= 16; s += 8) {
        // The channels are cast to int before subtracting, since an unsigned difference would wrap
        // for b > a. The top byte is not compared. 0x3F against 0x00 differs by 63 and is close;
        // 0x40 against 0x00 differs by 64 and is not.
        int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d <= -64 || d >= 64) return false;
    }
    return true;
}

bool MPen::create(uint32_t argb, int width, int style) {
    color_ = argb;
    pen_.color = toColorRef(argb);
    // A width of 0 or less becomes 1, so a pen made here has at least one pixel.
    pen_.width = std::max(1, width);
    pen_.style = style == 0 ? PS_SOLID : PS_DOT;
    return true;
}

bool MBrush::setSolidColor(uint32_t argb) {
    if (argb == kNoColor) return false;
    pattern_.reset();
    brush_ = Brush::solid(toColorRef(argb));
    color_ = argb;
    kind_ = Solid;
    return true;
}

// value_ changes only when the colour is accepted. The other setters leave value_ alone, so a
// value stored here outlives a later change to a gradient, pattern or hollow brush.
bool MBrush::setSolidColor(uint32_t argb, int value) {
    if (!setSolidColor(argb)) return false;
    value_ = value;
    return true;
}

// A gradient has no usable brush handle: brush_ is made hollow and hasHandle() turns false, which
// is how drawRoundRect knows it must fill by itself. getColor() then reports c1. If either colour
// is refused, the brush stays as it was.
bool MBrush::setGradient(uint32_t c1, uint32_t c2, bool vertical) {
    if (c1 == kNoColor || c2 == kNoColor) return false;
    auto fill = [](TRIVERTEX& v, uint32_t c) {
        // TRIVERTEX channels are 16 bits wide, so the 8-bit value goes into the high byte: 0xFF
        // becomes 0xFF00.
        v.Red = uint16_t(((c >> 16) & 0xFF) << 8);
        v.Green = uint16_t(((c >> 8) & 0xFF) << 8);
        v.Blue = uint16_t((c & 0xFF) << 8);
        v.Alpha = 0;
    };
    fill(v_[0], c1);
    fill(v_[1], c2);
    pattern_.reset();
    brush_ = Brush::hollow();
    color_ = c1;
    kind_ = vertical ? GradientV : GradientH;
    return true;
}

bool MBrush::setPattern(SurfacePtr pattern) {
    if (!pattern) return false;
    // The copy must come before the move in the next line, which may leave the parameter empty.
    pattern_ = pattern;
    brush_ = Brush::patterned(std::move(pattern));
    kind_ = Pattern;
    return true;
}

void MBrush::setHollow() {
    pattern_.reset();
    brush_ = Brush::hollow();
    kind_ = Solid;  // a stock brush: it has a handle and draws nothing
}

const MSkinDefaults& MSkinDefaults::get() {
    // Built once, on the first call, and kept until the program ends, so drawers may go on holding
    // the address of hollowBrush after the call that selected it.
    static const MSkinDefaults table = [] {
        MSkinDefaults t;
        t.hollowBrush.setHollow();
        return t;
    }();
    return table;
}

// ---- reduced-text strip ----

namespace {

const uint8_t kStripPattern[92] = {23, 31, 43, 31, 54, 43, 31, 2,  13, 47, 9,  80, 3,  47, 9,  80, 3,  2,  1,
                                   32, 43, 54, 32, 31, 65, 65, 9,  65, 42, 6,  4,  5,  23, 32, 32, 4,  36, 7,
                                   2,  6,  48, 29, 43, 47, 9,  80, 97, 3,  32, 32, 4,  36, 7,  2,  6,  48, 32,
                                   43, 54, 32, 31, 65, 65, 9,  65, 42, 6,  4,  5,  23, 32, 32, 4,  36, 7,  28,
                                   32, 43, 54, 32, 31, 65, 65, 98, 32, 43, 54, 32, 31, 65, 65, 9};

struct StripEntry {
    uint32_t tints[6] = {};
    // Lookups use colours masked to 24 bits, so an entry that was never filled cannot match one.
    uint32_t colour = kNoColor;
    int width = -1;
    std::vector<uint32_t> pixels;  // two rows of `width`
};

// Guards the whole cache, including the pixels while they are being drawn: another drawer could
// otherwise reorder or rebuild the entry in mid-blit.
std::mutex g_stripLock;
std::array<StripEntry, 20>& strips() {
    static std::array<StripEntry, 20> s;
    return s;
}

}  // namespace

// Expects a rectangle that is already scaled. The entry for the text colour supplies a two-row
// picture as wide as the drawer, and a window of it is stretched over the rectangle. The window's
// start depends on the text and on its position, so neighbouring lines need not look alike.
void MDrawer::stripText(const char16_t* text, int length, const RECT& sr) {
    if (!dc_) return;
    int width = std::max(1, rectWidth(rect_));
    uint32_t colour = textColor_ == kNoColor ? 0 : (textColor_ & 0xFFFFFF);
    std::lock_guard<std::mutex> l(g_stripLock);
    auto& s = strips();
    // On a miss this stays at the last entry, the one unused for longest, which is then rebuilt
    // for the new colour.
    size_t hit = s.size() - 1;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i].colour == colour) {
            hit = i;
            break;
        }
    // Moves the entry found to the front and shifts those before it down by one; the others keep
    // their places. With hit = 3 the order 0 1 2 3 4 becomes 3 0 1 2 4.
    std::rotate(s.begin(), s.begin() + ptrdiff_t(hit), s.begin() + ptrdiff_t(hit) + 1);
    StripEntry& e = s[0];
    if (e.colour != colour || e.width != width) {
        e.colour = colour;
        e.width = width;
        e.pixels.assign(size_t(width) * 2, 0);
        for (int k = 0; k < 6; ++k) {
            // Tint k moves a channel k sixths of the way to 255, so tint 0 is the text colour
            // itself. A channel of 0 gives 127 for k = 3 and 212 for k = 5; 255 stays 255.
            auto tint = [k](uint32_t ch) { return std::min<uint32_t>(255, ch + uint32_t(k) * (255 - ch) / 6); };
            e.tints[k] = tint((colour >> 16) & 0xFF) << 16 | tint((colour >> 8) & 0xFF) << 8 | tint(colour & 0xFF);
        }
        for (int i = 0; i < width; ++i) {
            // The upper row draws on the three paler tints, 3 to 5, and the lower row on tints 0
            // to 2. Each row repeats its own half of the table every 46 pixels, and only a table
            // value's remainder by 3 counts.
            e.pixels[size_t(i)] = e.tints[3 + kStripPattern[i % 46] % 3];
            e.pixels[size_t(width + i)] = e.tints[kStripPattern[46 + i % 46] % 3];
        }
    }
    int offset = 0;
    // At most the first 8 code units are added up, so a text gets the same offset each time it is
    // drawn.
    for (int i = 0; i < std::min(length, 8); ++i) offset += text[i];
    offset %= 31;
    int srcX = int((int64_t(sr.left) + offset) % width);
    // The remainder is negative for a rectangle left of the origin: with width 100, a sum of -30
    // gives -30 and becomes 70. srcX thus ends up in 0 to width - 1, and srcW below cannot reach
    // past the row.
    if (srcX < 0) srcX += width;
    int srcW = std::min(rectWidth(sr), width - srcX);
    if (srcW < 1 || rectHeight(sr) < 1) return;
    dc_->stretchBits32(sr.left, sr.top, rectWidth(sr), rectHeight(sr), srcX, 0, srcW, 2, e.pixels.data(), width, 2);
}

// ---- drawer state ----

MDrawer::MDrawer(const RECT& rect) : rect_(rect), fullRect_(rect) {
    ownDC_ = std::make_unique<DeviceContext>(Surface::create(rectWidth(rect), rectHeight(rect)));
    dc_ = ownDC_.get();
    dc_->setBkMode(TRANSPARENT);
    savedDC_ = dc_->save();
}

MDrawer::MDrawer() = default;

MDrawer::~MDrawer() { release(); }

// The context must stay alive until release(), another attachDC or the destructor, because each of
// them restores its saved state. The state is saved before the background mode changes, so
// restoring also undoes that. Zoom and origin fields carry over from the previous context; reset()
// clears them.
void MDrawer::attachDC(DeviceContext* dc, const RECT& rect) {
    release();
    dc_ = dc;
    rect_ = fullRect_ = rect;
    if (dc_) {
        savedDC_ = dc_->save();
        dc_->setBkMode(TRANSPARENT);
    }
}

// Forgets the selections without touching the context's own pen, brush or font. With the
// remembered pointers cleared, the next select call reaches the context even for the same object.
void MDrawer::reset() {
    pen_ = nullptr;
    brush_ = nullptr;
    font_ = nullptr;
    textColor_ = kNoColor;
    zoomNum_ = zoomDen_ = 100;
    scaledFontSize_ = 0;
    setClipRect(nullptr);
    originX_ = originY_ = reserved_ = 0;
    if (dc_) {
        dc_->setViewportOrg(0, 0);
        dc_->setBrushOrg(0, 0);
    }
}

// The context has to be restored before ownDC_ is reset, since dc_ may point to that very object.
// Calling this twice is harmless, as dc_ is null the second time.
void MDrawer::release() {
    if (dc_) {
        dc_->setClipRect(nullptr);
        dc_->restore(savedDC_);
    }
    hasClip_ = false;
    ownDC_.reset();
    dc_ = nullptr;
    pen_ = nullptr;
    brush_ = nullptr;
    font_ = nullptr;
    textColor_ = kNoColor;
}

// Null only forgets the pen; the context keeps the one it has. Callers that want no outline select
// a PS_NULL pen themselves, as drawRoundRect and drawEllipse do. The pointer is kept, so the pen
// must outlive its selection.
void MDrawer::selectPen(MPen* pen) {
    if (!pen) {
        pen_ = nullptr;
        return;
    }
    if (pen == pen_) return;
    pen_ = pen;
    if (dc_) dc_->selectPen(pen->handle());
}

void MDrawer::selectBrush(MBrush* brush) {
    if (!brush) {
        brush_ = nullptr;
        return;
    }
    if (brush == brush_) return;
    brush_ = brush;
    if (dc_) dc_->selectBrush(brush->handle());
}

// Unlike a pen or brush, a null font is ignored and the current one stays.
void MDrawer::setFont(MFont* font) {
    if (!font || font == font_) return;
    font_ = font;
    selectFontForZoom();
}

void MDrawer::selectFontForZoom() {
    MFont* font = font_;
    if (!font || !dc_) return;
    if (zoomNum_ != 100) {
        scaledFontSize_ = scale(font->getSize());
        // At 4 px and below text becomes the strip; no font is made for it.
        if (scaledFontSize_ > 4) dc_->selectFont(MFontCache::getFont(scaledFontSize_, font->getStyle())->handle());
    } else {
        scaledFontSize_ = font->getSize();
        dc_->selectFont(font->handle());
    }
}

void MDrawer::setTextColor(uint32_t c) {
    if (c == kNoColor || c == textColor_) return;
    textColor_ = c;
    if (dc_) dc_->setTextColor(toColorRef(c));
}

void MDrawer::setPenColor(uint32_t c) {
    if (c == kNoColor) return;
    scratchPen_.create(c, 1, 0);
    // scratchPen_ keeps its address when its colour changes, so selectPen would take it for the
    // pen already selected and skip it. Clearing pen_ forces the selection; setBrushColor does the
    // same with its brush.
    pen_ = nullptr;
    selectPen(&scratchPen_);
}

void MDrawer::setBrushColor(uint32_t c) {
    if (!scratchBrush_.setSolidColor(c)) return;
    brush_ = nullptr;
    selectBrush(&scratchBrush_);
}

void MDrawer::setClipRect(const RECT* r) {
    if (!dc_) return;
    dc_->setClipRect(nullptr);
    hasClip_ = false;
    // A clip equal to the full rectangle counts as no clip at all. The old clip has been removed
    // by now, so clips replace each other and do not intersect.
    if (r && !(*r == fullRect_)) {
        dc_->setClipRect(r);
        hasClip_ = true;
    }
}

void MDrawer::setOrigin(int x, int y) {
    originX_ = x;
    originY_ = y;
    if (!dc_) return;
    dc_->setViewportOrg(x, y);
    dc_->setBrushOrg(-x, -y);
}

void MDrawer::setZoom(int num, int den) {
    zoomNum_ = num;
    zoomDen_ = den >= 1 ? den : 1;
    // The selected font stays selected, at its size for the new zoom.
    selectFontForZoom();
}

// Rounds towards zero on both sides: at 150/100, 7 gives 10 and -7 gives -10. Results outside the
// int range stop at its ends. The test looks at the numerator alone, so at 100 the denominator has
// no effect.
int MDrawer::scale(int v) const {
    if (zoomNum_ == 100) return v;
    int64_t r = int64_t(v) * zoomNum_ / zoomDen_;
    return int(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Scales the edges and not the size, so two rectangles that share an edge in page units still
// share it when zoomed, with neither gap nor overlap.
RECT MDrawer::scaled(const RECT& r) const {
    if (zoomNum_ == 100) return r;
    return RECT{scale(r.left), scale(r.top), scale(r.right), scale(r.bottom)};
}

// ---- lines and fills ----

void MDrawer::drawLine(int x1, int y1, int x2, int y2) {
    if (!dc_) return;
    dc_->moveTo(scale(x1), scale(y1));
    dc_->lineTo(scale(x2), scale(y2));
}

// With a cut of 0 or less this is a closed frame; otherwise four separate sides leave cut pixels
// open at each corner. lineTo leaves out its end point, hence the + 1. For a width of 10 and cut
// 2, rt is 9 and the top side runs from 2 to 8, painting pixels 2 to 7. The cut is in device
// pixels and is not scaled.
void MDrawer::frameRect(const RECT& rr, int cut) {
    if (!dc_) return;
    RECT r = scaled(rr);
    int l = r.left, t = r.top, rt = r.right - 1, b = r.bottom - 1;
    if (cut <= 0) {
        dc_->moveTo(l, t);
        dc_->lineTo(rt, t);
        dc_->lineTo(rt, b);
        dc_->lineTo(l, b);
        dc_->lineTo(l, t);
        return;
    }
    dc_->moveTo(l + cut, t);
    dc_->lineTo(rt - cut + 1, t);
    dc_->moveTo(rt, t + cut);
    dc_->lineTo(rt, b - cut + 1);
    dc_->moveTo(l + cut, b);
    dc_->lineTo(rt - cut + 1, b);
    dc_->moveTo(l, t + cut);
    dc_->lineTo(l, b - cut + 1);
}

// Here width is the size of the cut corners, not a line thickness: from 2 up the outline has eight
// sides, with a diagonal across each corner. Below 2 it serves as frameRect's cut. The ninth point
// repeats the first to close the shape.
void MDrawer::drawBorder(const RECT& rr, int width) {
    if (width < 2) {
        frameRect(rr, width);
        return;
    }
    if (!dc_) return;
    RECT r = scaled(rr);
    int l = r.left, t = r.top, rt = r.right - 1, b = r.bottom - 1, w = width;
    const POINT pts[9] = {{l + w, t}, {rt - w, t}, {rt, t + w}, {rt, b - w}, {rt - w, b},
                          {l + w, b}, {l, b - w},  {l, t + w},  {l + w, t}};
    dc_->moveTo(pts[0].x, pts[0].y);
    for (int i = 1; i < 9; ++i) dc_->lineTo(pts[i].x, pts[i].y);
}

void MDrawer::fillRect(const RECT& r, const Brush& b) {
    if (dc_) dc_->fillRect(scaled(r), b);
}

void MDrawer::fillRectColor(const RECT& r, uint32_t c) {
    if (c == kNoColor || !dc_) return;
    dc_->fillRect(scaled(r), Brush::solid(toColorRef(c)));
}

void MDrawer::fillRectAlpha(const RECT& r, uint32_t c, int alpha) {
    if (c == kNoColor || !dc_) return;
    dc_->fillAlpha(scaled(r), toColorRef(c), alpha);
}

void MDrawer::fillWithBrush(const RECT& rr, const MBrush* brush) {
    if (!brush || !dc_) return;
    switch (brush->getKind()) {
    case MBrush::Solid: dc_->fillRect(scaled(rr), brush->handle()); break;
    case MBrush::Pattern: {
        RECT r = scaled(rr);
        if (rr.top == 0) {
            dc_->fillRect(r, brush->handle());
            break;
        }
        // The pattern starts at the rectangle's corner; the drawing
        // origin stays as it was.
        POINT org = dc_->viewportOrg();
        // The rectangle is relative to the viewport origin, so that origin is added: with org.x =
        // 10 and r.left = 5 the pattern starts at 15. The previous brush origin is put back after
        // the fill, so later pattern fills keep their anchor.
        POINT old = dc_->setBrushOrg(org.x + r.left, org.y + r.top);
        dc_->fillRect(r, brush->handle());
        dc_->setBrushOrg(old.x, old.y);
        break;
    }
    case MBrush::GradientV: fillGradientV(rr, *brush); break;
    case MBrush::GradientH: fillGradientH(rr, *brush); break;
    default: break;
    }
}

static void gradient(DeviceContext* dc, const RECT& r, const MBrush& b, int mode) {
    // Works on copies of the vertices, so the brush keeps only colours and can fill rectangles of
    // any position and size.
    TRIVERTEX a = b.vertex(0), z = b.vertex(1);
    a.x = r.left;
    a.y = r.top;
    z.x = r.right;
    z.y = r.bottom;
    dc->gradientFill(a, z, mode);
}

void MDrawer::fillGradientV(const RECT& r, const MBrush& b) {
    if (dc_) gradient(dc_, scaled(r), b, GRADIENT_FILL_RECT_V);
}
void MDrawer::fillGradientH(const RECT& r, const MBrush& b) {
    if (dc_) gradient(dc_, scaled(r), b, GRADIENT_FILL_RECT_H);
}

void MDrawer::fillBackground(const MBrush* brush) { fillWithBrush(rect_, brush); }

// Splits in page units and lets fillWithBrush scale each part, so both parts meet at the same
// scaled edge. With top 10, bottom 110 and 30 percent the split is at 40. Without b2 the first
// brush takes the whole rectangle.
void MDrawer::fillTwoTone(const RECT& r, const MBrush* b1, const MBrush* b2, int percent, bool vertical) {
    if (!b2) percent = 100;
    if (vertical) {
        int split = r.top + int(int64_t(rectHeight(r)) * percent / 100);
        fillWithBrush(RECT{r.left, r.top, r.right, split}, b1);
        if (b2 && split < r.bottom) fillWithBrush(RECT{r.left, split, r.right, r.bottom}, b2);
    } else {
        int split = r.left + int(int64_t(rectWidth(r)) * percent / 100);
        fillWithBrush(RECT{r.left, r.top, split, r.bottom}, b1);
        if (b2 && split < r.right) fillWithBrush(RECT{split, r.top, r.right, r.bottom}, b2);
    }
}

void MDrawer::drawRoundRect(const RECT& rr, int corner, MPen* pen, MBrush* brush, MBrush* brush2) {
    if (!dc_) return;
    RECT r = scaled(rr);
    // Gradients cannot be selected as a brush, so they are painted first, one page unit inside the
    // edge, and the outline follows with a hollow brush that leaves them visible. brush2 matters
    // only here, as the lower half. The rectangle passed on is the unscaled one, because
    // fillTwoTone scales it.
    if (brush && !brush->hasHandle() && brush->getKind() != MBrush::None) {
        RECT in = rr;
        InflateRect(&in, -1, -1);
        fillTwoTone(in, brush, brush2, 50, true);
        selectPen(pen);
        selectBrush(const_cast<MBrush*>(&MSkinDefaults::get().hollowBrush));
    } else {
        selectPen(pen);
        selectBrush(brush ? brush : const_cast<MBrush*>(&MSkinDefaults::get().hollowBrush));
    }
    // selectPen(nullptr) left the context's old pen in place, so the empty pen is selected
    // directly. pen_ is null at this point, so the next selectPen will replace it.
    if (!pen) dc_->selectPen(Pen{PS_NULL, 1, 0});
    dc_->roundRect(r.left, r.top, r.right, r.bottom, corner, corner);
}

void MDrawer::drawEllipse(const RECT& rr, MPen* pen, MBrush* brush) {
    if (!dc_) return;
    selectPen(pen);
    selectBrush(brush ? brush : const_cast<MBrush*>(&MSkinDefaults::get().hollowBrush));
    if (!pen) dc_->selectPen(Pen{PS_NULL, 1, 0});
    RECT r = scaled(rr);
    dc_->ellipse(r.left, r.top, r.right, r.bottom);
}

// ---- text ----

void MDrawer::drawText(const char16_t* text, const RECT& r, unsigned flags) {
    if (!text) return;
    int n = 0;
    while (text[n]) ++n;
    // DrawText centres vertically only when DT_SINGLELINE is set as well.
    if (flags & DT_VCENTER) flags |= DT_SINGLELINE;
    drawTextLen(text, n, r, flags);
}

void MDrawer::drawTextLen(const char16_t* text, int length, const RECT& r, unsigned flags) {
    if (!dc_ || !text || length <= 0) return;
    // Without this flag an ampersand would be taken as an underline mark and not drawn.
    flags |= DT_NOPREFIX;
    std::u16string_view s(text, size_t(length));
    if (zoomNum_ == 100) {
        RECT rc = r;
        dc_->drawText(s, &rc, flags);
        return;
    }
    RECT sr = scaled(r);
    // A 12 px font at 50/100 gives 6 and is drawn as text; at 30/100 it gives 3 and becomes the
    // strip. Zoomed text without any font selected becomes the strip too.
    if (font_ && scaledFontSize_ > 4) {
        dc_->drawText(s, &sr, flags);
        return;
    }
    stripText(text, length, sr);
}

// Breaks lines with the unscaled font in page units, so the breaks are the same at every zoom. The
// line height is the font size, and a line that would cross the bottom is left out: size 12 in a
// height of 30 gives lines at 0 and 12, as the third would end at 36.
void MDrawer::drawTextLines(const char16_t* text, const RECT& r) {
    if (!font_ || !text) return;
    int n = 0;
    while (text[n]) ++n;
    int size = font_->getSize();
    int y = r.top;
    int pos = 0;
    while (pos < n && y + size <= r.bottom) {
        int w = rectWidth(r);
        int count = font_->getTextFit(&w, text + pos, n - pos, true);
        if (count < 1) {
            // Not even one character fits: take one so the loop ends.
            count = (text[pos] >= 0xD800 && text[pos] <= 0xDBFF && pos + 1 < n) ? 2 : 1;
        }
        int len = count;
        while (len > 0 && (text[pos + len - 1] == u'\r' || text[pos + len - 1] == u'\n')) --len;
        // Trailing line breaks are not drawn but still count in pos, and a line holding nothing
        // else still takes up its height.
        if (len > 0) drawTextLen(text + pos, len, RECT{r.left, y, r.right, y + size}, DT_NOPREFIX);
        pos += count;
        y += size;
    }
}

// ---- images ----

void MDrawer::drawImageAligned(MImage* image, const RECT& r, int align, int arg) {
    if (!image) return;
    int iw = 0, ih = 0;
    image->getSize(&iw, &ih);
    // 64 is short for 16 + 32, centred both ways. Bits 4 and 8 mean right and bottom, and no bit
    // means top left. The centring tests come later and so win over 4 and 8.
    if (align == 64) align = 48;
    int x = r.left, y = r.top;
    if (align & 4) x = r.right - iw;
    if (align & 8) y = r.bottom - ih;
    if (align & 16) y = r.top + (rectHeight(r) - ih) / 2;
    if (align & 32) x = r.left + (rectWidth(r) - iw) / 2;
    drawStretchedImage(image, x, y, iw, ih, 0, 0, -1, -1, arg);
}

void MDrawer::drawStretchedImage(MImage* image, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                                 int invAlpha) {
    if (!image || !dc_) return;
    if (zoomNum_ == 100) {
        image->draw(*dc_, x, y, w, h, srcX, srcY, srcW, srcH, invAlpha);
        return;
    }
    // One negative size replaces both with the image's own.
    if (w < 0 || h < 0) image->getSize(&w, &h);
    // Position and size are each scaled on their own, so the 5 px cut-off
    // does not depend on where the image sits.
    int sx = scale(x), sy = scale(y), sw = scale(w), sh = scale(h);
    if (sw < 5 && sh < 5) return;
    image->draw(*dc_, sx, sy, sw, sh, srcX, srcY, srcW, srcH, invAlpha);
}

void MDrawer::drawTiledImage(MImage* image, const RECT& r) {
    // A zoom numerator below 1 would break the division in toPage; the size check further down
    // likewise protects the divisions by iw and ih and keeps the loops moving.
    if (!image || !dc_ || zoomNum_ < 1) return;
    int iw = 0, ih = 0;
    image->getSize(&iw, &ih);
    if (iw < 1 || ih < 1) return;
    // Only the tiles that can reach the visible part of the surface: a small
    // image repeated over a long page would otherwise be drawn millions of
    // times. The visible device range is taken back to page units (one tile
    // of slack covers the rounding of the zoom).
    RECT vis = dc_->visibleRect();
    if (IsRectEmpty(&vis)) return;
    POINT org = dc_->viewportOrg();
    auto toPage = [this](int64_t v) { return zoomNum_ == 100 ? v : v * zoomDen_ / zoomNum_; };
    int64_t pl = toPage(int64_t(vis.left) - org.x) - iw, pr = toPage(int64_t(vis.right) - org.x) + iw;
    int64_t pt = toPage(int64_t(vis.top) - org.y) - ih, pb = toPage(int64_t(vis.bottom) - org.y) + ih;
    // Skips whole tiles only, so the pattern stays aligned to the rectangle's corner wherever the
    // visible part begins. With r.left = 0, iw = 16 and a view starting at 100, pl is 84 and
    // drawing starts at 5 x 16 = 80.
    int64_t x0 = r.left + std::max<int64_t>(0, (pl - r.left) / iw) * iw;
    int64_t y0 = r.top + std::max<int64_t>(0, (pt - r.top) / ih) * ih;
    int64_t x1 = std::min<int64_t>(r.right, pr), y1 = std::min<int64_t>(r.bottom, pb);
    for (int64_t y = y0; y < y1; y += ih) {
        int h = int(std::min<int64_t>(ih, r.bottom - y));
        for (int64_t x = x0; x < x1; x += iw) {
            int w = int(std::min<int64_t>(iw, r.right - x));
            // A tile at the right or bottom edge takes an equally reduced source area, so it is
            // cut off and not squeezed.
            drawStretchedImage(image, int(x), int(y), w, h, 0, 0, w, h, 255);
        }
    }
}

// ---- glyphs ----

void MDrawer::drawSymbol(const RECT& rr, int kind) {
    if (!dc_ || (kind != 1 && kind != 2 && kind != 4 && kind != 8)) return;
    RECT r = scaled(rr);
    // The arrowhead is a stack of n lines. A width of 24 gives n = 4 and lines of 1, 3, 5 and 7
    // pixels, growing away from the tip for up and left and shrinking towards it for down and
    // right.
    int n = std::max(1, rectWidth(r) / 6);
    int cx = r.left + rectWidth(r) / 2, cy = r.top + rectHeight(r) / 2;
    for (int i = 0; i < n; ++i) {
        int half = (kind == 1 || kind == 4) ? i : n - 1 - i;  // line i is one pixel longer at both ends
        int along = i - n / 2;
        if (kind == 1 || kind == 2) {
            dc_->moveTo(cx - half, cy + along);
            dc_->lineTo(cx + half + 1, cy + along);
        } else {
            dc_->moveTo(cx + along, cy - half);
            dc_->lineTo(cx + along, cy + half + 1);
        }
    }
}

// Draws a tick: down from the left edge to a low point a third of the way across, then up to the
// right edge, in n copies each one pixel higher. A 16 x 16 rectangle at 0,0 shrinks to 2..14,
// giving n = 3 and the points (2,9), (6,13) and (14,5).
void MDrawer::drawRadio(const RECT& rr) {
    if (!dc_) return;
    RECT r = scaled(rr);
    InflateRect(&r, -2, -2);
    int iw = rectWidth(r);
    int n = iw / 3 - 1;
    if (n == 2) n = 3;
    if (n < 1) return;
    int bx = r.left + iw / 3, by = r.bottom - 1;
    int ay = by - iw / 3;
    // The lower bound leaves room for the n - 1 copies above the first, so the highest one does
    // not rise over r.top.
    int cy = std::max(r.top + n - 1, by - 2 * iw / 3);
    for (int k = 0; k < n; ++k) {
        dc_->moveTo(r.left, ay - k);
        dc_->lineTo(bx, by - k);
        dc_->lineTo(r.right, cy - k);
    }
}

// ---- copies and transitions ----

void MDrawer::copyRectTo(DeviceContext& dc, const RECT* rr) const {
    Surface* s = getSurface();
    if (!s) return;
    RECT r = rr ? *rr : fullRect_;
    dc.bitBlt(r.left, r.top, rectWidth(r), rectHeight(r), *s, r.left, r.top);
}

void MDrawer::blitTo(MDrawer& target, int x, int y, int w, int h, int srcX, int srcY) const {
    Surface* s = getSurface();
    if (!s || !target.dc_) return;
    if (w < 0 || h < 0) {
        w = rectWidth(fullRect_);
        h = rectHeight(fullRect_);
    }
    target.dc_->bitBlt(x, y, w, h, *s, srcX, srcY);
}

// Shows one moment of a slide: a moved left by n, with b's first n columns following on the right.
// With a width of 100 and n = 30, a's columns 30 to 99 land at 0 to 69 and b's 0 to 29 at 70 to
// 99. n = 0 shows only a, n = w only b.
void MDrawer::blitSlideHorizontal(DeviceContext& dc, const MDrawer& a, const MDrawer& b, const RECT& r, int n) {
    int w = rectWidth(r), h = rectHeight(r);
    n = std::clamp(n, 0, w);
    if (Surface* sa = a.getSurface()) dc.bitBlt(r.left, r.top, w - n, h, *sa, r.left + n, r.top);
    if (Surface* sb = b.getSurface()) dc.bitBlt(r.right - n, r.top, n, h, *sb, r.left, r.top);
}

void MDrawer::slideTransitionH(DeviceContext& target, int kind, int duration, const RECT* rr) {
    Surface* s = getSurface();
    if (!s) return;
    RECT r = rr ? *rr : rect_;
    if (duration > 8000) duration = 100;
    int w = rectWidth(r), h = rectHeight(r);
    int sleep = duration / 8 + (kind == SLIDE_FROM_TOP ? 10 : 0);
    const bool slowing = kind == SLIDE_FROM_TOP_SLOWING || kind == SLIDE_FROM_BOTTOM_SLOWING;
    const bool fromBottom = kind == SLIDE_FROM_BOTTOM || kind == SLIDE_FROM_BOTTOM_SLOWING;
    bool vertical = kind == SLIDE_FROM_TOP || kind == SLIDE_FROM_TOP_SLOWING || fromBottom;
    int full = vertical ? h : w;
    int step = std::max(1, full / 8);
    POINT cur = target.currentPosition();
    Pen pen = pen_ ? pen_->handle() : Pen{};
    Pen oldPen = target.selectPen(pen);
    int i = 0;
    // Stops short of the full size; the last copy after the loop completes the picture and covers
    // the remaining separator lines. In each round the band shown is the part of the new picture
    // next to the moving edge, so the picture slides in as a whole.
    for (int done = step; done < full; done += step, ++i) {
        switch (kind) {
        case SLIDE_FROM_TOP:
        case SLIDE_FROM_TOP_SLOWING: target.bitBlt(r.left, r.top, w, done, *s, r.left, r.bottom - done); break;
        case SLIDE_FROM_BOTTOM:
        case SLIDE_FROM_BOTTOM_SLOWING: target.bitBlt(r.left, r.bottom - done, w, done, *s, r.left, r.top); break;
        case SLIDE_FROM_LEFT: target.bitBlt(r.left, r.top, done, h, *s, r.right - done, r.top); break;
        default:  // SLIDE_FROM_RIGHT
            target.bitBlt(r.right - done, r.top, done, h, *s, r.left, r.top);
            break;
        }
        // Separator along the moving edge (two lines for the slowing kinds).
        int lines = slowing ? 2 : 1;
        for (int k = 0; k < lines; ++k) {
            if (vertical) {
                int y = fromBottom ? r.bottom - done - 1 - k : r.top + done + k;
                target.moveTo(r.left, y);
                target.lineTo(r.right, y);
            } else {
                int x = kind == SLIDE_FROM_LEFT ? r.left + done : r.right - done - 1;
                target.moveTo(x, r.top);
                target.lineTo(x, r.bottom);
            }
        }
        // From the fifth round on the slowing kinds wait longer each time, using the kind's own
        // number as the increment: kind 5 adds 5, 10, 15 and so on.
        int extra = (slowing && i >= 4) ? kind : 0;
        MRenderEnv::frameStep(sleep + extra * (i - 3));
    }
    // Pen and current position belong to the target's owner and go back to what they were before
    // the slide.
    target.selectPen(oldPen);
    target.moveTo(cur.x, cur.y);
    target.bitBlt(fullRect_.left, fullRect_.top, rectWidth(fullRect_), rectHeight(fullRect_), *s, fullRect_.left,
                  fullRect_.top);
}

void MDrawer::slideTransitionV(DeviceContext& target, int kind, int duration, const RECT* rr) {
    Surface* s = getSurface();
    if (!s) return;
    RECT r = rr ? *rr : rect_;
    // Brings negative kinds into 0 to 3 as well: -1 becomes 3, PUSH_RIGHT.
    kind = ((kind % 4) + 4) % 4;
    if (duration > 8000) duration = 100;
    int w = rectWidth(r), h = rectHeight(r);
    if (w < 1 || h < 1) return;
    bool vertical = kind == PUSH_UP || kind == PUSH_DOWN;
    Surface* old = target.surface();
    if (old) {
        // The old picture moves over by the step in place and the new one's
        // next band comes in behind it: no copy of either picture is needed.
        POINT org = target.viewportOrg();
        const int ox = r.left + org.x, oy = r.top + org.y;  // r on the target's surface
        if (vertical) {
            int step = std::max(1, h / 8);
            int sleep = duration / 8 + (kind == PUSH_DOWN ? 10 : 0);
            for (int i = 1, prev = 0; i <= 8; ++i) {
                // d is the movement since the last round, as the old picture on the target has
                // already moved by prev. A height of 803 gives steps of 100 and stops at 800, and
                // the copy at the end supplies the last 3 rows. A height under 8 reaches h early
                // and the remaining rounds move nothing.
                int moved = std::min(h, i * step), d = moved - prev;
                if (kind == PUSH_UP) {
                    target.bitBlt(r.left, r.top, w, h - d, *old, ox, oy + d);
                    target.bitBlt(r.left, r.top + h - d, w, d, *s, r.left, r.top + prev);
                } else {
                    target.bitBlt(r.left, r.top + d, w, h - d, *old, ox, oy);
                    target.bitBlt(r.left, r.top, w, d, *s, r.left, r.top + h - moved);
                }
                prev = moved;
                MRenderEnv::frameStep(sleep);
            }
        } else {
            // The step shrinks by 1 each round but never below 12, so the push slows slightly and
            // still ends. A width of 800 starts at 99 and has moved 764 after eight rounds; the
            // ninth moves the last 36.
            int step = std::max(12, w / 8 - 1);
            for (int moved = 0, prev = 0; moved < w; prev = moved) {
                moved = std::min(w, moved + step);
                int d = moved - prev;
                if (kind == PUSH_LEFT) {
                    target.bitBlt(r.left, r.top, w - d, h, *old, ox + d, oy);
                    target.bitBlt(r.left + w - d, r.top, d, h, *s, r.left + prev, r.top);
                } else {
                    target.bitBlt(r.left + d, r.top, w - d, h, *old, ox, oy);
                    target.bitBlt(r.left, r.top, d, h, *s, r.left + w - moved, r.top);
                }
                MRenderEnv::frameStep(duration / 8);
                step = std::max(12, step - 1);
            }
        }
    }
    // Also the only step when the target has no surface: the new picture then appears at once.
    target.bitBlt(fullRect_.left, fullRect_.top, rectWidth(fullRect_), rectHeight(fullRect_), *s, fullRect_.left,
                  fullRect_.top);
}
