// Zone lists, zone views and the five layouters.
//
// Docking (MListLayouter): for item n, start from the whole rectangle and
// apply every earlier item's hint: a left hint moves the left edge to
// hint + 1, a right hint the right edge to hint - 1, and so on; hint edges
// of 0 or below change nothing. Items are asked again for each later item,
// so a hint depends only on the item's own rectangle. The row layouter
// (MMidLayoutOuter) reads every preferred size first, then spreads or
// stretches the items; its running position starts at the margin from 0,
// because container views lay out in content coordinates.
#include "render/display_zone.h"

#include <algorithm>
#include <cstring>

#include "render/render_env.h"

// The first argument is ignored; the listener is told which zone is speaking, and without a
// listener the answer is 0.
intptr_t IDisplayZone::notifyListener(int, intptr_t arg) { return listener_ ? listener_->onZoneNotify(this, arg) : 0; }

int IDisplayZone::onPenDown(const POINT* pt, int) { return pt && PtInRect(getRect(), *pt) ? 1 : 0; }
int IDisplayZone::onPenUp(const POINT* pt, int) { return pt && PtInRect(getRect(), *pt) ? 1 : 0; }
int IDisplayZone::onPenMove(const POINT* pt, int) { return pt && PtInRect(getRect(), *pt) ? 1 : 0; }

// ---- MZoneList ----

MZoneList::~MZoneList() { clearChildren(); }

void MZoneList::clearChildren() {
    std::vector<IDisplayZone*> old;
    // The list is emptied before any release, so code run by a child's destructor finds no
    // half-released children here.
    old.swap(children_);
    for (IDisplayZone* c : old) c->release();
}

void MZoneList::setRect(const RECT* rect, int force) {
    if (rect) rect_ = *rect;
    // A null rectangle leaves rect_ alone but is still passed on, so children must cope with null.
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->setRect(rect, force);
}

int MZoneList::addChild(IDisplayZone* child) {
    if (!child) return 0;
    child->setListener(this);
    // No reference is added, since the caller's is taken over. Duplicates are not checked: a child
    // added twice is released twice and needs two references.
    children_.push_back(child);
    return 1;
}

int MZoneList::removeChild(IDisplayZone* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return 0;
    // Only the first match goes, and it is not released: its reference passes back to the caller.
    children_.erase(it);
    return 1;
}

IDisplayZone* MZoneList::findById(const char16_t* id) {
    if (!id) return nullptr;
    // Looks at direct children only; it does not descend into nested lists.
    for (IDisplayZone* c : children_)
        if (c->getId() == id) return c;
    return nullptr;
}

void MZoneList::draw(MDrawer* drawer, const RECT* clip) {
    for (size_t i = children_.size(); i-- > 0;) children_[i]->draw(drawer, clip);
}

// Offers a call to the children first to last; the first non-zero answer wins.
template <class F>
static int firstNonZero(std::vector<IDisplayZone*>& children, F f) {
    // The answer is always 1, whatever non-zero value the child gave. Indexing with a fresh size()
    // each round tolerates a handler that appends children, which could invalidate iterators.
    for (size_t i = 0; i < children.size(); ++i)
        if (f(children[i])) return 1;
    return 0;
}

int MZoneList::onTimer(intptr_t id, intptr_t arg, void* owner, intptr_t extra) {
    return firstNonZero(children_, [&](IDisplayZone* c) { return c->onTimer(id, arg, owner, extra); });
}
int MZoneList::onPenDown(const POINT* pt, int extra) {
    return firstNonZero(children_, [&](IDisplayZone* c) { return c->onPenDown(pt, extra); });
}
int MZoneList::onPenUp(const POINT* pt, int extra) {
    return firstNonZero(children_, [&](IDisplayZone* c) { return c->onPenUp(pt, extra); });
}
int MZoneList::onPenMove(const POINT* pt, int extra) {
    return firstNonZero(children_, [&](IDisplayZone* c) { return c->onPenMove(pt, extra); });
}
int MZoneList::reservedQuery1(int a, int b) {
    return firstNonZero(children_, [&](IDisplayZone* c) { return c->reservedQuery1(a, b); });
}
int MZoneList::reservedQuery2(int a, int b) {
    return firstNonZero(children_, [&](IDisplayZone* c) { return c->reservedQuery2(a, b); });
}

intptr_t MZoneList::onCommand(int id, intptr_t arg, intptr_t extra) {
    for (size_t i = 0; i < children_.size(); ++i) {
        intptr_t r = children_[i]->onCommand(id, arg, extra);
        // Here -1 means "not taken", so a child answering 0 ends the round, unlike with pen input.
        if (r != -1) return r;
    }
    return -1;
}

intptr_t MZoneList::onUrl(const char16_t* url, int source) {
    for (size_t i = 0; i < children_.size(); ++i) {
        intptr_t r = children_[i]->onUrl(url, source);
        if (r != -1) return r;
    }
    return -1;
}

intptr_t MZoneList::onZoneNotify(IDisplayZone* zone, intptr_t arg) {
    IZoneListener* up = getListener();
    // The original zone is passed up, not this list, so the top listener learns who spoke.
    return up ? up->onZoneNotify(zone, arg) : 0;
}

// ---- MZoneView ----

int MZoneView::addChild(IDisplayZone* child) {
    int r = MZoneList::addChild(child);
    // Without this mark, setRect() with an unchanged rectangle would return early and the new
    // child would never be placed.
    dirty_ = 1;
    return r;
}

void MZoneView::setRect(const RECT* rect, int force) {
    if (!rect) return;
    if (*rect == outer_ && dirty_ == 0 && force == 0) return;
    if (children_.empty()) {
        outer_ = inner_ = *rect;
        return;
    }
    // Cleared before the layout runs, so a child added during it marks the view again for the next
    // call.
    dirty_ = 0;
    outer_ = *rect;
    MListLayouter lay(this);
    lay.layout(&inner_, rect);
}

void MZoneView::clear() {
    clearChildren();
    dirty_ = 1;
    RECT r = outer_;
    setRect(&r, 0);
}

// ---- MListLayouter ----

RECT MListLayouter::freeRectFor(int n) {
    RECT r = work_;
    for (int k = 0; k < n; ++k) {
        RECT h{-1, -1, -1, -1};
        at(k)->getLayoutHint(&h);
        // A hint counts only if it lies strictly inside the current edge. In a work area of
        // 0,0,480,800, a top hint of 40 and a bottom hint of 760 leave 0,41,480,759 for the next
        // item.
        if (h.left > 0 && h.left > r.left) r.left = h.left + 1;
        if (h.right > 0 && h.right < r.right) r.right = h.right - 1;
        if (h.top > 0 && h.top > r.top) r.top = h.top + 1;
        if (h.bottom > 0 && h.bottom < r.bottom) r.bottom = h.bottom - 1;
    }
    return r;
}

RECT* MListLayouter::layout(RECT* rest, const RECT* rect) {
    work_ = *rect;
    int n = count();
    for (int i = 0; i < n; ++i) {
        RECT f = freeRectFor(i);
        // Each item is placed before the next free rectangle is worked out, because its hint may
        // depend on where it was put.
        at(i)->setRect(&f, 0);
    }
    if (rest) *rest = freeRectFor(n);
    return rest;
}

// ---- MMidLayoutOuter ----

void MMidLayoutOuter::layout(const RECT* rect) {
    int W = rectWidth(*rect), H = rectHeight(*rect), N = count();
    if (N < 1 || W < 1 || H < 1) return;
    int unsized = 0;
    int64_t sumW = 0;
    int maxW = 0, maxH = 0;
    for (int i = 0; i < N; ++i) {
        SIZE s;
        at(i)->getPreferredSize(&s);
        // One negative component is enough to count as unsized, and a single such item turns off
        // the spreading and stretching below.
        if (s.cx < 0 || s.cy < 0) ++unsized;
        if (s.cx > 0) sumW += s.cx;
        maxW = std::max(maxW, s.cx);
        maxH = std::max(maxH, s.cy);
    }
    // Number of gaps, kept at 1 for a single item so that the spread division never divides by
    // zero.
    int n1 = N >= 2 ? N - 1 : 1;
    int x = margin_, y = margin_, yStep = 0, xStep = 0, extraW = 0;
    if (mode_ == kColumn) {
        yStep = gap_;
    } else if (mode_ == kSpreadRow) {
        // With W 480, margin 10 and three items of 60, the step is (480 - 20 - 180) / 2 = 140: the
        // items start at 10, 210 and 410, and the last ends at 470.
        xStep = unsized == 0 ? int((W - 2 * int64_t(margin_) - sumW) / n1) : gap_;
    } else if (mode_ == kStretchedRow) {
        xStep = gap_;
        // With W 480, margin 10, gap 5 and three items of 60, each gains (480 - 20 - 10 - 180) / 3
        // = 90.
        if (unsized == 0) extraW = int((W - 2 * int64_t(margin_) - int64_t(n1) * gap_ - sumW) / N);
    }
    // Items that ask for "as wide as possible" share what the others leave.
    int share = 0;
    if (unsized > 0) {
        // With W 480, margin 10, gap 5, one item of 60 and two of -1, 390 is left and each gets
        // 195. A crowded row gives 0, not a negative width.
        int64_t freeW = W - 2 * int64_t(margin_) - sumW - int64_t(n1) * gap_;
        share = int(std::max<int64_t>(0, freeW / unsized));
    }
    for (int i = 0; i < N; ++i) {
        SIZE s;
        // Sizes are asked for a second time, so an item must give the same answer in both passes
        // for the sums to hold.
        at(i)->getPreferredSize(&s);
        int w = s.cx, h = s.cy;
        if (w < 0) w = unsized > 0 ? share : 0;
        if (h < 0) h = mode_ == kColumn ? 0 : maxH;
        int w2 = w + extraW;
        if (mode_ == kStretchedRow && unsized == 0 && limit_ > 0 && w2 > limit_) w2 = limit_;
        // Neither the limit nor a negative extraW may shrink an item below its preferred width:
        // with limit 100, an item preferring 120 stays at 120.
        w2 = std::max(w2, w);
        RECT r;
        if (mode_ == kColumn) {
            // Every item in a column is as wide as the widest one, so their edges line up.
            w2 = std::max(w2, maxW);
            r.left = rect->left + (W - w2) / 2;
            r.right = r.left + w2;
            r.top = y;
            r.bottom = y + h;
            y = r.bottom + yStep;
        } else {
            int height = mode_ == kStretchedRow ? H : maxH;
            r.top = rect->top + (H - height) / 2;
            r.bottom = r.top + height;
            r.left = x;
            r.right = x + w2;
            x = r.right + xStep;
        }
        at(i)->moveTo(&r);
    }
}

// ---- MTwoLayouter, MLRMLayouter, MFullVerLayouter ----

void MTwoLayouter::layout(const RECT* rect) {
    int W = rectWidth(*rect), H = rectHeight(*rect);
    // In a 300 by 30 rectangle the inset is 20 and the minimum width 60, so a right item
    // preferring 80 starts at 200. An item taller than the rectangle sticks out evenly above and
    // below.
    int inset = (2 * H) / 3, minW = W / 5;
    int n = std::min(count(), 2);
    for (int i = 0; i < n; ++i) {
        SIZE s;
        at(i)->getPreferredSize(&s);
        int h = std::max(int(s.cy), H), w = std::max(int(s.cx), minW);
        int left = i == 0 ? rect->left + inset : rect->right - w - inset;
        int top = rect->top + (H - h) / 2;
        RECT r{left, top, left + w, top + h};
        at(i)->moveTo(&r);
    }
}

void MLRMLayouter::layout(const RECT* rect) {
    int H = rectHeight(*rect);
    int inset = MRenderEnv::screenClass() == SCREEN_NARROW ? 2 : 5;
    int n = count();
    SIZE s0{0, 0}, s1{0, 0};
    if (n > 0) {
        at(0)->getPreferredSize(&s0);
        RECT r{rect->left + inset, rect->top + (H - s0.cy) / 2, 0, 0};
        r.right = r.left + s0.cx;
        r.bottom = r.top + s0.cy;
        at(0)->moveTo(&r);
    }
    if (n > 1) {
        at(1)->getPreferredSize(&s1);
        RECT r{rect->right - s1.cx - inset, rect->top + (H - s1.cy) / 2, 0, 0};
        r.right = r.left + s1.cx;
        r.bottom = r.top + s1.cy;
        at(1)->moveTo(&r);
    }
    if (n > 2) {
        // The wider side item sets the margin on both sides, which keeps the middle centred:
        // widths 40 and 60 with inset 5 in 0 to 480 give 65 to 415.
        int m = std::max(n > 0 ? s0.cx : 0, n > 1 ? s1.cx : 0);
        RECT r{rect->left + m + inset, rect->top, rect->right - m - inset, rect->bottom};
        at(2)->moveTo(&r);
    }
}

void MFullVerLayouter::layout(const RECT* rect) {
    int y = rect->top;
    for (int i = 0; i < count(); ++i) {
        SIZE s;
        at(i)->getPreferredSize(&s);
        RECT r{rect->left, y, rect->right, y + s.cy};
        at(i)->moveTo(&r);
        // Only the preferred height matters here; rows may run past the bottom of the rectangle.
        y += s.cy;
    }
}
