// Drawing helpers the layout's regions and controls share.
#pragma once

#include <cstdint>

#include "render/drawer.h"

// A page colour (0xRRGGBB) as the opaque ARGB the drawer takes.
inline uint32_t argb(int32_t rgb) { return 0xFF000000u | (uint32_t(rgb) & 0xFFFFFFu); }

// A one-pixel solid frame around r in a page colour.
inline void frame(MDrawer* d, const RECT& r, int32_t colour) {
    MPen pen(argb(colour), 1, 0);
    d->selectPen(&pen);
    d->frameRect(r, 0);
    d->selectPen(nullptr);
}
