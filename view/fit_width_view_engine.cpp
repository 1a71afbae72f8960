/*
 * Draws the visible part of the overview from a ring of tiles, painting just those that are out of
 * date and then copying each visible row to the drawer. The page stays locked from before its view
 * is read until the last copy. As the grid is shared, a tile is labelled with the page, engine,
 * change counter, position and width it was painted for.
 */
#include "view/fit_width_view_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layout/control.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/image.h"
#include "render/paint_record.h"
#include "render/render_env.h"
#include "render/ui_resources.h"
#include "support/log.h"
#include "view/server_view_shared.h"
#include "view/tile_grid.h"

using namespace server_view;

// ---- MFitWidthViewEngine: the overview through the tiles

void MFitWidthViewEngine::invalidateTiles() { TileGrid::instance().invalidateAll(); }

void MFitWidthViewEngine::drawTile(MDrawer* tile, MZVPage* page, const RECT& s) {
    ++TileGrid::instance().paints;
    fillPageBackground(tile, page, RECT{0, 0, s.right - s.left, s.bottom - s.top});
    // The background is filled in tile coordinates, so it has to come before the origin moves to
    // overview coordinates.
    tile->setOrigin(-s.left, -s.top);
    const RECT pageRect{0, clampInt(fromOverview(page, s.top)), page->contentWidth,
                        clampInt(fromOverview(page, s.bottom) + 1)};
    drawScaled(tile, page, pageRect);
}

int MFitWidthViewEngine::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return 1;
    TileGrid& grid = TileGrid::instance();
    grid.setViewRect(outer_);
    auto g = page->lock();
    fillPageBackground(drawer, page, page->getViewRect());
    capOverviewOffset(page);
    const RECT view = page->getViewRect();
    const int th = grid.tileHeight(), tw = grid.tileWidth();
    const int64_t top = toOverview(page, page->overviewOffsetY);
    const int64_t bottom = top + (view.bottom - view.top);
    const int key = int(page->getChangeCounter() & 0x7FFFFFFF);
    // The overview's scale is the engine's width over the page's: a tile
    // painted at another width (before the scroll bar docked, say) is stale.
    const int zoom = inner_.right - inner_.left;
    drawer->setClipRect(&inner_);
    // bottom - 1 is the last visible line: with tiles 256 high, top 256 and bottom 512 need row 1
    // alone.
    for (int64_t row = top / th; row <= (bottom - 1) / th; ++row) {
        // Rows take the tiles in turn: with 4 tiles, row 5 replaces row 1, and the row check below
        // tells them apart.
        TileGrid::Tile& t = grid.tileByIndex(int(row % grid.count()));
        if (!(t.key == key && t.page == page->serial && t.column == 0 && t.row == row && t.engine == this &&
              t.zoom == zoom)) {
            drawTile(t.drawer.get(), page, RECT{0, int(row * th), tw, int(row * th + th)});
            t.key = key;
            t.page = page->serial;
            t.column = 0;
            t.row = int(row);
            t.engine = this;
            t.zoom = zoom;
        }
        t.drawer->blitTo(*drawer, view.left, clampInt(view.top + row * th - top), tw, th, 0, 0);
    }
    drawer->setClipRect(nullptr);
    return 0;
}
