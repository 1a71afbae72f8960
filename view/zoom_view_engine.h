// MZoomViewEngine: the overview of a server-format page more than 1.5 times
// as wide as the view: the whole width scaled into the view, a frame around
// the part the normal view shows (the window), moved with keys and the pen;
// a tap or Enter goes back to the normal view at the window's place. UI
// thread only.
#pragma once

#include <cstdint>

#include "view/view_engine.h"

class MZVPage;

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
