#include "pages/downloads/download_window.h"

#include "platform/command_ids.h"

#include "layout/popup_menu.h"
#include "net/page_request.h"
#include "pages/downloads/download_manager_page.h"
#include "shell/window_list.h"
#include "view/soft_key_bars.h"

MDownloadWindow::MDownloadWindow() : MBrowserWindow(new MSoftKeyBarView) {}

MDownloadWindow* MDownloadWindow::find() {
    return dynamic_cast<MDownloadWindow*>(MWindowList::instance().findByName(CString(kName)));
}

intptr_t MDownloadWindow::onCommand(int id, intptr_t argument) {
    if (id == cmd::kSearch) return 1;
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
