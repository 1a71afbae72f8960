/*
 * Measures, draws and activates the rows, buttons and input boxes of the internal pages. A setup
 * call stores font, text, address and icon and derives the height; draw() then takes its colours
 * from the current skin on each call, paints the background and puts the text on top through
 * drawLine(). The list rows share drawListRow() and differ in how they shorten or shift the text
 * first. For the scrolling rows a draw must come before the timer, because it records the room and
 * focus that the timer's step relies on.
 */
#include "pages/block_controls.h"

#include <algorithm>

#include "layout/page_skin.h"
#include "layout/paint.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "render/skin.h"
#include "render/ui_resources.h"
#include "shell/app_context.h"
#include "support/shell_services.h"

namespace {

constexpr unsigned kLineFlags = platform::DT_SINGLELINE | platform::DT_VCENTER;
constexpr unsigned kCentreFlags = platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE;

// Both helpers fall back to the application's default. The result of fontOr() is still tested for
// null where text is measured.
MFont* fontOr(MFont* f) { return f ? f : IUIApp::instance().getDefaultFont(); }
int sizeOf(MFont* f) { return f ? f->getSize() : IUIApp::instance().getDefaultFontSize(); }

// No image counts as width 0, and a negative size is raised to 0, so layout sums can use the
// result directly.
int imageWidth(MImage* image) {
    int w = 0, h = 0;
    if (image) image->getSize(&w, &h);
    return std::max(0, w);
}
int imageHeight(MImage* image) {
    int w = 0, h = 0;
    if (image) image->getSize(&w, &h);
    return std::max(0, h);
}

void drawLine(MDrawer* d, const CString& text, const RECT& r, unsigned flags) {
    if (!text.IsEmpty()) d->drawTextLen(text.GetString(), text.GetLength(), r, flags);
}

}  // namespace

// The row pair: the skin's internal-page row gradient as its two colours.
RowColours rowColours() {
    RowColours c;
    // The group must be long enough to hold the gradient entry; with no skin or a shorter group
    // the defaults from RowColours stand. The shared pointer keeps the skin alive while both
    // colours are read.
    if (std::shared_ptr<const MSkin> skin = MSkin::current();
        skin && skin->group(skin_group::kInternalPages).size() > size_t(skin_value::internal_pages::kRowGradient)) {
        c.upper = skin->colour(skin_group::kInternalPages, skin_value::internal_pages::kRowGradient);
        c.lower = skin->colour2(skin_group::kInternalPages, skin_value::internal_pages::kRowGradient);
    }
    return c;
}

void fillPair(MDrawer* d, const RECT& r, uint32_t upper, uint32_t lower) {
    MBrush a, b;
    a.setSolidColor(argb(int32_t(upper)));
    b.setSolidColor(argb(int32_t(lower)));
    d->fillTwoTone(r, &a, &b, 50, true);
}

std::unique_ptr<MImage> uiImage(int index) {
    const MUiResourceEntry& e = MUiResources::instance().entry(index);
    // An entry without data gives null, so callers must test the result before using it.
    if (!e.png || !e.size) return nullptr;
    auto image = std::make_unique<MBitmapImage>(std::vector<uint8_t>(e.png, e.png + e.size));
    // The key colour is 0xRRGGBB; the image wants it as 0xBBGGRR.
    const uint32_t k = e.keyColour;
    // The outer bytes swap and the middle one stays: 0x112233 becomes 0x332211.
    image->setTransparentColor(int((k & 0xFF) << 16 | (k & 0xFF00) | (k >> 16 & 0xFF)));
    return image;
}

// ---- MBlockControl

int MBlockControl::margin() const { return IUIApp::instance().isLargeFontMode() ? 8 : 4; }

void MBlockControl::setup(MFont* f, const CString& t, const CString& u, MImage* i) {
    font = fontOr(f);
    text = t;
    url = u;
    icon = i;
    // The taller of font and icon decides: font size 16, icon height 20 and margin 4 give max(20,
    // 24) = 24.
    height = std::max(sizeOf(font) + margin(), imageHeight(icon) + margin());
}

void MBlockControl::activate(MZoneListener* sink, intptr_t) {
    // A row without an address does nothing when activated.
    if (sink && !url.IsEmpty()) sink->openUrl(url);
}

void MBlockControl::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    RECT r{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    const RowColours c = rowColours();
    // Focus is shown by swapping the two halves, along with a different frame colour.
    if (focused)
        fillPair(d, r, c.lower, c.upper);
    else
        fillPair(d, r, c.upper, c.lower);
    const MPageSkin skin = MPageSkin::get();
    frame(d, r, focused ? skin.focusFramePen[0] : skin.controlFrameColor);
    d->setFont(font);
    d->setTextColor(argb(skin.controlTextColor));
    drawLine(d, text, r, kCentreFlags);
}

void MBlockControl::drawListRow(MDrawer* d, const RECT& rect, bool focused, const CString& shown) {
    const MPageSkin skin = MPageSkin::get();
    if (focused) d->fillRectColor(rect, argb(skin.focusBackColor));
    // Text starts 4 pixels in, or after the icon and 4 more: a 16 pixel icon puts it at left + 24.
    // MElidedRowControl::draw() computes the same offset for its width, so the two must change
    // together.
    int x = rect.left + 4;
    if (icon) {
        d->drawImageAligned(icon, RECT{x, rect.top, rect.right, rect.bottom}, 16, -1);
        x += imageWidth(icon) + 4;
    }
    d->setFont(font);
    d->setTextColor(argb(focused ? skin.focusTextColor : skin.textColor));
    drawLine(d, shown, RECT{x, rect.top, rect.right, rect.bottom}, kLineFlags);
}

// ---- MBlockListControl

void MBlockListControl::setupList(MFont* f, const CString& t, const CString& u) {
    font = f ? f : MFontCache::getFont(IUIApp::instance().getDefaultFontSize(), 0x10000000u);
    text = t;
    url = u;
    const bool small = IUIApp::instance().getScreenWidth() < 200;
    // Font size 16 gives 20 on a screen narrower than 200 pixels and 22 otherwise.
    // getPreferredSize() does not use this height; it asks for twice the font size.
    height = sizeOf(font) + (small ? 4 : 6);
}

SIZE MBlockListControl::getPreferredSize() const { return SIZE{-1, 2 * sizeOf(font)}; }

void MBlockListControl::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    // A 240 pixel wide rectangle loses 30 on either side, leaving a button of 180.
    const int inset = (rect.right - rect.left) / 8;
    const RECT r{rect.left + inset, rect.top + 2, rect.right - inset, rect.bottom - 2};
    const RowColours c = rowColours();
    const MPageSkin skin = MPageSkin::get();
    MPen pen(argb(focused ? skin.focusFramePen[0] : skin.controlFrameColor), 1, 0);
    MBrush upper, lower;
    upper.setSolidColor(argb(int32_t(focused ? c.lower : c.upper)));
    lower.setSolidColor(argb(int32_t(focused ? c.upper : c.lower)));
    // Two halves of one rounded shape: the whole in the lower colour, then
    // its top half again in the upper one.
    d->drawRoundRect(r, 6, &pen, &lower, nullptr);
    const RECT top{r.left, r.top, r.right, r.top + (r.bottom - r.top) / 2};
    d->setClipRect(&top);
    d->drawRoundRect(r, 6, &pen, &upper, nullptr);
    // The clip has to be lifted before the text is drawn, or only the upper half of the centred
    // line would show.
    d->setClipRect(nullptr);
    d->setFont(font);
    d->setTextColor(argb(skin.controlTextColor));
    drawLine(d, text, r, kCentreFlags);
}

// ---- MElidedRowControl

const CString& MElidedRowControl::displayFor(int width) {
    // The width is the only key of this cache. Code that changes text or font after a draw must
    // also set lastWidth back to -1, a value draw() never passes, or the old line stays.
    if (width == lastWidth) return displayText;
    lastWidth = width;
    // One line: a copied page's text starts with a line break, and the fit
    // would stop there and show nothing but the dots.
    CString line = text;
    line.Replace(u'\r', u' ');
    line.Replace(u'\n', u' ');
    line.Replace(u'\t', u' ');
    line.Trim();
    MFont* f = fontOr(font);
    if (!f || f->getTextWidth(line).cx <= width) {
        displayText = line;
        return displayText;
    }
    // The dots are paid for first: with width 100 and dots 9 wide, 91 pixels remain for the text.
    // A width smaller than the dots leaves 0, and the row shows the dots alone if nothing fits.
    int room = std::max(0, width - f->getTextWidth(CString(u"...")).cx);
    int n = f->getTextFit(&room, line.GetString(), line.GetLength(), false);
    n = std::clamp(n, 0, line.GetLength());
    // Never keep half of a surrogate pair.
    if (n > 0 && line.GetAt(n - 1) >= 0xD800 && line.GetAt(n - 1) <= 0xDBFF) --n;
    displayText = line.Left(n) + u"...";
    return displayText;
}

void MElidedRowControl::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    const int used = 4 + (icon ? imageWidth(icon) + 4 : 0);
    drawListRow(d, rect, focused, displayFor(std::max(0, rect.right - rect.left - used)));
}

// ---- MMarqueeControl

SIZE MMarqueeControl::getPreferredSize() const {
    return SIZE{0, height + 2 + (IUIApp::instance().isLargeFontMode() ? 2 : 0)};
}

bool MMarqueeControl::step(uint32_t now, bool focused, int room) {
    focusedNow = focused;
    if (!focused) {
        // Losing focus reports a change only if the text had been shifted, so the row is redrawn
        // once at its start and then left alone.
        const bool moved = offset != 0;
        offset = 0;
        return moved;
    }
    // The first focused tick steps at once because stepped is still false. The unsigned difference
    // survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100 is 512 ms, enough for a step.
    if (stepped && now - lastStep < kStepMs) return false;
    stepped = true;
    lastStep = now;
    MFont* f = fontOr(font);
    if (!f || f->getTextWidth(text).cx <= room) return false;
    // A text of 20 characters runs through offsets 1 to 15 and then returns to 0, so at least five
    // characters remain in view.
    if (++offset > text.GetLength() - 5) offset = 0;
    return true;
}

void MMarqueeControl::noteRoom(int room, bool focused) {
    lastRoom = room;
    focusedNow = focused;
    MFont* f = fontOr(font);
    // isAnimated() reads this result, so it is as fresh as the last draw.
    overflows = f && f->getTextWidth(text).cx > room;
}

int MMarqueeControl::onTimer(MDrawer* drawer, const RECT& rect, bool focused) {
    // The timer measures against the room of the last draw, and returns 1 only when it has redrawn
    // the row.
    if (!step(platform::tickCount(), focused, lastRoom)) return 0;
    draw(drawer, rect, focused);
    return 1;
}

void MMarqueeControl::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    if (!focused) offset = 0;
    noteRoom(rect.right - rect.left - imageWidth(icon) - 4, focused);
    // The text is a public member and may have become shorter than the offset, hence the clamp.
    drawListRow(d, rect, focused, text.Mid(std::clamp(offset, 0, text.GetLength())));
}

// ---- input boxes

SIZE MUrlBoxControl::getPreferredSize() const { return SIZE{0, height + 4}; }

void MUrlBoxControl::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    const RECT r{rect.left + 8, rect.top + 1, rect.right - 8, rect.bottom - 1};
    const MPageSkin skin = MPageSkin::get();
    d->fillRectColor(r, argb(focused ? skin.controlFocusColor : skin.controlColor));
    frame(d, r, focused ? skin.focusFramePen[0] : skin.controlFrameColor);
    int x = r.left + 4;
    if (icon) {
        d->drawImageAligned(icon, RECT{x, r.top, r.right, r.bottom}, 16, -1);
        x += imageWidth(icon) + 4;
    }
    noteRoom(r.right - x, focused);
    d->setFont(font);
    d->setTextColor(argb(skin.controlTextColor));
    // Without focus the text is shown from its start while offset itself stays; step() clears it
    // on the next unfocused tick.
    drawLine(d, text.Mid(std::clamp(focused ? offset : 0, 0, text.GetLength())), RECT{x, r.top, r.right, r.bottom},
             kLineFlags);
}

void MSearchBoxControl::draw(MDrawer* d, const RECT& rect, bool focused) {
    auto* context = dynamic_cast<MAppContext*>(&IAppContext::instance());
    // Held for the draw: a refresh of the entry meanwhile cannot free it.
    const std::shared_ptr<MImage> current = context ? context->startSearch().icon() : nullptr;
    MImage* const own = icon;
    // The base class draws whatever icon points to, so the member is swapped for the length of the
    // call. It must be put back afterwards, because the shared pointer that keeps the borrowed
    // image alive ends with this function.
    if (current) icon = current.get();
    MUrlBoxControl::draw(d, rect, focused);
    icon = own;
}

// ---- MPageBlock

MPageBlock::MPageBlock(const CString& n, const CString& t, int size, int c)
    : fontSize(size), color(c), font(MFontCache::getFont(size, 0)), name(n), text(t) {}

// A static label looks the same with or without focus and paints no background.
void MPageBlock::draw(MDrawer* d, const RECT& rect, bool) {
    if (!d) return;
    d->setFont(font);
    d->setTextColor(argb(color));
    drawLine(d, text, rect, kLineFlags);
}
