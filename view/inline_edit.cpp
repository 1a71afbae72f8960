/*
 * Keeps, edits, lays out and draws the text of an edit box. Keys, typed units and setText() all
 * change the text through replaceRange(), which ends in changed(): the layout is dropped, the
 * caret scrolled into view and the owner told. Positions are UTF-16 units; the selection runs
 * between anchor_ and caret_, in either order. layout() builds lines_ and the drawn text mask_
 * when they are next needed, and mask_ is as long as the text, so one position fits both.
 */
#include "view/inline_edit.h"

#include <algorithm>

#include "platform/command_ids.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/skin.h"

namespace {

// A character beyond U+FFFF takes two units, a high one and then a low one; the edit must not put
// the caret or a cut between them.
bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The edit colours of the current skin: text on the edit background.
void editColours(uint32_t* text, uint32_t* fill) {
    *text = 0x000000;
    *fill = 0xFFFFFF;
    // Without a skin the black on white set above stands.
    if (auto skin = MSkin::current()) {
        *text = skin->colour(skin_group::kPageText, skin_value::page_text::kPageText);
        *fill = skin->colour(skin_group::kControls, skin_value::controls::kEditBackground);
    }
}

}  // namespace

// The longest length up to max that leaves surrogate pairs whole: for "a" and a pair (3 units),
// max 2 gives 1. Once max is below the size, text[max] is in range.
int cutWithoutSplit(std::u16string_view text, int max) {
    if (max <= 0) return 0;
    if (size_t(max) >= text.size()) return int(text.size());
    return isLow(text[size_t(max)]) && isHigh(text[size_t(max) - 1]) ? max - 1 : max;
}

// ---- the text

void CCEdit::create(MFont* font, const CString& text, const RECT& rect, bool password, int maxLength, bool multiLine) {
    font_ = font;
    password_ = password;
    multiLine_ = multiLine;
    maxLength_ = maxLength < 1 ? kDefaultMaxLength : maxLength;
    text_ = CString(text.view().substr(0, size_t(cutWithoutSplit(text.view(), maxLength_))));
    rect_ = rect;
    visible_ = true;
    pendingHigh_ = 0;
    composition_ = CString();
    scrollX_ = scrollY_ = 0;
    laidOut_ = false;
    // Selects the whole text, caret at its end. This comes after laidOut_ is cleared, because
    // setSel() scrolls and so lays out. The text was set directly, so onChange_ is not called.
    setSel(0, text_.GetLength());
}

void CCEdit::createAt(const RECT& rect) {
    // Only the width affects where lines break, so a box that merely moves or changes height keeps
    // its layout.
    if (rect.right - rect.left != rect_.right - rect_.left) laidOut_ = false;
    rect_ = rect;
    visible_ = true;
}

void CCEdit::setText(const CString& text) {
    // An equal text leaves caret and selection alone and reports no change, so an onChange_ that
    // sets the same text again does not loop.
    if (text == text_) return;
    replaceRange(0, text_.GetLength(), text.view());
}

void CCEdit::getSel(int* start, int* end) const {
    if (start) *start = std::min(anchor_, caret_);
    if (end) *end = std::max(anchor_, caret_);
}

void CCEdit::setSel(int start, int end) {
    const int n = text_.GetLength();
    // Brings a position into the text and, if it falls inside a surrogate pair, back to the front
    // of it: 2 becomes 1 in "a" plus a pair.
    auto fit = [&](int p) {
        p = std::clamp(p, 0, n);
        return p > 0 && p < n && isLow(text_[p]) && isHigh(text_[p - 1]) ? p - 1 : p;
    };
    anchor_ = fit(start);
    caret_ = fit(end);
    scrollToCaret();
}

void CCEdit::insertText(const CString& text) {
    int from, to;
    getSel(&from, &to);
    // What would land past the max length is dropped before it is put in,
    // so a text of any size costs no more than the limit.
    std::u16string_view add = text.view();
    // The room is counted from the start of the selection, not from the text's length: with a
    // limit of 5 and the caret at 2, up to 3 units go in, and replaceRange() then cuts what they
    // push past the limit.
    add = add.substr(0, size_t(cutWithoutSplit(add, std::max(0, maxLength_ - from))));
    replaceRange(from, to, add);
}

// Copies the selected text out and leaves the edit as it is; the result tells whether anything was
// selected. out may be null.
bool CCEdit::replaceText(CString* out) const {
    int from, to;
    getSel(&from, &to);
    if (out) *out = text_.Mid(from, to - from);
    return to > from;
}

void CCEdit::replaceRange(int from, int to, std::u16string_view with) {
    std::u16string& s = text_.str();
    s.replace(size_t(from), size_t(to - from), with);
    caret_ = anchor_ = from + int(with.size());
    // The text put in may have joined a surrogate pair with its neighbour.
    if (caret_ > 0 && caret_ < text_.GetLength() && isLow(text_[caret_]) && isHigh(text_[caret_ - 1]))
        caret_ = anchor_ = caret_ + 1;
    if (text_.GetLength() > maxLength_) {
        s.resize(size_t(cutWithoutSplit(s, maxLength_)));
        caret_ = anchor_ = text_.GetLength();
    }
    changed();
}

void CCEdit::changed() {
    // The layout is dropped first, as scrollToCaret() measures with it. The callback comes last,
    // when caret and scroll position already fit the new text; a control id of 0 gets no call.
    laidOut_ = false;
    scrollToCaret();
    if (controlId_ && onChange_) onChange_(text_, controlId_);
}

// A surrogate pair or a "\r\n" counts as one step: in "a\r\nb", position 3 goes back to 1, and
// nextPos() takes 1 to 3.
int CCEdit::prevPos(int pos) const {
    if (pos <= 0) return 0;
    --pos;
    if (pos > 0 && ((isLow(text_[pos]) && isHigh(text_[pos - 1])) || (text_[pos] == u'\n' && text_[pos - 1] == u'\r')))
        --pos;
    return pos;
}

int CCEdit::nextPos(int pos) const {
    const int n = text_.GetLength();
    if (pos >= n) return n;
    ++pos;
    if (pos < n && ((isLow(text_[pos]) && isHigh(text_[pos - 1])) || (text_[pos] == u'\n' && text_[pos - 1] == u'\r')))
        ++pos;
    return pos;
}

// ---- keys, typing and the pen

bool CCEdit::onKey(int key, bool shift) {
    if (!visible_) return false;
    int from, to;
    getSel(&from, &to);
    // With shift the anchor stays, so the selection grows or shrinks; without it both ends meet at
    // the new place.
    auto moveTo = [&](int pos) {
        caret_ = pos;
        if (!shift) anchor_ = pos;
        scrollToCaret();
    };
    switch (key) {
    case VK_SOFT_LEFT:
    case VK_SOFT_RIGHT:
    case VK_ESCAPE:
    case VK_TAB: return false;
    case VK_RETURN:
        if (!multiLine_) return false;
        insertText(CString(u"\r\n"));
        return true;
    // Without shift, an arrow key first collapses a selection to its near end instead of moving on
    // from the caret.
    case VK_LEFT: moveTo(from != to && !shift ? from : prevPos(caret_)); return true;
    case VK_RIGHT: moveTo(from != to && !shift ? to : nextPos(caret_)); return true;
    case VK_HOME:
    case VK_END: {
        layout();
        const Line& l = lines_[size_t(lineOf(caret_))];
        moveTo(key == VK_HOME ? l.start : l.start + l.length);
        return true;
    }
    case VK_UP:
    case VK_DOWN: {
        if (!multiLine_) return false;
        layout();
        const int li = lineOf(caret_);
        const int target = li + (key == VK_UP ? -1 : 1);
        if (target < 0 || target >= int(lines_.size())) return false;  // off the box: the page moves on
        // The column is measured afresh from the caret at each press, so going through a short
        // line can change it for the lines after.
        moveTo(posAtX(lines_[size_t(target)], xOf(caret_, lines_[size_t(li)])));
        return true;
    }
    case VK_BACK:
        if (from != to)
            replaceRange(from, to, {});
        else if (caret_ > 0)
            replaceRange(prevPos(caret_), caret_, {});
        return true;
    case VK_DELETE:
        if (from != to)
            replaceRange(from, to, {});
        else if (caret_ < text_.GetLength())
            replaceRange(caret_, nextPos(caret_), {});
        return true;
    default:
        // Character keys: what they type comes as text.
        return true;
    }
}

void CCEdit::onChar(char16_t unit) {
    if (!visible_) return;
    // Units come one at a time: a high one waits here for its low one, and the two go in together.
    // Any other unit drops the waiting one, and a low unit with none waiting is ignored.
    const char16_t high = pendingHigh_;
    pendingHigh_ = 0;
    if (isHigh(unit)) {
        pendingHigh_ = unit;
        return;
    }
    if (isLow(unit)) {
        if (high) {
            const char16_t pair[2] = {high, unit};
            insertText(CString(pair, 2));
        }
        return;
    }
    if (unit == u'\r' || unit == u'\n') {
        if (multiLine_) insertText(CString(u"\r\n"));
        return;
    }
    // Control characters insert nothing; backspace and delete do their work in onKey().
    if (unit < 0x20 || unit == 0x7F) return;
    insertText(CString(unit));
}

void CCEdit::setComposition(const CString& text, int cursor) {
    composition_ = text;
    // The composition is kept apart from text_ and only drawn over it. draw() measures this many
    // units of it, so the cursor must not pass its end.
    compositionCursor_ = std::clamp(cursor, 0, text.GetLength());
}

int CCEdit::posAtPoint(int x, int y) {
    if (!visible_ || x < rect_.left || x >= rect_.right || y < rect_.top || y >= rect_.bottom) return -1;
    layout();
    const int li =
        std::clamp(scrollY_ + (y - rect_.top - kInset) / std::max(1, lineHeight()), 0, int(lines_.size()) - 1);
    return posAtX(lines_[size_t(li)], x - rect_.left - kInset + (multiLine_ ? 0 : scrollX_));
}

bool CCEdit::onPen(int x, int y) {
    const int pos = posAtPoint(x, y);
    if (pos < 0) return false;
    anchor_ = caret_ = pos;
    scrollToCaret();
    return true;
}

bool CCEdit::inSelection(int x, int y) {
    const int pos = posAtPoint(x, y);
    if (pos < 0 || anchor_ == caret_) return false;
    // The nearest caret place: on the selection's edges too.
    return pos >= std::min(anchor_, caret_) && pos <= std::max(anchor_, caret_);
}

// ---- layout

int CCEdit::lineHeight() const { return font_ ? std::max(1, font_->getSize()) : 12; }

void CCEdit::layout() {
    const int width = std::max(1, int(rect_.right - rect_.left) - 2 * kInset);
    if (laidOut_ && width == laidWidth_) return;
    laidOut_ = true;
    laidWidth_ = width;
    const std::u16string& s = text_.str();
    const int n = int(s.size());
    // What is drawn: stars for a password, line breaks as blanks on one line.
    mask_.assign(s);
    for (char16_t& c : mask_)
        if (password_)
            c = u'*';
        else if (!multiLine_ && (c == u'\r' || c == u'\n'))
            c = u' ';
    lines_.clear();
    // Without a font nothing can be measured, so even a multi-line text becomes one line. Either
    // way lines_ has at least one entry, which the callers index without checking.
    if (!multiLine_ || !font_) {
        lines_.push_back({0, n});
        return;
    }
    int start = 0;
    while (true) {
        int end = start;
        while (end < n && s[size_t(end)] != u'\n') ++end;
        // The line break belongs to no line: "ab\r\ncd" gives {0, 2} and {4, 2}.
        int body = end;
        if (body > start && s[size_t(body) - 1] == u'\r') --body;
        // The paragraph [start, body), wrapped at the width.
        int pos = start;
        // The body runs at least once, so an empty paragraph, or the end after a last line break,
        // still gets a line for the caret.
        do {
            int w = width;
            int count = font_->getTextFit(&w, mask_.data() + pos, body - pos, true);
            // When not even one character fits the width, one is taken all the same; otherwise pos
            // would stand still and the loop never end.
            if (count < 1 && pos < body) count = nextPos(pos) - pos;
            lines_.push_back({pos, count});
            pos += count;
        } while (pos < body);
        if (end >= n) break;
        start = end + 1;
    }
}

int CCEdit::lineOf(int pos) {
    layout();
    int li = 0;
    // The last line starting at or before pos: with lines {0, 5} and {5, 3}, position 5 is on the
    // second.
    for (size_t i = 1; i < lines_.size() && lines_[i].start <= pos; ++i) li = int(i);
    return li;
}

std::u16string_view CCEdit::shown(const Line& line) const {
    return std::u16string_view(mask_).substr(size_t(line.start), size_t(line.length));
}

int CCEdit::xOf(int pos, const Line& line) {
    if (!font_) return 0;
    const int count = std::clamp(pos - line.start, 0, line.length);
    SIZE size{0, 0};
    font_->getStringWidth(&size, mask_.data() + line.start, count);
    return size.cx;
}

int CCEdit::posAtX(const Line& line, int x) {
    if (!font_) return line.start;
    int w = 0;
    for (int i = line.start; i < line.start + line.length;) {
        const int next = std::min(nextPos(i), line.start + line.length);
        SIZE size{0, 0};
        font_->getStringWidth(&size, mask_.data() + i, next - i);
        // The middle of a character divides its two sides: with characters 10 wide, x 4 gives the
        // place before the first, 5 to 14 the one after it.
        if (x < w + size.cx / 2) return i;
        w += size.cx;
        i = next;
    }
    return line.start + line.length;
}

void CCEdit::scrollToCaret() {
    if (!font_) return;
    layout();
    const int li = lineOf(caret_);
    if (multiLine_) {
        const int shownLines = std::max(1, (int(rect_.bottom - rect_.top) - 2 * kInset) / lineHeight());
        if (li < scrollY_) scrollY_ = li;
        if (li >= scrollY_ + shownLines) scrollY_ = li - shownLines + 1;
        return;
    }
    const int width = std::max(1, int(rect_.right - rect_.left) - 2 * kInset);
    const Line& line = lines_[size_t(li)];
    const int x = xOf(caret_, line);
    // Leaves room for the caret's own pixel: at width 100 and x 130 the scroll is 31, which puts
    // the caret on the last column, 99.
    if (x - scrollX_ > width - 1) scrollX_ = x - width + 1;
    if (x < scrollX_) scrollX_ = x;
    // No blank room past the text's end while its start is out of sight (a
    // long value replaced by a short one).
    scrollX_ = std::clamp(scrollX_, 0, std::max(0, xOf(line.start + line.length, line) - width + 1));
}

// ---- drawing

RECT CCEdit::caretRect() {
    layout();
    const int li = lineOf(caret_);
    const int x = rect_.left + kInset + xOf(caret_, lines_[size_t(li)]) - (multiLine_ ? 0 : scrollX_);
    const int y = rect_.top + kInset + (li - scrollY_) * lineHeight();
    return RECT{x, y, x + 1, y + lineHeight()};
}

void CCEdit::draw(MDrawer* d) {
    if (!visible_ || !d || !d->getDC()) return;
    layout();
    uint32_t ink, fill;
    editColours(&ink, &fill);
    const int zoomNum = d->getZoomNum(), zoomDen = d->getZoomDen();
    // rect_ is in unzoomed pixels, so the drawer's zoom is set aside here and put back at the end.
    d->setZoom(100, 100);
    d->fillRectColor(rect_, fill);
    const RECT inner{rect_.left + kInset, rect_.top + kInset, rect_.right - kInset, rect_.bottom - kInset};
    d->setClipRect(&inner);
    if (font_) d->setFont(font_);
    int from, to;
    getSel(&from, &to);
    const int lh = lineHeight();
    const int dx = inner.left - (multiLine_ ? 0 : scrollX_);
    for (int li = multiLine_ ? scrollY_ : 0; li < int(lines_.size()); ++li) {
        const int top = inner.top + (li - (multiLine_ ? scrollY_ : 0)) * lh;
        if (top >= inner.bottom) break;
        const Line& line = lines_[size_t(li)];
        const std::u16string_view text = shown(line);
        d->setTextColor(ink);
        d->drawTextLen(text.data(), int(text.size()), RECT{dx, top, dx + (1 << 20), top + lh}, platform::DT_SINGLELINE);
        // The part of the selection on this line: 3 to 7 over lines {0, 5} and {5, 5} gives 3 to
        // 5, then 5 to 7. It is painted over the text already drawn.
        const int a = std::max(from, line.start), b = std::min(to, line.start + line.length);
        if (a < b) {
            // The selection in the text colour, its characters in the fill's.
            const int x1 = dx + xOf(a, line), x2 = dx + xOf(b, line);
            d->fillRectColor(RECT{x1, top, x2, top + lh}, ink);
            d->setTextColor(fill);
            const std::u16string_view part = text.substr(size_t(a - line.start), size_t(b - a));
            d->drawTextLen(part.data(), int(part.size()), RECT{x1, top, x2, top + lh}, platform::DT_SINGLELINE);
        }
    }
    if (from == to) {
        const RECT c = caretRect();
        d->fillRectColor(c, ink);
    }
    if (!composition_.IsEmpty() && font_) {
        // The composition over the text from the caret on, underlined, its
        // cursor a bar; a password's shows as stars.
        std::u16string shownText = composition_.str();
        if (password_) shownText.assign(shownText.size(), u'*');
        const RECT c = caretRect();
        SIZE all{0, 0}, before{0, 0};
        font_->getStringWidth(&all, shownText.data(), int(shownText.size()));
        font_->getStringWidth(&before, shownText.data(), compositionCursor_);
        const RECT box{c.left, c.top, c.left + all.cx + 1, c.bottom};
        d->fillRectColor(box, fill);
        d->setTextColor(ink);
        d->drawTextLen(shownText.data(), int(shownText.size()),
                       RECT{box.left, box.top, box.left + (1 << 20), box.bottom}, platform::DT_SINGLELINE);
        d->fillRectColor(RECT{box.left, box.bottom - 1, box.right, box.bottom}, ink);
        d->fillRectColor(RECT{box.left + before.cx, box.top, box.left + before.cx + 1, box.bottom}, ink);
    }
    d->setClipRect(nullptr);
    d->setZoom(zoomNum, zoomDen);
}
