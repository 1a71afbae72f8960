// Drawing helpers the layout's regions and controls share.
#pragma once

#include <cstdint>

#include "render/drawer.h"

// A page colour (0xRRGGBB, negative for none) as the word the drawer takes.
// The drawer does not read the top byte, and all ones is its "no colour":
// an opaque white would be that word, so colours keep the top byte clear.
inline uint32_t argb(int32_t rgb) { return rgb < 0 ? kNoColor : uint32_t(rgb) & 0xFFFFFFu; }

// A one-pixel solid frame around r in a page colour.
inline void frame(MDrawer* d, const RECT& r, int32_t colour) {
    MPen pen(argb(colour), 1, 0);
    d->selectPen(&pen);
    d->frameRect(r, 0);
    d->selectPen(nullptr);
}
