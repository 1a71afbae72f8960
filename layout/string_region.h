// Text runs: one piece of text in one font and colour, optionally part of a
// link, that breaks itself into lines as it is laid out.
//
// A run starts where the pen stands, fills the rest of the line, continues
// on full lines and leaves the pen after its last character. A run that
// needs several lines keeps a line table: [0] line count, [1] x of every
// line after the first, [2] line right, [3] end x of the last line, [4] the
// gap between lines, then one end offset per line (one past its last
// character). Every line takes at least one character, so no text is ever
// dropped, however narrow the line. A blank takes no room where it would
// open a line (it is skipped at the line's left edge, and one that does not
// fit hangs past the end of the line before); it stays in the text.
#pragma once

#include <span>
#include <string_view>

#include "layout/region.h"
#include "render/font.h"

class MStringRegion : public MRegion {
public:
    // A run with a copy of its text right after its record, both in one
    // piece of the page's pool, or of the heap without a pool (the caller
    // holds the page's lock while it takes from the pool). A run is made
    // only here: its record and its text are one allocation.
    static MStringRegion* create(MPagePool* pool, std::u16string_view text, MFont* font, int color, MResource* resource,
                                 int backgroundColor, bool wholeLine);
    static MStringRegion* create(const CString& text, MFont* font, int color, MResource* resource, int backgroundColor,
                                 bool wholeLine) {
        return create(nullptr, text.view(), font, color, resource, backgroundColor, wholeLine);
    }

    ~MStringRegion() override;
    MStringRegion(const MStringRegion&) = delete;
    MStringRegion& operator=(const MStringRegion&) = delete;

    int getKind() const override { return REGION_TEXT; }
    int getRight() const override;
    CString getText() const override { return CString(view()); }
    int getColor() const override { return own().color; }
    bool hitTest(POINT pt) const override;
    void setLine(MTypeSetInfo& cursor) override;
    int draw(MDrawer* drawer, MPaintRecord* record) override;

    CString text() const { return CString(view()); }
    std::u16string_view view() const { return {chars(), size_t(length_)}; }
    MFont* font() const { return MFont::byId(fontId_); }
    int lineCount() const { return lines().empty() ? 1 : lines()[0]; }
    bool hasLineTable() const { return !lines().empty(); }
    std::span<const int32_t> lineTable() const { return lines(); }
    int getLineStart(int n) const;
    int getLineEnd(int n) const;
    // The line that holds the character; 0 when out of range.
    int charIndexAt(int offset) const;
    // The character under the point, -1 when none (see the .cpp).
    int charOffsetAt(POINT pt) const;
    int find(const CString& what, int start) const;
    // The widest piece of the text no line may part (blanks after it not
    // counted) and the width of the whole text on one line; measured once.
    void contentWidths(int* narrowest, int* whole);
    // Multi-line runs: the right end of the last line, and moving that line
    // alone (right or centred text, by the line's align pass).
    int lastLineEnd() const { return lines().empty() ? getRight() : lines()[3]; }
    // A list item's marker: a box that opens the item takes its line along.
    bool isListMarker() const { return listMarker_ != 0; }
    void setListMarker() { listMarker_ = 1; }
    // The box of the text drawn on line k (what an inline background fills).
    RECT lineBox(int k) const;
    void shiftLastLine(int by);

private:
    MStringRegion(std::u16string_view text, MFont* font, int color, MResource* resource, int backgroundColor,
                  bool wholeLine);
    const char16_t* chars(int at = 0) const { return reinterpret_cast<const char16_t*>(this + 1) + at; }

    int fontHeight() const;
    // First character drawn on line n: line 0 skips a blank that stood
    // first on its line and took no room.
    int drawnStart(int n) const;
    int lineX(int k) const;
    int lineTop(int k) const;
    void drawRange(MDrawer* drawer, int from, int to, uint32_t textColor, int32_t back);

    // Laying out a run that may wrap (setLine): the break loop, then the
    // placement of one line or of several, with the shifts of right or
    // centred text. False when the run was left at the pen (hidden).
    struct RunState;
    bool flowRun(MTypeSetInfo& c, int h);
    void breakLines(MTypeSetInfo& c, RunState& r);
    void placeOneLine(MTypeSetInfo& c, int h, RunState& r);
    void placeLines(MTypeSetInfo& c, int h, RunState& r);
    void shiftFilledLines(const MTypeSetInfo& c, RunState& r);
    bool gluedPiece(MTypeSetInfo& c, RunState& r);
    // The first piece's end and width: its end 0 when it is wider than
    // `wide` or only blanks.
    void firstPiece(int wide, int32_t* end, int32_t* width);
    // Whether the text's breaks follow from neighbouring characters alone.
    bool simpleText();
    bool fitsALine(const MTypeSetInfo& c, int from);
    int widthOf(int from, int to) const;
    // The first line's fit from pos (0, or 1 after a lead blank) when the
    // kept width answers it: true, with *w the width, when the rest fits.
    bool fitsWhole(int pos, int* w) const;

    // The run's colour and its measured widths (-1 until measured; widths
    // never pass kMaxPageLength). They sit in the record, or in the Wrap
    // once the run has one (see below).
    struct Own {
        int32_t color;
        int16_t narrowest;
        int16_t whole;
    };
    // What only runs that wrap, or are asked where they may wrap, need:
    // made on first use, so that a run that fits its line (most of them)
    // keeps none of it. A run made in the page's pool keeps it, and its
    // tables, in the pool too; a table keeps its room when a re-layout
    // needs fewer lines, so resizing back and forth takes no more.
    struct Wrap {
        Own own;
        // Where the tables live; the heap when null.
        MPagePool* pool = nullptr;
        int32_t* lines = nullptr;
        // Per-line shifts of right or centred text (none when empty).
        int32_t* shifts = nullptr;
        uint32_t lineSize = 0, lineRoom = 0;
        uint32_t shiftSize = 0, shiftRoom = 0;
        // Whether the run's first piece stays with the character before it
        // (see setLine), for the last such character asked about.
        char16_t glueFor = 0;
        int32_t glueEnd = 0;
        int32_t glueWidth = 0;
    };
    // `pool` is the page's pool of this layout pass (null: none).
    Wrap& wrap(MPagePool* pool);
    // Room for `n` entries in a table of the wrap, keeping the first `keep`.
    int32_t* tableRoom(int32_t* table, uint32_t* room, size_t n, size_t keep);
    std::span<const int32_t> lines() const;
    // Forgets the line table (and shifts) before the run is laid out again.
    void dropLines();

    Own& own() { return wrapped_ ? wrap_->own : own_; }
    const Own& own() const { return wrapped_ ? wrap_->own : own_; }

    // Small fields first: they fill the padding after the base's flags.
    uint32_t wholeLine_ : 1;
    uint32_t lead_ : 1 = 0;
    // The measured whole width is the exact width of the text, which holds
    // no line end: a re-layout then knows without measuring whether the run
    // fits its line.
    uint32_t measured_ : 1 = 0;
    // The font by its number (MFont::byId): a run is made by the hundred
    // thousand, and three bytes beside the flags make its record 8 bytes
    // shorter than a pointer would.
    uint32_t fontId_ : 24 = 0;
    // Whether the text's break opportunities follow from neighbouring
    // characters alone (see platform::LineBreaks::isSimple): found once, on
    // the first question, since the text never changes.
    enum : uint32_t { kBreaksUnknown = 0, kBreaksSimple = 1, kBreaksIterated = 2 };
    uint32_t breaks_ : 2 = kBreaksUnknown;
    uint32_t listMarker_ : 1 = 0;
    // Whether the word below points to a Wrap.
    uint32_t wrapped_ : 1 = 0;
    bool breakBefore(int p);
    // The last opportunity in (from, limit], -1 when none; the first after
    // from (the text's length when none).
    int lastBreakIn(int from, int limit);
    int nextBreakAfter(int from);
    // The text itself follows the record (see create).
    int32_t length_ = 0;
    // Most runs fit their line and never make a Wrap; a run that does moves
    // its colour and widths into it, and the same word then points to the
    // Wrap, so no run carries both the pointer and its own fields.
    union {
        Own own_;
        Wrap* wrap_;
    };
};
