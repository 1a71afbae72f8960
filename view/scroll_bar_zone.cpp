/*
 * Computes, paints and hit-tests a view engine's scroll bars from the engine's content size, view
 * size and scroll position. Drawing drives the layout: it rereads the screen and settings, has the
 * engine lay itself out again when the mode changes, and places the thumbs that later pen input is
 * tested against. A pen press either scrolls the engine and starts a repeat timer, or marks a
 * thumb as dragged so that moves scroll instead. The scroll position itself stays in the engine;
 * this zone keeps only the last values it drew, to know when to restart the overlay fade.
 */
#include "view/scroll_bar_zone.h"

#include <algorithm>

#include "render/drawer.h"
#include "render/render_env.h"
#include "render/skin.h"
#include "view/view_engine.h"

namespace {

// The right and bottom edges are outside, so touching rectangles never both claim a point and a
// bar of zero width takes no pen input.
bool inside(const RECT& r, const POINT& p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The scroll bars' values of the current skin: frame pen, thumb pen (grips
// and overlay thumbs), bar fill, thumb fill.
struct BarColours {
    // These greys stand when there is no current skin.
    uint32_t frame = 0x808080, grip = 0xA0A0A0, bar = 0xF4F4F4, thumb = 0xE6E6E6;
};
BarColours barColours() {
    BarColours c;
    if (auto skin = MSkin::current()) {
        namespace bars = skin_value::scroll_bars;
        c.frame = skin->colour(skin_group::kScrollBars, bars::kFramePen);
        c.grip = skin->colour(skin_group::kScrollBars, bars::kThumbPen);
        c.bar = skin->colour(skin_group::kScrollBars, bars::kBarFill);
        c.thumb = skin->colour(skin_group::kScrollBars, bars::kThumbFill);
    }
    return c;
}

}  // namespace

// Parts numbered below kHRight belong to the vertical bar; placeBars relies on the same order.
MScrollBarZone::MScrollBarZone(IViewEngine* engine) : engine_(engine) {
    readScreen();
    fadeStart_ = IViewServices::instance().tickCount();
    for (int i = 0; i < kParts; ++i) parts_[i].vertical = i < kHRight;
}

// A screen class outside the table's ends takes the nearest end's thumb width. A negative bar
// width becomes 0, which overlayRule treats as having no docked bars.
void MScrollBarZone::readScreen() {
    IViewServices& app = IViewServices::instance();
    static const int kSlim[] = {5, 10, 2, 8};  // by ScreenClass
    slim_ = kSlim[std::clamp(app.screenClass(), int(SCREEN_QVGA), int(SCREEN_HVGA))];
    barWidth_ = std::max(app.scrollBarWidth(), 0);
}

// Both tickers hold a plain pointer to this zone, so their timers must be stopped before it goes.
MScrollBarZone::~MScrollBarZone() {
    ITimer::kill(&repeat_);
    ITimer::kill(&fade_);
}

// Depends on barWidth_, so draw calls readScreen first.
bool MScrollBarZone::overlayRule() const {
    const ChromeSettings s = IViewServices::instance().chromeSettings();
    return s.hideScrollBars || barWidth_ == 0 || (!s.menuBar && !s.toolBar);
}

// The thumb takes the share of the track that the view takes of view plus range. A track of 200, a
// view of 300 and a range of 700 give 200 * 300 / 1000 = 60; a range of 5700 gives 10, raised to
// 30. The upper limit comes last, so a track of 20 gets a thumb of 20.
int MScrollBarZone::thumbLength(int track, int view, int range) {
    if (track <= 0) return 0;
    range = std::max(range, 1);
    const int64_t t = int64_t(track) * std::max(view, 0) / std::max<int64_t>(int64_t(view) + range, 1);
    return int(std::min<int64_t>(std::max<int64_t>(t, kMinThumb), track));
}

// Spreads the scroll range over the room the thumb leaves free: with track 200, thumb 60 and range
// 700, a scroll of 350 gives 140 * 350 / 700 = 70. Clamping the scroll keeps the thumb inside the
// track even when the position lies outside the range.
int MScrollBarZone::thumbOffset(int track, int thumb, int scroll, int range) {
    range = std::max(range, 1);
    scroll = std::clamp(scroll, 0, range);
    return int(int64_t(std::max(track - thumb, 0)) * scroll / range);
}

// An edge left at -1 reserves nothing. overlay_ starts at 1, so no room is asked for until a draw
// has found the docked mode.
void MScrollBarZone::getLayoutHint(RECT* hint) {
    *hint = RECT{-1, -1, -1, -1};
    if (overlay_) return;
    hint->right = vbar_.left + 1;
    if (hShown_) hint->bottom = hbar_.top + 1;
}

void MScrollBarZone::placeBars() {
    const int bw = barWidth_;
    vbar_ = RECT{rect_.right - bw, rect_.top, rect_.right, rect_.bottom};
    hbar_ = RECT{rect_.left, rect_.bottom - bw, rect_.right, rect_.bottom};
    // Two docked bars each stop short of the corner they would share. In a 240 by 320 area with
    // bars of 15, the vertical one ends at y 305 and the horizontal one at x 225.
    if (!overlay_ && vShown_ && hShown_) {
        vbar_.bottom -= bw;
        hbar_.right -= bw;
    }
    for (int i = 0; i < kParts; ++i) parts_[i].rect = i < kHRight ? vbar_ : hbar_;
    // The arrows sit at the bars' ends; the thumbs are placed at each draw.
    parts_[kVUp].rect.bottom = std::min(vbar_.top + bw, vbar_.bottom);
    // The min and max keep an arrow within its bar when the bar is shorter than the arrow.
    parts_[kVDown].rect.top = std::max(vbar_.bottom - bw, vbar_.top);
    parts_[kHLeft].rect.right = std::min(hbar_.left + bw, hbar_.right);
    parts_[kHRight].rect.left = std::max(hbar_.right - bw, hbar_.left);
}

// Uses the shown flags left by the last draw, so those must be current before the engine is laid
// out again.
void MScrollBarZone::setRect(const RECT* rect, int) {
    if (!rect) return;
    rect_ = *rect;
    placeBars();
}

void MScrollBarZone::repaint() { IViewServices::instance().repaint(false); }

void MScrollBarZone::draw(MDrawer* d, const RECT*) {
    if (!engine_ || !d) return;
    IViewServices& app = IViewServices::instance();
    const int ch = engine_->getContentHeight(), vh = engine_->getViewHeight();
    const int cw = engine_->getContentWidth(), vw = engine_->getViewWidth();
    // The screen may have been configured since this zone was made.
    const int bw0 = barWidth_;
    readScreen();
    const uint8_t overlay = overlayRule() ? 1 : 0;
    const uint8_t v = (!overlay || ch > vh) ? 1 : 0;
    const uint8_t h = cw > vw ? 1 : 0;
    if (overlay != overlay_ || v != vShown_ || h != hShown_ || bw0 != barWidth_) {
        // The flags and bars must be updated before the engine's setRect, because getLayoutHint
        // answers from them.
        overlay_ = overlay, vShown_ = v, hShown_ = h;
        placeBars();
        // The engine docks this zone again, and the page takes what is left.
        const RECT outer = engine_->getOuterRect();
        engine_->setRect(&outer, 1);
        repaint();
    }
    const uint32_t now = app.tickCount();
    const int bw = barWidth_;
    const int arrows = overlay_ ? 0 : 2 * bw;
    // Vertical (0) and horizontal (1) thumbs.
    for (int axis = 0; axis < 2; ++axis) {
        const bool vert = axis == 0;
        const RECT& bar = vert ? vbar_ : hbar_;
        const int view = vert ? vh : vw;
        // A page that fits its view still gets a range of 1, so its thumb nearly fills the track:
        // 200 * 300 / 301 = 199.
        const int range = std::max((vert ? ch : cw) - view, 1);
        const int scroll = vert ? engine_->getScrollTop() : engine_->getScrollLeft();
        const int track = (vert ? bar.bottom - bar.top : bar.right - bar.left) - arrows;
        const int thumb = thumbLength(track, view, range);
        // A change of thumb length, such as the page growing, restarts the fade just as a scroll
        // does.
        if (scroll != lastScroll_[axis] || thumb != lastThumb_[axis]) {
            lastScroll_[axis] = scroll;
            lastThumb_[axis] = thumb;
            alpha_ = 0;
            fadeStart_ = now;
        }
        // Docked tracks begin after the first arrow, overlay tracks at the bar's very end.
        const int at = (overlay_ ? 0 : bw) + thumbOffset(track, thumb, scroll, range);
        RECT& t = parts_[vert ? kVThumb : kHThumb].rect;
        t = bar;
        if (vert)
            t.top = bar.top + at, t.bottom = t.top + thumb;
        else
            t.left = bar.left + at, t.right = t.left + thumb;
    }
    const BarColours c = barColours();
    if (!overlay_) {
        if (vShown_) {
            d->fillRectColor(vbar_, c.bar);
            drawPart(d, parts_[kVThumb], 0);
            drawPart(d, parts_[kVDown], 2);
            drawPart(d, parts_[kVUp], 1);
        }
        if (hShown_) {
            d->fillRectColor(hbar_, c.bar);
            drawPart(d, parts_[kHThumb], 0);
            drawPart(d, parts_[kHRight], 8);
            drawPart(d, parts_[kHLeft], 4);
        }
        // Neither docked bar covers the corner, so it is filled separately.
        if (vShown_ && hShown_) d->fillRectColor(RECT{vbar_.left, hbar_.top, vbar_.right, hbar_.bottom}, c.bar);
        return;
    }
    // Alpha is a fifth of the elapsed milliseconds: it stays at 152 for the first 760 ms, is 200
    // at 1000 ms and full at 1275 ms. The unsigned subtraction stays right when the tick count
    // wraps.
    alpha_ = std::clamp(int(int64_t(uint32_t(now - fadeStart_)) * 20 / 100), 152, 255);
    if (alpha_ < 255) ITimer::set(&fade_, kFadeMs);
    for (int axis = 0; axis < 2; ++axis) {
        if (!(axis == 0 ? vShown_ : hShown_)) continue;
        // Works on a copy, so only the painting is slimmed; the stored part keeps the bar's full
        // width for pen hits.
        RECT t = parts_[axis == 0 ? kVThumb : kHThumb].rect;
        if (t.right - t.left <= 0 || t.bottom - t.top <= 0) continue;
        if (axis == 0)
            t.left = std::max(t.left, t.right - slim_);
        else
            t.top = std::max(t.top, t.bottom - slim_);
        if (slim_ > 2) {
            // Rounded ends: the body three pixels short at each end, then a
            // one-pixel cap, a pixel narrower on both sides, at each end.
            RECT body = t, cap1 = t, cap2 = t;
            if (axis == 0) {
                body.top += 3, body.bottom -= 3;
                cap1 = RECT{t.left + 1, body.top - 1, t.right - 1, body.top};
                cap2 = RECT{t.left + 1, body.bottom, t.right - 1, body.bottom + 1};
            } else {
                body.left += 3, body.right -= 3;
                cap1 = RECT{body.left - 1, t.top + 1, body.left, t.bottom - 1};
                cap2 = RECT{body.right, t.top + 1, body.right + 1, t.bottom - 1};
            }
            // A thumb of six pixels or fewer has no body left after the shortening and is not
            // painted here.
            if (body.bottom > body.top && body.right > body.left) {
                d->fillRectAlpha(body, c.grip, alpha_);
                d->fillRectAlpha(cap1, c.grip, alpha_);
                d->fillRectAlpha(cap2, c.grip, alpha_);
            }
        } else {
            d->fillRectAlpha(t, c.grip, alpha_);
        }
    }
}

// Symbol 0 means the three grip lines, 4 pixels apart about the centre; other values go to
// drawSymbol. The double frame comes last so that it lies over the fill.
void MScrollBarZone::drawPart(MDrawer* d, const Part& p, int symbol) {
    const RECT& r = p.rect;
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return;
    const BarColours c = barColours();
    d->fillRectColor(r, c.thumb);
    if (symbol == 0) {
        d->setPenColor(c.grip);
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        for (int k = -1; k <= 1; ++k) {
            if (p.vertical)
                d->drawLine(r.left + 2, cy + 4 * k, r.right - 2, cy + 4 * k);
            else
                d->drawLine(cx + 4 * k, r.top + 3, cx + 4 * k, r.bottom - 2);
        }
    } else {
        d->setPenColor(c.frame);
        d->drawSymbol(r, symbol);
    }
    d->setPenColor(c.frame);
    d->frameRect(r, 0);
    d->frameRect(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 0);
}

// Sets taken when the point is on a shown bar, but returns true only when it scrolled. Callers use
// the difference: a press on the thumb is taken yet must not start the repeat.
bool MScrollBarZone::step(const POINT& pt, bool* taken) {
    *taken = false;
    const int bw = barWidth_;
    for (int axis = 0; axis < 2; ++axis) {
        const bool vert = axis == 0;
        if (!(vert ? vShown_ : hShown_) || !inside(vert ? vbar_ : hbar_, pt)) continue;
        *taken = true;
        const Part& thumb = parts_[vert ? kVThumb : kHThumb];
        const Part& more = parts_[vert ? kVDown : kHRight];
        const Part& less = parts_[vert ? kVUp : kHLeft];
        const int scroll = vert ? engine_->getScrollTop() : engine_->getScrollLeft();
        const int page = (vert ? engine_->getViewHeight() : engine_->getViewWidth()) - bw;
        int to;
        // The thumb is tested first because in overlay mode it can lie over the arrow areas. When
        // paging brings it under a held pen, the next tick lands here, ending the repeat and
        // turning the press into a drag.
        if (inside(thumb.rect, pt)) {
            (vert ? dragV_ : dragH_) = 1;
            return false;
        } else if (inside(more.rect, pt)) {
            to = scroll + bw;
        } else if (inside(less.rect, pt)) {
            to = scroll - bw;
        } else if (vert ? pt.y >= thumb.rect.bottom : pt.x >= thumb.rect.right) {
            to = scroll + page;
        } else {
            to = scroll - page;
        }
        if (vert)
            engine_->setScrollTop(to);
        else
            engine_->setScrollLeft(to);
        repaint();
        return true;
    }
    return false;
}

// The corner between two shown bars swallows the pen and leaves a running drag alone; elsewhere
// all pen state is dropped and the event is left to others.
int MScrollBarZone::cornerOrRelease(const POINT* pt) {
    if (vShown_ && hShown_ && inside(RECT{vbar_.left, hbar_.top, vbar_.right, hbar_.bottom}, *pt)) return 1;
    dragH_ = dragV_ = held_ = 0;
    return 0;
}

int MScrollBarZone::onPenDown(const POINT* pt, int) {
    if (!pt || !engine_) return 0;
    // The repeat ticks step again from this stored point, so it is set before the first step.
    last_ = *pt;
    held_ = 1;
    bool taken = false;
    if (step(*pt, &taken)) ITimer::set(&repeat_, kRepeatFirstMs);
    return taken ? 1 : cornerOrRelease(pt);
}

// The timer is set again only after a step that scrolled, so a drag, a release or leaving the bar
// ends the chain.
int MScrollBarZone::onRepeatTick() {
    if (!held_ || dragV_ || dragH_ || !engine_) return 0;
    bool taken = false;
    if (!step(last_, &taken)) return 0;
    ITimer::set(&repeat_, kRepeatMs);
    return 1;
}

// Repainting is enough to carry the fade on: draw recomputes alpha and sets the timer again while
// it is below 255.
int MScrollBarZone::onFadeTick() {
    if (alpha_ >= 255 || !overlay_) return 0;
    repaint();
    return 1;
}

int MScrollBarZone::onPenMove(const POINT* pt, int) {
    if (!pt || !engine_) return 0;
    const POINT p = last_;
    last_ = *pt;
    const int bw = barWidth_;
    // A drag survives the pen straying up to 40 pixels left of the bar, or 30 above the horizontal
    // one.
    if (dragV_ && inside(RECT{vbar_.left - 40, vbar_.top, vbar_.right, vbar_.bottom}, *pt)) {
        const int track = vbar_.bottom - 2 * bw - vbar_.top;
        if (track > 0) {
            // Pen travel is scaled by content over track: with content 1000 and track 200, moving
            // down 10 gives dy = -50, so the view scrolls 50 further down. The 64-bit product and
            // the clamp prevent overflow.
            const int64_t dy = int64_t(p.y - pt->y) * engine_->getContentHeight() / track;
            engine_->setScrollTop(int(std::clamp<int64_t>(engine_->getScrollTop() - dy, INT32_MIN, INT32_MAX)));
            repaint();
        }
        return 1;
    }
    if (dragH_ && inside(RECT{hbar_.left, hbar_.top - 30, hbar_.right, hbar_.bottom}, *pt)) {
        const int track = hbar_.right - 2 * bw - hbar_.left;
        if (track > 0) {
            const int64_t dx = int64_t(p.x - pt->x) * engine_->getContentWidth() / track;
            engine_->setScrollLeft(int(std::clamp<int64_t>(engine_->getScrollLeft() - dx, INT32_MIN, INT32_MAX)));
            repaint();
        }
        return 1;
    }
    // Moves without a drag also end here, and outside the corner they clear held_, which stops the
    // repeat at its next tick.
    return cornerOrRelease(pt);
}

int MScrollBarZone::onPenUp(const POINT* pt, int) {
    // State and timer are cleared before the null check, so a release without a point still ends
    // the drag.
    dragH_ = dragV_ = held_ = 0;
    ITimer::kill(&repeat_);
    if (!pt) return 0;
    return ((vShown_ && inside(vbar_, *pt)) || (hShown_ && inside(hbar_, *pt))) ? 1 : 0;
}
