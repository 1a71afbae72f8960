// The display settings and skin colours that regions and controls draw with.
//
// The shell owns the real skin and copies its values here at start-up and
// whenever the user changes them (MPageSkin::set); until then, and in tests,
// the defaults below apply. Colours are 0xRRGGBB; -1 means none. Reads give
// a copy taken under a lock (again only after a change), so a change on the
// UI thread never tears a value that a load thread is reading while it
// typesets.
#pragma once

#include <cstdint>

struct MPageSkin {
    int32_t textColor = 0x000000;
    int32_t backgroundColor = 0xFFFFFF;
    int32_t linkColor[3] = {0x0000CC, 0x551A8B, 0x800080};  // link states 1, 2, 3
    int32_t focusTextColor = 0xFFFFFF;
    int32_t focusBackColor = 0x3366CC;
    int32_t borderColor = 0x808080;
    int32_t lineGap = 2;  // gap between lines
    bool forceDefaultColors = false;
    bool suppressPageColors = false;
    int32_t controlColor = 0xF0F0F0;
    int32_t controlFocusColor = 0xCCE0FF;
    int32_t controlFrameColor = 0x606060;
    int32_t controlTextColor = 0x000000;
    int32_t disabledColor = 0xC0C0C0;
    int32_t buttonColor = 0xE0E0E0;
    int32_t buttonFocusColor = 0xB0C8F0;
    int32_t focusFramePen[2] = {0x3366CC, 0x99B3E6};
    int32_t selectFramePen[2] = {0x808080, 0xC0C0C0};
    int32_t placeholderColor = 0xEEEEEE;
    int32_t indicatorSize = 12;  // the loading and "not available" icons

    static MPageSkin get();
    static void set(const MPageSkin& skin);
};
