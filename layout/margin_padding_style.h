// The box-side record the layout cursor and box edges carry: padding, margin
// and inner offsets, four sides each (top, right, bottom, left), -1 = unset.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

enum BoxSide { SIDE_TOP = 0, SIDE_RIGHT = 1, SIDE_BOTTOM = 2, SIDE_LEFT = 3 };

class MCSSMarginPaddingStyle {
public:
    MCSSMarginPaddingStyle() {
        for (int i = 0; i < 4; ++i) padding[i] = margin[i] = inset[i] = -1;
    }
    virtual ~MCSSMarginPaddingStyle() = default;

    CString text;
    uint8_t opening = 1;
    int32_t padding[4];
    int32_t margin[4];
    int32_t inset[4];
};
