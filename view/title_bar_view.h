// MTitleBarView: the bar at the top of the screen that shows one tab per
// browser window once two or more are open (this build's platform kind
// shows tabs and no lock or full-screen images). A tap on a tab switches to
// its window; a second tap on the same tab within half a second closes it.
// With seven windows or more the tabs show their numbers. The arrow keys
// move between the tabs once the strip has the focus (the up key on a page
// at its top gives it the focus). Every division by the tab area or the
// window count is guarded. UI thread only.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "view/window_view.h"

class MFont;

class MTitleBarView : public MWindowView {
public:
    static constexpr int kPlatformKind = 5;
    static constexpr uint32_t kDoubleTapMinMs = 10, kDoubleTapMaxMs = 500;

    MTitleBarView();

    int state(int a, int b) override;
    bool isShown(int a, int b) override;
    void setRect(const RECT* rect, int force) override;
    void drawBackground(MDrawer* target) override;
    void paint(MDrawer* own) override;
    bool onPenDown(const POINT* pt) override;
    bool onPenUp(const POINT* pt) override { return inView(pt); }
    bool onPenMove(const POINT* pt) override { return inView(pt); }
    intptr_t onCommand(int id, intptr_t arg) override;

    // The tab geometry of N windows in a tab area A wide: width, first x.
    static int tabWidth(int area, int n);
    static int firstTabX(int area, int n);
    // Tab index under x (guarded: -1 for no area or no windows).
    static int tabAt(int x, int area, int n);
    int tabArea() const;
    bool hasFocus() const { return visible_ != 0; }

protected:
    ~MTitleBarView() override = default;

private:
    void drawTitle(MDrawer* d);
    void drawTabs(MDrawer* d);

    uint8_t alwaysTabs_ = 0, secureMark_ = 0, extraTitle_ = 0, tabMode_ = 0;
    uint8_t secure_ = 0, locked_ = 0;
    CString title_;
    int pressedTab_ = -1;
    uint32_t penDownTick_ = 0;
    MFont* font_;
};
