// The context, window and main menus: built, placed and shown.
#include "shell/tool_handler.h"

#include <memory>

#include "layout/input_controls.h"
#include "layout/menu_answer.h"
#include "layout/popup_menu.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "platform/ui.h"
#include "shell/chrome.h"
#include "shell/menus.h"
#include "shell/ui_app.h"
#include "view/soft_key_bars.h"

using tools::hostAlive;
using tools::redraw;
using tools::send;

namespace {

// The soft keys' strip at the bottom of the view: the top of the bottom
// bar when it shows, else the bottom edge itself. Menus open above it.
RECT softKeyArea() {
    MUIApp& app = MUIApp::instance();
    RECT area{0, app.getClientHeight(), app.getClientWidth(), app.getClientHeight()};
    if (MChrome::instance().bottomBarShown()) {
        const RECT& v = MChrome::instance().bottomBar()->viewRect();
        if (v.bottom > v.top && v.top > 0 && v.top < area.top) area.top = area.bottom = v.top;
    }
    return area;
}

// A window point on the page: the page's view sits inside the window, under
// the bars and strips docked above it and beside a side bar.
POINT toPagePoint(MZVPage* page, POINT view) {
    if (!page) return view;
    const RECT& v = page->getViewRect();
    return POINT{view.x - v.left + page->scrollX, view.y - v.top + page->scrollY};
}

// A pen hold focuses what is under it; a text input there starts editing.
void focusAt(MZVPage* page, POINT view, MZoneListener* host) {
    if (!page) return;
    const POINT pt = toPagePoint(page, view);
    const int i = page->findFocusableAt(pt);
    if (i < 0) return;
    page->focusIndex = i;
    if (MRegion* r = page->regionAt(i))
        if (auto* input = dynamic_cast<MTextInputControl*>(r->getResource()); input && !input->editing)
            input->activate(host, 0);
    redraw(host);
}

}  // namespace

intptr_t MMenuTools::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    MZVPage* page = pageOfHost(host);
    switch (id) {
    case cmd::kWindowMenu: {
        std::unique_ptr<MPopupMenu> menu = takeMenuAnswer(send(host, cmd::kBuildWindowMenu, 0));
        if (!menu) return 1;
        const RECT keys = softKeyArea();
        menu->word0 = -int(keys.right);
        menu->word1 = -int(keys.top);
        send(host, cmd::kShowPopupMenu, commandArgument<cmd::kShowPopupMenu>(menu.get()));
        return 1;
    }
    case cmd::kBuildWindowMenu: {
        auto menu = std::make_unique<MPopupMenu>();
        buildWindowMenu(*menu, true);
        return menuAnswer(std::move(menu));
    }
    case cmd::kBuildContextMenu: {
        auto menu = std::make_unique<MPopupMenu>();
        POINT pt{0, 0};
        const bool at = argument != 0;
        if (at) pt = toPagePoint(page, *commandObject<cmd::kBuildContextMenu>(argument));
        showContextMenu(*menu, page, at ? &pt : nullptr);
        return menuAnswer(std::move(menu));
    }
    case cmd::kFocusContextMenu:
    case cmd::kContextMenu: {
        POINT pt{40, 40};
        const bool fromPen = id == cmd::kContextMenu;
        if (fromPen && argument) {
            pt = *commandObject<cmd::kContextMenu>(argument);
            focusAt(page, pt, host);
        } else if (MRegion* r = page ? page->getFocusedRegion() : nullptr) {
            const RECT b = r->getBounds();
            const RECT& v = page->getViewRect();
            pt = POINT{int(b.left - page->scrollX + v.left + (fromPen ? 1 : 0)),
                       int(b.top - page->scrollY + v.top + (fromPen ? 1 : 0))};
        } else if (fromPen) {
            pt = POINT{50, 50};
        }
        std::unique_ptr<MPopupMenu> menu =
            takeMenuAnswer(send(host, cmd::kBuildContextMenu, commandArgument<cmd::kBuildContextMenu>(&pt)));
        if (!menu) return 1;
        menu->word0 = pt.x;
        menu->word1 = pt.y;
        send(host, cmd::kShowPopupMenu, commandArgument<cmd::kShowPopupMenu>(menu.get()));
        return 1;
    }
    case cmd::kMainMenu: {
        MMainMenu& main = MMainMenu::instance();
        main.rebuild(page);
        if (MPopupMenu* model = main.model()) {
            const RECT keys = softKeyArea();
            model->word0 = int(keys.left);
            model->word1 = -int(keys.top);
            send(host, cmd::kMarkSoftKey, 0);
            send(host, cmd::kShowPopupMenu, intptr_t(model));
            // The menu's window may have closed while it was open.
            send(hostAlive(host) ? host : nullptr, cmd::kClearSoftKeyMark, 0);
        }
        return 1;
    }
    default: return -1;
    }
}
