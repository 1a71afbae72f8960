// The engines of server-format pages (pages the service laid out).
//
// MPartZV6ViewEngine shows such a page at the page's own zoom (n, d): screen
// units are page units x (d - n) / d. It scrolls on both axes with drags and
// two-axis flicks, moves a pointer (an arrow picture) with the direction
// keys and snaps it to the nearest control, and paints through the shared
// TileGrid: only tiles whose page, position, zoom or repaint counter changed
// are painted again; an overlay pass then draws the focused control and the
// pointer over them. A page with highlighted text or a selection is painted
// directly.
//
// MFitWidthViewEngine is the overview of a page more than 1.5 times as wide
// as the view: the whole width scaled into the view, a frame around the part
// the normal view shows (the window), moved with keys and the pen; a tap or
// Enter goes back to the normal view at the window's place. UI thread only.
#pragma once

#include <memory>

#include "view/drag_tracker.h"
#include "view/view_engine.h"

class MImage;
class MRegion;

class MZV6ViewEngineEx : public IViewEngine {
public:
    static constexpr int kSlowPaintMs = 161;
    static constexpr int kPointerStep = 5;
    // Window commands the engine sends its page source.

    // The pointer picture (PNG bytes); none: the built-in arrow.
    explicit MZV6ViewEngineEx(const uint8_t* pointerPng = nullptr, int size = 0);

    using IViewEngine::onCommand;
    using IViewEngine::onPenDown;
    using IViewEngine::onPenMove;
    using IViewEngine::onPenUp;

    void setRect(const RECT* rect, int force) override;
    int onTimer(int id, intptr_t arg) override;
    int onPenDown(const POINT* pt, int flag) override;
    int onPenUp(const POINT* pt) override;
    int onPenMove(const POINT* pt) override;
    int onKey(int key) override;
    int drawPageContent(MDrawer* drawer, MZVPage* page) override;
    int getContentHeight() override;
    int getContentWidth() override;
    int getScrollLeft() override;
    int getScrollTop() override;
    int setScrollLeft(int x) override;
    int setScrollTop(int y) override;
    int getViewHeight() override;
    int getViewWidth() override;
    void OnPaint(MDrawer* drawer) override;
    int onCommand(int id, intptr_t arg) override;
    // Redraws the regions with animated content.
    virtual void drawVisible(MDrawer* drawer, MZVPage* page);

    // The part of the page in view, in page units.
    static RECT getDocRect(const MZVPage* page);
    const FlickVelocity& flick() const { return flick_; }
    uint32_t lastPaintMs() const { return lastPaintMs_; }
    // Moves the pointer one step (dx, dy of -1, 0 or 1) and snaps it.
    void movePointer(int dx, int dy);
    // Activates what lies under the pointer.
    void clickAtPointer();

protected:
    ~MZV6ViewEngineEx() override;
    // The page's zoom as (n, d) with d >= 1 and d - n >= 1.
    static void zoomOf(const MZVPage* page, int* n, int* d);
    // Selects the page's zoom on the drawer.
    static void applyZoom(MDrawer* drawer, const MZVPage* page);
    POINT toPagePoint(const POINT& screen) const;
    void keepPointerInside(MZVPage* page);
    void drawPointer(MDrawer* drawer, MZVPage* page);
    // Opens the focused control's list or activates it at the page point.
    void activateFocused(MZVPage* page, const POINT& pagePoint);
    int commonEnding(int x, int y);
    void stopFlick();
    int flickStep();

    uint32_t lastPaintMs_ = 0;
    DragTracker tracker_;
    FlickVelocity flick_;
    std::unique_ptr<MImage> pointer_;
    POINT penDown_{-1, -1};
    int penDownScrollX_ = 0, penDownScrollY_ = 0;
};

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

class MZoomViewEngine : public IViewEngine {
public:
    static constexpr int kTapMs = 300;
    static constexpr int kTapPauseMs = 200;
    static constexpr int kSwipeMs = 1000;
    static constexpr int kSwipePx = 40;
    static constexpr int kKeyStep = 60;

    MZoomViewEngine();

    using IViewEngine::onCommand;
    using IViewEngine::onPenDown;
    using IViewEngine::onPenMove;
    using IViewEngine::onPenUp;

    void setRect(const RECT* rect, int force) override;
    int onTimer(int id, intptr_t arg) override;
    int onPenDown(const POINT* pt, int flag) override;
    int onPenUp(const POINT* pt) override;
    int onPenMove(const POINT* pt) override;
    int onKey(int key) override;
    int drawPageContent(MDrawer* drawer, MZVPage* page) override;
    int getContentHeight() override;
    int getContentWidth() override;
    int getScrollLeft() override;
    int getScrollTop() override;
    int setScrollLeft(int x) override;
    int setScrollTop(int y) override;
    void OnPaint(MDrawer* drawer) override;
    int onCommand(int id, intptr_t arg) override;

    // The window (the normal view's part of the page) in page units.
    RECT windowRect(const MZVPage* page) const;
    // Overview units of a page length, and back.
    static int64_t toOverview(const MZVPage* page, int64_t v);
    static int64_t fromOverview(const MZVPage* page, int64_t v);
    // True while the pause after a tap runs (the overview is left at its end).
    bool tapPending() const { return tapPending_; }

protected:
    ~MZoomViewEngine() override = default;
    void capOverviewOffset(MZVPage* page);
    void centreWindowOn(MZVPage* page, const POINT& pagePoint);
    void leaveOverview();
    // Draws the whole page scaled to the engine width with its top at the
    // overview offset, into a drawer whose origin is the engine's corner.
    void drawScaled(MDrawer* drawer, MZVPage* page, const RECT& pageRect);

    POINT last_{0, 0};
    uint32_t penDownTick_;
    uint8_t penIsDown_ = 0;
    uint8_t windowDrag_ = 0;
    bool tapPending_ = false;
};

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
