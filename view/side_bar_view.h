// The side bar: a row (or a column) of tabs a site's pages show beside
// their content, each tab the address of one of the site's pages.
//
// It is a container view named "SideBar" whose widgets are the tabs (text
// and address). Picking a tab marks it current and opens its address; the
// transition that follows slides the way the user moved (cmd::kBusyState with
// 1 forward, 2 back). The bar can hold the keyboard focus: with the page at
// its top, the arrow towards the bar gives it the focus; then the arrows
// along the bar step through the tabs (wrapping round), the arrow away from
// the bar gives the focus back, and the right menu (cmd::kFocusContextMenu, or the menu soft
// key) lists the tabs with the current one checked. "ext:setsidebar:n"
// picks tab n. A row docks at the top, a column at the left.
//
// Every page that shows the site's bar has its own view, built from the
// same link list on the page's loader thread; the views of one list share
// the current tab and the focus, so the bar the next page brings shows the
// tab the user picked. UI thread only once handed to a page.
#pragma once

#include <atomic>
#include <memory>

#include "view/container_view.h"

class MPopupMenu;

class MSideBarView : public MContainerView {
public:
    static constexpr const char16_t* kName = u"SideBar";
    static constexpr const char16_t* kSelectUrl = u"ext:setsidebar:";

    // What the views of one link list share.
    struct Shared {
        std::atomic<int> current{-1};
        std::atomic<bool> focused{false};
    };

    explicit MSideBarView(std::shared_ptr<Shared> shared = nullptr);

    // 1: a column at the left; 0: a row at the top.
    void layout(int flag);
    // The tabs (text, address); the shared current tab is marked.
    void load(const std::vector<MBarListEntry>& tabs);
    bool hasContent() const { return getChildCount() > 0; }
    // With no tab current yet, the tab of this address becomes it.
    void markCurrent(const CString& address);

    int tabCount() const { return getChildCount(); }
    int currentTab() const;
    bool hasFocus() const { return shared_->focused.load(); }
    void setFocus(bool on);
    // Marks tab n current and opens its address; direction 1 forward, 2
    // back, 0 none (no transition is set up).
    bool selectTab(int n, int direction);
    // The menu of the tabs (addresses "ext:setsidebar:n", the current one
    // checked), anchored under (or beside) the bar.
    void buildTabMenu(MPopupMenu& menu);

    intptr_t onCommand(int id, intptr_t arg) override;
    int onUrl(const char16_t* url, int source) override;
    bool onItemClicked(MBarWidget* widget) override;
    void drawBackground(MDrawer* target) override;
    void paint(MDrawer* own) override;

protected:
    ~MSideBarView() override = default;

private:
    bool isRow() const { return dock_ == kTop || dock_ == kBottom; }
    int onKey(int key);
    void showTabMenu();

    std::shared_ptr<Shared> shared_;
};
