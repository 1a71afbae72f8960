/*
 * Keeps the stack of modal overlays, turns a flat list of dotted labels into a tree of menus, and
 * runs that tree as a modal menu. In the tree, menu 0 is the root and a popup item's id is the
 * index of its submenu. track puts the tracker on the overlay stack, opens the root panel and runs
 * the window's loop until finish sets done_. Meanwhile panels_ holds the chain of open menus from
 * the root to the deepest, and keys act on the last one. open fixes the row rectangles that draw
 * and hitTest both use.
 */
#include "view/popup_menu_view.h"

#include <algorithm>

#include "layout/popup_menu.h"
#include "platform/ui.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/skin.h"

// ---- overlays

namespace {
// The list holds plain pointers and owns nothing, so an overlay has to be removed before it is
// destroyed; MOverlayScope does this at the end of its scope.
std::vector<IModalOverlay*>& overlays() {
    static std::vector<IModalOverlay*> list;
    return list;
}
std::vector<MMenuTracker*>& trackers() {
    static std::vector<MMenuTracker*> list;
    return list;
}

// The drawer takes 0x00RRGGBB (0xFFFFFFFF means "no colour", so opaque white
// would draw nothing).
uint32_t opaque(uint32_t rgb) { return rgb & 0xFFFFFFu; }

namespace menu = skin_value::popup_menus;

// The skin's popup-menu group, with plain defaults before any skin.
uint32_t menuColour(int index) {
    // Nine entries, in the order of the skin's colour indices, so an index that falls back to this
    // table must be 0 to 8.
    static const uint32_t kDefaults[] = {0x3366CC, 0x2255BB, 0xFFFFFF, 0xF0F0F0, 0xFFFFFF,
                                         0x000000, 0x000000, 0xFFFFFF, 0xC0C0C0};
    auto skin = MSkin::current();
    // A skin's group may be shorter than the index asked for, so its size is checked as well as
    // its presence.
    if (skin && skin->group(skin_group::kPopupMenus).size() > size_t(index))
        return skin->colour(skin_group::kPopupMenus, index);
    return kDefaults[index];
}
uint32_t menuColour2(int index) {
    auto skin = MSkin::current();
    if (skin && skin->group(skin_group::kPopupMenus).size() > size_t(index))
        return skin->colour2(skin_group::kPopupMenus, index);
    // With no second colour in the skin both ends of the gradient are the same, which gives a flat
    // fill.
    return menuColour(index);
}
}  // namespace

IModalOverlay* IModalOverlay::top() { return overlays().empty() ? nullptr : overlays().back(); }
void IModalOverlay::push(IModalOverlay* o) { overlays().push_back(o); }
void IModalOverlay::remove(IModalOverlay* o) {
    auto& l = overlays();
    l.erase(std::remove(l.begin(), l.end(), o), l.end());
}
void IModalOverlay::drawAll(MDrawer* d) {
    for (IModalOverlay* o : overlays()) o->draw(d);
}
void IModalOverlay::resizeAll(int oldWidth, int oldHeight, int width, int height) {
    // Walks a copy of the list, so that an overlay pushed or removed inside onResize can't
    // invalidate the loop.
    for (IModalOverlay* o : std::vector<IModalOverlay*>(overlays())) o->onResize(oldWidth, oldHeight, width, height);
}
bool IModalOverlay::isInput(uint32_t msg) {
    using namespace platform;
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR;
}

// ---- one menu's items

bool MOwnerDrawMenu::appendItem(uint32_t flags, int id, const CString& text) {
    Item it;
    // A popup item ignores the separator and checked flags, so the three states exclude one
    // another.
    it.popup = flags & kMfPopup;
    if (!it.popup) {
        it.separator = flags & kMfSeparator;
        if (!it.separator) it.checked = flags & kMfChecked;
    }
    it.id = id;
    it.text = text;
    items_.push_back(std::move(it));
    // -1 means not known yet; measureItem searches the items again after any addition.
    anyChecked_ = anyPopup_ = -1;
    return true;
}

// Popup items are passed over because their id is a menu index, which may equal a command's id.
const MOwnerDrawMenu::Item* MOwnerDrawMenu::findItem(int id) const {
    for (const Item& it : items_)
        if (!it.popup && it.id == id) return &it;
    return nullptr;
}

SIZE MOwnerDrawMenu::measureItem(int index, MFont* font) {
    if (index < 0 || index >= int(items_.size()) || !font) return SIZE{0, 0};
    if (anyChecked_ < 0 || anyPopup_ < 0) {
        anyChecked_ = std::any_of(items_.begin(), items_.end(), [](const Item& i) { return i.checked; });
        anyPopup_ = std::any_of(items_.begin(), items_.end(), [](const Item& i) { return i.popup; });
    }
    const Item& it = items_[size_t(index)];
    SIZE text{0, 0};
    font->getStringWidth(&text, it.text.GetString(), it.text.GetLength());
    const int h = std::max<int>(text.cy, font->getSize());
    // One checked or popup item widens every row, so that the marks have room at the right. With h
    // = 20 and text 100 wide a row is 136 by 30, or 120 by 30 in a menu without marks.
    const double factor = anyChecked_ || anyPopup_ ? 1.8 : 1.0;
    SIZE out{int(text.cx + h * factor), int(1.5 * h)};
    // Half height goes by id 0, which build gives to separators: a row of 30 becomes 15.
    if (!it.popup && it.id == 0) out.cy /= 2;
    return out;
}

void MOwnerDrawMenu::drawItem(MDrawer* d, int index, const RECT& r, bool selected, MFont* font) const {
    if (index < 0 || index >= int(items_.size())) return;
    const Item& it = items_[size_t(index)];
    const bool separator = !it.popup && it.separator;
    const int mid = r.top + (r.bottom - r.top) / 2;
    const bool lit = selected && !separator && !it.text.IsEmpty();
    if (lit) {
        MBrush upper, lower;
        upper.setGradient(opaque(menuColour(menu::kSelectedUpper)), opaque(menuColour2(menu::kSelectedUpper)), true);
        lower.setGradient(opaque(menuColour(menu::kSelectedLower)), opaque(menuColour2(menu::kSelectedLower)), true);
        d->fillGradientV(RECT{r.left, r.top, r.right, mid}, upper);
        d->fillGradientV(RECT{r.left, mid, r.right, r.bottom}, lower);
    } else {
        d->fillRectColor(RECT{r.left, r.top, r.right, mid}, opaque(menuColour(menu::kNormalUpper)));
        d->fillRectColor(RECT{r.left, mid, r.right, r.bottom}, opaque(menuColour(menu::kNormalLower)));
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (separator) {
        const int inset = w / 10;
        d->fillRectColor(RECT{r.left + inset, mid, r.right - inset, mid + 1}, opaque(menuColour(menu::kSeparatorPen)));
        return;
    }
    if (font) {
        d->setFont(font);
        d->setTextColor(opaque(menuColour(lit ? menu::kSelectedText : menu::kNormalText)));
        const int pad = font->getSize() / 4;
        d->drawTextLen(it.text.GetString(), it.text.GetLength(), RECT{r.left + pad, r.top, r.right, r.bottom},
                       platform::DT_SINGLELINE | platform::DT_VCENTER);
    }
    if (!it.popup && !it.checked) return;
    // The mark in a square of the item's height at its right end.
    const int inset = h / 5;
    // A row 30 high has an inset of 6, so the mark's square is 18 wide and ends 6 pixels before
    // the row's right edge.
    const RECT box{r.right - h + inset, r.top + inset, r.right - inset, r.bottom - inset};
    const uint32_t mark = opaque(menuColour(lit ? menu::kSelectedMarkPen : menu::kMarkPen));
    const int bw = box.right - box.left, bh = box.bottom - box.top;
    if (bw <= 0 || bh <= 0) return;
    if (it.popup) {
        // A right-pointing triangle.
        for (int x = 0; x < bw; ++x) {
            // Each column is a vertical bar that gets shorter to the right. In a square of 18,
            // half is 9 at x = 0, 4 at x = 9 and 0 at x = 17, where the tip is one pixel high.
            const int half = (bh / 2) * (bw - x) / bw;
            const int cy = box.top + bh / 2;
            d->fillRectColor(RECT{box.left + x, cy - half, box.left + x + 1, cy + half + 1}, mark);
        }
    } else {
        // A check: down to the lowest point a third of the way, then up.
        const int lowX = box.left + bw / 3;
        for (int x = box.left; x < box.right; ++x) {
            // In a square of 18, lowX is 6 columns in: the stroke starts at half height, reaches
            // the bottom at lowX and climbs to 16 above it in the last column. The max keeps the
            // first divisor above zero when the square is under 3 wide.
            const int y = x <= lowX ? box.top + bh / 2 + (x - box.left) * (bh / 2) / std::max(1, lowX - box.left)
                                    : box.bottom - (x - lowX) * bh / std::max(1, box.right - lowX);
            d->fillRectColor(RECT{x, y - 1, x + 1, y + 1}, mark);
        }
    }
}

// ---- the tree

int MMenuTree::findNode(const CString& path) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].path == path) return int(i);
    return -1;
}

// A label is a path whose segments end in dots. For "a.b.c" the parent path is "a.b.", the leaf is
// "c", and a new submenu "b" is linked into the menu of "a.". That link is made only if the node
// "a." already exists, so outer menus must come first in the model.
void MMenuTree::build(const MPopupMenu& model) {
    nodes_.clear();
    menus_.clear();
    menus_.push_back(std::make_unique<MOwnerDrawMenu>());
    nodes_.push_back({CString(), 0});
    for (int i = 0; i < model.getCount(); ++i) {
        const MPopupMenuItem* item = model.getItem(i);
        if (!item) continue;
        const CString& label = item->label;
        const int dot = label.ReverseFind(u'.');
        const CString parentPath = dot < 0 ? CString() : label.Left(dot + 1);
        int node = findNode(parentPath);
        if (node < 0) {
            // The index is taken before the push, so it is that of the new menu; the popup item
            // below carries it as its id.
            const int menu = int(menus_.size());
            menus_.push_back(std::make_unique<MOwnerDrawMenu>());
            nodes_.push_back({parentPath, menu});
            node = int(nodes_.size()) - 1;
            // Its own parent: the path without its last segment.
            const CString inner = parentPath.Left(parentPath.GetLength() - 1);
            const int up = inner.ReverseFind(u'.');
            const int parent = findNode(up < 0 ? CString() : inner.Left(up + 1));
            if (parent >= 0)
                menus_[size_t(nodes_[size_t(parent)].menu)]->appendItem(kMfPopup | kMfOwnerDraw, menu,
                                                                        inner.Mid(up + 1));
        }
        const CString leaf = label.Mid(dot + 1);
        // A label that ends in a dot just creates its submenu and adds no row.
        if (leaf.IsEmpty()) continue;
        MOwnerDrawMenu& m = *menus_[size_t(nodes_[size_t(node)].menu)];
        if (leaf == CString(u"-"))
            m.appendItem(kMfSeparator | kMfOwnerDraw, 0, leaf);
        else
            m.appendItem(item->flags | kMfOwnerDraw, int(item->menuId), leaf);
    }
}

// ---- the modal menu

MMenuTracker::MMenuTracker(platform::UiWindow& window, MMenuTree& tree, MFont* font)
    : window_(window), tree_(tree), font_(font) {}

MMenuTracker::~MMenuTracker() {
    auto& l = trackers();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void MMenuTracker::cancelAll() {
    // finish sets a flag and wakes the window but leaves this list alone, so the loop stays valid.
    // Each tracker's track then returns 0, unless a choice was already made.
    for (MMenuTracker* t : trackers()) t->finish(0);
}

// A tracker is listed from the start of track until its destructor, so it counts as open even
// after track has returned.
bool MMenuTracker::isOpen() { return !trackers().empty(); }

std::vector<CString> MMenuTracker::openRows() {
    std::vector<CString> rows;
    if (trackers().empty()) return rows;
    const MMenuTracker& t = *trackers().back();
    for (const Panel& p : t.panels_) {
        // An empty string parts the rows of one panel from those of the next.
        if (!rows.empty()) rows.emplace_back();
        for (const MOwnerDrawMenu::Item& it : t.tree_.menu(p.menu).items())
            rows.push_back(!it.popup && it.separator ? CString(u"-") : it.text);
    }
    return rows;
}

std::vector<RECT> MMenuTracker::panelRects() const {
    std::vector<RECT> out;
    for (const Panel& p : panels_) out.push_back(p.rect);
    return out;
}

void MMenuTracker::open(int menu, int x, int y, bool alignRight, bool alignBottom) {
    // A bad index adds no panel, so callers have to check what panels_ holds afterwards.
    if (menu < 0 || menu >= tree_.menuCount()) return;
    MOwnerDrawMenu& m = tree_.menu(menu);
    Panel p;
    p.menu = menu;
    int width = 0, height = 0;
    std::vector<SIZE> sizes;
    for (int i = 0; i < int(m.items().size()); ++i) {
        sizes.push_back(m.measureItem(i, font_));
        width = std::max<int>(width, sizes.back().cx);
        height += sizes.back().cy;
    }
    const int W = window_.width(), H = window_.height();
    // The extra 2 is a one-pixel frame on each side, within which the rows are placed. In a window
    // 240 wide, items 98 wide make a panel of 100, and one asked for at x = 200 is moved back to
    // 140.
    width = std::min(width + 2, W);
    height += 2;
    int left = alignRight ? x - width : x, top = alignBottom ? y - height : y;
    // The inner max keeps the upper bound from falling below 0 when the menu is larger than the
    // window, since clamp needs ordered bounds. Such a menu starts at 0.
    left = std::clamp(left, 0, std::max(0, W - width));
    top = std::clamp(top, 0, std::max(0, H - height));
    p.rect = RECT{left, top, left + width, top + height};
    int rowTop = top + 1;
    for (const SIZE& s : sizes) {
        p.rows.push_back(RECT{left + 1, rowTop, left + width - 1, rowTop + s.cy});
        rowTop += s.cy;
    }
    panels_.push_back(std::move(p));
    window_.invalidate();
}

void MMenuTracker::onResize(int oldWidth, int oldHeight, int width, int height) {
    if (panels_.empty()) return;
    // The menus keep to the edges the root was put against (a menu over
    // the bottom bar stays over it), and inside the view.
    int dx = alignRight_ ? width - oldWidth : 0, dy = alignBottom_ ? height - oldHeight : 0;
    for (Panel& p : panels_) {
        const int w = p.rect.right - p.rect.left, h = p.rect.bottom - p.rect.top;
        const int left = std::clamp(int(p.rect.left) + dx, 0, std::max(0, width - w));
        const int top = std::clamp(int(p.rect.top) + dy, 0, std::max(0, height - h));
        // The rows move by what the panel really moved after clamping, not by dx and dy, or they
        // would drift away from their frame.
        const int mx = left - p.rect.left, my = top - p.rect.top;
        p.rect = RECT{left, top, left + w, top + h};
        for (RECT& r : p.rows) r = RECT{r.left + mx, r.top + my, r.right + mx, r.bottom + my};
    }
    window_.invalidate();
}

// Blocks until a choice or a cancel and returns the item's id, or 0 for a cancel or an empty root
// menu. done_ is not reset here, so a tracker serves for one run.
int MMenuTracker::track(int x, int y, bool alignRight, bool alignBottom) {
    trackers().push_back(this);
    MOverlayScope scope(this);
    alignRight_ = alignRight;
    alignBottom_ = alignBottom;
    open(0, x, y, alignRight, alignBottom);
    if (panels_.empty() || tree_.menu(0).items().empty()) return 0;
    window_.runModal([this] { return done_; });
    panels_.clear();
    window_.invalidate();
    return chosen_;
}

void MMenuTracker::finish(int id) {
    // The first result stands; a later cancel can't overwrite a choice already made.
    if (done_) return;
    done_ = true;
    chosen_ = id;
    window_.wake();
}

void MMenuTracker::step(int delta) {
    Panel& p = panels_.back();
    const auto& items = tree_.menu(p.menu).items();
    const int n = int(items.size());
    if (n == 0) return;
    int i = p.selected;
    for (int k = 0; k < n; ++k) {
        // With nothing selected, down starts at the first row and up at the last. Otherwise the
        // move wraps: with 4 rows, up from row 0 gives (0 - 1 + 4) % 4 = 3. The loop makes at most
        // n moves, so it ends even if all rows are separators.
        i = i < 0 ? (delta > 0 ? 0 : n - 1) : (i + delta + n) % n;
        if (!items[size_t(i)].separator) break;
    }
    p.selected = i;
    window_.invalidate();
}

void MMenuTracker::openSubmenu() {
    Panel& p = panels_.back();
    const auto& items = tree_.menu(p.menu).items();
    if (p.selected < 0 || p.selected >= int(items.size()) || !items[size_t(p.selected)].popup) return;
    // Copies, not references: open adds to panels_, which may move the panels and leave p
    // dangling.
    const RECT row = p.rows[size_t(p.selected)];
    const RECT parent = p.rect;
    const int sub = items[size_t(p.selected)].id;
    // The submenu overlaps its parent's frame by one pixel, and starting one above the row puts
    // its first row level with it.
    open(sub, parent.right - 1, row.top - 1, false, false);
    // Past the right edge it opens to the left of its parent instead.
    Panel& child = panels_.back();
    // open has already pushed the panel inside the window, so touching the right edge is the sign
    // that it may not have fitted. The menu test makes sure that open did add a panel.
    if (child.rect.right > window_.width() - 1 && parent.left > 0 && child.menu == sub) {
        const int w = child.rect.right - child.rect.left;
        // With a window 240 wide, a parent from 100 to 200 and w = 80, open leaves the child at
        // 160; dx is 21 - 160 = -139, so it spans 21 to 101 and again overlaps the parent by one
        // pixel.
        const int dx = std::max(0, int(parent.left) - w + 1) - child.rect.left;
        child.rect.left += dx;
        child.rect.right += dx;
        for (RECT& r : child.rows) r.left += dx, r.right += dx;
    }
}

void MMenuTracker::activateSelected() {
    Panel& p = panels_.back();
    const auto& items = tree_.menu(p.menu).items();
    if (p.selected < 0 || p.selected >= int(items.size())) return;
    const MOwnerDrawMenu::Item& it = items[size_t(p.selected)];
    if (it.popup) {
        openSubmenu();
        // The submenu is now the last panel, so this selects its first usable row. Opening by pen
        // leaves it without a selection.
        step(1);
    } else if (!it.separator) {
        finish(it.id);
    }
}

bool MMenuTracker::hitTest(int x, int y, int* panel, int* row) const {
    // Searches from the deepest panel, which is drawn over its parents. A point on the frame gives
    // row -1; a miss leaves both outputs unset.
    for (int i = int(panels_.size()) - 1; i >= 0; --i) {
        const Panel& p = panels_[size_t(i)];
        if (x < p.rect.left || x >= p.rect.right || y < p.rect.top || y >= p.rect.bottom) continue;
        *panel = i;
        *row = -1;
        for (size_t k = 0; k < p.rows.size(); ++k)
            if (y >= p.rows[k].top && y < p.rows[k].bottom) *row = int(k);
        return true;
    }
    return false;
}

void MMenuTracker::onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    using namespace platform;
    // Input may still arrive between finish and the end of the loop, and is dropped.
    if (done_ || panels_.empty()) return;
    const int x = pointParamX(lParam), y = pointParamY(lParam);
    switch (msg) {
    case WM_KEYDOWN:
        switch (int(wParam)) {
        case VK_UP: step(-1); break;
        case VK_DOWN: step(1); break;
        case VK_RIGHT: {
            const Panel& p = panels_.back();
            const auto& items = tree_.menu(p.menu).items();
            // The right key opens a submenu but does not choose a plain item.
            if (p.selected >= 0 && items[size_t(p.selected)].popup) activateSelected();
            break;
        }
        case VK_RETURN:
        case VK_KEY_5:
        case VK_SOFT_LEFT: activateSelected(); break;
        case VK_LEFT:
        case VK_ESCAPE:
        case VK_BACK:
        case VK_SOFT_RIGHT:
            // Goes back one level. At the root the left key does nothing, while the other three
            // cancel the menu.
            if (panels_.size() > 1) {
                panels_.pop_back();
                window_.invalidate();
            } else if (wParam != VK_LEFT) {
                finish(0);
            }
            break;
        default: break;
        }
        return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE: {
        int panel, row;
        if (!hitTest(x, y, &panel, &row)) {
            // A tap outside every open menu cancels.
            if (msg != WM_MOUSEMOVE) finish(0);
            penPanel_ = penRow_ = -1;
            return;
        }
        while (int(panels_.size()) > panel + 1) panels_.pop_back();
        Panel& p = panels_.back();
        // The frame and separators leave the selection as it was.
        if (row >= 0 && !tree_.menu(p.menu).items()[size_t(row)].separator && p.selected != row) {
            p.selected = row;
            if (tree_.menu(p.menu).items()[size_t(row)].popup) openSubmenu();
        }
        penPanel_ = panel;
        penRow_ = row;
        window_.invalidate();
        return;
    }
    case WM_LBUTTONUP: {
        int panel, row;
        // The release has to fall on the row of the latest press or move. As moves update that row
        // too, a pen slid from one item to another chooses the second.
        if (hitTest(x, y, &panel, &row) && panel == penPanel_ && row == penRow_ && row >= 0) {
            const MOwnerDrawMenu::Item& it = tree_.menu(panels_[size_t(panel)].menu).items()[size_t(row)];
            if (!it.popup && !it.separator) finish(it.id);
        }
        penPanel_ = penRow_ = -1;
        return;
    }
    default: return;
    }
}

void MMenuTracker::draw(MDrawer* d) {
    if (!d || done_) return;
    // Panels are laid out in window pixels, so they are drawn unscaled and the caller's zoom is
    // put back afterwards.
    const int zn = d->getZoomNum(), zd = d->getZoomDen();
    d->setZoom(100, 100);
    for (const Panel& p : panels_) {
        MOwnerDrawMenu& m = tree_.menu(p.menu);
        const uint32_t frame = opaque(menuColour(menu::kSeparatorPen));
        // Fills the whole panel in the frame colour; the rows then cover all but its one-pixel
        // border.
        d->fillRectColor(p.rect, frame);
        for (size_t i = 0; i < p.rows.size(); ++i) m.drawItem(d, int(i), p.rows[i], int(i) == p.selected, font_);
    }
    d->setZoom(zn, zd);
}
