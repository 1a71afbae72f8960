// MUIApp: the engine's application object.
//
// It knows the screen (size, dpi, class), owns the shared fonts and the two
// off-screen drawers, runs the horizontal page slide, is the timer table,
// and is the only road from engine code to the UI thread: a command, a URL
// or a load request becomes one of the view's three application messages.
//
// Sends block until the UI thread has dispatched them (a plain call on the
// UI thread itself); each send carries its own record on the sender's stack,
// so concurrent senders never share one. Posted commands take one of ten
// ring slots and are refused (-1) when all ten wait, except the commands
// that hand over an object the UI thread must take (a finished page, a
// pre-read record): those get a record of their own and are never refused
// while the view lives, so a flood of posts cannot lose a finished page.
// Each posted URL carries its own copy, and a command or URL posted for a
// window holds a reference to it until dispatched. Without a view, sends answer 1 and
// posts -1; when the view goes, blocked senders are released with 1.
//
// Built on first use: configureScreen must run before the engine starts
// (the screen is configuration here, not something read at load time).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/cstring.h"
#include "platform/ui.h"
#include "shell/url_access.h"
#include "shell/win_timer.h"
#include "support/shell_services.h"

class MDrawer;
class MFont;

// The record an application-command message points to.
struct MCommandRecord {
    enum Kind : uint8_t { kSent, kRing, kOwn };
    int command = 0;
    intptr_t argument = 0;
    Kind kind = kSent;
    std::atomic<uint8_t> free{1};
};

// The record an open-URL message points to; an owned one is freed after dispatch.
struct MUrlRecord {
    CString url;
    bool owned = false;
    UrlOrigin origin = UrlOrigin::kUser;  // who asked for it (shell/url_access.h)
};

// A message box or choice list (cmd::kChoiceBox).
struct MChoiceButton {
    CString label;
    int value;
};
struct MChoiceBox {
    CString caption;
    CString text;
    const MChoiceButton* buttons = nullptr;
    int count = 0;
};
// kOk shows "ОК"; kOkCancel "ОК" and "Cancel"; kYesNo "Yes" and "No". A box
// closed without a button answers kCancel.
BoxAnswer AppMessageBox(const CString& text, const CString& caption, BoxKind kind);

class MUIApp : public MWinTimer, public IUIApp {
public:
    static constexpr uint32_t kMsgCommand = platform::WM_USER + 106;          // 0x46A
    static constexpr uint32_t kMsgOpenUrl = platform::WM_USER + 107;          // 0x46B
    static constexpr uint32_t kMsgLoadRequest = platform::WM_USER + 108;      // 0x46C
    static constexpr uint32_t kMsgCommandLineChar = platform::WM_USER + 114;  // 0x472
    static constexpr int kRingSlots = 10;

    static MUIApp& instance();

    // The screen class for a size and dpi; highRes is set for classes 0
    // and 1 at 100 dpi or more.
    static int screenClassFor(int width, int height, int dpi, bool* highRes);
    void configureScreen(int width, int height, int dpi);

    // The view becomes message target and timer window; null at shut-down
    // (blocked senders are then released with 1).
    void setMainView(platform::UiWindow* view);
    platform::UiWindow* mainView() const { return view_.load(std::memory_order_acquire); }

    // ---- the three application messages
    intptr_t sendCommand(int command, intptr_t argument, MBrowserZone* window) override;
    int postCommand(int command, intptr_t argument, MBrowserZone* window) override;
    int sendUserMessage(const CString& address, MBrowserZone* window) override;
    int openPageUrl(const CString& address, MBrowserZone* window) override;
    // Sends the address with the origin of whoever asked for it.
    int sendUrlAs(const CString& address, MBrowserZone* window, UrlOrigin origin);
    int postOpenUrl(const CString& address, MBrowserZone* window) override;
    int postOpenUrlAs(const CString& address, MBrowserZone* window, UrlOrigin origin) override;
    int sendLoadRequest(MPageRequest* request, MBrowserZone* window) override;
    // The view's side: serves 0x46A, 0x46B and 0x46C; false for other messages.
    static bool serveMessage(uint32_t msg, intptr_t wParam, intptr_t lParam, intptr_t* result);
    // Once the view is gone: lets go of what one of those messages holds
    // (its record, the page it hands over, the window it addresses) without
    // running it. False for other messages.
    static bool discardMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);

    // Now: a synchronous paint on the UI thread. Other threads only
    // invalidate, so a load thread holding a lock never waits on the UI.
    void repaint(bool now) override;
    void wakeUi() override;
    void setStatusText(const CString& text, int flags) override;
    BoxAnswer messageBox(const CString& text, const CString& title, BoxKind buttons) override;
    int handleCommand(int command, intptr_t argument, MZoneListener* host) override;
    MZVPage* currentPage() override;

    // ---- screen, view and fonts
    int getScreenWidth() override { return screenW_; }
    int getScreenHeight() override { return screenH_; }
    int getScreenClass() const { return screenClass_; }
    int getDpi() const { return dpi_; }
    bool isLargeFontMode() override { return highRes_; }
    void setViewSize(int width, int height);
    int getClientWidth() const { return clientW_; }
    int getClientHeight() const { return clientH_; }
    int getViewHeight() override { return clientH_; }
    int getLayoutWidth() override { return scrollBarOff_ ? clientW_ : clientW_ - scrollBarWidth_; }
    bool getPageViewRect(RECT* rect) override;
    // The view engine's page rectangle, as the window last set it (any thread may ask).
    void notePageViewRect(const RECT& rect);
    void setScrollBarMode(bool off) { scrollBarOff_ = off; }
    int getScrollBarWidth() const { return scrollBarWidth_; }

    // Fonts from the companion library's sizes (-1: it cannot say).
    void initFonts(int menuSize = -1, int pageSize = -1);
    MFont* getDefaultFont() override { return defaultFont_; }
    MFont* getSmallFont() { return smallFont_; }
    MFont* getBoldFont() { return boldFont_; }
    MFont* getMenuFont() { return menuFont_; }
    MFont* getPageFont() override { return pageFont_; }
    void setPageFont(MFont* font);
    int getPageFontSize() override { return pageFontSize_; }
    // The page font's signature (MAppContext::fontMetricSignature), taken
    // when the page font is set; load threads read it for their requests.
    CString fontMetricSignature() override;
    int getPageFontSizeSmall() const { return pageFontSize_ - 3; }
    int getDefaultFontSize() override;
    int getMenuFontSize() const { return menuFontSize_; }

    // ---- drawers (UI thread)
    MDrawer* createDrawer();
    MDrawer* getDrawer();
    // Plays a page-switch effect from the current drawer onto the window
    // inside rect: an effect of 0 or more is a sliding one, a negative one
    // (negated) a push of both pictures; speed is the settings' value.
    // Each frame goes to the transition frame hook (render_env.h).
    void scrollBlit(const RECT& rect, int effect, int speed);
    // The effect that pushes by the PushKind.
    static constexpr int pushEffect(int pushKind) { return -(pushKind + 4); }

    // ---- the horizontal slide (UI thread)
    void setClipRect(const RECT* rect);
    void setSlideTarget(int offset);
    int slideStep();
    void drawSlide();
    void setPenPosition(int value);
    int getPenPosition() const { return penPosition_; }
    bool isScrolling() const { return slideOffset_ != 0 || slideOffset2_ != 0; }
    int getSlideOffset() const { return slideOffset_; }

private:
    MUIApp();
    MCommandRecord* takeRingSlot(int command, intptr_t argument);

    std::atomic<platform::UiWindow*> view_{nullptr};
    std::mutex wakeLock_;  // held while a wake-up uses the view and while the view changes
    std::mutex ringLock_;
    mutable std::mutex viewRectLock_;
    RECT pageViewRect_{};
    bool pageViewRectKnown_ = false;
    MCommandRecord ring_[kRingSlots];

    int screenW_ = 240, screenH_ = 320, dpi_ = 96;
    int screenClass_ = 0;
    bool highRes_ = false;
    int clientW_ = 240, clientH_ = 320;
    int scrollBarWidth_ = 15;
    bool scrollBarOff_ = false;

    MFont* defaultFont_ = nullptr;
    MFont* smallFont_ = nullptr;
    MFont* boldFont_ = nullptr;
    MFont* menuFont_ = nullptr;
    MFont* pageFont_ = nullptr;
    int pageFontSize_ = 16;
    mutable std::mutex signatureLock_;
    CString fontSignature_;
    int defaultFontSize_ = 14;
    int menuFontSize_ = 14;

    std::unique_ptr<MDrawer> drawer_;
    std::unique_ptr<MDrawer> neighbour_;
    RECT paint_{0, 0, 240, 320};
    int slideOffset_ = 0;
    int slideOffset2_ = 0;
    int slideDirection_ = 0;
    int penPosition_ = 0;
};
