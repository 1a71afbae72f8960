// On-page controls: the resources that control regions carry.
//
// A control wraps the form field it edits (owned: it dies with the control),
// tells its region how much room it wants, draws itself when the region is
// drawn and acts when activated, through the window's load sink (open an
// address, run a command). MLinkControl is a link (or a submitting link of a
// form); the file control asks the shell's file chooser for a path, which
// is the only way a file field gets a value. The other drawing controls
// (check box, button, division toggles) are made by the typesetter.
#pragma once

#include <memory>
#include <string_view>

#include "layout/html_form.h"
#include "layout/shared_text.h"
#include "support/file_request.h"
#include "platform/gdi_types.h"

class MDrawer;
class MFont;
class MZoneListener;

enum ControlKind {
    CONTROL_LINK = 0,
    CONTROL_TEXT_INPUT = 1,
    CONTROL_SELECT = 2,
    CONTROL_CHECK = 3,
    CONTROL_BUTTON = 4,
    CONTROL_FILE = 5,
    CONTROL_CAPTION_BAR = 6,
    CONTROL_DIV_TOGGLE = 8,
};

// A file control asks the shell's file chooser with the path question
// (support/file_request.h): the control and its value now. The chooser's
// answer names the control, and the shell then writes the chosen path into
// control->getField().

class MControl : public MResource {
public:
    explicit MControl(MHtmlControl* field = nullptr) : field_(field) {}
    ~MControl() override = default;

    int getResourceKind() const override { return RESOURCE_CONTROL; }
    MHtmlControl* getField() const override { return field_.get(); }
    std::u16string_view getName() const override { return field_ ? field_->getName() : std::u16string_view(); }
    virtual int getFieldState() const { return field_ ? field_->getState() : 0; }
    // Non-zero makes the page's point search prefer other resources.
    virtual int imageLinkMarker() const { return 0; }
    virtual void activate(MZoneListener* sink, intptr_t argument) { (void)sink, (void)argument; }
    virtual void keyActivate(MZoneListener* sink, intptr_t argument) { activate(sink, argument); }
    // A box that looks like a field but opens a page with one: what is
    // typed on it opens that page and goes on into its field.
    virtual bool opensOnTyping() const { return false; }
    void closePopup() override {}
    virtual void draw(MDrawer* drawer, const RECT& rect, bool focused) { (void)drawer, (void)rect, (void)focused; }
    // A control whose look moves with time (a scrolling row) answers true
    // while it does; the view's animation timer then calls onTimer, which
    // redraws it into the rectangle when it stepped (non-zero).
    virtual bool isAnimated() const { return false; }
    virtual int onTimer(MDrawer* drawer, const RECT& rect, bool focused) {
        (void)drawer, (void)rect, (void)focused;
        return 0;
    }
    virtual int controlKind() const { return -1; }
    virtual int isOpen() const { return 0; }
    // A pen tap (page coordinates) offered to an open popup drawn over the
    // page; true when the popup took it.
    virtual bool onPopupTap(POINT pagePoint) { return (void)pagePoint, false; }
    virtual void setEditing(int open) { (void)open; }
    virtual std::u16string_view getValueText() const { return field_ ? field_->getValue() : std::u16string_view(); }
    void setField(MHtmlControl* field) { field_.reset(field); }
    // -1 as width: the whole inner line; 0: a full line of its own.
    virtual SIZE getPreferredSize() const { return SIZE{-1, -1}; }
    // A label for the "next labelled control" walk; null for standard controls.
    virtual const CString* labelQuery() const { return nullptr; }
    // Text inputs that want to be scrolled into view when the view changes.
    virtual bool wantsReveal() const { return false; }
    virtual intptr_t onNotify(int command, intptr_t argument, void* window) {
        (void)command, (void)argument, (void)window;
        return -1;
    }

    int getFieldNumber() const { return field_ ? field_->getFieldNumber() : -1; }
    // Sends the field's click (or blur) client action when its flags ask for
    // one: marks the event, opens "ext:script:clientaction:<action id>" and
    // clears the pending events. True when it opened the address.
    bool sendClientAction(MZoneListener* sink, bool blur);
    // Two outlines in the skin's focus pens, the second one pixel larger.
    static void drawFocusFrame(const RECT& rect, MDrawer* drawer);

    // The form the control belongs to (not owned; the page owns forms).
    MHtmlForm* form = nullptr;

private:
    std::unique_ptr<MHtmlControl> field_;
};

// Sends a window command through the sink, or the application without one.
intptr_t sendWindowCommand(MZoneListener* sink, int command, intptr_t argument);
// Opens an address through the sink, or the application without one.
void openAddress(MZoneListener* sink, const CString& address);
// The address that submits the form through the page's script action.
CString formSubmitAddress(const MHtmlForm* form);

class MLinkControl : public MControl {
public:
    // The address text is copied and owned by the link.
    MLinkControl(uint8_t submitB, uint8_t submitA);
    explicit MLinkControl(const CString& target, uint8_t submitA = 0);
    // The address text is kept elsewhere (the page's pool) and outlives the link.
    struct KeptText {};
    MLinkControl(KeptText, MAddressView target);
    ~MLinkControl() override;

    int controlKind() const override { return CONTROL_LINK; }
    // 999 for an image link ("img:" target).
    int imageLinkMarker() const override;
    void activate(MZoneListener* sink, intptr_t argument) override;
    CString getResourceValue() const override { return getTarget(); }

    int getKind() const { return kind; }
    CString getTarget() const { return targetView().str(); }
    // The address where it is kept: compare through it without a copy.
    MAddressView targetView() const { return MAddressView(target_, targetLength_, narrow_ != 0); }

    uint8_t submitA = 0;
    uint8_t submitB = 0;
    int8_t kind = -1;
    uint8_t state = 1;  // 1 new, 2 activated; visits set 3, 2 or 0

    // An address longer than this is cut here (no page holds one).
    static constexpr uint32_t kMaxTargetLength = (uint32_t(1) << 30) - 1;

private:
    // A page holds a link by the hundred thousand: the length and the two
    // flags share one word, and the record stays at 48 bytes.
    uint32_t targetLength_ : 30 = 0;
    uint32_t ownsTarget_ : 1 = 0;
    uint32_t narrow_ : 1 = 0;  // one byte a character: the address is all ASCII
    const void* target_ = nullptr;
};

// The link behind a resource, or null: by its kinds, without a type search
// (walks over every region of a page ask it of each).
inline MLinkControl* asLinkControl(MResource* r) {
    return r && r->getResourceKind() == RESOURCE_CONTROL && static_cast<MControl*>(r)->controlKind() == CONTROL_LINK
               ? static_cast<MLinkControl*>(r)
               : nullptr;
}

class MFileEditControl : public MControl {
public:
    MFileEditControl(MHtmlControl* field, MFont* font, int width) : MControl(field), font(font), width(width) {}
    int controlKind() const override { return CONTROL_FILE; }
    void activate(MZoneListener* sink, intptr_t argument) override;
    SIZE getPreferredSize() const override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;

    MFont* font;
    int width;
};

// A check box or radio button.
class MCheckControl : public MControl {
public:
    explicit MCheckControl(MHtmlControl* field, MFont* font = nullptr) : MControl(field), font(font) {}
    int controlKind() const override { return CONTROL_CHECK; }
    // A radio of a form switches on among its group; anything else toggles.
    void activate(MZoneListener* sink, intptr_t argument) override;
    SIZE getPreferredSize() const override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;

    MFont* font;
};

// A push button. A submit button submits its form (marking itself clicked,
// so that the submission carries it), a reset button resets the form and
// never submits, other field buttons send their client action, and a
// button without a field opens its target or else submits its form.
class MButtonControl : public MControl {
public:
    MButtonControl(MHtmlControl* field, const CString& caption, MFont* font, const CString& target = CString())
        : MControl(field), caption(caption), font(font), target(target) {}
    int controlKind() const override { return CONTROL_BUTTON; }
    void activate(MZoneListener* sink, intptr_t argument) override;
    SIZE getPreferredSize() const override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;

    CString caption;
    MFont* font;
    CString target;
};

class MDivRegion;
// The toggle of a collapsible division; activation opens "ext:div:<id>:show|hide".
class MDivControl : public MControl {
public:
    MDivControl(MDivRegion* division, int entries) : division(division), entries(entries) {}
    int controlKind() const override { return CONTROL_DIV_TOGGLE; }
    SIZE getPreferredSize() const override;
    void activate(MZoneListener* sink, intptr_t argument) override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    CString toggleAddress() const;

    MDivRegion* division;  // owned by the page, lives as long as this control
    int entries;

protected:
    void drawMark(MDrawer* drawer, const RECT& box, bool focused) const;
};

// The toggle with the division's caption beside the mark.
class MDivControlEx : public MDivControl {
public:
    MDivControlEx(MDivRegion* division, const CString& caption, MFont* font)
        : MDivControl(division, 0), caption(caption), font(font) {}
    SIZE getPreferredSize() const override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;

    CString caption;
    MFont* font;
};
