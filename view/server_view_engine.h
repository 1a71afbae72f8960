// MZV6ViewEngineEx: the engine of server-format pages (pages the service
// laid out). It shows such a page at the page's own zoom (n, d): screen units
// are page units x (d - n) / d. It scrolls on both axes with drags and
// two-axis flicks, and moves a pointer (an arrow picture) with the direction
// keys and snaps it to the nearest control. The tiled painting is
// MPartZV6ViewEngine's (view/part_zv6_view_engine.h); the overview of a wide
// page is MZoomViewEngine's and MFitWidthViewEngine's.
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
