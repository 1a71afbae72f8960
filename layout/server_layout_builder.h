// MServerLayoutBuilder: builds a page the service has laid out itself. Each
// item names a kind and carries its attributes; the builder makes the
// region or control at the page coordinates the item gives and appends it.
// Forms, fields, selects and options find each other by small ids.
//
// Items are untrusted: geometry is decoded unsigned and clamped, an id
// resolves only to an object of the type it is used as (options only into a
// select field), and the number of items per page is capped.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/cstring.h"

class MInputStream;
class MZVPage;
class MServerProgress;
class MServerPageListener;
class MHtmlForm;
class MHtmlSelect;
class MLinkControl;
class MControl;
class MFont;
class MRegion;

// The item kinds; an item of any other kind is skipped.
enum ServerItemKind {
    ITEM_TEXT = 1,
    ITEM_IMAGE = 2,
    ITEM_FLOATING_CELL = 3,  // a cell with colour and border, laid over the regions
    ITEM_BUTTON = 4,         // a button or a check control, by its subtype
    ITEM_TEXT_INPUT = 5,
    ITEM_FILE_INPUT = 6,
    ITEM_SELECT = 7,
    ITEM_PLAIN_CELL = 10,      // a cell without colour or border
    ITEM_FLOATING_CELL2 = 11,  // built as ITEM_FLOATING_CELL
    ITEM_LINKED_TEXT = 12,     // a text run of a link
    ITEM_AREA_CELL = 13,       // a coloured cell, which may be a clickable area
    ITEM_HEADER = 32,          // the page's size, colours and scroll position
    ITEM_LINK = 33,
    ITEM_NAME_VALUE = 34,
    ITEM_FORM = 35,
    ITEM_HIDDEN = 36,
    ITEM_OPTION = 37,
    ITEM_TITLE = 39,
    ITEM_PAGE_END = 'p',
};

// One item's attribute slots.
struct MServerItem {
    int kind = ITEM_PAGE_END;
    uint8_t o[4] = {};
    uint8_t c[3] = {};
    int32_t i[4] = {-1, -1, -1, -1};
    CString t[3];
    uint16_t d[4] = {};
};

class MServerLayoutBuilder {
public:
    // Largest coordinate or size an item may give.
    static constexpr int kMaxCoordinate = 0x7FFFF;

    MServerLayoutBuilder() = default;
    MServerLayoutBuilder(const MServerLayoutBuilder&) = delete;
    MServerLayoutBuilder& operator=(const MServerLayoutBuilder&) = delete;

    void init(MZVPage* page, MServerProgress* progress, MServerPageListener* listener);
    void setItemBudget(int n) { budget_ = n; }
    // Reads items until kind 'p' or the end of the data. False when an item
    // was cut short or the budget ran out (what was built stays).
    bool build(MInputStream& stream);

    int itemCount() const { return items_; }
    bool failed() const { return failed_; }
    const char* failure() const { return failure_; }

    // Unsigned decoding of a packed pair: the high 12 bits and the low 20.
    static void unpack(int32_t packed, int* high, int* low);

private:
    // -1 when the data ended before the item, 0 when it was cut short.
    int readItem(MInputStream& stream, MServerItem& item);
    void buildItem(const MServerItem& item);
    // Where an item goes: the position and size it packs.
    struct Box {
        int x, y, w, h;
    };
    void buildText(const MServerItem& it, const Box& b);
    void buildImage(const MServerItem& it, const Box& b);
    void buildCell(const MServerItem& it, const Box& b);
    void buildButton(const MServerItem& it, const Box& b);
    void buildTextInput(const MServerItem& it, const Box& b);
    void buildFileInput(const MServerItem& it, const Box& b);
    void buildSelect(const MServerItem& it, const Box& b);
    void buildHeader(const MServerItem& it, const Box& b);
    void buildLink(const MServerItem& it);
    void buildForm(const MServerItem& it);
    void buildHidden(const MServerItem& it);
    void buildOption(const MServerItem& it);
    int defaultFontSize() const;
    MFont* defaultFont() const;
    MHtmlForm* formById(int id);
    void bindForm(MControl* control, int formId, bool orDefault);
    void handOver(MHtmlForm* form);
    void place(MRegion* region, int x, int y, int w, int h, bool floating = false);
    MControl* addControl(MControl* control, int x, int y, int w, int h);
    void fieldFlags(MControl* control, const MServerItem& item, bool select);
    // What a text run at the point is drawn on: the innermost filled cell
    // holding it, else the page's background (-1: the skin's).
    int backgroundAt(int x, int y) const;
    void addFill(int x, int y, int w, int h, int color);

    MZVPage* page_ = nullptr;
    MServerProgress* progress_ = nullptr;
    MServerPageListener* listener_ = nullptr;
    int background_ = 0xFFFFFF;
    bool header_ = false;
    // The filled cells the items are still inside, outermost first: a cell
    // that does not lie within the last one closes it, so the list stays as
    // deep as the cells are nested.
    struct Fill {
        int x, y, w, h, color;
        bool holds(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    };
    std::vector<Fill> fills_;
    int textColor_ = 0;
    int third_ = 0;
    MHtmlForm* defaultForm_ = nullptr;
    MHtmlForm* currentForm_ = nullptr;
    std::map<int, MHtmlForm*> forms_;
    std::map<int, MLinkControl*> links_;
    std::map<int, MHtmlSelect*> selects_;
    int items_ = 0;
    int budget_ = 1000000;
    bool failed_ = false;
    const char* failure_ = "";
};
