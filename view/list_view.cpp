/*
 * Runs a scrolling column of rows and, built on it, the pop-up list of open windows. A pen press
 * starts the drag tracker, moves shift scrollY_ once the tracker has settled on an axis, and the
 * lift hands the speed to a timer whose ticks keep scrolling. Rows note which part of them was
 * pressed and turn the lift into a command. For the window list, rebuild() must run before the
 * panel is placed and shown, because it creates the rows and measures panelHeight_, which
 * setRect() uses.
 */
#include "view/list_view.h"

#include <algorithm>
#include <cmath>

#include "platform/command_ids.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "view/chrome_paint.h"
#include "view/view_engine.h"

using platform::DT_CENTER;
using platform::DT_SINGLELINE;
using platform::DT_VCENTER;
using platform::DT_WORD_ELLIPSIS;

namespace {

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }
bool inside(const RECT& r, const POINT* p) {
    return p && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}

// The window list's skin values (group 0x04): 2 the row pen, 3 the text,
// 4 the highlighted row, 7 its text; the "New window" button's normal set
// 1 (fill), 2 (pens), 3 (text), and its highlight set 5, 6, 7.
constexpr int kRowPen = 2, kText = 3, kHighlight = 4, kHighlightText = 7;

}  // namespace

// ---- MListView

MListView::MListView() { setDockSide(kFill); }

// The ticker holds a bare pointer to this view, so a timer still armed after destruction would
// call into freed memory.
MListView::~MListView() { ITimer::kill(&ticker_); }

void MListView::layoutContent(const RECT* content) {
    if (content) MFullVerLayouter(this).layout(content);
}

// Stacks the rows' preferred heights, counting a negative one as 0, and starts scrolled to the
// end: rows of 200 in a view of 150 give scrollY_ 50, so the last row is in sight. The rectangle
// must not be null.
void MListView::setClientRect(const RECT* r) {
    int total = 0;
    for (MBarWidget* w : widgets_) {
        SIZE s;
        w->getPreferredSize(&s);
        total += std::max(int(s.cy), 0);
    }
    content_ = RECT{0, 0, width(*r), total};
    const int vh = height(*r);
    scrollY_ = total > vh ? total - vh : 0;
}

void MListView::hide() { setState(0); }

bool MListView::onPenDown(const POINT* pt) {
    if (!inView(pt)) {
        hide();
        IViewServices::instance().clearInputState();
        return false;
    }
    tracker_.clear();
    tracker_.begin(pt->x, pt->y);
    // A touch stops a list that is still gliding before the new drag begins.
    flick_.reset();
    ITimer::kill(&ticker_);
    return MContainerView::onPenDown(pt);
}

bool MListView::onPenMove(const POINT* pt) {
    if (!inView(pt)) {
        // Leaving the view ends the drag for good: later moves find the tracker empty and do
        // nothing until the next press.
        tracker_.clear();
        return false;
    }
    if (tracker_.isEmpty()) return true;
    MContainerView::onPenMove(pt);
    // Samples are fed in only when the rows overflow the view, since a list that fits has nowhere
    // to scroll.
    if (height(content_) > height(view_)) tracker_.addSample(pt->x, pt->y);
    if (tracker_.axis() != DragTracker::kUndecided) {
        // The gesture is now a drag, not a tap. Clearing the press also clears a window row's own
        // press flags, so lifting the pen over it sends no command.
        for (MBarWidget* w : widgets_) w->setPressed(0);
        pressed_ = nullptr;
        setScrollY(scrollY_ - tracker_.getDelta().y);
        invalidate(true);
    }
    return true;
}

bool MListView::onPenUp(const POINT* pt) {
    if (!inView(pt)) {
        tracker_.clear();
        hide();
        return false;
    }
    if (!tracker_.isEmpty() && tracker_.axis() != DragTracker::kUndecided) {
        // The speed is worked out from the tracker, so this must come before the clear below.
        tracker_.computeFlick(flick_);
        ITimer::set(&ticker_, kTimerFlickMs);
    }
    tracker_.clear();
    return MContainerView::onPenUp(pt);
}

int MListView::onFlickTick() {
    if (flick_.isZero()) return 0;
    // The fraction is dropped toward zero, so a speed of 3.7 moves 3 and -3.7 moves -3. A false
    // result is taken as having reached an end, and the flick stops there.
    const bool more = setScrollY(scrollY_ + int(std::trunc(flick_.vy)));
    int going = flick_.step();
    if (!more) {
        flick_.reset();
        going = 0;
    }
    invalidate(true);
    return going;
}

// Leaves a fully visible row alone; otherwise it lines the row up with the edge the selection is
// moving toward. For a row at 100 to 130 in a view 60 high, moving down scrolls to 70 and moving
// up to 100.
void MListView::scrollIntoView(int i, bool down) {
    MBarWidget* w = getChild(i);
    const int vh = height(view_);
    if (!w || height(content_) <= vh) return;
    const RECT& r = w->getRect();
    if (r.top >= scrollY_ && r.bottom <= scrollY_ + vh) return;
    setScrollY(down ? r.bottom - vh : r.top);
}

void MListView::moveSelection(bool down) {
    const int n = getChildCount();
    if (n == 0) return;
    int i = getSelectedIndex();
    // At most n steps, so a list without enabled rows cannot loop forever.
    for (int tries = 0; tries < n; ++tries) {
        i += down ? 1 : -1;
        if (i >= n) {
            i = 0;
            setScrollY(0);
        } else if (i < 0) {
            i = n - 1;
            setScrollY(height(content_));
        }
        if (getChild(i)->enabled()) break;
    }
    clearSelection();
    setSelected(i, 1);
    scrollIntoView(i, down);
    invalidate(true);
}

intptr_t MListView::onCommand(int id, intptr_t arg) {
    if (id == cmd::kKeyPress && state(0, 0)) {
        if (arg == VK_RETURN) {
            if (MBarWidget* w = getChild(getSelectedIndex())) {
                // The click may rebuild the list and release its rows, so a reference keeps this
                // one alive until the call returns. activate() runs only when onItemClicked()
                // declines.
                w->addRef();
                if (!onItemClicked(w)) w->activate();
                w->release();
            }
            invalidate(false);
            return 1;
        }
        if (arg == VK_UP || arg == VK_DOWN) {
            moveSelection(arg == VK_DOWN);
            return 1;
        }
        return -1;
    }
    // A list is not a bar: published bar items are not for it.
    return -1;
}

// ---- window rows

MWindowListItem::MWindowListItem(MWindowListView* owner, const CString& caption, int index, bool current)
    : MBarWidget(caption.c_str(), nullptr, cmd::kActivateWindowBase + index),
      owner_(owner),
      current_(current ? 1 : 0),
      index_(index) {
    font_ = IViewServices::instance().defaultFont();
}

// Both squares take the row's height as their side: a row from 0 to 200 across and 30 high gets
// its mark at 0 to 30 and its close square at 170 to 200.
void MWindowListItem::moveTo(const RECT* rect) {
    if (!rect) return;
    rect_ = *rect;
    const int h = height(rect_);
    mark_ = RECT{rect_.left, rect_.top, rect_.left + h, rect_.bottom};
    close_ = RECT{rect_.right - h, rect_.top, rect_.right, rect_.bottom};
}

SIZE* MWindowListItem::getPreferredSize(SIZE* out) {
    *out = SIZE{-1, 2 * (font_ ? font_->getSize() : 14)};
    return out;
}

void MWindowListItem::setPressed(uint8_t p) {
    MBarWidget::setPressed(p);
    if (!p) closePress_ = rowPress_ = 0;
}

// A press belongs either to the close square or to the rest of the row, never both; onPenUp() acts
// on whichever flag is still set.
bool MWindowListItem::onPenDown(const POINT* pt) {
    pressed_ = 1;
    const bool onClose = inside(close_, pt);
    closePress_ = onClose ? 1 : 0;
    rowPress_ = onClose ? 0 : 1;
    return true;
}

// Sliding from one part to the other cancels the press, and sliding back does not restore it. Only
// the close press needs a repaint here, as it selects the mark's image.
bool MWindowListItem::onPenMove(const POINT* pt) {
    const bool onClose = inside(close_, pt);
    if (onClose) rowPress_ = 0;
    if (!onClose && closePress_) {
        closePress_ = 0;
        if (owner_) owner_->invalidate(true);
    }
    return true;
}

bool MWindowListItem::onPenUp(const POINT* pt) {
    IUIApp& app = IUIApp::instance();
    if (closePress_ && inside(close_, pt)) {
        // The close is posted ahead of the menu command, whose handling rebuilds the list, so that
        // the new rows reflect the windows left.
        app.postCommand(cmd::kCloseWindowBase + index_, 0, nullptr);
        app.postCommand(cmd::kWindowMenu, 0, nullptr);
        return true;
    }
    if (rowPress_) {
        // The current window needs no switch, so tapping its row just puts the list away.
        if (current_) {
            if (owner_) owner_->setState(0);
        } else {
            app.sendCommand(cmd::kActivateWindowBase + index_, 0, nullptr);
        }
        return true;
    }
    return false;
}

bool MWindowListItem::onPenLeave() {
    pressed_ = closePress_ = rowPress_ = 0;
    return false;
}

void MWindowListItem::draw(MDrawer* d, bool active) {
    // Without both close images the row draws nothing at all, not even its caption.
    if (!d || !owner_ || !owner_->closeMark() || !owner_->closePressedMark()) return;
    const bool lit = pressed_ || selected_ || active;
    if (lit) {
        const MBrush b = chrome::brush(chrome::kWindowList, kHighlight);
        d->fillWithBrush(rect_, &b);
    }
    chrome::hline(d, rect_.left, rect_.right, rect_.bottom - 1, chrome::colour(chrome::kWindowList, kRowPen));
    d->drawImageAligned(closePress_ ? owner_->closePressedMark() : owner_->closeMark(), close_, 16 | 32, 255);
    if (current_ && owner_->currentMark()) d->drawImageAligned(owner_->currentMark(), mark_, 16 | 32, 255);
    // With a row 200 wide and 30 high the caption runs from 33 to 160: 3 past the mark, and a
    // third of the height short of the close square.
    const RECT text{mark_.right + 3, rect_.top, close_.left - height(rect_) / 3, rect_.bottom};
    if (text.right <= text.left || text_.IsEmpty()) return;
    d->setFont(font_);
    d->setTextColor(chrome::colour(chrome::kWindowList, lit ? kHighlightText : kText));
    d->drawText(text_.c_str(), text, DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS);
}

MWindowListWidget::MWindowListWidget() : MBarWidget(u"New window", nullptr, cmd::kAddWindow) { updateFont(); }

void MWindowListWidget::updateFont() { font_ = IViewServices::instance().defaultFont(); }

void MWindowListWidget::draw(MDrawer* d, bool active) {
    if (!d) return;
    const bool lit = pressed_ || selected_ || active;
    const int fill = lit ? 5 : 1, pen = lit ? 6 : 2, text = lit ? 7 : 3;
    if (lit) {
        const MBrush b = chrome::brush(chrome::kWindowList, kHighlight);
        d->fillWithBrush(rect_, &b);
    }
    // The button is inset by a sixth on each side: a row of 180 by 30 leaves a button of 120 by
    // 20. Its two frames lie just outside the fill.
    const int dx = width(rect_) / 6, dy = height(rect_) / 6;
    const RECT button{rect_.left + dx, rect_.top + dy, rect_.right - dx, rect_.bottom - dy};
    if (button.right <= button.left || button.bottom <= button.top) return;
    const MBrush b = chrome::brush(chrome::kWindowList, fill);
    d->fillWithBrush(button, &b);
    d->setPenColor(chrome::colour(chrome::kWindowList, pen));
    d->frameRect(RECT{button.left - 1, button.top - 1, button.right + 1, button.bottom + 1}, 0);
    d->frameRect(RECT{button.left - 2, button.top - 2, button.right + 2, button.bottom + 2}, 1);
    d->setFont(font_);
    d->setTextColor(chrome::colour(chrome::kWindowList, text));
    d->drawText(text_.c_str(), button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ---- MWindowListView

MWindowListView::MWindowListView() {
    const RECT none{-1, -1, -1, -1};
    moveTo(&none);
    loadImages();
    state_ = 0;
}

MWindowListView::~MWindowListView() {
    if (softKeyBar_) softKeyBar_->release();
}

void MWindowListView::setSoftKeyBar(MContainerView* bar) {
    // The new reference is taken before the old one is dropped, so setting the same bar again
    // cannot free it.
    if (bar) bar->addRef();
    if (softKeyBar_) softKeyBar_->release();
    softKeyBar_ = bar;
}

void MWindowListView::loadImages() {
    close_ = loadUiImage(4);
    closePressed_ = loadUiImage(5);
    currentMark_ = loadUiImage(6);
}

// The panel grows upward from the soft-key bar's top, or from the rectangle's bottom when the bar
// is not shown. With a rectangle from 0 to 300, the bar at 280 and rows of 90, it spans 190 to
// 280; rows of 400 stop at 0 and scroll.
void MWindowListView::setRect(const RECT* rect, int) {
    if (!rect) return;
    int bottom = rect->bottom;
    if (softKeyBar_ && softKeyBar_->state(0, 0)) bottom = softKeyBar_->viewRect().top;
    const int top = std::max(rect->top, bottom - panelHeight_);
    const RECT r{rect->left, top, rect->right, std::max(bottom, top)};
    moveTo(&r);
}

// Keeps the bar's window button in step with the list, and drops any drag so that it cannot carry
// over into the next showing.
void MWindowListView::setState(uint8_t s) {
    if (softKeyBar_) {
        const int i = softKeyBar_->findChild(nullptr, cmd::kWindowMenu);
        if (i >= 0) {
            softKeyBar_->setSelected(i, s);
            softKeyBar_->invalidate(false);
        }
    }
    tracker_.clear();
    state_ = s;
    IViewServices::instance().repaint(false);
}

bool MWindowListView::onPenDown(const POINT* pt) {
    // A row draws highlighted while selected, so the key selection is cleared to leave just the
    // pressed row lit.
    if (inView(pt)) clearSelection();
    return MListView::onPenDown(pt);
}

void MWindowListView::rebuild() {
    tracker_.clear();
    releaseChildren();
    scrollY_ = 0;
    IViewServices& app = IViewServices::instance();
    const int n = app.windowCount();
    // A single window gets no row of its own, leaving "New window" alone. Captions count from 1,
    // while the rows' commands use the index from 0.
    if (n >= 2) {
        const int current = app.currentWindowIndex();
        for (int i = 0; i < n; ++i) {
            CString caption;
            caption.Format(u"%d.%s", i + 1, app.windowTitle(i));
            addChild(new MWindowListItem(this, caption, i, i == current));
        }
    }
    addChild(new MWindowListWidget);
    // The last row starts out selected, so Return right after opening acts on "New window".
    setSelected(getChildCount() - 1, 1);
    panelHeight_ = 0;
    for (MBarWidget* w : widgets_) {
        SIZE s;
        w->getPreferredSize(&s);
        panelHeight_ += std::max(int(s.cy), 0);
    }
    setDirty();
}

intptr_t MWindowListView::onCommand(int id, intptr_t arg) {
    if (id == cmd::kWindowMenu) {
        // Rebuilding first means the list appears with the present windows and a matching
        // panelHeight_.
        rebuild();
        setState(1);
        return 1;
    }
    if (id == cmd::kSkinChanged) {
        loadImages();
        invalidate(false);
        return -1;
    }
    return MListView::onCommand(id, arg);
}
