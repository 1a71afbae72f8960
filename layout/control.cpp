/*
 * Draws the controls of a page and turns their activation into addresses or commands. A form
 * submission, a field's client action and a division toggle each become an "ext:" address, while a
 * file request goes out as a command. Check boxes and buttons send through openAddress, which
 * falls back to the application when there is no listener; links, file controls and toggles open
 * nothing without one. Field state is changed or marked before the address is opened, and pending
 * events are cleared after it. Colours come from the page skin, fetched anew for each draw.
 */
#include "layout/control.h"

#include <algorithm>

#include "platform/command_payloads.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/region.h"
#include "render/drawer.h"
#include "render/font.h"
#include "support/shell_services.h"

namespace {
int defaultFontSize() { return IUIApp::instance().getDefaultFontSize(); }
}  // namespace

// Draws two nested frames, the second one pixel outside r: for 10,10,50,30 it runs along
// 9,9,51,31. A focused control therefore paints beyond its own rectangle, which matters when
// working out what to repaint.
void MControl::drawFocusFrame(const RECT& r, MDrawer* drawer) {
    if (!drawer) return;
    MPageSkin skin = MPageSkin::get();
    frame(drawer, r, skin.focusFramePen[0]);
    frame(drawer, RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}, skin.focusFramePen[1]);
}

intptr_t sendWindowCommand(MZoneListener* sink, int command, intptr_t argument) {
    if (sink) return sink->sendCommand(command, argument);
    return IUIApp::instance().sendCommand(command, argument, nullptr);
}

void openAddress(MZoneListener* sink, const CString& address) {
    if (sink)
        sink->openPageUrl(address);
    else
        IUIApp::instance().openPageUrl(address, nullptr);
}

// The form travels by name inside the address, so a form named "f1" gives "ext:script:wml:f1". A
// null form gives an empty string.
CString formSubmitAddress(const MHtmlForm* form) {
    return form ? CString(u"ext:script:wml:") + form->getIdName() : CString();
}

// Returns true only when an action was sent. The field is marked before the address opens and its
// pending events are cleared only afterwards, so whoever handles the address during the call can
// still see which event caused it.
bool MControl::sendClientAction(MZoneListener* sink, bool blur) {
    MHtmlControl* f = getField();
    if (!f) return false;
    if (blur) {
        // Leaving a field sends nothing unless it has a change action and a value that is not
        // empty.
        if (!f->hasChangeAction() || f->getValue().empty()) return false;
        f->markBlurred();
    } else {
        if (!f->isClientAction()) return false;
        f->markClicked();
    }
    CString id;
    f->getActionId(id);
    openAddress(sink, CString(u"ext:script:clientaction:") + id);
    f->clearPendingEvents();
    return true;
}

// ---- links ----

MLinkControl::MLinkControl(uint8_t b, uint8_t a) : submitA(a), submitB(b) {}

// Copies at most kMaxTargetLength characters, one byte each when all are ASCII and two otherwise.
// The copy has no terminator, so targetLength_ must go with it. An empty target allocates nothing
// and takes no ownership.
MLinkControl::MLinkControl(const CString& target, uint8_t a) : submitA(a) {
    const std::u16string_view t = target.view().substr(0, kMaxTargetLength);
    if (t.empty()) return;
    if (MAddressView::isAscii(t)) {
        auto* text = new char[t.size()];
        for (size_t i = 0; i < t.size(); ++i) text[i] = char(t[i]);
        target_ = text;
        narrow_ = 1;
    } else {
        auto* text = new char16_t[t.size()];
        std::char_traits<char16_t>::copy(text, t.data(), t.size());
        target_ = text;
    }
    targetLength_ = uint32_t(t.size());
    ownsTarget_ = 1;
}

// Borrows the characters of t instead of copying them, so that text must outlive the link.
MLinkControl::MLinkControl(KeptText, MAddressView t)
    : targetLength_(uint32_t(std::min<size_t>(t.size(), kMaxTargetLength))),
      narrow_(t.isNarrow() ? 1 : 0),
      target_(t.data()) {}

static_assert(sizeof(MLinkControl) <= 48, "a page holds a link by the hundred thousand");

// The cast must name the element type used in new[], which narrow_ records. Changing narrow_ after
// construction would make this delete the wrong type.
MLinkControl::~MLinkControl() {
    if (!ownsTarget_) return;
    if (narrow_)
        delete[] static_cast<const char*>(target_);
    else
        delete[] static_cast<const char16_t*>(target_);
}

int MLinkControl::imageLinkMarker() const { return targetView().startsWith(u"img:") ? 999 : 0; }

// Image and "ext:" targets return before state is set, so only ordinary and submitting links
// change it. For a link with a form and either submit value set, the form's address takes the
// place of the target.
void MLinkControl::activate(MZoneListener* sink, intptr_t) {
    const MAddressView target = targetView();
    if (target.startsWith(u"img")) return;
    if (target.startsWith(u"ext:")) {
        if (sink) sink->openPageUrl(target.str());
        return;
    }
    state = 2;
    if (form && (submitA || submitB)) {
        if (sink) sink->openPageUrl(formSubmitAddress(form));
        return;
    }
    if (!target.empty() && sink) sink->openPageUrl(target.str());
}

// ---- file control ----

void MFileEditControl::activate(MZoneListener* sink, intptr_t) {
    if (!sink) return;
    MFileRequest request;
    // Cast to MControl before it becomes an integer, so the receiver must turn it back into an
    // MControl pointer and no other type. The request itself is a local, and its address is good
    // only until sendCommand returns.
    request.control = reinterpret_cast<intptr_t>(static_cast<MControl*>(this));
    request.path = getValueText();
    sink->sendCommand(cmd::kFileRequest, commandArgument<cmd::kFileRequest>(&request));
}

SIZE MFileEditControl::getPreferredSize() const {
    int h = font ? font->getSize() : defaultFontSize();
    return SIZE{-1, h + 4};
}

void MFileEditControl::draw(MDrawer* d, const RECT& r, bool focused) {
    if (!d) return;
    MPageSkin skin = MPageSkin::get();
    static const CString kBrowse(u"Browse");
    int buttonWidth = 0;
    if (font) {
        SIZE s{0, 0};
        font->getStringWidth(&s, kBrowse.GetString(), kBrowse.GetLength());
        buttonWidth = s.cx + 8;
    }
    // The button keeps its width at the right and the box takes the rest less a 2 px gap: with r
    // from 0 to 200 and a 50 px button, the box ends at 148 and the button starts at 150. The max
    // keeps the box from turning inside out when r is narrower than the button.
    RECT box{r.left, r.top, std::max(r.left, r.right - buttonWidth - 2), r.bottom};
    RECT button{box.right + 2, r.top, r.right, r.bottom};
    d->fillRectColor(box, argb(focused ? skin.controlFocusColor : skin.controlColor));
    frame(d, box, skin.controlFrameColor);
    d->fillRectColor(button, argb(skin.buttonColor));
    frame(d, button, skin.controlFrameColor);
    if (font) {
        d->setFont(font);
        d->setTextColor(argb(skin.controlTextColor));
        const std::u16string_view v = getValueText();
        d->drawTextLen(v.data(), int(v.size()), RECT{box.left + 3, box.top + 3, box.right - 3, box.bottom}, 0);
        d->drawTextLen(kBrowse.GetString(), kBrowse.GetLength(),
                       RECT{button.left + 4, button.top + 2, button.right, button.bottom}, 0);
    }
    if (focused) drawFocusFrame(r, d);
}

// ---- check box and radio ----

SIZE MCheckControl::getPreferredSize() const {
    int s = font ? font->getSize() : defaultFontSize();
    return SIZE{s, s};
}

void MCheckControl::activate(MZoneListener* sink, intptr_t) {
    MHtmlControl* f = getField();
    if (!f || f->isDisabled()) return;
    // A radio in a form is checked through the form, which knows the others in its group; a radio
    // without a form toggles like a check box. Either way the state changes before the client
    // action is sent.
    if (f->getType() == FIELD_RADIO && form)
        form->checkRadio(1, f);
    else
        f->setState(f->getState() ? 0 : 1);
    sendClientAction(sink, false);
}

void MCheckControl::draw(MDrawer* d, const RECT& r, bool focused) {
    if (!d) return;
    MPageSkin skin = MPageSkin::get();
    MHtmlControl* f = getField();
    bool off = f && f->isDisabled();
    // Disabled wins over focused for the fill, though the focus frame is still drawn.
    int32_t fill = off ? skin.disabledColor : focused ? skin.controlFocusColor : skin.controlColor;
    d->fillRectColor(r, argb(fill));
    frame(d, r, skin.controlFrameColor);
    if (f && f->getState()) {
        if (f->getType() == FIELD_RADIO) {
            // The check mark fills the box (the drawer keeps it 2 px inside),
            // so it grows with the font the box is sized by.
            MPen pen(argb(skin.controlTextColor), 1, 0);
            d->selectPen(&pen);
            d->drawRadio(r);
            d->selectPen(nullptr);
        } else {
            // A quarter of the width, at least 2 px: a 16 px box gets a 4 px inset and an 8 px
            // mark, a 6 px box gets 2 and 2.
            int inset = std::max(2, (r.right - r.left) / 4);
            d->fillRectColor(RECT{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset},
                             argb(skin.controlTextColor));
        }
    }
    if (focused) drawFocusFrame(r, d);
}

// ---- button ----

SIZE MButtonControl::getPreferredSize() const {
    int h = font ? font->getSize() : defaultFontSize();
    SIZE s{0, 0};
    if (font) font->getStringWidth(&s, caption.GetString(), caption.GetLength());
    // The 12 px are the 6 px text offset used in draw, on both sides.
    return SIZE{s.cx + 12, h + 4};
}

void MButtonControl::activate(MZoneListener* sink, intptr_t) {
    MHtmlControl* f = getField();
    if (f) {
        if (f->isDisabled()) return;
        // Reset resets and never submits; submit submits. Either one with a
        // client action goes to the server script instead.
        if (!f->isClientAction() && f->getType() == FIELD_RESET) {
            if (form) form->reset();
            return;
        }
        if (!f->isClientAction() && (f->getType() == FIELD_SUBMIT || f->getType() == FIELD_IMAGE_BUTTON)) {
            if (!form) return;
            f->markClicked();  // the submission carries the button that sent it
            openAddress(sink, formSubmitAddress(form));
            return;
        }
        // Buttons of other types come here too, even without a client action. State is 1 only
        // while the address is being opened.
        f->markClicked();
        f->setState(1);
        CString id;
        f->getActionId(id);
        openAddress(sink, CString(u"ext:script:clientaction:") + id);
        f->setState(0);
        f->clearPendingEvents();
        return;
    }
    // Without a field, the button's own target comes before its form; with neither, nothing
    // happens.
    if (!target.IsEmpty())
        openAddress(sink, target);
    else if (form)
        openAddress(sink, formSubmitAddress(form));
}

void MButtonControl::draw(MDrawer* d, const RECT& r, bool focused) {
    if (!d) return;
    MPageSkin skin = MPageSkin::get();
    d->fillRectColor(r, argb(focused ? skin.buttonFocusColor : skin.buttonColor));
    frame(d, r, skin.controlFrameColor);
    if (font) {
        d->setFont(font);
        d->setTextColor(argb(skin.controlTextColor));
        d->drawTextLen(caption.GetString(), caption.GetLength(), RECT{r.left + 6, r.top + 3, r.right, r.bottom}, 0);
    }
}

// ---- division toggles ----

SIZE MDivControl::getPreferredSize() const { return SIZE{-1, defaultFontSize() + 4}; }

// Names the change to make, not the present state: a hidden division with id "d3" gives
// "ext:div:d3:show".
CString MDivControl::toggleAddress() const {
    if (!division) return CString();
    return CString::formatted(u"ext:div:%s:%s", division->id, division->divHidden ? u"show" : u"hide");
}

void MDivControl::activate(MZoneListener* sink, intptr_t) {
    if (sink && division) sink->openPageUrl(toggleAddress());
}

// Does not check d, so callers must do so first.
void MDivControl::drawMark(MDrawer* d, const RECT& box, bool focused) const {
    MPageSkin skin = MPageSkin::get();
    d->fillRectColor(box, argb(focused ? skin.controlFocusColor : skin.controlColor));
    frame(d, box, skin.controlFrameColor);
    int cy = (box.top + box.bottom) / 2, cx = (box.left + box.right) / 2;
    MPen pen(argb(skin.controlTextColor), 1, 0);
    d->selectPen(&pen);
    d->drawLine(box.left + 2, cy, box.right - 2, cy);                                       // "-": open
    if (division && division->divHidden) d->drawLine(cx, box.top + 2, cx, box.bottom - 2);  // "+": closed
    d->selectPen(nullptr);
}

void MDivControl::draw(MDrawer* d, const RECT& r, bool focused) {
    if (!d) return;
    int s = std::min(r.bottom - r.top, r.right - r.left);
    RECT box{r.left, r.top, r.left + s, r.top + s};
    drawMark(d, box, focused);
    if (entries > 0) {
        if (MFont* f = IUIApp::instance().getDefaultFont()) {
            CString count = CString::formatted(u"[%d]", entries);
            d->setFont(f);
            d->setTextColor(argb(MPageSkin::get().controlTextColor));
            d->drawTextLen(count.GetString(), count.GetLength(), RECT{box.right + 3, r.top, r.right, r.bottom}, 0);
        }
    }
}

SIZE MDivControlEx::getPreferredSize() const {
    int size = font ? font->getSize() : defaultFontSize();
    return SIZE{0, size + 14};
}

void MDivControlEx::draw(MDrawer* d, const RECT& r, bool focused) {
    if (!d) return;
    // The box is the height less 8, held between 0 and 16. A 10 px font prefers a height of 24,
    // which gives the full 16; a height of 20 gives 12, and one under 8 gives an empty box.
    int s = std::max(0, std::min(r.bottom - r.top - 8, 16));
    RECT box{r.left + 4, r.top + 4, r.left + 4 + s, r.top + 4 + s};
    drawMark(d, box, focused);
    if (font) {
        d->setFont(font);
        d->setTextColor(argb(MPageSkin::get().controlTextColor));
        d->drawTextLen(caption.GetString(), caption.GetLength(), RECT{box.right + 4, r.top + 4, r.right, r.bottom}, 0);
    }
}
