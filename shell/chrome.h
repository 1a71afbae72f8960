// MChrome: the browser's own bars around the page, one set for the process.
//
// It owns the bottom bar (an image bar with Menu, Start Page, Back,
// Forward, Refresh and the window count), the find bar, the window-list
// panel with its "WinZone" wrapper, and the three tool bars' item models.
// Each browser window docks these views as its child zones (the panel
// first, so it is asked first and drawn last). MToolBarState keeps the
// bottom bar in step with the current page: the page's own soft keys (an
// internal page's OK and Cancel, its Menu and Back), or else the tool bar
// for the page's kind, are published to it (cmd::kSetBarItems) whenever its
// items changed. The
// soft-key caption follows the current window's state. UI thread only.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "render/button_bar.h"

class IDisplayZone;
class MChildBarView;
class MContainerView;
class MMapBarView;
class MWindowListView;
class MWinZone;
class MWindowView;
class MZVPage;
class MZoneView;

class MChrome {
public:
    static MChrome& instance();

    // Makes the views (once; again after destroyViews).
    void createChromeViews();
    void destroyViews();
    bool exists() const { return bottomBar_ != nullptr; }
    // The bottom bar shows (by its state, as the zones that lay it out read
    // it; its visibility flag is never set for the chrome's bars).
    bool bottomBarShown() const;
    // The shown bottom bar holds a page's own two soft keys (its "ОК" and
    // "Back", say) in place of the settings' soft-key rows.
    bool bottomBarHasPageKeys() const;

    // Adds the chrome's zones to a new window, in docking order; a window
    // with a bar of its own (`ownBar`) docks it in place of the bottom bar.
    void addZonesTo(MZoneView* window, MWindowView* ownBar = nullptr);

    MMapBarView* bottomBar() const { return bottomBar_; }
    MChildBarView* findBar() const { return findBar_; }
    MWindowListView* windowList() const { return windowList_; }
    MWindowView* titleBar() const { return titleBar_; }
    MBtnBar& toolBar(int i) { return toolBars_[i < 0 || i > 2 ? 0 : i]; }
    MBtnBar& findButtons() { return findButtons_; }

    // The caption of the right soft key when the state changed since the
    // last call (true), from the window state (0 "Stop", 1 "Forward", ...).
    bool getSoftKeyCaption(int windowState, CString* out);
    static const char16_t* captionOf(int windowState);
    // The window's rectangle less the bars shown: menus anchor at it.
    void getSoftKeyRects(const RECT& window, RECT* out);
    // The bars changed (posts cmd::kBarsChanged) and the title bar repaints.
    void notifyChromeChanged();
    // Relayout of the window views (cmd::kRelayout).
    void postChromeUpdate();

    // ---- MToolBarState
    // Publishes the bar's items to the bottom bar when they changed since
    // the last publish.
    void publishItems(MBtnBar& source);
    // The page's own soft keys (its button bar) are published, or, for a
    // page without, the tool bar for the page's kind; the window-list panel
    // closes.
    void updateFromPage(MZVPage* page);
    // The same publishing alone, when the page may have changed its items.
    void publishFor(MZVPage* page);
    // The page's own soft keys (its button bar; none when it has none)
    // are published to a window's own bar, unless they are the ones of
    // `lastStamp`; answers the stamp of what the bar now shows (0 for no
    // items of the page's; -1 is never answered).
    static int publishPageBar(MContainerView& bar, MZVPage* page, int lastStamp);
    // Forgets what was published (the next update publishes again).
    void forgetPublished() { lastPublished_ = -1; }

private:
    MChrome() = default;

    int lastPublished_ = -1;
    MBtnBar toolBars_[3];
    // The same bars while the window loads: "Stop" in place of "Refresh".
    MBtnBar stopBars_[3];
    MBtnBar findButtons_;
    MWindowView* titleBar_ = nullptr;
    MMapBarView* bottomBar_ = nullptr;
    MChildBarView* findBar_ = nullptr;
    MWindowListView* windowList_ = nullptr;
    MWinZone* windowListZone_ = nullptr;
    int softKeyState_ = -1;
};
