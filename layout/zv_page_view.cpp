// Focus movement, scrolling, zoom and coordinate conversion of MZVPage.
//
// The zoom shows page lengths at (d - n) / d, where d is the page font size
// at creation and n the pixels taken off it; it applies only to pages with
// server-given geometry while they are not shown unzoomed. Conversions run
// in 64-bit and d - n never reaches 0 (setZoom keeps n below d).
#include "platform/command_ids.h"
#include <algorithm>

#include "layout/control.h"
#include "layout/string_region.h"
#include "layout/zv_page.h"
#include "support/shell_services.h"

namespace {

// A bar edit's "end editing" command.

int clamp32(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Sets scroll to to, held within 0..max; 0 when it had to be held.
int scrollWithin(int32_t& scroll, int to, int max) {
    if (to < 0) {
        scroll = 0;
        return 0;
    }
    if (to > max) {
        scroll = max;
        return 0;
    }
    scroll = to;
    return 1;
}
}  // namespace

// zoomD is raised to at least 1 before the clamp because its upper bound is zoomD - 1: a zoomD of
// 0 would give a range of 0..-1, which std::clamp does not allow. With zoomD 16, a request for 20
// is stored as 15, leaving a factor of 1/16.
void MZVPage::setZoom(int n) {
    auto g = lock();
    zoomD = std::max(1, zoomD);
    zoomN = std::clamp(n, 0, zoomD - 1);
}

// rememberedScrollY is only ever lowered here, to the smaller of itself and scrollY. From now on
// isAtTop judges a fixed layout by scrollY.
void MZVPage::suspendZoomIfTall() {
    auto g = lock();
    if (!isTall()) return;
    zoomSuspended = 1;
    if (scrollY < rememberedScrollY) rememberedScrollY = scrollY;
}

// A zoomed-out view covers more of the page, so its height is first turned into page units. With d
// = 20, n = 5 and a view of 600, it covers 600 * 20 / 15 = 800; content of 1000 can then scroll by
// 200, not 400. Content shorter than the view gives 0.
int MZVPage::getMaxScrollY() const {
    auto g = lock();
    int64_t vh = viewHeight();
    if (isZoomActive()) vh = vh * zoomD / (zoomD - zoomN);
    return clamp32(std::max<int64_t>(0, int64_t(contentHeight) - vh));
}

int MZVPage::getMaxScrollX() const {
    auto g = lock();
    int64_t vw = viewWidth();
    if (isZoomActive()) vw = vw * zoomD / (zoomD - zoomN);
    return clamp32(std::max<int64_t>(0, int64_t(contentWidth) - vw));
}

// A result of 0 does not mean that nothing moved: an out-of-range y still takes scrollY to the
// nearer end. getMaxScrollY calls lock() again while it is held here, so lock() has to stay
// re-enterable on one thread.
int MZVPage::setScrollY(int y) {
    auto g = lock();
    return scrollWithin(scrollY, y, getMaxScrollY());
}

int MZVPage::setScrollX(int x) {
    auto g = lock();
    return scrollWithin(scrollX, x, getMaxScrollX());
}

// The offsets pass through the setters and so are held to the content as it is now; a state saved
// from longer content lands at the end.
void MZVPage::setScrollState(const MScrollState& s) {
    auto g = lock();
    setScrollY(s.scrollY);
    setScrollX(s.scrollX);
    focusIndex = s.focusIndex;
}

bool MZVPage::isAtTop() const {
    auto g = lock();
    if (fixedLayout) return (zoomSuspended ? scrollY : fixedScrollY) < 1;
    // A region before the focus with another resource also counts as not being at the top, since
    // focus can still move back to it at scroll 0.
    return findNextFocusIndex(false, focusIndex) == -1 && scrollY == 0;
}

POINT MZVPage::toZoomed(POINT pt) const {
    auto g = lock();
    const RECT& v = inner_;
    if (isZoomActive()) {
        int64_t k = zoomD - zoomN;
        // The scroll is in page units, so it comes off before scaling, and the product is formed
        // before the division because k / zoomD alone would be 0. With k = 15, zoomD = 20, scrollY
        // = 100 and top = 40, page y 300 becomes 40 + 200 * 15 / 20 = 190.
        return POINT{clamp32(v.left + (int64_t(pt.x) - scrollX) * k / zoomD),
                     clamp32(v.top + (int64_t(pt.y) - scrollY) * k / zoomD)};
    }
    return POINT{clamp32(int64_t(pt.x) - scrollX), clamp32(int64_t(pt.y) - scrollY + v.top)};
}

POINT MZVPage::fromZoomed(POINT pt) const {
    auto g = lock();
    const RECT& v = inner_;
    if (isZoomActive()) {
        int64_t k = zoomD - zoomN;
        // Inverse of toZoomed: 190 gives (190 - 40) * 20 / 15 + 100 = 300. Both divisions
        // truncate, so page y 301 also maps to 190 and comes back as 300.
        return POINT{clamp32((int64_t(pt.x) - v.left) * zoomD / k + scrollX),
                     clamp32((int64_t(pt.y) - v.top) * zoomD / k + scrollY)};
    }
    return POINT{clamp32(int64_t(pt.x) + scrollX), clamp32(int64_t(pt.y) - v.top + scrollY)};
}

// Edges are converted one by one rather than scaling the width and height, so rectangles that
// share an edge on the page still share it in the view.
RECT MZVPage::toViewRect(const RECT& r) const {
    POINT a = toZoomed(POINT{r.left, r.top}), b = toZoomed(POINT{r.right, r.bottom});
    return RECT{a.x, a.y, b.x, b.y};
}

bool MZVPage::isRegionVisible(const MRegion* r, bool verticalOnly) const {
    auto g = lock();
    if (!r) return false;
    int64_t top = scrollY, bottom = int64_t(scrollY) + viewHeight();
    // Touching counts as visible: with scrollY 100 and a view of 600, a region whose bottom is 100
    // or whose y is 700 passes.
    if (r->getBottom() < top || r->y > bottom) return false;
    if (verticalOnly) return true;
    int64_t left = scrollX, right = int64_t(scrollX) + viewWidth();
    return !(r->getRight() < left || r->x > right);
}

bool MZVPage::isRegionWellInView(const MRegion* r, bool check) const {
    if (!check) return true;
    if (!r) return false;
    int vh = viewHeight();
    if (r->y >= scrollY && int64_t(r->getBottom()) <= int64_t(scrollY) + vh) return true;
    int64_t centre = int64_t(r->y) + r->height / 2, viewCentre = int64_t(scrollY) + vh / 2;
    // The gap between region and view, negative while they overlap. For a view of 100..700 and a
    // region at y 750 of height 40, the centres are 370 apart, and 370 - 20 - 300 leaves 50.
    int64_t distance = std::abs(centre - viewCentre) - r->height / 2 - vh / 2;
    return distance >= 2 * int64_t(IUIApp::instance().getDefaultFontSize());
}

int MZVPage::scrollRegionIntoView(int index) {
    auto g = lock();
    MRegion* r = regionAtLocked(index < 0 ? focusIndex : index);
    if (!r) return 0;
    int vh = viewHeight(), max = getMaxScrollY();
    if (int64_t(r->getBottom()) > int64_t(scrollY) + vh)
        scrollY = clamp32(std::clamp<int64_t>(int64_t(r->getBottom()) - vh + 4, 0, max));
    // Runs after the bottom has been aligned, so for a region taller than the view the top wins.
    // With a view of 600 and a region from 1000 to 1800, the step above scrolls past 1000 and this
    // one returns to 996.
    if (r->y < scrollY) scrollY = std::clamp(r->y - 4, 0, max);
    // Needed when neither step above ran: content that has become shorter may leave scrollY beyond
    // the new maximum.
    scrollY = std::min(scrollY, max);
    return 1;
}

void MZVPage::revealFocusedInput() {
    // Asked on every new size: a layout still going on ends only for a
    // field below the part it has laid out.
    ShownLock g(*this);
    auto* c = dynamic_cast<MControl*>(getFocusedResource());
    if (!c || c->controlKind() != CONTROL_TEXT_INPUT || !c->wantsReveal()) return;
    // Layout has to end before the scroll, which is limited by contentHeight as it stands at that
    // moment.
    if (focusIndex >= shownRegionCount()) finishLayout();
    scrollRegionIntoView(-1);
}

int MZVPage::findNextFocusIndex(bool forward, int from) const {
    auto g = lock();
    MResource* focused = getFocusedResource();
    int n = int(regions_.size());
    // The search starts beside from, so -1 and the region count are valid starts for a full pass
    // forward or back. Regions of the focused resource are skipped: if one resource fills regions
    // 3 to 5 and 3 has the focus, moving forward yields 6 or later.
    for (int i = from + (forward ? 1 : -1); i >= 0 && i < n; i += forward ? 1 : -1) {
        MResource* res = regions_[size_t(i)]->getResource();
        if (res && res != focused) return i;
    }
    return -1;
}

int MZVPage::findNextFocusFromFocus(bool forward) const { return findNextFocusIndex(forward, focusIndex); }

int MZVPage::focusLast() {
    auto g = lock();
    int i = findNextFocusIndex(false, int(regions_.size()));
    if (i < 0) return 0;
    focusIndex = i;
    return 1;
}

MRegion* MZVPage::getFocusedImageRegion() const {
    auto g = lock();
    MRegion* f = regionAtLocked(focusIndex);
    if (!f) return nullptr;
    if (f->getKind() == REGION_IMAGE) return f;
    MResource* res = f->getResource();
    if (!res) return nullptr;
    // A resource may span several regions, with the focus on its text. Images are sought from the
    // focused region onward, so one before it is not found.
    for (size_t i = size_t(focusIndex); i < regions_.size(); ++i) {
        MRegion* r = regions_[i];
        if (r->getKind() == REGION_IMAGE && r->getResource() == res) return r;
    }
    return nullptr;
}

int MZVPage::findNearestCell(int x, int top, int bottom) const {
    auto g = lock();
    int best = -1;
    // The starting value doubles as the limit: a cell's left edge must be less than 50 from x. For
    // x = 200, a cell at 250 is refused; cells at 160 and 240 tie, and the earlier one stays.
    int64_t bestDistance = 50;
    for (size_t i = 0; i < regions_.size(); ++i) {
        MRegion* r = regions_[i];
        if (r->getKind() != REGION_CELL || r->width < 50) continue;
        if (r->getBottom() < top || r->y > bottom) continue;
        int64_t d = std::abs(int64_t(r->x) - x);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

void MZVPage::closeFocusedPopup() {
    if (MResource* r = getFocusedResource()) r->closePopup();
    // An entry bar among the page's own zones ends its editing too (cmd::kSubmitFocused,
    // the bar edit's "end editing"): its box must not stay over the next page.
    MZoneList::onCommand(cmd::kSubmitFocused, 0, 0);
}

const CString* MZVPage::queryFocusedResource() const {
    auto* c = dynamic_cast<MControl*>(getFocusedResource());
    return c ? c->labelQuery() : nullptr;
}

// Turns the two points in w[4..7] into a range in w[0..3]: start region, start character, end
// region, end character, both ends inclusive. The points are left untouched, so the range can be
// worked out again from them.
void MZVPage::updateSelection() {
    auto g = lock();
    POINT a{selection.w[4], selection.w[5]}, b{selection.w[6], selection.w[7]};
    if (a.y > b.y) std::swap(a, b);
    int startRegion = -1, endRegion = -1;
    for (size_t i = 0; i < regions_.size(); ++i) {
        MRegion* r = regions_[i];
        if (r->getKind() != REGION_TEXT) continue;
        if (startRegion < 0 && r->getBottom() >= a.y) startRegion = int(i);
        if (r->y <= b.y) endRegion = int(i);
    }
    // Happens also when both points lie in a gap: with text at 0..20 and 30..50 and both at y 25,
    // the start is the second run and the end the first, so the range is set to -1.
    if (startRegion < 0 || endRegion < 0 || endRegion < startRegion) {
        for (int i = 0; i < 4; ++i) selection.w[i] = -1;
        return;
    }
    auto* s = static_cast<MStringRegion*>(regions_[size_t(startRegion)]);
    auto* e = static_cast<MStringRegion*>(regions_[size_t(endRegion)]);
    int so = s->charOffsetAt(a), eo = e->charOffsetAt(b);
    // Off the characters: fall back to the ends of the runs.
    if (so < 0) so = a.y < s->y + s->getHeight() / 2 || a.x < s->x ? 0 : std::max(0, s->text().GetLength() - 1);
    if (eo < 0) eo = std::max(0, e->text().GetLength() - 1);
    // The points were ordered by y alone, so within one run they may still be right to left;
    // offsets 9 and 3 become 3 and 9.
    if (startRegion == endRegion && so > eo) std::swap(so, eo);
    selection.w[0] = startRegion;
    selection.w[1] = so;
    selection.w[2] = endRegion;
    selection.w[3] = eo;
}

void MZVPage::selectAllText() {
    auto g = lock();
    int first = -1, last = -1;
    for (size_t i = 0; i < regions_.size(); ++i) {
        MRegion* r = regions_[i];
        if (r->getKind() != REGION_TEXT || r->isHidden() || static_cast<MStringRegion*>(r)->text().IsEmpty()) continue;
        if (first < 0) first = int(i);
        last = int(i);
    }
    // Cleared before the early return, so a page without selectable text keeps no old range. Empty
    // runs were skipped above, which keeps the last index below from becoming -1.
    selection.clear();
    if (first < 0) return;
    selection.w[0] = first;
    selection.w[1] = 0;
    selection.w[2] = last;
    selection.w[3] = static_cast<MStringRegion*>(regions_[size_t(last)])->text().GetLength() - 1;
}

void MZVPage::revealSelection(const MSelectionRecord& record, int margin) {
    auto g = lock();
    // The record is taken over even when its region does not exist; in that case just the
    // scrolling is left out.
    selection = record;
    MRegion* r = regionAtLocked(record.w[0]);
    if (!r) return;
    scrollY = std::clamp(r->y - margin, 0, getMaxScrollY());
    if (isZoomActive()) scrollX = std::clamp(r->x - margin, 0, getMaxScrollX());
}

int MZVPage::findText(const CString& text, MSelectionRecord& record, bool forward) {
    if (text.IsEmpty()) return 0;
    auto g = lock();
    int n = int(regions_.size());
    int start = -1, offset = 0;
    MRegion* prev = regionAtLocked(record.w[0]);
    if (prev && isRegionVisible(prev, true)) {
        start = record.w[0];
        // One step past the previous match, so a repeated search moves on while overlapping
        // matches are still found: "aa" in "aaa" matches at 0, then at 1. Going back from a match
        // at 0 gives -1, which no occurrence meets, and the search goes to the region before.
        offset = forward ? record.w[1] + 1 : record.w[1] - 1;
    } else {
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i)
            if (isRegionVisible(regions_[size_t(i)], true)) {
                if (first < 0) first = i;
                last = i;
            }
        // The previous match is out of view, so the search starts from what the view shows; with
        // no region there it ends without looking further.
        if (first < 0) return 0;
        start = forward ? first : last;
        offset = forward ? 0 : INT32_MAX;
    }
    // The offset applies to the starting region alone; later ones are searched whole. There is no
    // wrap at either end, a match must lie within one region, and a failed search leaves record
    // unchanged.
    for (int i = start; i >= 0 && i < n; i += forward ? 1 : -1, offset = forward ? 0 : INT32_MAX) {
        MRegion* r = regions_[size_t(i)];
        if (r->getKind() != REGION_TEXT || r->isHidden()) continue;
        auto* s = static_cast<MStringRegion*>(r);
        int at = -1;
        if (forward) {
            at = s->find(text, std::max(0, offset));
        } else {
            // The last occurrence that starts at or before the offset.
            for (int k = s->find(text, 0); k >= 0 && k <= offset; k = s->find(text, k + 1)) at = k;
        }
        if (at >= 0) {
            record.w[0] = record.w[2] = i;
            record.w[1] = at;
            record.w[3] = at + text.GetLength() - 1;
            return 1;
        }
    }
    return 0;
}

int MZVPage::placeRegion(int index, int mode) {
    auto g = lock();
    MRegion* r = regionAtLocked(index);
    if (!r) return 0;
    int64_t vh = viewHeight(), y;
    switch (mode) {
    case 2: y = r->y; break;
    case 3: y = int64_t(r->y) - vh; break;
    // As with mode 2, the result is a wish that the clamp below holds to the scroll range. Mode 4
    // centres the region: y 1000, height 100 and a view of 600 give 1000 + 50 - 300 = 750.
    case 4: y = int64_t(r->y) + r->height / 2 - vh / 2; break;
    default: return 0;
    }
    scrollY = clamp32(std::clamp<int64_t>(y, 0, getMaxScrollY()));
    return 1;
}

int MZVPage::restoreState(const CString& target, int) {
    auto g = lock();
    for (MRegion* r : regions_) {
        // The kind is tested first because the static_cast is valid for inside links alone. Where
        // ids repeat, the first region in order wins; with no match the scroll stays as it was.
        if (r->getKind() != REGION_INSIDE_LINK || static_cast<MInsideLinkRegion*>(r)->id != target) continue;
        scrollY = std::clamp(r->y, 0, getMaxScrollY());
        return 1;
    }
    return 0;
}
