// Small leaf zones of the chrome:
// - MWinZone ("WinZone") puts one window view into a zone tree and passes
//   every zone event to it while the view is active;
// - MTitleZone, the caption strip docked at the top of internal pages;
// - MSpBarZone, the strip at the bottom of a browser window that shows the
//   progress of a load: a pattern that fills the part done, with dots that
//   grow every half second. The percent advances by phase (connecting at
//   most 51, receiving at most 80, finishing from 80 to 100). UI thread
//   only.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "render/display_zone.h"
#include "support/shell_services.h"
#include "view/view_engine.h"

class MFont;
class MImage;
class MWindowView;
class IViewPageSource;

class MWinZone : public IDisplayZone {
public:
    // Takes a reference to the view (may be null).
    explicit MWinZone(MWindowView* view);

    MWindowView* view() const { return view_; }
    void getLayoutHint(RECT* hint) override;
    void setRect(const RECT* rect, int force) override;
    RECT* getRect() override;
    void draw(MDrawer* drawer, const RECT* clip) override;
    int onTimer(intptr_t id, intptr_t arg, void* owner, intptr_t extra) override;
    int onPenDown(const POINT* pt, int extra) override;
    int onPenUp(const POINT* pt, int extra) override;
    int onPenMove(const POINT* pt, int extra) override;
    intptr_t onCommand(int id, intptr_t arg, intptr_t extra) override;
    intptr_t onUrl(const char16_t* url, int source) override;

protected:
    ~MWinZone() override;

private:
    bool active();
    MWindowView* view_;
    RECT none_{0, 0, 0, 0};
};

class MTitleZone : public IDisplayZone {
public:
    explicit MTitleZone(bool centred);

    void setBackground(uint32_t colour, uint32_t textColour);
    void setTitle(const CString& title) { title_ = title; }
    const CString& title() const { return title_; }
    void setRect(const RECT* rect, int force) override;
    void getLayoutHint(RECT* hint) override { *hint = RECT{-1, rect_.bottom - 1, -1, -1}; }
    RECT* getRect() override { return &rect_; }
    void draw(MDrawer* drawer, const RECT* clip) override;

protected:
    ~MTitleZone() override = default;

private:
    MFont* font_;
    bool hasBackground_ = false;
    uint32_t background_ = 0;
    int64_t textColour_ = -1;
    RECT rect_{0, 0, 0, 0};
    RECT last_{0, 0, 0, 0};
    bool haveLast_ = false;
    CString title_;
    uint8_t centred_;
};

class MSpBarZone : public IDisplayZone {
public:
    static constexpr int kTimerMs = 50;

    // The window whose load is shown; softKeyBar: the bar view whose state
    // hides the strip (null: none).
    MSpBarZone(IViewPageSource* window, MWindowView* softKeyBar);

    void setRect(const RECT* rect, int force) override;
    void getLayoutHint(RECT* hint) override;
    RECT* getRect() override { return &rect_; }
    void draw(MDrawer* drawer, const RECT* clip) override;
    int onPenDown(const POINT* pt, int extra) override;
    int onPenUp(const POINT* pt, int extra) override;
    int onPenMove(const POINT* pt, int extra) override;
    // The strip's own tick (timer 103): the dots and a redraw of its own.
    int onTick(int step);

    // One advance of the percent for a phase after `elapsedMs` since the
    // last step; answers the steps taken.
    static int advance(MLoadProgress& p, uint32_t now);
    int dots() const { return dots_; }
    int height() const { return height_; }

protected:
    ~MSpBarZone() override;

private:
    struct Ticker : ITimerListener {
        explicit Ticker(MSpBarZone* z) : zone(z) {}
        int onTimer(int interval, intptr_t) override { return zone->onTick(interval); }
        MSpBarZone* zone;
    };
    bool loading();
    bool hidden();

    int height_;
    MFont* font_;
    IViewPageSource* window_;
    MWindowView* softKeyBar_;
    RECT rect_{0, 0, 0, 0};
    RECT last_{0, 0, 0, 0};
    bool haveLast_ = false;
    int dots_ = 0;
    int elapsed_ = 0;
    Ticker ticker_{this};
};
