// Menus drawn by the engine: a flat menu model (MPopupMenu, labels as dotted
// paths "Tools.Copy.Whole Page") made into nested menus (MMenuTree), each
// item measured and painted in the skin's menu colours (MOwnerDrawMenu),
// and shown over the view in a modal loop that keeps serving the queue
// (MMenuTracker): submenus open to the right; arrows, Enter, Escape and the
// soft keys work it; a pen tap picks, a tap outside cancels; it can be
// cancelled from outside.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "view/modal_overlay.h"

class MDrawer;
class MFont;
class MPopupMenu;
namespace platform {
class UiWindow;
}

// Menu item flags (the platform's values).
inline constexpr uint32_t kMfChecked = 0x8;
inline constexpr uint32_t kMfPopup = 0x10;
inline constexpr uint32_t kMfOwnerDraw = 0x100;
inline constexpr uint32_t kMfSeparator = 0x800;

class MOwnerDrawMenu {
public:
    struct Item {
        bool popup = false;
        bool separator = false;
        bool checked = false;
        int id = 0;  // the command id; a submenu's index in the tree for a popup item
        CString text;
    };

    // Records the item: popup when flags hold 0x10, else separator for
    // 0x800, else checked for 0x8.
    bool appendItem(uint32_t flags, int id, const CString& text);
    const std::vector<Item>& items() const { return items_; }
    // The item record of a command id, or null.
    const Item* findItem(int id) const;

    // Width: the text's width plus its height x 1.8 when any item of the
    // menu is checked or opens a submenu (else x 1.0), truncated; height:
    // 1.5 x the text height, half that for a separator (id 0).
    SIZE measureItem(int index, MFont* font);
    void drawItem(MDrawer* drawer, int index, const RECT& rect, bool selected, MFont* font) const;

private:
    std::vector<Item> items_;
    int anyChecked_ = -1, anyPopup_ = -1;
};

class MMenuTree {
public:
    struct Node {
        CString path;  // up to and including the last '.', "" for the root
        int menu;      // index into menus()
    };
    // The model's items under their paths; a node whose parent path is not
    // there yet stays detached (parents must come before their children).
    void build(const MPopupMenu& model);
    const std::vector<Node>& nodes() const { return nodes_; }
    MOwnerDrawMenu& menu(int i) { return *menus_[size_t(i)]; }
    int menuCount() const { return int(menus_.size()); }

private:
    int findNode(const CString& path) const;
    std::vector<Node> nodes_;
    std::vector<std::unique_ptr<MOwnerDrawMenu>> menus_;
};

// The modal menu: shows the tree's root at the point and answers the
// command id chosen, 0 when cancelled.
class MMenuTracker : public IModalOverlay {
public:
    MMenuTracker(platform::UiWindow& window, MMenuTree& tree, MFont* font);
    ~MMenuTracker() override;
    // alignRight: x is the menu's right edge; alignBottom: y its bottom.
    int track(int x, int y, bool alignRight, bool alignBottom);
    // Lays the root menu out at the point without running the loop (what
    // track does first; a benchmark paints it so).
    void showAt(int x, int y, bool alignRight, bool alignBottom) { open(0, x, y, alignRight, alignBottom); }
    // Ends every open menu with no choice (from outside, e.g. a command).
    static void cancelAll();
    static bool isOpen();
    // What the innermost menu running shows: the rows of its open menus,
    // the root's first, each its text ("-" a separator), an empty row
    // between two menus; none when no menu runs.
    static std::vector<CString> openRows();

    void onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    void draw(MDrawer* drawer) override;
    void onResize(int oldWidth, int oldHeight, int width, int height) override;

    // The rectangles of the open menus, the root first (for tests).
    std::vector<RECT> panelRects() const;

private:
    struct Panel {
        int menu;
        RECT rect;
        int selected = -1;
        std::vector<RECT> rows;
    };
    void open(int menu, int x, int y, bool alignRight, bool alignBottom);
    void openSubmenu();
    void step(int delta);
    void activateSelected();
    void finish(int id);
    bool hitTest(int x, int y, int* panel, int* row) const;

    platform::UiWindow& window_;
    MMenuTree& tree_;
    MFont* font_;
    std::vector<Panel> panels_;
    bool done_ = false;
    int chosen_ = 0;
    int penPanel_ = -1, penRow_ = -1;
    bool alignRight_ = false, alignBottom_ = false;  // the root's anchor
};
