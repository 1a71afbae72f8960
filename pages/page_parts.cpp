/*
 * Shared menu and button-bar steps that a page calls while typesetting itself; both write only to
 * the typeset they are given.
 */
#include "pages/page_parts.h"

#include "layout/popup_menu.h"
#include "layout/type_set.h"
#include "render/button_bar.h"
#include "platform/command_ids.h"

void setPageMenu(MTypeSet* ts, const MPopupMenuRow* rows) {
    ts->beginMenu();
    ts->assignMenu(rows);
    ts->attachMenuToPage();
}

void addMenuAndBackBar(MTypeSet* ts, const char16_t* backUrl) {
    // Back carries either an address or a command, never both.
    const MBtnItemRecord bar[] = {
        {u"Menu", nullptr, cmd::kMainMenu, 11, 2},
        {u"Back", backUrl, backUrl ? -1 : cmd::kBack, -1, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}
