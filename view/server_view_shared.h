// What the engines of server-format pages share (view/server_view_engine.cpp
// holds the definitions): small geometry helpers, the page background and the
// scroll commands of the normal view and the overview alike.
#pragma once

#include <algorithm>
#include <cstdint>

#include "view/view_engine.h"

class MDrawer;
class MSelectionRecord;
class MZVPage;

namespace server_view {

inline bool inside(const RECT& r, const POINT* p) {
    return p && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}

inline int clampInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A complete, forward selection.
bool selectionValid(MSelectionRecord& s);

// The page's background over a rectangle (the default brush when the page
// has none or the skin forces its own), else white.
void fillPageBackground(MDrawer* drawer, MZVPage* page, const RECT& r);

// The view's height and width, the page font size and the content's height
// and width, as the scroll commands use them.
struct ScrollSizes {
    int H, W, S, CH, CW;
};

// The scroll commands the server-page engine and the overview share: moves
// (x, y) as command id says, with `step` for 269/270; 259/260 only when
// sideways. False for any other id.
bool scrollCommand(int id, intptr_t arg, const ScrollSizes& z, int step, bool sideways, int& x, int& y);

// Command 521: to the top when the page is scrolled by a fifth of the
// engine's height or more, else to the end.
int topOrEnd(IViewEngine* engine, const MZVPage* page, const RECT& inner);

}  // namespace server_view
