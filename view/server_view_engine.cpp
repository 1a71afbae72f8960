/*
 * Shows one page through a view that can be zoomed and scrolled, and turns keys, pen strokes,
 * timers and commands into scrolling, focus changes and activations. Pen input comes in screen
 * units, while the page's scroll position, pointer and regions are in page units; zoomOf supplies
 * the ratio for converting. Scrolling ends in setScrollLeft and setScrollTop, which hand the
 * position to the page. A stroke runs from onPenDown through onPenMove to onPenUp and lasts while
 * tracker_ holds samples. onPenUp may leave a velocity in flick_, which onTimer spends step by
 * step.
 */
#include "view/server_view_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layout/control.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/command_ids.h"
#include "render/render_env.h"
#include "render/drawer.h"
#include "render/image.h"
#include "render/paint_record.h"
#include "render/ui_resources.h"
#include "support/log.h"
#include "view/tile_grid.h"
#include "view/server_view_shared.h"

namespace server_view {

bool selectionValid(MSelectionRecord& s) {
    if (!s.isComplete()) return false;
    if (s.startRegion() != s.endRegion()) return s.startRegion() < s.endRegion();
    return s.endOffset() >= s.startOffset();
}

void fillPageBackground(MDrawer* drawer, MZVPage* page, const RECT& r) {
    IViewServices& app = IViewServices::instance();
    const MBrush* bg = app.forceBackground() ? nullptr : page->getBackground();
    if (!bg) bg = app.defaultPageBrush();
    if (bg)
        drawer->fillWithBrush(r, bg);
    else
        drawer->fillRectColor(r, 0x00FFFFFF);
}

// Changes x and y and scrolls nothing itself; the caller applies them. An unknown id, or a wide
// command without sideways, returns false with both unchanged.
bool scrollCommand(int id, intptr_t arg, const ScrollSizes& z, int step, bool sideways, int& x, int& y) {
    switch (id) {
    case cmd::kScrollRightWide:
        if (!sideways) return false;
        x += 2 * z.S;
        break;
    case cmd::kScrollLeftWide:
        if (!sideways) return false;
        x -= 2 * z.S;
        break;
    // A page step is the view height less one S, so a strip of the old view stays visible: H 300
    // and S 16 move y by 284.
    case cmd::kPageUp: y = y - z.H + z.S; break;
    case cmd::kPageDown: y = y - z.S + z.H; break;
    case cmd::kScrollLeft: x -= 14; break;
    case cmd::kScrollRight: x += 14; break;
    case cmd::kScrollToY: y = int(arg); break;
    case cmd::kScrollToX: x = int(arg); break;
    case cmd::kScrollDown: y += step; break;
    case cmd::kScrollUp: y -= step; break;
    case cmd::kScrollToEnd: y = z.CH - z.H + z.S; break;
    case cmd::kScrollToRightEdge: x = z.CW - z.W + z.S; break;
    default: return false;
    }
    return true;
}

int topOrEnd(IViewEngine* engine, const MZVPage* page, const RECT& inner) {
    if (page->scrollY >= (inner.bottom - inner.top) / 5)
        engine->setScrollTop(0);
    else
        engine->onCommand(cmd::kScrollToEnd, 0);
    return 1;
}
}  // namespace server_view

using namespace server_view;

namespace {

// Page coordinates of a point, packed as a message word for activate.
intptr_t packPoint(const POINT& p) { return intptr_t((uint32_t(uint16_t(p.y)) << 16) | uint16_t(p.x)); }

}  // namespace

// ---- MZV6ViewEngineEx: geometry and zoom

MZV6ViewEngineEx::MZV6ViewEngineEx(const uint8_t* png, int size) {
    uint32_t key = kUiKeyColour;
    if (!png || size <= 0) {
        const MUiResourceEntry& e = MUiResources::instance().entry(19);
        png = e.png;
        size = int(e.size);
        key = e.keyColour;
    }
    // With no bytes from either source pointer_ stays null and drawPointer draws nothing. The swap
    // below exchanges the key's outer bytes: 0x112233 is passed as 0x332211.
    if (png && size > 0) pointer_ = MImage::create(png, size);
    // The arrow's background is the interface images' key colour.
    if (auto* bitmap = dynamic_cast<MBitmapImage*>(pointer_.get()))
        bitmap->setTransparentColor(int(((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF)));
}

// Defined here, where MImage is a complete type, because unique_ptr needs that to delete it and
// the header just declares the class.
MZV6ViewEngineEx::~MZV6ViewEngineEx() = default;

// Gives n = 0, meaning full size, for no page, no zoom or a suspended zoom. zoomN 1 with zoomD 4
// shows the page at 3/4; zoomN 6 with zoomD 4 is cut to 3, which gives 1/4.
void MZV6ViewEngineEx::zoomOf(const MZVPage* page, int* n, int* d) {
    *d = std::max(page ? page->zoomD : 1, 1);
    *n = page && page->zoomN != 0 && !page->zoomSuspended ? page->zoomN : 0;
    // d - n never reaches 0: nothing is ever divided by it.
    if (*n > *d - 1) *n = *d - 1;
}

// A smaller scale brings more of the page into view: 300 screen units at n 1, d 4 cover 300 * 4 /
// 3 = 400 page units.
RECT MZV6ViewEngineEx::getDocRect(const MZVPage* page) {
    if (!page) return RECT{0, 0, 0, 0};
    int n, d;
    zoomOf(page, &n, &d);
    int64_t w = page->viewWidth(), h = page->viewHeight();
    if (n != 0) {
        w = w * d / (d - n);
        h = h * d / (d - n);
    }
    return RECT{page->scrollX, page->scrollY, clampInt(page->scrollX + w), clampInt(page->scrollY + h)};
}

void MZV6ViewEngineEx::applyZoom(MDrawer* drawer, const MZVPage* page) {
    int n, d;
    zoomOf(page, &n, &d);
    if (n == 0)
        drawer->setZoom(100, 100);
    else
        drawer->setZoom((d - n) * 256, d * 256);
}

// The reverse of drawPointer's mapping. At n 1, d 4, with the view's left at 10 and scrollX 50,
// screen x 160 gives 150 * 4 / 3 = 200, so page x 250. page_ must not be null.
POINT MZV6ViewEngineEx::toPagePoint(const POINT& s) const {
    int n, d;
    zoomOf(page_, &n, &d);
    const RECT& v = page_->getViewRect();
    const int64_t x = int64_t(s.x - v.left) * d / (d - n), y = int64_t(s.y - v.top) * d / (d - n);
    return POINT{clampInt(page_->scrollX + x), clampInt(page_->scrollY + y)};
}

void MZV6ViewEngineEx::setRect(const RECT* rect, int force) {
    MZoneView::setRect(rect, force);
    if (!page_) return;
    auto g = page_->lock();
    page_->setRect(&inner_, 1);
}

int MZV6ViewEngineEx::getContentHeight() { return page_ ? page_->contentHeight : 0; }
int MZV6ViewEngineEx::getContentWidth() { return page_ ? page_->contentWidth : 0; }
int MZV6ViewEngineEx::getScrollLeft() { return page_ ? page_->scrollX : 0; }
int MZV6ViewEngineEx::getScrollTop() { return page_ ? page_->scrollY : 0; }

int MZV6ViewEngineEx::getViewHeight() {
    const RECT r = getDocRect(page_);
    return r.bottom - r.top;
}

int MZV6ViewEngineEx::getViewWidth() {
    const RECT r = getDocRect(page_);
    return r.right - r.left;
}

// On a zoomed page the limit depends on the zoomed view width: content 1000 wide in a view of 300
// at n 1, d 4 scrolls to 600, not 700. Without zoom, x goes to the page as it is.
int MZV6ViewEngineEx::setScrollLeft(int x) {
    if (!page_) return 0;
    int n, d;
    zoomOf(page_, &n, &d);
    if (n != 0) x = std::min(x, page_->contentWidth - getViewWidth());
    return page_->setScrollX(x);
}

int MZV6ViewEngineEx::setScrollTop(int y) {
    if (!page_) return 0;
    int n, d;
    zoomOf(page_, &n, &d);
    if (n != 0) y = std::min(y, page_->contentHeight - getViewHeight());
    return page_->setScrollY(y);
}

// ---- painting

void MZV6ViewEngineEx::OnPaint(MDrawer* drawer) {
    // The time taken is stored even after an exception, and onTimer reads it to decide whether a
    // flick may go on.
    const uint32_t start = MRenderEnv::tickCount();
    try {
        if (page_) {
            page_->setScrollX(page_->scrollX);
            page_->setScrollY(page_->scrollY);
            drawPageContent(drawer, page_);
        }
        MZoneList::draw(drawer, nullptr);
    } catch (...) {
        if (drawer) drawer->setOrigin(0, 0);
        MLog::instance()->printf(u"catch void MZV6ViewEngineEx::OnPaint(MDrawer* drawer)\n");
    }
    lastPaintMs_ = (MRenderEnv::tickCount() - start);
}

int MZV6ViewEngineEx::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return 1;
    const CString highlight = IViewServices::instance().highlightText();
    bool animated = false;
    {
        auto g = page->lock();
        // Filled before applyZoom and setOrigin because inner_ is in screen units.
        fillPageBackground(drawer, page, inner_);
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        MPaintRecord rec;
        rec.clip = doc;
        rec.searchText = highlight;
        rec.focusedResource = paintedFocus(page);
        applyZoom(drawer, page);
        // Puts the page's scroll position on the view's corner: at n 1, d 4 a doc.left of 100
        // scales to 75, so the origin is view.left - 75. The zoom has to be set before scale() is
        // used.
        drawer->setOrigin(view.left - drawer->scale(doc.left), view.top - drawer->scale(doc.top));
        paintFloating(drawer, page, rec);
        page->animatedContent = 0;
        MSelectionRecord& sel = page->selection;
        const bool valid = selectionValid(sel);
        auto& regions = page->regionsRef();
        for (size_t i = 0; i < regions.size(); ++i) {
            MPaintRecord r = rec;
            const int idx = int(i);
            if (valid && idx >= sel.startRegion() && idx <= sel.endRegion()) {
                // A middle region is selected from 0 to -1, its end. A selection from region 3,
                // offset 5 to region 5, offset 2 gives 5 to -1, 0 to -1 and 0 to 2.
                r.selectionStart = idx == sel.startRegion() ? sel.startOffset() : 0;
                r.selectionEnd = idx == sel.endRegion() ? sel.endOffset() : -1;
            }
            if (regions[i]->paint(drawer, &r) && regions[i]->isAnimated()) page->animatedContent = 1;
        }
        drawer->setOrigin(0, 0);
        drawer->setZoom(100, 100);
        animated = page->animatedContent != 0;
        keepPointerInside(page);
    }
    // The arrow is left out during a flick; the repaint onTimer requests when the flick ends
    // brings it back.
    if (flick_.isZero()) drawPointer(drawer, page);
    if (animated) armTimer(kTimerAnimate, 100);
    return 0;
}

// A pointer outside the visible part goes to its middle, not its nearest edge: a doc of 0 to 400
// by 0 to 300 puts it at 200, 150.
void MZV6ViewEngineEx::keepPointerInside(MZVPage* page) {
    const RECT doc = getDocRect(page);
    POINT& p = page->pointer;
    if (p.x < doc.left || p.x >= doc.right || p.y < doc.top || p.y >= doc.bottom)
        p = POINT{doc.left + (doc.right - doc.left) / 2, doc.top + (doc.bottom - doc.top) / 2};
}

// Expects the drawer at zoom 100, 100 and origin 0, 0: the position is converted here, while the
// picture keeps its size at any page zoom.
void MZV6ViewEngineEx::drawPointer(MDrawer* drawer, MZVPage* page) {
    if (!pointer_ || !drawer) return;
    int w = 0, h = 0;
    pointer_->getSize(&w, &h);
    if (w <= 0 || h <= 0) return;
    int n, d;
    zoomOf(page, &n, &d);
    const RECT view = page->getViewRect();
    const int x = clampInt(view.left + int64_t(page->pointer.x - page->scrollX) * (d - n) / d);
    const int y = clampInt(view.top + int64_t(page->pointer.y - page->scrollY) * (d - n) / d);
    drawer->drawStretchedImage(pointer_.get(), x, y, w, h, 0, 0, w, h, 255);
}

// Repaints the animated regions without filling the background first. The arrow comes last because
// a region may have painted over it.
void MZV6ViewEngineEx::drawVisible(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return;
    {
        auto g = page->lock();
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        MPaintRecord rec;
        rec.clip = doc;
        rec.focusedResource = paintedFocus(page);
        applyZoom(drawer, page);
        drawer->setOrigin(view.left - drawer->scale(doc.left), view.top - drawer->scale(doc.top));
        page->animatedContent = 0;
        for (MRegion* r : page->regionsRef()) {
            if (!r->isAnimated()) continue;
            MPaintRecord one = rec;
            r->paintUpdate(drawer, &one);
            page->animatedContent = 1;
        }
        drawer->setOrigin(0, 0);
        drawer->setZoom(100, 100);
    }
    drawPointer(drawer, page);
}

// ---- timers

void MZV6ViewEngineEx::stopFlick() {
    // Emptying the tracker also ends a running stroke, since onPenMove and onPenUp leave the page
    // alone when it is empty.
    flick_.reset();
    tracker_.clear();
    stopTimer(kTimerFlick);
}

// Moves the page by one step of the velocity, which is in screen units: 30 at n 1, d 4 becomes 40
// page units. Returns 0 when the flick is over or neither axis moved, and onTimer then ends it.
int MZV6ViewEngineEx::flickStep() {
    MZVPage* p = page_;
    if (!p || flick_.isZero() || !flick_.step()) return 0;
    int n, d;
    zoomOf(p, &n, &d);
    const int beforeX = p->scrollX, beforeY = p->scrollY;
    const int dy = clampInt(int64_t(flick_.vy) * d / (d - n));
    if (!setScrollTop(p->scrollY + dy)) {
        if (std::fabs(flick_.vy) <= 10.0f)
            flick_.vy = 0;
        else
            flick_.dampY();
    }
    const int dx = clampInt(int64_t(flick_.vx) * d / (d - n));
    if (!setScrollLeft(p->scrollX + dx)) {
        if (std::fabs(flick_.vx) <= 10.0f)
            flick_.vx = 0;
        else
            flick_.damp();
    }
    if (p->scrollX == beforeX && p->scrollY == beforeY) return 0;
    requestRepaint();
    return 1;
}

int MZV6ViewEngineEx::onTimer(int id, intptr_t) {
    // Only the page still shown is touched: it may have gone since.
    MZVPage* p = page_;
    if (!p || p != livePage()) return 0;
    IViewServices& app = IViewServices::instance();
    if (id == kTimerFlick) {
        // One slow paint ends the flick: it could not keep its pace.
        if (lastPaintMs_ < uint32_t(kSlowPaintMs) && flickStep()) return 1;
        flick_.reset();
        tracker_.clear();
        requestRepaint();
        return 0;
    }
    if (id == kTimerAnimate) {
        if (!p->animatedContent || !flick_.isZero() || p->getFlag109() || app.slideTarget() != 0 ||
            app.dragPosition() != 0 || (source_ && source_->isLoading()))
            return 0;
        MDrawer* d = app.screenDrawer();
        if (!d) return 0;
        // This draws straight to the screen drawer, outside OnPaint, so the clip has to keep it
        // within inner_.
        d->setClipRect(&inner_);
        drawVisible(d, p);
        d->setClipRect(nullptr);
        return 1;
    }
    return 0;
}

// ---- commands and keys

int MZV6ViewEngineEx::commonEnding(int x, int y) {
    page_->clearScrollFlag();
    // x is set in its own statement and setScrollTop stands first in the && below, so both axes
    // are tried even when one setter returns 0.
    const int okX = setScrollLeft(x);
    return (setScrollTop(y) != 0 && okX) ? 1 : 0;
}

// Returns 0 without a page or with an empty one, -1 for a command not handled here, otherwise
// commonEnding's result. Heights and widths are in page units.
int MZV6ViewEngineEx::onCommand(int id, intptr_t arg) {
    MZVPage* p = page_;
    if (!p || p->isEmpty()) return 0;
    const int H = getViewHeight(), W = getViewWidth();
    const int S = IViewServices::instance().pageFontSize();
    int x = p->scrollX, y = p->scrollY;
    const int CH = p->contentHeight, CW = p->contentWidth;
    if (id == cmd::kTopOrBottom) return topOrEnd(this, p, inner_);
    if (!scrollCommand(id, arg, ScrollSizes{H, W, S, CH, CW}, 60, true, x, y)) return -1;
    return commonEnding(x, y);
}

// With a page shown, a key stops the flick even if it is then answered with -1, not handled. While
// getFlag109 is set, VK_SOFT_RIGHT alone gets through.
int MZV6ViewEngineEx::onKey(int key) {
    MZVPage* p = page_;
    if (!p) return -1;
    stopFlick();
    if (p->getFlag109() && key != VK_SOFT_RIGHT) return -1;
    switch (key) {
    case VK_DOWN: movePointer(0, 1); break;
    case VK_UP: movePointer(0, -1); break;
    case VK_RIGHT: movePointer(1, 0); break;
    case VK_LEFT: movePointer(-1, 0); break;
    case VK_RETURN: clickAtPointer(); return 1;
    case VK_KEY_5:
        if (MZoneListener* s = sink()) s->sendCommand(cmd::kSwitchOverview, 0);
        return 1;
    case VK_SOFT_RIGHT:
        if (p->isTall()) {
            p->suspendZoomIfTall();
            requestRepaint();
        }
        return 1;
    default: return -1;
    }
    requestRepaint();
    return 1;
}

// Searches a box ahead of the pointer for the nearest region with a resource, moves focus and
// pointer there, then scrolls to keep the pointer in view. A non-zero dy decides the box's shape,
// so pass one direction at a time.
void MZV6ViewEngineEx::movePointer(int dx, int dy) {
    MZVPage* p = page_;
    if (!p) return;
    MResource* before = nullptr;
    MResource* after = nullptr;
    {
        auto g = p->lock();
        keepPointerInside(p);
        before = p->getFocusedResource();
        const int step = kPointerStep;
        const POINT start = p->pointer;
        POINT np{start.x + dx * step, start.y + dy * step};
        // The search box: 32 x 12 from the new point, grown by 10 in the
        // direction of the move and centred across it.
        RECT box;
        // From 100, 100 a step down makes np 100, 105, and the box runs from 84 to 116 across and
        // from 105 to 127 down.
        if (dy != 0) {
            box.left = np.x - 16;
            box.right = np.x + 16;
            box.top = dy > 0 ? np.y : np.y - 22;
            box.bottom = dy > 0 ? np.y + 22 : np.y;
        } else {
            box.top = np.y - 6;
            box.bottom = np.y + 6;
            box.left = dx > 0 ? np.x : np.x - 42;
            box.right = dx > 0 ? np.x + 42 : np.x;
        }
        std::vector<int> hits;
        p->collectRegionsInRect(box, true, hits);
        MRegion* focused = p->getFocusedRegion();
        int best = -1;
        int64_t bestDist = 0;
        POINT bestCentre{0, 0};
        for (int i : hits) {
            MRegion* r = p->regionAt(i);
            if (!r || r == focused || !r->getResource()) continue;
            const RECT b = r->getBounds();
            // Distance is measured to the middle of the part inside the box, so a large region is
            // judged by its near portion.
            const RECT part{std::max(b.left, box.left), std::max(b.top, box.top), std::min(b.right, box.right),
                            std::min(b.bottom, box.bottom)};
            const POINT c{(part.left + part.right) / 2, (part.top + part.bottom) / 2};
            const int64_t ddx = c.x - np.x, ddy = c.y - np.y, dist = ddx * ddx + ddy * ddy;
            if (best < 0 || dist < bestDist) {
                best = i;
                bestDist = dist;
                bestCentre = c;
            }
        }
        // The fallback counts from start, not np: a sideways move covers 42 units, a vertical one
        // 22.
        if (best < 1) {
            // Nothing to snap to: the pointer moves on by the box's size.
            np = POINT{start.x + dx * (box.right - box.left), start.y + dy * (box.bottom - box.top)};
        } else {
            p->focusIndex = best;
            const RECT b = p->regionAt(best)->getBounds();
            POINT target = bestCentre;
            if ((b.left + b.right) / 2 <= 0 || (b.top + b.bottom) / 2 <= 0)
                target = POINT{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
            const bool backwards = (dx > 0 && target.x < start.x) || (dx < 0 && target.x > start.x) ||
                                   (dy > 0 && target.y < start.y) || (dy < 0 && target.y > start.y);
            if (!backwards) np = target;
        }
        // The pointer stays 20 px inside the document rectangle: the page scrolls.
        const RECT doc = getDocRect(p);
        // With a doc of 0 to 300, an np.y of 290 is 10 past the margin, so the page scrolls to 10
        // and the pointer ends up 20 above the new bottom.
        if (np.y < doc.top + 20)
            setScrollTop(np.y - 20);
        else if (np.y > doc.bottom - 20)
            setScrollTop(doc.top + np.y - (doc.bottom - 20));
        if (np.x < doc.left + 20)
            setScrollLeft(np.x - 20);
        else if (np.x > doc.right - 20)
            setScrollLeft(doc.left + np.x - (doc.right - 20));
        np.x = std::clamp(np.x, 0, std::max(0, p->contentWidth - 2));
        np.y = std::clamp(np.y, 0, std::max(0, p->contentHeight - 2));
        p->pointer = np;
        after = p->getFocusedResource();
    }
    if (before && before != after) before->closePopup();
}

// Acts on the focused resource, not on what lies at pp, so callers set focusIndex first. A
// resource that is not an MControl is ignored.
void MZV6ViewEngineEx::activateFocused(MZVPage* p, const POINT& pp) {
    auto* control = dynamic_cast<MControl*>(p->getFocusedResource());
    if (!control) return;
    requestRepaint();
    control->activate(sink(), packPoint(pp));
    requestRepaint(true);
}

void MZV6ViewEngineEx::clickAtPointer() {
    MZVPage* p = page_;
    if (!p) return;
    stopFlick();
    const POINT pt = p->pointer;
    const int i = p->findFocusableAt(pt);
    if (i < 1) return;
    MRegion* r = p->regionAt(i);
    if (!r || !r->getResource()) return;
    p->focusIndex = i;
    activateFocused(p, pt);
}

// ---- pen

int MZV6ViewEngineEx::onPenDown(const POINT* pt, int flag) {
    if (MZoneList::onPenDown(pt, flag)) return 1;
    MZVPage* p = page_;
    stopFlick();
    requestRepaint();
    if (!p || !pt || flag || !inside(inner_, pt)) return 0;
    tracker_.begin(pt->x, pt->y);
    penDown_ = *pt;
    // onPenMove adds the whole drag distance to this starting position, so rounding errors do not
    // build up from move to move.
    penDownScrollX_ = p->scrollX;
    penDownScrollY_ = p->scrollY;
    p->penDown = *pt;
    p->scrollAtPenDown = p->scrollY;
    if (selectionValid(p->selection)) p->selection.clear();
    const POINT pp = toPagePoint(*pt);
    auto* focused = dynamic_cast<MControl*>(p->getFocusedResource());
    // An open popup has first claim on the tap. If it takes it, the tracker is cleared so that the
    // coming onPenUp activates nothing; if not, it closes and the page handles the tap.
    if (focused && focused->isOpen() == 1) {
        if (focused->onPopupTap(pp)) {
            tracker_.clear();
            return 1;
        }
        focused->closePopup();
    }
    // Pen-down just moves the focus; activation waits for onPenUp. The old resource's popup stays
    // when both regions share one resource.
    const int i = p->findFocusableAt(pp);
    if (i < 0) {
        p->closeFocusedPopup();
    } else if (i != p->focusIndex) {
        MResource* old = p->getFocusedResource();
        p->focusIndex = i;
        if (old && old != p->getFocusedResource()) old->closePopup();
    }
    return 0;
}

int MZV6ViewEngineEx::onPenMove(const POINT* pt) {
    if (MZoneList::onPenMove(pt, 0)) return 1;
    MZVPage* p = page_;
    if (!p || !pt || tracker_.isEmpty()) return 1;
    tracker_.addSample(pt->x, pt->y);
    int n, d;
    zoomOf(p, &n, &d);
    const int dx = clampInt(int64_t(penDown_.x - pt->x) * d / (d - n));
    const int dy = clampInt(int64_t(penDown_.y - pt->y) * d / (d - n));
    const bool wide = p->contentWidth > p->viewWidth();
    // A quick, mainly sideways drag on a page that fits the width sends a command instead of
    // scrolling. Unzoomed, pen down at 200 and now at 120 gives dx 80, so kForward; the other way
    // gives kBack. Clearing the tracker limits it to once per stroke.
    if (std::abs(dx) >= 40 && !wide && tracker_.lastSampleTime() < 1000 && std::abs(dx) >= std::abs(dy)) {
        if (MZoneListener* s = sink()) s->sendCommand(dx < 1 ? cmd::kBack : cmd::kForward, 0);
        tracker_.clear();
        return 1;
    }
    // The multiplier affects vertical drags alone, and a value outside 1 to 5 counts as 1. From
    // scroll 100, a dy of 30 with multiplier 2 aims for 160.
    int mult = IViewServices::instance().dragMultiplier();
    if (mult < 1 || mult > 5) mult = 1;
    const int axis = tracker_.axis();
    if (axis == DragTracker::kUndecided) return 1;
    if (axis == DragTracker::kVertical || axis == DragTracker::kBoth)
        setScrollTop(std::clamp(penDownScrollY_ + mult * dy, 0, std::max(0, p->getMaxScrollY())));
    if ((axis == DragTracker::kHorizontal || axis == DragTracker::kBoth) && wide)
        setScrollLeft(std::clamp(penDownScrollX_ + dx, 0, std::max(0, p->getMaxScrollX())));
    requestRepaint();
    return 1;
}

int MZV6ViewEngineEx::onPenUp(const POINT* pt) {
    if (MZoneList::onPenUp(pt, 0)) return 1;
    MZVPage* p = page_;
    if (!p || !pt || tracker_.isEmpty()) return 1;
    tracker_.addSample(pt->x, pt->y);
    const POINT down = penDown_;
    penDown_ = POINT{-1, -1};
    p->penDown = POINT{-1, -1};
    // A tap ends within 30 screen units of its start on both axes, with a last sample time below
    // 1000. It activates the region that already has the focus; a different one just receives the
    // focus.
    if (std::abs(pt->x - down.x) <= 30 && std::abs(pt->y - down.y) <= 30 && tracker_.lastSampleTime() < 1000) {
        const POINT pp = toPagePoint(*pt);
        const int i = p->findFocusableAt(pp);
        if (i >= 0 && i == p->focusIndex) {
            requestRepaint();
            activateFocused(p, pp);
        } else if (i >= 0) {
            p->focusIndex = i;
            requestRepaint();
        }
    }
    // The velocity comes from the tracker, so it is computed before the clear. It is cut by a
    // fifth and left for flickStep.
    tracker_.computeFlick(flick_);
    flick_.vx *= 0.8f;
    flick_.vy *= 0.8f;
    tracker_.clear();
    if (!flick_.isZero()) armTimer(kTimerFlick, 10);
    return 1;
}
