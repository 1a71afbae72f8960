/*
 * Keeps a fixed ring of off-screen tiles and maps page columns and rows, or any index, onto it; a
 * changed view rectangle replaces every tile with an empty one of the new size.
 */
#include "view/tile_grid.h"

#include <algorithm>

#include "render/drawer.h"

TileGrid& TileGrid::instance() {
    static TileGrid grid;
    return grid;
}

void TileGrid::setViewRect(const RECT& rect) {
    if (rect == view_ && !tiles_.empty()) return;
    view_ = rect;
    build();
}

void TileGrid::build() {
    // A rectangle too small for a tile still gets tiles of one pixel: no
    // size below that is ever divided by.
    tileWidth_ = std::max<int>(1, (view_.right - view_.left) * 100 / 100);
    tileHeight_ = std::max<int>(1, (view_.bottom - view_.top) * 10 / 100);
    for (Tile& t : tiles_)
        if (t.drawer) t.drawer->release();
    tiles_.clear();
    tiles_.resize(kColumns * kRows);
    for (int i = 0; i < int(tiles_.size()); ++i) {
        Tile& t = tiles_[size_t(i)];
        t.drawer = std::make_unique<MDrawer>(RECT{0, 0, tileWidth_, tileHeight_});
        t.index = i;
    }
}

TileGrid::Tile& TileGrid::tileByIndex(int i) {
    if (tiles_.empty()) build();
    const int n = int(tiles_.size());
    // The second remainder brings negative indexes into range: with 40 tiles, -1 gives 39.
    return tiles_[size_t(((i % n) + n) % n)];
}

TileGrid::Tile& TileGrid::tileAt(int column, int row) {
    // Column 1, row 3 is tile 23, and row 40 of column 0 comes round to tile 0. The sum is made in
    // 64 bits so that large positions do not overflow.
    return tileByIndex(int((int64_t(row) + int64_t(kRows) * column) % int64_t(kColumns * kRows)));
}

void TileGrid::invalidateAll() {
    for (Tile& t : tiles_) {
        t.key = -1;
        t.animated = 0;
    }
}
