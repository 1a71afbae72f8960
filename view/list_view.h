// Scrolling list views: a container whose widgets are full-width rows,
// scrolled by pen drags, by a flick that goes on after the pen lifts (timer
// 121, every 50 ms, stopping at either end), and by the up and down keys,
// which move the selection over the enabled rows and wrap around.
//
// The window list is such a list sliding up above the soft-key bar: one row
// per open window (two or more), "%d.%s" of its number and title, with a
// close square at the right and the current-window mark at the left, and a
// last row "New window". The list takes what it knows of the windows from
// the view services. UI thread only.
#pragma once

#include <cstdint>

#include "support/shell_services.h"
#include "view/container_view.h"
#include "view/drag_tracker.h"

class MListView : public MContainerView {
public:
    static constexpr int kTimerFlickMs = 50;

    MListView();

    void layoutContent(const RECT* content) override;
    void setClientRect(const RECT* r) override;
    bool onPenDown(const POINT* pt) override;
    bool onPenMove(const POINT* pt) override;
    bool onPenUp(const POINT* pt) override;
    intptr_t onCommand(int id, intptr_t arg) override;
    // The flick's tick; 0 when it ended.
    int onFlickTick();

    const DragTracker& tracker() const { return tracker_; }
    const FlickVelocity& flick() const { return flick_; }
    // Moves the selection one enabled row up or down, wrapping.
    void moveSelection(bool down);

protected:
    ~MListView() override;
    // Makes widget i visible after a key move.
    void scrollIntoView(int i, bool down);
    // The view goes away (a tap outside it).
    virtual void hide();

    DragTracker tracker_;
    FlickVelocity flick_;

private:
    struct Ticker : ITimerListener {
        explicit Ticker(MListView* v) : view(v) {}
        int onTimer(int, intptr_t) override { return view->onFlickTick(); }
        MListView* view;
    };
    Ticker ticker_{this};
};

class MWindowListView;

// One window's row.
class MWindowListItem : public MBarWidget {
public:
    MWindowListItem(MWindowListView* owner, const CString& caption, int index, bool current);

    void moveTo(const RECT* rect) override;
    SIZE* getPreferredSize(SIZE* out) override;
    void draw(MDrawer* drawer, bool active) override;
    bool onPenDown(const POINT* pt) override;
    bool onPenMove(const POINT* pt) override;
    bool onPenUp(const POINT* pt) override;
    bool onPenLeave() override;
    void setPressed(uint8_t p) override;

    int windowIndex() const { return index_; }
    bool current() const { return current_ != 0; }
    const RECT& closeSquare() const { return close_; }
    const RECT& markSquare() const { return mark_; }

protected:
    ~MWindowListItem() override = default;

private:
    MWindowListView* owner_;
    uint8_t current_ = 0, closePress_ = 0, rowPress_ = 0;
    RECT close_{0, 0, 0, 0}, mark_{0, 0, 0, 0};
    int index_;
};

// The "New window" row.
class MWindowListWidget : public MBarWidget {
public:
    MWindowListWidget();
    void updateFont() override;
    void draw(MDrawer* drawer, bool active) override;

protected:
    ~MWindowListWidget() override = default;
};

class MWindowListView : public MListView {
public:
    MWindowListView();

    void setRect(const RECT* rect, int force) override;
    void setState(uint8_t s) override;
    bool onPenDown(const POINT* pt) override;
    intptr_t onCommand(int id, intptr_t arg) override;

    // The soft-key bar whose window button shows the list's state (one
    // reference held).
    void setSoftKeyBar(MContainerView* bar);
    void rebuild();
    void loadImages();
    int panelHeight() const { return panelHeight_; }
    MImage* closeMark() const { return close_.get(); }
    MImage* closePressedMark() const { return closePressed_.get(); }
    MImage* currentMark() const { return currentMark_.get(); }

protected:
    ~MWindowListView() override;
    void hide() override { setState(0); }

private:
    std::unique_ptr<MImage> close_, closePressed_, currentMark_;
    int panelHeight_ = 0;
    MContainerView* softKeyBar_ = nullptr;
};
