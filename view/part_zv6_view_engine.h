// MPartZV6ViewEngine: the normal view of a server-format page, painted
// through the shared TileGrid (only tiles whose page, position, zoom or
// repaint counter changed are painted again), then an overlay pass for the
// focused control and the pointer. A page with highlighted text or a
// selection is painted directly.
#pragma once

#include "view/server_view_engine.h"

class MPartZV6ViewEngine : public MZV6ViewEngineEx {
public:
    explicit MPartZV6ViewEngine(const uint8_t* pointerPng = nullptr, int size = 0)
        : MZV6ViewEngineEx(pointerPng, size) {}
    int drawPageContent(MDrawer* drawer, MZVPage* page) override;
    void drawVisible(MDrawer* drawer, MZVPage* page) override;
    void invalidateTiles() override;

protected:
    ~MPartZV6ViewEngine() override = default;
    // Paints one tile at (column, row) of the page in screen units; true
    // when any region in it has animated content.
    bool paintTile(MDrawer* tile, MZVPage* page, const RECT& screenRect);
    void drawOverlay(MDrawer* drawer, MZVPage* page);
};
