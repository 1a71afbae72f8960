/*
 * Shows a full-window list of check boxes with an Ok and a Cancel key, and blocks in run until one
 * is chosen. Input moves the selection, flips checks or calls finish, which sets the flag the
 * modal loop waits on. Rectangles are worked out from the window's present size whenever they are
 * needed, so drawing and hit testing share one geometry. The selected row and the first visible
 * row are the state that ties scrolling, input and drawing together.
 */
#include "view/check_list_view.h"

#include <algorithm>

#include "platform/ui.h"
#include "render/drawer.h"
#include "render/font.h"
#include "view/chrome_paint.h"

namespace {

// The skin's menu group: 0/1 the selected row's gradients, 2 the normal
// fill, 4 selected text, 5 normal text, 8 separator (grid) pen.
constexpr int kMenus = skin_group::kPopupMenus;
namespace menu = skin_value::popup_menus;
constexpr int kPad = 4;

bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

MCheckListView::MCheckListView(platform::UiWindow& window, MFont* font, std::vector<CString> rows,
                               std::vector<int32_t> checked)
    : window_(window), font_(font), rows_(std::move(rows)), checks_(std::move(checked)) {
    // Rows without a given check start unchecked, and surplus checks are dropped. The rows are
    // capped only afterwards, so checks_ can be longer than rows_ but not shorter; an index valid
    // for rows_ is valid for both.
    checks_.resize(rows_.size(), 0);
    // Any non-zero value becomes 1.
    for (int32_t& c : checks_) c = c ? 1 : 0;
    if (rows_.size() > size_t(kMaxRows)) rows_.resize(size_t(kMaxRows));
}

// The inner block ends the overlay before the last invalidate, so that repaint is asked for
// without the list. done_ is not reset here, so use a fresh object for each run.
bool MCheckListView::run() {
    {
        MOverlayScope scope(this);
        window_.invalidate();
        window_.runModal([this] { return done_; });
    }
    window_.invalidate();
    return ok_;
}

// The first answer stands; later calls change nothing. The wake lets the modal loop test done_
// again without waiting for more input.
void MCheckListView::finish(bool ok) {
    if (done_) return;
    done_ = true;
    ok_ = ok;
    window_.wake();
}

int MCheckListView::rowHeight() const { return (font_ ? font_->getSize() : 14) + 8; }

// The bar sits at the bottom and the list gets the rest. A height of 320 with a font of 14 gives a
// bar of 24 pixels from 296 down and a list from 0 to 296. In a window lower than the bar the list
// is empty.
void MCheckListView::layout() {
    const int W = window_.width(), H = window_.height();
    const int barH = (font_ ? font_->getSize() : 14) + 10;
    bar_ = RECT{0, std::max(0, H - barH), W, H};
    list_ = RECT{0, 0, W, bar_.top};
}

// Counts whole rows only: 296 pixels at 22 each give 13. The minimum of 1 lets select scroll to a
// row even when none fits.
int MCheckListView::visibleRows() {
    layout();
    return std::max(1, (list_.bottom - list_.top) / rowHeight());
}

// A row scrolled out of view or past the end gets an empty rectangle, which no point lies inside.
RECT MCheckListView::rowRect(int i) {
    const int shown = visibleRows();
    if (i < first_ || i >= first_ + shown || i >= int(rows_.size())) return RECT{0, 0, 0, 0};
    const int top = list_.top + (i - first_) * rowHeight();
    return RECT{list_.left, top, list_.right, top + rowHeight()};
}

RECT MCheckListView::okRect() {
    layout();
    return RECT{bar_.left, bar_.top, bar_.left + (bar_.right - bar_.left) / 2, bar_.bottom};
}

// Starts at the same middle as the Ok half, so the two neither overlap nor leave a gap; with an
// odd width this one is a pixel wider.
RECT MCheckListView::cancelRect() {
    layout();
    return RECT{bar_.left + (bar_.right - bar_.left) / 2, bar_.top, bar_.right, bar_.bottom};
}

// Clamps the index, so the arrow keys stop at the ends, then scrolls just far enough. With 13 rows
// shown from row 0, selecting row 13 makes row 1 the first.
void MCheckListView::select(int i) {
    const int n = int(rows_.size());
    if (n < 1) return;
    selected_ = std::clamp(i, 0, n - 1);
    const int shown = visibleRows();
    if (selected_ < first_) first_ = selected_;
    if (selected_ >= first_ + shown) first_ = selected_ - shown + 1;
}

// The range check also covers an empty list, where selected_ names no row.
void MCheckListView::toggle(int i) {
    if (i >= 0 && i < int(rows_.size())) checks_[size_t(i)] = checks_[size_t(i)] ? 0 : 1;
}

// Gives -1 for a point on the bar or below the last row.
int MCheckListView::rowAt(int x, int y) {
    for (int i = first_; i < first_ + visibleRows() && i < int(rows_.size()); ++i)
        if (inside(rowRect(i), x, y)) return i;
    return -1;
}

// Input that arrives after the answer is ignored, so the checks stay as they were when finish was
// called.
void MCheckListView::onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    using namespace platform;
    if (done_) return;
    layout();
    const int x = pointParamX(lParam), y = pointParamY(lParam);
    switch (msg) {
    case WM_KEYDOWN:
        switch (int(wParam)) {
        case VK_UP: select(selected_ - 1); break;
        case VK_DOWN: select(selected_ + 1); break;
        case VK_RETURN:
        case VK_KEY_5: toggle(selected_); break;
        case VK_SOFT_LEFT: finish(true); break;
        case VK_SOFT_RIGHT:
        case VK_ESCAPE:
        case VK_BACK: finish(false); break;
        default: return;
        }
        window_.invalidate();
        return;
    case WM_LBUTTONDOWN:
    // A second quick tap arrives as a double click; handling it as a press makes it toggle the row
    // again.
    case WM_LBUTTONDBLCLK:
        pressedRow_ = rowAt(x, y);
        // 0 is Ok, 1 is Cancel and -1 neither.
        pressedKey_ = inside(okRect(), x, y) ? 0 : inside(cancelRect(), x, y) ? 1 : -1;
        if (pressedRow_ >= 0) select(pressedRow_);
        window_.invalidate();
        return;
    case WM_LBUTTONUP:
        // A row or key acts only if the pen is lifted where it went down, so sliding off cancels
        // the press.
        if (pressedRow_ >= 0 && rowAt(x, y) == pressedRow_) toggle(pressedRow_);
        if (pressedKey_ == 0 && inside(okRect(), x, y)) finish(true);
        if (pressedKey_ == 1 && inside(cancelRect(), x, y)) finish(false);
        // Forgotten after each release, so a release without its own press does nothing.
        pressedRow_ = pressedKey_ = -1;
        window_.invalidate();
        return;
    default: return;
    }
}

void MCheckListView::draw(MDrawer* d) {
    if (!d || done_) return;
    layout();
    // The list is laid out in window pixels, so it draws at 100 percent; the caller's zoom is
    // saved here and put back at the end.
    const int zn = d->getZoomNum(), zd = d->getZoomDen();
    d->setZoom(100, 100);
    const uint32_t grid = chrome::colour(kMenus, menu::kSeparatorPen), ink = chrome::colour(kMenus, menu::kNormalText),
                   lit = chrome::colour(kMenus, menu::kSelectedText);
    d->fillRectColor(list_, chrome::colour(kMenus, menu::kNormalUpper));
    if (font_) d->setFont(font_);
    // A row height of 22 gives a box of 10 pixels; small fonts still get 6.
    const int h = rowHeight(), box = std::max(6, h - 12);
    for (int i = first_; i < first_ + visibleRows() && i < int(rows_.size()); ++i) {
        const RECT r = rowRect(i);
        const bool sel = i == selected_;
        if (sel)
            d->fillGradientV(RECT{r.left, r.top, r.right, r.bottom - 1}, chrome::brush(kMenus, menu::kSelectedUpper));
        chrome::hline(d, r.left, r.right, r.bottom - 1, grid);
        const uint32_t text = sel ? lit : ink;
        // The check box: a frame, filled inside when checked.
        const RECT b{r.left + kPad, r.top + (h - box) / 2, r.left + kPad + box, r.top + (h - box) / 2 + box};
        // The whole box is filled in the text colour and its inside painted over, which leaves a
        // frame one pixel wide.
        d->fillRectColor(b, text);
        d->fillRectColor(RECT{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1},
                         chrome::colour(kMenus, menu::kNormalUpper));
        // The mark is inset by 3 on each side, so a box of 10 gets a square of 4.
        if (checks_[size_t(i)]) d->fillRectColor(RECT{b.left + 3, b.top + 3, b.right - 3, b.bottom - 3}, text);
        d->setTextColor(text);
        const CString& label = rows_[size_t(i)];
        // At most 512 characters of a label are passed on for drawing.
        d->drawTextLen(label.GetString(), std::min(label.GetLength(), 512),
                       RECT{b.right + kPad, r.top, r.right - kPad, r.bottom - 1},
                       platform::DT_SINGLELINE | platform::DT_VCENTER);
    }
    // The soft keys' bar.
    chrome::fillTwoTone(d, bar_, chrome::kBars, 0, 1);
    d->setTextColor(chrome::colour(chrome::kBars, 5));
    d->drawText(u"Ok", okRect(), platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_CENTER);
    d->drawText(u"Cancel", cancelRect(), platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_CENTER);
    d->setZoom(zn, zd);
}
