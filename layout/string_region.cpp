#include "layout/string_region.h"

#include <algorithm>

#include "layout/control.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/type_set_info.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/paint_record.h"
#include "platform/line_breaks.h"

namespace {
platform::LineBreaks& lineBreaks() {
    thread_local platform::LineBreaks b;
    return b;
}
// The break opportunities of the run being laid out or measured on this
// thread. A run needs them only while it is placed, so they are found again
// then rather than kept with every run of the page; each placing or
// measuring forgets the last run's, since a run may be freed and another
// made at its address.
struct BreakScratch {
    const void* owner = nullptr;
    std::vector<uint32_t> bits;
};
BreakScratch& breakScratch() {
    thread_local BreakScratch s;
    return s;
}
enum { T_COUNT = 0, T_START_X = 1, T_RIGHT = 2, T_END_X = 3, T_GAP = 4, T_ENDS = 5 };
bool close(int32_t a, int32_t b) {
    for (int s = 0; s < 24; s += 8) {
        int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d <= -64 || d >= 64) return false;
    }
    return true;
}
// Each channel (c + 64) mod 255: text too close to its background is moved
// away from it.
int32_t contrast(int32_t c) {
    int32_t out = 0;
    for (int s = 0; s < 24; s += 8) out |= (((c >> s) & 0xFF) + 64) % 255 << s;
    return out;
}
}  // namespace

using RunPlacement = MPoolPlacement<MRegion>;

MStringRegion* MStringRegion::create(MPagePool* pool, std::u16string_view text, MFont* font, int color,
                                     MResource* resource, int back, bool wholeLine) {
    // Text longer than a page may hold is cut at the 32-bit length.
    if (text.size() > size_t(INT32_MAX)) text = text.substr(0, size_t(INT32_MAX));
    const size_t bytes = sizeof(MStringRegion) + text.size() * sizeof(char16_t);
    // The pool's block is claimed by the base's constructor, which marks the
    // run as pooled; a heap block is not, and goes back with free.
    void* block = pool ? RunPlacement::poolNew(bytes, *pool, alignof(uint64_t)) : RunPlacement::heapNew(bytes);
    try {
        return ::new (block) MStringRegion(text, font, color, resource, back, wholeLine);
    } catch (...) {
        if (pool)
            RunPlacement::forget();
        else
            std::free(block);
        throw;
    }
}

static_assert(sizeof(MStringRegion) % alignof(char16_t) == 0);
static_assert(sizeof(MStringRegion) <= 48, "a run is made by the hundred thousand");

MStringRegion::MStringRegion(std::u16string_view text, MFont* font, int color, MResource* resource, int back,
                             bool wholeLine)
    : MRegion(resource), wholeLine_(wholeLine ? 1 : 0), fontId_(font ? font->id() : 0), own_{color, -1, -1} {
    // create() made room for the text right after the record.
    std::char_traits<char16_t>::copy(const_cast<char16_t*>(chars()), text.data(), text.size());
    length_ = int32_t(text.size());
    // Text of the skin's own colour keeps -1 and takes the colour when it is
    // drawn, so a skin chosen later applies to pages already laid out; only
    // a colour too close to its background is fixed here.
    MPageSkin skin = MPageSkin::get();
    int32_t ink = own_.color;
    if (ink < 0 && !resource && !skin.forceDefaultColors) ink = skin.textColor;
    if (back < 0) back = skin.suppressPageColors ? -1 : skin.backgroundColor;
    if (ink >= 0 && back >= 0 && close(ink, back)) own_.color = contrast(ink);
}

MStringRegion::~MStringRegion() {
    // Pooled tables go with the pool.
    if (wrapped_ && !wrap_->pool) {
        delete[] wrap_->lines;
        delete[] wrap_->shifts;
        delete wrap_;
    }
}

MStringRegion::Wrap& MStringRegion::wrap(MPagePool* pool) {
    if (wrapped_) return *wrap_;
    // Only a run that lives in the pool keeps its tables there: a run of its
    // own may outlive the page that laid it out.
    const Own own = own_;
    Wrap* w = pool && inPool() ? new (pool->allocate(sizeof(Wrap), alignof(Wrap))) Wrap : new Wrap;
    if (pool && inPool()) w->pool = pool;
    w->own = own;
    wrap_ = w;
    wrapped_ = 1;
    return *w;
}

int32_t* MStringRegion::tableRoom(int32_t* table, uint32_t* room, size_t n, size_t keep) {
    if (n <= *room) return table;
    if (n > size_t(INT32_MAX)) throw std::bad_alloc();
    int32_t* fresh = wrap_->pool ? static_cast<int32_t*>(wrap_->pool->allocate(n * sizeof(int32_t), alignof(int32_t)))
                                 : new int32_t[n];
    if (keep) std::copy(table, table + keep, fresh);
    if (!wrap_->pool) delete[] table;
    *room = uint32_t(n);
    return fresh;
}

std::span<const int32_t> MStringRegion::lines() const {
    if (!wrapped_) return {};
    return {wrap_->lines, wrap_->lineSize};
}

void MStringRegion::dropLines() {
    if (!wrapped_) return;
    wrap_->lineSize = 0;
    wrap_->shiftSize = 0;
}

int MStringRegion::fontHeight() const { return font() ? font()->getSize() : 12; }

int MStringRegion::getRight() const { return lines().empty() ? x + width : lines()[T_RIGHT]; }

int MStringRegion::lineX(int k) const {
    const int shift = wrapped_ && k >= 0 && uint32_t(k) < wrap_->shiftSize ? wrap_->shifts[size_t(k)] : 0;
    return (k == 0 || lines().empty() ? x : lines()[T_START_X]) + shift;
}

void MStringRegion::shiftLastLine(int by) {
    if (lines().empty()) {
        x += by;
        return;
    }
    Wrap& w = *wrap_;
    const size_t n = size_t(w.lines[T_COUNT]);
    if (w.shiftSize < n) {
        w.shifts = tableRoom(w.shifts, &w.shiftRoom, n, w.shiftSize);
        std::fill(w.shifts + w.shiftSize, w.shifts + n, 0);
        w.shiftSize = uint32_t(n);
    }
    w.shifts[n - 1] += by;
    w.lines[T_END_X] += by;
}

int MStringRegion::lineTop(int k) const { return y + k * (fontHeight() + (lines().empty() ? 0 : lines()[T_GAP])); }

RECT MStringRegion::lineBox(int k) const {
    const int top = lineTop(k), left = lineX(k), bottom = top + fontHeight();
    if (lines().empty()) return RECT{x, top, x + width, bottom};
    if (k >= lineCount() - 1) return RECT{left, top, std::max(left, int(lines()[T_END_X])), bottom};
    // A full line ends where its text does, not at the line's right edge.
    const int from = drawnStart(k), to = getLineEnd(k);
    SIZE ink{0, 0};
    if (font() && to >= from) font()->getStringWidth(&ink, chars() + from, to - from + 1);
    return RECT{left, top, left + int(ink.cx), bottom};
}

int MStringRegion::getLineStart(int n) const {
    if (n < 0 || n >= lineCount()) return -1;
    return n == 0 ? 0 : lines()[size_t(T_ENDS + n - 1)];
}

int MStringRegion::drawnStart(int n) const { return n == 0 ? std::min(int(lead_), length_) : getLineStart(n); }

int MStringRegion::getLineEnd(int n) const {
    if (n < 0 || n >= lineCount()) return -1;
    return (lines().empty() ? length_ : lines()[size_t(T_ENDS + n)]) - 1;
}

int MStringRegion::charIndexAt(int offset) const {
    if (offset < 0 || offset >= length_) return 0;
    for (int k = 0; k < lineCount(); ++k)
        if (offset <= getLineEnd(k)) return k;
    return 0;
}

bool MStringRegion::hitTest(POINT pt) const {
    if (lines().empty()) return MRegion::hitTest(pt);
    int h = fontHeight();
    int n = lines()[T_COUNT];
    int lastTop = lineTop(n - 1);
    if (pt.x >= x && pt.x <= lines()[T_RIGHT] && pt.y >= y && pt.y < y + h) return true;
    if (pt.x >= lineX(n - 1) && pt.x <= lines()[T_END_X] && pt.y >= lastTop && pt.y < lastTop + h) return true;
    return pt.x >= lines()[T_START_X] && pt.x <= lines()[T_RIGHT] && pt.y >= y + h && pt.y < lastTop;
}

// The line under the point; then the prefixes of that line are measured one
// by one and the last character of the first prefix wider than the point's
// distance from the line's start is the answer. Points over a line's last
// character (or past it) give -1: the caller then uses the line's ends.
int MStringRegion::charOffsetAt(POINT pt) const {
    if (!hitTest(pt)) return -1;
    int h = fontHeight();
    int g = lines().empty() ? 0 : lines()[T_GAP];
    int k = std::clamp((pt.y - y) / std::max(1, h + g), 0, lineCount() - 1);
    int d = pt.x - lineX(k);
    int from = drawnStart(k), last = getLineEnd(k);
    if (!font() || from < 0) return -1;
    const char16_t* t = chars();
    for (int end = from + 1; end <= last; ++end) {
        SIZE s{0, 0};
        font()->getStringWidth(&s, t + from, end - from);
        if (s.cx > d) return end - 1;
    }
    return -1;
}

int MStringRegion::find(const CString& what, int start) const {
    if (what.IsEmpty() || start < 0) return -1;
    if (start > length_) return -1;
    const size_t at = view().find(what.view(), size_t(start));
    return at == std::u16string_view::npos ? -1 : int(at);
}

bool MStringRegion::breakBefore(int p) {
    if (p <= 0 || p > length_) return false;
    // Simple text answers from the two characters around the place; the end
    // of the text is always a place to break.
    if (simpleText()) return p == length_ || platform::LineBreaks::simpleBreakBefore(chars()[p - 1], chars()[p]);
    BreakScratch& scratch = breakScratch();
    if (scratch.owner != this) {
        platform::LineBreaks::opportunities(chars(), length_, scratch.bits);
        scratch.owner = this;
    }
    const std::vector<uint32_t>& breaks = scratch.bits;
    return p > 0 && size_t(p) / 32 < breaks.size() && (breaks[size_t(p) / 32] >> (p % 32) & 1u) != 0;
}

int MStringRegion::lastBreakIn(int from, int limit) {
    for (int p = std::min(limit, length_); p > from; --p)
        if (breakBefore(p)) return p;
    return -1;
}

int MStringRegion::nextBreakAfter(int from) {
    const int len = length_;
    for (int p = std::max(0, from) + 1; p < len; ++p)
        if (breakBefore(p)) return p;
    return len;
}

void MStringRegion::contentWidths(int* narrowest, int* whole) {
    Own& o = own();
    if (o.narrowest < 0) {
        breakScratch().owner = nullptr;
        const char16_t* t = chars();
        const int len = length_;
        int most = 0;
        SIZE s{0, 0};
        if (font() && len > 0) {
            for (int from = 0; from < len;) {
                const int to = nextBreakAfter(from);
                int ink = to;
                while (ink > from && (t[ink - 1] == u' ' || t[ink - 1] == u'\r' || t[ink - 1] == u'\n')) --ink;
                font()->getStringWidth(&s, t + from, ink - from);
                most = std::max(most, int(s.cx));
                from = std::max(to, from + 1);
            }
            font()->getStringWidth(&s, t, len);
        }
        o.narrowest = int16_t(std::min(most, kMaxPageLength));
        o.whole = int16_t(std::min<int64_t>(s.cx, kMaxPageLength));
    }
    if (narrowest) *narrowest = o.narrowest;
    if (whole) *whole = o.whole;
}

// A run's state while it is broken into lines: what the break loop, the
// placement and the glue test share.
struct MStringRegion::RunState {
    int wide = 0;
    // The character before the run when it goes on a line right after
    // another run's text: the two may be one word, or the run may open
    // with punctuation that must not start a line.
    char16_t before = 0;
    // See gluedPiece: -1 until asked.
    int gluedEnd = -1, gluedWidth = 0;
    bool fresh = false;
    // The end of every line and the width of its ink (closing blanks not
    // counted); the width the last line takes, and whether its closing
    // blanks hang past the line's edge.
    std::vector<int32_t>* ends = nullptr;
    std::vector<int32_t>* inks = nullptr;
    int used = 0;
    bool hung = false;
};

int MStringRegion::widthOf(int from, int to) const {
    const char16_t* t = chars();
    SIZE s{0, 0};
    if (font() && to > from) font()->getStringWidth(&s, t + from, to - from);
    return int(s.cx);
}

// The run's first piece when it belongs to the text before it and
// is narrow (closing punctuation): it stays on that text's line, if
// need be past its edge. A wide one (the rest of a word) moves on
// like any other word. 0 when there is none.
// Where plain text meets plain text the rules answer from the two
// characters that meet, and the piece is measured again each time;
// otherwise the answer is kept for the character it was asked with,
// so a re-layout asks the rules again only when that character
// changes.
bool MStringRegion::gluedPiece(MTypeSetInfo& c, RunState& r) {
    const char16_t* t = chars();
    const int len = length_;
    const char16_t before = r.before;
    int& gluedEnd = r.gluedEnd;
    int& gluedWidth = r.gluedWidth;
    if (gluedEnd < 0) {
        gluedEnd = 0;
        if (!before || len == 0) return false;
        const char16_t meeting[2] = {before, t[0]};
        if (simpleText() && platform::LineBreaks::isSimple(meeting, 2)) {
            if (!platform::LineBreaks::simpleBreakBefore(before, t[0])) firstPiece(r.wide, &gluedEnd, &gluedWidth);
            return gluedEnd > 0;
        }
        if (before != wrap(c.pool).glueFor) {
            Wrap& g = *wrap_;
            g.glueFor = before;
            g.glueEnd = g.glueWidth = 0;
            platform::LineBreaks& breaks = lineBreaks();
            breaks.setText(t, std::min(len, 64), before);  // the rules look a few characters on
            if (!breaks.breakAtStart()) firstPiece(r.wide, &g.glueEnd, &g.glueWidth);
        }
        gluedEnd = wrap_->glueEnd, gluedWidth = wrap_->glueWidth;
    }
    return gluedEnd > 0;
}

void MStringRegion::firstPiece(int wide, int32_t* end, int32_t* width) {
    const char16_t* t = chars();
    int piece = nextBreakAfter(0), ink = piece;
    while (ink > 0 && t[ink - 1] == u' ') --ink;
    *width = widthOf(0, ink);
    *end = ink > 0 && *width <= wide ? piece : 0;
}

bool MStringRegion::simpleText() {
    if (breaks_ == kBreaksUnknown)
        breaks_ = platform::LineBreaks::isSimple(chars(), length_) ? kBreaksSimple : kBreaksIterated;
    return breaks_ == kBreaksSimple;
}

bool MStringRegion::fitsALine(const MTypeSetInfo& c, int from) {
    const char16_t* t = chars();
    int piece = nextBreakAfter(from), ink = piece;
    while (ink > from && t[ink - 1] == u' ') --ink;
    return widthOf(from, ink) <= c.innerWidth();
}

void MStringRegion::setLine(MTypeSetInfo& c) {
    breakScratch().owner = nullptr;
    if (c.hidingTest()) {
        placeAtPen(c);
        dropLines();
        lead_ = 0;
        return;
    }
    setDisabled(false);
    dropLines();
    lead_ = 0;
    if (c.runAlign == ALIGN_TEXT_CENTER && !c.atLineStart()) c.newLine();
    int h = fontHeight();
    if (wholeLine_) {
        x = c.x;
        y = c.y;
        height = h;
        width = std::max(0, c.lineRight() - c.x);
        c.x = c.lineRight();
    } else if (!flowRun(c, h)) {
        return;
    }
    if (hasResource() && !c.atLineStart()) c.x += 2;
    if (length_ > 0) {
        c.lastChar = chars()[length_ - 1];
        c.lastTextX = c.x;
        c.lastTextY = c.y;
    }
    c.raiseLineBottom(getBottom());
    c.raiseMaxExtent(getRight());
}

bool MStringRegion::flowRun(MTypeSetInfo& c, int h) {
    int len = length_;
    const char16_t* t = chars();
    RunState r;
    r.wide = font() ? font()->getWideCharWidth() : h;
    r.before = !c.atLineStart() && c.x == c.lastTextX && c.y == c.lastTextY ? c.lastChar : 0;
    const int wide = r.wide;

    int64_t estimate = int64_t(len) * wide;
    int remaining = c.lineRight() - c.x;
    if (estimate > remaining && remaining < (c.lineRight() - c.lineStart()) / 4 && !gluedPiece(c, r)) {
        if (c.hiding) {
            placeAtPen(c);
            c.newLine();
            return false;
        }
        c.newLine();
        r.before = 0;
        r.gluedEnd = 0;
    }
    x = c.x;
    r.fresh = c.atLineStart();
    // A blank that would stand first on the line takes no room: the
    // tokenizer keeps it only to part words of neighbouring runs.
    lead_ = len > 0 && t[0] == u' ' && r.fresh ? 1 : 0;
    // Scratch lines of this thread: no allocation per run and layout.
    thread_local std::vector<int32_t> ends, inks;
    ends.clear();
    inks.clear();
    r.ends = &ends;
    r.inks = &inks;
    breakLines(c, r);
    y = c.lineBottom > c.y + h ? c.lineBottom - h : c.y;
    if (int(ends.size()) < 2)
        placeOneLine(c, h, r);
    else
        placeLines(c, h, r);
    return true;
}

void MStringRegion::breakLines(MTypeSetInfo& c, RunState& r) {
    const int len = length_;
    const char16_t* t = chars();
    const bool fresh = r.fresh;
    std::vector<int32_t>& ends = *r.ends;
    std::vector<int32_t>& inks = *r.inks;
    int& used = r.used;
    bool& hung = r.hung;
    int pos = lead_, inner = c.innerWidth();
    for (int k = 0;; ++k) {
        int w = k == 0 ? c.lineRight() - c.x : inner;
        int n = len - pos;
        if (k > 0 || !fitsWhole(pos, &w)) {
            n = font() ? font()->getTextFit(&w, t + pos, len - pos, false) : len - pos;
            // All of it fit, and no line end stopped the count: the width is
            // the text's (widths add up character by character).
            if (k == 0 && font() && n == len - pos && len > 0 && t[len - 1] != u'\r' && t[len - 1] != u'\n') {
                const int64_t whole = int64_t(w) + (pos > 0 ? font()->getCharWidth(t[0]) : 0);
                if (whole < kMaxPageLength) {
                    own().whole = int16_t(whole);
                    measured_ = 1;
                }
            }
        }
        int end = pos + std::max(0, n);
        const bool byNewline = end > pos && (t[end - 1] == u'\r' || t[end - 1] == u'\n');
        if (end < len && !byNewline) {
            // Blanks past the edge hang there; the line then ends at the
            // last break opportunity the rules allow within what fits.
            int e = end;
            while (e < len && t[e] == u' ') ++e;
            int b = e;
            if (e < len) b = lastBreakIn(pos, e);
            if (b >= end) {
                hung = e > end && b >= len;
                end = b;
            } else if (b > pos) {
                w -= widthOf(b, end);  // what falls to the next line
                end = b;
            } else if (k == 0 && !fresh && pos == 0 && gluedPiece(c, r)) {
                end = r.gluedEnd;
                w = r.gluedWidth;
            } else if (k == 0 && !fresh && fitsALine(c, pos)) {
                // A word that does not fit the rest of the line but
                // fits a line of its own moves whole to the next one.
                end = pos;
                w = 0;
            } else if (end == pos && k > 0) {
                // A character wider than the line: it gets a line of its
                // own rather than being lost.
                end = pos + ((t[pos] >= 0xD800 && t[pos] <= 0xDBFF && pos + 1 < len) ? 2 : 1);
                w = widthOf(pos, end);
            }
            // Otherwise a word wider than the whole line is cut where
            // the line ends.
        }
        pos = end;
        ends.push_back(pos);
        used = std::max(0, w);
        // Only the lines before the last are shifted by their ink.
        if (pos >= len) break;
        int ink = pos;
        while (ink > 0 && ink > (ends.size() > 1 ? ends[ends.size() - 2] : int(lead_)) && t[ink - 1] == u' ') --ink;
        inks.push_back(std::max(0, used - widthOf(ink, pos)));
    }
}

bool MStringRegion::fitsWhole(int pos, int* w) const {
    if (!measured_ || !font()) return false;
    const int need = own().whole - (pos > 0 ? font()->getCharWidth(chars()[0]) : 0);
    if (need > *w) return false;
    *w = need;
    return true;
}

void MStringRegion::placeOneLine(MTypeSetInfo& c, int h, RunState& r) {
    const int len = length_;
    const char16_t* t = chars();
    int used = r.used;
    const bool hung = r.hung;
    height = h;
    if ((c.runAlign == ALIGN_TEXT_CENTER || c.runAlign == ALIGN_TEXT_RIGHT) && !hung && len > int(lead_) &&
        t[len - 1] == u' ' && font()) {
        // The run ends its line here: its closing blank is not placed.
        SIZE s{0, 0};
        font()->getStringWidth(&s, t + len - 1, 1);
        used = std::max(0, used - int(s.cx));
    }
    width = used;
    if (c.runAlign == ALIGN_TEXT_CENTER) {
        x = c.lineStart() + (c.lineRight() - c.lineStart() - used) / 2;
        c.x = c.lineRight();
    } else if (c.runAlign == ALIGN_TEXT_RIGHT) {
        x = c.lineRight() - used;
        c.x = c.lineRight();
    } else {
        c.x = hung ? c.lineRight() : c.x + used;
    }
}

void MStringRegion::placeLines(MTypeSetInfo& c, int h, RunState& r) {
    const std::vector<int32_t>& ends = *r.ends;
    const int used = r.used;
    const bool hung = r.hung;
    int n = int(ends.size());
    Wrap& w = wrap(c.pool);
    const size_t size = size_t(T_ENDS) + ends.size();
    w.lines = tableRoom(w.lines, &w.lineRoom, size, 0);
    w.lineSize = uint32_t(size);
    int32_t* lines = w.lines;
    lines[T_COUNT] = n;
    lines[T_START_X] = c.lineStart();
    lines[T_RIGHT] = c.lineRight();
    lines[T_END_X] = c.lineStart() + used;
    lines[T_GAP] = c.gap;
    std::copy(ends.begin(), ends.end(), lines + T_ENDS);
    width = std::max(0, c.lineRight() - x);
    int64_t hh = int64_t(c.gap + h) * n - c.gap;
    height = int(std::min<int64_t>(hh, INT32_MAX / 2));
    c.x = hung ? c.lineRight() : c.lineStart() + used;
    if (c.textAlign == ALIGN_TEXT_CENTER || c.textAlign == ALIGN_TEXT_RIGHT) shiftFilledLines(c, r);
    int lastTop = y + height - h;
    c.lineTop = c.y = lastTop;
    c.raiseLineBottom(lastTop);
    if (c.hiding) c.hidingLineEnded = 1;
}

// Right or centred text: every line the run fills alone is
// moved here; its last line, which later regions may share,
// by the align pass.
void MStringRegion::shiftFilledLines(const MTypeSetInfo& c, RunState& r) {
    const std::vector<int32_t>& inks = *r.inks;
    const bool fresh = r.fresh;
    const int n = int(r.ends->size());
    Wrap& w = *wrap_;
    w.shifts = tableRoom(w.shifts, &w.shiftRoom, size_t(n), 0);
    w.shiftSize = uint32_t(n);
    int32_t* shifts = w.shifts;
    std::fill(shifts, shifts + n, 0);
    for (int k = fresh ? 0 : 1; k < n - 1; ++k) {
        int room = c.lineRight() - c.lineStart() - inks[size_t(k)];
        shifts[size_t(k)] = std::max(0, c.textAlign == ALIGN_TEXT_CENTER ? room / 2 : room);
    }
}

void MStringRegion::drawRange(MDrawer* drawer, int from, int to, uint32_t textColor, int32_t back) {
    // Highlights [from, to] of the text line by line.
    int h = fontHeight();
    for (int k = 0; k < lineCount(); ++k) {
        int s = std::max(from, getLineStart(k)), e = std::min(to, getLineEnd(k));
        if (s > e) continue;
        int ls = drawnStart(k);
        if (s < ls) s = ls;
        if (s > e) continue;
        SIZE pre{0, 0}, mid{0, 0};
        font()->getStringWidth(&pre, chars() + ls, s - ls);
        font()->getStringWidth(&mid, chars() + s, e - s + 1);
        int lx = lineX(k) + pre.cx, top = lineTop(k);
        RECT r{lx, top, lx + mid.cx, top + h};
        if (back >= 0) drawer->fillRectColor(r, argb(back));
        drawer->setTextColor(textColor);
        drawer->drawTextLen(chars() + s, e - s + 1, r, 0);
    }
}

int MStringRegion::draw(MDrawer* drawer, MPaintRecord* rec) {
    if (!drawer || !font()) return 0;
    MPageSkin skin = MPageSkin::get();
    bool focused = rec && rec->focused;
    const int32_t color = own().color;
    int32_t col = color < 0 || skin.forceDefaultColors ? skin.textColor : color;
    int32_t focusBack = -1;
    if (MResource* res = rawResource()) {
        auto* link = asLinkControl(res);
        int state = link ? link->state : 1;
        bool ownColour = color >= 0 && !skin.forceDefaultColors;
        if (state == 0) {
            // as without a resource
        } else if (focused) {
            col = skin.focusTextColor;
            focusBack = skin.focusBackColor;
        } else if (state == 2) {
            col = ownColour ? color : skin.linkColor[1];
        } else if (state == 3) {
            col = skin.linkColor[2];
        } else {
            col = ownColour ? color : skin.linkColor[0];
        }
    }
    drawer->setFont(font());
    drawer->setTextColor(argb(col));
    int h = fontHeight();
    const char16_t* t = chars();
    if (lines().empty()) {
        if (focusBack >= 0) drawer->fillRectColor(RECT{x - 1, y - 1, getRight() + 1, y + h + 1}, argb(focusBack));
        drawer->drawTextLen(t + drawnStart(0), length_ - drawnStart(0), RECT{x, y, getRight(), y + h + 2}, 0);
    } else {
        int clipBottom = rec ? rec->clip.bottom : INT32_MAX;
        for (int k = 0; k < lineCount(); ++k) {
            int top = lineTop(k);
            if (top > clipBottom) break;
            int lx = lineX(k), right = k == lineCount() - 1 ? lines()[T_END_X] : lines()[T_RIGHT];
            if (focusBack >= 0) drawer->fillRectColor(RECT{lx + 1, top + 1, right - 1, top + h - 1}, argb(focusBack));
            int s = drawnStart(k), e = getLineEnd(k);
            drawer->drawTextLen(t + s, e - s + 1, RECT{lx, top, right, top + h + 2}, 0);
        }
    }
    if (rec && !rec->searchText.IsEmpty()) {
        int n = rec->searchText.GetLength();
        for (int at = find(rec->searchText, 0); at >= 0; at = find(rec->searchText, at + n))
            drawRange(drawer, at, at + n - 1, argb(0xFF0000), 0x00FFFF);
    }
    // A second offset of -1: the selection runs on past this run's end.
    const int selectionEnd = rec && rec->selectionEnd < 0 ? length_ - 1 : rec ? rec->selectionEnd : -1;
    if (rec && rec->selectionStart >= 0 && selectionEnd >= rec->selectionStart)
        drawRange(drawer, rec->selectionStart, std::min(selectionEnd, length_ - 1), argb(skin.focusTextColor),
                  skin.focusBackColor);
    return 1;
}
