/*
 * Copies item records into items the bar owns and takes a new change stamp after each one added.
 * Lookup runs in insertion order, so the first of two equal ids wins.
 */
#include "render/button_bar.h"

#include <atomic>

namespace {
std::atomic<int> g_changeCounter{0};
}

void MBtnBar::add(const MBtnItemRecord& r) {
    auto item = std::make_unique<MBtnItem>();
    item->text = r.text;
    item->second = r.second;
    item->id = r.id;
    item->image = r.image;
    item->kind = r.kind;
    items_.push_back(std::move(item));
    touch();
}

void MBtnBar::addItems(const MBtnItemRecord* records) {
    for (; records && records->text; ++records) add(*records);
}

const MBtnItem* MBtnBar::findById(int id) const {
    for (const auto& item : items_)
        if (item->id == id) return item.get();
    return nullptr;
}

void MBtnBar::touch() { stamp_ = ++g_changeCounter; }

// The text pointers handed out borrow the item's own strings, so use them before the item is
// changed or cleared.
bool MBtnBar::getDesc(const MBtnItem* item, MBtnItemRecord* out) const {
    if (!item || !out) return false;
    *out = MBtnItemRecord{item->text.GetString(), item->second.GetString(), item->id, item->image, item->kind};
    return true;
}
