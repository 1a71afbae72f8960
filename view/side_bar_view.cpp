/*
 * Shows a list of tabs as a row or a column and opens the address of the one chosen. Keys, clicks
 * and select addresses all go through selectTab, which marks the tab, stores its index in the
 * shared state and posts its address. load and markCurrent mark a tab without opening anything.
 * The menu from buildTabMenu carries addresses in the form onUrl reads back. Focus also lives in
 * the shared state and decides which keys and menu commands the bar takes.
 */
#include "view/side_bar_view.h"

#include "platform/command_ids.h"
#include "platform/command_payloads.h"

#include "layout/popup_menu.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "support/shell_services.h"
#include "support/string_utils.h"
#include "view/chrome_paint.h"
#include "view/view_engine.h"

namespace {

// The tab sets of the skin's tab group (0x0A): two fills, the text, a pen.
struct TabSet {
    // Indexes into the chrome::kTabs colour group, not colours; paint looks them up.
    int fill1, fill2, text, pen;
};
constexpr TabSet kNormal{6, 7, 8, 9}, kCurrent{11, 12, 13, 14};

}  // namespace

// A null argument is replaced by a fresh Shared, so the methods can use shared_ unchecked. Bars
// given the same object share one current index and focus.
MSideBarView::MSideBarView(std::shared_ptr<Shared> shared)
    : shared_(shared ? std::move(shared) : std::make_shared<Shared>()) {
    setName(kName);
    setDockSide(kTop);
    visible_ = 1;
}

void MSideBarView::layout(int flag) {
    setDockSide(flag ? kLeft : kTop);
    itemsChanged();
}

// Brings the shared choice back after the items are replaced. An index that is negative or past
// the new list leaves no tab selected, and the shared value stays as it was.
void MSideBarView::load(const std::vector<MBarListEntry>& tabs) {
    setItemsFromList(tabs, nullptr);
    const int n = shared_->current.load();
    clearSelection();
    if (n >= 0 && n < tabCount()) setSelected(n, 1);
}

void MSideBarView::markCurrent(const CString& address) {
    if (currentTab() >= 0 || address.IsEmpty()) return;
    for (int i = 0; i < tabCount(); ++i)
        if (getChild(i)->secondText() == address) {
            setSelected(i, 1);
            int none = -1;
            // Stored just if the shared index is still -1, so a choice made meanwhile through
            // another holder of the state is not overwritten.
            shared_->current.compare_exchange_strong(none, i);
            return;
        }
}

int MSideBarView::currentTab() const { return getSelectedIndex(); }

void MSideBarView::setFocus(bool on) {
    shared_->focused = on;
    invalidate(false);
}

// direction is 1 for a move forward along the bar, 2 for backward and 0 for neither, which sends
// no kBusyState. A tab with an empty address is selected but opens nothing.
bool MSideBarView::selectTab(int n, int direction) {
    MBarWidget* tab = getChild(n);
    if (!tab) return false;
    clearSelection();
    tab->setSelected(1);
    shared_->current = n;
    invalidate(false);
    IUIApp& ui = IUIApp::instance();
    if (direction) ui.sendCommand(cmd::kBusyState, direction, nullptr);
    // The tabs are the service's list: they open with its standing.
    if (!tab->secondText().IsEmpty()) ui.postOpenUrlAs(tab->secondText(), nullptr, UrlOrigin::kService);
    return true;
}

void MSideBarView::buildTabMenu(MPopupMenu& menu) {
    const int current = currentTab();
    for (int i = 0; i < tabCount(); ++i)
        menu.addItem(getChild(i)->text(), CString::formatted(u"%s%d", CString(kSelectUrl), i),
                     i == current ? kMenuItemChecked : 0);
    // Beside a column, under a row.
    const RECT& r = viewRect();
    menu.word0 = isRow() ? r.left : r.right;
    menu.word1 = isRow() ? r.bottom : r.top;
}

void MSideBarView::showTabMenu() {
    // The menu lives on the stack, so its pointer is valid just until sendCommand returns.
    MPopupMenu menu;
    buildTabMenu(menu);
    IUIApp::instance().sendCommand(cmd::kShowPopupMenu, commandArgument<cmd::kShowPopupMenu>(&menu), nullptr);
}

// Returns 1 for a key taken and -1 for one left to others. Without focus, the bar takes just the
// key pointing towards it, and that only with the page at its top. With focus, stepping wraps: of
// 4 tabs, next from 3 gives 0 and previous from 0 gives 3.
int MSideBarView::onKey(int key) {
    const int n = tabCount();
    if (n < 1) return -1;
    // Along the bar the tabs step; across it the focus moves.
    const int towards = isRow() ? VK_UP : VK_LEFT, away = isRow() ? VK_DOWN : VK_RIGHT;
    const int next = isRow() ? VK_RIGHT : VK_DOWN, previous = isRow() ? VK_LEFT : VK_UP;
    if (!hasFocus()) {
        if (key != towards || !IViewServices::instance().pageAtTop()) return -1;
        setFocus(true);
        return 1;
    }
    const int current = currentTab();
    if (key == next) return selectTab(current < 0 || current + 1 >= n ? 0 : current + 1, 1), 1;
    if (key == previous) return selectTab(current <= 0 ? n - 1 : current - 1, 2), 1;
    if (key == away) return setFocus(false), 1;
    if (key == towards) return 1;
    if (key == VK_SOFT_RIGHT) return showTabMenu(), 1;
    return -1;
}

intptr_t MSideBarView::onCommand(int id, intptr_t arg) {
    switch (id) {
    case cmd::kContextMenu: return hasFocus() ? 1 : -1;
    case cmd::kKeyPress: return onKey(int(arg));
    case cmd::kFocusContextMenu:
        if (!hasFocus()) return -1;
        showTabMenu();
        return 1;
    case cmd::kSetBarItems: return -1;
    default: return MContainerView::onCommand(id, arg);
    }
}

int MSideBarView::onUrl(const char16_t* url, int) {
    if (!url) return -1;
    const CString u(url);
    if (!u.StartsWith(kSelectUrl)) return -1;
    // The third ':' field, as a decimal number.
    const CString field = u.Mid(CString(kSelectUrl).GetLength());
    // Nine digits at most keep the number within an int, and digits alone rule out a minus sign,
    // so n needs no check against 0.
    bool digits = !field.IsEmpty() && field.GetLength() <= 9;
    for (char16_t c : field.view()) digits = digits && c >= u'0' && c <= u'9';
    if (digits) {
        const int n = int(wtol(field.view()));
        if (n != currentTab() && n < tabCount()) selectTab(n, 0);
    }
    // Others may want the address too.
    return -1;
}

bool MSideBarView::onItemClicked(MBarWidget* widget) {
    for (int i = 0; i < tabCount(); ++i)
        if (getChild(i) == widget) {
            // Clicking the current tab opens its address again with direction 0. From tab 2, a
            // click on 4 gives 1 and a click on 0 gives 2.
            const int current = currentTab();
            selectTab(i, current < 0 || i == current ? 0 : (i > current ? 1 : 2));
            return true;
        }
    return false;
}

void MSideBarView::drawBackground(MDrawer* d) {
    if (!d) return;
    chrome::fillTwoTone(d, viewRect(), chrome::kTitleBar, 0, 1);
}

void MSideBarView::paint(MDrawer* d) {
    if (!d) return;
    drawBackground(d);
    const int current = currentTab();
    const bool row = isRow();
    // The page's focus colour marks the current tab: a line along its edge,
    // or its whole face while the bar has the focus.
    const uint32_t focus = chrome::colour(chrome::kControls, 0);
    for (int i = 0; i < tabCount(); ++i) {
        MBarWidget* w = getChild(i);
        const RECT r = w->getRect();
        const RECT tab{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        // Tabs 2 units or less in either direction after the inset are skipped, which leaves room
        // for the 2-unit focus line.
        if (tab.right <= tab.left + 2 || tab.bottom <= tab.top + 2) continue;
        const bool isCurrent = i == current;
        const TabSet& set = isCurrent ? kCurrent : kNormal;
        uint32_t text = chrome::colour(chrome::kTabs, set.text);
        // A row: the tab colours with a line along the bottom edge; a
        // column: the second tab colour with a line along the right edge.
        if (isCurrent && hasFocus()) {
            d->fillRectColor(tab, 0xFF000000u | focus);
            text = chrome::colour(chrome::kPageText, 3);
        } else if (row) {
            chrome::fillTwoTone(d, tab, chrome::kTabs, set.fill1, set.fill2);
            if (isCurrent)
                d->fillRectColor(RECT{tab.left, tab.bottom - 2, tab.right, tab.bottom}, 0xFF000000u | focus);
            else
                chrome::hline(d, tab.left, tab.right, tab.bottom - 1, chrome::colour(chrome::kTabs, set.pen));
        } else {
            chrome::fillTwoTone(d, tab, chrome::kTabs, set.fill2, set.fill2);
            if (isCurrent)
                d->fillRectColor(RECT{tab.right - 2, tab.top, tab.right, tab.bottom}, 0xFF000000u | focus);
            else
                chrome::vline(d, tab.right - 1, tab.top, tab.bottom, chrome::colour(chrome::kTabs, set.pen));
        }
        if (!w->font()) continue;
        d->setFont(w->font());
        d->setTextColor(text);
        d->drawText(w->text().c_str(), tab, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
    }
}
