// Tables as marker regions in the page's flat region vector.
//
// The typesetter appends a table start, then per cell a cell start, the
// cell's content as ordinary regions, and a cell end, then a table end. Each
// marker acts on the layout cursor when it is laid out, so a re-layout
// replays tables like everything else: a cell start moves the cursor into
// its column, a cell end records what the content needed, and the table end
// sizes every cell and puts the cursor below the table.
//
// Geometry (row tops, column lefts) is answered from per-pass arrays that
// the markers fill as they are laid out, so a table costs time linear in its
// cells and columns rather than one scan of all cells per query. Besides the
// cells already laid out in the current pass, every cell counts with what it
// needed in the previous pass, so that a later row's wide cell moves its
// column in earlier rows too from the next re-layout on.
//
// Spans and widths come from pages: spans are kept to HTML's limits, a row
// to kMaxTableColumns columns, and width arithmetic runs in 64 bits.
#pragma once

#include <vector>

#include "layout/region.h"

class MHTMLTD;

inline constexpr int kMaxColspan = 1000;
inline constexpr int kMaxRowspan = 65534;
inline constexpr int kMaxTableColumns = 1000;

enum TableWidthKind { WIDTH_AUTO = 0, WIDTH_PIXELS = 1, WIDTH_PERCENT = 2 };

// Base of the table and its cells: a background and a border colour (-1
// none). The ends of both draw nothing and keep neither.
class MHTMLCell : public MRegion {
public:
    MHTMLCell(int background, int border) : backgroundColor(background), borderColor(border) {}
    int draw(MDrawer* drawer, MPaintRecord* record) override;
    void drawBorder(MDrawer* drawer);

    int32_t backgroundColor;
    int32_t borderColor;
};

class MHTMLTable : public MHTMLCell {
public:
    MHTMLTable(int widthKind, int widthValue, int background, int border);
    ~MHTMLTable() override;
    int getKind() const override { return REGION_TABLE; }
    void setLine(MTypeSetInfo& cursor) override;

    // Width kind and value as a page gives them (clamped).
    void setSize(int kind, int value);
    void nextRow();
    void resetRow() { currentRow = -1; }
    // Gives the cell its row and column slot and records its declared width.
    void addCell(MHTMLTD* cell);
    MHTMLTD* lastCell() const { return cells.empty() ? nullptr : cells.back(); }
    // kind 1: the value; kind 2: percent of the available width; else -1.
    int tableWidth() const;
    int rowCount() const { return rowCount_; }
    int columnCount() const { return int(columnWidths.size()); }
    // The auto width of a column: the table width less the pixel widths
    // the rows declare for their columns, shared by the other columns; -1
    // when there is nothing to share.
    int autoShare(int tableWidth) const;
    // Widths an auto-width table gives its columns in this pass so that it
    // fits the width it has (empty when it cannot, or before its contents
    // were laid out once).
    const std::vector<int32_t>& fitWidths() const { return fitWidths_; }

    // Geometry of the current pass.
    int rowTop(int r) const;
    int columnLeft(int c) const;
    int declaredRight(int c) const;
    int cellWidth(int column, int colspan) const;
    // Called by the markers as they are laid out.
    void noteCellStart(MHTMLTD* cell);
    void noteCellEnd(MHTMLTD* cell);
    void finishLayout(MTypeSetInfo& cursor, MRegion* endMarker);

    std::vector<int32_t> columnWidths;
    std::vector<MHTMLTD*> cells;  // not owned: the page owns every region
    int32_t currentRow = -1;
    int32_t widthKind = WIDTH_AUTO;
    int32_t widthValue = 0;
    int32_t availableWidth = 0;
    int32_t savedIndent = 0;
    int32_t left = 0;

private:
    void startRowSlots();

    // From the table's regions (a re-layout): each column's narrowest and
    // widest content, shared out within the line's width.
    void fitColumns(MTypeSetInfo& cursor);

    int rowCount_ = 0;
    std::vector<int32_t> fitWidths_;
    // Per cell (in `cells` order), for tables of a declared width: the
    // least width its content needs, measured when the table was last laid
    // out; empty before the cells exist.
    std::vector<int32_t> cellLeast_;
    // Slot assignment: cells of earlier rows still reaching the current row,
    // sorted by column, and the walk over them.
    std::vector<MHTMLTD*> spanning_;
    std::vector<MHTMLTD*> active_;
    size_t activeIndex_ = 0;
    int slotRow_ = -1;
    int nextFree_ = 0;
    // Per-pass geometry: largest bottom per last row, largest right per last
    // column (content or declared), largest declared right per last column.
    std::vector<int32_t> rowBottom_;
    std::vector<int32_t> columnRight_;
    std::vector<int32_t> declaredRight_;
    // Column lefts from what every cell needed when last laid out, so that a
    // wide cell of a later row moves the column in earlier rows too.
    std::vector<int32_t> knownLeft_;
};

class MHTMLTD : public MHTMLCell {
public:
    MHTMLTD(MHTMLTable* table, int background, int border) : MHTMLCell(background, border), table(table) {}
    int getKind() const override { return REGION_TABLE_CELL; }
    void setLine(MTypeSetInfo& cursor) override;
    // Spans below 1 become 1; spans and widths are kept to sane limits.
    void setSpan(int rowspan, int colspan, int widthKind, int widthValue);
    // The width the page declares for the cell's column, -1 when none.
    int getColumnWidth() const;
    int lastRow() const { return row + rowspan - 1; }
    int lastColumn() const { return column + colspan - 1; }

    MHTMLTable* table;
    int32_t widthValue = 0;
    int32_t regionIndex = -1;
    int32_t row = 0;
    int32_t columnX = 0;
    // Small by their limits (kMaxRowspan, kMaxColspan, kMaxTableColumns):
    // a long page has a cell marker for every cell.
    uint16_t rowspan = 1;
    uint16_t colspan = 1;
    uint16_t column = 0;
    uint8_t widthKind = WIDTH_AUTO;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
};
static_assert(sizeof(MHTMLTD) <= 80, "a cell marker is made for every cell of a long page");

// The ends keep what they end in the base's own bits (they carry no
// resource): a long page has one for every cell.
class MHTMLTDEnd final : public MRegion {
public:
    explicit MHTMLTDEnd(MHTMLTD* cell) { setOwnPointer(cell); }
    void setLine(MTypeSetInfo& cursor) override;
    MHTMLTD* cell() const { return static_cast<MHTMLTD*>(ownPointer()); }
};

class MHTMLTableEnd final : public MRegion {
public:
    explicit MHTMLTableEnd(MHTMLTable* table) { setOwnPointer(table); }
    void setLine(MTypeSetInfo& cursor) override;
    MHTMLTable* table() const { return static_cast<MHTMLTable*>(ownPointer()); }
};
