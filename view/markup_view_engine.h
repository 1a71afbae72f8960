// The markup-page engine: ordinary markup pages and internal script pages
// at their natural size.
//
// It paints the regions of the page that fall into the view, keeps a
// keyboard focus on the page's focusable regions, scrolls by keys,
// commands, pen drags and vertical flicks, turns a tap into focus or
// activation, and recognises a horizontal swipe as previous / next page.
// Pen drags either scroll (drag mode on) or extend a text selection. The
// drag threshold T is a tenth of the client width; S is the page font size
// and F the default font size. UI thread only.
#pragma once

#include "platform/command_ids.h"
#include "view/drag_tracker.h"
#include "view/view_engine.h"

class MRegion;
class MResource;

class MViewEngine2 : public IViewEngine {
public:
    MViewEngine2() = default;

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
    // Redraws the animated regions of the visible band.
    virtual void drawVisible(MDrawer* drawer, MZVPage* page);
    // Paints the visible band of the page.
    virtual void drawPage(MDrawer* drawer, MZVPage* page);

    const FlickVelocity& flick() const { return flick_; }
    const DragTracker& tracker() const { return tracker_; }
    // Moves the keyboard focus after a paint (0) or a page up / down (1).
    void fixFocus(int direction);

protected:
    ~MViewEngine2() override = default;
    int threshold() const;
    POINT toPage(const POINT& screen) const;
    void navigateFocus(bool forward);
    void stepFocus(bool forward);
    bool wellInView(const MRegion* region) const;
    void activateFocused(const POINT* pagePoint);
    // Clears the page's scroll flag, then stores (x, y); 1 when both were
    // within range.
    int commonEnding(int x, int y);

    DragTracker tracker_;
    FlickVelocity flick_;
    int penDownScrollX_ = 0;
};

// The engine the windows make for both markup modes. It paints directly
// even when the page does not change between paints: a screenful of a
// markup page paints in well under a millisecond, and controls change
// their look without the page's change counter moving, which cached tiles
// would miss.
class MViewEngine2Page : public MViewEngine2 {
public:
    MViewEngine2Page() = default;
    int drawPageContent(MDrawer* drawer, MZVPage* page) override;

protected:
    ~MViewEngine2Page() override = default;
};
