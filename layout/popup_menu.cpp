/*
 * Keeps a menu's items and turns a choice into a posted command or address. The add calls and
 * assign go through append, which hands out the menu ids. A choice comes back through
 * executeCommand, which finds the item's index by id and passes it to executeAt, and that to
 * MPopupMenuItem::execute.
 */
#include "layout/popup_menu.h"

#include "support/shell_services.h"

int MPopupMenuItem::execute(const MPopupMenuItem* item) {
    if (!item) return 0;
    if (item->command > 0) {
        IUIApp::instance().postCommand(item->command, 0, nullptr);
        return 1;
    }
    if (!item->url.IsEmpty()) {
        IUIApp::instance().postOpenUrl(item->url, nullptr);
        return 1;
    }
    return 0;
}

MPopupMenu::MPopupMenu(const MPopupMenu& other) { *this = other; }

MPopupMenu& MPopupMenu::operator=(const MPopupMenu& other) {
    if (this == &other) return *this;
    items_.clear();
    items_.reserve(other.items_.size());
    for (const auto& item : other.items_) items_.push_back(std::make_unique<MPopupMenuItem>(*item));
    // The counter is copied too, so an item appended to the copy cannot repeat an id that the
    // copied items hold.
    nextId_ = other.nextId_;
    word0 = other.word0;
    word1 = other.word1;
    return *this;
}

int MPopupMenu::append(const CString& label, const CString& url, int command, uint32_t flags) {
    auto item = std::make_unique<MPopupMenuItem>();
    item->label = label;
    item->url = url;
    item->command = command;
    // Incremented before use, so the first item gets 0xF002. clear() leaves the counter alone, so
    // ids go on rising after it.
    item->menuId = ++nextId_;
    item->flags = flags;
    items_.push_back(std::move(item));
    return int(items_.size()) - 1;
}

int MPopupMenu::addItem(const CString& label, const CString& url, uint32_t flags) {
    return append(label, url, kNoCommand, flags);
}

int MPopupMenu::addSubmenu(const CString& label, const CString& text, uint32_t flags) {
    return append(label, text, kNoCommand, flags);
}

int MPopupMenu::addCommand(const CString& label, int command, uint32_t flags) {
    return append(label, CString(), command, flags);
}

void MPopupMenu::assign(const MPopupMenuRow* rows) {
    for (; rows && rows->label; ++rows) {
        // A row with both an address and a command keeps only the address.
        if (rows->url)
            append(rows->label, rows->url, kNoCommand, 0);
        else
            append(rows->label, CString(), rows->command, 0);
    }
}

const MPopupMenuItem* MPopupMenu::getItem(int i) const {
    return i >= 0 && i < int(items_.size()) ? items_[size_t(i)].get() : nullptr;
}

int MPopupMenu::executeAt(int i) const {
    const MPopupMenuItem* item = getItem(i);
    if (!item) return -1;
    int r = MPopupMenuItem::execute(item);
    // The 0 becomes 1, leaving -1 to mean that no item was found.
    return r == 0 ? 1 : r;
}

int MPopupMenu::executeCommand(int id) const {
    if (id == -1) return -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->menuId == uint32_t(id)) return executeAt(int(i));
    return -1;
}
