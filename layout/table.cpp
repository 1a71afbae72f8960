#include "layout/table.h"

#include <algorithm>

#include "layout/paint.h"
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
    if (borderColor >= 0) frame(d, RECT{box.left, box.top, box.right + 1, box.bottom + 1}, borderColor);
    if (backgroundColor >= 0) d->fillRectColor(box, argb(backgroundColor));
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
    if (tw <= 0 || row0Shared_ == 0) return -1;
    int64_t rest = tw - row0Pixels_;
    return rest > 0 ? int(rest / row0Shared_) : -1;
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
    cell->column = p;
    cell->colspan = std::min(cell->colspan, kMaxTableColumns - p);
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
    if (cell->row == 0) {
        if (cell->widthKind == WIDTH_PIXELS)
            row0Pixels_ += cell->widthValue;
        else
            ++row0Shared_;
    }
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
    disabled = 0;
    if (!c.atLineStart()) c.newLine();
    placeAtPen(c);
    x = left = c.left;
    availableWidth = c.width;
    savedIndent = c.padding[kSideLeft];
    rowBottom_.clear();
    columnRight_.clear();
    declaredRight_.clear();
    // Cells by last column: a cell's left is settled before the column it
    // ends in, as its first column is never after its last.
    std::vector<MHTMLTD*> order(cells);
    std::stable_sort(order.begin(), order.end(), [](MHTMLTD* a, MHTMLTD* b) { return a->lastColumn() < b->lastColumn(); });
    knownLeft_.assign(size_t(columnCount()) + 1, left);
    for (MHTMLTD* cell : order) {
        if (cell->disabled) continue;
        int64_t need = std::max({0, cell->contentWidth, cell->getColumnWidth()});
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
    raise(columnRight_, cell->lastColumn(),
          int64_t(cell->x) + std::max(cell->contentWidth, cell->getColumnWidth()));
}

void MHTMLTable::finishLayout(MTypeSetInfo& c, MRegion* end) {
    int cols = columnCount(), rows = rowCount_;
    std::vector<int32_t> colLeft(size_t(cols) + 1), top(size_t(rows) + 1);
    for (int i = 0; i <= cols; ++i) colLeft[size_t(i)] = columnLeft(i);
    for (int i = 0; i <= rows; ++i) top[size_t(i)] = rowTop(i);
    for (MHTMLTD* cell : cells) {
        if (cell->disabled) continue;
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
    rowspan = std::clamp(rs, 1, kMaxRowspan);
    colspan = std::clamp(cs, 1, kMaxColspan);
    widthKind = kind == WIDTH_PIXELS || kind == WIDTH_PERCENT ? kind : WIDTH_AUTO;
    widthValue = clampWidth(widthKind, value);
}

int MHTMLTD::getColumnWidth() const {
    if (widthKind == WIDTH_PIXELS) return widthValue;
    int tw = table ? table->tableWidth() : -1;
    if (widthKind == WIDTH_PERCENT) return tw > 0 ? int(int64_t(widthValue) * tw / 100) : 0;
    if (!table) return -1;
    if (colspan == 1 && size_t(column) < table->columnWidths.size() && table->columnWidths[size_t(column)] != -1)
        return table->columnWidths[size_t(column)];
    return table->autoShare(tw);
}

void MHTMLTD::setLine(MTypeSetInfo& c) {
    if (!table || c.hidingTest()) {
        placeAtPen(c);
        return;
    }
    disabled = 0;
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

void MHTMLTDEnd::setLine(MTypeSetInfo& c) {
    placeAtPen(c);
    if (!cell || !cell->table || cell->disabled) return;
    cell->contentHeight = std::max(0, c.lineBottom - cell->y);
    cell->contentWidth = std::max(0, c.maxExtent);
    cell->height = cell->contentHeight;
    cell->width = cell->contentWidth;
    c.raiseLineBottom(cell->getBottom());
    cell->table->noteCellEnd(cell);
}

void MHTMLTableEnd::setLine(MTypeSetInfo& c) {
    if (!table || table->disabled || c.hidingTest()) {
        placeAtPen(c);
        return;
    }
    disabled = 0;
    table->finishLayout(c, this);
}
