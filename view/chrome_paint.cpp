/*
 * Looks up a skin value by group and index for each colour or brush asked for, caching no skin
 * value between calls, so a changed skin shows at the next paint.
 */
#include "view/chrome_paint.h"

#include "render/skin.h"

namespace chrome {

namespace {
// The neutral defaults a skin gives a group it does not hold.
MSkinValue valueOf(int group, int index) {
    static const MSkin kDefaults(nullptr, 0);
    auto skin = MSkin::current();
    const MSkin& s = skin ? *skin : kDefaults;
    const auto& values = s.group(group);
    // An index outside the group gives a default-made value rather than reading past the end.
    if (index < 0 || size_t(index) >= values.size()) return MSkinValue{};
    return values[size_t(index)];
}
}  // namespace

uint32_t colour(int group, int index) { return valueOf(group, index).colour; }

MBrush brush(int group, int index) {
    const MSkinValue v = valueOf(group, index);
    MBrush b;
    // A gradient whose two ends are equal would look flat, so it becomes a solid brush.
    if (v.kind == SkinKind::Gradient && v.colour != v.colour2)
        b.setGradient(v.colour, v.colour2, true);
    else
        b.setSolidColor(v.colour);
    return b;
}

void fillTwoTone(MDrawer* d, const RECT& r, int group, int first, int second) {
    const MBrush a = brush(group, first), b = brush(group, second);
    d->fillTwoTone(r, &a, &b, 50, true);
}

void hline(MDrawer* d, int x1, int x2, int y, uint32_t rgb) {
    if (x2 <= x1) return;
    d->fillRectColor(RECT{x1, y, x2, y + 1}, rgb);
}

void vline(MDrawer* d, int x, int y1, int y2, uint32_t rgb) {
    if (y2 <= y1) return;
    d->fillRectColor(RECT{x, y1, x + 1, y2}, rgb);
}

}  // namespace chrome
