#include "layout/table.h"

#include <algorithm>
#include <typeinfo>

#include "layout/paint.h"
#include "layout/string_region.h"
#include "layout/type_set_info.h"
#include "render/drawer.h"
#include "support/shell_services.h"

namespace {
bool largeFonts() { return IUIApp::instance().isLargeFontMode(); }

int clampWidth(int kind, int value) {
    if (kind == WIDTH_PERCENT) return std::clamp(value, 0, 100);
    if (kind == WIDTH_PIXELS) return clampLength(value);
    return 0;
}

void raise(std::vector<int32_t>& v, int i, int64_t value) {
    if (i < 0) return;
    if (size_t(i) >= v.size()) v.resize(size_t(i) + 1, INT32_MIN);
    v[size_t(i)] = int32_t(std::max<int64_t>(v[size_t(i)], std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
}

int32_t at(const std::vector<int32_t>& v, int i) { return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : INT32_MIN; }
}  // namespace

// ---- drawing ----

void MHTMLCell::drawBorder(MDrawer* d) {
    if (!d || (backgroundColor < 0 && borderColor < 0)) return;
    RECT box = getRect();
    // The fill first: the frame's top and left lines lie inside the box.
    if (backgroundColor >= 0) d->fillRectColor(box, argb(backgroundColor));
    if (borderColor >= 0) frame(d, RECT{box.left, box.top, box.right + 1, box.bottom + 1}, borderColor);
}

int MHTMLCell::draw(MDrawer* d, MPaintRecord*) {
    if (!d || width <= 0 || height <= 0 || (backgroundColor < 0 && borderColor < 0)) return 0;
    drawBorder(d);
    return 1;
}

// ---- the table ----

MHTMLTable::MHTMLTable(int kind, int value, int background, int border) : MHTMLCell(background, border) {
    setSize(kind, value);
}

MHTMLTable::~MHTMLTable() = default;

void MHTMLTable::setSize(int kind, int value) {
    widthKind = kind == WIDTH_PIXELS || kind == WIDTH_PERCENT ? kind : WIDTH_AUTO;
    widthValue = clampWidth(widthKind, value);
}

int MHTMLTable::tableWidth() const {
    if (widthKind == WIDTH_PIXELS) return widthValue;
    if (widthKind == WIDTH_PERCENT) return int(int64_t(widthValue) * availableWidth / 100);
    return -1;
}

int MHTMLTable::autoShare(int tw) const {
    if (tw <= 0) return -1;
    int64_t rest = tw;
    int shared = 0;
    for (int32_t w : columnWidths) {
        if (w == -1)
            ++shared;
        else
            rest -= w;
    }
    return shared > 0 && rest > 0 ? int(rest / shared) : -1;
}

namespace {
// What a cell's content needs across: its widest unbreakable piece and its
// width when nothing wraps (the longest line).
struct Needs {
    int64_t least = 0;
    int64_t most = 0;
    int64_t line = 0;
    void add(int64_t narrowest, int64_t whole) {
        least = std::max(least, narrowest);
        line += whole;
        most = std::max(most, line);
    }
};
// A cell's box holds its content between indents of 2 on either side,
// besides the insets of the box around the table.
constexpr int kCellPad = 4;
}  // namespace

void MHTMLTable::fitColumns(MTypeSetInfo& c) {
    fitWidths_.clear();
    cellLeast_.clear();
    const int cols = columnCount();
    if (cols == 0 || !c.regions) return;
    MRegionList& rs = *c.regions;
    size_t i = size_t(std::max(0, c.regionIndex));
    // The first pass lays the table out before its cells exist.
    if (i >= rs.size() || rs[i] != this) return;
    std::vector<Needs> needs(cells.size());
    std::vector<int64_t> lo(size_t(cols), 0), hi(size_t(cols), 0);
    MHTMLTD* cell = nullptr;
    size_t cellNo = 0;
    Needs* now = nullptr;
    int depth = 0;
    for (++i; i < rs.size(); ++i) {
        MRegion* r = rs[i];
        const int kind = r->getKind();
        if (kind == REGION_PLAIN) {
            // Cell ends first: a table has many more of them than ends. Both
            // kinds are final, so their exact type tells them (a cast per
            // cell end was a fair share of a long page's pass).
            const std::type_info& type = typeid(*r);
            if (type == typeid(MHTMLTDEnd)) {
                if (auto* ce = static_cast<MHTMLTDEnd*>(r); depth == 0 && ce->cell() == cell) now = nullptr;
            } else if (type == typeid(MHTMLTableEnd)) {
                auto* te = static_cast<MHTMLTableEnd*>(r);
                if (te->table() == this) break;
                --depth;
            }
            continue;
        }
        if (kind == REGION_TABLE_CELL && depth == 0) {
            cell = static_cast<MHTMLTD*>(r);
            while (cellNo < cells.size() && cells[cellNo] != cell) ++cellNo;
            now = cellNo < cells.size() ? &needs[cellNo] : nullptr;
            continue;
        }
        if (kind == REGION_TABLE) {
            // A nested table needs what it took when last laid out.
            if (depth++ == 0 && now) now->add(r->width, r->width);
            continue;
        }
        if (depth > 0 || !now || r->isDisabled()) continue;
        if (kind == REGION_TEXT) {
            int least = 0, whole = 0;
            static_cast<MStringRegion*>(r)->contentWidths(&least, &whole);
            now->add(least, whole);
        } else if (kind == REGION_COMMAND) {
            const auto* cmd = static_cast<MTypesetRegion*>(r);
            if (cmd->code() == TS_LINE_BREAK || cmd->paragraphs() > 0) now->line = 0;
        } else if (kind == REGION_IMAGE || kind == REGION_CONTROL) {
            now->add(r->width + 3, r->width + 3);
        }
    }
    const int pad = kCellPad + std::max(0, c.insets[kSideLeft]) + std::max(0, c.insets[kSideRight]);
    // Where the columns are not fitted below (a declared width shares
    // itself out; columns too wide for the line), content widens a column
    // only by what it cannot wrap: what it took in an earlier, wider box
    // does not count.
    cellLeast_.resize(cells.size());
    for (size_t k = 0; k < cells.size(); ++k)
        cellLeast_[k] = int32_t(std::min<int64_t>(needs[k].least + pad, kMaxPageLength));
    if (widthKind != WIDTH_AUTO) return;
    for (size_t k = 0; k < cells.size(); ++k) {
        const MHTMLTD* cell = cells[k];
        if (cell->colspan != 1) continue;
        const size_t col = size_t(cell->column);
        lo[col] = std::max(lo[col], needs[k].least + pad);
        hi[col] = std::max(hi[col], needs[k].most + pad);
    }
    // A spanning cell widens the last of its columns by what the columns
    // it spans lack (its pixel width counts).
    for (size_t k = 0; k < cells.size(); ++k) {
        const MHTMLTD* cell = cells[k];
        if (cell->colspan == 1) continue;
        const int64_t declared = cell->widthKind == WIDTH_PIXELS ? cell->widthValue : 0;
        int64_t haveLo = 0, haveHi = 0;
        for (int col = cell->column; col <= cell->lastColumn(); ++col)
            haveLo += lo[size_t(col)], haveHi += hi[size_t(col)];
        const size_t last = size_t(cell->lastColumn());
        lo[last] += std::max<int64_t>(0, std::max(needs[k].least + pad, declared) - haveLo);
        hi[last] += std::max<int64_t>(0, std::max(needs[k].most + pad, declared) - haveHi);
    }
    int64_t sumLo = 0, sumHi = 0;
    for (size_t k = 0; k < size_t(cols); ++k) {
        if (columnWidths[k] != -1) lo[k] = hi[k] = std::max<int64_t>(lo[k], columnWidths[k]);
        lo[k] = std::max<int64_t>(lo[k], 10);
        hi[k] = std::max(hi[k], lo[k]);
        sumLo += lo[k];
        sumHi += hi[k];
    }
    const int64_t room = int64_t(c.lineRight()) - c.left;
    if (sumLo > room) return;  // even the narrowest columns do not fit: as wide as it needs
    fitWidths_.resize(size_t(cols));

    for (size_t k = 0; k < size_t(cols); ++k) {
        int64_t w = sumHi <= room ? hi[k] : lo[k] + (hi[k] - lo[k]) * (room - sumLo) / (sumHi - sumLo);
        fitWidths_[k] = int32_t(std::min<int64_t>(w, kMaxPageLength));
    }
}

void MHTMLTable::nextRow() { ++currentRow; }

void MHTMLTable::startRowSlots() {
    slotRow_ = currentRow;
    std::erase_if(spanning_, [&](MHTMLTD* c) { return c->lastRow() < currentRow; });
    active_ = spanning_;
    std::stable_sort(active_.begin(), active_.end(), [](MHTMLTD* a, MHTMLTD* b) { return a->column < b->column; });
    activeIndex_ = 0;
    nextFree_ = 0;
}

void MHTMLTable::addCell(MHTMLTD* cell) {
    if (!cell) return;
    // A cell with no open row starts the first one, as an implied row does.
    if (currentRow < 0) currentRow = 0;
    if (slotRow_ != currentRow) startRowSlots();
    // The smallest column that no earlier cell covers: the walk only moves
    // right, over cells of earlier rows that reach this row and over the
    // cells this row already holds.
    int p = nextFree_;
    while (activeIndex_ < active_.size() && active_[activeIndex_]->column <= p) {
        p = std::max(p, active_[activeIndex_]->lastColumn() + 1);
        ++activeIndex_;
    }
    if (p >= kMaxTableColumns) p = kMaxTableColumns - 1;
    cell->row = currentRow;
    cell->column = uint16_t(p);
    cell->colspan = uint16_t(std::min<int>(cell->colspan, kMaxTableColumns - p));
    nextFree_ = p + cell->colspan;
    cells.push_back(cell);
    if (cell->rowspan > 1) spanning_.push_back(cell);
    if (columnWidths.size() < size_t(cell->lastColumn() + 1)) columnWidths.resize(size_t(cell->lastColumn() + 1), -1);
    // A spanning cell's width belongs to all its columns, not to its first.
    if (cell->rowspan == 1 && cell->colspan == 1 && cell->widthKind == WIDTH_PIXELS) {
        int32_t& w = columnWidths[size_t(cell->column)];
        w = std::max(w, cell->widthValue);
    }
    rowCount_ = std::max(rowCount_, cell->lastRow() + 1);
}

int MHTMLTable::rowTop(int r) const { return int(std::max<int64_t>(y, at(rowBottom_, r - 1))); }
int MHTMLTable::columnLeft(int c) const {
    return int(std::max<int64_t>({left, at(columnRight_, c - 1), at(knownLeft_, c)}));
}
int MHTMLTable::declaredRight(int c) const { return int(std::max<int64_t>(left, at(declaredRight_, c))); }

int MHTMLTable::cellWidth(int column, int colspan) const {
    int from = columnLeft(column);
    int64_t w = int64_t(columnLeft(column + colspan)) - from;
    if (declaredRight(column) != from && w >= 10) return int(std::min<int64_t>(w, kMaxPageLength));
    return largeFonts() ? 400 : 200;
}

void MHTMLTable::setLine(MTypeSetInfo& c) {
    if (c.hidingTest()) {
        placeAtPen(c);
        return;
    }
    setDisabled(false);
    if (!c.atLineStart()) c.newLine();
    placeAtPen(c);
    x = left = c.left;
    availableWidth = c.width;
    savedIndent = c.padding[kSideLeft];
    rowBottom_.clear();
    columnRight_.clear();
    declaredRight_.clear();
    fitColumns(c);
    // Cells by last column: a cell's left is settled before the column it
    // ends in, as its first column is never after its last.
    std::vector<size_t> order(cells.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return cells[a]->lastColumn() < cells[b]->lastColumn(); });
    knownLeft_.assign(size_t(columnCount()) + 1, left);
    for (size_t k : order) {
        const MHTMLTD* cell = cells[k];
        if (cell->isDisabled()) continue;
        // Fitted columns leave what the content took in a wider box behind.
        int64_t need = std::max(0, cell->getColumnWidth());
        if (fitWidths_.empty())
            need = std::max<int64_t>(need, k < cellLeast_.size() ? cellLeast_[k] : cell->contentWidth);
        raise(knownLeft_, cell->lastColumn() + 1, knownLeft_[size_t(cell->column)] + need);
    }
}

void MHTMLTable::noteCellStart(MHTMLTD* cell) {
    // The cell's own declared width counts as soon as it stands in its column.
    int64_t declared = std::max(0, cell->getColumnWidth());
    raise(columnRight_, cell->lastColumn(), cell->x + declared);
    raise(declaredRight_, cell->lastColumn(), cell->x + declared);
}

void MHTMLTable::noteCellEnd(MHTMLTD* cell) {
    raise(rowBottom_, cell->lastRow(), int64_t(cell->y) + std::max(cell->height, cell->contentHeight));
    raise(columnRight_, cell->lastColumn(), int64_t(cell->x) + std::max(cell->contentWidth, cell->getColumnWidth()));
}

void MHTMLTable::finishLayout(MTypeSetInfo& c, MRegion* end) {
    int cols = columnCount(), rows = rowCount_;
    std::vector<int32_t> colLeft(size_t(cols) + 1), top(size_t(rows) + 1);
    for (int i = 0; i <= cols; ++i) colLeft[size_t(i)] = columnLeft(i);
    for (int i = 0; i <= rows; ++i) top[size_t(i)] = rowTop(i);
    for (MHTMLTD* cell : cells) {
        if (cell->isDisabled()) continue;
        cell->width = std::max(0, colLeft[size_t(cell->lastColumn() + 1)] - cell->x);
        cell->height = std::max(0, top[size_t(cell->lastRow() + 1)] - cell->y);
    }
    int bottom = top[size_t(rows)];
    width = std::max(0, colLeft[size_t(cols)] - x);
    height = std::max(0, bottom - y);
    c.y = c.lineTop = bottom;
    c.raiseLineBottom(bottom);
    end->x = c.x;
    end->y = c.y;
    end->width = end->height = 0;
    c.beginLine(left, end->getBottom(), availableWidth, savedIndent, 3);
    // An enclosing cell needs the table's whole width.
    c.raiseMaxExtent(colLeft[size_t(cols)]);
}

// ---- cells ----

void MHTMLTD::setSpan(int rs, int cs, int kind, int value) {
    rowspan = uint16_t(std::clamp(rs, 1, kMaxRowspan));
    colspan = uint16_t(std::clamp(cs, 1, kMaxColspan));
    widthKind = uint8_t(kind == WIDTH_PIXELS || kind == WIDTH_PERCENT ? kind : WIDTH_AUTO);
    widthValue = clampWidth(widthKind, value);
}

int MHTMLTD::getColumnWidth() const {
    if (widthKind == WIDTH_PIXELS) return widthValue;
    int tw = table ? table->tableWidth() : -1;
    if (widthKind == WIDTH_PERCENT) return tw > 0 ? int(int64_t(widthValue) * tw / 100) : 0;
    if (!table) return -1;
    const std::vector<int32_t>& declared = table->columnWidths;
    if (colspan == 1 && size_t(column) < declared.size() && declared[size_t(column)] != -1)
        return declared[size_t(column)];
    const std::vector<int32_t>& fit = table->fitWidths();
    const int share = fit.empty() ? table->autoShare(tw) : 0;
    if (fit.empty() && share < 0) return -1;
    // A spanning cell takes the widths of all its columns.
    int64_t sum = 0;
    for (int k = column; k <= lastColumn(); ++k) {
        if (!fit.empty())
            sum += size_t(k) < fit.size() ? fit[size_t(k)] : 0;
        else
            sum += size_t(k) < declared.size() && declared[size_t(k)] != -1 ? declared[size_t(k)] : share;
    }
    return int(std::min<int64_t>(sum, kMaxPageLength));
}

void MHTMLTD::setLine(MTypeSetInfo& c) {
    if (!table || c.hidingTest()) {
        placeAtPen(c);
        return;
    }
    setDisabled(false);
    if (regionIndex < 0) regionIndex = c.regionIndex;
    int top = table->rowTop(row);
    int leftEdge = table->columnLeft(column);
    columnX = leftEdge;
    x = leftEdge;
    table->noteCellStart(this);
    int w = table->cellWidth(column, colspan);
    c.beginLine(leftEdge, top, w, 2, 2);
    y = c.y - 3;
    width = height = 0;
}

static_assert(sizeof(MHTMLTDEnd) <= 32 && sizeof(MHTMLTableEnd) <= 32, "a long page ends cells by the ten thousand");

void MHTMLTDEnd::setLine(MTypeSetInfo& c) {
    placeAtPen(c);
    MHTMLTD* cell = this->cell();
    if (!cell || !cell->table || cell->isDisabled()) return;
    cell->contentHeight = std::max(0, c.lineBottom - cell->y);
    cell->contentWidth = std::max(0, c.maxExtent);
    cell->height = cell->contentHeight;
    cell->width = cell->contentWidth;
    c.raiseLineBottom(cell->getBottom());
    cell->table->noteCellEnd(cell);
}

void MHTMLTableEnd::setLine(MTypeSetInfo& c) {
    MHTMLTable* table = this->table();
    if (!table || table->isDisabled() || c.hidingTest()) {
        placeAtPen(c);
        return;
    }
    setDisabled(false);
    table->finishLayout(c, this);
}
