/*
 * Asks the user a question and waits for the answer. run() adds the box to a shared list, shows it
 * as an overlay and keeps the window's modal loop going until finish() sets done_. Keys, taps and
 * cancelAll() all end in finish(), where the first answer stands. layout() works out the
 * rectangles once, on first need, and onInput() and draw() both read them, so a tap lands on what
 * was painted.
 */
#include "view/choice_box_view.h"

#include <algorithm>

#include "platform/ui.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/skin.h"

namespace {

// The boxes now inside run(), outermost first. The list does not own them: run() adds its box and
// takes it out again before it returns.
std::vector<MChoiceBoxView*>& boxes() {
    static std::vector<MChoiceBoxView*> list;
    return list;
}

// The drawer takes 0x00RRGGBB (0xFFFFFFFF means "no colour", so opaque white
// would draw nothing).
uint32_t opaque(uint32_t rgb) { return rgb & 0xFFFFFFu; }

// (group, value) of the current skin, or the fallback before any skin.
uint32_t skinColour(int group, int index, uint32_t fallback, bool second = false) {
    auto skin = MSkin::current();
    if (!skin || skin->group(group).size() <= size_t(index)) return fallback;
    return second ? skin->colour2(group, index) : skin->colour(group, index);
}

constexpr int kMaxMessage = 4096;  // characters of a message shown
constexpr int kPad = 6;

}  // namespace

MChoiceBoxView::MChoiceBoxView(platform::UiWindow& window, MFont* font, const CString& title, const CString& message,
                               std::vector<CString> buttons)
    : window_(window), font_(font), title_(title), message_(message.Left(kMaxMessage)), buttons_(std::move(buttons)) {
    // At least one button must exist: onInput() takes the selection modulo the button count, which
    // would otherwise divide by zero.
    if (buttons_.empty()) buttons_.push_back(CString(u"OK"));
}

// finish() itself leaves the list alone, so it does not change under this loop; each run() removes
// its own entry later.
void MChoiceBoxView::cancelAll() {
    for (MChoiceBoxView* b : boxes()) b->finish(-1);
}

// The first answer wins: if button 1 was pressed and cancelAll() comes before the loop has ended,
// answer_ stays 1. The wake-up makes the modal loop look at done_ without waiting for further
// input.
void MChoiceBoxView::finish(int answer) {
    if (done_) return;
    done_ = true;
    answer_ = answer;
    window_.wake();
}

// done_ is never cleared, so a box object serves for one run. answer_ starts at -1, which is also
// the result if the loop ends without finish().
int MChoiceBoxView::run() {
    boxes().push_back(this);
    {
        // The inner block ends the overlay before the last invalidate(), so that repaint shows the
        // view without the box.
        MOverlayScope scope(this);
        window_.invalidate();
        window_.runModal([this] { return done_; });
    }
    auto& l = boxes();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    window_.invalidate();
    return answer_;
}

void MChoiceBoxView::layout() {
    if (laidOut_) return;
    laidOut_ = true;
    const int W = window_.width(), H = window_.height();
    const int fs = font_ ? font_->getSize() : 14;
    // For a window 240 wide the box is 224, its left edge is at 8 and inner is 212.
    const int width = std::max(40, W - 16);
    const int inner = width - 2 * kPad;
    // The message, wrapped at the box's width, as many lines as the screen
    // holds. A line break starts a new line; a line holding a tab is not
    // wrapped: its two parts are drawn in the two halves of the box.
    lines_.clear();
    const int maxLines = std::max(1, H / (fs + 2));
    int start = 0;
    const int n = message_.GetLength();
    while (start <= n && int(lines_.size()) < maxLines && font_) {
        int end = message_.Find(u'\n', start);
        if (end < 0) end = n;
        CString para = message_.Mid(start, end - start);
        para.Remove(u'\r');
        start = end + 1;
        if (para.Find(u'\t') >= 0 || para.IsEmpty()) {
            // A blank line between two others is kept, but an empty end is not: "a\n\nb" gives
            // three lines, "a\n" gives one.
            if (!para.IsEmpty() || end < n) lines_.push_back(para);
            continue;
        }
        const char16_t* text = para.GetString();
        int pos = 0;
        const int len = para.GetLength();
        while (pos < len && int(lines_.size()) < maxLines) {
            int w = inner;
            int count = font_->getTextFit(&w, text + pos, len - pos, true);
            // At least one character is taken each time, so pos moves on even where the width does
            // not hold a single one.
            if (count < 1) count = 1;
            lines_.push_back(CString(text + pos, count));
            pos += count;
        }
    }
    // Buttons side by side when they fit, else one a row.
    const int bh = fs + 8;
    std::vector<int> widths;
    int total = 0;
    for (const CString& b : buttons_) {
        SIZE s{0, 0};
        if (font_) font_->getStringWidth(&s, b.GetString(), b.GetLength());
        widths.push_back(std::min<int>(inner, s.cx + 16));
        // total counts a gap after the last button too, hence total - kPad below. Widths 60 and 80
        // give 152, so the row takes 146, fits in 212 and starts at 8 + (224 - 146) / 2 = 47.
        total += widths.back() + kPad;
    }
    const bool row = total - kPad <= inner;
    const int titleH = title_.IsEmpty() ? 0 : fs + 6;
    const int textH = int(lines_.size()) * (fs + 2);
    const int buttonsH = row ? bh : int(buttons_.size()) * (bh + 3);
    const int height = titleH + kPad + textH + kPad + buttonsH + kPad;
    const int left = (W - width) / 2;
    // A box taller than the window starts at 0 and runs off the bottom, which keeps the title and
    // the first lines in view.
    const int top = std::max(0, (H - height) / 2);
    box_ = RECT{left, top, left + width, top + height};
    buttonRects_.clear();
    int y = top + titleH + kPad + textH + kPad;
    if (row) {
        int x = left + (width - (total - kPad)) / 2;
        for (int w : widths) {
            buttonRects_.push_back(RECT{x, y, x + w, y + bh});
            x += w + kPad;
        }
    } else {
        for (size_t i = 0; i < buttons_.size(); ++i) {
            buttonRects_.push_back(RECT{left + kPad, y, left + width - kPad, y + bh});
            y += bh + 3;
        }
    }
}

RECT MChoiceBoxView::boxRect() {
    layout();
    return box_;
}

std::vector<RECT> MChoiceBoxView::buttonRects() {
    layout();
    return buttonRects_;
}

void MChoiceBoxView::onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    using namespace platform;
    if (done_) return;
    layout();
    const int n = int(buttons_.size());
    const int x = pointParamX(lParam), y = pointParamY(lParam);
    auto at = [&]() {
        for (int i = 0; i < n; ++i) {
            const RECT& r = buttonRects_[size_t(i)];
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
        }
        return -1;
    };
    switch (msg) {
    case WM_KEYDOWN:
        switch (int(wParam)) {
        case VK_LEFT:
        case VK_UP:
        // Adding n - 1 steps back without going negative: with three buttons, 0 becomes (0 + 2) %
        // 3 = 2, the last.
        case '2': selected_ = (selected_ + n - 1) % n; break;
        case VK_RIGHT:
        case VK_DOWN:
        case '8': selected_ = (selected_ + 1) % n; break;
        case VK_RETURN:
        case 0x35:
        case VK_F1: finish(selected_); break;
        case VK_F2:
        case VK_ESCAPE:
        case VK_BACK: finish(-1); break;
        default: return;
        }
        window_.invalidate();
        return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        pressed_ = at();
        if (pressed_ >= 0) selected_ = pressed_;
        window_.invalidate();
        return;
    case WM_LBUTTONUP:
        // Only a release on the button first pressed answers; sliding off before letting go drops
        // the press.
        if (pressed_ >= 0 && at() == pressed_) finish(pressed_);
        pressed_ = -1;
        return;
    default: return;
    }
}

void MChoiceBoxView::draw(MDrawer* d) {
    if (!d || done_) return;
    layout();
    const int zn = d->getZoomNum(), zd = d->getZoomDen();
    // The rectangles are in window pixels, so the zoom is set to 100 percent for the box and put
    // back at the end.
    d->setZoom(100, 100);
    const uint32_t frame = opaque(skinColour(0x10, 8, 0xA0A0A0));
    const uint32_t fill = opaque(skinColour(0x10, 2, 0xF4F4F4));
    const uint32_t ink = opaque(skinColour(0x10, 5, 0x111111));
    d->fillRectColor(box_, frame);
    d->fillRectColor(RECT{box_.left + 1, box_.top + 1, box_.right - 1, box_.bottom - 1}, fill);
    const int fs = font_ ? font_->getSize() : 14;
    int y = box_.top;
    if (font_) d->setFont(font_);
    if (!title_.IsEmpty()) {
        MBrush bar;
        bar.setGradient(opaque(skinColour(0x09, 0, 0x3366CC)), opaque(skinColour(0x09, 0, 0x2255BB, true)), true);
        const RECT t{box_.left + 1, box_.top + 1, box_.right - 1, box_.top + fs + 6};
        d->fillGradientV(t, bar);
        d->setTextColor(opaque(skinColour(0x09, 4, 0xFFFFFF)));
        d->drawTextLen(title_.GetString(), title_.GetLength(), RECT{t.left + kPad, t.top, t.right - kPad, t.bottom},
                       platform::DT_SINGLELINE | platform::DT_VCENTER);
        // t.bottom lies fs + 6 under the box's top, the same titleH that layout() reserved. The
        // steps here and there must stay equal or the text would run into the buttons.
        y = t.bottom;
    }
    y += kPad;
    d->setTextColor(ink);
    const int middle = (box_.left + box_.right) / 2;
    for (const CString& line : lines_) {
        const int tab = line.Find(u'\t');
        const CString first = tab < 0 ? line : line.Left(tab);
        d->drawTextLen(first.GetString(), first.GetLength(),
                       RECT{box_.left + kPad, y, tab < 0 ? box_.right - kPad : middle, y + fs + 2},
                       platform::DT_SINGLELINE);
        if (tab >= 0) {
            const CString second = line.Mid(tab + 1);
            d->drawTextLen(second.GetString(), second.GetLength(), RECT{middle, y, box_.right - kPad, y + fs + 2},
                           platform::DT_SINGLELINE);
        }
        y += fs + 2;
    }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const RECT& r = buttonRects_[i];
        // Tops never decrease along the list, so the buttons after this one lie below the window
        // as well.
        if (r.top >= window_.height()) break;
        const bool lit = int(i) == selected_;
        d->fillRectColor(r, frame);
        const RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        if (lit) {
            MBrush g;
            g.setGradient(opaque(skinColour(0x10, 0, 0x3366CC)), opaque(skinColour(0x10, 0, 0x2255BB, true)), true);
            d->fillGradientV(in, g);
        } else {
            d->fillRectColor(in, opaque(skinColour(0x10, 3, 0xE6E6E6)));
        }
        d->setTextColor(lit ? opaque(skinColour(0x10, 4, 0xFFFFFF)) : ink);
        d->drawTextLen(buttons_[i].GetString(), buttons_[i].GetLength(), in,
                       platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_CENTER);
    }
    d->setZoom(zn, zd);
}
