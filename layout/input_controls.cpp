/*
 * Sizes, paints and handles input for the form controls of a page, and passes between them and the
 * shell the records that describe an edit box or a list dialog. Layout asks for a preferred size,
 * draw then stores the rectangle it was given, and later key, tap and editor handling relies on
 * that rectangle, so draw must run before the editor record or the drop-down list has a real
 * position. Values live in the HTML field, not in the control; a control keeps its popup state and
 * the window (sink) that activated it. Commands answer -1 when nobody handled them, which decides
 * between shell widgets and drawing here.
 */
#include "layout/input_controls.h"

#include "platform/command_ids.h"
#include "platform/command_payloads.h"

#include <algorithm>

#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/region.h"
#include "render/drawer.h"
#include "render/font.h"
#include "support/shell_services.h"

namespace {
// Keeps every size calculation defined when a control has no font, although no text is drawn for
// it then.
int fontSizeOf(MFont* f) { return f ? f->getSize() : IUIApp::instance().getDefaultFontSize(); }

void drawLine(MDrawer* d, MFont* font, const CString& text, const RECT& r, int32_t colour) {
    if (!font) return;
    d->setFont(font);
    d->setTextColor(argb(colour));
    d->drawTextLen(text.GetString(), text.GetLength(), r, 0);
}
}  // namespace

// ---- text input ----

MTextInputControl::MTextInputControl(MHtmlControl* field, MFont* font, bool pw, int sz, int r)
    : MControl(field), password(pw ? 1 : 0), font(font), size(std::clamp(sz, -1, 1000)), rows(std::clamp(r, 1, 100)) {
    // Tests the clamped member, so a row count of 0 or less also counts as one line. A multi-row
    // field is left as it is.
    if (field && rows == 1) field->setLineInput(password ? 2 : 1);
}

// The shell was given this object's address when the editor opened, so the editor has to be closed
// before the address goes stale. The sink must still be usable at this point if editing is on.
MTextInputControl::~MTextInputControl() { closePopup(); }

// A width of -1 asks for the whole line. With a 16 px font, size 10 and one row give 160 by 22;
// size 20 gives -1 on one row but 320 on several. A multi-row field with no size gets width 0. The
// products are formed in 64 bits before clampLength narrows them.
SIZE MTextInputControl::getPreferredSize() const {
    int fs = fontSizeOf(font);
    int64_t h = int64_t(rows) * fs + 6;
    // Up to five rows keep their full height; a taller field stays 20 px under the view height.
    if (rows > 5) h = std::min<int64_t>(h, IUIApp::instance().getViewHeight() - 20);
    int w;
    if (size >= 0 && size < 11)
        w = clampLength(int64_t(size) * fs);
    else if (rows > 1)
        w = clampLength(int64_t(std::max(size, 0)) * fs);
    else
        w = -1;
    return SIZE{w, clampLength(h)};
}

// Built from lastRect, so it describes the field as last drawn. The record's rectangle holds width
// and height, not right and bottom: a lastRect of 10, 20, 110, 42 becomes 12, 22, 97, 19. A box
// smaller than the 3 px inset gives 0, not a negative size.
MEditorRecord MTextInputControl::editorRecord() const {
    MEditorRecord e;
    e.value = getValueText();
    e.control = const_cast<MTextInputControl*>(this);
    e.inputMode = password ? 2 : 0;
    e.size = size;
    e.maxLength = maxLength;
    e.rect = RECT{lastRect.left + 2, lastRect.top + 2, std::max(0, int(lastRect.right - lastRect.left) - 3),
                  std::max(0, int(lastRect.bottom - lastRect.top) - 3)};
    e.fontSize = fontSizeOf(font);
    e.multiLine = rows >= 2;
    return e;
}

// The record sits on this stack frame, so its address is good only during the command. The answer
// is not looked at: editing stays on even if no shell took the command, and draw then shows the
// value itself. Closing needs just the control's address to say which editor is meant.
void MTextInputControl::setEditing(int on) {
    if (on) {
        editing = 1;
        MEditorRecord e = editorRecord();
        sendWindowCommand(sink, cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&e));
    } else {
        editing = 0;
        sendWindowCommand(sink, cmd::kCloseEditor, reinterpret_cast<intptr_t>(this));
    }
}

// Works as a toggle: the first activation opens the editor, the next closes it. A null listener
// leaves the earlier sink in place, so the close command goes to the window that opened the
// editor.
void MTextInputControl::activate(MZoneListener* s, intptr_t) {
    MHtmlControl* f = getField();
    if (!f || f->isReadOnly() || f->isDisabled()) return;
    if (s) sink = s;
    if (editing) {
        setEditing(0);
        sendClientAction(s, true);
    } else {
        setEditing(1);
        sendClientAction(s, false);
    }
}

void MTextInputControl::closePopup() {
    if (editing) setEditing(0);
}

void MTextInputControl::applyText(const CString& text) {
    MHtmlControl* f = getField();
    if (!f || f->isReadOnly() || f->isDisabled()) return;
    // Unchanged text stops here. Since a change sends the record out again below, this also ends
    // the exchange if the shell reports the same text back.
    if (f->getValue() == text.view()) return;
    f->setValue(text);
    if (editing) {
        MEditorRecord e = editorRecord();
        sendWindowCommand(sink, cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&e));
    }
}

intptr_t MTextInputControl::onCommand(int command, intptr_t argument) {
    if (command == cmd::kEditChanged) {
        auto* edited = commandObject<cmd::kEditChanged>(argument);
        // An edit meant for another control is refused with -1 and leaves this field untouched.
        if (!edited || edited->control != this) return -1;
        applyText(edited->text);
        return 1;
    }
    // onNotify tells keys apart by its argument, so the command is translated into a key code and
    // the incoming argument is dropped.
    if (command == cmd::kSoftKeyUp || command == cmd::kKeyPress)
        return onNotify(command, command == cmd::kSoftKeyUp ? VK_SOFT_LEFT : VK_SOFT_RIGHT, nullptr);
    return -1;
}

// Edited text is routed to onCommand, which handles it without calling back here, so the two do
// not recurse. Closing by the right soft key returns 0 and, unlike activate, sends no client
// action; a key that closes nothing returns -1.
intptr_t MTextInputControl::onNotify(int command, intptr_t argument, void*) {
    if (command == cmd::kEditChanged) return onCommand(command, argument);
    if (command != cmd::kSoftKeyUp && command != cmd::kKeyPress) return -1;
    if (argument == VK_SOFT_RIGHT && editing) {
        setEditing(0);
        return 0;
    }
    return -1;
}

CString MTextInputControl::displayText() const {
    const std::u16string_view v = getValueText();
    std::u16string out;
    out.reserve(v.size());
    // Works on UTF-16 units, so a password character stored as a surrogate pair shows two stars,
    // and line breaks in a password are starred too. On one row, "a", CR, LF, "b" becomes "a b":
    // the CR is dropped and the LF turns into a space.
    for (char16_t ch : v) {
        if (password)
            out += u'*';
        else if (rows <= 1 && ch == u'\r')
            continue;
        else if (rows <= 1 && ch == u'\n')
            out += u' ';
        else
            out += ch;
    }
    return CString(out);
}

void MTextInputControl::draw(MDrawer* d, const RECT& r, bool focused) {
    // Without a drawer there is no scale or origin to apply, so the unscaled rectangle remains;
    // otherwise it is replaced below.
    lastRect = r;
    if (!d) return;
    // The shell draws the edit box on the screen, past the page's zoom and
    // origin (its scroll, the bars above it): it is told where the field
    // shows, not where it lies on the page.
    lastRect = RECT{d->scale(r.left) + d->getOriginX(), d->scale(r.top) + d->getOriginY(),
                    d->scale(r.right) + d->getOriginX(), d->scale(r.bottom) + d->getOriginY()};
    MPageSkin skin = MPageSkin::get();
    MHtmlControl* f = getField();
    // An open editor keeps the focus colour even when the control is drawn unfocused. The
    // read-only or disabled colour set next overrides both.
    int32_t fill = editing ? skin.controlFocusColor : focused ? skin.controlFocusColor : skin.controlColor;
    if (f && (f->isReadOnly() || f->isDisabled())) fill = skin.disabledColor;
    d->fillRectColor(r, argb(fill));
    if (!focused)
        frame(d, r, skin.controlFrameColor);
    else if (!noFocusFrame)
        drawFocusFrame(r, d);
    if (editing) {
        // The shell's edit box follows the page as it scrolls and shows the
        // value itself; without one the box keeps showing it here.
        MEditorRecord e = editorRecord();
        if (sendWindowCommand(sink, cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&e)) != -1) return;
    }
    CString text = displayText();
    RECT inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    if (!font) return;
    d->setFont(font);
    d->setTextColor(argb(skin.controlTextColor));
    if (rows > 1)
        d->drawTextLines(text.GetString(), inner);
    else
        d->drawTextLen(text.GetString(), text.GetLength(), inner, 0);
}

// ---- select box ----

int MSelectControl::optionCount() const { return select() ? select()->optionCount() : 0; }

SIZE MSelectControl::getPreferredSize() const {
    int widest = 0;
    if (MHtmlSelect* s = select(); s && font) {
        // Measuring goes through all options, so the result is reused while font and option count
        // stay the same. A change to the text of an existing option is not noticed by this test.
        if (widestFont_ != font || widestCount_ != s->optionCount()) {
            widest_ = 0;
            for (int i = 0; i < s->optionCount(); ++i) {
                SIZE sz{0, 0};
                const CString& t = s->getOptionText(i);
                font->getStringWidth(&sz, t.GetString(), t.GetLength());
                widest_ = std::max(widest_, int32_t(sz.cx));
            }
            widestFont_ = font;
            widestCount_ = s->optionCount();
        }
        widest = widest_;
    }
    // A multiple select with no single choice shows "(Multiple)".
    if (MHtmlSelect* s = select(); s && font && s->optionCount() > 0 && s->isMultiple()) {
        SIZE sz{0, 0};
        font->getStringWidth(&sz, u"(Multiple)", 10);
        widest = std::max(widest, int(sz.cx));
    }
    // The text stands 3 px in and the arrow, as wide as the box is high
    // less 4, 2 px before the right edge: the widest option fits between
    // them, up to the screen's width.
    const int height = fontSizeOf(font) + 4;
    // With a 16 px font the height is 20 and the arrow 16, so a widest option of 80 px gives 80 +
    // 3 + 2 + 16 + 2 + 2 = 105.
    const int64_t width = int64_t(widest) + 3 + 2 + (height - 4) + 2 + 2;
    // std::clamp needs its lower bound not to exceed the upper one, so a screen width below 40, or
    // 0, is raised to 40 first.
    const int screen = std::max(40, IUIApp::instance().getScreenWidth());
    return SIZE{int(std::clamp<int64_t>(width, 40, screen)), height};
}

std::u16string_view MSelectControl::getValueText() const {
    MHtmlSelect* s = select();
    if (!s) return {};
    int i = s->getSelectedIndex();
    return i >= 0 ? s->getOptionText(i).view() : std::u16string_view();
}

void MSelectControl::activate(MZoneListener* s, intptr_t) {
    MHtmlSelect* sel = select();
    if (!sel) return;
    if (s) sink = s;
    if (open) {
        resetPopup();
        return;
    }
    if (sel->isMultiple()) {
        // The shell's list dialog when there is one; else the drop-down,
        // where a choice toggles its option.
        MMultiSelectRecord record = makeMultiSelectRecord(this, sel);
        // When a dialog takes the command, open stays 0, so this control does not capture keys.
        // The record is local and is gone once the command returns.
        if (sendWindowCommand(s, cmd::kSelectList, commandArgument<cmd::kSelectList>(&record)) != -1) return;
    }
    open = 1;
    // With nothing selected the index is negative, and the highlight starts on the first row.
    highlight = std::max(0, sel->getSelectedIndex());
}

// Changes flags only: the highlight is kept and no repaint is requested, so a caller that needs
// the list to vanish at once has to ask for one.
void MSelectControl::closePopup() {
    listShown = 0;
    open = 0;
}

void MSelectControl::resetPopup() { closePopup(); }

// Returns -1 while closed, leaving the keys to others. While open it returns 0 even for a key
// onListKey did not use.
intptr_t MSelectControl::onNotify(int command, intptr_t argument, void*) {
    if ((command != cmd::kSoftKeyUp && command != cmd::kKeyPress) || !open) return -1;
    // While the list is open every key is its own: the second soft key
    // closes it, the arrows and Enter work the list, the rest are swallowed.
    if (argument == VK_SOFT_RIGHT)
        activate(sink, 0);
    else
        onListKey(int(argument));
    IUIApp::instance().repaint(false);
    return 0;
}

// List height, scrolling, hit testing and drawing all divide the list by this value, so they must
// share it or taps would land on the wrong option.
int MSelectControl::rowHeight() const { return fontSizeOf(font) + 4; }

RECT MSelectControl::listRect() const {
    if (!open) return RECT{0, 0, 0, 0};
    const int rh = rowHeight();
    // The 2 px are the frame's top and bottom lines. Ten options at 20 px a row would need 202 and
    // are cut to kListHeight, 130.
    const int whole = std::min(kListHeight, rh * optionCount() + 2);
    if (shownArea.bottom <= shownArea.top)
        return RECT{boxRect.left, boxRect.bottom, boxRect.right, boxRect.bottom + whole};
    // Near the bottom of the screen the list opens upward, so every row it
    // shows (the highlight among them) can be seen and tapped.
    const int below = int(shownArea.bottom - boxRect.bottom), above = int(boxRect.top - shownArea.top);
    // Opens upward only if the list does not fit below and there is more room above. For a box
    // from 200 to 220 in an area from 0 to 300, a 130 px list finds 80 below and 200 above, so it
    // spans 70 to 200.
    const bool up = whole > below && above > below;
    const int room = up ? above : below;
    // A list too tall for the room is cut to whole rows: 90 px at 20 px a row holds four, giving
    // 82. At least one row is kept even with no room.
    const int h = whole <= room ? whole : std::max(1, (room - 2) / rh) * rh + 2;
    if (up) return RECT{boxRect.left, boxRect.top - h, boxRect.right, boxRect.top};
    return RECT{boxRect.left, boxRect.bottom, boxRect.right, boxRect.bottom + h};
}

void MSelectControl::choose(int index) {
    MHtmlSelect* sel = select();
    if (!sel) return;
    if (sel->isMultiple()) {
        // A multiple select's list stays open: the choice toggles one option.
        if (index < 0 || index >= sel->optionCount()) return;
        std::vector<int32_t> flags;
        // Comparing with i == index inverts just the chosen option: flags 1, 0, 0 with index 2
        // become 1, 0, 1. The complete set is passed on, so the other options keep their state.
        for (int i = 0; i < sel->optionCount(); ++i) flags.push_back(sel->getOptionSelected(i) != (i == index) ? 1 : 0);
        sel->applySelections(flags);
        highlight = index;
        IUIApp::instance().repaint(false);
        return;
    }
    // "No choice" from the list closes it and changes nothing.
    if (!sel->applyListChoice(index)) {
        resetPopup();
        return;
    }
    // Closed first, so the repaint and the field's client action both find the list already shut.
    resetPopup();
    onAreaResult();
}

void MSelectControl::onAreaResult() {
    IUIApp::instance().repaint(false);
    if (MHtmlSelect* sel = select()) sel->fireClientAction();
}

// The highlight stops at either end and does not wrap around. Moving it changes no selection;
// Enter does that through choose.
bool MSelectControl::onListKey(int key) {
    if (!open) return false;
    int n = optionCount();
    switch (key) {
    case VK_UP:
        if (highlight > 0) --highlight;
        return true;
    case VK_DOWN:
        if (highlight + 1 < n) ++highlight;
        return true;
    case VK_RETURN: choose(highlight); return true;
    case VK_BACK:
    case VK_SOFT_RIGHT: resetPopup(); return true;
    default: return false;
    }
}

int MSelectControl::firstShownRow() const {
    // The rows that fit the list; the highlighted one is always among them.
    const RECT lr = listRect();
    const int fit = std::max(1, int(lr.bottom - lr.top - 2) / rowHeight());
    // The scroll position is derived from the highlight and not stored. With four rows fitting and
    // highlight 6, the first row is 3 and rows 3 to 6 show; highlights 0 to 3 leave the list at
    // its start.
    return std::max(0, highlight - fit + 1);
}

// Uses the same coordinates as the rectangle last passed to draw. The right and bottom edges lie
// outside the list.
bool MSelectControl::onListTap(POINT pt) {
    RECT lr = listRect();
    if (!open || pt.x < lr.left || pt.x >= lr.right || pt.y < lr.top || pt.y >= lr.bottom) return false;
    // A tap on the list's frame, below its last row, chooses nothing.
    const int row = (pt.y - lr.top - 1) / rowHeight();
    // The sign is checked on the pixel offset because integer division rounds toward zero: a tap
    // on the top frame line, offset -1, would otherwise count as row 0. The tap is still reported
    // as used.
    if (pt.y - lr.top - 1 < 0 || firstShownRow() + row >= optionCount()) return true;
    choose(firstShownRow() + row);
    return true;
}

bool MSelectControl::onPopupTap(POINT pagePoint) { return onListTap(pagePoint); }

void MSelectControl::draw(MDrawer* d, const RECT& r, bool focused) {
    // Stored before anything else because listRect places the list from it, both further down here
    // and for later taps.
    boxRect = r;
    MHtmlSelect* sel = select();
    if (!d || !sel) return;
    MPageSkin skin = MPageSkin::get();
    d->fillRectColor(r, argb(focused ? skin.controlFocusColor : skin.controlColor));
    frame(d, r, skin.controlFrameColor);
    int arrow = std::max(0, int(r.bottom - r.top) - 4);
    drawLine(d, font, sel->getDisplayText(), RECT{r.left + 3, r.top + 2, r.right - arrow - 2, r.bottom},
             skin.controlTextColor);
    d->drawSymbol(RECT{r.right - arrow - 2, r.top + 2, r.right - 2, r.bottom - 2}, 2);
    // Losing focus hides the list without closing it: open stays set while listShown records that
    // nothing was painted.
    if (!open || !focused) {
        listShown = 0;
        return;
    }
    listShown = 1;
    RECT lr = listRect();
    d->fillRectColor(lr, argb(skin.controlColor));
    frame(d, lr, skin.controlFrameColor);
    const int rh = rowHeight(), n = sel->optionCount();
    // A multiple select marks its chosen options with a box before the text.
    const int mark = sel->isMultiple() ? rh : 0;
    // Rows that would cross the bottom edge are not drawn. A 130 px list with 20 px rows shows six
    // and leaves the rest blank.
    for (int i = firstShownRow(), y = lr.top + 1; i < n && y + rh <= lr.bottom; ++i, y += rh) {
        RECT row{lr.left + 1, y, lr.right - 1, y + rh};
        bool hi = i == highlight;
        int32_t ink = hi ? skin.focusTextColor : skin.controlTextColor;
        if (hi) d->fillRectColor(row, argb(skin.focusBackColor));
        if (mark) {
            // In a 20 px row the mark is a 14 px square, filled with a 10 px one when the option
            // is chosen.
            RECT box{row.left + 3, row.top + 3, row.left + mark - 3, row.bottom - 3};
            frame(d, box, ink);
            if (sel->getOptionSelected(i))
                d->fillRectColor(RECT{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2}, argb(ink));
        }
        drawLine(d, font, sel->getOptionText(i), RECT{row.left + 3 + mark, row.top + 2, row.right, row.bottom}, ink);
    }
}

// ---- option list ----

SIZE MOptionListControl::getPreferredSize() const {
    auto* sel = static_cast<MHtmlSelect*>(getField());
    int n = sel ? sel->optionCount() : 0;
    // The extra 4 px are the 3 above the first row in draw and 1 below the last. Three options in
    // a 16 px font need 17 * 3 + 4 = 55.
    return SIZE{-1, clampLength(int64_t(fontSizeOf(font) + 1) * n + 4)};
}

// The answer is ignored, so without a dialog nothing happens; this control has no drop-down to
// fall back on.
void MOptionListControl::submit(MZoneListener* sink) {
    auto* sel = static_cast<MHtmlSelect*>(getField());
    if (!sel) return;
    MMultiSelectRecord record = makeMultiSelectRecord(this, sel);
    sendWindowCommand(sink, cmd::kSelectList, commandArgument<cmd::kSelectList>(&record));
}

void MOptionListControl::draw(MDrawer* d, const RECT& r, bool focused) {
    auto* sel = static_cast<MHtmlSelect*>(getField());
    if (!d || !sel) return;
    MPageSkin skin = MPageSkin::get();
    d->fillRectColor(r, argb(focused ? skin.controlFocusColor : skin.controlColor));
    frame(d, r, skin.controlFrameColor);
    int rh = fontSizeOf(font) + 1;
    // Starts at the first option every time and stops at the last row that fits; there is no
    // scrolling.
    for (int i = 0, y = r.top + 3; i < sel->optionCount() && y + rh <= r.bottom; ++i, y += rh) {
        RECT row{r.left + 3, y, r.right - 3, y + rh};
        bool on = sel->getOptionSelected(i);
        if (on) d->fillRectColor(row, argb(skin.focusBackColor));
        drawLine(d, font, sel->getOptionText(i), row, on ? skin.focusTextColor : skin.controlTextColor);
    }
}

// The select must not be null. Texts and flags are filled in step, so index i means the same
// option in both, and the control pointer is borrowed.
MMultiSelectRecord makeMultiSelectRecord(MControl* control, MHtmlSelect* sel) {
    MMultiSelectRecord r;
    r.name = sel->getName();
    r.control = control;
    r.multiple = sel->isMultiple() ? 1 : 0;
    r.count = sel->optionCount();
    for (int i = 0; i < r.count; ++i) {
        r.texts.push_back(sel->getOptionText(i));
        r.selected.push_back(sel->getOptionSelected(i) ? 1 : 0);
    }
    return r;
}

// ---- option area ----

void MAreaControl::activate(MZoneListener* sink, intptr_t) {
    MHtmlControl* f = getField();
    if (!f) return;
    f->markClicked();
    // State 1 lasts just for the openAddress call, and events still pending afterwards are
    // dropped. The field is used again after that call, so it has to outlive it. Field number 7
    // opens "ext:script:area:7".
    f->setState(1);
    openAddress(sink, CString::formatted(u"ext:script:area:%d", f->getFieldNumber()));
    f->setState(0);
    f->clearPendingEvents();
}

// ---- caption bar ----

MCaptionBarControl::MCaptionBarControl(const CString& c, MFont* f)
    : font(f), caption(c), height(f ? f->getSize() + 8 : IUIApp::instance().getDefaultFontSize() - 4) {}

void MCaptionBarControl::draw(MDrawer* d, const RECT& r, bool) {
    if (!d) return;
    MBrush top, body;
    int mid = (r.top + r.bottom) / 2;
    // Each half is painted only if its gradient could be set up; the frame and caption are drawn
    // either way.
    if (top.setGradient(0xE4E7F3, 0xFFFFFF, true)) d->fillGradientV(RECT{r.left, r.top, r.right, mid}, top);
    if (body.setGradient(0x8BA6F6, 0x3251D8, true)) d->fillGradientV(RECT{r.left, mid, r.right, r.bottom}, body);
    frame(d, r, 0x2640AE);
    // The 4 px offset matches the height of font size plus 8, which leaves 4 px above and below
    // the text.
    drawLine(d, font, caption, RECT{r.left + 4, r.top + 4, r.right - 4, r.bottom}, 0xFFFFFF);
}
