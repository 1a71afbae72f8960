#include "view/markup_view_engine.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "layout/control.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/command_ids.h"
#include "render/drawer.h"
#include "render/paint_record.h"
#include "support/log.h"

namespace {

bool inside(const RECT& r, const POINT* p) {
    return p && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// A selection that is complete and runs forward.
bool selectionValid(MSelectionRecord& s) {
    if (!s.isComplete()) return false;
    if (s.startRegion() != s.endRegion()) return s.startRegion() < s.endRegion();
    return s.endOffset() >= s.startOffset();
}

// What losing the focus means for a resource here: a popup it has open
// (select list, edit box) closes.
void focusLost(MResource* r) {
    if (r) r->closePopup();
}

bool pageIsWide(const MZVPage* p) { return p->contentWidth > p->viewWidth(); }

// Page coordinates of a pen point, packed as a message word for the
// control's activate call.
intptr_t packPoint(const POINT* p) {
    if (!p) return 0;
    return intptr_t((uint32_t(uint16_t(p->y)) << 16) | uint16_t(p->x));
}

// The selection offsets a region gets inside a valid selection.
void applySelection(MSelectionRecord& sel, bool valid, int idx, MPaintRecord& r) {
    if (!valid || idx < sel.startRegion() || idx > sel.endRegion()) return;
    r.selectionStart = idx == sel.startRegion() ? sel.startOffset() : 0;
    r.selectionEnd = idx == sel.endRegion() ? sel.endOffset() : -1;
}

}  // namespace

// ---- geometry and values

int MViewEngine2::threshold() const { return IViewServices::instance().clientWidth() / 10; }

POINT MViewEngine2::toPage(const POINT& s) const {
    const RECT& v = page_->getViewRect();
    return POINT{s.x - v.left + page_->scrollX, s.y - v.top + page_->scrollY};
}

void MViewEngine2::setRect(const RECT* rect, int force) {
    MZoneView::setRect(rect, force);
    if (!page_) return;
    // A long page shows at its new width once the lines on screen are set;
    // the rest follows on the timer, between the user's keys. A page still
    // loading is left to its loader's own pass.
    const bool growing = source_ && source_->isLoading();
    bool rest = false;
    {
        // A loader may still be laying the page out on its thread, reading
        // the view rect under the page's lock. The lock of the part shown:
        // a layout the last new size left half done is begun again for this
        // one, not finished for the old.
        MZVPage::ShownLock g(*page_);
        const RECT before = page_->getViewRect();
        page_->setRect(&inner_, 1);
        rest = page_->layoutForRect(before, !growing);
    }
    if (rest && !timerArmed(kTimerLayout)) armTimer(kTimerLayout, 1);
}

// A page still loading grows on its loader's thread, under the page lock.
// Until a layout for a new width ends, the height is its guess.
int MViewEngine2::getContentHeight() {
    if (!page_) return 0;
    MZVPage::ShownLock g(*page_);
    return page_->contentHeight;
}

int MViewEngine2::getContentWidth() {
    if (!page_) return 0;
    MZVPage::ShownLock g(*page_);
    return page_->contentWidth;
}
int MViewEngine2::getScrollLeft() { return page_ ? page_->scrollX : 0; }
int MViewEngine2::getScrollTop() { return page_ ? page_->scrollY : 0; }
int MViewEngine2::setScrollLeft(int x) { return page_ ? page_->setScrollX(x) : 0; }
int MViewEngine2::setScrollTop(int y) { return page_ ? page_->setScrollY(y) : 0; }

// ---- painting

void MViewEngine2::OnPaint(MDrawer* drawer) {
    try {
        if (page_) {
            fixFocus(0);
            drawPageContent(drawer, page_);
        }
        MZoneList::draw(drawer, nullptr);
    } catch (...) {
        if (drawer) drawer->setOrigin(0, 0);
        MLog::instance()->printf(u"catch void MViewEngine2::OnPaint(MDrawer* drawer)\n");
    }
}

int MViewEngine2::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!page) return 1;
    if (!page->getFlag108())
        drawPage(drawer, page);
    else
        IViewEngine::drawPageContent(drawer, page);
    RECT view = page->getViewRect();
    page->draw(drawer, &view);
    return 1;
}

int MViewEngine2Page::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!page) return 1;
    drawPage(drawer, page);
    RECT view = page->getViewRect();
    page->draw(drawer, &view);
    return 1;
}

void MViewEngine2::drawPage(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return;
    bool animated = false, rest = false;
    MResource* lost = nullptr;
    // Asked before the page lock: the services belong to the shell.
    IViewServices& app = IViewServices::instance();
    const MBrush* defaultBrush = app.defaultPageBrush();
    const CString highlight = app.highlightText();
    try {
        // The part laid out: what a layout still going on has not reached
        // lies below the screen.
        MZVPage::ShownLock g(*page);
        rest = page->layoutPending();
        const RECT view = page->getViewRect();
        fillBackground(drawer, page, defaultBrush);
        page->animatedContent = 0;
        if (page->regionsRef().empty() && page->floatingRef().empty()) return;

        RECT vis;
        getVisibleRect(&vis, page);
        int first = -1, last = -1;
        page->findInRectStartEndIndex(vis.top, vis.bottom - vis.top, &first, &last);
        MPaintRecord rec;
        rec.clip = vis;
        rec.focusedResource = paintedFocus(page);
        rec.searchText = highlight;
        if (first < 0 && !page->regionsRef().empty()) {
            lost = rec.focusedResource;
        } else {
            drawer->setOrigin(-vis.left, view.top - vis.top);
            // Backgrounds first, then the regions in layout order: a cell's
            // fill comes before the text it holds.
            paintFloating(drawer, page, rec);
            MSelectionRecord& sel = page->selection;
            const bool valid = selectionValid(sel);
            auto& regions = page->regionsRef();
            // An open drop-down list lies over whatever comes after its box:
            // its region is painted once more when the rest is done. Only the
            // focused control shows an open list.
            auto* openControl = dynamic_cast<MControl*>(rec.focusedResource);
            if (openControl && !openControl->isOpen()) openControl = nullptr;
            MRegion* popup = nullptr;
            for (int i = std::max(first, 0); i <= last; ++i) {
                MRegion* region = regions[size_t(i)];
                if (region->isDisabled()) continue;
                MPaintRecord r = rec;
                applySelection(sel, valid, i, r);
                if (region->paint(drawer, &r) && region->isAnimated()) page->animatedContent = 1;
                if (openControl && region->getKind() == REGION_CONTROL &&
                    static_cast<MControlRegion*>(region)->control() == openControl)
                    popup = region;
            }
            if (popup) {
                MPaintRecord r = rec;
                popup->paint(drawer, &r);
            }
            drawer->setOrigin(0, 0);
        }
        animated = page->animatedContent != 0;
    } catch (...) {
        drawer->setOrigin(0, 0);
        MLog::instance()->printf(u"!!!!!!!!!!!!!!!!!!!!<catch> on drawPage\n");
    }
    focusLost(lost);
    if (animated) armTimer(kTimerAnimate, 100);
    // Whoever began a layout the screen first, its rest goes on while the
    // page is shown.
    if (rest && page == page_ && !timerArmed(kTimerLayout)) armTimer(kTimerLayout, 1);
}

void MViewEngine2::drawVisible(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return;
    IViewServices& app = IViewServices::instance();
    const CString highlight = app.highlightText();
    std::vector<RECT> drawn;
    {
        auto g = page->lock();
        RECT vis;
        getVisibleRect(&vis, page);
        const RECT view = page->getViewRect();
        int first = -1, last = -1;
        page->findInRectStartEndIndex(vis.top, vis.bottom - vis.top, &first, &last);
        page->animatedContent = 0;
        if (first < 0) return;
        MPaintRecord rec;
        rec.clip = vis;
        rec.focusedResource = paintedFocus(page);
        rec.searchText = highlight;
        const int dx = -vis.left, dy = view.top - vis.top;
        drawer->setOrigin(dx, dy);
        auto& regions = page->regionsRef();
        for (int i = first; i <= last; ++i) {
            MRegion* region = regions[size_t(i)];
            if (region->isDisabled() || !region->isAnimated()) continue;
            MPaintRecord r = rec;
            if (region->paintUpdate(drawer, &r)) {
                RECT b = region->getBounds();
                drawn.push_back(RECT{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy});
            }
            if (region->isAnimated()) page->animatedContent = 1;
        }
        drawer->setOrigin(0, 0);
    }
    if (!drawn.empty()) invalidateTiles();
    for (const RECT& r : drawn) app.present(&r);
}

// ---- timers

int MViewEngine2::onTimer(int id, intptr_t) {
    // The page may have left the window (and been freed) since the timer
    // was armed: only the page still shown is touched.
    MZVPage* p = page_;
    if (!p || p != livePage()) return 0;
    IViewServices& app = IViewServices::instance();
    if (id == kTimerLayout) {
        // A slice at a time, so a key waits for one at most.
        constexpr int kSliceMs = 8;
        if (p->continueLayout(kSliceMs)) return 1;
        // What was drawn around the screen meanwhile goes; the page was
        // marked changed as the pass ended, before its band index was made.
        requestRepaint(true, true);
        return 0;
    }
    if (id == kTimerAnimate) {
        if (!p->animatedContent || !flick_.isZero() || p->getFlag109() || app.slideTarget() != 0 ||
            app.dragPosition() != 0 || (source_ && source_->isLoading()))
            return 0;
        MDrawer* d = app.screenDrawer();
        if (!d) return 0;
        RECT clip = intersect(inner_, p->getViewRect());
        if (source_)
            if (const RECT* w = source_->windowRect()) clip = intersect(clip, *w);
        d->setClipRect(&clip);
        drawVisible(d, p);
        d->setClipRect(nullptr);
        return 1;
    }
    if (id == kTimerFlick) {
        if (flick_.isZero() || app.slideTarget() != 0 || !flick_.step()) return 0;
        const int before = p->scrollY;
        if (!setScrollTop(before + int(flick_.vy))) {
            if (std::fabs(flick_.vy) <= 10.0f)
                flick_.reset();
            else
                flick_.dampY();
        }
        if (p->scrollY == before) return 0;
        requestRepaint();
        return 1;
    }
    return 0;
}

// ---- focus

bool MViewEngine2::wellInView(const MRegion* r) const {
    // Inside the view vertically, or overlapping it by at least 2 x F: a
    // region away from the view is never "well in view".
    const int64_t top = page_->scrollY, bottom = top + page_->viewHeight();
    if (r->y >= top && r->getBottom() <= bottom) return true;
    const int64_t overlap = std::min<int64_t>(r->getBottom(), bottom) - std::max<int64_t>(r->y, top);
    return overlap >= 2 * int64_t(IViewServices::instance().defaultFontSize());
}

void MViewEngine2::fixFocus(int direction) {
    MZVPage* p = page_;
    if (!p) return;
    MResource* before = nullptr;
    MResource* after = nullptr;
    {
        // A paint's question: the part laid out is enough unless the focus
        // stands further on.
        MZVPage::ShownLock g(*p);
        int n = p->shownRegionCount();
        if (p->layoutPending() && p->focusIndex >= n) {
            p->finishLayout();
            n = p->regionCount();
        }
        if (p->focusIndex < 0) p->focusIndex = 0;
        if (n > 0 && p->focusIndex > n - 1) p->focusIndex = n - 1;
        if (p->isEmpty() || n == 0) return;
        before = p->getFocusedResource();
        MRegion* focused = p->getFocusedRegion();
        if (before && focused && (direction == 0 ? p->isRegionVisible(focused, false) : wellInView(focused))) return;
        const bool down = p->focusIndex == 0 || (focused && focused->y < p->scrollY);
        const int64_t viewTop = p->scrollY, viewBottom = viewTop + p->viewHeight();
        bool haveVisible = false;
        for (int i = p->focusIndex; i >= 0 && i < n; i += down ? 1 : -1) {
            MRegion* r = p->regionAt(i);
            if (!r->getResource()) continue;
            if (wellInView(r)) {
                p->focusIndex = i;
                break;
            }
            if (p->isRegionVisible(r, false)) {
                if (!haveVisible) {
                    haveVisible = true;
                    p->focusIndex = i;
                    if (r->getHeight() > p->viewHeight() / 4) break;
                }
                continue;
            }
            if (!down && r->getBottom() < viewTop) break;
            if (down && r->y > viewBottom) break;
        }
        after = p->getFocusedResource();
    }
    if (before && before != after) focusLost(before);
}

void MViewEngine2::navigateFocus(bool forward) {
    MZVPage* p = page_;
    if (!p || p->isEmpty()) return;
    // Focus moved by keys tells the control it left, as a tap does; outside
    // the page lock, since a closing edit box calls the shell.
    MResource* before = p->getFocusedResource();
    stepFocus(forward);
    MResource* after = p->getFocusedResource();
    if (before && before != after) focusLost(before);
}

void MViewEngine2::stepFocus(bool forward) {
    MZVPage* p = page_;
    const int F = IViewServices::instance().defaultFontSize();
    const int S = IViewServices::instance().pageFontSize();
    auto g = p->lock();
    const int i = p->findNextFocusFromFocus(forward);
    if (i < 0 && p->wrapAround) {
        if (forward && p->scrollY >= p->getMaxScrollY()) {
            const int firstFocus = p->findNextFocusIndex(true, -1);
            if (firstFocus >= 0) p->focusIndex = firstFocus;
            p->setScrollY(0);
            return;
        }
        if (!forward && p->scrollY < 1) {
            p->focusLast();
            p->setScrollY(p->getMaxScrollY());
            return;
        }
    }
    if (i >= 0) {
        MRegion* r = p->regionAt(i);
        const int64_t top = p->scrollY, bottom = top + p->viewHeight();
        const bool hidden = forward ? (r->getBottom() > bottom && r->y >= bottom - 2 * F)
                                    : (r->y < top && r->getBottom() <= top + 2 * F);
        if (!hidden) {
            p->focusIndex = i;
            return;
        }
    }
    p->setScrollY(p->scrollY + (forward ? 2 * S : -2 * S));
}

void MViewEngine2::activateFocused(const POINT* pagePoint) {
    MZVPage* p = page_;
    auto* control = dynamic_cast<MControl*>(p->getFocusedResource());
    if (!control) return;
    requestRepaint();
    if (pagePoint)
        control->activate(sink(), packPoint(pagePoint));
    else
        control->keyActivate(sink(), 0);
    requestRepaint(true);
}

// ---- commands and keys

int MViewEngine2::commonEnding(int x, int y) {
    page_->clearScrollFlag();
    if (!setScrollLeft(x)) return 0;
    return setScrollTop(y);
}

int MViewEngine2::onCommand(int id, intptr_t arg) {
    MZVPage* p = page_;
    if (!p || p->isEmpty()) return 0;
    IViewServices& app = IViewServices::instance();
    const int H = p->viewHeight(), W = p->viewWidth();
    const int S = app.pageFontSize();
    int x = p->scrollX, y = p->scrollY;
    const int CH = p->contentHeight, CW = p->contentWidth;
    switch (id) {
    case cmd::kFocusNext:
    case cmd::kFocusPrevious:
        navigateFocus(id == cmd::kFocusNext);
        x = p->scrollX;
        y = p->scrollY;
        break;
    case cmd::kScrollRightWide: x += 2 * S; break;
    case cmd::kScrollLeftWide: x -= 2 * S; break;
    case cmd::kPageUp: {
        if (!app.smoothScroll()) {
            if (!setScrollTop(y - H + S)) p->focusIndex = 0;
            fixFocus(1);
            return 1;
        }
        const int step = (H - S) / 4;
        for (int k = 0; k < 4; ++k) {
            if (y < 0) {
                p->focusIndex = 0;
                return 0;
            }
            y -= step;
            if (!setScrollTop(y)) p->focusIndex = 0;
            app.repaint(true);
        }
        fixFocus(1);
        return 0;
    }
    case cmd::kPageDown: {
        bool ruled = false;
        auto focusLastRule = [&] {
            if (ruled) return;
            ruled = true;
            MRegion* f = p->getFocusedRegion();
            if (!f || f->getBottom() < p->scrollY) p->focusLast();
        };
        if (!app.smoothScroll()) {
            if (!p->setScrollY(y + H - S)) focusLastRule();
            fixFocus(1);
            return 0;
        }
        const int step = (H - S) / 4;
        for (int k = 0; k < 4 && y <= CH; ++k) {
            y += step;
            if (!setScrollTop(y)) focusLastRule();
            app.repaint(true);
        }
        fixFocus(1);
        return 0;
    }
    case cmd::kScrollLeft: x -= 14; break;
    case cmd::kScrollRight: x += 14; break;
    case cmd::kScrollToY: y = int(arg); break;
    case cmd::kScrollToX: x = int(arg); break;
    case cmd::kScrollDown: y += (H - S) / 4; break;
    case cmd::kScrollUp: y -= (H - S) / 4; break;
    case cmd::kScrollToEnd: y = CH - H + S; break;
    case cmd::kScrollToRightEdge: x = CW - W + S; break;
    case cmd::kScrollDownBy:
    case cmd::kScrollUpBy:
        // A fraction of zero or less would divide by zero or turn the
        // direction round: the position stays.
        if (arg > 0) y += (id == cmd::kScrollDownBy ? 1 : -1) * int(H / arg);
        break;
    case cmd::kTopOrBottom:
        if (p->scrollY >= (inner_.bottom - inner_.top) / 5)
            setScrollTop(0);
        else
            onCommand(cmd::kScrollToEnd, 0);
        return 1;
    default: break;
    }
    return commonEnding(x, y);
}

int MViewEngine2::onKey(int key) {
    MZVPage* p = page_;
    if (!p || p->getFlag109()) return -1;
    switch (key) {
    case VK_DOWN: onCommand(cmd::kFocusNext, 0); break;
    case VK_UP: onCommand(cmd::kFocusPrevious, 0); break;
    case VK_RIGHT:
        onCommand(pageIsWide(p) && p->scrollX < p->getMaxScrollX() ? cmd::kScrollRight : cmd::kPageDown, 0);
        break;
    case VK_LEFT: onCommand(pageIsWide(p) && p->scrollX >= 1 ? cmd::kScrollLeft : cmd::kPageUp, 0); break;
    case VK_RETURN:
    case VK_KEY_5:
        // Without a focused resource there is nothing to activate.
        activateFocused(nullptr);
        return 1;
    default: return -1;
    }
    requestRepaint();
    return 1;
}

// ---- pen

int MViewEngine2::onPenDown(const POINT* pt, int flag) {
    if (MZoneList::onPenDown(pt, flag)) return 1;
    MZVPage* p = page_;
    if (!p || !pt) return 0;
    if (p->onPenDown(pt, 0)) return 1;
    flick_.reset();
    stopTimer(kTimerFlick);
    if (!inside(inner_, pt) || flag) return 0;
    tracker_.begin(pt->x, pt->y);
    p->scrollAtPenDown = p->scrollY;
    p->penDown = *pt;
    penDownScrollX_ = p->scrollX;
    if (selectionValid(p->selection)) {
        p->selection.clear();
        requestRepaint();
    }
    const POINT pp = toPage(*pt);
    if (auto* c = dynamic_cast<MControl*>(p->getFocusedResource()); c && c->isOpen() == 1) {
        // A tap on the open drop-down works the list; anywhere else closes it.
        if (c->onPopupTap(pp)) {
            tracker_.clear();
            requestRepaint();
            return 1;
        }
        c->closePopup();
        requestRepaint();
    }
    if (!IViewServices::instance().dragMode()) {
        p->selection.clear();
        p->selection.w[4] = pp.x;
        p->selection.w[5] = pp.y;
    }
    const int i = p->findFocusableAt(pp);
    if (i >= 0) {
        MRegion* r = p->regionAt(i);
        if (r && r->getResource()) {
            MResource* old = p->getFocusedResource();
            p->focusIndex = i;
            if (old && old != r->getResource()) focusLost(old);
            requestRepaint();
        }
    } else {
        p->closeFocusedPopup();
    }
    return 0;
}

int MViewEngine2::onPenMove(const POINT* pt) {
    if (MZoneList::onPenMove(pt, 0)) return 1;
    MZVPage* p = page_;
    if (!p || !inside(inner_, pt)) return 0;
    if (p->onPenMove(pt, 0) || tracker_.isEmpty()) return 1;
    tracker_.addSample(pt->x, pt->y);
    IViewServices& app = IViewServices::instance();
    const int T = threshold();
    if (app.dragMode()) {
        const int dx = p->penDown.x - pt->x, dy = p->penDown.y - pt->y;
        int mult = app.dragMultiplier();
        if (mult < 1 || mult > 5) mult = 1;
        const int y = p->scrollAtPenDown + mult * dy;
        app.setDragPosition(y);
        setScrollTop(y);
        const bool wide = pageIsWide(p);
        if (wide) setScrollLeft(penDownScrollX_ + dx);
        // One swipe per drag: once the slide runs, further moves only scroll.
        if (!p->localPage && !wide && std::abs(dx) > T && std::abs(dx) > std::abs(dy) && app.slideTarget() == 0) {
            if (MZoneListener* s = sink()) {
                s->sendCommand(cmd::kSlideNeighbour, dx >= 1 ? 1 : 0);
                const intptr_t neighbour = s->sendCommand(dx < 1 ? cmd::kPageStepForward : cmd::kPageStepBack, 0);
                if (neighbour != -1 && neighbour != 0) {
                    app.setSlideTarget(dx);
                    app.setSlideClip(&inner_);
                }
            }
        }
        requestRepaint();
        return 1;
    }
    // Drag mode off: the pen extends a text selection, and near the top or
    // bottom edge of the view the page scrolls along.
    const POINT pp = toPage(*pt);
    p->selection.w[6] = pp.x;
    p->selection.w[7] = pp.y;
    const RECT& v = p->getViewRect();
    if (pt->y > v.bottom - T)
        onCommand(cmd::kScrollDown, 0);
    else if (pt->y < v.top + T)
        onCommand(cmd::kScrollUp, 0);
    if (p->selection.w[4] >= 0 && p->selection.w[5] >= 0) {
        p->updateSelection();
        requestRepaint();
    }
    return 1;
}

int MViewEngine2::onPenUp(const POINT* pt) {
    IViewServices& app = IViewServices::instance();
    // The drag is over, whoever takes the pen: animated redraw may run again.
    app.setDragPosition(0);
    if (MZoneList::onPenUp(pt, 0)) return 1;
    MZVPage* p = page_;
    if (!p || !inside(inner_, pt)) return 0;
    if (p->onPenUp(pt, 0) || tracker_.isEmpty()) return 1;
    const POINT down = p->penDown;
    p->penDown = POINT{-1, -1};
    tracker_.addSample(pt->x, pt->y);
    const int T = threshold();
    if (std::abs(pt->x - down.x) <= T && std::abs(pt->y - down.y) <= T && tracker_.lastSampleTime() < 1000) {
        const POINT pp = toPage(*pt);
        const int i = p->findFocusableAt(pp);
        if (i >= 0 && i == p->focusIndex) {
            activateFocused(&pp);
        } else if (i >= 0 && p->regionAt(i)->getResource()) {
            MResource* old = p->getFocusedResource();
            p->focusIndex = i;
            focusLost(old);
            requestRepaint();
        }
    } else if (app.dragMode()) {
        tracker_.computeFlick(flick_);
        flick_.vx = 0;
        armTimer(kTimerFlick, 10);
    }
    tracker_.clear();
    return 1;
}
