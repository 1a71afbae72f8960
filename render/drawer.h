// MDrawer, the one drawing context every zone, engine, region and control
// paints through, with its paint objects MPen and MBrush.
//
// A drawer wraps a device context: its own off-screen surface, or a context
// somebody else owns. It remembers the selected pen, brush, font and text
// colour so that it selects only on change, and it carries a zoom ratio
// (numerator / denominator, 100/100 unscaled) that every primitive applies to
// its coordinates in 64-bit arithmetic, so page code always draws in page
// units. Zoomed text whose font would be 4 px or less is drawn as a pale
// two-row strip from a 20-entry cache keyed by colour. Colours are
// 0xAARRGGBB words; the value -1 (0xFFFFFFFF) means "no colour" and is never
// drawn.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cstring.h"
#include "platform/gdi.h"

class MFont;
class MImage;

// "No colour" as page and style records carry it.
inline constexpr uint32_t kNoColor = 0xFFFFFFFFu;

// 0xAARRGGBB -> 0x00BBGGRR (the top byte is dropped).
constexpr COLORREF toColorRef(uint32_t argb) {
    return ((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16);
}
// Each channel of a 0xRRGGBB colour becomes min(channel + 64, 255); alpha 0.
uint32_t ColorLighten(uint32_t rgb);
// Every channel of the two 0xRRGGBB colours differs by less than 64.
bool ColorsClose(uint32_t a, uint32_t b);

class MPen {
public:
    MPen() = default;
    MPen(uint32_t argb, int width, int style) { create(argb, width, style); }
    // Style 0 is solid; any other style is a dotted pen.
    bool create(uint32_t argb, int width, int style);
    uint32_t getColor() const { return color_; }
    const platform::Pen& handle() const { return pen_; }

private:
    uint32_t color_ = 0;
    platform::Pen pen_;
};

class MBrush {
public:
    enum Kind { Solid = 0, Pattern = 1, GradientV = 2, GradientH = 3, None = -1 };

    // False (and the brush as it was) for "no colour".
    bool setSolidColor(uint32_t argb);
    // The second setter also keeps a caller's value with the colour.
    bool setSolidColor(uint32_t argb, int value);
    // c1 and c2 are 0xRRGGBB; vertical runs top to bottom.
    bool setGradient(uint32_t c1, uint32_t c2, bool vertical);
    bool setPattern(platform::SurfacePtr pattern);
    void setHollow();

    int getKind() const { return kind_; }
    uint32_t getColor() const { return color_; }
    int getValue() const { return value_; }
    bool hasHandle() const { return kind_ == Solid || kind_ == Pattern; }
    const platform::Brush& handle() const { return brush_; }
    const platform::TRIVERTEX& vertex(int i) const { return v_[i & 1]; }

private:
    platform::SurfacePtr pattern_;
    platform::TRIVERTEX v_[2];
    platform::Brush brush_ = platform::Brush::hollow();
    uint32_t color_ = 0;
    int kind_ = None;
    int value_ = -1;
};

// The page-switch slides: the new picture covers the old one from a side.
enum SlideKind {
    SLIDE_FROM_TOP = 1,
    SLIDE_FROM_BOTTOM = 2,
    SLIDE_FROM_LEFT = 3,
    SLIDE_FROM_RIGHT = 4,  // also every kind not named here
    // From the top or bottom with a double edge, slowing down after half way.
    SLIDE_FROM_TOP_SLOWING = 5,
    SLIDE_FROM_BOTTOM_SLOWING = 6,
};

// The page-switch pushes: the new picture pushes the old one out.
enum PushKind {
    PUSH_UP = 0,
    PUSH_DOWN = 1,
    PUSH_LEFT = 2,
    PUSH_RIGHT = 3,
};

class MDrawer {
public:
    // An own drawer: a zero-filled surface of rect's size.
    explicit MDrawer(const RECT& rect);
    // A drawer over a context somebody else owns (attachDC).
    MDrawer();
    ~MDrawer();
    MDrawer(const MDrawer&) = delete;
    MDrawer& operator=(const MDrawer&) = delete;

    void attachDC(platform::DeviceContext* dc, const RECT& rect);
    void reset();
    void release();

    platform::DeviceContext* getDC() const { return dc_; }
    platform::Surface* getSurface() const { return dc_ ? dc_->surface() : nullptr; }
    const RECT& getRect() const { return rect_; }
    const RECT& getFullRect() const { return fullRect_; }
    // The window native list boxes take as their parent (opaque here).
    void* getParentWindow() const { return parentWindow_; }
    void setParentWindow(void* w) { parentWindow_ = w; }

    void selectPen(MPen* pen);
    void selectBrush(MBrush* brush);
    void setFont(MFont* font);
    MFont* getFont() const { return font_; }
    void setTextColor(uint32_t argb);
    uint32_t getTextColor() const { return textColor_; }
    // A 1-px solid pen and a solid brush of this colour, selected.
    void setPenColor(uint32_t argb);
    void setBrushColor(uint32_t argb);

    void setClipRect(const RECT* rect);
    void setOrigin(int x, int y);
    int getOriginX() const { return originX_; }
    int getOriginY() const { return originY_; }
    // The zoom ratio; the selected font is selected again at its scaled size.
    void setZoom(int num, int den);
    int getZoomNum() const { return zoomNum_; }
    int getZoomDen() const { return zoomDen_; }
    int scale(int v) const;
    int getScaledFontSize() const { return scaledFontSize_; }

    void drawLine(int x1, int y1, int x2, int y2);
    void frameRect(const RECT& r, int cut);
    void frameRect(int l, int t, int r, int b, int cut) { frameRect(RECT{l, t, r, b}, cut); }
    void drawBorder(const RECT& r, int width);
    void fillRect(const RECT& r, const platform::Brush& b);
    void fillRectColor(const RECT& r, uint32_t argb);
    // The colour over the rectangle at constant alpha (0-255), for fading marks.
    void fillRectAlpha(const RECT& r, uint32_t argb, int alpha);
    void fillWithBrush(const RECT& r, const MBrush* brush);
    void fillGradientV(const RECT& r, const MBrush& brush);
    void fillGradientH(const RECT& r, const MBrush& brush);
    void fillBackground(const MBrush* brush);
    void fillTwoTone(const RECT& r, const MBrush* b1, const MBrush* b2, int percent, bool vertical);
    void drawRoundRect(const RECT& r, int corner, MPen* pen, MBrush* brush, MBrush* brush2);
    void drawEllipse(const RECT& r, MPen* pen, MBrush* brush);

    void drawText(const char16_t* text, const RECT& r, unsigned flags);
    void drawTextLen(const char16_t* text, int length, const RECT& r, unsigned flags);
    void drawTextLines(const char16_t* text, const RECT& r);

    void drawImageAligned(MImage* image, const RECT& r, int align, int arg);
    // invAlpha: 255 copies; another value blends at constant alpha 255 - invAlpha.
    void drawStretchedImage(MImage* image, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                            int invAlpha);
    // The image repeated from the rect's corner across the rect.
    void drawTiledImage(MImage* image, const RECT& r);
    // Arrowheads: 1 up, 2 down, 4 left, 8 right.
    void drawSymbol(const RECT& r, int kind);
    void drawRadio(const RECT& r);

    void copyRectTo(platform::DeviceContext& dc, const RECT* r) const;
    void blitTo(MDrawer& target, int x, int y, int w, int h, int srcX, int srcY) const;
    static void blitSlideHorizontal(platform::DeviceContext& dc, const MDrawer& a, const MDrawer& b, const RECT& r,
                                    int n);
    // The new picture (this drawer's) slides over the target's, by SlideKind.
    void slideTransitionH(platform::DeviceContext& target, int kind, int duration, const RECT* r);
    // The new picture pushes the target's out, by PushKind (taken modulo 4).
    void slideTransitionV(platform::DeviceContext& target, int kind, int duration, const RECT* r);

private:
    RECT scaled(const RECT& r) const;
    void selectFontForZoom();
    void stripText(const char16_t* text, int length, const RECT& scaledRect);

    uint32_t textColor_ = kNoColor;
    MPen* pen_ = nullptr;
    MBrush* brush_ = nullptr;
    MFont* font_ = nullptr;
    RECT rect_;
    RECT fullRect_;
    int zoomNum_ = 100;
    int zoomDen_ = 100;
    int scaledFontSize_ = 0;
    platform::DeviceContext* dc_ = nullptr;
    bool hasClip_ = false;
    std::unique_ptr<platform::DeviceContext> ownDC_;  // set exactly when the drawer owns its surface
    int savedDC_ = 0;
    int reserved_ = 0;
    int originX_ = 0;
    int originY_ = 0;
    void* parentWindow_ = nullptr;
    MPen scratchPen_;
    MBrush scratchBrush_;
};
