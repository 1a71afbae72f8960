// MFitWidthViewEngine: the overview painted through the shared TileGrid.
#pragma once

#include "view/zoom_view_engine.h"

class MFitWidthViewEngine : public MZoomViewEngine {
public:
    MFitWidthViewEngine() = default;
    int drawPageContent(MDrawer* drawer, MZVPage* page) override;
    void invalidateTiles() override;
    // Paints one tile of the overview (rows of the tile height from the top).
    void drawTile(MDrawer* tile, MZVPage* page, const RECT& tileRect);

protected:
    ~MFitWidthViewEngine() override = default;
};
