// MPopupMenu: the model of a menu that a page, a context menu or a soft key
// describes. Each item either sends a command or opens an address (often an
// "ext:script:" address of the page); every item gets a menu id from the
// model's own counter, so a shown menu reports the choice back by id.
//
// The model lives with the page (a page carries the menu its typesetter
// assembled); showing it is the shell's business. Running an item posts to
// the UI thread through IUIApp, so it is safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cstring.h"

// Item flags, passed through to the menu that shows the item.
inline constexpr uint32_t kMenuItemChecked = 0x8;
inline constexpr uint32_t kMenuItemSubmenu = 0x10;
// The command of an item that sends none: a separator, a submenu's row, a
// row that opens an address.
inline constexpr int32_t kNoCommand = -1;

struct MPopupMenuItem {
    CString label;
    CString url;  // empty when the item sends a command; the second text of a submenu item
    int32_t command = kNoCommand;
    uint32_t menuId = 0;
    uint32_t flags = 0;

    // A command above 0 is posted (1); else a non-empty address is posted
    // for the current window (1); else 0.
    static int execute(const MPopupMenuItem* item);
};

// One row of MPopupMenu::assign; a row whose label is null ends the array.
struct MPopupMenuRow {
    const char16_t* label;
    const char16_t* url;  // null: the row sends `command`
    int32_t command;
};

class MPopupMenu {
public:
    static constexpr uint32_t kFirstMenuId = 0xF001;  // the counter's start; the first item gets one more

    MPopupMenu() = default;
    // A copy owns copies of the items (a shown menu keeps one, so a model
    // rebuilt while it is open leaves it whole).
    MPopupMenu(const MPopupMenu& other);
    MPopupMenu& operator=(const MPopupMenu& other);

    int addItem(const CString& label, const CString& url, uint32_t flags = 0);
    int addSubmenu(const CString& label, const CString& text, uint32_t flags = kMenuItemSubmenu);
    int addCommand(const CString& label, int command, uint32_t flags = 0);
    // Appends each row up to the first with a null label; a null array adds nothing.
    void assign(const MPopupMenuRow* rows);

    int getCount() const { return int(items_.size()); }
    // Null when out of range.
    const MPopupMenuItem* getItem(int i) const;
    void clear() { items_.clear(); }

    // -1 for an index out of range; else as MPopupMenuItem::execute, except
    // that an item with neither command nor address answers 1.
    int executeAt(int i) const;
    // Runs the first item with that menu id; -1 when none has it or id is -1.
    int executeCommand(int id) const;

    int32_t word0 = 0, word1 = 0;

private:
    int append(const CString& label, const CString& url, int command, uint32_t flags);
    uint32_t nextId_ = kFirstMenuId;
    std::vector<std::unique_ptr<MPopupMenuItem>> items_;
};
