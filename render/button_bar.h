// MBtnBar: the button-bar model. A page or the shell's tool-bar state
// describes bar items here, and the bars that show them read the items and
// notice changes by the change stamp. One change counter is shared by every
// bar, so a stamp never repeats across bars.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cstring.h"

// The five values of a bar item: text, second text or address, command id
// (-1 none), interface image index (-1 none) and kind.
struct MBtnItemRecord {
    const char16_t* text;
    const char16_t* second;
    int32_t id;
    int32_t image;
    int32_t kind;
};

struct MBtnItem {
    CString text, second;
    int32_t id = -1, image = -1, kind = 0;
};

class MBtnBar {
public:
    // A copy of the record; raises the change stamp.
    void add(const MBtnItemRecord& record);
    // Adds each record up to the first whose text is null.
    void addItems(const MBtnItemRecord* records);
    const MBtnItem* findById(int id) const;
    void touch();
    bool getDesc(const MBtnItem* item, MBtnItemRecord* out) const;
    void clear() { items_.clear(); }

    int count() const { return int(items_.size()); }
    const MBtnItem* at(int i) const { return i >= 0 && i < count() ? items_[size_t(i)].get() : nullptr; }
    int changeStamp() const { return stamp_; }

private:
    std::vector<std::unique_ptr<MBtnItem>> items_;
    int stamp_ = 0;
};
