// Bar widgets: the buttons, labels, counters, edit fields and indicators
// that container views hold.
//
// A widget is placed by its container's layouter (moveTo, in the
// container's content coordinates), sized by getPreferredSize, drawn in the
// skin's colours and activated by the pen: a command id is posted, else a
// second text is opened as an address. The layout mode decides size and
// drawing: 0 a framed two-tone button, 1 and 4 raised buttons (4 text
// only), 2 and 5 flat buttons with side lines (5 icon only), 3 an icon
// above its caption. Reference counted (1 at construction), owned by the
// container. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "layout/input_controls.h"
#include "render/display_zone.h"
#include "support/ref_data.h"

class MDrawer;
class MFont;
class MImage;
class MWindowView;

// An image of the chrome's built-in table, its key colour see-through;
// null for an index outside the table.
std::unique_ptr<MImage> loadUiImage(int index);

class MBarWidget : public ILayoutAble, public tovalib::MRefData {
public:
    MBarWidget(const char16_t* text = nullptr, const char16_t* secondText = nullptr, int id = -1,
               std::unique_ptr<MImage> icon = nullptr);

    void getLayoutHint(RECT* hint) override { *hint = RECT{-1, -1, -1, -1}; }
    void setRect(const RECT* rect, int force) override { (void)rect, (void)force; }
    void moveTo(const RECT* rect) override;
    SIZE* getPreferredSize(SIZE* out) override;

    virtual CString getValue() { return text_; }
    virtual void setText(const char16_t* text);
    virtual void setPressed(uint8_t p) { pressed_ = p; }
    virtual bool isPressed() { return pressed_ != 0; }
    virtual void updateFont();
    virtual const RECT& getRect() { return rect_; }
    virtual void draw(MDrawer* drawer, bool active);
    // Posts the command, else opens the second text; false when neither.
    virtual bool activate();
    virtual bool onPenDown(const POINT* pt);
    virtual bool onPenUp(const POINT* pt);
    virtual bool onPenMove(const POINT* pt) {
        (void)pt;
        return true;
    }
    virtual bool onPenLeave();
    // Commands the owning view offers; -1 when not taken.
    virtual intptr_t onCommand(int id, intptr_t arg) {
        (void)id, (void)arg;
        return -1;
    }

    void setPadding(int h, int v) { padH_ = h, padV_ = v; }
    // How the widget lays out its icon and text and shows being pressed.
    enum LayoutMode {
        kLayoutIconFramed = 0,    // lit with a two-tone fill in a double frame
        kLayoutIconInset = 1,     // lit as a sunken inset
        kLayoutIcon = 2,          // lit with a flat fill between two lines
        kLayoutIconOverText = 3,  // the icon over its caption, in a small font
        kLayoutText = 4,          // the text alone, lit as kLayoutIconInset
        kLayoutIconAlone = 5,     // (drawing only) an icon without text
    };
    // One of LayoutMode; the first three show the icon, or the text of a
    // widget without one.
    void setLayoutMode(int mode);
    int layoutMode() const { return mode_; }
    // The cached font of size n - 10.
    void setFontSize(int n);
    // Null texts leave theirs, id -1 keeps the id, a non-null icon replaces
    // the old one.
    void setItem(const char16_t* text, const char16_t* secondText, int id, std::unique_ptr<MImage> icon);
    // Sends cmd::kSubmitText with the value.
    void sendValueCommand();

    const CString& text() const { return text_; }
    const CString& secondText() const { return second_; }
    void setSecondText(const char16_t* s) { second_ = s ? CString(s) : CString(); }
    int commandId() const { return id_; }
    void setCommandId(int id) { id_ = id; }
    MImage* icon() const { return icon_.get(); }
    MFont* font() const { return font_; }
    bool selected() const { return selected_ != 0; }
    void setSelected(uint8_t s) { selected_ = s; }
    bool enabled() const { return enabled_ != 0; }
    void setEnabled(uint8_t e) { enabled_ = e; }

protected:
    ~MBarWidget() override;
    // The text's width and height in the widget's font.
    SIZE textSize(const CString& text) const;
    void drawText(MDrawer* d, const CString& text, const RECT& r, uint32_t colour, unsigned flags) const;
    // Where the icon is drawn: in kLayoutIconOverText with a caption, the band
    // above the caption; else the whole rectangle.
    RECT iconBand();

    std::unique_ptr<MImage> icon_;
    MFont* font_ = nullptr;
    CString text_;
    CString second_;
    int id_ = -1;
    RECT rect_{0, 0, 0, 0};
    uint8_t selected_ = 0, pressed_ = 0, enabled_ = 1;
    int padH_ = 4, padV_ = 4;
    int mode_ = kLayoutIcon;
};

// A widget with a number drawn over it (the window count).
class MBarCounterWidget : public MBarWidget {
public:
    using MBarWidget::MBarWidget;
    void increment() { ++count_; }
    int getCount() const { return count_; }
    void setCount(int n) { count_ = n; }
    void updateFont() override;
    void draw(MDrawer* drawer, bool active) override;

protected:
    ~MBarCounterWidget() override = default;
    int count_ = 0;
};

// The current window's load status and progress; nothing while it does
// not load. The window's status is asked of the status source.
class MBarStatusWidget : public MBarWidget {
public:
    MBarStatusWidget();
    void updateFont() override;
    void draw(MDrawer* drawer, bool active) override;
    void advanceDots() { ++dots_; }
    int dots() const { return dots_; }

protected:
    ~MBarStatusWidget() override;
    int dots_ = 0;
};

// The time of day, redrawn half a second after each minute changes.
class MClockWidget : public MBarWidget {
public:
    MClockWidget();
    void updateFont() override;
    void draw(MDrawer* drawer, bool active) override;

protected:
    ~MClockWidget() override;
};

// The edit field speaks the records of the shell's inline edit
// (layout/input_controls.h): cmd::kOpenEditor with an MEditorRecord shows the edit box
// over the widget, follows it, or changes its text (a zero rectangle); a
// rectangle of (0, 0, -1, -1) asks for the full-screen text entry. cmd::kEditChanged
// (MEditedText) reports every change and cmd::kEditClosed (MEditClosedRecord) the close.
// The widget's address is the control id of those records: the shell only
// compares it, and a page's own controls take only records with their own.

// An edit field: shows its text, and while it edits the shell's native
// edit box lies over it.
class MBarEditWidget : public MBarCounterWidget {
public:
    MBarEditWidget(int style, MWindowView* owner);
    SIZE* getPreferredSize(SIZE* out) override;
    void moveTo(const RECT* rect) override;
    void setText(const char16_t* text) override;
    void updateFont() override;
    bool activate() override;
    void draw(MDrawer* drawer, bool active) override;
    intptr_t onCommand(int id, intptr_t arg) override;

    void setEditing(bool on);
    bool editing() const { return editing_ != 0; }
    void setFixedWidth(int w) { fixedWidth_ = w; }
    // The native box's rectangle in screen coordinates.
    RECT editRect() const;
    // The request of cmd::kOpenEditor for the current text and place.
    MEditorRecord request() const;
    // The id the inline edit's records carry for this widget.
    MControl* controlId() const { return reinterpret_cast<MControl*>(const_cast<MBarEditWidget*>(this)); }
    // The popup model of the last cmd::kBuildContextMenu (Paste, Copy), kept for the caller.

protected:
    ~MBarEditWidget() override;

private:
    int style_;
    MWindowView* owner_;
    int fixedWidth_ = -1;
    uint8_t editing_ = 0;
};
