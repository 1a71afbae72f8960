#include "platform/command_ids.h"
#include "view/server_view_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layout/control.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "render/render_env.h"
#include "render/drawer.h"
#include "render/image.h"
#include "render/paint_record.h"
#include "render/ui_resources.h"
#include "support/log.h"
#include "view/tile_grid.h"

namespace {

bool inside(const RECT& r, const POINT* p) {
    return p && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}

int clampInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Page coordinates of a point, packed as a message word for activate.
intptr_t packPoint(const POINT& p) { return intptr_t((uint32_t(uint16_t(p.y)) << 16) | uint16_t(p.x)); }

// A complete, forward selection.
bool selectionValid(MSelectionRecord& s) {
    if (!s.isComplete()) return false;
    if (s.startRegion() != s.endRegion()) return s.startRegion() < s.endRegion();
    return s.endOffset() >= s.startOffset();
}

// The page's background over a rectangle (the default brush when the page
// has none or the skin forces its own), else white.
void fillPageBackground(MDrawer* drawer, MZVPage* page, const RECT& r) {
    IViewServices& app = IViewServices::instance();
    const MBrush* bg = app.forceBackground() ? nullptr : page->getBackground();
    if (!bg) bg = app.defaultPageBrush();
    if (bg)
        drawer->fillWithBrush(r, bg);
    else
        drawer->fillRectColor(r, 0x00FFFFFF);
}

// The view's height and width, the page font size and the content's height
// and width, as the scroll commands use them.
struct ScrollSizes {
    int H, W, S, CH, CW;
};

// The scroll commands the server-page engine and the overview share: moves
// (x, y) as command id says, with `step` for 269/270; 259/260 only when
// sideways. False for any other id.
bool scrollCommand(int id, intptr_t arg, const ScrollSizes& z, int step, bool sideways, int& x, int& y) {
    switch (id) {
    case cmd::kScrollRightWide: if (!sideways) return false; x += 2 * z.S; break;
    case cmd::kScrollLeftWide: if (!sideways) return false; x -= 2 * z.S; break;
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

// Command 521: to the top when the page is scrolled by a fifth of the
// engine's height or more, else to the end.
int topOrEnd(IViewEngine* engine, const MZVPage* page, const RECT& inner) {
    if (page->scrollY >= (inner.bottom - inner.top) / 5)
        engine->setScrollTop(0);
    else
        engine->onCommand(cmd::kScrollToEnd, 0);
    return 1;
}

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
    if (png && size > 0) pointer_ = MImage::create(png, size);
    // The arrow's background is the interface images' key colour.
    if (auto* bitmap = dynamic_cast<MBitmapImage*>(pointer_.get()))
        bitmap->setTransparentColor(int(((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF)));
}

MZV6ViewEngineEx::~MZV6ViewEngineEx() = default;

void MZV6ViewEngineEx::zoomOf(const MZVPage* page, int* n, int* d) {
    *d = std::max(page ? page->zoomD : 1, 1);
    *n = page && page->zoomN != 0 && !page->zoomSuspended ? page->zoomN : 0;
    // d - n never reaches 0: nothing is ever divided by it.
    if (*n > *d - 1) *n = *d - 1;
}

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
        fillPageBackground(drawer, page, inner_);
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        MPaintRecord rec;
        rec.clip = doc;
        rec.searchText = highlight;
        rec.focusedResource = paintedFocus(page);
        applyZoom(drawer, page);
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
    if (flick_.isZero()) drawPointer(drawer, page);
    if (animated) armTimer(kTimerAnimate, 100);
    return 0;
}

void MZV6ViewEngineEx::keepPointerInside(MZVPage* page) {
    const RECT doc = getDocRect(page);
    POINT& p = page->pointer;
    if (p.x < doc.left || p.x >= doc.right || p.y < doc.top || p.y >= doc.bottom)
        p = POINT{doc.left + (doc.right - doc.left) / 2, doc.top + (doc.bottom - doc.top) / 2};
}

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
    flick_.reset();
    tracker_.clear();
    stopTimer(kTimerFlick);
}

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
    const int okX = setScrollLeft(x);
    return (setScrollTop(y) != 0 && okX) ? 1 : 0;
}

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
        if (np.y < doc.top + 20) setScrollTop(np.y - 20);
        else if (np.y > doc.bottom - 20) setScrollTop(doc.top + np.y - (doc.bottom - 20));
        if (np.x < doc.left + 20) setScrollLeft(np.x - 20);
        else if (np.x > doc.right - 20) setScrollLeft(doc.left + np.x - (doc.right - 20));
        np.x = std::clamp(np.x, 0, std::max(0, p->contentWidth - 2));
        np.y = std::clamp(np.y, 0, std::max(0, p->contentHeight - 2));
        p->pointer = np;
        after = p->getFocusedResource();
    }
    if (before && before != after) before->closePopup();
}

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
    penDownScrollX_ = p->scrollX;
    penDownScrollY_ = p->scrollY;
    p->penDown = *pt;
    p->scrollAtPenDown = p->scrollY;
    if (selectionValid(p->selection)) p->selection.clear();
    const POINT pp = toPagePoint(*pt);
    auto* focused = dynamic_cast<MControl*>(p->getFocusedResource());
    if (focused && focused->isOpen() == 1) {
        if (focused->onPopupTap(pp)) {
            tracker_.clear();
            return 1;
        }
        focused->closePopup();
    }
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
    if (std::abs(dx) >= 40 && !wide && tracker_.lastSampleTime() < 1000 && std::abs(dx) >= std::abs(dy)) {
        if (MZoneListener* s = sink()) s->sendCommand(dx < 1 ? cmd::kBack : cmd::kForward, 0);
        tracker_.clear();
        return 1;
    }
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
    tracker_.computeFlick(flick_);
    flick_.vx *= 0.8f;
    flick_.vy *= 0.8f;
    tracker_.clear();
    if (!flick_.isZero()) armTimer(kTimerFlick, 10);
    return 1;
}

// ---- MPartZV6ViewEngine: tiles

void MPartZV6ViewEngine::invalidateTiles() { TileGrid::instance().invalidateAll(); }

bool MPartZV6ViewEngine::paintTile(MDrawer* tile, MZVPage* page, const RECT& s) {
    ++TileGrid::instance().paints;
    int n, d;
    zoomOf(page, &n, &d);
    const RECT full{0, 0, s.right - s.left, s.bottom - s.top};
    fillPageBackground(tile, page, full);
    applyZoom(tile, page);
    const RECT pageRect{clampInt(int64_t(s.left) * d / (d - n)), clampInt(int64_t(s.top) * d / (d - n)),
                        clampInt(int64_t(s.right) * d / (d - n) + 1), clampInt(int64_t(s.bottom) * d / (d - n) + 1)};
    tile->setOrigin(-s.left, -s.top);
    MPaintRecord rec;
    rec.clip = pageRect;
    paintFloating(tile, page, rec);
    bool animated = false;
    // Only the regions of the tile's band can draw in it.
    int first = -1, last = -1;
    page->findInRectStartEndIndex(pageRect.top, pageRect.bottom - pageRect.top, &first, &last);
    auto& regions = page->regionsRef();
    for (int i = std::max(first, 0); i <= last; ++i) {
        MRegion* r = regions[size_t(i)];
        MPaintRecord one = rec;
        // Only content that changes by itself makes the tile animated.
        if (r->paint(tile, &one) && r->isAnimated()) animated = true;
    }
    tile->setOrigin(0, 0);
    tile->setZoom(100, 100);
    return animated;
}

int MPartZV6ViewEngine::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return 1;
    const CString highlight = IViewServices::instance().highlightText();
    bool tiled;
    {
        auto g = page->lock();
        tiled = highlight.IsEmpty() && !selectionValid(page->selection) && !page->regionsRef().empty();
    }
    if (!tiled) return MZV6ViewEngineEx::drawPageContent(drawer, page);

    TileGrid& grid = TileGrid::instance();
    grid.setViewRect(outer_);
    bool animated = false;
    {
        auto g = page->lock();
        int n, d;
        zoomOf(page, &n, &d);
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        const int tw = grid.tileWidth(), th = grid.tileHeight();
        const int64_t sl = int64_t(doc.left) * (d - n) / d, st = int64_t(doc.top) * (d - n) / d;
        const int64_t sr = int64_t(doc.right) * (d - n) / d, sb = int64_t(doc.bottom) * (d - n) / d;
        const int zoom = (d - n) * 100 / d;
        const int key = int(page->getChangeCounter() & 0x7FFFFFFF);
        page->animatedContent = 0;
        // A tile row that starts above the view is cut at the engine's edge.
        drawer->setClipRect(&inner_);
        for (int64_t row = st / th; row <= (sb - 1) / th; ++row) {
            for (int64_t col = sl / tw; col <= (sr - 1) / tw; ++col) {
                TileGrid::Tile& t = grid.tileAt(int(col), int(row));
                if (!(t.key == key && t.page == page->serial && t.column == col && t.row == row && t.engine == this &&
                      t.zoom == zoom)) {
                    const RECT s{int(col * tw), int(row * th), int(col * tw + tw), int(row * th + th)};
                    t.animated = paintTile(t.drawer.get(), page, s) ? 1 : 0;
                    t.key = key;
                    t.page = page->serial;
                    t.column = int(col);
                    t.row = int(row);
                    t.engine = this;
                    t.zoom = zoom;
                }
                if (t.animated) page->animatedContent = 1;
                t.drawer->blitTo(*drawer, clampInt(view.left + col * tw - sl), clampInt(view.top + row * th - st), tw,
                                 th, 0, 0);
            }
        }
        drawer->setClipRect(nullptr);
    }
    drawOverlay(drawer, page);
    {
        auto g = page->lock();
        animated = page->animatedContent != 0;
    }
    if (animated) armTimer(kTimerAnimate, 100);
    return 0;
}

void MPartZV6ViewEngine::drawOverlay(MDrawer* drawer, MZVPage* page) {
    {
        auto g = page->lock();
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        MPaintRecord rec;
        rec.clip = doc;
        rec.overlay = true;
        rec.focusedResource = paintedFocus(page);
        applyZoom(drawer, page);
        drawer->setOrigin(view.left - drawer->scale(doc.left), view.top - drawer->scale(doc.top));
        // Regions outside the view's band draw nothing, over tiles or not.
        auto& regions = page->regionsRef();
        int first = -1, last = -1;
        page->findInRectStartEndIndex(doc.top, doc.bottom - doc.top, &first, &last);
        for (size_t i = size_t(std::max(first, 0)); int(i) <= last; ++i) {
            MRegion* r = regions[i];
            if (r->isAnimated()) page->animatedContent = 1;
            MPaintRecord one = rec;
            if (!r->paint(drawer, &one)) continue;
            // What lies over the region drawn in the overlay stays on top.
            const RECT b = r->getBounds();
            for (size_t k = i + 1; k < regions.size() && k <= i + 20; ++k) {
                if (!intersects(regions[k]->getBounds(), b)) continue;
                MPaintRecord plain = rec;
                plain.overlay = false;
                plain.focusedResource = nullptr;
                regions[k]->paint(drawer, &plain);
            }
        }
        drawer->setOrigin(0, 0);
        drawer->setZoom(100, 100);
        keepPointerInside(page);
    }
    if (flick_.isZero()) drawPointer(drawer, page);
}

void MPartZV6ViewEngine::drawVisible(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return;
    TileGrid& grid = TileGrid::instance();
    {
        auto g = page->lock();
        int n, d;
        zoomOf(page, &n, &d);
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        MPaintRecord rec;
        rec.clip = doc;
        rec.focusedResource = paintedFocus(page);
        applyZoom(drawer, page);
        drawer->setOrigin(view.left - drawer->scale(doc.left), view.top - drawer->scale(doc.top));
        page->animatedContent = 0;
        const int tw = grid.tileWidth(), th = grid.tileHeight();
        for (MRegion* r : page->regionsRef()) {
            if (!r->isAnimated()) continue;
            page->animatedContent = 1;
            MPaintRecord one = rec;
            if (!r->paintUpdate(drawer, &one)) continue;
            // The tiles under the region hold its old frame.
            const RECT b = r->getBounds();
            const int64_t l = int64_t(b.left) * (d - n) / d, t = int64_t(b.top) * (d - n) / d;
            const int64_t rr = int64_t(b.right) * (d - n) / d, bb = int64_t(b.bottom) * (d - n) / d;
            for (int64_t row = t / th; row <= bb / th; ++row)
                for (int64_t col = l / tw; col <= rr / tw; ++col) {
                    TileGrid::Tile& tile = grid.tileAt(int(col), int(row));
                    if (tile.column == col && tile.row == row) tile.key = -1;
                }
        }
        drawer->setOrigin(0, 0);
        drawer->setZoom(100, 100);
    }
    drawPointer(drawer, page);
    IViewServices::instance().present(nullptr);
}

// ---- MZoomViewEngine: the overview

MZoomViewEngine::MZoomViewEngine() : penDownTick_(MRenderEnv::tickCount()) {}

int64_t MZoomViewEngine::toOverview(const MZVPage* page, int64_t v) {
    if (!page || page->contentWidth <= 0) return v;
    return v * page->viewWidth() / page->contentWidth;
}

int64_t MZoomViewEngine::fromOverview(const MZVPage* page, int64_t v) {
    if (!page || page->viewWidth() <= 0) return page ? page->contentWidth : v;
    return v * page->contentWidth / page->viewWidth();
}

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

int MZoomViewEngine::setScrollTop(int y) {
    if (!page_) return 0;
    y = std::max(y, 0);
    const int room = getContentHeight() - (inner_.bottom - inner_.top);
    if (room > 0) y = std::min(y, room);
    page_->overviewOffsetY = clampInt(fromOverview(page_, y));
    return 1;
}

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
    drawer->setZoom((inner_.right - inner_.left) * 256, cw * 256);
    MPaintRecord rec;
    rec.clip = pageRect;
    paintFloating(drawer, page, rec);
    for (MRegion* r : page->regionsRef()) {
        MPaintRecord one = rec;
        r->paint(drawer, &one);
    }
    drawer->setZoom(100, 100);
    drawer->setOrigin(0, 0);
}

int MZoomViewEngine::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return 1;
    auto g = page->lock();
    fillPageBackground(drawer, page, page->getViewRect());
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
        if (p->scrollY < w.top) p->setScrollY(w.top);
        if (p->scrollY + vh > w.bottom) p->setScrollY(w.bottom - vh);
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
        drawer->selectPen(nullptr);
        p->setRect(&inner_, 1);
    } catch (...) {
        if (drawer) drawer->setOrigin(0, 0);
        MLog::instance()->printf(u"catch void MZoomViewEngine::OnPaint(MDrawer* drawer)\n");
    }
}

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
        penDownTick_ = MRenderEnv::tickCount();
    }
    last_ = *pt;
    return 1;
}

int MZoomViewEngine::onPenMove(const POINT* pt) {
    if (MZoneList::onPenMove(pt, 0)) return 1;
    MZVPage* p = page_;
    if (!p || !pt || !inside(inner_, pt)) return 0;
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
    if (id != kTimerFlick || !tapPending_ || !page_ || page_ != livePage()) return 0;
    tapPending_ = false;
    leaveOverview();
    return 0;
}

// ---- MFitWidthViewEngine: the overview through the tiles

void MFitWidthViewEngine::invalidateTiles() { TileGrid::instance().invalidateAll(); }

void MFitWidthViewEngine::drawTile(MDrawer* tile, MZVPage* page, const RECT& s) {
    ++TileGrid::instance().paints;
    fillPageBackground(tile, page, RECT{0, 0, s.right - s.left, s.bottom - s.top});
    tile->setOrigin(-s.left, -s.top);
    const RECT pageRect{0, clampInt(fromOverview(page, s.top)), page->contentWidth,
                        clampInt(fromOverview(page, s.bottom) + 1)};
    drawScaled(tile, page, pageRect);
}

int MFitWidthViewEngine::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return 1;
    TileGrid& grid = TileGrid::instance();
    grid.setViewRect(outer_);
    auto g = page->lock();
    fillPageBackground(drawer, page, page->getViewRect());
    capOverviewOffset(page);
    const RECT view = page->getViewRect();
    const int th = grid.tileHeight(), tw = grid.tileWidth();
    const int64_t top = toOverview(page, page->overviewOffsetY);
    const int64_t bottom = top + (view.bottom - view.top);
    const int key = int(page->getChangeCounter() & 0x7FFFFFFF);
    // The overview's scale is the engine's width over the page's: a tile
    // painted at another width (before the scroll bar docked, say) is stale.
    const int zoom = inner_.right - inner_.left;
    drawer->setClipRect(&inner_);
    for (int64_t row = top / th; row <= (bottom - 1) / th; ++row) {
        TileGrid::Tile& t = grid.tileByIndex(int(row % grid.count()));
        if (!(t.key == key && t.page == page->serial && t.column == 0 && t.row == row && t.engine == this &&
              t.zoom == zoom)) {
            drawTile(t.drawer.get(), page, RECT{0, int(row * th), tw, int(row * th + th)});
            t.key = key;
            t.page = page->serial;
            t.column = 0;
            t.row = int(row);
            t.engine = this;
            t.zoom = zoom;
        }
        t.drawer->blitTo(*drawer, view.left, clampInt(view.top + row * th - top), tw, th, 0, 0);
    }
    drawer->setClipRect(nullptr);
    return 0;
}
