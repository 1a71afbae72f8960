/*
 * Draws the rows of the search page and keeps the choice among the engines. The engine controls of
 * one selector share a group of raw pointers: each joins in its constructor and leaves in its
 * destructor, so the group lists living controls only. Activating one moves the selected flag
 * within the group and then reports the key to the page as a script address. Drawing reads the
 * current skin on each call, so colours are not stored in the controls.
 */
#include "pages/search_controls.h"

#include <algorithm>

#include "layout/page_skin.h"
#include "layout/paint.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "support/shell_services.h"

namespace {

constexpr unsigned kLineFlags = platform::DT_SINGLELINE | platform::DT_VCENTER;
constexpr unsigned kCentreFlags = platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE;

// A null image measures 0 by 0, and negative sizes are raised to 0, so callers can add the result
// to a layout without a check.
SIZE imageSize(MImage* image) {
    int w = 0, h = 0;
    if (image) image->getSize(&w, &h);
    return SIZE{std::max(0, w), std::max(0, h)};
}

int fontSize(MFont* f) { return f ? f->getSize() : IUIApp::instance().getDefaultFontSize(); }

}  // namespace

// ---- MSearchEngineControl

MSearchEngineControl::MSearchEngineControl(bool sel, const CString& t, const CString& k, MFont* f,
                                           std::shared_ptr<Group> group, const uint8_t* bytes, int size)
    : selected(sel),
      text(t),
      key(k),
      font(f ? f : IUIApp::instance().getDefaultFont()),
      group_(group ? std::move(group) : std::make_shared<Group>()) {
    // An icon that decodes to no area is dropped, so draw takes the text-only layout instead of
    // reserving room for nothing.
    if (bytes && size > 0) {
        icon = MImage::create(bytes, size);
        const SIZE s = imageSize(icon.get());
        if (s.cx <= 0 || s.cy <= 0) icon.reset();
    }
    // The taller of icon and font plus 8: a 16-pixel icon beside a 12-pixel font gives a row of
    // 24.
    height = std::max(int(imageSize(icon.get()).cy), fontSize(font)) + 8;
    group_->members.push_back(this);
}

// The group holds plain pointers, so a control that stayed listed would be written to by the next
// activate after its death.
MSearchEngineControl::~MSearchEngineControl() {
    auto& m = group_->members;
    m.erase(std::remove(m.begin(), m.end(), this), m.end());
}

void MSearchEngineControl::activate(MZoneListener* sink, intptr_t) {
    // All flags are cleared before this one is set, which leaves exactly one chosen even if
    // several were constructed as selected.
    for (MSearchEngineControl* c : group_->members) c->selected = false;
    selected = true;
    // Also when it was the chosen one already: the page hears of it.
    if (sink) sink->openUrl(CString(u"ext:script:SearchEngineChange:") + key);
}

void MSearchEngineControl::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    const RowColours c = rowColours();
    // Focus is shown by swapping the two colours of the row.
    if (focused)
        fillPair(d, rect, c.lower, c.upper);
    else
        fillPair(d, rect, c.upper, c.lower);
    const MPageSkin skin = MPageSkin::get();
    if (selected) {
        const RECT inner{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
        fillPair(d, inner, uint32_t(skin.buttonFocusColor), uint32_t(skin.controlFocusColor));
    }
    // The icon box: a square of the font's height, centred in the space
    // under the top margin.
    const int side = fontSize(font);
    // For a 24-pixel row and a 12-pixel font: inner is 20, the box starts 4 + (20 - 12) / 2 = 8
    // below the row's top and is 12 high.
    const int inner = (rect.bottom - rect.top) - kTop - kBottom;
    const int boxTop = rect.top + kTop + (inner - side) / 2;
    RECT box{rect.left + kLeft, boxTop, rect.left + kLeft + side, boxTop + side};
    RECT textBox = box;
    if (icon) {
        const SIZE s = imageSize(icon.get());
        const int top = rect.top + kTop + (inner - s.cy) / 2;
        d->drawStretchedImage(icon.get(), box.left, top, s.cx, s.cy, 0, 0, s.cx, s.cy, 255);
        // The text rectangle takes the icon's height, so the vertically centred line sits level
        // with the icon's middle.
        textBox = RECT{box.left + s.cx + kGap, top, rect.right - kTextInset, top + s.cy};
    } else {
        // Without an icon the text starts at the box's own left edge, not after it.
        textBox.right = rect.right - kTextInset;
    }
    d->setFont(font);
    d->setTextColor(argb(skin.controlTextColor));
    if (!text.IsEmpty())
        d->drawTextLen(text.GetString(), text.GetLength(),
                       RECT{textBox.left + 4, textBox.top, textBox.right, textBox.bottom}, kLineFlags);
    const uint32_t pen = argb(skin.controlFrameColor);
    // The border lines lie inside the row and come last, because the fills above would cover them.
    if (borderMask & kBorderLeft) d->fillRectColor(RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, pen);
    if (borderMask & kBorderTop) d->fillRectColor(RECT{rect.left, rect.top, rect.right, rect.top + 1}, pen);
    if (borderMask & kBorderRight) d->fillRectColor(RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, pen);
    if (borderMask & kBorderBottom) d->fillRectColor(RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, pen);
}

// ---- MoreResultsItem

MoreResultsItem::MoreResultsItem() : created(platform::tickCount()) {}

void MoreResultsItem::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    const MPageSkin skin = MPageSkin::get();
    d->fillRectColor(rect, argb(focused ? skin.focusBackColor : skin.controlColor));
    int x = rect.left + 4 - 3;
    const SIZE s = imageSize(icon);
    if (icon) d->drawImageAligned(icon, RECT{x, rect.top, rect.right, rect.bottom}, 16, -1);
    // Past the icon: one 16 pixels wide puts the button's left edge 23 pixels into the row, and no
    // icon puts it at 7.
    x = rect.left + s.cx + 7;
    const RECT button{x, rect.top + 4, rect.right - 4, rect.bottom - 4};
    // A row too small for the button keeps only its background and icon.
    if (button.right <= button.left || button.bottom <= button.top) return;
    d->fillRectColor(button, argb(skin.buttonColor));
    frame(d, button, skin.controlFrameColor);
    // One pixel smaller on each side, so that filling the face leaves the frame visible.
    const RECT face{button.left + 1, button.top + 1, button.right - 1, button.bottom - 1};
    d->fillRectColor(face, argb(focused ? skin.buttonFocusColor : skin.buttonColor));
    d->setFont(font);
    d->setTextColor(argb(skin.controlTextColor));
    d->drawTextLen(label_.GetString(), label_.GetLength(), face, kCentreFlags);
}
