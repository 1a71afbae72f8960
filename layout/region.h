// Regions: the laid-out items of a page, kept in one flat vector in layout
// order.
//
// Every region places itself on the layout cursor (setLine), draws itself
// (paint, which skips disabled regions and regions outside the paint record
// and then calls the kind's draw) and answers hit tests and text queries.
// Geometry is kept in 32-bit fields; sizes a page or a server supplies are
// clamped into [0, kMaxPageLength] when they are stored, so no later sum
// wraps. The kinds here are the plain ones: images, rules, controls on a
// line, division markers, background blocks, in-page anchors and cell
// backgrounds. Text runs live in string_region.h, layout commands in
// type_set_info.h.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "layout/page_pool.h"
#include "layout/style.h"
#include "platform/cstring.h"
#include "platform/gdi_types.h"

class MDrawer;
class MImage;
class MResource;
class MControl;
class MTypeSetInfo;
struct MPaintRecord;

// The largest width, height or offset a page may ask for.
inline constexpr int kMaxPageLength = 32767;
int clampLength(int64_t v);  // into [0, kMaxPageLength]

enum RegionKind {
    REGION_PLAIN = -1,
    REGION_TEXT = 0,
    REGION_IMAGE = 1,
    REGION_LINE = 2,
    REGION_CONTROL = 3,
    REGION_COMMAND = 4,
    REGION_BACKGROUND = 5,
    REGION_CSS_BACKGROUND = 6,
    REGION_INSIDE_LINK = 7,
    REGION_DIV = 8,
    REGION_CELL = 9,
    REGION_TABLE = 10,
    REGION_TABLE_CELL = 11,
};

class MRegion {
public:
    MRegion();
    explicit MRegion(MResource* resource);
    virtual ~MRegion() = default;
    MRegion(const MRegion&) = delete;
    MRegion& operator=(const MRegion&) = delete;

    // A region comes from the heap (plain new) or from its page's pool
    // (new (page->pool()) ...); delete takes either, and pooled memory goes
    // back only with the pool, all at once. The region itself remembers
    // where it came from (a low bit of its resource word), so no region
    // carries a header.
    static void* operator new(size_t size);
    static void* operator new(size_t size, MPagePool& pool);
    static void operator delete(MRegion* p, std::destroying_delete_t);
    // Only when a constructor throws: the memory has no region in it yet.
    static void operator delete(void* p);
    static void operator delete(void* p, MPagePool& pool);

    // Image delivery; true when the region took the image.
    virtual bool setImageById(const std::shared_ptr<MImage>& image, int requestId);
    virtual bool setImageByUrl(const std::shared_ptr<MImage>& image, const CString& url);
    virtual void setLoaded() {}
    virtual int getRight() const { return x + width; }
    virtual CString getText() const { return CString(); }
    virtual int getColor() const { return 0; }
    virtual int getKind() const { return REGION_PLAIN; }
    virtual int onFocus(int arg) { return arg; }
    virtual bool hitTest(POINT pt) const;
    virtual void setLine(MTypeSetInfo& cursor);
    // The kind's own drawing; answers non-zero when it drew.
    virtual int draw(MDrawer* drawer, MPaintRecord* record);
    virtual int drawUpdate(MDrawer* drawer, MPaintRecord* record);
    virtual bool isAnimated() const { return false; }

    // Skips disabled regions and regions outside the record, marks the
    // record focused when this region carries its focused resource, then
    // draws. Non-zero when it drew.
    int paint(MDrawer* drawer, MPaintRecord* record);
    int paintUpdate(MDrawer* drawer, MPaintRecord* record);

    // None while hidden or disabled.
    MResource* getResource() const { return (word_ & (kHiddenBit | kDisabledBit)) ? nullptr : rawResource(); }
    MResource* rawResource() const {
        return (word_ & kOwnBits) ? nullptr : reinterpret_cast<MResource*>(word_ & ~kFlagBits);
    }
    bool hasResource() const { return rawResource() != nullptr; }
    // Made in a page's pool (memory that goes with the pool, not with it).
    bool inPool() const { return (word_ & kPooledBit) != 0; }
    // Not for a kind that keeps bits of its own (setOwnBits).
    void setResource(MResource* r);
    // Not drawn: a picture that has no size yet.
    bool isHidden() const { return (word_ & kHiddenBit) != 0; }
    void setHidden(bool on) { word_ = on ? word_ | kHiddenBit : word_ & ~kHiddenBit; }
    // Laid out while hiding (a folded division, display:none): no size,
    // neither drawn nor focusable.
    bool isDisabled() const { return (word_ & kDisabledBit) != 0; }
    void setDisabled(bool on) { word_ = on ? word_ | kDisabledBit : word_ & ~kDisabledBit; }
    RECT getBounds() const { return RECT{x, y, getRight(), y + height}; }
    RECT getRect() const { return RECT{x, y, x + width, y + height}; }
    void setGeometry(int x, int y, int w, int h);
    int getBottom() const { return y + height; }
    int getHeight() const { return height; }
    bool intersectsRect(const RECT& r) const;
    bool isVisibleIn(const MPaintRecord& record) const;
    // Focus outlines from the skin's pens.
    static void drawSelectFrame(const RECT& r, MDrawer* drawer);

private:
    static_assert(sizeof(uintptr_t) == 8);
    // The resource word: the resource pointer (aligned, so its low three
    // bits are free) with the flags in those bits: made in a pool, hidden,
    // disabled. A kind that never carries a resource may keep bits of its
    // own there instead, marked by the top bit, which no user-space address
    // has. So the base is the table pointer, this word and the geometry,
    // and a page's hundreds of thousands of commands take 32 bytes each.
    static constexpr uintptr_t kPooledBit = 1, kHiddenBit = 2, kDisabledBit = 4, kFlagBits = 7;
    static constexpr uintptr_t kOwnBits = uintptr_t(1) << 63;
    uintptr_t word_ = 0;

public:
    int width = 0;
    int height = 0;
    int y = 0;
    int x = 0;

protected:
    // Up to 48 bits of the kind's own in place of a resource.
    void setOwnBits(uint64_t bits) { word_ = (word_ & kFlagBits) | kOwnBits | (uintptr_t(bits) << 8); }
    uint64_t ownBits() const { return (word_ & ~kOwnBits) >> 8; }
    // A pointer as the own bits: an object's address is a multiple of 8, and
    // a user-space address (below 2^57) less its three low bits fits them.
    void setOwnPointer(const void* p) { setOwnBits(uint64_t(reinterpret_cast<uintptr_t>(p) >> 3)); }
    void* ownPointer() const { return reinterpret_cast<void*>(uintptr_t(ownBits()) << 3); }
    // The base placement: at the pen, no size, disabled while hiding.
    void placeAtPen(MTypeSetInfo& cursor);
};

// A form control or link control placed on a line.
class MControlRegion : public MRegion {
public:
    MControlRegion(MControl* control, bool focusable = true, int rightReserve = 0);
    int getKind() const override { return REGION_CONTROL; }
    void setLine(MTypeSetInfo& cursor) override;
    int draw(MDrawer* drawer, MPaintRecord* record) override;
    int drawUpdate(MDrawer* drawer, MPaintRecord* record) override;
    bool isAnimated() const override;
    MControl* control() const { return control_; }

    int32_t rightReserve;
    uint8_t focusable;

private:
    MControl* control_;
};

class MImageRegion : public MRegion {
public:
    // Requested sizes are clamped; both positive means an explicit size.
    // The address and the words standing in for the picture are copied and
    // owned by the region.
    MImageRegion(const CString& url, const CString& alt, int width, int height, bool block, int requestId = -1,
                 MResource* resource = nullptr);
    // The address and the words are kept elsewhere (the page's pool, shared
    // by the regions that show the same picture) and outlive the region.
    struct KeptText {};
    MImageRegion(KeptText, std::u16string_view url, std::u16string_view alt, int width, int height, bool block,
                 int requestId = -1, MResource* resource = nullptr);
    ~MImageRegion() override;
    int getKind() const override { return REGION_IMAGE; }
    bool setImageById(const std::shared_ptr<MImage>& image, int requestId) override;
    bool setImageByUrl(const std::shared_ptr<MImage>& image, const CString& url) override;
    void setLoaded() override { loaded = 1; }
    CString getText() const override { return CString(alt()); }
    void setLine(MTypeSetInfo& cursor) override;
    int draw(MDrawer* drawer, MPaintRecord* record) override;
    int drawUpdate(MDrawer* drawer, MPaintRecord* record) override;
    bool isAnimated() const override;
    const std::shared_ptr<MImage>& image() const { return image_; }
    std::u16string_view url() const { return {url_, urlLength_}; }
    std::u16string_view alt() const { return {alt_, altLength_}; }
    // The picture's own address: url() without the "#w,h" size key the
    // page adds, which must not leave the page (copied, saved, sent).
    std::u16string_view address() const { return withoutSizeKey(url()); }
    static std::u16string_view withoutSizeKey(std::u16string_view url);

    // Small fields first: they fill the padding after the base's flags.
    uint8_t block;
    uint8_t explicitSize;
    uint8_t loaded = 0;
    uint8_t showingAlt = 0;
    uint8_t failed = 0;  // the picture could not be fetched or decoded

private:
    uint8_t ownsText_ = 0;  // url_ starts one block holding both texts

public:
    int32_t requestId;
    int32_t placeholderColor = -1;

private:
    uint32_t urlLength_ = 0, altLength_ = 0;
    const char16_t* url_ = nullptr;
    const char16_t* alt_ = nullptr;
    std::shared_ptr<MImage> image_;
    // Clamped to kMaxPageLength, so two bytes each.
    int16_t requestedWidth_, requestedHeight_;
    int32_t lastFrame_ = -1;
};

// A horizontal rule.
class MLineRegion : public MRegion {
public:
    enum : uint16_t { DOTTED = 1, INSET = 2 };
    MLineRegion(int flags, int size, int color);
    int getKind() const override { return REGION_LINE; }
    int getColor() const override { return color; }
    void setLine(MTypeSetInfo& cursor) override;
    int draw(MDrawer* drawer, MPaintRecord* record) override;

    uint16_t flags;
    int32_t size;
    int32_t color;
};

// Opening or closing marker of a division.
class MDivRegion : public MRegion {
public:
    MDivRegion(bool opening, bool hiddenDiv, bool captioned, const CString& id);
    int getKind() const override { return REGION_DIV; }
    void setLine(MTypeSetInfo& cursor) override;

    uint8_t opening;
    uint8_t divHidden;  // the division's collapsed state (the toggle flips it)
    uint8_t captioned;
    CString id;
    // Set by the last layout: this opening marker widened the indents.
    uint8_t indentAdded = 0;
};

// A background colour block over regions [first, end) of the page.
class MBackground : public MRegion {
public:
    MBackground(int first, int end, int color) : first(first), end(end), color(color) {}
    int getKind() const override { return REGION_BACKGROUND; }
    int getColor() const override { return color; }
    void setLine(MTypeSetInfo& cursor) override;
    virtual void drawBackground(MDrawer* drawer, const RECT& rect);
    virtual int getBlockColor() const { return color; }

    int32_t first;
    int32_t end;
    int32_t color;
};

// A background block with a box style: an image by its repeat mode, or a
// colour (a gradient when a second colour is set), then the border sides.
// Its records are shared with every block of the same styles.
class MCSSBackground : public MBackground {
public:
    // Shared records (MStyleRecords::share), kept by whoever keeps the
    // page's records (the page), which outlives its regions; the box record
    // already kept in range (clamped()).
    MCSSBackground(int first, int end, const MCSSBoxStyle* box, const MCSSBKStyle* background, int gradientColor = -1);
    int getKind() const override { return REGION_CSS_BACKGROUND; }
    bool setImageByUrl(const std::shared_ptr<MImage>& image, const CString& url) override;
    // A block spans the box it was opened in (its margins outside it); an
    // inline one only the boxes of what it encloses, line by line.
    void setLine(MTypeSetInfo& cursor) override;
    void drawBackground(MDrawer* drawer, const RECT& rect) override;

    // Border widths a page supplies kept in range.
    static MCSSBoxStyle clamped(MCSSBoxStyle box);
    const MCSSBoxStyle& box() const { return *box_; }
    const MCSSBKStyle& background() const { return *background_; }

    int32_t gradientColor;
    // Set for the background of an inline element (a span, a link).
    uint8_t inlineBox = 0;
    // An inline background's pieces, one a line, from its last layout
    // (none for a block's).
    const std::vector<RECT>& fragments() const;

private:
    std::unique_ptr<std::vector<RECT>> fragments_;
    const MCSSBoxStyle* box_;
    const MCSSBKStyle* background_;
    void paintBox(MDrawer* drawer, const RECT& r);
    std::shared_ptr<MImage> image_;
};

// An anchor target inside the page (scrolling to "#name").
class MInsideLinkRegion : public MRegion {
public:
    MInsideLinkRegion(const CString& text, const CString& id) : text(text), id(id) {}
    int getKind() const override { return REGION_INSIDE_LINK; }
    CString getText() const override { return text; }

    CString text;
    CString id;
    int32_t state[12] = {};
};

// A cell background of a server-laid-out table.
class MCellRegion : public MRegion {
public:
    MCellRegion(int cellIndex, void* table) : cellIndex(cellIndex), table(table) {}
    int getKind() const override { return REGION_CELL; }
    int draw(MDrawer* drawer, MPaintRecord* record) override;

    int32_t cellIndex;
    void* table;  // the table that owns the cell (server layout)
    uint8_t border = 0;
    int32_t backgroundColor = -1;
};
