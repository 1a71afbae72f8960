/*
 * Draws a page from cached tiles in a grid shared between engines, each tile holding a finished
 * piece of the zoomed page and a stamp that tells what it shows. drawPageContent repaints the
 * tiles whose stamp no longer fits, copies them to the view and then runs drawOverlay on top.
 * drawVisible paints animated regions straight to the drawer and sets the key of the tiles under
 * them to -1, so the next tiled paint renders those again. Page state is read under the page lock,
 * which is released before the pointer is drawn.
 */
#include "view/part_zv6_view_engine.h"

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

namespace {

bool intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// ---- MPartZV6ViewEngine: tiles

void MPartZV6ViewEngine::invalidateTiles() { TileGrid::instance().invalidateAll(); }

bool MPartZV6ViewEngine::paintTile(MDrawer* tile, MZVPage* page, const RECT& s) {
    ++TileGrid::instance().paints;
    int n, d;
    zoomOf(page, &n, &d);
    const RECT full{0, 0, s.right - s.left, s.bottom - s.top};
    fillPageBackground(tile, page, full);
    applyZoom(tile, page);
    // s is in zoomed pixels and the scale is (d - n) / d, so page units are s * d / (d - n). With
    // n = 1 and d = 3 a right edge of 101 is 151.5 page units; the division gives 151 and the + 1
    // makes it 152, so the last partly covered unit stays inside the clip.
    const RECT pageRect{clampInt(int64_t(s.left) * d / (d - n)), clampInt(int64_t(s.top) * d / (d - n)),
                        clampInt(int64_t(s.right) * d / (d - n) + 1), clampInt(int64_t(s.bottom) * d / (d - n) + 1)};
    tile->setOrigin(-s.left, -s.top);
    MPaintRecord rec;
    rec.clip = pageRect;
    paintFloating(tile, page, rec);
    bool animated = false;
    // Only the regions of the tile's band can draw in it.
    int first = -1, last = -1;
    page->findInRectStartEndIndex(pageRect.top, pageRect.bottom - pageRect.top, &first, &last);
    auto& regions = page->regionsRef();
    for (int i = std::max(first, 0); i <= last; ++i) {
        MRegion* r = regions[size_t(i)];
        // paint takes the record by pointer, so each region gets a fresh copy and nothing written
        // to it carries over to the next.
        MPaintRecord one = rec;
        // Only content that changes by itself makes the tile animated.
        if (r->paint(tile, &one) && r->isAnimated()) animated = true;
    }
    tile->setOrigin(0, 0);
    tile->setZoom(100, 100);
    return animated;
}

int MPartZV6ViewEngine::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return 1;
    const CString highlight = IViewServices::instance().highlightText();
    bool tiled;
    {
        auto g = page->lock();
        // A tile's stamp has no field for highlighted text or the selection, so a cached tile
        // could show an old one. Such pages, and pages without regions, go to the base class.
        tiled = highlight.IsEmpty() && !selectionValid(page->selection) && !page->regionsRef().empty();
    }
    if (!tiled) return MZV6ViewEngineEx::drawPageContent(drawer, page);

    TileGrid& grid = TileGrid::instance();
    grid.setViewRect(outer_);
    bool animated = false;
    {
        auto g = page->lock();
        int n, d;
        zoomOf(page, &n, &d);
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        const int tw = grid.tileWidth(), th = grid.tileHeight();
        const int64_t sl = int64_t(doc.left) * (d - n) / d, st = int64_t(doc.top) * (d - n) / d;
        const int64_t sr = int64_t(doc.right) * (d - n) / d, sb = int64_t(doc.bottom) * (d - n) / d;
        const int zoom = (d - n) * 100 / d;
        // Dropping the top bit keeps the key at zero or above, so the -1 that drawVisible stores
        // can't match it.
        const int key = int(page->getChangeCounter() & 0x7FFFFFFF);
        page->animatedContent = 0;
        // A tile row that starts above the view is cut at the engine's edge.
        drawer->setClipRect(&inner_);
        // sb is one past the last visible pixel, hence sb - 1. With th = 100, st = 250 and sb =
        // 500 this runs rows 2 to 4, and row 2 is copied to 50 pixels above the view's top.
        for (int64_t row = st / th; row <= (sb - 1) / th; ++row) {
            for (int64_t col = sl / tw; col <= (sr - 1) / tw; ++col) {
                TileGrid::Tile& t = grid.tileAt(int(col), int(row));
                // The grid can hand back a slot filled for another place, page or engine, so the
                // whole stamp has to match, not just the change counter.
                if (!(t.key == key && t.page == page->serial && t.column == col && t.row == row && t.engine == this &&
                      t.zoom == zoom)) {
                    const RECT s{int(col * tw), int(row * th), int(col * tw + tw), int(row * th + th)};
                    t.animated = paintTile(t.drawer.get(), page, s) ? 1 : 0;
                    t.key = key;
                    t.page = page->serial;
                    t.column = int(col);
                    t.row = int(row);
                    t.engine = this;
                    t.zoom = zoom;
                }
                if (t.animated) page->animatedContent = 1;
                t.drawer->blitTo(*drawer, clampInt(view.left + col * tw - sl), clampInt(view.top + row * th - st), tw,
                                 th, 0, 0);
            }
        }
        drawer->setClipRect(nullptr);
    }
    // The overlay pass can set animatedContent too, so the flag is read after it.
    drawOverlay(drawer, page);
    {
        auto g = page->lock();
        animated = page->animatedContent != 0;
    }
    if (animated) armTimer(kTimerAnimate, 100);
    return 0;
}

void MPartZV6ViewEngine::drawOverlay(MDrawer* drawer, MZVPage* page) {
    {
        auto g = page->lock();
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        MPaintRecord rec;
        rec.clip = doc;
        rec.overlay = true;
        rec.focusedResource = paintedFocus(page);
        applyZoom(drawer, page);
        drawer->setOrigin(view.left - drawer->scale(doc.left), view.top - drawer->scale(doc.top));
        // Regions outside the view's band draw nothing, over tiles or not.
        auto& regions = page->regionsRef();
        int first = -1, last = -1;
        page->findInRectStartEndIndex(doc.top, doc.bottom - doc.top, &first, &last);
        for (size_t i = size_t(std::max(first, 0)); int(i) <= last; ++i) {
            MRegion* r = regions[i];
            if (r->isAnimated()) page->animatedContent = 1;
            MPaintRecord one = rec;
            if (!r->paint(drawer, &one)) continue;
            // What lies over the region drawn in the overlay stays on top.
            const RECT b = r->getBounds();
            // Later regions lie above earlier ones. Those among the next 20 that overlap this one
            // are painted again without overlay or focus, or the overlay drawing would cover them.
            for (size_t k = i + 1; k < regions.size() && k <= i + 20; ++k) {
                if (!intersects(regions[k]->getBounds(), b)) continue;
                MPaintRecord plain = rec;
                plain.overlay = false;
                plain.focusedResource = nullptr;
                regions[k]->paint(drawer, &plain);
            }
        }
        drawer->setOrigin(0, 0);
        drawer->setZoom(100, 100);
        keepPointerInside(page);
    }
    // The pointer is left out while the flick velocity is not zero.
    if (flick_.isZero()) drawPointer(drawer, page);
}

void MPartZV6ViewEngine::drawVisible(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return;
    TileGrid& grid = TileGrid::instance();
    {
        auto g = page->lock();
        int n, d;
        zoomOf(page, &n, &d);
        const RECT doc = getDocRect(page);
        const RECT view = page->getViewRect();
        MPaintRecord rec;
        rec.clip = doc;
        rec.focusedResource = paintedFocus(page);
        applyZoom(drawer, page);
        drawer->setOrigin(view.left - drawer->scale(doc.left), view.top - drawer->scale(doc.top));
        page->animatedContent = 0;
        const int tw = grid.tileWidth(), th = grid.tileHeight();
        for (MRegion* r : page->regionsRef()) {
            if (!r->isAnimated()) continue;
            page->animatedContent = 1;
            MPaintRecord one = rec;
            // A region that reports no drawing leaves the tiles under it valid.
            if (!r->paintUpdate(drawer, &one)) continue;
            // The tiles under the region hold its old frame.
            const RECT b = r->getBounds();
            const int64_t l = int64_t(b.left) * (d - n) / d, t = int64_t(b.top) * (d - n) / d;
            const int64_t rr = int64_t(b.right) * (d - n) / d, bb = int64_t(b.bottom) * (d - n) / d;
            for (int64_t row = t / th; row <= bb / th; ++row)
                for (int64_t col = l / tw; col <= rr / tw; ++col) {
                    TileGrid::Tile& tile = grid.tileAt(int(col), int(row));
                    // Slots are reused, so the tile is marked stale only if it holds this column
                    // and row at the moment.
                    if (tile.column == col && tile.row == row) tile.key = -1;
                }
        }
        drawer->setOrigin(0, 0);
        drawer->setZoom(100, 100);
    }
    drawPointer(drawer, page);
    IViewServices::instance().present(nullptr);
}
