// MTypeSet: turns what a page loader delivers (text, style changes, links,
// forms, controls, images, lists, divisions, tables, boxes) into regions
// appended to one page.
//
// It is the cursor of the first layout pass and keeps the document's style
// state as stacks. Every entry either changes that state or creates a region
// that lays itself out on the cursor at once and is appended to the page;
// layout commands become command regions, so a re-layout reproduces the
// first pass. The page owns every region, control and form made here; the
// typesetter owns its stacks and the option being collected. Appending and
// laying out hold the page lock, so the UI may paint while a load typesets.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/popup_menu.h"
#include "layout/type_set_info.h"
#include "render/button_bar.h"

class MStringRegion;
class MZVPage;
class MFont;
class MHtmlControl;
class MHtmlSelect;
class MHtmlForm;
class MResource;
class MControl;
class MLinkControl;
class MButtonControl;
class MDivRegion;
class MDivControl;
class MBackground;
class MHTMLTable;
class MImage;

// List marker styles.
enum ListStyle { LIST_UPPER = 1, LIST_LOWER = 2, LIST_NUMBER = 3, LIST_DISC = 4, LIST_SQUARE = 5, LIST_CIRCLE = 6 };

class MTypeSet : public MTypeSetInfo {
public:
    MTypeSet();
    ~MTypeSet();
    MTypeSet(const MTypeSet&) = delete;
    MTypeSet& operator=(const MTypeSet&) = delete;

    // ---- lifecycle ----
    void begin(MZVPage* page, MFont* font, int width, int gap);
    void beginBackground(int color, bool closePrevious);
    void restartAtWidth(int width);
    void relayoutPage();
    // Ends the first pass as a re-layout ends: the last line is closed (and
    // aligned) and the floating items are laid over the page's full width,
    // so a page that needs no second pass is laid out for good. asRelayout:
    // the last line is closed as a re-layout closes it, without a break
    // region (a page with tables, whose re-layout this pass stands for).
    void finishFirstPass(bool asRelayout = false);
    void finishPage();
    // On: each outermost table is laid out a second time where it closes,
    // as a re-layout of the whole page would lay it out, so that the page
    // needs no second pass for its tables.
    void settleTablesAtClose(bool on) { settleTables_ = on; }
    // Every table closed so far was laid out for good where it closed (and
    // none is open): the page needs no re-layout for them.
    bool tablesSettled() const { return !tableUnsettled_ && tables_.empty(); }
    // A re-layout of the page would place the regions so far where this
    // pass placed them: it began at the view's width, and every region was
    // laid out with the empty-line height a re-layout uses.
    bool passMatchesRelayout() const;
    // Lays the regions so far out again, as a re-layout of the whole page
    // does, and goes on from where that leaves the cursor (no table open).
    void relayoutSoFar();
    // Where a picture is at hand already when its region is placed outside
    // any table, the region shows it from its first layout on.
    void setPictureSource(std::function<std::shared_ptr<MImage>(std::u16string_view address)> source) {
        pictures_ = std::move(source);
    }
    MZVPage* getPage() const { return page_; }
    // The page's last region, or null on an empty page.
    MRegion* lastRegion() const;
    bool isLargeFontMode() const;

    // ---- placing ----
    void placeRegion(MRegion* region, MResource* resource = nullptr);
    void addTypesetRegion(int code, int value);
    // A paragraph or line end right after the same command changes nothing
    // in the layout: that command counts it (see MTypesetRegion::repeat)
    // instead of a region of its own. True when it was counted.
    bool repeatLastCommand(int code);

    // ---- text ----
    void appendText(const CString& text);
    void addText(const char16_t* text) { appendText(CString(text ? text : u"")); }
    void addStringRegion(const CString& text, MResource* resource);
    void addInsideLink(const CString& text, const CString& id);

    // ---- layout commands ----
    void newLine();
    void addParagraph();
    void skipToLineEnd();
    void addDoubleSpace() { addTypesetRegion(TS_DOUBLE_SPACE, 0); }
    void addVerticalGap(int n) {
        if (n != 0) addTypesetRegion(TS_VERTICAL_GAP, n);
    }
    void addHorizontalGap(int n) {
        if (n != 0) addTypesetRegion(TS_HORIZONTAL_GAP, n);
    }
    void addHideMark(int value) { addTypesetRegion(TS_HIDE_MARK, value); }

    // ---- style stacks ----
    void setFont(MFont* font);
    void setFontSize(int size);
    void pushFontStyle(uint32_t bits, int delta);
    void setFontSizeStep(uint32_t bits, int size, bool doubleInLargeMode);
    void setBig();
    void setSmall();
    void setBold() { pushFontStyle(0x10000000u, 0); }
    void setItalic() { pushFontStyle(0x20000000u, 0); }
    void setUnderline() { pushFontStyle(0x40000000u, 0); }
    void setStrike() { pushFontStyle(0x80000000u, 0); }
    void popFont();
    MFont* currentFont() const { return currentFont_; }
    // The size of the page's own font (the reader's choice), in pixels.
    int baseFontSize() const;
    void pushColor(int color);
    void popColor(bool reset);
    int currentColor() const { return color_; }
    void pushTextAlign(int align);
    void popTextAlign();
    void pushAlign(int align);
    void popAlign();

    // ---- links ----
    void beginLink(const CString& url, const CString& target, bool inside);
    void endLink();
    void addLink(const CString& text, const CString& url, int color);
    void addPlainLink(const CString& text, const CString& url, int color, bool underline);
    bool inLink() const { return openLink() != nullptr; }
    void setLinksPlain(bool plain) { plainLinks_ = plain ? 1 : 0; }
    bool addPayLink(CString& name, const CString& value);

    // ---- lists ----
    void setListStyle(int style, int first);
    void addListMarker();

    // ---- page-level ----
    void setBackground(int color);
    // A gradient page background; the old one stays when it cannot be made.
    void setGradientBackground(int color1, int color2, bool vertical);
    void setPageTitle(const CString& title);
    // The page gets a button bar when it has none (or a new one when
    // `replace`), then each row up to the first whose text is null.
    void addButtonBarItems(const MBtnItemRecord* rows, bool replace);

    // ---- the page's menu, assembled here and handed over at the end ----
    // A new empty menu replaces the one being assembled.
    void beginMenu();
    // An item that opens the address; a '.' in the label separates the
    // submenu from the item.
    void addMenuItem(const CString& label, const CString& url);
    // An item with a second text (a submenu entry).
    void addMenuItemPair(const CString& label, const CString& text);
    void addMenuCommand(const CString& label, int command);
    // Appends rows of {label, address or null, command} up to a null label.
    void assignMenu(const MPopupMenuRow* rows);
    // The page takes the menu; nothing is assembled afterwards. Without a
    // menu being assembled the page's menu stays as it is.
    void attachMenuToPage();
    MPopupMenu* pendingMenu() const { return menu_.get(); }

    void deliverImageById(const std::shared_ptr<MImage>& image, int requestId);
    void deliverImageByUrl(const std::shared_ptr<MImage>& image, const CString& url);

    // ---- boxes and blocks ----
    void beginMarginPaddingBox(const MCSSMarginPaddingStyle& style);
    void endMarginPaddingBox();
    void openStyledBlock(const MCSSBoxStyle& box, const MCSSBKStyle& background);
    // The background (and borders) of an inline element: it paints only
    // behind what the element holds, and breaks no line. endBlock closes it.
    void openInlineBackground(const MCSSBoxStyle& box, const MCSSBKStyle& background);
    // A styled block from plain values: fill colour, one border for all
    // sides, the same margin and padding on every side (-1: unset).
    void addBoxedBlock(int color, int borderWidth, int borderStyle, int borderColor, int margin, int padding);
    void endBlock();
    int currentBackground() const { return background_; }

    // ---- divisions ----
    // Divisions start hidden unless asked visible (the history block and
    // fold starts of built-in pages).
    void beginDiv(const CString& caption, bool collapsible, const CString& id, bool visible = false);
    void endDiv(const CString& id);

    // ---- forms and controls ----
    void beginForm(const CString& action, bool post, const CString& target, const CString& charset,
                   const CString& enctype = CString());
    void endForm();
    MHtmlForm* currentForm() const { return form_; }
    MHtmlForm* defaultForm() const { return defaultForm_; }
    void addControl(MControl* control);
    // size -1: as wide as the line.
    MControl* addTextField(const CString& name, const CString& value, int type, int maxLength, bool password, int size);
    MControl* addTextArea(const CString& name, const CString& value, int rows, int cols);
    void clearTextTarget();
    MControl* addCheckBox(const CString& name, const CString& value, bool checked, int type);
    MControl* addHiddenField(const CString& name, const CString& value);
    // The page's value is never taken: only the user's choice of file fills it.
    MControl* addFileInput(const CString& name, int maxSize);
    // type 4 submit, 5 reset, 9 plain button; empty captions get the default.
    MControl* addSubmit(const CString& caption, const CString& name, int type);
    MControl* addButton(const CString& caption, const CString& target);
    // An image input: a submitting field whose image region carries the button.
    MControl* addImageButton(const CString& source, const CString& value, const CString& name, int width, int height,
                             const CString& alt = CString());
    void beginButton(const CString& name, const CString& value, int type);
    void onButton2Out();
    void beginSelect(const CString& name, bool multiple);
    // action: what picking the option opens (empty: nothing).
    void beginOption(const CString& value, bool selected, const CString& action = CString());
    void endOption();
    void setSelectOption(const CString& text, const CString& value, const CString& action, bool selected);
    // A row of the open select that names the options after it and is never chosen.
    void addOptionGroup(const CString& label);
    void setSelectIndex(int index);
    void selectOptionsFromList(const CString* list);
    MControl* addSelectControl(MHtmlSelect* field);
    void beginLabel() { bindLinksToForm_ = 1; }
    void endLabel() { bindLinksToForm_ = 0; }
    MHtmlControl* lastField() const { return lastField_; }

    // ---- images and rules ----
    void addImageFromBuffer(const uint8_t* data, int size, bool block);
    // A picture made already (its transparent colour kept).
    void addImage(std::shared_ptr<MImage> image, bool block);
    // The alt text stands in the region's frame while the picture is missing.
    void addImageRegion(const CString& source, int width, int height, MResource* resource, bool ignoreSize,
                        bool block = false, const CString& alt = CString());
    void addLinkedImage(const CString& source, int width, int height, bool ignoreSize, const CString& alt = CString());
    void addLineRegion(int flags, int size, int color = -1);

    // ---- tables ----
    // widthKind 0 auto, 1 pixels, 2 percent.
    void beginTable(int widthKind, int width, int background, int border);
    void beginTableRow();
    void addTableCell(int rowspan, int colspan, int widthKind, int width, int background, int border);
    void endTableCell();
    void closeTable();
    MHTMLTable* currentTable() const { return tables_.empty() ? nullptr : tables_.back(); }

    uint8_t paymentForm = 0;
    uint8_t controlsNotFocusable = 0;
    int32_t controlRightReserve = 0;

private:
    // A region made in the page's pool (on the heap without a page).
    template <class T, class... A>
    T* make(A&&... args);
    // A control or form made in the page's pool (on the heap without a
    // page); the page must take it at once, as its clear ends it.
    template <class T, class... A>
    T* makeResource(A&&... args);
    // A text run in the current font, colour and background.
    MStringRegion* makeRun(std::u16string_view text, MResource* resource);
    // A form field made in the page's pool with its texts kept there (on
    // the heap without a page); the control made for it must go to the
    // page at once, as for makeResource.
    MHtmlControl* newField(const CString& name, const CString& value, int type, int state);
    MFont* fontOf(int size, uint32_t style) const;
    void pushFont(MFont* font);
    void registerOpenLink();
    MControl* addFieldControl(MControl* control);
    int regionCountNow() const;

    MPopupMenu& menu();

    MZVPage* page_ = nullptr;
    int setOutAt_ = -1;  // the width begin() set out at
    std::unique_ptr<MPopupMenu> menu_;
    MHtmlControl* lastField_ = nullptr;
    MHtmlSelect* openSelect_ = nullptr;
    std::unique_ptr<MHtmlSelect> openSelectOwner_;
    int32_t background_ = -1;
    std::deque<std::pair<MCSSMarginPaddingStyle, MCSSMarginPaddingStyle>> boxes_;
    std::deque<int> textAligns_;
    std::deque<MHTMLTable*> tables_;
    // Per open table: the fill of its open cell (the cell's colour, else
    // the table's; -1 none), how many blocks were open outside the table,
    // and the background around the table. Text checks its colour against
    // what is really under it.
    struct CellFill {
        int32_t color = -1;
        size_t blocks = 0;
        int32_t outer = -1;
    };
    std::vector<CellFill> cellFills_;
    // Blocks still open: plain backgrounds on the heap (a page cleared under
    // them must not take them, their regions' ends are not set yet), styled
    // ones in the page's pool, held by the page until they end (a clear
    // destroys them).
    std::deque<MBackground*> blocks_;
    // Per open block, the page's count of floating items when it opened:
    // it takes that place when it ends, under the blocks opened inside it.
    std::vector<size_t> blockFloatAt_;
    // Per open block, the page's clear count when it opened, or kOnHeap.
    static constexpr uint64_t kOnHeap = UINT64_MAX;
    std::vector<uint64_t> blockClears_;
    // A pooled block whose page was cleared since it opened: already gone.
    bool blockGone(uint64_t clears) const;
    // The innermost open block's colour (-1 when it is gone).
    int outerBlockColor() const;
    void pushBlock(MBackground* block);
    // Box edges: the shared record of a pair of sides, in the page's style
    // records (the typesetter's own without a page); opening (a styled
    // block's edge keeps where it stands) and closing with the gap under the
    // box (gapAfter, 0 none).
    const MBoxEdgeStyle* keepEdge(const MCSSMarginPaddingStyle& saved, const MCSSMarginPaddingStyle& box, int gapAfter);
    const MBoxEdgeStyle* shareEdge(const MCSSMarginPaddingStyle& saved, const MCSSMarginPaddingStyle& box,
                                   int gapAfter);
    // The shared record of a style, in the page's records (the typesetter's
    // own without a page), which outlive the page's regions.
    template <class T>
    const T* keepRecord(const T& style);
    // Edges kept lately, by what they were kept from, one a slot of a small
    // table: a page opens and closes its boxes with a few dozen pairs of
    // sides over and over, and comparing them costs less than clamping,
    // keying and looking them up in the records again.
    struct RecentEdge {
        MCSSMarginPaddingStyle saved, box;
        int gapAfter = 0;
        const MBoxEdgeStyle* record = nullptr;
    };
    std::array<RecentEdge, 64> recentEdges_;
    const MZVPage* recentEdgesFor_ = nullptr;
    uint32_t recentEdgesClears_ = 0;
    void openBox(const MCSSMarginPaddingStyle& style, bool block);
    void closeBox(int gapAfter);
    // A plain box edge takes the paragraph or line end command placed just
    // before it, when that command is still the page's last region and the
    // pool's last piece and no open block begins at it: the command's
    // region goes (and its memory back to the pool), one region less for
    // each block a page opens and closes.
    void placeEdge(const MBoxEdgeStyle& style);
    // A block's or an inline element's background, its records kept where
    // the edges' are.
    MCSSBackground* makeBackground(const MCSSBoxStyle& box, const MCSSBKStyle& bk);
    MTypesetRegion* foldable_ = nullptr;
    // The style records of the page's box edges and blocks, one a style.
    MStyleRecords styles_;
    std::deque<MFont*> fonts_;
    std::deque<MDivRegion*> divs_;
    std::deque<MDivControl*> divControls_;
    std::deque<int> aligns_;
    int32_t color_ = -1;
    std::deque<int> colors_;
    MFont* currentFont_ = nullptr;
    MFont* baseFont_ = nullptr;
    MHtmlForm* defaultForm_ = nullptr;
    MHtmlForm* form_ = nullptr;
    MResource* defaultResource_ = nullptr;
    MButtonControl* openButton_ = nullptr;
    std::unique_ptr<MButtonControl> openButtonOwner_;
    // The link being read, made in the page's pool: it goes when the page
    // is cleared, which openLink() notices by the page's clear count.
    MLinkControl* openLink() const;
    MLinkControl* newLink(const CString& url);
    MLinkControl* openLink_ = nullptr;
    std::unique_ptr<MLinkControl> openLinkOwner_;
    uint32_t openLinkClears_ = 0;
    bool openLinkPooled_ = false;
    struct OpenOption {
        CString value, text, action;
        bool selected = false;
    };
    std::unique_ptr<OpenOption> openOption_;
    MHtmlControl* textTarget_ = nullptr;
    uint8_t bindLinksToForm_ = 0;
    uint8_t plainLinks_ = 0;
    int32_t listStyle_ = LIST_CIRCLE;
    int64_t listCounter_ = 1;
    // The last list marker's text run: a paragraph right after it (an item
    // that opens with a block) stays on the marker's line.
    MRegion* listMarker_ = nullptr;
    bool afterListMarker() const;
    int32_t divCounter_ = 0;
    int32_t inlineImages_ = 0;

    void settleTable(MHTMLTable* table);
    // Lays the regions from `from` on out again from the cursor `start`.
    void relayoutFrom(const MTypeSetInfo& start, int from);
    // The empty-line height a re-layout of the page uses.
    int relayoutLineHeight() const;
    bool settleTables_ = false;
    bool tableUnsettled_ = false;
    // The empty-line height changed after regions were placed.
    bool lineHeightChanged_ = false;
    // The cursor as it stood where the outermost open table began, and the
    // table's place.
    MTypeSetInfo tableStart_;
    int tableStartIndex_ = -1;
    std::function<std::shared_ptr<MImage>(std::u16string_view)> pictures_;
};

// The list marker text of item n in a style; letters run A..Z, then AA, AB...
CString listMarkerText(int style, int64_t n);

// A typesetter begun on the page with the application's page font, the
// page's width and the settings' line gap.
std::unique_ptr<MTypeSet> newTypeSet(MZVPage* page);
