#include "pages/downloads/download_window.h"

#include "platform/command_ids.h"

#include "layout/popup_menu.h"
#include "net/page_request.h"
#include "pages/downloads/download_manager_page.h"
#include "shell/ui_app.h"
#include "shell/window_list.h"
#include "view/soft_key_bars.h"

MDownloadWindow::MDownloadWindow() : MBrowserWindow(new MSoftKeyBarView) {}

MDownloadWindow* MDownloadWindow::find() {
    return dynamic_cast<MDownloadWindow*>(MWindowList::instance().findByName(CString(kName)));
}

namespace {

// How a command leaves the list: Back, Escape and a tap on the bar's "Back"
// always; the right soft key while it reads "Back" (not while it stops a
// load or ends an edit).
enum class Leaving { kNo, kAlways, kWhileBack };
Leaving leavingBy(int id, intptr_t argument) {
    const bool key = id == cmd::kKeyPress;
    if (id == cmd::kBack || (key && (argument == VK_BACK || argument == VK_ESCAPE))) return Leaving::kAlways;
    if (id == cmd::kMenuKey || (key && argument == VK_SOFT_RIGHT)) return Leaving::kWhileBack;
    return Leaving::kNo;
}

}  // namespace

// The list of downloads is shown, with nothing before it in the window.
bool MDownloadWindow::showsListFirst() {
    MZVPage* p = currentPage();
    return stack().currentIndex() == 0 && p && dynamic_cast<MDownloadManagerPage*>(p->getScriptAction());
}

int MDownloadWindow::windowState() {
    const int state = MBrowserWindow::windowState();
    // The list first in the window: the right key takes the user back to
    // the window they came from, even with a page ahead of it (a settings
    // or task page opened from the list and closed again).
    return (state == 3 || state == 1) && showsListFirst() ? 4 : state;
}

intptr_t MDownloadWindow::onCommand(int id, intptr_t argument) {
    if (id == cmd::kSearch) return 1;
    const Leaving leaving = leavingBy(id, argument);
    if (leaving != Leaving::kNo && !isLoading() && showsListFirst() &&
        (leaving == Leaving::kAlways || windowState() == 4) && MWindowList::instance().count() > 1) {
        // Nothing to go back to here: back to the window the user came
        // from. Posted, as this window goes with it.
        MUIApp::instance().postCommand(cmd::kCloseWindow, 0, nullptr);
        return 1;
    }
    if (id == cmd::kBuildContextMenu || id == cmd::kSoftKeyMenu) {
        MZVPage* p = currentPage();
        auto* list = p ? dynamic_cast<MDownloadManagerPage*>(p->getScriptAction()) : nullptr;
        if (list) {
            MPopupMenu* menu = id == cmd::kBuildContextMenu ? list->contextMenu() : list->mainMenu();
            if (menu) return intptr_t(menu);
        }
    }
    return MBrowserWindow::onCommand(id, argument);
}

int MDownloadWindow::findLoadedPage(const MPageRequest& request) {
    if (request.background || request.hidden) return MBrowserWindow::findLoadedPage(request);
    MPageRequest copy = request;
    MWindowList::instance().openNew(&copy, false);
    return 1;
}
