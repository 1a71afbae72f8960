/*
 * Each view's image is kept in its own drawer and copied to the screen drawer at the view's
 * rectangle and scroll offset. A move runs relayout, which resets the content size, lets
 * layoutContent adjust it and marks the image dirty. Both show and repaintNow then pass through
 * bringUpToDate, which repaints only a stale image before the copy.
 */
#include "view/window_view.h"

#include <algorithm>
#include <atomic>

#include "render/drawer.h"
#include "view/view_engine.h"

namespace {
// Each view compares its own copy with this counter, so raising it needs no list of views.
std::atomic<int> gGeneration{0};
int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }
}  // namespace

int MWindowView::generation() { return gGeneration.load(std::memory_order_relaxed); }
void MWindowView::raiseGeneration() { gGeneration.fetch_add(1, std::memory_order_relaxed); }

MWindowView::MWindowView() : paintGeneration_(generation()) {}

MWindowView::~MWindowView() = default;

void MWindowView::getLayoutHint(RECT* hint) {
    // A docked view sets one edge, the one facing away from its dock, one pixel inside itself; -1
    // fills the rest. A top view with bottom 30 gives top 29.
    switch (getDockSide()) {
    case kTop: *hint = RECT{-1, view_.bottom - 1, -1, -1}; break;
    case kLeft: *hint = RECT{view_.right - 1, -1, -1, -1}; break;
    case kRight: *hint = RECT{-1, -1, view_.left + 1, -1}; break;
    case kBottom: *hint = RECT{-1, -1, -1, view_.top + 1}; break;
    default: *hint = RECT{-1, -1, -1, -1}; break;
    }
}

void MWindowView::moveTo(const RECT* rect) {
    if (!rect || *rect == view_) return;
    view_ = *rect;
    relayout();
}

void MWindowView::relayout() {
    setClientRect(&view_);
    layoutContent(&content_);
    invalidate(false);
}

void MWindowView::setClientRect(const RECT* r) { content_ = RECT{0, 0, width(*r), height(*r)}; }

void MWindowView::setVisible(bool v) {
    visible_ = v ? 1 : 0;
    invalidate(false);
}

bool MWindowView::inView(const POINT* p) const {
    // Right and bottom are exclusive, so adjoining views never both claim a point.
    return p && p->x >= view_.left && p->x < view_.right && p->y >= view_.top && p->y < view_.bottom;
}

void MWindowView::bringUpToDate() {
    const int w = width(content_), h = height(content_);
    // An empty content area leaves no drawer; the view then stays dirty until it has a size.
    if (!drawer_ || width(drawer_->getFullRect()) != w || height(drawer_->getFullRect()) != h) {
        dirty_ = 1;
        drawer_.reset();
        if (w > 0 && h > 0) drawer_ = std::make_unique<MDrawer>(RECT{0, 0, w, h});
    }
    if (paintGeneration_ != generation()) {
        paintGeneration_ = generation();
        dirty_ = 1;
    }
    if (!dirty_ || !drawer_) return;
    // Cleared before painting, so an invalidate made during paint still counts.
    dirty_ = 0;
    const RECT saved = view_;
    // The own drawer is painted whole: content taller than the view (a long
    // list) gets its background too, not only its first screen's worth.
    view_ = RECT{0, 0, std::max(width(saved), w), std::max(height(saved), h)};
    paint(drawer_.get());
    view_ = saved;
}

void MWindowView::show(MDrawer* target) {
    drawBackground(target);
    // Layout goes first because it can change the content size that the drawer must match.
    if (needsLayout_) {
        needsLayout_ = 0;
        relayout();
    }
    bringUpToDate();
    if (drawer_ && target)
        drawer_->blitTo(*target, view_.left, view_.top, width(view_), height(view_), scrollX_, scrollY_);
}

// Unlike show, this neither draws the background nor runs a pending layout.
void MWindowView::repaintNow() {
    bringUpToDate();
    IViewServices& app = IViewServices::instance();
    MDrawer* screen = app.screenDrawer();
    if (!screen || !drawer_) return;
    drawer_->blitTo(*screen, view_.left, view_.top, width(view_), height(view_), scrollX_, scrollY_);
    app.present(&view_);
}

void MWindowView::invalidate(bool now) {
    if (now) {
        dirty_ = 1;
        repaintNow();
        return;
    }
    if (dirty_) return;
    dirty_ = 1;
    IViewServices::instance().repaint(false);
}

bool MWindowView::setScrollY(int y) {
    const int ch = height(content_), vh = height(view_);
    if (ch <= vh) return false;
    // With content 500 high in a view of 200, y = 350 becomes 300 and returns false; 120 returns
    // true.
    scrollY_ = std::clamp(y, 0, ch - vh);
    return scrollY_ != 0 && scrollY_ != ch - vh;
}

void MWindowView::contentToScreen(POINT* out, const POINT* p) {
    *out = POINT{p->x + view_.left - scrollX_, p->y + view_.top - scrollY_};
}

void MWindowView::contentToScreenRect(RECT* out, const RECT* r) {
    // With the view's top at 40 and scrollY_ at 120, content y 150 lands at screen y 70.
    const int dx = view_.left - scrollX_, dy = view_.top - scrollY_;
    *out = RECT{r->left + dx, r->top + dy, r->right + dx, r->bottom + dy};
}

void MWindowView::screenToContent(POINT* out, const POINT* p) {
    *out = POINT{p->x - (view_.left - scrollX_), p->y - (view_.top - scrollY_)};
}

void MWindowView::screenToContentRect(RECT* out, const RECT* r) {
    const int dx = view_.left - scrollX_, dy = view_.top - scrollY_;
    *out = RECT{r->left - dx, r->top - dy, r->right - dx, r->bottom - dy};
}
