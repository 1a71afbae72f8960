// The download window: a browser window named "down" that shows the
// Download Manager page and the task pages. It answers the page's menus
// (cmd::kBuildContextMenu the focused row's context menu, cmd::kSoftKeyMenu the main menu), swallows
// cmd::kSearch (the quick search has nothing to search here), and hands a page
// load that is neither in the background nor hidden to the window list, so
// a web page opens in a window of its own. Its soft-key bar is its own: the
// text bar ("Menu" and "Back", or the two soft keys a page gives it, with
// the clock between them, or the load's status while one runs), docked in
// place of the chrome's image bar. UI thread only.
#pragma once

#include "shell/browser_window.h"

class MDownloadWindow : public MBrowserWindow {
public:
    static constexpr const char16_t* kName = u"down";

    MDownloadWindow();

    CString name() const override { return CString(kName); }
    intptr_t onCommand(int id, intptr_t argument) override;
    int findLoadedPage(const MPageRequest& request) override;
    // With the list first in the window, the right soft key reads "Back"
    // all the same, whatever lies ahead: it leaves the window.
    int windowState() override;
    bool showsListFirst();

    // The download window of the window list, or null.
    static MDownloadWindow* find();

protected:
    ~MDownloadWindow() override = default;
};
