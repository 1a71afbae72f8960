#include "layout/type_set_info.h"

#include <algorithm>
#include <typeinfo>

#include "layout/page_skin.h"
#include "layout/string_region.h"
#include "layout/table.h"
#include "layout/zv_page.h"
#include "render/font.h"
#include "support/shell_services.h"

MTypeSetInfo::MTypeSetInfo() {
    for (int i = 0; i < 4; ++i) padding[i] = margin[i] = insets[i] = 0;
    opening = 1;
}

void MTypeSetInfo::beginLine(int x0, int y0, int w, int indent, int g) {
    alignLine();
    if (indent < 0) indent = 3;
    if (g < 1) g = indent;
    left = x0;
    top = y0;
    width = w;
    padding[kSideLeft] = padding[kSideRight] = indent;
    gap = g;
    y = lineTop = lineBottom = y0 + g;
    x = x0 + insets[kSideLeft] + indent;
    maxExtent = 0;
    lineAligned = 0;
}

void MTypeSetInfo::newLine() {
    alignLine();
    x = lineStart();
    int ny = lineBottom + gap;
    if (y == lineBottom) ny += emptyLineHeight;
    y = lineTop = lineBottom = ny;
    if (hiding) hidingLineEnded = 1;
    // Every line gets its own align pass, also the one after an empty line.
    lineAligned = 0;
}

bool MTypeSetInfo::atLineStart() {
    int s = lineStart();
    if (x < s) x = s;
    return x <= s;
}

void MTypeSetInfo::lowerLine(int amount) {
    if (!regions || regionIndex > int(regions->size())) return;
    // Only a line that a list marker begins, and a short one (the marker and
    // the commands after it): each edge costs little however long the line.
    constexpr int kMaxItems = 64;
    int first = regionIndex;
    while (first > 0 && (*regions)[size_t(first - 1)]->y >= lineTop) {
        if (regionIndex - first >= kMaxItems) return;
        --first;
    }
    while (first < regionIndex && (*regions)[size_t(first)]->width == 0) ++first;
    const MRegion* head = first < regionIndex ? (*regions)[size_t(first)] : nullptr;
    if (!head || head->getKind() != REGION_TEXT || !static_cast<const MStringRegion*>(head)->isListMarker()) return;
    for (int k = first; k < regionIndex; ++k) (*regions)[size_t(k)]->y += amount;
    if (lastTextY >= lineTop) lastTextY += amount;
    lineTop += amount;
}

void MTypeSetInfo::raiseMaxExtent(int right) {
    int e = right + insets[kSideRight] - left + margin[kSideRight] + padding[kSideRight];
    if (e > maxExtent) maxExtent = e;
}

void MTypeSetInfo::alignLine() {
    if (lineAligned) return;
    lineAligned = 1;
    if (textAlign != ALIGN_TEXT_RIGHT && textAlign != ALIGN_TEXT_CENTER) return;
    if (!regions) return;
    int count = int(regions->size());
    // The index may stand one past the end after the last region, so that
    // the page's last line is aligned too.
    if (regionIndex < 0 || regionIndex > count) return;
    auto& rs = *regions;
    int last = regionIndex - 1;
    if (last < 0) return;
    // A run of several lines whose last line this line is moves only that
    // line; the line then begins with it.
    auto multiLine = [](MRegion* r) {
        return r->getKind() == REGION_TEXT && static_cast<MStringRegion*>(r)->lineCount() > 1
                   ? static_cast<MStringRegion*>(r)
                   : nullptr;
    };
    int first = 0;
    // A box edge that carries gaps stands for the gap regions after it, and
    // the one before the last of them stood where the edge stands: above the
    // line's top, the line begins with the last.
    // Only an edge has the edge's code: the cast is not tried on other commands.
    const MRegion* lastItem = rs[size_t(last)];
    auto* edge =
        lastItem->getKind() == REGION_COMMAND && static_cast<const MTypesetRegion*>(lastItem)->code() == TS_BOX_EDGE
            ? dynamic_cast<const MTypesetMarginPaddingRegion*>(lastItem)
            : nullptr;
    const bool startsAtLast = edge && edge->carriedGaps(styles) > 0 && edge->y < lineTop;
    for (int k = startsAtLast ? -1 : regionIndex - 2; k >= 0; --k) {
        MRegion* r = rs[size_t(k)];
        int kind = r->getKind();
        if (MStringRegion* run = multiLine(r)) {
            // Ending on this line: the line begins with its last line.
            first = run->getBottom() > lineTop ? k : k + 1;
            break;
        }
        if (kind == REGION_TABLE_CELL || kind == REGION_TABLE || r->y < lineTop) {
            first = k + 1;
            break;
        }
        if (kind == REGION_CONTROL) return;
    }
    if (startsAtLast) first = last;
    if (first > last) return;
    while (first < last && rs[size_t(first)]->width == 0) ++first;
    MStringRegion* lastRun = multiLine(rs[size_t(last)]);
    int shift = lineRight() - (lastRun ? lastRun->lastLineEnd() : rs[size_t(last)]->getRight());
    if (textAlign == ALIGN_TEXT_CENTER) shift /= 2;
    if (shift < 1) return;
    for (int k = first; k <= last; ++k) {
        if (MStringRegion* run = multiLine(rs[size_t(k)]))
            run->shiftLastLine(shift);
        else
            rs[size_t(k)]->x += shift;
    }
}

void MTypeSetInfo::enterBox(const MCSSMarginPaddingStyle& r) {
    bool wasStart = atLineStart();
    int mr = r.margin[kSideRight], ml = r.margin[kSideLeft];
    if (r.opening) {
        if (mr >= 0) width -= mr;
        if (ml >= 0) {
            left += ml;
            width -= ml;
        }
    } else {
        if (mr >= 0) width += mr;
        if (ml >= 0) {
            left -= ml;
            width += ml;
        }
    }
    if (x < left) x = left;
    if (wasStart) x = lineStart();
}

void MTypeSetInfo::addMargins(const MCSSMarginPaddingStyle& r) {
    for (int i = 0; i < 4; ++i)
        if (r.margin[i] >= 0) margin[i] += r.opening ? r.margin[i] : -r.margin[i];
}

void MTypeSetInfo::takeOver(const MCSSMarginPaddingStyle& r) {
    bool wasStart = atLineStart();
    for (int i = 0; i < 4; ++i)
        if (r.insets[i] >= 0) insets[i] = r.insets[i];
    if (wasStart) x = lineStart();
    wasStart = atLineStart();
    for (int i = 0; i < 4; ++i)
        if (r.padding[i] >= 0) padding[i] = r.padding[i];
    if (wasStart) x = lineStart();
}

// ---- command regions ----

MTypesetRegion::MTypesetRegion(int c, int v) {
    // Alignments and hide marks are words, not lengths.
    if (c != TS_ALIGNMENT && c != TS_TEXT_ALIGN && c != TS_HIDE_MARK)
        v = std::clamp(v, -kMaxPageLength, kMaxPageLength);
    setOwnBits(uint64_t(uint16_t(c)) | uint64_t(uint32_t(v)) << 16);
}

CString MTypesetRegion::getText() const {
    if (const int n = paragraphs(); n > 0) return CString(std::u16string(size_t(n), u'\n'));
    return code() == TS_LINE_BREAK ? CString(u"\n") : CString();
}

// The lead sits above the value in the resource word: two bits for its code
// (1 a paragraph, 2 a line end), five for its repeats.
int MTypesetRegion::leadCode() const {
    switch (int(ownBits() >> 48) & 3) {
    case 1: return TS_PARAGRAPH;
    case 2: return TS_SKIP_TO_LINE_END;
    default: return 0;
    }
}

void MTypesetRegion::setLead(int lead, int repeats) {
    const uint64_t kind = lead == TS_PARAGRAPH ? 1 : lead == TS_SKIP_TO_LINE_END ? 2 : 0;
    const uint64_t bits = ownBits() & ((uint64_t(1) << 48) - 1);
    setOwnBits(bits | kind << 48 | uint64_t(std::clamp(repeats, 0, kMaxLeadRepeats)) << 50);
}

int MTypesetRegion::paragraphs() const {
    if (code() == TS_PARAGRAPH) return 1 + value();
    return leadCode() == TS_PARAGRAPH ? 1 + leadRepeats() : 0;
}

int MTypesetRegion::lineEnds() const {
    if (code() == TS_SKIP_TO_LINE_END) return 1 + value();
    return leadCode() == TS_SKIP_TO_LINE_END ? 1 + leadRepeats() : 0;
}

int MTypesetRegion::standsFor() const { return 1 + repeats() + (leadCode() ? 1 + leadRepeats() : 0); }

bool MTypesetRegion::endLine(MTypeSetInfo& c, int code) {
    if (c.atLineStart()) return false;
    if (code == TS_PARAGRAPH) {
        c.newLine();
    } else {
        c.alignLine();
        c.x = c.lineRight();
    }
    return true;
}

void MTypesetRegion::runLead(MTypeSetInfo& c) {
    if (const int lead = leadCode(); lead && !c.hidingTest()) endLine(c, lead);
}

bool MTypesetRegion::repeat() {
    if ((code() != TS_PARAGRAPH && code() != TS_SKIP_TO_LINE_END) || value() >= kMaxPageLength) return false;
    setOwnBits(uint64_t(uint16_t(code())) | uint64_t(uint32_t(value() + 1)) << 16);
    return true;
}

bool MTypesetRegion::placeIfHidden(MTypeSetInfo& c) {
    if (!c.hidingTest()) {
        setDisabled(false);
        return false;
    }
    placeAtPen(c);
    return true;
}

void MTypesetRegion::setLine(MTypeSetInfo& c) {
    if (placeIfHidden(c)) {
        if (code() == TS_HIDE_MARK) c.hiding = c.hidingLineEnded = value() == 0 ? 1 : 0;
        return;
    }
    x = c.x;
    y = c.y;
    width = 0;
    const int32_t v = value();
    switch (code()) {
    case TS_BLOCK_ANCHOR: y = c.lineTop; break;
    case TS_LINE_BREAK:
        if (!c.atLineStart()) c.newLine();
        break;
    case TS_SKIP_TO_LINE_END: endLine(c, TS_SKIP_TO_LINE_END); break;
    case TS_PARAGRAPH:
        if (endLine(c, TS_PARAGRAPH)) {
            x = c.x;
            y = c.y;
        }
        break;
    case TS_DOUBLE_SPACE: c.x += 2 * c.emptyLineHeight; break;
    case TS_VERTICAL_GAP:
        c.y += v;
        c.lineBottom += v;
        break;
    case TS_HORIZONTAL_GAP: c.x += v; break;
    case TS_ALIGNMENT: {
        uint32_t u = uint32_t(v), low = u & 0x0FFFFFFFu, set = u & 0xF0000000u;
        bool lowOk = low == 0 || low == 1 || low == 2 || low == 4 || low == 8;
        if (v == 0 || (set == 0x10000000u && lowOk && low != 0))
            c.runAlign = v;
        else if (set == 0x40000000u && lowOk)
            c.alignB = v;
        else if (set == 0x20000000u && lowOk)
            c.controlAlign = v;
        break;
    }
    case TS_TEXT_ALIGN: c.textAlign = v; break;
    case TS_HIDE_MARK: c.hiding = c.hidingLineEnded = v == 0 ? 1 : 0; break;
    default: break;
    }
    height = std::max(0, c.lineBottom - y);
}

MCSSMarginPaddingStyle MTypesetMarginPaddingRegion::clamped(MCSSMarginPaddingStyle r) {
    for (int i = 0; i < 4; ++i)
        for (int32_t* v : {&r.padding[i], &r.margin[i], &r.insets[i]})
            if (*v >= 0) *v = clampLength(*v);
    return r;
}

MTypesetMarginPaddingRegion::MTypesetMarginPaddingRegion(const MBoxEdgeStyle& edge) : MTypesetRegion(TS_BOX_EDGE, 0) {
    // The number in place of the value (which the base would clamp).
    setOwnBits(uint64_t(TS_BOX_EDGE) | uint64_t(edge.number) << 16);
}

int MTypesetMarginPaddingRegion::carriedGaps(const MStyleRecords* styles) const {
    const MBoxEdgeStyle* e = edge(styles);
    if (!e) return 0;
    const MCSSMarginPaddingStyle& b = e->box;
    if (!b.opening) return e->gapAfter > 0 ? 1 : 0;
    return (b.margin[kSideTop] > 0 ? 1 : 0) + (b.padding[kSideTop] > 0 ? 1 : 0);
}

bool MTypesetMarginPaddingRegion::canLead(int code, int repeats) {
    return (code == TS_PARAGRAPH || code == TS_SKIP_TO_LINE_END) && repeats >= 0 && repeats <= kMaxLeadRepeats;
}

bool MTypesetMarginPaddingRegion::takeLead(int lead, int repeats) {
    if (!canLead(lead, repeats) || leadCode() != 0) return false;
    setLead(lead, repeats);
    return true;
}

void MTypesetMarginPaddingRegion::setLine(MTypeSetInfo& c) {
    runLead(c);
    // Hidden, the gaps it carries are hidden too: nothing here moves the
    // cursor then, so each of them would meet the same test.
    if (placeIfHidden(c)) return;
    x = c.x;
    y = c.y;
    width = height = 0;
    const MBoxEdgeStyle* e = edge(c.styles);
    if (!e) return;
    const MCSSMarginPaddingStyle& b = e->box;
    // A box opening on a line already begun by the marker of the list item
    // it opens takes that line down with its top gaps, so that the marker
    // stays beside the box's first line.
    const bool lineBegun = b.opening && c.x > c.lineStart();
    c.enterBox(b);
    c.addMargins(b);
    c.takeOver(b.opening ? b : e->saved);
    // The gaps after it. The region then stands where the last of them
    // would: at the pen as it found it, down to the line's bottom after it,
    // so the line's alignment and the page's height see the same last item.
    int bottom = y;
    bool carried = false;
    auto gap = [&](int amount) {
        carried = true;
        const bool hidden = c.hidingTest();
        x = c.x;
        const int at = c.y;
        if (!hidden) {
            c.y += amount;
            c.lineBottom += amount;
            if (lineBegun) c.lowerLine(amount);
        }
        bottom = hidden ? at : std::max(at, c.lineBottom);
    };
    if (b.opening) {
        if (b.margin[kSideTop] > 0) gap(b.margin[kSideTop]);
        if (b.padding[kSideTop] > 0) gap(b.padding[kSideTop]);
    } else if (e->gapAfter > 0) {
        gap(e->gapAfter);
    }
    if (carried) height = bottom - y;
}

void MTypesetBlockEdgeRegion::setLine(MTypeSetInfo& c) {
    // The test is asked again by the edge itself, with the same answer (it
    // only raises the pen to the line start).
    if (!c.hidingTest()) {
        outerLeft = c.left;
        outerWidth = c.width;
    }
    MTypesetMarginPaddingRegion::setLine(c);
}

// ---- re-layout ----

MReTypeset::MReTypeset(MZVPage* page) : page_(page) {
    const RECT& r = page->getViewRect();
    beginLine(r.left, 0, r.right - r.left, 3, MPageSkin::get().lineGap);
    MFont* f = page->getPageFont();
    emptyLineHeight = f ? f->getSize() : IUIApp::instance().getPageFontSize();
    regions = &page->regionsRef();
    pool = &page->pool();
    styles = &page->styleRecords();
    savedLeft_ = left;
    savedWidth_ = width;
}

void MReTypeset::run() {
    advance(INT64_MAX, Clock::time_point::max());
    finish();
}

bool MReTypeset::advance(int64_t belowY, Clock::time_point until) {
    constexpr int kClockEvery = 256;
    auto& rs = page_->regionsRef();
    const int n = int(rs.size());
    const bool timed = until != Clock::time_point::max();
    for (int done = 0; next_ < n; ++next_, ++done) {
        // A table places its cells by rows and columns it settles at its
        // end: a stop inside one would leave its lines half set.
        if (openTables_ == 0 && y > belowY) return false;
        // Each call lays out a stretch at least, whatever the clock says.
        if (timed && done > 0 && done % kClockEvery == 0 && Clock::now() >= until) return false;
        MRegion* r = rs[size_t(next_)];
        if (r->getKind() == REGION_TABLE)
            ++openTables_;
        else if (openTables_ > 0 && typeid(*r) == typeid(MHTMLTableEnd))
            --openTables_;
        regionIndex = next_;
        r->setLine(*this);
    }
    return true;
}

void MReTypeset::finish() {
    regionIndex = next_;
    newLine();
    left = savedLeft_;
    width = savedWidth_;
    layOutFloating(*this, page_->floatingRef());
}

void MReTypeset::layOutFloatingSoFar() {
    MTypeSetInfo c = *this;
    c.regionIndex = next_;
    c.newLine();
    c.left = savedLeft_;
    c.width = savedWidth_;
    c.regionLimit = next_;
    layOutFloating(c, page_->floatingRef());
}

// The floating items are mostly block backgrounds, in the order their blocks
// opened; each reads the first and last region of its block. On a long page
// those were laid out long before and have left the cache, so the walk
// would wait on memory for every block: it asks for what a block further on
// will read while it lays out this one, in three steps (the block, the
// region list's entries for its ends, the regions themselves).
void MReTypeset::layOutFloating(MTypeSetInfo& c, const std::vector<MRegion*>& items) {
    constexpr size_t kBlockAhead = 12, kEntriesAhead = 8, kRegionsAhead = 4;
    const MRegionList& rs = *c.regions;
    const size_t n = items.size(), count = size_t(c.regionCount());
    auto ends = [&](size_t i, size_t* first, size_t* last) {
        const int kind = items[i]->getKind();
        if (kind != REGION_BACKGROUND && kind != REGION_CSS_BACKGROUND) return false;
        const auto* b = static_cast<const MBackground*>(items[i]);
        if (b->first < 0 || b->end <= b->first || size_t(b->first) >= count) return false;
        *first = size_t(b->first);
        *last = std::min(size_t(b->end), count) - 1;
        return true;
    };
    for (size_t i = 0; i < n; ++i) {
        size_t first, last;
        if (i + kBlockAhead < n) __builtin_prefetch(items[i + kBlockAhead]);
        if (i + kEntriesAhead < n && ends(i + kEntriesAhead, &first, &last)) {
            __builtin_prefetch(rs.begin() + first);
            __builtin_prefetch(rs.begin() + last);
        }
        if (i + kRegionsAhead < n && ends(i + kRegionsAhead, &first, &last)) {
            // A styled block's opening edge stands just after its first region.
            __builtin_prefetch(rs[first]);
            if (first < last) __builtin_prefetch(rs[first + 1]);
            __builtin_prefetch(rs[last]);
        }
        items[i]->setLine(c);
    }
}

// A long page holds hundreds of thousands of each.
static_assert(sizeof(MTypesetRegion) <= 32);
static_assert(sizeof(MTypesetMarginPaddingRegion) <= 32, "a long page opens boxes by the hundred thousand");
