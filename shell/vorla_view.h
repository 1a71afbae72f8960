// The frame and the view: the thin shell between the UI window and the engine.
//
// CVorlaView is the UI window's message handler. Its first paint starts the
// engine in a fixed order (handlers registered, the view handed to MUIApp,
// fonts, the first page, timers 104 and 106); after that it hands every
// paint, timer, pen event, key and application message to the engine.
// CMainFrame is the first member of the handler chain and answers the
// frame's own commands. The remote command-line receiver takes what a
// second start of the program forwards. All of it runs on the UI thread,
// except the arrow-key repeat worker, which only sends command 2577.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cstring.h"
#include "shell/local_page.h"
#include "shell/command_handler.h"
#include "shell/dialog_host.h"
#include "shell/edit_box_handler.h"
#include "shell/key_road.h"
#include "shell/main_handler.h"
#include "shell/page_action_handler.h"
#include "shell/menus.h"
#include "shell/tool_handler.h"
#include "shell/url_input_handler.h"

namespace platform {
class UiWindow;
}

// The stored settings take effect: the connection entry, the font face and
// the page font's size, the user agent, the scroll bar and the font
// signature. At engine start and after every change the settings pages
// make (cmd::kSettingsApplied).
void applyUserSettings();

class CMainFrame : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }

private:
    bool active_ = true;
};

class CVorlaView {
public:
    // A whole forwarded command line, posted by the single-instance listener
    // (wParam: a CString the view frees).
    static constexpr uint32_t kMsgRemoteLine = 0x0400 + 115;

    CVorlaView(platform::UiWindow& window, const CString& commandLine, IMainHandlerEnv* env = nullptr);
    // Sends cmd::kDestroyContext, takes the handlers out of the chain and leaves MUIApp without a view.
    ~CVorlaView();
    CVorlaView(const CVorlaView&) = delete;
    CVorlaView& operator=(const CVorlaView&) = delete;

    intptr_t windowProc(uint32_t msg, intptr_t wParam, intptr_t lParam);
    // The window's handler once the view is gone.
    static intptr_t discardMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);
    bool engineStarted() const { return started_; }

    // The receiving side of a second start: "ext:" lines open in the current
    // window (775), an absolute ".zvd"/".zvdata" path in a new one (773),
    // anything else through "ext:go:guess:" (775). Dropped without a view.
    static void onRemoteCommandLine(const CString& line);
    // The text the command line opens: "ext:" as it stands, else
    // "ext:go:guess:" with "file://" for an absolute ".zvd"/".zvdata" path.
    static CString commandLineUrl(const CString& line, bool* zvdFile = nullptr);
    // The longest command line a second start can hand over.
    static constexpr int kMaxCommandLine = 65536;

    // Drops pending messages of the kind, and every pending key press
    // (after a popup closes, and on activation).
    static void flushInputMessages(platform::UiWindow& window, uint32_t kind);

    // How long a still pen must stay down to ask for the context menu
    // (0: never); the pen may wander this many pixels meanwhile.
    static void setHoldTime(uint32_t ms);
    static constexpr int kHoldSlop = 5;

    // The timer function of the engine's table.
    static int onEngineTimer(uintptr_t id, int interval, intptr_t argument);

private:
    // The inline edit box's commands: its control id, and "the library
    // changed what it shows".
    // Offers an input event to the companion library; true when it took it.
    bool offerToCompanion(uint32_t msg, intptr_t wParam, intptr_t lParam);
    // mayWait: a paint the loop asked for, put off while a loader has the
    // page (the window keeps showing its last frame meanwhile).
    void onPaint(bool mayWait = false);
    void initEngine();
    void startEngine();
    void onSize(int width, int height);
    void onCommandLineChar(intptr_t wParam, intptr_t lParam);
    // Typed text: into the live edit; a focused text field not being
    // edited yet opens its edit first.
    void onChar(char16_t unit);
    // Types what waited for the page a box opened, once it is shown.
    void deliverTypedAhead();
    // Waits, still serving sends and posts, for the pen to come up or move
    // away; true when it was held.
    bool recogniseHold(int x, int y);

    platform::UiWindow& window_;
    CString commandLine_;
    CMainFrame frame_;
    MMainHandler main_;
    MLocalPageHandler localPages_;
    MEditBoxHandler editBox_;
    MUrlInputHandler urlInput_;
    MInputMethodHandler inputMethods_;
    MCommandHandler* downloads_ = nullptr;  // the download pages', from the pages
    MExtDlgRouter dialogs_;
    MToolHandlers tools_;
    MPageActionHandler pageActions_;
    bool started_ = false;
    // The window of the last paint (compared only, never used).
    const void* lastPainted_ = nullptr;
    int lastW_ = -1, lastH_ = -1;
    CString remoteLine_;
    bool swallowUntilUp_ = false;  // the rest of a held gesture
    // Typed on a box that opens a page with a field: the text waits for
    // that page and is typed there (see onChar).
    CString typedAhead_;
    uint64_t typedOn_ = 0;  // the serial of the page typed on
    uint32_t typedAt_ = 0;  // when; the text waits at most kTypedAheadMs
    static constexpr uint32_t kTypedAheadMs = 3000;
    MKeyRoad keys_{editBox_};  // after the edit box it routes keys to
};
