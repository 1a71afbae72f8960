/*
 * Draws the widgets of a bar, measures them and answers the pen. A container asks for the
 * preferred size, places the widget with moveTo, calls draw, and passes on pen events that end in
 * activate. Size, highlight and font all hang on the layout mode and on whether an icon and a text
 * are present, so changes to those go through setters that pick the font again. The counter,
 * status, clock and edit widgets reuse the base's rectangle, font and text drawing. The edit
 * widget also keeps its text in step with a native edit box by exchanging commands, matched by its
 * own address as the control id.
 */
#include "view/bar_widget.h"

#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "render/render_env.h"

#include <algorithm>

#include "layout/popup_menu.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "render/ui_resources.h"
#include "support/shell_services.h"
#include "view/chrome_paint.h"
#include "view/view_engine.h"
#include "view/window_view.h"

using platform::DT_CENTER;
using platform::DT_SINGLELINE;
using platform::DT_VCENTER;

namespace {

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

bool inside(const RECT& r, const POINT* p) {
    return p && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}

// A null icon counts as 0 x 0, and negative sizes are raised to 0, so the layout sums can use the
// result unchecked.
SIZE iconSize(MImage* icon) {
    int w = 0, h = 0;
    if (icon) icon->getSize(&w, &h);
    return SIZE{std::max(w, 0), std::max(h, 0)};
}

// Bar widgets' skin values (the soft-key bar's group): 2 the active pair's
// first fill, 3 and 4 the light and dark pens, 5 the text, 6 a pressed
// key's fill, 7 its text.
constexpr int kFillActive = 2, kPenLight = 3, kPenDark = 4, kText = 5, kPressedFill = 6, kPressedText = 7;

}  // namespace

// Null also comes back for a table entry without data. The cast yields null both for a failed
// creation and for an image that is not a bitmap, so the key colour is set only where it applies.
std::unique_ptr<MImage> loadUiImage(int index) {
    if (index < 0 || index >= kUiImageCount) return nullptr;
    const MUiResourceEntry& e = MUiResources::instance().entry(index);
    if (!e.png || e.size == 0) return nullptr;
    std::unique_ptr<MImage> img = MImage::create(e.png, int(e.size));
    if (auto* b = dynamic_cast<MBitmapImage*>(img.get())) b->setTransparentColor(int(toColorRef(e.keyColour)));
    return img;
}

// ---- MBarWidget

MBarWidget::MBarWidget(const char16_t* text, const char16_t* secondText, int id, std::unique_ptr<MImage> icon)
    : icon_(std::move(icon)), text_(text ? text : u""), second_(secondText ? secondText : u""), id_(id) {
    // The mode must be set before the font is chosen, since updateFont reads it together with the
    // icon. During construction the call runs this class's updateFont even for a derived widget,
    // which is why the status, clock and edit constructors call updateFont again themselves.
    mode_ = isLargeScreen(IViewServices::instance().screenClass()) ? kLayoutIconOverText : kLayoutIcon;
    updateFont();
}

MBarWidget::~MBarWidget() = default;

// Null keeps the old rectangle.
void MBarWidget::moveTo(const RECT* rect) {
    if (rect) rect_ = *rect;
}

// Null keeps the old text; an empty string clears it, which also changes how the widget is
// measured and drawn.
void MBarWidget::setText(const char16_t* text) {
    if (text) text_ = text;
}

// The small caption font is used only when there is an icon to stand above the caption; a widget
// with text alone keeps the bold font even in that mode. Whatever changes the mode or the icon
// must therefore call this again.
void MBarWidget::updateFont() {
    if (mode_ == kLayoutIconOverText && icon_)
        font_ = MFontCache::getFont(12, 0);
    else
        font_ = IViewServices::instance().boldFont();
}

void MBarWidget::setLayoutMode(int mode) {
    mode_ = mode;
    updateFont();
}

// A size of 22 gives the font of size 12, and anything up to 11 gives size 1. The choice lasts
// only until the next updateFont, so call this after setLayoutMode or setItem, not before.
void MBarWidget::setFontSize(int n) { font_ = MFontCache::getFont(std::max(n - 10, 1), 0); }

void MBarWidget::setItem(const char16_t* text, const char16_t* secondText, int id, std::unique_ptr<MImage> icon) {
    if (text) text_ = text;
    if (secondText) second_ = secondText;
    if (id != -1) id_ = id;
    if (icon) icon_ = std::move(icon);
    // A new icon can switch the widget between the caption font and the bold one.
    updateFont();
}

// The command carries the address of a local string, so a receiver has to copy the text before
// sendCommand returns.
void MBarWidget::sendValueCommand() {
    const CString value = getValue();
    IUIApp::instance().sendCommand(cmd::kSubmitText, commandArgument<cmd::kSubmitText>(&value), nullptr);
}

// Without a font, or for an empty text, the size is 0 x 0.
SIZE MBarWidget::textSize(const CString& text) const {
    SIZE s{0, 0};
    if (font_ && !text.IsEmpty()) font_->getStringWidth(&s, text.c_str(), text.GetLength());
    return s;
}

// Picks the parts that draw will show, then adds the padding on both sides. In kLayoutIconOverText
// an icon of 20 x 16 with a caption of 30 x 12 and padding 4 gives max(30, 20) + 8 = 38 by 12 + 16
// + 8 = 36. In the icon modes a text beside an icon is not measured, because it is not drawn
// either.
SIZE* MBarWidget::getPreferredSize(SIZE* out) {
    const SIZE ic = iconSize(icon_.get());
    const bool hasIcon = icon_ != nullptr;
    // An empty widget gets a fixed size, with no padding added.
    if (!hasIcon && text_.IsEmpty()) {
        *out = SIZE{12, 12};
        return out;
    }
    SIZE s;
    if (!hasIcon) {
        s = textSize(text_);
    } else if (text_.IsEmpty()) {
        s = ic;
    } else if (mode_ == kLayoutIconOverText) {
        const SIZE t = textSize(text_);
        s = SIZE{std::max(t.cx, ic.cx), t.cy + ic.cy};
    } else if (mode_ == kLayoutText) {
        s = textSize(text_);
    } else {
        s = ic;
    }
    *out = SIZE{s.cx + 2 * padH_, s.cy + 2 * padV_};
    return out;
}

void MBarWidget::drawText(MDrawer* d, const CString& text, const RECT& r, uint32_t colour, unsigned flags) const {
    if (text.IsEmpty()) return;
    d->setFont(font_);
    d->setTextColor(colour);
    d->drawText(text.c_str(), r, flags);
}

// Works in two steps: a selected or pressed widget first gets the highlight of its mode, then icon
// and text go on top. An unlit widget paints no background, so what the container drew there stays
// visible.
void MBarWidget::draw(MDrawer* d, bool active) {
    if (!d) return;
    const RECT& r = rect_;
    const bool lit = selected_ || pressed_;
    if (lit) {
        switch (mode_) {
        case kLayoutIconFramed: {
            // Only this mode looks at active, which chooses between two pairs of fills. The light
            // frame lies one pixel inside the dark one.
            chrome::fillTwoTone(d, r, chrome::kBars, active ? kFillActive : 0, active ? kPressedFill : 1);
            d->setPenColor(chrome::colour(chrome::kBars, kPenLight));
            d->frameRect(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 0);
            d->setPenColor(chrome::colour(chrome::kBars, kPenDark));
            d->frameRect(r, 0);
            break;
        }
        case kLayoutIconInset:
        case kLayoutText: {
            const RECT in{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
            const MBrush b = chrome::brush(chrome::kBars, kPressedFill);
            d->fillWithBrush(in, &b);
            const uint32_t light = chrome::colour(chrome::kBars, kPenLight),
                           dark = chrome::colour(chrome::kBars, kPenDark);
            // Light lines at the top and left, dark ones at the bottom and right. Right and bottom
            // edges are exclusive, hence the - 1 on the last two.
            chrome::hline(d, in.left, in.right, in.top, light);
            chrome::vline(d, in.left, in.top, in.bottom, light);
            chrome::hline(d, in.left, in.right, in.bottom - 1, dark);
            chrome::vline(d, in.right - 1, in.top, in.bottom, dark);
            break;
        }
        default: {
            const MBrush b = chrome::brush(chrome::kBars, kPressedFill);
            d->fillWithBrush(r, &b);
            const uint32_t light = chrome::colour(chrome::kBars, kPenLight);
            chrome::vline(d, r.left, r.top, r.bottom, light);
            chrome::vline(d, r.right - 1, r.top, r.bottom, light);
            break;
        }
        }
    }
    const uint32_t textColour = chrome::colour(chrome::kBars, lit ? kPressedText : kText);
    if (!icon_ && text_.IsEmpty()) return;
    // What is drawn depends on the parts present, so a local mode replaces the stored one: no icon
    // means text alone, no text means icon alone. mode_ itself stays as set and has already
    // decided the highlight above.
    int mode = mode_;
    if (!icon_)
        mode = kLayoutText;
    else if (text_.IsEmpty())
        mode = kLayoutIconAlone;
    if (mode == kLayoutText) {
        drawText(d, text_, r, textColour, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else if (mode == kLayoutIconOverText) {
        // This branch is reached only with both an icon and a text, so iconBand returns a real
        // band and the caption takes all the space below it.
        const RECT band = iconBand();
        d->drawImageAligned(icon_.get(), band, 32, 255);
        drawText(d, text_, RECT{r.left, band.bottom, r.right, r.bottom}, textColour,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
        d->drawImageAligned(icon_.get(), r, 16 | 32, 255);
    }
}

// Measures with the current font_, so the font has to be the one the caption is drawn in.
RECT MBarWidget::iconBand() {
    const RECT& r = rect_;
    if (!icon_ || text_.IsEmpty() || mode_ != kLayoutIconOverText) return r;
    // The icon over its caption, the pair centred up and down.
    SIZE pref;
    getPreferredSize(&pref);
    // The padding is taken out of the preferred height to leave icon plus caption. With a height
    // of 60, an icon of 20, a caption of 12 and padding 4, the preferred height is 40, the pair
    // 32, and the band runs from 14 to 34 below the top.
    const int top = r.top + (height(r) - (pref.cy - 2 * padV_)) / 2;
    return RECT{r.left, top, r.right, top + iconSize(icon_.get()).cy};
}

// The command id wins over the second text. Both are posted, not carried out here.
bool MBarWidget::activate() {
    if (id_ != -1) {
        IUIApp::instance().postCommand(id_, 0, nullptr);
        return true;
    }
    if (!second_.IsEmpty()) {
        IUIApp::instance().postOpenUrl(second_, nullptr);
        return true;
    }
    return false;
}

bool MBarWidget::onPenDown(const POINT*) {
    pressed_ = 1;
    return true;
}

// Activates only if the press is still on; onPenLeave drops it when the pen slides off. The
// pressed state is not cleared here, so the highlight lasts until onPenLeave or setPressed(0).
bool MBarWidget::onPenUp(const POINT*) {
    if (pressed_) return activate();
    return false;
}

bool MBarWidget::onPenLeave() {
    pressed_ = 0;
    return false;
}

// ---- MBarCounterWidget

void MBarCounterWidget::updateFont() { font_ = MFontCache::getFont(12, 0); }

// Borrows font_ twice, for the base's drawing and for the number, and puts the widget's own font
// back at the end.
void MBarCounterWidget::draw(MDrawer* d, bool active) {
    if (!d) return;
    MFont* own = font_;
    // The base draws the icon (and a caption) in the bar's font.
    MBarWidget::updateFont();
    MBarWidget::draw(d, active);
    // Taken before the font changes: iconBand measures the caption, and the bold font could give
    // another height and move the band.
    const RECT band = iconBand();
    font_ = IViewServices::instance().boldFont();
    CString n;
    n.Format(u"%d", count_);
    // In the bar's bold font, which grows with the screen as the icon does
    // (a fixed small font left a faint speck on a high-resolution screen),
    // and over the icon rather than the icon and its caption together.
    drawText(d, n, band, 0xBABABA, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    font_ = own;
}

// ---- MBarStatusWidget

MBarStatusWidget::MBarStatusWidget() { updateFont(); }
MBarStatusWidget::~MBarStatusWidget() = default;

void MBarStatusWidget::updateFont() { font_ = IViewServices::instance().defaultFont(); }

// Paints nothing at all when loadStatus reports no status.
void MBarStatusWidget::draw(MDrawer* d, bool) {
    if (!d) return;
    CString text;
    int percent = 0;
    if (!IViewServices::instance().loadStatus(&text, &percent)) return;
    // The dots run from none to seven and start over: a count of 10 adds two.
    for (int i = 0; i < dots_ % 8; ++i) text += u".";
    const RECT& r = rect_;
    const RECT band{r.left, r.top + 2, r.right, r.bottom - 1};
    const MBrush back = chrome::brush(chrome::kBars, 0);
    d->fillWithBrush(band, &back);
    // A percentage out of range is shown as a full bar.
    if (percent < 0 || percent > 100) percent = 100;
    // The product is formed in 64 bits so that a wide band cannot overflow it. A band of 200 at 35
    // percent is filled for 70 pixels.
    const RECT done{band.left, band.top, band.left + int(int64_t(width(band)) * percent / 100), band.bottom};
    const MBrush a = chrome::brush(chrome::kProgress, 0);
    d->fillWithBrush(done, &a);
    drawText(d, text, RECT{r.left + 5, r.top, r.right, r.bottom}, chrome::colour(chrome::kBars, kText),
             DT_VCENTER | DT_SINGLELINE);
}

// ---- MClockWidget

MClockWidget::MClockWidget() : MBarWidget(u"99:99") { updateFont(); }
MClockWidget::~MClockWidget() = default;

void MClockWidget::updateFont() { font_ = IViewServices::instance().defaultFont(); }

// The time is formatted afresh at each draw and never stored in text_. That keeps the
// constructor's "99:99", which getPreferredSize measures, so the widget's size does not vary with
// the time.
void MClockWidget::draw(MDrawer* d, bool) {
    if (!d) return;
    const platform::LocalTime t = platform::localTime();
    CString now;
    now.Format(u"%02d:%02d", t.hour, t.minute);
    drawText(d, now, rect_, chrome::colour(chrome::kBars, kText), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ---- MBarEditWidget

MBarEditWidget::MBarEditWidget(int style, MWindowView* owner) : style_(style), owner_(owner) { updateFont(); }

MBarEditWidget::~MBarEditWidget() {
    // Closed at once, not posted: a widget made next (a page rebuilt with
    // its bar) may take this one's address, and a late close would shut
    // that one's box.
    if (!editing_) return;
    editing_ = 0;
    IUIApp::instance().sendCommand(cmd::kCloseEditor, intptr_t(controlId()), nullptr);
}

void MBarEditWidget::updateFont() { font_ = IViewServices::instance().defaultFont(); }

// The width is handed over as set, -1 until setFixedWidth is called. The height is the font's size
// plus 10, or 24 without a font.
SIZE* MBarEditWidget::getPreferredSize(SIZE* out) {
    *out = SIZE{fixedWidth_, (font_ ? font_->getSize() : 14) + 10};
    return out;
}

// rect_ is relative to the owner, so the owner's position is added. With the view at (0, 200) and
// rect_ (10, 2, 110, 24) the result is (15, 207, 107, 221).
RECT MBarEditWidget::editRect() const {
    const RECT v = owner_ ? owner_->viewRect() : RECT{0, 0, 0, 0};
    return RECT{v.left + rect_.left + 5, v.top + rect_.top + 5, v.left + rect_.right - 3, v.top + rect_.bottom - 3};
}

MEditorRecord MBarEditWidget::request() const {
    MEditorRecord q;
    q.value = text_;
    q.control = controlId();
    q.inputMode = style_;
    const RECT e = editRect();
    // Here right and bottom carry width and height: (15, 207, 107, 221) becomes (15, 207, 92, 14).
    q.rect = RECT{e.left, e.top, e.right - e.left, e.bottom - e.top};
    q.fontSize = font_ ? font_->getSize() : 0;
    return q;
}

// Opening is sent at once, as its record is a local; closing is posted and carries only the id.
// The closing report may thus arrive with editing_ already 0, and onCommand accepts it all the
// same, so the last text is still taken over.
void MBarEditWidget::setEditing(bool on) {
    if (on) {
        MEditorRecord q = request();
        editing_ = 1;
        IUIApp::instance().sendCommand(cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&q), nullptr);
    } else {
        IUIApp::instance().postCommand(cmd::kCloseEditor, intptr_t(controlId()), nullptr);
        editing_ = 0;
    }
    if (owner_) owner_->invalidate(false);
}

// The base stores the new rectangle first, because request reads it to make the open box follow.
void MBarEditWidget::moveTo(const RECT* rect) {
    MBarWidget::moveTo(rect);
    if (editing_) {
        MEditorRecord q = request();
        IUIApp::instance().sendCommand(cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&q), nullptr);
    }
}

void MBarEditWidget::setText(const char16_t* text) {
    if (!text) return;
    // The box may meanwhile serve another control, so its text is changed only if it reports this
    // widget's id. text_ is updated in either case.
    if (editing_ && IUIApp::instance().sendCommand(cmd::kEditControlId, 0, nullptr) == intptr_t(controlId())) {
        MEditorRecord q;
        q.value = text;
        q.control = controlId();
        IUIApp::instance().sendCommand(cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&q), nullptr);
    }
    text_ = text;
}

// Replaces the base's action: a tap starts editing, and neither the command id nor the second text
// is used.
bool MBarEditWidget::activate() {
    setEditing(true);
    return true;
}

void MBarEditWidget::draw(MDrawer* d, bool) {
    if (!d) return;
    const RECT in{rect_.left + 2, rect_.top + 2, rect_.right - 2, rect_.bottom - 2};
    // Controls' group: 12 the edit fill, 10 the focus pen; the text in the
    // page group's control text colour.
    const MBrush fill = chrome::brush(editing_ ? chrome::kPageText : chrome::kControls, editing_ ? 6 : 12);
    d->fillWithBrush(in, &fill);
    d->setPenColor(chrome::colour(chrome::kControls, 10));
    d->frameRect(in, 0);
    // While editing, the native box shows the text, so only fill and frame are painted.
    if (!editing_)
        drawText(d, text_, RECT{rect_.left + 5, rect_.top, rect_.right - 3, rect_.bottom},
                 chrome::colour(chrome::kPageText, 4), DT_VCENTER | DT_SINGLELINE);
}

// Returns -1 for what does not concern this widget, so the caller can offer the command elsewhere.
// The reports of the box are matched by control id, the other commands by the focus argument or by
// editing_.
intptr_t MBarEditWidget::onCommand(int id, intptr_t arg) {
    switch (id) {
    case cmd::kEditChanged: {
        const auto* changed = commandObject<cmd::kEditChanged>(arg);
        if (!changed || changed->control != controlId()) return -1;
        text_ = changed->text;
        return 1;
    }
    case cmd::kEditClosed: {
        // The edit box closed (Enter, or another edit took its place).
        const auto* closed = commandObject<cmd::kEditClosed>(arg);
        if (!closed || closed->controlId != intptr_t(controlId())) return -1;
        text_ = closed->text;
        editing_ = 0;
        if (owner_) owner_->invalidate(false);
        return 1;
    }
    case cmd::kActivateFocused:
        if (arg != intptr_t(this)) return -1;
        setEditing(true);
        return 1;
    // Ends the edit without sending the value, unlike the Return key below.
    case cmd::kSubmitFocused:
        if (!editing_) return -1;
        setEditing(false);
        return 1;
    case cmd::kEditFocusedInput: {
        if (!editing_) return -1;
        MEditorRecord q;
        q.value = text_;
        q.control = controlId();
        q.rect = RECT{0, 0, -1, -1};
        IUIApp::instance().sendCommand(cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&q), nullptr);
        return 1;
    }
    case cmd::kBuildContextMenu: {
        // A tap inside the box while editing: its Paste and Copy menu, for
        // the caller to show and free.
        const auto* at = commandObject<cmd::kBuildContextMenu>(arg);
        // The point is compared with editRect, so it must be in screen coordinates too.
        if (!editing_ || !at || !inside(editRect(), at)) return -1;
        auto* menu = new MPopupMenu;
        menu->addCommand(CString(u"Paste"), cmd::kPaste);
        menu->addCommand(CString(u"Copy"), cmd::kCopyEdit);
        return intptr_t(menu);
    }
    case cmd::kKeyPress:
        if (!editing_) return -1;
        // Other keys give 0, not -1: they count as taken, though nothing is done with them here.
        if (arg != VK_RETURN) return 0;
        setEditing(false);
        // The value comes from text_, which each kEditChanged keeps current, so it need not wait
        // for the posted close.
        sendValueCommand();
        return 1;
    default: return -1;
    }
}
