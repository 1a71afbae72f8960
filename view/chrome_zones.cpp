/*
 * Fits a window view, a caption and a load strip into a tree of zones. The two strips work out
 * their own rectangle from the one setRect() offers and skip the work when the same one comes
 * again unforced. The load strip drives itself: draw() sets the timer, and onTick() counts the
 * dots and calls draw() again. The progress is kept by the window, so draw() takes a copy, moves
 * it on and stores it back.
 */
#include "view/chrome_zones.h"

#include <algorithm>

#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "render/render_env.h"
#include "view/bar_widget.h"
#include "view/chrome_paint.h"
#include "view/window_view.h"

using platform::DT_CENTER;
using platform::DT_NOCLIP;
using platform::DT_SINGLELINE;
using platform::DT_VCENTER;

namespace {
bool inside(const RECT& r, const POINT* p) {
    return p && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}
}  // namespace

// ---- MWinZone

MWinZone::MWinZone(MWindowView* view) : view_(view) {
    setId(CString(u"WinZone"));
    if (view_) view_->addRef();
}

MWinZone::~MWinZone() {
    if (view_) view_->release();
}

bool MWinZone::active() { return view_ && view_->state(0, 0) != 0; }

void MWinZone::getLayoutHint(RECT* hint) {
    if (active())
        view_->getLayoutHint(hint);
    else
        *hint = RECT{-1, -1, -1, -1};
}

void MWinZone::setRect(const RECT* rect, int force) {
    if (active()) view_->setRect(rect, force);
}

// Never null: without a view the zone's own empty rectangle is returned. With one, the caller gets
// the view's own rectangle, not a copy.
RECT* MWinZone::getRect() { return view_ ? const_cast<RECT*>(&view_->viewRect()) : &none_; }

void MWinZone::draw(MDrawer* drawer, const RECT*) {
    if (active()) view_->show(drawer);
}

// Timers, commands and addresses reach the view even while it is inactive; layout, drawing and pen
// events need active().
int MWinZone::onTimer(intptr_t id, intptr_t arg, void*, intptr_t) { return view_ ? view_->onTimer(id, arg) : 0; }

int MWinZone::onPenDown(const POINT* pt, int) { return active() && view_->onPenDown(pt) ? 1 : 0; }
int MWinZone::onPenUp(const POINT* pt, int) { return active() && view_->onPenUp(pt) ? 1 : 0; }
int MWinZone::onPenMove(const POINT* pt, int) { return active() && view_->onPenMove(pt) ? 1 : 0; }

intptr_t MWinZone::onCommand(int id, intptr_t arg, intptr_t) { return view_ ? view_->onCommand(id, arg) : -1; }

intptr_t MWinZone::onUrl(const char16_t* url, int source) { return view_ ? view_->onUrl(url, source) : -1; }

// ---- MTitleZone

MTitleZone::MTitleZone(bool centred) : font_(IViewServices::instance().boldFont()), centred_(centred ? 1 : 0) {}

void MTitleZone::setBackground(uint32_t colour, uint32_t textColour) {
    hasBackground_ = true;
    background_ = colour;
    // The field is 64 bits wide so that each 32-bit colour fits and -1 can still mean the skin's
    // text colour.
    textColour_ = textColour;
}

void MTitleZone::setRect(const RECT* rect, int force) {
    // The offered rectangle is compared, not rect_, which is cut to the strip's height.
    if (!rect || (haveLast_ && *rect == last_ && !force)) return;
    haveLast_ = true;
    last_ = *rect;
    const int size = font_ ? font_->getSize() : 14;
    rect_ = RECT{rect->left, rect->top, rect->right, rect->top + 2 * size};
}

void MTitleZone::draw(MDrawer* d, const RECT*) {
    if (!d) return;
    // The title bar's group: 0 and 1 the fills, 2 and 3 the pens, 4 the text.
    if (hasBackground_)
        d->fillRectColor(rect_, background_);
    else
        chrome::fillTwoTone(d, rect_, chrome::kTitleBar, 0, 1);
    chrome::hline(d, rect_.left, rect_.right, rect_.top, chrome::colour(chrome::kTitleBar, 2));
    chrome::hline(d, rect_.left, rect_.right, rect_.top + 1, chrome::colour(chrome::kTitleBar, 3));
    if (title_.IsEmpty()) return;
    d->setFont(font_);
    d->setTextColor(textColour_ >= 0 ? uint32_t(textColour_) : chrome::colour(chrome::kTitleBar, 4));
    d->drawText(title_.c_str(), RECT{rect_.left, rect_.top + 2, rect_.right, rect_.bottom},
                DT_VCENTER | DT_SINGLELINE | (centred_ ? unsigned(DT_CENTER) : 0u));
}

// ---- MSpBarZone

MSpBarZone::MSpBarZone(IViewPageSource* window, MWindowView* softKeyBar)
    : window_(window), softKeyBar_(softKeyBar && softKeyBar->hasName(u"spbar") ? softKeyBar : nullptr) {
    // A height of 30 gives a font of 26, and 16 gives 12. A bar view not named "spbar" was dropped
    // above, and then hidden() is false.
    height_ = IViewServices::instance().screenClass() == SCREEN_VGA ? 30 : 16;
    font_ = MFontCache::getFont(height_ - 4, 0);
}

// ticker_ points back at this zone, so its timer must stop before the zone goes.
MSpBarZone::~MSpBarZone() { ITimer::kill(&ticker_); }

bool MSpBarZone::loading() { return window_ && window_->isLoading(); }

bool MSpBarZone::hidden() { return softKeyBar_ && softKeyBar_->state(0, 0); }

void MSpBarZone::setRect(const RECT* rect, int force) {
    if (!rect || (haveLast_ && *rect == last_ && !force)) return;
    haveLast_ = true;
    last_ = *rect;
    rect_ = RECT{rect->left, rect->bottom - height_, rect->right, rect->bottom};
}

void MSpBarZone::getLayoutHint(RECT* hint) {
    *hint = RECT{-1, -1, -1, -1};
    if (hidden() || !loading()) return;
    hint->bottom = rect_.top + 1;
}

int MSpBarZone::onPenDown(const POINT* pt, int) { return inside(rect_, pt) && loading() ? 1 : 0; }
int MSpBarZone::onPenUp(const POINT* pt, int) { return inside(rect_, pt) && loading() ? 1 : 0; }
int MSpBarZone::onPenMove(const POINT* pt, int) { return inside(rect_, pt) && loading() ? 1 : 0; }

int MSpBarZone::advance(MLoadProgress& p, uint32_t now) {
    const uint32_t step = p.phase == 1 ? 100 : 300;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 100 is 356
    // ms, which in phase 1 makes 3 steps. The 56 ms left over are dropped, since percentTick
    // becomes now.
    const int n = int(uint32_t(now - p.percentTick) / step);
    if (n > 0) {
        p.percentTick = now;
        p.percent = int(std::min<int64_t>(int64_t(p.percent) + n, 1000));
    }
    // The ranges hold the percent until the phase changes: 51 is the most in phase 0, and phase 2
    // lifts it to 80 at once. Other phases can go up to 1000, so draw() limits it to 100 again.
    switch (p.phase) {
    case 0: p.percent = std::clamp(p.percent, 0, 51); break;
    case 1: p.percent = std::clamp(p.percent, 0, 80); break;
    case 2: p.percent = std::clamp(p.percent, 80, 100); break;
    default: break;
    }
    return std::max(n, 0);
}

int MSpBarZone::onTick(int step) {
    if (!loading()) {
        dots_ = 0;
        elapsed_ = 0;
        return 0;
    }
    elapsed_ += std::max(step, 0);
    if (elapsed_ >= 500) {
        elapsed_ = 0;
        ++dots_;
    }
    // From the seventh dot on, after about 3.5 seconds, the tick goes on counting but no longer
    // paints.
    if (dots_ < 7 && !hidden()) {
        IViewServices& app = IViewServices::instance();
        if (MDrawer* screen = app.screenDrawer()) {
            draw(screen, nullptr);
            app.present(&rect_);
        }
    }
    return 1;
}

void MSpBarZone::draw(MDrawer* d, const RECT*) {
    MLoadProgress p;
    if (!d || hidden() || !window_ || !window_->loadProgress(&p)) return;
    ITimer::set(&ticker_, kTimerMs);
    IViewServices& app = IViewServices::instance();
    const uint32_t now = app.tickCount();
    CString dots;
    for (int i = 0; i < dots_ % 8; ++i) dots += u".";
    // The progress group: 0 the strip's fill, 1 its pen; the pattern is the
    // interface image of the load pattern.
    const uint32_t back = chrome::colour(chrome::kProgress, 0);
    d->fillRectColor(rect_, chrome::colour(chrome::kBars, 0));
    advance(p, now);
    // Loaded once and shared by all such zones; a null image or a zero width leads to the plain
    // fill below.
    static std::unique_ptr<MImage> pattern = loadUiImage(3);
    int iw = 0, ih = 0;
    if (pattern) pattern->getSize(&iw, &ih);
    const int w = rect_.right - rect_.left;
    // A strip 240 wide at 51 percent is filled for 122 pixels.
    const int done = int(int64_t(w) * std::clamp(p.percent, 0, 100) / 100);
    if (iw >= 1) {
        const int steps = int(uint32_t(now - p.patternTick) / 50);
        if (steps > 0) {
            p.patternTick = now;
            // Two pixels for each 50 ms, wrapped at the image's width: 120 ms add 4, so 14 becomes
            // 2 for an image 16 wide.
            p.offset = int((int64_t(p.offset) + 2 * int64_t(steps)) % iw);
        }
        d->setClipRect(&rect_);
        // Tiling starts one image to the left so that the shift leaves no gap there. The last tile
        // may pass the part done; the fill after this branch covers that, so it must come later.
        for (int x = rect_.left + p.offset - iw; x < rect_.left + done; x += iw)
            d->drawStretchedImage(pattern.get(), x, rect_.top + (rect_.bottom - rect_.top - ih) / 2, iw, ih, 0, 0, -1,
                                  -1, 255);
        d->setClipRect(nullptr);
    } else {
        d->fillRectColor(RECT{rect_.left, rect_.top, rect_.left + done, rect_.bottom}, back);
    }
    d->fillRectColor(RECT{rect_.left + done, rect_.top, rect_.right, rect_.bottom}, chrome::colour(chrome::kBars, 0));
    window_->storeLoadProgress(p);
    if (!dots.IsEmpty()) {
        d->setFont(font_);
        d->setTextColor(chrome::colour(chrome::kBars, 5));
        d->drawText(dots.c_str(), RECT{rect_.left + 5, rect_.top, rect_.right, rect_.bottom},
                    DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    }
}
