// MSkin: the colours, pens, fills and gradients of the browser's own chrome,
// built from a skin's word stream; one skin is current at a time.
//
// The stream is 324 little-endian words: flag A (dark pages), flag B (cleared
// while a dialog page paints), then 20 groups, each a marker 0xFF0000nn and
// its values. A loader that finds another word than its marker where its
// group should start consumes that word and keeps its defaults, so a missing
// group also costs the next one. A stream shorter than it should be is read
// only up to its end; groups it does not hold keep their defaults.
//
// Value kinds: colour (c), solid pen of width 1 (P), solid fill (F),
// two-colour gradient of two words (G), dotted pen (D); group 0x0C also has
// four colour pairs (Q) that are gradients when the first pair's two colours
// differ and fills of each pair's first colour otherwise. Colours are
// 0x00RRGGBB.
//
// Who draws with what (value index within the group):
//  0x01 scroll bars, list items, frames: 0 bar text, 1 item text, 2 frame
//       pen, 3 thumb pen, 4 bar fill, 5 item fill, 6 thumb fill.
//  0x02 page and form text: 0 page text, 1 link, 2 visited link, 3 focused
//       link text, 4 control text (edit field and select box), 5 control
//       fill, 6 focused control fill. Page text and links are drawn on the
//       page background (0x0B value 0), control text on both control fills.
//  0x03 focus frames and form controls: 0 focused link background, then
//       button, check box and radio gradients with their pens (3 the
//       button's), 10 and 13 the inner and outer focus frame pens, 12 edit
//       background fill.
//  0x04 window-list panel: 0 panel fill, 1 entry fill, 2 pen, 3 text,
//       4 focused fill, 5 focused entry fill, 6 pen, 7 focused text.
//  0x05 progress strip: fill, pen.
//  0x06 soft-key bar: 0-2 gradients, 3-4 pens, 5 key text, 6 gradient of a
//       pressed key, 7 pressed key text.
//  0x07 internal pages: 0 page fill, then row gradients and pens.
//  0x08 lists of further views: gradients, pens, 4 and 9 text.
//  0x09 title bar: gradients, pens, 4 title text.
//  0x0A title bar tabs: gradients, pens, text at 2, 8, 13, 18, 23.
//  0x0B page defaults: 0 page background (gradient; both colours equal for
//       a plain page), 1 table cell background, pens, further block fills.
//  0x0C internal page rows and captions: colours at 4, 10, 11, 24, 25, 28.
//  0x0D find bar: gradients, pens, text at 4, 5, 6, 10.
//  0x0E download pages: 0 page fill, 1-4 text.
//  0x0F, 0x14, 0x15 further views: fills, gradients, pens, text.
//  0x10 popup menus: 0 and 1 selected item upper and lower gradients,
//       2 and 3 normal item upper and lower fills, 4 selected text,
//       5 normal text, 6 mark pen, 7 mark pen of a selected item,
//       8 separator pen.
//  0x12, 0x13 window-list entries.
// Within every group but 0x02, 0x0E and 0x10, the colour values are text
// drawn on that group's fills and gradients; 0x10's selected text is drawn
// on the selected gradient and its normal text on the normal fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

inline constexpr int kSkinWords = 324;
inline constexpr int kSkinGroups = 20;
inline constexpr uint32_t kSkinMarkerBase = 0xFF000000u;

// The groups by the low byte of their marker, named for what they colour.
namespace skin_group {
inline constexpr int kScrollBars = 0x01;
inline constexpr int kPageText = 0x02;
inline constexpr int kControls = 0x03;
inline constexpr int kWindowList = 0x04;
inline constexpr int kProgress = 0x05;
inline constexpr int kSoftKeyBar = 0x06;
inline constexpr int kInternalPages = 0x07;
inline constexpr int kViewLists = 0x08;
inline constexpr int kTitleBar = 0x09;
inline constexpr int kTitleTabs = 0x0A;
inline constexpr int kPageDefaults = 0x0B;
inline constexpr int kPageRows = 0x0C;
inline constexpr int kFindBar = 0x0D;
inline constexpr int kDownloadPages = 0x0E;
inline constexpr int kPopupMenus = 0x10;
inline constexpr int kWindowListEntries = 0x12;
inline constexpr int kWindowListRows = 0x13;
}  // namespace skin_group

// The values code picks by name, one namespace per group (the index of the
// value within its group).
namespace skin_value {
namespace scroll_bars {
inline constexpr int kBarText = 0, kItemText = 1, kFramePen = 2, kThumbPen = 3, kBarFill = 4, kItemFill = 5,
                     kThumbFill = 6;
}
namespace page_text {
inline constexpr int kPageText = 0, kLink = 1, kVisitedLink = 2, kFocusedLinkText = 3, kControlText = 4,
                     kControlFill = 5, kFocusedControlFill = 6;
}
namespace controls {
inline constexpr int kFocusedLinkBackground = 0, kButtonPen = 3, kFocusFrameInnerPen = 10, kEditBackground = 12,
                     kFocusFrameOuterPen = 13;
}
namespace internal_pages {
inline constexpr int kPageFill = 0, kRowGradient = 1;
}
namespace page_defaults {
inline constexpr int kPageBackground = 0, kCellBackground = 1;
}
namespace download_pages {
inline constexpr int kPageFill = 0;
}
namespace popup_menus {
inline constexpr int kSelectedUpper = 0, kSelectedLower = 1, kNormalUpper = 2, kNormalLower = 3, kSelectedText = 4,
                     kNormalText = 5, kMarkPen = 6, kSelectedMarkPen = 7, kSeparatorPen = 8;
}
}  // namespace skin_value

enum class SkinKind : uint8_t { Colour, Pen, Fill, Gradient, DottedPen };

struct MSkinValue {
    SkinKind kind = SkinKind::Colour;
    uint32_t colour = 0;   // 0x00RRGGBB
    uint32_t colour2 = 0;  // a gradient's end colour; the same as colour otherwise
};

struct MSkinGroupLayout {
    uint32_t marker;
    // One letter per value: c P F G D, and Q for a colour pair of group 0x0C.
    const char* kinds;
};
// The 20 groups in stream order.
extern const MSkinGroupLayout kSkinGroupLayout[kSkinGroups];
// Words a group's values take (G and Q count two).
int skinGroupWords(const MSkinGroupLayout& g);

class MSkin {
public:
    // Reads at most `count` words; null words with count 0 give all defaults.
    MSkin(const uint32_t* words, size_t count);

    bool flagA = false;  // dark pages
    bool flagB = false;
    // 0xD0D0D0, the one pen of fixed colour.
    static constexpr uint32_t kFixedPenColour = 0xD0D0D0;

    // The values of group 0xFF0000nn (by its low byte); empty for no such group.
    const std::vector<MSkinValue>& group(int nn) const;
    // Whether the stream held that group (false: it keeps its defaults).
    bool loaded(int nn) const;
    // A value's (first) colour; 0 when out of range.
    uint32_t colour(int nn, int index) const;
    uint32_t colour2(int nn, int index) const;

    // The current skin, shared by every view; null until one is applied.
    static std::shared_ptr<const MSkin> current();
    static void setCurrent(std::shared_ptr<const MSkin> skin);

private:
    struct Group {
        int nn = 0;
        bool loaded = false;
        std::vector<MSkinValue> values;
    };
    Group groups_[kSkinGroups];
    const Group* find(int nn) const;
};

// The word stream of a skin written as text: a line "flags A B", then a line
// per group, its marker in hex (FF0000nn) followed by its values as #rrggbb.
// Blank lines and lines starting ';' are skipped. Refuses (empty result) a
// line it cannot read or a stream longer than 324 words.
std::vector<uint32_t> parseSkinText(std::string_view text);
