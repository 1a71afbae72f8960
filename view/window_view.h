// Window views: the rectangular pieces of browser chrome (URL bar, title
// bar, soft-key bar, lists, menus) that paint themselves into an off-screen
// drawer of their own and are copied onto the screen drawer when shown.
//
// A view is placed by a layouter (docked against an edge, or moved to an
// exact rectangle). Its content may be taller than its rectangle; it then
// scrolls vertically. Subclasses paint in content coordinates from (0, 0):
// while paint runs the view rectangle is moved to the origin. A view
// repaints its image when it is dirty, when its size changed, or when the
// process-wide view generation moved on (the skin changed). Reference
// counted, 1 at construction. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "render/display_zone.h"
#include "support/ref_data.h"

class MDrawer;

// GDI colour word (red in the low byte) of an 0xAARRGGBB colour.
constexpr uint32_t MakeColorRef(uint32_t c) {
    return ((c >> 16) & 0xFFu) | (c & 0xFF00u) | ((c & 0xFFu) << 16) | (c & 0xFF000000u);
}

class MWindowView : public ILayoutAble, public tovalib::MRefData {
public:
    enum Dock { kTop = 0, kLeft = 1, kRight = 2, kBottom = 3, kFill = 4 };

    MWindowView();

    // ILayoutAble.
    void getLayoutHint(RECT* hint) override;
    void setRect(const RECT* rect, int force) override { (void)rect, (void)force; }
    void moveTo(const RECT* rect) override;
    SIZE* getPreferredSize(SIZE* out) override {
        *out = SIZE{0, 0};
        return out;
    }

    virtual void layoutContent(const RECT* content) { (void)content; }
    virtual void relayout();
    virtual void setClientRect(const RECT* r);
    virtual int getDockSide() { return dock_; }
    virtual const CString& name() { return name_; }
    virtual void setName(const char16_t* s) { name_ = s ? CString(s) : CString(); }
    virtual bool hasName(const char16_t* s) { return s && name_ == CString(s); }
    virtual bool isShown(int a, int b) { return visible_ && state(a, b) != 0; }
    virtual void setVisible(bool v);
    virtual int state(int a, int b) {
        (void)a, (void)b;
        return state_;
    }
    virtual void setState(uint8_t s) { state_ = s; }
    virtual void drawBackground(MDrawer* target) { (void)target; }
    virtual void paint(MDrawer* own) { (void)own; }
    virtual void show(MDrawer* target);
    virtual void repaintNow();
    virtual bool onPenDown(const POINT* pt) { return inView(pt); }
    virtual bool onPenUp(const POINT* pt) { return inView(pt); }
    virtual bool onPenMove(const POINT* pt) { return inView(pt); }
    // The argument is pointer-sized: some commands carry records.
    virtual intptr_t onCommand(int id, intptr_t arg) {
        (void)id, (void)arg;
        return -1;
    }
    virtual int onUrl(const char16_t* url, int source) {
        (void)url, (void)source;
        return -1;
    }
    virtual int onTimer(intptr_t id, intptr_t arg) {
        (void)id, (void)arg;
        return 0;
    }
    virtual void contentToScreen(POINT* out, const POINT* p);
    virtual void contentToScreenRect(RECT* out, const RECT* r);
    virtual void screenToContent(POINT* out, const POINT* p);
    virtual void screenToContentRect(RECT* out, const RECT* r);

    // now: repaint the image and put it on the screen at once; else mark
    // the view dirty and ask for a later repaint of the window (once).
    void invalidate(bool now);
    void setDirty() { needsLayout_ = 1; }
    const RECT& getContentRect() const { return content_; }
    void setContentRect(const RECT* r) { content_ = *r; }
    // Clamps into the content; true when content lies both above and below.
    bool setScrollY(int y);
    int scrollX() const { return scrollX_; }
    int scrollY() const { return scrollY_; }
    const RECT& viewRect() const { return view_; }
    void setDockSide(int side) { dock_ = side; }
    bool isVisible() const { return visible_ != 0; }
    bool isDirty() const { return dirty_ != 0; }
    MDrawer* ownDrawer() const { return drawer_.get(); }

    // The process-wide view generation: raising it makes every view repaint
    // its image at its next show.
    static int generation();
    static void raiseGeneration();

protected:
    ~MWindowView() override;
    bool inView(const POINT* p) const;
    // Makes the own drawer fit the content and repaints the image when
    // needed.
    void bringUpToDate();

    int paintGeneration_ = 0;
    RECT content_{0, 0, 0, 0};
    int scrollX_ = 0, scrollY_ = 0;
    RECT view_{0, 0, 0, 0};
    uint8_t needsLayout_ = 0;
    int dock_ = kFill;
    CString name_;
    uint8_t state_ = 1;
    uint8_t visible_ = 0;
    uint8_t dirty_ = 1;
    std::unique_ptr<MDrawer> drawer_;
};
