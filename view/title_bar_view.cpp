/*
 * Paints a strip with either the current window's title or a tab for each open window, and turns
 * taps and arrow keys into window commands. Window count, titles and load state are asked from
 * IViewServices as needed; only the current title is kept, to notice a change. drawBackground()
 * refreshes that title and locked_, which painting, taps and keys then go by. pressedTab_ and
 * penDownTick_ carry the first tap over to the second, so that a double tap can close a window.
 */
#include "view/title_bar_view.h"

#include "platform/command_ids.h"
#include "platform/command_payloads.h"

#include <algorithm>
#include <memory>

#include "layout/menu_answer.h"
#include "layout/popup_menu.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "support/shell_services.h"
#include "view/chrome_paint.h"
#include "view/view_engine.h"

using platform::DT_CENTER;
using platform::DT_SINGLELINE;
using platform::DT_VCENTER;

namespace {

int width(const RECT& r) { return r.right - r.left; }

// Tab sets of the tab group (0x0A): two fills, the text, two pens.
struct TabSet {
    int fill1, fill2, text, pen1, pen2;
};
constexpr TabSet kNormal{6, 7, 8, 9, 10}, kCurrent{11, 12, 13, 14, 15}, kFocused{16, 17, 18, 19, 20},
    kLoading{21, 22, 23, 24, 25};

CString untitled(const CString& t) { return t.IsEmpty() ? CString(u"Untitled") : t; }

// The characters of text that fit the width in the font.
CString cutToFit(MFont* font, const CString& text, int w) {
    if (!font || w <= 0) return CString();
    // getTextFit() takes the width by address, so it is given a copy; the count it returns is
    // clamped before Left() uses it.
    int room = w;
    const int n = font->getTextFit(&room, text.c_str(), text.GetLength(), false);
    return text.Left(std::clamp(n, 0, text.GetLength()));
}

}  // namespace

MTitleBarView::MTitleBarView() : font_(IViewServices::instance().defaultFont()) {
    setDockSide(kTop);
    switch (kPlatformKind) {
    case 3:
    case 4: alwaysTabs_ = 1, secureMark_ = 1; break;
    case 5: extraTitle_ = 1, tabMode_ = 1; break;
    default: tabMode_ = 1; break;
    }
}

int MTitleBarView::state(int, int) {
    if (!state_) return 0;
    IViewServices& app = IViewServices::instance();
    const ChromeSettings s = app.chromeSettings();
    const int n = app.windowCount();
    // With the window bar on, alwaysTabs_ together with the tool bar, or extraTitle_ by itself,
    // asks for two windows; otherwise one will do. With it off, only secureMark_ shows the strip,
    // from two windows up.
    if (s.windowBar) {
        if (s.toolBar && alwaysTabs_) return n >= 2;
        return extraTitle_ ? n > 1 : 1;
    }
    return secureMark_ && n > 1;
}

bool MTitleBarView::isShown(int a, int b) {
    return visible_ && state(a, b) && IViewServices::instance().windowCount() >= 2;
}

void MTitleBarView::setRect(const RECT* rect, int) {
    if (!rect) return;
    const ChromeSettings s = IViewServices::instance().chromeSettings();
    // With secureMark_ set, and both the window bar and tabMode_ off, the strip is 4 pixels high.
    // Otherwise it is the font size plus 10, or 24 without a font. It is cut to the given
    // rectangle and held to the docked edge.
    const int h = (secureMark_ && !s.windowBar && !tabMode_) ? 4 : (font_ ? font_->getSize() : 14) + 10;
    RECT r = *rect;
    if (getDockSide() == kBottom)
        r.top = std::max(r.top, r.bottom - h);
    else
        r.bottom = std::min(r.bottom, r.top + h);
    moveTo(&r);
}

int MTitleBarView::tabArea() const {
    // This platform kind loads no full-screen images: the button is 0 wide.
    return width(view_);
}

int MTitleBarView::tabWidth(int area, int n) {
    if (n < 1) return 0;
    // Takes off 2 pixels for each gap between tabs and 4 for the two ends. An area of 240 with 3
    // tabs gives (240 - 4 - 4) / 3 = 77, and firstTabX() centres the row by starting it at 2.
    return std::max((area - (2 * n - 2) - 4) / n, 0);
}

int MTitleBarView::firstTabX(int area, int n) { return (area - tabWidth(area, n) * n - (2 * n - 2)) / 2; }

int MTitleBarView::tabAt(int x, int area, int n) {
    if (area < 1 || n < 1) return -1;
    // Cuts the area into n equal slices, so a tap in a gap still finds a tab: with 240 pixels and
    // 3 tabs, x 79 is tab 0 and x 80 is tab 1.
    return int(int64_t(x) * n / area);
}

void MTitleBarView::drawBackground(MDrawer*) {
    IViewServices& app = IViewServices::instance();
    const CString t = app.windowTitle(app.currentWindowIndex());
    if (t != title_) {
        title_ = t;
        dirty_ = 1;
    }
    // While locked, paint() shows the title instead of the tabs, and taps are taken without
    // switching windows.
    locked_ = tabMode_ && app.pageOverlay() ? 1 : 0;
    // Tabs change with every window's title and load: repaint each time.
    if (app.windowCount() >= 2) dirty_ = 1;
}

void MTitleBarView::drawTitle(MDrawer* d) {
    chrome::fillTwoTone(d, view_, chrome::kTitleBar, 0, 1);
    if (!font_) return;
    d->setFont(font_);
    d->setTextColor(chrome::colour(chrome::kTitleBar, 4));
    const RECT r{view_.left + 4, view_.top + (tabMode_ ? 4 : 2), view_.left + tabArea(), view_.bottom};
    d->drawText(untitled(title_).c_str(), r, DT_SINGLELINE);
}

void MTitleBarView::drawTabs(MDrawer* d) {
    IViewServices& app = IViewServices::instance();
    chrome::fillTwoTone(d, view_, chrome::kTitleBar, 0, 1);
    const int n = app.windowCount(), area = tabArea();
    const int t = tabWidth(area, n);
    // Each tab is drawn 2 pixels narrower than t, so at this width nothing would be left to fill.
    if (t <= 2) return;
    const int current = app.currentWindowIndex();
    int x = view_.left + firstTabX(area, n);
    for (int i = 0; i < n; ++i, x += t + 2) {
        const TabSet& set =
            i == current ? (hasFocus() ? kFocused : kCurrent) : (app.windowLoading(i) ? kLoading : kNormal);
        // Ends 4 pixels above the foot of the bar, clear of the two lines paint() draws on the
        // last two rows.
        const RECT tab{x + 1, view_.top - 2, x + t - 1, view_.bottom - 4};
        chrome::fillTwoTone(d, tab, chrome::kTabs, set.fill1, set.fill2);
        d->setPenColor(chrome::colour(chrome::kTabs, set.pen1));
        d->frameRect(tab, 1);
        d->setPenColor(chrome::colour(chrome::kTabs, set.pen2));
        d->frameRect(RECT{tab.left + 1, tab.top + 1, tab.right - 1, tab.bottom - 1}, 0);
        if (!font_) continue;
        CString caption;
        if (n >= 7)
            caption.Format(u"%d", i + 1);
        else
            caption = cutToFit(font_, untitled(app.windowTitle(i)), t - 4);
        d->setFont(font_);
        d->setTextColor(chrome::colour(chrome::kTabs, set.text));
        d->drawText(caption.c_str(), RECT{tab.left, tab.top + 7, tab.right, tab.bottom}, DT_CENTER | DT_SINGLELINE);
    }
}

void MTitleBarView::paint(MDrawer* d) {
    if (!d) return;
    const int n = IViewServices::instance().windowCount();
    // In tab mode one window, or a locked bar, gives the title. Outside it the title is drawn only
    // when state() is 0 and the tool bar is off.
    if (tabMode_ ? (n == 1 || locked_) : !(state(0, 0) || IViewServices::instance().chromeSettings().toolBar))
        drawTitle(d);
    else
        drawTabs(d);
    chrome::hline(d, view_.left, view_.right, view_.bottom - 1, chrome::colour(chrome::kTitleBar, 2));
    chrome::hline(d, view_.left, view_.right, view_.bottom - 2, chrome::colour(chrome::kTitleBar, 3));
}

bool MTitleBarView::onPenDown(const POINT* pt) {
    if (!inView(pt)) return false;
    IUIApp& ui = IUIApp::instance();
    const int area = tabArea();
    const int x = pt->x - view_.left;
    if (x >= area) {
        ui.sendCommand(cmd::kToggleToolBar, 0, nullptr);
        return true;
    }
    if (locked_) return true;
    const int n = IViewServices::instance().windowCount();
    const int i = tabAt(x, area, n);
    const uint32_t now = IViewServices::instance().tickCount();
    // A second tap on the same tab soon after the first closes its window
    // (the double tap the platform reports as cmd::kPopupDoubleTap).
    if (i >= 0 && i == pressedTab_ && penDownTick_ != 0) {
        // Unsigned, so the difference holds when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. The check has to come before the tick and tab are overwritten below, because
        // onCommand() tests both again.
        const uint32_t since = now - penDownTick_;
        if (since >= kDoubleTapMinMs && since <= kDoubleTapMaxMs) {
            POINT at = *pt;
            if (onCommand(cmd::kPopupDoubleTap, commandArgument<cmd::kPopupDoubleTap>(&at)) == 1) return true;
        }
    }
    // A tick of 0 stands for no earlier tap, so a real 0 is stored as 1.
    penDownTick_ = now == 0 ? 1 : now;
    pressedTab_ = i;
    ui.sendCommand(i >= 0 ? cmd::kActivateWindowBase + i : cmd::kToggleToolBar, 0, nullptr);
    return true;
}

intptr_t MTitleBarView::onCommand(int id, intptr_t arg) {
    IViewServices& app = IViewServices::instance();
    IUIApp& ui = IUIApp::instance();
    const int n = app.windowCount();
    switch (id) {
    case cmd::kKeyPress: {
        if (!state(0, 0) || n < 2 || locked_) return -1;
        // Up is taken only with the page at its top; before that the key is left to others, with
        // -1.
        if (arg == VK_UP && !hasFocus() && app.pageAtTop()) {
            app.pageTakesFocus(false);
            visible_ = 1;
            invalidate(false);
            return 1;
        }
        if (!hasFocus()) return -1;
        if (arg == VK_LEFT) return ui.sendCommand(cmd::kPreviousWindow, 0, nullptr), 1;
        if (arg == VK_RIGHT) return ui.sendCommand(cmd::kNextWindow, 0, nullptr), 1;
        if (arg == VK_DOWN) {
            app.pageTakesFocus(true);
            visible_ = 0;
            invalidate(false);
            return 1;
        }
        return -1;
    }
    case cmd::kPopupDoubleTap: {
        const auto* at = commandObject<cmd::kPopupDoubleTap>(arg);
        if (!at || !inView(at)) return -1;
        const int x = at->x - view_.left;
        if (x >= tabArea()) return -1;
        if (locked_) return 1;
        const uint32_t since = app.tickCount() - penDownTick_;
        // A reported double tap counts only if it fits the recorded first tap, both in time and in
        // the tab it fell on.
        if (penDownTick_ == 0 || since < kDoubleTapMinMs || since > kDoubleTapMaxMs ||
            tabAt(x, tabArea(), n) != pressedTab_)
            return -1;
        // Forgetting the first tap keeps a third tap, or a second report of the same double tap,
        // from closing another window. The close command names no window: the first tap has
        // already sent the command that activates this one.
        pressedTab_ = -1;
        penDownTick_ = 0;
        ui.sendCommand(cmd::kCloseWindow, 0, nullptr);
        invalidate(true);
        return 1;
    }
    case cmd::kBarsChanged:
        // The windows changed: with the tabs gone (one window left) the
        // focus cannot stay on them.
        if (hasFocus() && (!state(0, 0) || n < 2)) {
            visible_ = 0;
            app.pageTakesFocus(true);
        }
        return -1;
    case cmd::kSkinChanged: invalidate(false); return -1;
    case cmd::kFocusContextMenu: {
        // The right menu while the tabs have the focus: the window menu,
        // under the current window's tab.
        if (!hasFocus() || n < 1) return -1;
        std::unique_ptr<MPopupMenu> menu = takeMenuAnswer(ui.sendCommand(cmd::kBuildWindowMenu, 0, nullptr));
        if (!menu) return 1;
        // Uses plain equal shares, without the gaps between tabs: in a bar 240 wide with three
        // windows, the third one's menu starts 160 from the left. The check for n above also keeps
        // this division from zero.
        menu->word0 = int(view_.left + int64_t(app.currentWindowIndex()) * (width(view_) / n));
        menu->word1 = view_.bottom;
        ui.sendCommand(cmd::kShowPopupMenu, commandArgument<cmd::kShowPopupMenu>(menu.get()), nullptr);
        return 1;
    }
    // Taken without any action while the tabs have the focus.
    case cmd::kContextMenu: return hasFocus() ? 1 : -1;
    default: return -1;
    }
}
