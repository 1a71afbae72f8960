// TileGrid: the process-wide ring of 40 off-screen tiles that the server-page
// and overview engines paint pages through.
//
// A tile is one view width by a tenth of the view height; the ring holds 2
// columns of 20 rows, so four screens of a narrow page stay painted. Each
// tile remembers what it holds (the page by its serial, the engine, its
// column and row in the page, the zoom and the page's repaint counter) and
// is painted again only when one of them differs. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi_types.h"

class MDrawer;

class TileGrid {
public:
    static constexpr int kColumns = 2;
    static constexpr int kRows = 20;

    struct Tile {
        int32_t key = -1;   // the page's repaint counter when painted; -1 empty
        uint64_t page = 0;  // serial of the page painted into it
        const void* engine = nullptr;
        int32_t column = 0, row = 0;
        uint8_t animated = 0;
        int32_t zoom = 100;
        std::unique_ptr<MDrawer> drawer;
        int32_t index = 0;
    };

    static TileGrid& instance();

    // Rebuilds the ring when the rectangle differs from the one it was built for.
    void setViewRect(const RECT& rect);
    void build();
    Tile& tileAt(int column, int row);
    Tile& tileByIndex(int i);
    void invalidateAll();

    int tileWidth() const { return tileWidth_; }
    int tileHeight() const { return tileHeight_; }
    int count() const { return int(tiles_.size()); }
    const RECT& viewRect() const { return view_; }
    // Tiles painted since start (for measuring).
    uint64_t paints = 0;

private:
    RECT view_{0, 0, 0, 0};
    std::vector<Tile> tiles_;
    int tileWidth_ = 1, tileHeight_ = 1;
};
