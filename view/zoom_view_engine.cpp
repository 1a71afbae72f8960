/*
 * Draws a wide page shrunk to the view's width and lets keys and pen move a frame marking what the
 * normal view will show. Two positions kept on the page, both in page units, drive it:
 * scrollX/scrollY place the frame, overviewOffsetY says where the overview starts. Input converts
 * pen points to page units, changes these values and asks for a repaint; painting then caps the
 * offset, pulls the frame inside the visible part and draws. A tap, Enter or the end of a frame
 * drag resumes the normal view at the frame's place.
 */
#include "view/zoom_view_engine.h"

#include "platform/command_ids.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layout/control.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/image.h"
#include "render/paint_record.h"
#include "render/render_env.h"
#include "render/ui_resources.h"
#include "support/log.h"
#include "view/server_view_engine.h"
#include "view/server_view_shared.h"
#include "view/tile_grid.h"

using namespace server_view;

// ---- MZoomViewEngine: the overview

MZoomViewEngine::MZoomViewEngine() : penDownTick_(MRenderEnv::tickCount()) {}

// Scales by viewWidth / contentWidth with integer division, so a round trip can lose a unit: with
// 1600 and 800, 301 becomes 150 and comes back as 300. The 64-bit type keeps the product from
// overflowing before the division.
int64_t MZoomViewEngine::toOverview(const MZVPage* page, int64_t v) {
    if (!page || page->contentWidth <= 0) return v;
    return v * page->viewWidth() / page->contentWidth;
}

int64_t MZoomViewEngine::fromOverview(const MZVPage* page, int64_t v) {
    // A view without width has no scale, so the full content width stands in for any length;
    // without a page the value passes unchanged.
    if (!page || page->viewWidth() <= 0) return page ? page->contentWidth : v;
    return v * page->contentWidth / page->viewWidth();
}

// Gives the part of the page the overview itself covers, not the frame inside it. At half scale an
// 800x600 area with offset 600 spans page rows 600 to 1800.
RECT MZoomViewEngine::windowRect(const MZVPage* page) const {
    if (!page) return RECT{0, 0, 0, 0};
    const int64_t w = fromOverview(page, inner_.right - inner_.left);
    const int64_t h = fromOverview(page, inner_.bottom - inner_.top);
    return RECT{page->overviewOffsetX, page->overviewOffsetY, clampInt(page->overviewOffsetX + w),
                clampInt(page->overviewOffsetY + h)};
}

void MZoomViewEngine::setRect(const RECT* rect, int force) {
    MZoneView::setRect(rect, force);
    if (!page_) return;
    auto g = page_->lock();
    page_->setRect(&inner_, 1);
}

int MZoomViewEngine::getContentHeight() { return page_ ? clampInt(toOverview(page_, page_->contentHeight)) : 0; }
int MZoomViewEngine::getContentWidth() { return page_ ? page_->viewWidth() : 0; }
int MZoomViewEngine::getScrollLeft() { return page_ ? clampInt(toOverview(page_, page_->overviewOffsetX)) : 0; }
int MZoomViewEngine::getScrollTop() { return page_ ? clampInt(toOverview(page_, page_->overviewOffsetY)) : 0; }

int MZoomViewEngine::setScrollLeft(int x) {
    if (!page_) return 0;
    page_->overviewOffsetX = clampInt(fromOverview(page_, std::max(x, 0)));
    return 1;
}

// Takes overview units and stores page units. At half scale, content 900 high in a 600 area leaves
// room 300, so y = 500 becomes 300 and is stored as 600.
int MZoomViewEngine::setScrollTop(int y) {
    if (!page_) return 0;
    y = std::max(y, 0);
    const int room = getContentHeight() - (inner_.bottom - inner_.top);
    if (room > 0) y = std::min(y, room);
    page_->overviewOffsetY = clampInt(fromOverview(page_, y));
    return 1;
}

// The full width fits the view, so the horizontal offset is forced to 0; the frame and pen
// arithmetic elsewhere leave it out for that reason.
void MZoomViewEngine::capOverviewOffset(MZVPage* page) {
    page->overviewOffsetX = 0;
    if (page->overviewOffsetY < 0) page->overviewOffsetY = 0;
    const RECT w = windowRect(page);
    const int wh = w.bottom - w.top;
    if (page->contentHeight >= wh && page->overviewOffsetY > page->contentHeight - wh)
        page->overviewOffsetY = page->contentHeight - wh;
}

void MZoomViewEngine::drawScaled(MDrawer* drawer, MZVPage* page, const RECT& pageRect) {
    const int cw = std::max(page->contentWidth, 1);
    // Both numbers carry the same factor, so the ratio is area width to content width; the lower
    // bound of 1 on cw keeps the divisor from being zero.
    drawer->setZoom((inner_.right - inner_.left) * 256, cw * 256);
    MPaintRecord rec;
    rec.clip = pageRect;
    paintFloating(drawer, page, rec);
    for (MRegion* r : page->regionsRef()) {
        // Each region gets its own copy, so nothing it changes in the record reaches the next one.
        MPaintRecord one = rec;
        r->paint(drawer, &one);
    }
    // The frame is drawn afterwards in view coordinates and needs the plain scale and origin back.
    drawer->setZoom(100, 100);
    drawer->setOrigin(0, 0);
}

int MZoomViewEngine::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return 1;
    auto g = page->lock();
    fillPageBackground(drawer, page, page->getViewRect());
    // Must run before windowRect, which reads the offsets it corrects.
    capOverviewOffset(page);
    const RECT w = windowRect(page);
    const RECT view = page->getViewRect();
    drawer->setOrigin(view.left - clampInt(toOverview(page, w.left)), view.top - clampInt(toOverview(page, w.top)));
    drawScaled(drawer, page, w);
    return 0;
}

void MZoomViewEngine::OnPaint(MDrawer* drawer) {
    MZVPage* p = page_;
    try {
        if (p) drawPageContent(drawer, p);
        MZoneList::draw(drawer, nullptr);
        if (!p || !drawer) return;
        auto g = p->lock();
        // The normal view stays inside the overview's part of the page.
        const RECT w = windowRect(p);
        const int vh = p->viewHeight();
        // Painting can move the normal view: a scroll position outside the overview's part is
        // pulled back here. Code that moves the frame must therefore move overviewOffsetY along
        // with it, or the next paint undoes the move.
        if (p->scrollY < w.top) p->setScrollY(w.top);
        if (p->scrollY + vh > w.bottom) p->setScrollY(w.bottom - vh);
        // At half scale, scrollX 400 and scrollY 900 with w.top 600 put the frame's corner 200
        // right of and 150 below the area's corner.
        const int64_t left = toOverview(p, p->scrollX), top = toOverview(p, int64_t(p->scrollY) - w.top);
        const RECT f{clampInt(inner_.left + left), clampInt(inner_.top + top),
                     clampInt(inner_.left + left + toOverview(p, p->viewWidth())),
                     clampInt(inner_.top + top + toOverview(p, vh))};
        // The window's two pens: the skin's focus frame colours.
        const MPageSkin skin = MPageSkin::get();
        MPen inner(argb(skin.focusFramePen[0]), 1, 0), outer(argb(skin.focusFramePen[1]), 1, 0);
        drawer->selectPen(&inner);
        drawer->frameRect(f, 0);
        drawer->selectPen(&outer);
        drawer->frameRect(RECT{f.left - 1, f.top - 1, f.right + 1, f.bottom + 1}, 0);
        // The pens are locals, so they are deselected before they go out of scope.
        drawer->selectPen(nullptr);
        p->setRect(&inner_, 1);
    } catch (...) {
        if (drawer) drawer->setOrigin(0, 0);
        MLog::instance()->printf(u"catch void MZoomViewEngine::OnPaint(MDrawer* drawer)\n");
    }
}

// Works in overview units throughout. Returns 0 for a missing or empty page and -1 when the
// command is not a scroll command.
int MZoomViewEngine::onCommand(int id, intptr_t arg) {
    MZVPage* p = page_;
    if (!p || p->isEmpty()) return 0;
    const int H = p->viewHeight(), W = p->viewWidth();
    const int S = IViewServices::instance().pageFontSize();
    int x = getScrollLeft(), y = getScrollTop();
    const int CH = getContentHeight(), CW = getContentWidth();
    if (id == cmd::kTopOrBottom) return topOrEnd(this, p, inner_);
    if (!scrollCommand(id, arg, ScrollSizes{H, W, S, CH, CW}, 14, false, x, y)) return -1;
    if (!setScrollLeft(x)) setScrollLeft(0);
    return setScrollTop(y) != 0 ? 1 : 0;
}

void MZoomViewEngine::leaveOverview() {
    if (page_) page_->resumeZoom();
    requestRepaint();
}

int MZoomViewEngine::onKey(int key) {
    MZVPage* p = page_;
    if (!p || p->getFlag109()) return -1;
    switch (key) {
    case VK_DOWN: {
        p->setScrollY(p->scrollY + kKeyStep);
        const RECT w = windowRect(p);
        // Moves the overview just far enough to keep the frame visible: a frame bottom at 1860
        // against w.bottom 1800 adds 60.
        if (p->scrollY + p->viewHeight() > w.bottom) p->overviewOffsetY += p->scrollY + p->viewHeight() - w.bottom;
        break;
    }
    case VK_UP:
        p->setScrollY(p->scrollY - kKeyStep);
        if (p->overviewOffsetY > p->scrollY) p->overviewOffsetY = p->scrollY;
        break;
    case VK_RIGHT:
    case VK_LEFT: {
        // The nearest cell whose left edge lies within 50 px in the
        // direction of the key, across the middle of the view.
        const bool right = key == VK_RIGHT;
        const int mid = p->scrollY + p->viewHeight() / 2;
        const int i = p->findNearestCell(p->scrollX + (right ? 25 : -25), mid, mid);
        MRegion* cell = i >= 0 ? p->regionAt(i) : nullptr;
        // A cell counts only if its left edge lies strictly beyond scrollX in the key's direction;
        // otherwise the key could stand still or go backwards, so a fixed step is used.
        if (cell && (right ? cell->x > p->scrollX : cell->x < p->scrollX))
            p->setScrollX(cell->x);
        else
            p->setScrollX(p->scrollX + (right ? kKeyStep : -kKeyStep));
        break;
    }
    case VK_RETURN: leaveOverview(); return 1;
    case VK_KEY_5:
        if (MZoneListener* s = sink()) s->sendCommand(cmd::kSwitchOverview, 0);
        return 1;
    default: return -1;
    }
    requestRepaint();
    return 1;
}

void MZoomViewEngine::centreWindowOn(MZVPage* p, const POINT& pp) {
    p->setScrollX(pp.x - p->viewWidth() / 2);
    p->setScrollY(pp.y - p->viewHeight() / 2);
}

// Zones get the pen first. A press inside the frame starts a frame drag; one elsewhere leaves
// later moves to pan the overview.
int MZoomViewEngine::onPenDown(const POINT* pt, int flag) {
    if (MZoneList::onPenDown(pt, flag)) return 1;
    MZVPage* p = page_;
    if (!p || !pt || flag || !inside(inner_, pt)) return 0;
    penIsDown_ = 1;
    penDownTick_ = MRenderEnv::tickCount();
    const POINT pp{clampInt(fromOverview(p, pt->x - inner_.left)),
                   clampInt(fromOverview(p, pt->y - inner_.top) + p->overviewOffsetY)};
    const RECT normal{p->scrollX, p->scrollY, p->scrollX + p->viewWidth(), p->scrollY + p->viewHeight()};
    if (pp.x >= normal.left && pp.x < normal.right && pp.y >= normal.top && pp.y < normal.bottom) {
        windowDrag_ = 1;
        centreWindowOn(p, pp);
        requestRepaint();
        // Restarted so that the centring above does not count towards the tap and swipe times.
        penDownTick_ = MRenderEnv::tickCount();
    }
    last_ = *pt;
    return 1;
}

int MZoomViewEngine::onPenMove(const POINT* pt) {
    if (MZoneList::onPenMove(pt, 0)) return 1;
    MZVPage* p = page_;
    if (!p || !pt || !inside(inner_, pt)) return 0;
    // While panning, last_ follows the pen and dx is the step since the previous move; during a
    // frame drag last_ stays put and dx counts from the press.
    const int dx = last_.x - pt->x, dy = last_.y - pt->y;
    if (penIsDown_ && std::abs(dx) >= kSwipePx && (MRenderEnv::tickCount() - penDownTick_) < uint32_t(kSwipeMs) &&
        std::abs(dx) >= std::abs(dy)) {
        if (MZoneListener* s = sink())
            if (s->sendCommand(dx < 1 ? cmd::kSwipeBack : cmd::kSwipeForward, 0) != -1) penIsDown_ = 0;
    }
    if (windowDrag_) {
        const POINT pp{clampInt(fromOverview(p, pt->x - inner_.left)),
                       clampInt(fromOverview(p, pt->y - inner_.top) + p->overviewOffsetY)};
        centreWindowOn(p, pp);
        if (p->scrollY < p->overviewOffsetY) p->overviewOffsetY = p->scrollY;
        const RECT w = windowRect(p);
        if (p->scrollY + p->viewHeight() > w.bottom) p->overviewOffsetY += p->scrollY + p->viewHeight() - w.bottom;
        requestRepaint();
        return 1;
    }
    // The page follows the pen: 20 pixels down at half scale lowers the offset by 40. Limits are
    // applied at the next paint.
    p->overviewOffsetY = clampInt(int64_t(p->overviewOffsetY) + fromOverview(p, dy));
    last_ = *pt;
    requestRepaint();
    return 1;
}

int MZoomViewEngine::onPenUp(const POINT* pt) {
    if (MZoneList::onPenUp(pt, 0)) return 1;
    MZVPage* p = page_;
    if (!penIsDown_) return 1;
    if (!p || !pt || !inside(inner_, pt)) return 0;
    penIsDown_ = 0;
    // The time test comes first, so a short press inside the frame is a tap too. A longer press
    // leaves the overview only after a frame drag; after a pan it stays open.
    if ((MRenderEnv::tickCount() - penDownTick_) < uint32_t(kTapMs)) {
        // A tap: the window moves there, shows for a moment, and the normal
        // view opens at its place when the pause is over.
        const POINT pp{clampInt(fromOverview(p, pt->x - inner_.left)),
                       clampInt(fromOverview(p, pt->y - inner_.top) + p->overviewOffsetY)};
        centreWindowOn(p, pp);
        requestRepaint();
        tapPending_ = true;
        armTimer(kTimerFlick, kTapPauseMs);
    } else if (windowDrag_) {
        leaveOverview();
    }
    windowDrag_ = 0;
    return 1;
}

int MZoomViewEngine::onTimer(int id, intptr_t) {
    // Acts only if the tapped page is still the live one, so a page change during the pause does
    // not trigger the switch.
    if (id != kTimerFlick || !tapPending_ || !page_ || page_ != livePage()) return 0;
    tapPending_ = false;
    leaveOverview();
    return 0;
}
