/*
 * Animates the dots row and the tips panel. Both keep stepping apart from painting: onTimer asks
 * step whether enough time has passed and redraws only when it says so, which lets step be driven
 * with any tick value. Each control holds its own last tick, but the tip frame is one atomic
 * shared by the panels, so they show the same tip.
 */
#include "pages/startup_controls.h"

#include <atomic>

#include "layout/paint.h"
#include "pages/block_controls.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "render/skin.h"
#include "support/shell_services.h"

namespace {

constexpr unsigned kCentreFlags = platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE;
std::atomic<int> gFrame{0};

// The shipped tip texts (the table's entries are "." until a deployment
// writes its own).
const char16_t* tipText(int n) {
    (void)n;
    return u".";
}

MFont* defaultFont() { return IUIApp::instance().getDefaultFont(); }
int defaultSize() { return IUIApp::instance().getDefaultFontSize(); }

}  // namespace

// ---- MProgressDotsControl

MProgressDotsControl::MProgressDotsControl(bool d, uint32_t now)
    : done(d), lastStep(now ? now : platform::tickCount()) {}

bool MProgressDotsControl::step(uint32_t now) {
    // Unsigned subtraction survives the counter's wrap: from 0xFFFFFF00 to 0x00000100 is 512 ms,
    // enough for a step.
    if (uint32_t(now - lastStep) < kStepMs) return false;
    // Set to now rather than advanced by kStepMs, so a late timer gives one step and no burst to
    // catch up.
    lastStep = now;
    // Runs -1, 0 to 5, then -1 again: seven states, where -1 shows no lit dot and 5 shows six.
    stepIndex = stepIndex + 1 > 5 ? -1 : stepIndex + 1;
    return true;
}

int MProgressDotsControl::onTimer(MDrawer* drawer, const RECT& rect, bool focused) {
    if (!step(platform::tickCount())) return 0;
    draw(drawer, rect, focused);
    return 1;
}

int MProgressDotsControl::litCount() const {
    if (done) return kDots;
    return stepIndex < 0 ? 0 : stepIndex % kDots + 1;
}

void MProgressDotsControl::draw(MDrawer* d, const RECT& rect, bool) {
    if (!d) return;
    // Loaded at the first draw and kept; a missing image is asked for again at the next draw.
    if (!unlitImage) unlitImage = uiImage(kUnlitImage);
    if (!litImage) litImage = uiImage(kLitImage);
    // In a row 300 wide starting at 0, the first cell begins at 78 and the last at 198.
    const int start = rect.left + ((rect.right - rect.left) - kPitch * kDots) / 2;
    const int lit = litCount();
    for (int i = 0; i < kDots; ++i) {
        const int x = start + i * kPitch;
        if (MImage* image = (i < lit ? litImage : unlitImage).get()) {
            // Each centred in its pitch and in the row's height.
            d->drawImageAligned(image, RECT{x, rect.top, x + kPitch, rect.top + kHeight}, 48, 255);
            continue;
        }
        // The 10-pixel square sits 7 pixels into its 24-pixel cell and 5 below the top.
        const int top = rect.top + (kHeight - kDot) / 2, left = x + (kPitch - kDot) / 2;
        d->fillRectColor(RECT{left, top, left + kDot, top + kDot}, argb(int32_t(i < lit ? kLit : kUnlit)));
    }
}

// ---- MInitTipsControl

MInitTipsControl::MInitTipsControl(const CString& s, bool f, uint32_t now)
    : failed(f), status(s), lastSwitch(now ? now : platform::tickCount()), font(defaultFont()) {
    for (int i = 0; i < kTips; ++i) {
        first[i] = tipText(8 - i);
        second[i] = tipText(4 - i);
    }
}

int MInitTipsControl::frame() { return gFrame.load(); }
void MInitTipsControl::setFrame(int f) { gFrame = f; }

int MInitTipsControl::fontSize() const { return font ? font->getSize() : defaultSize(); }

// Matches the offsets in draw: at size 16 the height is 73, the lines start at 5, 26 and 52, and
// the last box ends at 72.
SIZE MInitTipsControl::getPreferredSize() const { return SIZE{-1, 3 * fontSize() + 25}; }

bool MInitTipsControl::step(uint32_t now) {
    if (uint32_t(now - lastSwitch) <= kSwitchMs) return false;
    lastSwitch = now;
    // A failed panel leaves the shared frame alone, so it does not turn the tips of others, yet
    // still reports a step.
    if (!failed) gFrame = (gFrame.load() + 1) % kTips;
    return true;
}

int MInitTipsControl::onTimer(MDrawer* drawer, const RECT& rect, bool focused) {
    if (!step(platform::tickCount())) return 0;
    draw(drawer, rect, focused);
    return 1;
}

void MInitTipsControl::draw(MDrawer* d, const RECT& rect, bool) {
    if (!d) return;
    std::shared_ptr<const MSkin> skin = MSkin::current();
    // The background is filled first because a timer redraw paints over the previous tip.
    d->fillRectColor(rect,
                     argb(int32_t(skin ? skin->colour(skin_group::kInternalPages, skin_value::internal_pages::kPageFill)
                                       : 0xFFFFFF)));
    const int size = fontSize();
    d->setFont(font);
    // setFrame accepts any int and % keeps the sign, so -1 is brought to 3 before it indexes the
    // arrays.
    const int f = ((gFrame.load() % kTips) + kTips) % kTips;
    auto line = [&](const CString& text, int top, uint32_t colour) {
        if (text.IsEmpty()) return;
        d->setTextColor(argb(int32_t(colour)));
        d->drawTextLen(text.GetString(), text.GetLength(), RECT{rect.left, top, rect.right, top + size + 4},
                       kCentreFlags);
    };
    line(first[f], rect.top + 5, kTipColour);
    line(second[f], rect.top + size + 10, kTipColour);
    line(status, rect.top + 2 * (size + 10), failed ? kFailedColour : kTextColour);
}
