// The chrome's colours, read from the current skin at paint time, and the
// fills the bars share. A skin value of the gradient kind becomes a
// top-to-bottom gradient brush, any other a solid one. Without a skin the
// neutral colours of the skin's own defaults are used.
#pragma once

#include <cstdint>

#include "platform/gdi_types.h"
#include "render/drawer.h"
#include "render/skin.h"

namespace chrome {

// Skin groups the chrome draws with.
enum Group : int {
    kScrollBars = skin_group::kScrollBars,
    kPageText = skin_group::kPageText,
    kControls = skin_group::kControls,
    kWindowList = skin_group::kWindowList,
    kProgress = skin_group::kProgress,
    kBars = skin_group::kSoftKeyBar,
    kTitleBar = skin_group::kTitleBar,
    kTabs = skin_group::kTitleTabs,
    kFindBar = skin_group::kFindBar,
    kListRows = skin_group::kWindowListRows,
};

// A value's colour (0x00RRGGBB).
uint32_t colour(int group, int index);
// A brush of the value: gradient (vertical) or solid.
MBrush brush(int group, int index);
// Two values split at 50 percent, the first on top.
void fillTwoTone(MDrawer* d, const RECT& r, int group, int first, int second);
// A one-pixel line from (x1, y) to (x2, y) in the value's colour.
void hline(MDrawer* d, int x1, int x2, int y, uint32_t rgb);
void vline(MDrawer* d, int x, int y1, int y2, uint32_t rgb);

}  // namespace chrome
