// Style records: the small values the CSS property readers fill and the
// element handler and typesetter consume.
//
// Every numeric field holds -1 while unset, so records merge by copying only
// what the other record sets: a later or more specific record overrides just
// the sides it names. Colours are 0xRRGGBB in a signed 32-bit word, -1 none.
// Keyword values are first collected as text (words joined with ';') and
// turned into codes by the record's own interpret().
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/cstring.h"

class MCSSBaseStyle {
public:
    virtual ~MCSSBaseStyle() = default;
    // Turns the collected keyword text into codes. Nothing to do here; the
    // answer says whether the record holds something worth using.
    virtual bool interpret() { return false; }
};

// Side indexes within one group of four box sides.
enum MCSSSide : int { kSideTop = 0, kSideRight = 1, kSideBottom = 2, kSideLeft = 3 };

// Padding, margin and inner offsets, each a group of four sides (top, right,
// bottom, left).
class MCSSMarginPaddingStyle : public MCSSBaseStyle {
public:
    MCSSMarginPaddingStyle();

    CString text;
    // Set when the record opens a box (its margins are added to the cursor),
    // clear when it closes one (they are taken away again).
    uint8_t opening = 1;
    int32_t padding[4];
    int32_t margin[4];
    int32_t insets[4];

    // Sets the four sides of one group to v.
    void setPadding(int32_t v);
    void setMargin(int32_t v);
    void setInsets(int32_t v);

    // Copies the other's opening flag, then every side of all three groups
    // that the other sets (>= 0).
    void merge(const MCSSMarginPaddingStyle& other);
    // The same for one group.
    void mergePadding(const MCSSMarginPaddingStyle& other);
    void mergeInsets(const MCSSMarginPaddingStyle& other);

    // For each margin side the other sets: added to this record's side when
    // the other opens a box, subtracted when it closes one. An unset side here
    // counts as 0; sums saturate at the 32-bit range.
    void addTo(const MCSSMarginPaddingStyle& other);

    // True when no side of any group is set.
    bool allUnset() const;
    // The same sides, flag and text: what a shared record is told apart by.
    bool sameAs(const MCSSMarginPaddingStyle& other) const {
        return opening == other.opening && std::equal(padding, padding + 4, other.padding) &&
               std::equal(margin, margin + 4, other.margin) && std::equal(insets, insets + 4, other.insets) &&
               text == other.text;
    }
};

// Border style codes (7 is not used).
enum MCSSBorderKind : int32_t {
    kBorderNone = 1,
    kBorderHidden = 2,
    kBorderSolid = 3,
    kBorderDotted = 4,
    kBorderDashed = 5,
    kBorderDouble = 6,
    kBorderGroove = 8,
    kBorderRidge = 9,
    kBorderInset = 10,
    kBorderOutset = 11,
};

// One border side.
class MCSSBorderStyle : public MCSSBaseStyle {
public:
    CString text;  // collected style words
    int32_t width = -1;
    int32_t color = -1;
    int32_t style = kBorderNone;
    uint8_t absent = 1;

    // A side with neither width nor colour stays absent (false). Otherwise it
    // is present, its width defaults to 1, and the last recognised style word
    // of the text (any case) gives the style.
    bool interpret() override;
};

// The boxed-block record: box sides plus four border sides.
class MCSSBoxStyle : public MCSSBaseStyle {
public:
    enum { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

    MCSSMarginPaddingStyle box;
    MCSSBorderStyle border[4];  // left, top, right, bottom

    MCSSBorderStyle& left() { return border[kLeft]; }
    MCSSBorderStyle& top() { return border[kTop]; }
    MCSSBorderStyle& right() { return border[kRight]; }
    MCSSBorderStyle& bottom() { return border[kBottom]; }
    const MCSSBorderStyle& left() const { return border[kLeft]; }
    const MCSSBorderStyle& right() const { return border[kRight]; }

    // Every side becomes a present, 1-pixel solid line of its given colour.
    void setSides(int32_t top, int32_t bottom, int32_t left, int32_t right);
};

// List marker kinds.
enum MCSSListKind : int32_t {
    kListUpperAlpha = 1,  // 'A' + n
    kListLowerAlpha = 2,  // 'a' + n
    kListDecimal = 3,     // the number and a full stop
    kListDisc = 4,        // U+25CF
    kListSquare = 5,      // U+25A1
    kListCircle = 6,      // U+25CB
    kListNone = 7,
};

class MCSSListStyle : public MCSSBaseStyle {
public:
    CString text;
    int32_t type = -1;

    // The last recognised word of the text sets the type; true when one did.
    bool interpret() override;
};

// Background repeat modes.
enum MCSSRepeatKind : int32_t {
    kRepeatBoth = 1,
    kRepeatNone = 2,
    kRepeatX = 3,
    kRepeatY = 4,
};

class MCSSBKStyle : public MCSSBaseStyle {
public:
    CString text;
    int32_t color = -1;
    int32_t repeat = -1;
    CString image;

    // When the text holds words, the last recognised one sets the repeat
    // mode; true when the record has an image or a colour.
    bool interpret() override;
};

// A box edge's two sides: the cursor's before the box (saved) and the box's
// own, one record for the pair, with the gap a closing edge leaves after the
// box (0 for an opening one). Shared records are numbered in the order they
// were first kept; an edge region finds its record by that number.
struct MBoxEdgeStyle {
    MCSSMarginPaddingStyle saved;
    MCSSMarginPaddingStyle box;
    int32_t gapAfter = 0;
    uint32_t number = 0;  // set when the record is shared
};

// One record per distinct style for a page's regions: the many boxes a page
// opens and closes with the same few styles share their records instead of
// each carrying copies. Records never change once shared.
class MStyleRecords {
public:
    std::shared_ptr<const MCSSMarginPaddingStyle> share(const MCSSMarginPaddingStyle& style);
    std::shared_ptr<const MCSSBoxStyle> share(const MCSSBoxStyle& style);
    std::shared_ptr<const MCSSBKStyle> share(const MCSSBKStyle& style);
    std::shared_ptr<const MBoxEdgeStyle> share(const MBoxEdgeStyle& edge);
    // An edge record by its number (share() gave it), null when there is none.
    const MBoxEdgeStyle* edgeAt(uint32_t number) const { return number < edges_.size() ? edges_[number] : nullptr; }
    // Distinct records made so far.
    size_t size() const { return records_.size(); }
    // Forgets every record; what points at one must be gone.
    void clear() {
        records_.clear();
        edges_.clear();
    }

private:
    // The edge records by number (held by records_).
    std::vector<const MBoxEdgeStyle*> edges_;
    // By kind and content; the value is the record, of the kind the key says.
    std::unordered_map<std::string, std::shared_ptr<const void>> records_;
    // The key being built, kept so that its buffer is reused.
    std::string key_;
};
