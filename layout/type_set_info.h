// The layout cursor, the layout-command regions and re-layout.
//
// Layout is one forward pass: each region places itself on the cursor as it
// is appended. The cursor holds the current line (top, bottom, pen), the
// line's limits (left edge, width, insets of the innermost box, indents in
// the padding group), the open boxes' margins, the alignments and the hiding
// mode. Layout commands (breaks, gaps, alignment, box edges) are regions
// too, so MReTypeset can replay the page's regions on a fresh cursor for a
// new width or a toggled division. The align pass (right and centred text)
// only acts in such a replay: it needs the regions' index, which the first
// pass leaves at 0.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "layout/style.h"
#include "layout/region.h"
#include "layout/region_list.h"

class MZVPage;
class MDivRegion;

enum : int32_t {
    ALIGN_TEXT_RIGHT = 0x10000004,
    ALIGN_TEXT_CENTER = 0x10000008,
    ALIGN_CONTROL_RIGHT = 0x20000004,
    ALIGN_CONTROL_CENTER = 0x20000008,
};

class MTypeSetInfo : public MCSSMarginPaddingStyle {
public:
    MTypeSetInfo();

    void beginLine(int x, int y, int width, int indent, int gap);
    void newLine();
    // Right or centre alignment of the line that ends before the region now
    // being laid out; at most once per line.
    void alignLine();

    int lineStart() const { return left + insets[kSideLeft] + padding[kSideLeft]; }
    int lineRight() const { return left + width - insets[kSideRight] - padding[kSideRight]; }
    int innerWidth() const {
        return width - insets[kSideLeft] - insets[kSideRight] - padding[kSideLeft] - padding[kSideRight];
    }
    // Raises the pen to the line start when it is left of it, then tells
    // whether the pen stands there.
    bool atLineStart();
    // The hiding test of every region: hiding on and the line ended or the
    // pen at the line start.
    bool hidingTest() { return hiding && (hidingLineEnded || atLineStart()); }
    void raiseLineBottom(int bottom) {
        if (bottom > lineBottom) lineBottom = bottom;
    }
    void raiseMaxExtent(int right);
    // Moves the line begun so far (its items before the pen) down by
    // `amount`, its top with it, when a list marker begins it; a line of
    // more than a few dozen items stays.
    void lowerLine(int amount);

    // Box edges: entry, margin accumulation and the takeover of insets and
    // paddings.
    void enterBox(const MCSSMarginPaddingStyle& record);
    void addMargins(const MCSSMarginPaddingStyle& record);
    void takeOver(const MCSSMarginPaddingStyle& record);

    int left = 0;
    int top = 0;
    int width = 0;
    int maxExtent = 0;
    uint8_t lineAligned = 0;
    MRegionList* regions = nullptr;
    // The page's pool, for what its regions make as they are laid out
    // (null: the heap). The pass holds the page's lock.
    MPagePool* pool = nullptr;
    // The style records the page's box edges were numbered in.
    const MStyleRecords* styles = nullptr;
    int regionIndex = 0;
    // The regions a block may reach to (all when negative): a pass that
    // stopped part way gives the blocks it has not finished the part so far.
    int regionLimit = -1;
    int regionCount() const {
        const int n = regions ? int(regions->size()) : 0;
        return regionLimit >= 0 && regionLimit < n ? regionLimit : n;
    }
    int32_t textAlign = 0;
    int32_t runAlign = 0;
    int32_t alignB = 0x40000000;
    int32_t controlAlign = 0x20000000;
    int emptyLineHeight = 0;
    uint8_t hiding = 0;
    uint8_t hidingLineEnded = 0;
    uint8_t fitImages = 0;
    int lineTop = 0;
    int lineBottom = 0;
    int x = 0;
    int y = 0;
    int itemSpacing = 3;
    int gap = 0;
    // The last character of the text run that ended where the pen stands
    // (lastTextX, lastTextY): a run that follows it on the line asks the
    // line-break rules whether the two may part.
    char16_t lastChar = 0;
    int lastTextX = -1;
    int lastTextY = -1;

    // Open divisions of this pass, with the hiding mode from before each.
    struct OpenDiv {
        MDivRegion* marker;
        uint8_t hidingBefore;
    };
    std::vector<OpenDiv> openDivs;
};

enum TypesetCode {
    TS_BLOCK_ANCHOR = 0,
    TS_LINE_BREAK = 1,
    TS_SKIP_TO_LINE_END = 2,
    TS_PARAGRAPH = 3,
    TS_DOUBLE_SPACE = 4,
    TS_VERTICAL_GAP = 5,
    TS_HORIZONTAL_GAP = 6,
    TS_ALIGNMENT = 7,
    TS_TEXT_ALIGN = 8,
    TS_HIDE_MARK = 11,
    TS_BOX_EDGE = 15,
};

class MTypesetRegion : public MRegion {
public:
    // Gap values are clamped to +-kMaxPageLength.
    MTypesetRegion(int code, int value);
    int getKind() const override { return REGION_COMMAND; }
    CString getText() const override;
    void setLine(MTypeSetInfo& cursor) override;

    // Both kept in the base's resource word (a command carries no resource).
    int code() const { return int16_t(uint16_t(ownBits())); }
    int32_t value() const { return int32_t(uint32_t(ownBits() >> 16)); }
    // A paragraph or line end that follows the same command does nothing
    // more to the cursor, so the first counts the others in its value
    // (neither code reads a value): the page's text keeps a line end for
    // each. False for other codes, or once the count is full.
    bool repeat();
    int repeats() const { return code() == TS_PARAGRAPH || code() == TS_SKIP_TO_LINE_END ? value() : 0; }

    // A box edge may also stand for the paragraph or line end command (with
    // its repeats) that came right before it: its lead, done first. 0 when
    // it has none; lead repeats up to kMaxLeadRepeats.
    static constexpr int kMaxLeadRepeats = 31;
    int leadCode() const;
    int leadRepeats() const { return int(ownBits() >> 50) & kMaxLeadRepeats; }
    // The line ends a paragraph puts in the page's text, and the lines a
    // line end ends: this command's own and its repeats, or its lead's.
    int paragraphs() const;
    int lineEnds() const;
    // How many commands, each a region of its own, this one stands for.
    int standsFor() const;

protected:
    // The hiding test with its base placement; true when hidden.
    bool placeIfHidden(MTypeSetInfo& cursor);
    void setLead(int code, int repeats);
    // What a paragraph (a new line) or a line end (the line aligned, the
    // pen at its end) does to a cursor that is not hiding, for the command
    // itself and for an edge's lead alike; false when the pen was already
    // at the line's start and nothing moved.
    static bool endLine(MTypeSetInfo& cursor, int code);
    // What the lead does to the cursor, as its own command would.
    void runLead(MTypeSetInfo& cursor);
};

// A box edge: the cursor's sides before the box (saved) and the box's own.
// The record of the pair is shared with every edge of the same styles and
// kept by whoever keeps the page's style records (the page), which outlives
// the region. The vertical gaps that follow an edge are done by the edge
// itself, each as a gap command of its own would do it (its own hiding test,
// then the line moves down): an opening edge's box top margin and top
// padding, when positive, and a closing edge's gap after the box when
// positive (the bottom margin of a styled block). A long page opens hundreds
// of thousands of boxes; one region each saves the separate gap regions.
//
// The edge keeps its record's number (see MStyleRecords) as its value, so
// it is a command's 32 bytes with no pointer of its own; the cursor that
// lays it out finds the record among the styles it was given.
class MTypesetMarginPaddingRegion : public MTypesetRegion {
public:
    // A shared record (MStyleRecords::share) whose sides are already kept in
    // range (clamped()).
    explicit MTypesetMarginPaddingRegion(const MBoxEdgeStyle& edge);
    void setLine(MTypeSetInfo& cursor) override;

    // Page-supplied sides kept in range, so the cursor sums cannot wrap.
    static MCSSMarginPaddingStyle clamped(MCSSMarginPaddingStyle style);
    uint32_t edgeNumber() const { return uint32_t(value()); }
    // The record, from the styles the cursor (or the page) keeps: null only
    // when they are not the ones the edge was made with.
    const MBoxEdgeStyle* edge(const MStyleRecords* styles) const {
        return styles ? styles->edgeAt(edgeNumber()) : nullptr;
    }
    // How many gap commands the edge stands for (0 to 2).
    int carriedGaps(const MStyleRecords* styles) const;
    // Whether a command of that code and count can be an edge's lead.
    static bool canLead(int code, int repeats);
    // Takes the paragraph or line end command just before it as its lead
    // (see MTypeSet::placeEdge); false when it cannot be one (canLead) or
    // the edge has one.
    bool takeLead(int code, int repeats);
};

// The opening edge of a styled block, which draws where the cursor stood
// just outside the box.
class MTypesetBlockEdgeRegion : public MTypesetMarginPaddingRegion {
public:
    using MTypesetMarginPaddingRegion::MTypesetMarginPaddingRegion;
    void setLine(MTypeSetInfo& cursor) override;

    // The cursor's left and width just before this edge, from the last
    // layout that did not hide it.
    int32_t outerLeft = 0;
    int32_t outerWidth = 0;
};

// A cursor that lays a whole page out again: at once (run), or in steps
// (advance until it answers true, then finish), the regions in the same
// order either way, so both leave the same page.
class MReTypeset : public MTypeSetInfo {
public:
    using Clock = std::chrono::steady_clock;

    explicit MReTypeset(MZVPage* page);
    void run();
    // Lays regions out from where the last call stopped. Stops before a
    // region once the line begun stands below `belowY` outside any table,
    // or (looked at every few hundred regions, the first few hundred laid
    // out whatever the time) once `until` has passed; true when every
    // region is laid out.
    bool advance(int64_t belowY, Clock::time_point until);
    // After advance answered true: ends the last line and lays out the
    // floating items.
    void finish();
    // The floating items as far as the regions laid out so far reach: a
    // block not yet ended ends with them, one not yet begun is empty. The
    // cursor is left as it was.
    void layOutFloatingSoFar();
    // How many regions are laid out.
    int laidOut() const { return next_; }

private:
    static void layOutFloating(MTypeSetInfo& c, const std::vector<MRegion*>& items);

    MZVPage* page_;
    int next_ = 0;
    int openTables_ = 0;
    int savedLeft_ = 0, savedWidth_ = 0;
};
