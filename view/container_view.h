// Container views: window views that hold a row or a column of bar
// widgets (tool bars, soft-key bars, the URL bar, lists).
//
// A container is as thick as its thickest widget (never under 18 pixels),
// lays its widgets out by its dock side (a top or bottom bar stretches
// them in a row, each at most a fifth of the bar wide; a side bar stacks
// them; a filling view spreads them), tracks the widget under a pressed
// pen (sliding off it and lifting activates nothing), and can be filled
// from item records (cmd::kSetBarItems). The URL bar is a container of an edit
// field and an optional go button that opens the typed text. UI thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cstring.h"
#include "view/bar_widget.h"
#include "view/window_view.h"

// One item of a bar: command id -1 for none, image index -1 for none;
// kind 2 shows no image even with an index, kind 4 a disabled widget.
struct MBarItemRecord {
    const char16_t* text = nullptr;
    const char16_t* secondText = nullptr;  // an address, or a second caption
    intptr_t id = -1;
    intptr_t image = -1;
    intptr_t kind = 0;
};

// The argument of cmd::kSetBarItems: the records and their count.
struct MBarItems {
    const MBarItemRecord* records = nullptr;
    int count = 0;
};

// A text and image list of the server parameter store's kind.
struct MBarListEntry {
    CString text;
    CString secondText;
    std::vector<uint8_t> image;  // encoded bytes; empty for none
};

class MContainerView : public MWindowView, public ILayoutAbleList {
public:
    static constexpr int kMinSize = 18;
    static constexpr uint32_t kListKeyColour = 0xD6D6F7;

    MContainerView();

    // ILayoutAbleList over the widgets.
    int count() override { return int(widgets_.size()); }
    ILayoutAble* at(int i) override { return widgets_[size_t(i)]; }

    // MWindowView.
    void setRect(const RECT* rect, int force) override;
    SIZE* getPreferredSize(SIZE* out) override;
    void layoutContent(const RECT* content) override;
    void paint(MDrawer* own) override;
    void drawBackground(MDrawer* target) override;
    bool onPenDown(const POINT* pt) override;
    bool onPenMove(const POINT* pt) override;
    bool onPenUp(const POINT* pt) override;
    // cmd::kSetBarItems sets the items from its records.
    intptr_t onCommand(int id, intptr_t arg) override;

    virtual void onItemsChanged() {}
    virtual MBarWidget* createItem(const MBarItemRecord* record);
    // The entries with their images (keyed 0xD6D6F7); the one whose text is
    // `selected` is shown pressed. An empty list changes nothing (0).
    virtual int setItemsFromList(const std::vector<MBarListEntry>& list, const char16_t* selected);
    virtual int setItems(const MBarItems* items);
    // True when the container handled the click itself.
    virtual bool onItemClicked(MBarWidget* widget) {
        (void)widget;
        return false;
    }
    virtual void measure();

    MBarWidget* getChild(int i) const;
    int getChildCount() const { return int(widgets_.size()); }
    int getSelectedIndex() const;
    void setSelected(int i, uint8_t s);
    void clearSelection();
    // Puts the widget at i (taking the caller's reference); answers the one
    // it replaces, whose reference goes to the caller.
    MBarWidget* replaceChild(int i, MBarWidget* widget);
    // The first widget with that text (when given), or with that command id
    // (when not -1); -1 when none.
    int findChild(const char16_t* text, int id) const;
    // The widget under a screen point becomes the only selected one.
    void selectChildAtPoint(const POINT* pt);
    void releaseChildren();
    // Takes over the caller's reference.
    void addChild(MBarWidget* widget);
    // The widget whose rectangle holds a screen point, or -1.
    int widgetAt(const POINT* screen);
    MBarWidget* pressedWidget() const { return pressed_; }
    void setInteractive(bool on) { interactive_ = on ? 1 : 0; }
    // Lays out and repaints after the widget list changed.
    void itemsChanged();

protected:
    ~MContainerView() override;

    int prefW_ = kMinSize, prefH_ = kMinSize;
    uint8_t interactive_ = 1;
    uint32_t penDownTick_ = 0;
    MBarWidget* pressed_ = nullptr;
    std::vector<MBarWidget*> widgets_;
};

// The address bar: an edit field and, with a caption, a go button.
class MUrlBarView : public MContainerView {
public:
    // fontSize -1: the default font size + 16 on screen classes 1 and 3,
    // + 12 otherwise.
    MUrlBarView(const char16_t* buttonCaption, int fontSize, int editStyle);

    void setText(const char16_t* text);
    CString getText() const;
    MBarEditWidget* edit() const { return edit_; }
    MBarWidget* goButton() const { return go_; }

    bool onItemClicked(MBarWidget* widget) override;
    bool onPenUp(const POINT* pt) override;
    intptr_t onCommand(int id, intptr_t arg) override;

    // What a typed text opens: itself when it begins with "ext:", else the
    // guess mode in front of it.
    static CString addressFor(const CString& typed);

protected:
    ~MUrlBarView() override = default;

private:
    MBarEditWidget* edit_ = nullptr;
    MBarWidget* go_ = nullptr;
};
