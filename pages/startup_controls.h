// The check page's two animated controls.
//
//  MProgressDotsControl  six dots (the interface table's unlit and lit
//                        dot images) 24 pixels apart, the row centred (its
//                        left edge at left + (width - 144) / 2), each
//                        centred in the control's 20 pixels of height. One
//                        more dot lights at each step (at most one step per
//                        501 ms), the row restarting after the sixth; when
//                        done all six are lit.
//  MInitTipsControl      two rotating tips (one every 3000 ms, the frame
//                        shared by every panel of the process) above the
//                        status line; a failed panel shows its status in
//                        red and stops rotating.
//
// Ticks are the 32-bit wrapping millisecond count, compared unsigned.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/control.h"
#include "render/image.h"

class MProgressDotsControl : public MControl {
public:
    static constexpr int kDots = 6, kPitch = 24, kDot = 10, kHeight = 20;
    static constexpr uint32_t kStepMs = 501;
    static constexpr uint32_t kUnlit = 0xC8C8C8, kLit = 0x2F80D0;

    explicit MProgressDotsControl(bool done, uint32_t now = 0);
    SIZE getPreferredSize() const override { return SIZE{-1, kHeight}; }
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    // One step when kStepMs have passed; true when it stepped.
    bool step(uint32_t now);
    // The view's animation timer steps the row on the tick count.
    bool isAnimated() const override { return true; }
    int onTimer(MDrawer* drawer, const RECT& rect, bool focused) override;
    // How many dots are lit.
    int litCount() const;

    bool done = false;
    int stepIndex = -1;
    uint32_t lastStep = 0;
    // The interface table's dots (squares of the two colours without them).
    static constexpr int kUnlitImage = 9, kLitImage = 10;
    std::unique_ptr<MImage> unlitImage, litImage;
};

class MInitTipsControl : public MControl {
public:
    static constexpr uint32_t kSwitchMs = 3000;
    static constexpr uint32_t kTipColour = 0x7B7C7E, kTextColour = 0x386481, kFailedColour = 0xFF0000;
    static constexpr int kTips = 4;

    MInitTipsControl(const CString& status, bool failed, uint32_t now = 0);
    SIZE getPreferredSize() const override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    std::u16string_view getValueText() const override { return status.view(); }
    // Advances the shared frame when kSwitchMs have passed (not when
    // failed); true when the panel should redraw.
    bool step(uint32_t now);
    bool isAnimated() const override { return !failed; }
    int onTimer(MDrawer* drawer, const RECT& rect, bool focused) override;
    int fontSize() const;
    static int frame();
    static void setFrame(int frame);

    bool failed = false;
    CString status;
    uint32_t lastSwitch = 0;
    MFont* font = nullptr;  // the default font
    CString first[kTips], second[kTips];
};
