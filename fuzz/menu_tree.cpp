// Arbitrary labels (dots, empty segments, deep paths, line breaks, any
// UTF-16 unit) made into a menu model and then into nested menus: every
// item lands in exactly one menu or is dropped with a detached path, every
// popup item names a menu of the tree, and measuring each item is bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fixed_fonts.h"
#include "layout/popup_menu.h"
#include "view/popup_menu_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MPopupMenu model;
    std::u16string label;
    for (size_t i = 0; i + 1 < size && model.getCount() < 200; i += 2) {
        const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
        if (unit == 0xFFFF) {
            model.addCommand(CString(label), int(label.size()) % 3 == 0 ? 0 : int(label.size()), label.size() & 8);
            label.clear();
        } else {
            // Bias towards dots and short segments.
            label += (unit & 0xF000) == 0xF000 ? u'.' : unit;
        }
    }
    if (!label.empty()) model.addItem(CString(label), CString(u"ext:x"));
    MMenuTree tree;
    tree.build(model);
    if (tree.menuCount() < 1 || tree.nodes().empty() || tree.nodes()[0].menu != 0) abort();
    size_t items = 0;
    MFont* font = MFontCache::getFont(10, 0);
    for (int m = 0; m < tree.menuCount(); ++m) {
        MOwnerDrawMenu& menu = tree.menu(m);
        for (int i = 0; i < int(menu.items().size()); ++i) {
            const MOwnerDrawMenu::Item& it = menu.items()[size_t(i)];
            if (it.popup && (it.id <= 0 || it.id >= tree.menuCount())) abort();
            if (!it.popup) ++items;
            const SIZE s = menu.measureItem(i, font);
            if (s.cx < 0 || s.cy < 0) abort();
        }
    }
    if (items > size_t(model.getCount())) abort();
    return 0;
}
