// The block controls: the rows and buttons of the program's own pages and of
// the start page's blocks. Each is a page control (it takes part in focus,
// drawing and activation like a form control) that opens its address when
// activated.
//
//  MBlockControl      a button row: two-tone fill split at half height,
//                     framed, its text centred.
//  MBlockListControl  a rounded button an eighth of the width in from
//                     either side.
//  MElidedRowControl  a list row: icon at the left, text cut with "..."
//                     when it does not fit (recomputed only when the width
//                     changes); the focus fill when focused.
//  MMarqueeControl    a list row whose text, when too wide and focused,
//                     steps one character every kStepMs, wrapping once the
//                     offset passes length - 5.
//  MUrlBoxControl, MSearchBoxControl
//                     input boxes that open the address or search page.
//  MPageBlock         a static label in its own colour and font size.
//
// The text a row shows is also what the text dump reads (getValueText).
// UI thread only, like every control.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/control.h"
#include "render/drawer.h"

class MImage;

class MBlockControl : public MControl {
public:
    MBlockControl() = default;
    // Font (null: the application's default), text, address, icon (not owned).
    void setup(MFont* font, const CString& text, const CString& url, MImage* icon);

    void activate(MZoneListener* sink, intptr_t argument) override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override { return SIZE{-1, height}; }
    std::u16string_view getValueText() const override { return text.view(); }
    CString getResourceValue() const override { return url; }
    const CString& getKey() const { return key; }

    MFont* font = nullptr;
    CString text;
    CString url;
    int height = 0;
    MImage* icon = nullptr;
    std::unique_ptr<MBrush> background;
    CString key;

protected:
    int margin() const;
    void drawListRow(MDrawer* d, const RECT& rect, bool focused, const CString& shown);
};

class MBlockListControl : public MBlockControl {
public:
    // Bold default font; the icon does not count for the height.
    void setupList(MFont* font, const CString& text, const CString& url);
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override;
};

class MElidedRowControl : public MBlockControl {
public:
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    // The text as it fits `width` pixels (kept until the width changes).
    const CString& displayFor(int width);

    int lastWidth = -1;
    CString displayText;
};

class MMarqueeControl : public MBlockControl {
public:
    static constexpr uint32_t kStepMs = 501;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override;
    // Steps the offset (at most once per kStepMs) when the text is wider
    // than `room` pixels; not focused: back to 0.
    bool step(uint32_t now, bool focused, int room);
    // Animated while it has the focus and its text is wider than its room
    // (as last drawn); each tick of the view's timer may step and redraw it.
    bool isAnimated() const override { return focusedNow && overflows; }
    int onTimer(MDrawer* drawer, const RECT& rect, bool focused) override;

    uint32_t lastStep = 0;
    bool stepped = false;
    bool focusedNow = false;
    bool overflows = false;
    int offset = 0;
    int lastRoom = 0;

protected:
    // What a draw learnt: the room for the text and the focus.
    void noteRoom(int room, bool focused);
};

class MUrlBoxControl : public MMarqueeControl {
public:
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override;
    bool opensOnTyping() const override { return true; }
};

// Shows the search engine of the moment: before every draw it takes the
// application context's start-search icon (its own icon when there is no
// context).
class MSearchBoxControl : public MUrlBoxControl {
public:
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
};

class MPageBlock : public MControl {
public:
    MPageBlock(const CString& name, const CString& text, int fontSize, int color);
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override { return SIZE{-1, fontSize}; }
    std::u16string_view getName() const override { return name.view(); }
    std::u16string_view getValueText() const override { return text.view(); }

    int fontSize;
    int color;
    MFont* font;
    CString name;
    CString text;
};

// The skin's internal-page row gradient as a pair of colours (0xRRGGBB),
// and the two-tone fill at half height the rows use.
struct RowColours {
    uint32_t upper = 0xF4F4F4, lower = 0xE6E6E6;
};
RowColours rowColours();
void fillPair(MDrawer* d, const RECT& r, uint32_t upper, uint32_t lower);

// The built-in interface image i as an image with its key colour clear.
std::unique_ptr<MImage> uiImage(int index);
