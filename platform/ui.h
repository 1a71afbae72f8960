// The UI thread's window and message queue, with two back ends.
//
// One UiWindow stands for the program's frame and view together: a 32-bit
// framebuffer the size of the client area and one message handler. Its queue
// keeps the platform's order of service on every pump: messages sent from
// other threads first, then posted ones (FIFO), then input, then one paint
// (only while the window is invalid, however many invalidations came), then
// the timer that is most overdue. A send from the UI thread is a plain call;
// from another thread it blocks until the UI thread has dispatched it and
// answers the handler's result, and every pump serves such sends, nested
// modal loops included. Timers repeat and never pile up: a due timer yields
// one WM_TIMER and is re-armed from the moment it was served.
//
// The SDL back end shows the framebuffer in a real window and turns mouse and
// keys into the platform's input (the mouse acts as a stylus: moves count only
// while the button is down); the headless back end has no window, takes
// injected input and can write the framebuffer as PNG. Message parameters and
// timer ids are pointer-sized.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/command_ids.h"
#include "platform/gdi.h"

namespace platform {

// Messages (the platform's values).
enum : uint32_t {
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_IME_COMPOSITION = 0x010F,  // the input method's text changed (UiWindow::composition)
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_MOUSEFIRST = 0x0200,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_MOUSELAST = 0x0209,
    WM_HOTKEY = 0x0312,
    WM_USER = 0x0400,
};

// A point packed into a message parameter: x in the low 16 bits, y above
// (both signed 16-bit).
constexpr intptr_t makePointParam(int x, int y) {
    return intptr_t((uint32_t(uint16_t(int16_t(y))) << 16) | uint32_t(uint16_t(int16_t(x))));
}
constexpr int pointParamX(intptr_t lp) { return int16_t(uint16_t(lp & 0xFFFF)); }
constexpr int pointParamY(intptr_t lp) { return int16_t(uint16_t((lp >> 16) & 0xFFFF)); }
// Bit 30 of a WM_KEYDOWN's lParam: the key was already down (auto-repeat).
inline constexpr intptr_t kKeyRepeatBit = intptr_t(1) << 30;
// Bit 29 of a WM_KEYDOWN's lParam: Shift was held.
inline constexpr intptr_t kKeyShiftBit = intptr_t(1) << 29;

// The platform key for an SDL key code with its modifier bits; 0 when the
// key means nothing to the engine. One table (ui_keys.cpp).
int virtualKeyFromSdl(int32_t sdlKey, uint16_t sdlMod);

class UiWindow;

// What differs between a real window and none.
class UiBackend {
public:
    virtual ~UiBackend() = default;
    virtual bool isHeadless() const = 0;
    // On the UI thread: turns pending native events into input messages.
    virtual void pollEvents(UiWindow& window) { (void)window; }
    // On the UI thread: blocks up to ms for a native event or a wake().
    virtual void waitEvents(uint32_t ms) = 0;
    // From any thread: ends a waitEvents now, or the next one at once.
    virtual void wake() = 0;
    // On the UI thread: shows the framebuffer.
    virtual void present(const Surface& frame) { (void)frame; }
    virtual void setTitle(const std::string& utf8) { (void)utf8; }
    virtual void raise() {}
    virtual void setTextInput(bool on) { (void)on; }
    // Where the caret of the text being typed is, for the input method's window.
    virtual void setTextInputRect(int x, int y, int w, int h) { (void)x, (void)y, (void)w, (void)h; }
    virtual void setClipboardText(const std::u16string& text) { clipboard_ = text; }
    virtual std::u16string clipboardText() { return clipboard_; }

private:
    std::u16string clipboard_;
};

class UiWindow {
public:
    using Handler = std::function<intptr_t(uint32_t msg, intptr_t wParam, intptr_t lParam)>;

    // A window without a display. The calling thread becomes the UI thread.
    static std::unique_ptr<UiWindow> createHeadless(int width, int height);
    // A real window; null (with the reason in *error) when no display can be
    // opened. Must be called on the thread that will run the loop.
    static std::unique_ptr<UiWindow> createSdl(int width, int height, const std::string& title, std::string* error);

    UiWindow(std::unique_ptr<UiBackend> backend, int width, int height);
    // Releases blocked senders (as close() does) before going.
    ~UiWindow();
    UiWindow(const UiWindow&) = delete;
    UiWindow& operator=(const UiWindow&) = delete;

    void setHandler(Handler handler);
    bool isHeadless() const { return backend_->isHeadless(); }
    UiBackend& backend() { return *backend_; }

    // The UI thread is the creating thread until rebound (tests that run the
    // loop on a thread of their own rebind from it).
    void bindToCurrentThread();
    bool isUiThread() const;

    // ---- the queue (any thread unless said otherwise)

    // FIFO; never blocks. False only after close().
    bool post(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
    // Dispatched before anything else that is waiting; blocks a non-UI
    // sender until served and answers the handler's result. After close()
    // (and for senders blocked when it came) answers the close result.
    intptr_t send(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
    // Input as the back end delivers it (injected input in tests).
    void postInput(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
    // Ends the loop's current wait without queuing anything, so that it
    // looks again at what it waits for (another thread's work ending).
    void wake() { backend_->wake(); }
    // The whole window needs a paint; many calls give one WM_PAINT, whose
    // wParam is kPaintMayWait: the window may put it off (sendPaint's is 0).
    static constexpr intptr_t kPaintMayWait = 1;
    void invalidate();
    bool isInvalid() const;
    // A WM_PAINT now, whatever is queued (synchronous; from other threads a send).
    intptr_t sendPaint();
    // Repeats every ms (at least 1); setting an id again re-arms it.
    void setTimer(uintptr_t id, uint32_t ms);
    void killTimer(uintptr_t id);
    bool hasTimer(uintptr_t id) const;
    // Drops waiting posted and input messages in [first, last].
    void removeMessages(uint32_t first, uint32_t last);
    // Messages waiting in the three queues (sends, posts, input).
    size_t pendingSends() const;
    size_t pendingMessages() const;

    // From now on sends answer `result` at once; senders already waiting are
    // released with it. Posts are refused. For shut-down.
    void close(intptr_t result);
    bool isClosed() const;

    // ---- the loop (UI thread)

    // Serves one message; with wait, blocks until there is one (or a timer
    // falls due). False when nothing was served.
    bool pumpMessage(bool wait);
    // For a loop that reads input itself (a gesture recogniser): serves
    // sends and posts only, waiting up to ms for anything to arrive.
    void pumpAllButInput(uint32_t ms);
    // The waiting input message at index (0 = next), left in place; false
    // when there are not that many.
    bool peekInput(size_t index, uint32_t* msg, intptr_t* wParam, intptr_t* lParam);
    // Pumps until quit(); answers the quit code.
    int run();
    // A nested loop that pumps the same queue until `done` answers true or
    // quit() is called; true when done. Whenever nothing is ready, the modal
    // idle hook (when set) is asked first; it answers true when it gave the
    // loop something to do (scripted input of a headless run).
    bool runModal(const std::function<bool()>& done);
    void setModalIdleHook(std::function<bool()> hook) { modalIdle_ = std::move(hook); }
    // Pumps while anything is ready now (timers not yet due do not count);
    // true when idle was reached within maxMs.
    bool runUntilIdle(uint32_t maxMs = 10000);
    // Ends run() and every modal loop (posted: served after what is queued).
    void quit(int code);
    bool quitRequested() const;

    // ---- the client area (UI thread)

    int width() const { return frame_->width(); }
    int height() const { return frame_->height(); }
    Surface& frameBuffer() { return *frame_; }
    const SurfacePtr& frameBufferPtr() const { return frame_; }
    DeviceContext& dc() { return dc_; }
    // New framebuffer size (contents kept where they overlap) and a WM_SIZE
    // to the handler; the window becomes invalid.
    void resize(int width, int height);
    // Something was drawn outside WM_PAINT: show it after this pump turn.
    void markDirty() { dirty_ = true; }
    void present();
    void setTitle(const std::u16string& title);
    std::u16string title() const { return title_; }
    void raise() { backend_->raise(); }
    bool writePng(const std::string& path) const;

    // ---- injected input (any thread): the messages the SDL back end makes
    void penDown(int x, int y) { postInput(WM_LBUTTONDOWN, 1, makePointParam(x, y)); }
    void penMove(int x, int y) { postInput(WM_MOUSEMOVE, 1, makePointParam(x, y)); }
    void penUp(int x, int y) { postInput(WM_LBUTTONUP, 0, makePointParam(x, y)); }
    void keyDown(int vk, bool repeat = false, bool shift = false) {
        postInput(WM_KEYDOWN, vk, (repeat ? kKeyRepeatBit : 0) | (shift ? kKeyShiftBit : 0));
    }
    void keyUp(int vk) { postInput(WM_KEYUP, vk, 0); }
    // One WM_CHAR per UTF-16 unit.
    void typeText(std::u16string_view text);
    // The input method's text being composed (not typed yet) and its cursor
    // (UTF-16 units into it); an empty text ends the composition. Posts
    // WM_IME_COMPOSITION; its handler reads the newest with composition().
    // A text longer than kMaxComposition is cut there.
    static constexpr size_t kMaxComposition = 256;
    void compose(std::u16string_view text, int cursor);
    std::u16string composition(int* cursor = nullptr) const;

    // The clock the timers run on (ms, wrapping); tests may install their own.
    void setClock(std::function<uint32_t()> clock);
    uint32_t now() const;

private:
    struct Message {
        uint32_t msg;
        intptr_t wParam;
        intptr_t lParam;
    };
    struct SentMessage {
        Message m;
        intptr_t result = 0;
        bool done = false;
    };
    struct Timer {
        uint32_t interval;
        uint32_t due;
    };

    intptr_t dispatch(uint32_t msg, intptr_t wParam, intptr_t lParam);
    bool serveOne(bool withInput = true);
    void waitForEvents(uint32_t ms);
    // The step log (VORLA_UI_STEP_LOG names its file): each message's own
    // time on this thread, nested messages and waits left out, a line for
    // every step longer than any before it ("MS msg MSG at MS").
    struct StepTimer;
    std::unique_ptr<StepTimer> steps_;
    // The frame log (VORLA_UI_FRAME_LOG names its file): for each input (a
    // key, pen or text message, or a resize), the time from its arrival to
    // the first frame shown after it was served ("MS ms input MSG to frame").
    struct FrameLog;
    std::unique_ptr<FrameLog> frames_;
    uint32_t msUntilNextTimer() const;  // under m_

    std::unique_ptr<UiBackend> backend_;
    Handler handler_;
    SurfacePtr frame_;
    DeviceContext dc_;
    std::u16string title_;
    bool dirty_ = false;
    uint64_t uiThread_ = 0;

    mutable std::mutex m_;
    std::condition_variable sentDone_;
    std::deque<SentMessage*> sent_;
    std::deque<Message> posted_;
    std::deque<Message> input_;
    std::map<uintptr_t, Timer> timers_;
    bool invalid_ = false;
    bool closed_ = false;
    intptr_t closeResult_ = 0;
    bool quit_ = false;
    int quitCode_ = 0;
    std::function<uint32_t()> clock_;
    std::function<bool()> modalIdle_;
    std::u16string composition_;
    int compositionCursor_ = 0;
};

}  // namespace platform
