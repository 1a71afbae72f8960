// View engines: the zones that show a window's current page.
//
// An engine paints the page through a drawer, turns pen and key input into
// scrolling, focus moves and activation, and runs the timers of animated
// content (105) and of flicks (108). IViewEngine is the common base with the
// plain full paint of a page; the markup-page engine derives from it. A
// window makes its engines once and re-points them at pages with setPage,
// which only stores two pointers, so it may run on every paint. An engine
// never owns its page nor its page source.
//
// The engine reaches its window through IViewPageSource (the window's page
// host implements it) and the application through IViewServices, which the
// shell registers at start-up; the built-in services suit tests and a
// shell-less run. UI thread only.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "render/display_zone.h"
#include "support/shell_services.h"

class MBrush;
class MDrawer;
class MFont;
class MResource;
class MZVPage;
struct MPaintRecord;
class MZoneListener;

// The load-progress figures of a window that its progress strip advances.
struct MLoadProgress {
    int phase = 0;  // 0 connecting, 1 receiving, 2 finishing
    int percent = 0;
    uint32_t percentTick = 0;  // the last percent step
    int offset = 0;            // the pattern's offset in pixels
    uint32_t patternTick = 0;  // the last pattern step
};

// What an engine asks of the window whose page it shows.
class IViewPageSource {
public:
    virtual ~IViewPageSource() = default;
    // The page the window shows now, or null.
    virtual MZVPage* currentPage() = 0;
    // The window's sink: controls act through it, commands go to it, and
    // repaints are asked of it (notifyBusy). Null: the application's.
    virtual MZoneListener* pageSink() = 0;
    // Non-zero while the window loads a page.
    virtual int isLoading() { return 0; }
    // The window's inner rectangle; null when it has none to clip to.
    virtual const RECT* windowRect() { return nullptr; }
    // While the window loads: its progress figures (true); and storing
    // them back after the strip advanced them.
    virtual bool loadProgress(MLoadProgress* out) {
        (void)out;
        return false;
    }
    virtual void storeLoadProgress(const MLoadProgress& p) { (void)p; }
};

// The chrome's settings (the settings record's fields the views read).
struct ChromeSettings {
    bool hideScrollBars = false;            // overlay thumbs in place of docked bars
    bool menuBar = true;                    // the bottom bar is shown
    bool toolBar = false;                   // the tool bar is shown (full screen off)
    bool windowBar = true;                  // window tabs are shown
    bool inputPanel = false;                // an input panel hides the bottom bar
    bool customSoftKeys = false;            // the user has pressed a soft key once
    int leftSoftKey = 0, rightSoftKey = 1;  // rows of the soft-key table
};

// The application's values and services the engines use.
class IViewServices {
public:
    virtual ~IViewServices() = default;

    // Client width of the view (the drag threshold is a tenth of it).
    virtual int clientWidth();
    // On: pen drags scroll the page; off: pen drags select text.
    virtual bool dragMode() { return true; }
    // Page up and down in four painted steps.
    virtual bool smoothScroll() { return false; }
    // Drag speed multiplier, 1 to 5 (anything else reads as 1).
    virtual int dragMultiplier() { return 1; }
    virtual int pageFontSize();
    virtual int defaultFontSize();
    // The text the find bar highlights on the page; empty: none.
    virtual CString highlightText() { return CString(); }
    // The brush of a page without a background of its own; null: white.
    virtual const MBrush* defaultPageBrush() { return nullptr; }
    // The skin forces its page brush over the pages' own backgrounds.
    virtual bool forceBackground() { return false; }

    // The tick the chrome times itself by (ms, wrapping): the UI loop's clock.
    virtual uint32_t tickCount();
    // Screen class (0-3) and the scroll-bar width (0: the platform has none).
    virtual int screenClass() { return 0; }
    virtual int scrollBarWidth() { return 15; }
    virtual ChromeSettings chromeSettings() { return ChromeSettings(); }
    // Sets the custom-soft-keys flag and saves the settings.
    virtual void markCustomSoftKeys() {}
    // The application's default and bold fonts.
    virtual MFont* defaultFont();
    virtual MFont* boldFont();
    // The browser windows: how many, which is current, their titles, and
    // whether one loads.
    virtual int windowCount() { return 1; }
    virtual int currentWindowIndex() { return 0; }
    virtual CString windowTitle(int i) {
        (void)i;
        return CString();
    }
    virtual bool windowLoading(int i) {
        (void)i;
        return false;
    }
    // The right soft key's caption for the current window's state, when it
    // changed since it was last asked (false: nothing to change).
    virtual bool softKeyCaption(CString* out) {
        (void)out;
        return false;
    }
    // The current page is scrolled to its top; the page gets (true) or gives
    // up (false) the keyboard focus to the title bar's tabs.
    virtual bool pageAtTop() { return true; }
    virtual void pageTakesFocus(bool on) { (void)on; }
    // The current page carries the overlay flag (it covers the bars).
    virtual bool pageOverlay() { return false; }
    // The pen is no longer captured by anyone (a list closed under it).
    virtual void clearInputState() {}
    // Records an address the user typed in the typed-address history.
    virtual void addTypedUrl(const CString& text) { (void)text; }
    // The current window's load status text and percent; false while it
    // does not load.
    virtual bool loadStatus(CString* text, int* percent) {
        (void)text, (void)percent;
        return false;
    }

    // The application's screen drawer, and putting a rectangle of it on the
    // screen (null: the whole of it). No screen: null, and nothing shown.
    virtual MDrawer* screenDrawer() { return nullptr; }
    virtual void present(const RECT* rect) { (void)rect; }
    // Repaint the window at once (now) or later.
    virtual void repaint(bool now) { IUIApp::instance().repaint(now); }

    // The horizontal page slide: its target offset (0: none running), and
    // the drag position recorded while a vertical drag runs (0: none).
    virtual int slideTarget() { return 0; }
    virtual void setSlideTarget(int offset) { (void)offset; }
    virtual void setSlideClip(const RECT* rect) { (void)rect; }
    virtual int dragPosition() { return recordedDrag_; }
    virtual void setDragPosition(int y) { recordedDrag_ = y; }

    // The registered services, or the built-in ones. registerServices(nullptr)
    // goes back to the built-in ones.
    static IViewServices& instance();
    static void registerServices(IViewServices* services);

private:
    int recordedDrag_ = 0;
};

class IViewEngine : public MZoneView {
public:
    // Engine modes: markup pages, server pages, the overview, script pages.
    enum Mode { kMarkup = 0, kServer = 1, kOverview = 2, kScript = 3 };
    static constexpr int kTimerAnimate = 105;
    static constexpr int kTimerFlick = 108;
    // The rest of a layout that laid out the screen first (MZVPage::layoutForRect).
    static constexpr int kTimerLayout = 109;

    IViewEngine();

    // Stores the source and caches its current page.
    void setPage(IViewPageSource* source);
    // A source that goes: an engine still showing it lets it go and stops
    // its timers (the engines outlive every window).
    void forgetSource(IViewPageSource* source);
    IViewPageSource* pageSource() const { return source_; }
    MZVPage* page() const { return page_; }

    // Visible rectangle of the page in page coordinates.
    virtual void getVisibleRect(RECT* out, MZVPage* page);
    // Marks every tile of the shared tile grid empty.
    virtual void invalidateTiles();
    // Timer ids 105, 108 and 109; 0 stops the timer.
    virtual int onTimer(int id, intptr_t arg) {
        (void)id, (void)arg;
        return 0;
    }
    // Input in the engine's coordinates (screen); non-zero when taken.
    virtual int onPenDown(const POINT* pt, int flag) override {
        (void)pt, (void)flag;
        return 0;
    }
    virtual int onPenUp(const POINT* pt) {
        (void)pt;
        return 0;
    }
    virtual int onPenMove(const POINT* pt) {
        (void)pt;
        return 0;
    }
    // Windows virtual-key codes; 1 handled, -1 not.
    virtual int onKey(int key) {
        (void)key;
        return -1;
    }
    // The plain full paint of a page (below); 0 after drawing regions, 1
    // for a page without regions.
    virtual int drawPageContent(MDrawer* drawer, MZVPage* page);
    virtual int getContentHeight() { return 0; }
    virtual int getContentWidth() { return 0; }
    virtual int getScrollLeft() { return 0; }
    virtual int getScrollTop() { return 0; }
    // 1 when the value was within range, 0 when it was clamped.
    virtual int setScrollLeft(int x) {
        (void)x;
        return 0;
    }
    virtual int setScrollTop(int y) {
        (void)y;
        return 0;
    }
    // Size of the view rectangle of the page the source shows now.
    virtual int getViewHeight();
    virtual int getViewWidth();
    virtual void OnPaint(MDrawer* drawer) { (void)drawer; }
    // -1 when not handled.
    virtual int onCommand(int id, intptr_t arg) {
        (void)id, (void)arg;
        return -1;
    }

    // Zone-tree entry points: pen events with the zone's extra argument go
    // to the engine's own pen handlers; draw is OnPaint.
    int onPenUp(const POINT* pt, int extra) override {
        (void)extra;
        return onPenUp(pt);
    }
    int onPenMove(const POINT* pt, int extra) override {
        (void)extra;
        return onPenMove(pt);
    }
    void draw(MDrawer* drawer, const RECT* clip) override { (void)clip, OnPaint(drawer); }
    intptr_t onCommand(int id, intptr_t arg, intptr_t extra) override {
        (void)extra;
        return onCommand(id, arg);
    }

    // While held, no engine runs its animated redraw (105): the program is
    // in the background, or the user turned GIF animation off. A held
    // redraw is not armed, and one already running stops at its next tick.
    static void holdAnimations(bool held);
    static bool animationsHeld();

    // Arms or stops one of the engine's timers (105, 108 or 109) on the
    // application's timer service.
    void armTimer(int id, int periodMs);
    void stopTimer(int id);
    bool timerArmed(int id) const;
    // All three: what they drive belongs to the page shown.
    void stopTimers();

protected:
    ~IViewEngine() override;
    // The page the source shows now (not the cached one).
    MZVPage* livePage() const;
    // The window's sink for controls and repaints, or null.
    MZoneListener* sink() const;
    // A later repaint of the window; with contentChanged the page's paint
    // counter rises too, unless the page already marked itself changed.
    void requestRepaint(bool contentChanged = false, bool pageMarked = false);
    // The full paint under the page lock; false for a page without regions.
    static void fillBackground(MDrawer* drawer, MZVPage* page, const MBrush* defaultBrush);
    bool paintAll(MDrawer* drawer, MZVPage* page, const MBrush* defaultBrush, const CString& highlight);
    // The page's floating items (background blocks and their CSS
    // backgrounds and borders) in the order they were opened, so an inner
    // block lies over the block around it; painted before any region.
    static void paintFloating(MDrawer* drawer, MZVPage* page, const MPaintRecord& record);
    // The resource painted as focused: none while the page has given the
    // keyboard focus away (to the title bar's tabs).
    static MResource* paintedFocus(MZVPage* page);

    IViewPageSource* source_ = nullptr;
    MZVPage* page_ = nullptr;

private:
    // One timer listener per id: the timer service keys timers by listener.
    class Timer : public ITimerListener {
    public:
        Timer(IViewEngine* engine, int id) : engine_(engine), id_(id) {}
        int onTimer(int interval, intptr_t argument) override;
        IViewEngine* engine_;
        int id_;
        bool armed = false;
    };
    Timer animate_{this, kTimerAnimate};
    Timer flick_{this, kTimerFlick};
    Timer layout_{this, kTimerLayout};
    const Timer& timer(int id) const { return id == kTimerFlick ? flick_ : id == kTimerLayout ? layout_ : animate_; }
    Timer& timer(int id) { return const_cast<Timer&>(std::as_const(*this).timer(id)); }
};
