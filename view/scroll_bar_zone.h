// MScrollBarZone: the scroll bars of a view engine, a leaf zone the engine
// carries as its child.
//
// Docked mode: a vertical bar with two arrow buttons and a thumb is docked
// at the engine's right edge (always), and a horizontal one at its bottom
// while the page is wider than the view; they take their room from the
// page. Overlay mode (the settings hide the bars, the platform has no bar
// width, or neither the bottom bar nor the tool bar is shown): nothing is
// docked, and slim thumbs are drawn over the page's edges, fading in from
// alpha 152 to 255 after every scroll. The mode is read again at every
// draw; a change lays the engine out again.
//
// Pen input on a bar scrolls: an arrow by the bar width, the track by a
// view less the bar width, both repeated while the pen is held (first after
// 200 ms, then every 20 ms); the thumb is dragged. Every division by a
// track or a range is guarded, and a thumb is at least 30 pixels long
// unless the track itself is shorter. UI thread only.
#pragma once

#include <cstdint>

#include "render/display_zone.h"
#include "support/shell_services.h"

class IViewEngine;

class MScrollBarZone : public IDisplayZone {
public:
    static constexpr int kMinThumb = 30;
    static constexpr int kRepeatFirstMs = 200;
    static constexpr int kRepeatMs = 20;
    static constexpr int kFadeMs = 200;

    // One of the six parts of the two bars.
    struct Part {
        RECT rect{0, 0, 0, 0};
        bool vertical = true;
    };

    explicit MScrollBarZone(IViewEngine* engine);

    void getLayoutHint(RECT* hint) override;
    void setRect(const RECT* rect, int force) override;
    RECT* getRect() override { return &vbar_; }
    void draw(MDrawer* drawer, const RECT* clip) override;
    int onPenDown(const POINT* pt, int extra) override;
    int onPenUp(const POINT* pt, int extra) override;
    int onPenMove(const POINT* pt, int extra) override;

    // The timer ticks (also what the timers call).
    int onRepeatTick();
    int onFadeTick();

    // The thumb's length and offset along a bar (guarded: 0 when the track
    // has no room). Exposed for the geometry tables of the tests.
    static int thumbLength(int track, int view, int range);
    static int thumbOffset(int track, int thumb, int scroll, int range);

    bool overlay() const { return overlay_ != 0; }
    bool verticalShown() const { return vShown_ != 0; }
    bool horizontalShown() const { return hShown_ != 0; }
    int alpha() const { return alpha_; }
    int barWidth() const { return barWidth_; }
    int slimWidth() const { return slim_; }
    const RECT& horizontalBar() const { return hbar_; }
    const Part& verticalThumb() const { return parts_[kVThumb]; }
    const Part& horizontalThumb() const { return parts_[kHThumb]; }

protected:
    ~MScrollBarZone() override;

private:
    enum { kVDown, kVUp, kVThumb, kHRight, kHLeft, kHThumb, kParts };
    struct Ticker : ITimerListener {
        Ticker(MScrollBarZone* z, bool repeat) : zone(z), repeat(repeat) {}
        int onTimer(int, intptr_t) override { return repeat ? zone->onRepeatTick() : zone->onFadeTick(); }
        MScrollBarZone* zone;
        bool repeat;
    };

    bool overlayRule() const;
    void readScreen();
    void placeBars();
    // One pen-down step at pt: scrolls (true) or starts a thumb drag.
    bool step(const POINT& pt, bool* taken);
    int cornerOrRelease(const POINT* pt);
    void repaint();
    void drawPart(MDrawer* d, const Part& p, int symbol);

    int lastScroll_[2] = {-1, -1}, lastThumb_[2] = {-1, -1};
    int alpha_ = 0;
    uint32_t fadeStart_ = 0;
    int slim_ = 5;
    uint8_t vShown_ = 0, hShown_ = 0, overlay_ = 1;
    uint8_t dragH_ = 0, dragV_ = 0, held_ = 0;
    int barWidth_ = 15;
    POINT last_{0, 0};
    RECT rect_{0, 0, 0, 0};
    RECT vbar_{0, 0, 0, 0}, hbar_{0, 0, 0, 0};
    Part parts_[kParts];
    IViewEngine* engine_;
    Ticker repeat_{this, true};
    Ticker fade_{this, false};
};
