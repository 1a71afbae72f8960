// The search boxes' own controls.
//
//  MSearchEngineControl  one engine of a radio-like selector: its icon and
//                        name on the skin's row pair (focused or not), an
//                        inner box in the pressed pair while it is the
//                        chosen one, and border lines by mask bit (0x100
//                        left, 0x1 top, 0x1000 right, 0x10 bottom).
//                        Activating it makes it the group's chosen one and
//                        opens "ext:script:SearchEngineChange:" + its key.
//  MoreResultsItem       the "Search more resources" row that ends a list
//                        of results: the row's icon, then a framed button
//                        box with the text.
//
// UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "pages/block_controls.h"

class MSearchEngineControl : public MControl {
public:
    // The siblings of one selector; the last member to go deletes it.
    struct Group {
        std::vector<MSearchEngineControl*> members;
    };
    // Layout values: left margin, top margin, bottom margin, gap between
    // icon and text, text inset.
    static constexpr int kLeft = 6, kTop = 4, kBottom = 0, kGap = 4, kTextInset = 6;
    static constexpr uint32_t kBorderLeft = 0x100, kBorderTop = 0x1, kBorderRight = 0x1000, kBorderBottom = 0x10;

    // Joins `group` (null: a group of its own); the icon is made from the
    // bytes when they decode.
    MSearchEngineControl(bool selected, const CString& text, const CString& key, MFont* font,
                         std::shared_ptr<Group> group, const uint8_t* icon = nullptr, int iconSize = 0);
    ~MSearchEngineControl() override;

    void activate(MZoneListener* sink, intptr_t argument) override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override { return SIZE{width, height}; }
    std::u16string_view getValueText() const override { return text.view(); }

    bool selected = false;
    uint32_t borderMask = kBorderLeft | kBorderRight | kBorderBottom;
    CString text;
    CString key;
    MFont* font = nullptr;
    int width = -1;
    int height = 0;
    std::unique_ptr<MImage> icon;

private:
    std::shared_ptr<Group> group_;
};

class MoreResultsItem : public MBlockControl {
public:
    static constexpr const char16_t* kText = u"Search more resources";
    MoreResultsItem();
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override { return SIZE{0, height + 4}; }
    std::u16string_view getValueText() const override { return label_.view(); }

    uint32_t created = 0;

private:
    CString label_ = kText;
};
