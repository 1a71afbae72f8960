// The typesetter's tables (see type_set.h): a table and each of its cells
// are regions placed where they open, with an end region where they close;
// a cell's fill (its own or its table's) is the ground of the text in it.
#include "layout/type_set.h"

#include "layout/table.h"
#include "layout/type_set_parts.h"

using typeset::log;

// ---- tables ----

void MTypeSet::beginTable(int widthKind, int w, int background, int border) {
    pushTextAlign(0);
    if (page_) page_->setFlagA(true);
    if (widthKind == WIDTH_PIXELS && isLargeFontMode()) w = clampLength(int64_t(clampLength(w)) * 2);
    auto* t = make<MHTMLTable>(widthKind, w, background, border);
    if (tables_.empty()) {
        tableStart_ = *this;
        tableStartIndex_ = regionCountNow();
    }
    placeRegion(t);
    tables_.push_back(t);
    cellFills_.push_back({-1, blocks_.size(), background_});
}

void MTypeSet::beginTableRow() {
    if (tables_.empty()) {
        log(u"\u4E0D\u5B8C\u6574TR\n");
        return;
    }
    tables_.back()->nextRow();
}

void MTypeSet::addTableCell(int rowspan, int colspan, int widthKind, int w, int background, int border) {
    if (tables_.empty()) {
        log(u"\u6CA1\u6709TABLE\u7684TD\n");
        return;
    }
    MHTMLTable* t = tables_.back();
    if (widthKind == WIDTH_PIXELS && isLargeFontMode()) w = clampLength(int64_t(clampLength(w)) * 2);
    auto* cell = make<MHTMLTD>(t, background, border == -1 ? t->borderColor : border);
    cell->setSpan(rowspan, colspan, widthKind, w);
    t->addCell(cell);
    placeRegion(cell);
    if (!cellFills_.empty()) {
        CellFill& fill = cellFills_.back();
        fill.color = background >= 0 ? background : t->backgroundColor;
        background_ = fill.color >= 0 ? fill.color : fill.outer;
    }
}

void MTypeSet::endTableCell() {
    if (tables_.empty() || !tables_.back()->lastCell()) {
        log(u"\u4E0D\u5B8C\u6574TD\n");
        return;
    }
    placeRegion(make<MHTMLTDEnd>(tables_.back()->lastCell()));
    if (!cellFills_.empty()) {
        cellFills_.back().color = -1;
        background_ = cellFills_.back().outer;
    }
}

void MTypeSet::closeTable() {
    if (tables_.empty()) {
        log(u"\u4E0D\u5B8C\u6574Table\n");
        return;
    }
    MHTMLTable* t = tables_.back();
    tables_.pop_back();
    if (!cellFills_.empty()) {
        background_ = cellFills_.back().outer;
        cellFills_.pop_back();
    }
    t->resetRow();
    placeRegion(make<MHTMLTableEnd>(t));
    if (tables_.empty()) settleTable(t);
    popTextAlign();
}

// An outermost table is laid out a second time as soon as it closes, from
// the cursor it began at: each cell then knows what every cell took, as in
// a re-layout of the whole page, which this spares. A table that holds a
// picture (whose place holder may change size) or a pass that a re-layout
// would not repeat leaves the page to its re-layout.
void MTypeSet::settleTable(MHTMLTable* t) {
    bool settles = settleTables_ && passMatchesRelayout() && tableStartIndex_ >= 0;
    if (settles) {
        auto g = page_->lock();
        const MRegionList& rs = page_->regionsRef();
        settles = size_t(tableStartIndex_) < rs.size() && rs[size_t(tableStartIndex_)] == t;
        for (size_t i = size_t(tableStartIndex_); settles && i < rs.size(); ++i)
            if (rs[i]->getKind() == REGION_IMAGE) settles = false;
    }
    if (settles)
        relayoutFrom(tableStart_, tableStartIndex_);
    else
        tableUnsettled_ = true;
    tableStartIndex_ = -1;
}
