// Display zones: the tree of rectangles everything in the window is drawn in.
//
// A zone owns a rectangle, draws itself into an MDrawer and is offered pen,
// timer, command and URL input. MZoneList holds child zones and fans events
// out: for input the first child that takes an event ends the round, while
// drawing goes from the last child to the first, so the first child ends up
// on top. MZoneView docks its children against its edges with MListLayouter
// and answers the rectangle left over. Children are owned by reference: a
// list takes over the caller's reference on addChild and releases what it
// still holds when cleared or destroyed. Event arguments that may carry
// pointers are pointer-sized.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "support/ref_data.h"

class MDrawer;
class IDisplayZone;

// Anything that can be placed by a layouter.
class ILayoutAble {
public:
    virtual ~ILayoutAble() = default;
    // The edges this item fixes for the items docked after it; -1 (or
    // anything <= 0) leaves an edge free.
    virtual void getLayoutHint(RECT* hint) { *hint = RECT{-1, -1, -1, -1}; }
    // Zone placement: the whole free rectangle; the item takes what it needs.
    virtual void setRect(const RECT* rect, int force) { (void)rect, (void)force; }
    // View placement: exactly this rectangle.
    virtual void moveTo(const RECT* rect) { (void)rect; }
    // -1 in a component: as large as the layouter gives.
    virtual SIZE* getPreferredSize(SIZE* out) {
        *out = SIZE{0, 0};
        return out;
    }
};

class ILayoutAbleList {
public:
    virtual ~ILayoutAbleList() = default;
    virtual int count() = 0;
    // 0 <= i < count().
    virtual ILayoutAble* at(int i) = 0;
};

// Who a zone reports to. A zone list is the listener of its children and
// passes their notices up to its own listener (in the end the window's).
class IZoneListener {
public:
    virtual ~IZoneListener() = default;
    virtual intptr_t onZoneNotify(IDisplayZone* zone, intptr_t arg) = 0;
};

// Reference counted (tovalib::MRefData): 1 at construction; the last
// release deletes the zone.
class IDisplayZone : public ILayoutAble, public tovalib::MRefData {
public:
    IDisplayZone() = default;

    const CString& getId() const { return id_; }
    void setId(const CString& id) { id_ = id; }

    virtual int addChild(IDisplayZone* child) {
        (void)child;
        return 0;
    }
    virtual int removeChild(IDisplayZone* child) {
        (void)child;
        return 0;
    }
    virtual intptr_t notifyListener(int ignored, intptr_t arg);
    virtual IZoneListener* getListener() { return listener_; }
    virtual void setListener(IZoneListener* l) { listener_ = l; }
    virtual IDisplayZone* findById(const char16_t* id) {
        (void)id;
        return nullptr;
    }
    virtual int reservedQuery1(int a, int b) {
        (void)a, (void)b;
        return 0;
    }
    virtual int reservedQuery2(int a, int b) {
        (void)a, (void)b;
        return 0;
    }
    virtual RECT* getRect() = 0;
    virtual void draw(MDrawer* drawer, const RECT* clip) = 0;
    virtual int reservedHook() { return 0; }
    virtual int onTimer(intptr_t id, intptr_t arg, void* owner, intptr_t extra) {
        (void)id, (void)arg, (void)owner, (void)extra;
        return 0;
    }
    // A plain zone takes a pen point that lies inside its rectangle.
    virtual int onPenDown(const POINT* pt, int extra);
    virtual int onPenUp(const POINT* pt, int extra);
    virtual int onPenMove(const POINT* pt, int extra);
    virtual intptr_t onCommand(int id, intptr_t arg, intptr_t extra) {
        (void)id, (void)arg, (void)extra;
        return -1;
    }
    virtual intptr_t onUrl(const char16_t* url, int source) {
        (void)url, (void)source;
        return -1;
    }

protected:
    ~IDisplayZone() override = default;

private:
    CString id_;
    IZoneListener* listener_ = nullptr;
};

class MZoneList : public IDisplayZone, public ILayoutAbleList, public IZoneListener {
public:
    MZoneList() = default;
    ~MZoneList() override;

    int count() override { return int(children_.size()); }
    ILayoutAble* at(int i) override { return children_[size_t(i)]; }
    IDisplayZone* child(int i) const { return children_[size_t(i)]; }

    void setRect(const RECT* rect, int force) override;
    int addChild(IDisplayZone* child) override;
    int removeChild(IDisplayZone* child) override;
    IDisplayZone* findById(const char16_t* id) override;
    void draw(MDrawer* drawer, const RECT* clip) override;
    int onTimer(intptr_t id, intptr_t arg, void* owner, intptr_t extra) override;
    int onPenDown(const POINT* pt, int extra) override;
    int onPenUp(const POINT* pt, int extra) override;
    int onPenMove(const POINT* pt, int extra) override;
    int reservedQuery1(int a, int b) override;
    int reservedQuery2(int a, int b) override;
    intptr_t onCommand(int id, intptr_t arg, intptr_t extra) override;
    intptr_t onUrl(const char16_t* url, int source) override;
    RECT* getRect() override { return &rect_; }

    intptr_t onZoneNotify(IDisplayZone* zone, intptr_t arg) override;
    // Releases and removes every child.
    void clearChildren();

protected:
    std::vector<IDisplayZone*> children_;
    RECT rect_;
};

class MZoneView : public MZoneList {
public:
    MZoneView() = default;
    explicit MZoneView(const RECT& rect) : outer_(rect), inner_(rect) {}

    int addChild(IDisplayZone* child) override;
    void setRect(const RECT* rect, int force) override;
    RECT* getRect() override { return &inner_; }
    const RECT& getOuterRect() const { return outer_; }
    bool isDirty() const { return dirty_ != 0; }
    // Releases every child, marks the view for layout and lays out again.
    void clear();

protected:
    uint8_t dirty_ = 1;
    RECT outer_;
    RECT inner_;
};

// ---- layouters: short-lived values over a list, built for one run ----

class MBaseListLayouter : public ILayoutAbleList {
public:
    explicit MBaseListLayouter(ILayoutAbleList* list) : list_(list) {}
    int count() override { return list_ ? list_->count() : 0; }
    ILayoutAble* at(int i) override { return list_->at(i); }

protected:
    ILayoutAbleList* list_;
};

// Docking: each item gets the rectangle its predecessors' hints leave free.
class MListLayouter : public MBaseListLayouter {
public:
    using MBaseListLayouter::MBaseListLayouter;
    RECT* layout(RECT* rest, const RECT* rect);
    // The free rectangle for item n.
    RECT freeRectFor(int n);

private:
    RECT work_;
};

// Items in a row or a column, by Mode.
class MMidLayoutOuter : public MBaseListLayouter {
public:
    enum Mode {
        kColumn = 0,        // a vertical stack, centred
        kSpreadRow = 5,     // a row, the free width between the items
        kStretchedRow = 7,  // a row, the free width shared out to the items
    };
    explicit MMidLayoutOuter(ILayoutAbleList* list, int mode = kSpreadRow, int gap = 0, int margin = 0, int limit = -1)
        : MBaseListLayouter(list), mode_(mode), gap_(gap), margin_(margin), limit_(limit) {}
    void layout(const RECT* rect);

private:
    int mode_, gap_, margin_, limit_;
};

// Two items, inset from the left and the right.
class MTwoLayouter : public MBaseListLayouter {
public:
    using MBaseListLayouter::MBaseListLayouter;
    void layout(const RECT* rect);
};

// Left, right, then the middle between them.
class MLRMLayouter : public MBaseListLayouter {
public:
    using MBaseListLayouter::MBaseListLayouter;
    void layout(const RECT* rect);
};

// Full-width rows, top to bottom.
class MFullVerLayouter : public MBaseListLayouter {
public:
    using MBaseListLayouter::MBaseListLayouter;
    void layout(const RECT* rect);
};
