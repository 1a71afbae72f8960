// Form controls for input elements: the text input (edited in the shell's
// edit box), the select box with its drop-down list, the inline option list,
// the option area of server-placed pages and the caption bar of built-in
// pages.
//
// The select box's drop-down is a widget of ours, drawn by the engine below
// the box through the drawer and driven by keys and pen taps the view
// forwards; a multiple select asks the shell's list dialog (cmd::kSelectList)
// instead. A choice reported as "none" (a negative index) is ignored.
#pragma once

#include <vector>

#include "layout/control.h"

// Window commands of the text editor and the list dialog.

// What the shell's edit box needs (cmd::kOpenEditor).
struct MEditorRecord {
    CString value;
    MControl* control = nullptr;
    int inputMode = 0;      // 2 password, 0 plain
    int size = 0;           // in characters
    int maxLength = 0;      // the page's limit in characters, 0 for none
    RECT rect{0, 0, 0, 0};  // left, top, width, height
    int fontSize = 0;
    bool multiLine = false;
};

// The edited text the shell hands back (cmd::kEditChanged).
struct MEditedText {
    MControl* control = nullptr;
    CString text;
};

// The edit box closed (cmd::kEditClosed):
// the control it was open for (as in MEditorRecord) and its text.
struct MEditClosedRecord {
    intptr_t reserved = 0;
    intptr_t controlId = 0;
    CString text;
};

// The list dialog's record (cmd::kSelectList). The arrays live only during the
// command; the dialog writes the choice into the field with applySelections.
struct MMultiSelectRecord {
    CString name;
    MControl* control = nullptr;
    uint8_t multiple = 0;
    int32_t count = 0;
    std::vector<CString> texts;
    std::vector<int32_t> selected;
};

class MTextInputControl : public MControl {
public:
    // size < 0: as wide as the line; rows are kept to 1..100.
    MTextInputControl(MHtmlControl* field, MFont* font, bool password, int size, int rows = 1);
    ~MTextInputControl() override;
    int controlKind() const override { return CONTROL_TEXT_INPUT; }
    SIZE getPreferredSize() const override;
    void activate(MZoneListener* sink, intptr_t argument) override;
    void setEditing(int open) override;
    int isOpen() const override { return editing; }
    void closePopup() override;
    bool wantsReveal() const override { return true; }
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    // Stores the text as the value; re-sends the editor record when it changed.
    void applyText(const CString& text);
    // cmd::kEditChanged for this control carries the edited text; soft keys go to
    // onNotify. -1 when the command is not for this control. The window
    // offers its commands to the focused control through onNotify, which
    // takes cmd::kEditChanged the same way.
    intptr_t onCommand(int command, intptr_t argument);
    intptr_t onNotify(int command, intptr_t argument, void* window) override;
    // The text as drawn: stars for a password, line breaks flattened on one line.
    CString displayText() const;
    MEditorRecord editorRecord() const;

    uint8_t editing = 0;
    uint8_t password;
    uint8_t noFocusFrame = 0;
    MFont* font;
    int32_t passedValue = -1;
    int32_t size;
    int32_t rows;
    int32_t maxLength = 0;  // the page's limit, 0 for none; the editor keeps to it
    RECT lastRect{0, 0, 0, 0};
    MZoneListener* sink = nullptr;  // the window that opened the editor
};

class MSelectControl : public MControl {
public:
    explicit MSelectControl(MHtmlSelect* field, MFont* font) : MControl(field), font(font) {}
    ~MSelectControl() override { closePopup(); }
    int controlKind() const override { return CONTROL_SELECT; }
    SIZE getPreferredSize() const override;
    void activate(MZoneListener* sink, intptr_t argument) override;
    void closePopup() override;
    int isOpen() const override { return open; }
    std::u16string_view getValueText() const override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    intptr_t onNotify(int command, intptr_t argument, void* window) override;
    int optionCount() const;
    MHtmlSelect* select() const { return static_cast<MHtmlSelect*>(getField()); }

    // The drop-down list: keys while it is open (up 0x26, down 0x28, Enter
    // Enter chooses, Backspace or the right soft key closes); true when the key was used.
    // A single select's choice closes the list; a multiple select's toggles
    // the option and leaves the list open.
    bool onListKey(int key);
    // A tap on the list (page coordinates); true when it fell on the list.
    bool onListTap(POINT pt);
    bool onPopupTap(POINT pagePoint) override;
    // A choice from the list; a negative or out-of-range index is ignored.
    void choose(int index);
    void resetPopup();
    // The list's rectangle (empty while closed): under the box, or over it
    // when the shown part of the page has more room there, and no longer
    // than that room holds whole rows.
    RECT listRect() const;

    uint8_t open = 0;
    uint8_t listShown = 0;
    int32_t highlight = -1;
    MFont* font;
    RECT boxRect{0, 0, 0, 0};
    // The part of the page on the screen, page coordinates, as last painted
    // (empty: not known, the list opens under the box).
    RECT shownArea{0, 0, 0, 0};
    MZoneListener* sink = nullptr;
    static constexpr int kListHeight = 130;

private:
    int rowHeight() const;
    int firstShownRow() const;
    void onAreaResult();

    // The widest option's width, measured for the options there were then
    // in that font: every layout asks, and options are only ever added.
    mutable const MFont* widestFont_ = nullptr;
    mutable int32_t widestCount_ = -1;
    mutable int32_t widest_ = 0;
};

// A select shown inline, one row per option.
class MOptionListControl : public MControl {
public:
    MOptionListControl(MHtmlSelect* field, MFont* font) : MControl(field), font(font) {}
    int controlKind() const override { return CONTROL_SELECT; }
    SIZE getPreferredSize() const override;
    void activate(MZoneListener* sink, intptr_t) override { submit(sink); }
    void submit(MZoneListener* sink);
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    MFont* font;
};

// An option area placed by the server: opens "ext:script:area:<number>".
class MAreaControl : public MControl {
public:
    using MControl::MControl;
    void activate(MZoneListener* sink, intptr_t argument) override;
};

// The full-width caption bar of built-in pages.
class MCaptionBarControl : public MControl {
public:
    MCaptionBarControl(const CString& caption, MFont* font);
    int controlKind() const override { return CONTROL_CAPTION_BAR; }
    SIZE getPreferredSize() const override { return SIZE{0, height}; }
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;

    MFont* font;
    CString caption;
    int32_t height;
};

// Fills the dialog record from a select (cmd::kSelectList).
MMultiSelectRecord makeMultiSelectRecord(MControl* control, MHtmlSelect* select);
