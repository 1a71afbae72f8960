#include "shell/key_road.h"

#include <algorithm>

#include "document/script_action.h"
#include "layout/control.h"
#include "layout/input_controls.h"
#include "layout/zv_page.h"
#include "platform/clock.h"
#include "platform/command_ids.h"
#include "platform/ui.h"
#include "profile/user_settings.h"
#include "shell/browser_window.h"
#include "shell/browser_zone.h"
#include "shell/chrome.h"
#include "shell/command_handler.h"
#include "shell/edit_box_handler.h"
#include "shell/page_host.h"
#include "shell/shortcut_press.h"
#include "shell/ui_app.h"
#include "support/ref_data.h"
#include "view/view_engine.h"

// Sends the held arrow again and again until stopped, at the user's cursor
// speed (1: the system's own repeat, no worker). The interval has a floor,
// so the fastest setting cannot become a loop that starves the UI.
class CKeyRepeatWorker : public tovalib::MRefThread {
public:
    static constexpr uint32_t kMinIntervalMs = 10;
    static int speed() { return int(MUserSettings::instance().fields().mouseSpeed); }
    explicit CKeyRepeatWorker(int key) : key_(key) {}
    void run() override {
        const int speed = std::max(1, CKeyRepeatWorker::speed());
        const uint32_t interval = std::max<uint32_t>(kMinIntervalMs, speed == 10 ? 0 : uint32_t(200 / speed));
        while (!stopRequested()) {
            platform::sleepMs(interval);
            if (stopRequested()) break;
            MUIApp::instance().sendCommand(cmd::kRepeatedKey, key_, nullptr);
        }
    }

private:
    int key_;
};

namespace {

bool barOwnsSoftKeys(MBrowserZone* w) {
    if (!MChrome::instance().bottomBarShown()) return false;
    MZVPage* page = w ? w->currentPage() : nullptr;
    auto* control = page ? dynamic_cast<MControl*>(page->getFocusedResource()) : nullptr;
    return !control || !control->isOpen();
}

// A key a keyboard types a character with (a letter, a digit, a blank, '*'
// and '#' as they come).
bool typingKey(int key) {
    return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == VK_SPACE || key == VK_F8 || key == VK_F9;
}

// The focused field of the page takes what is typed: an editable text
// field whose editor is not open yet.
bool fieldTakesTyping(MBrowserZone* w) {
    MZVPage* page = w ? w->currentPage() : nullptr;
    // A box that opens a page with a field takes it as the field would.
    if (auto* box = page ? dynamic_cast<MControl*>(page->getFocusedResource()) : nullptr;
        box && box->opensOnTyping() && !page->getFlag109())
        return true;
    auto* input = page ? dynamic_cast<MTextInputControl*>(page->getFocusedResource()) : nullptr;
    if (!input || input->editing || page->getFlag109()) return false;
    MHtmlControl* f = input->getField();
    return f && !f->isReadOnly() && !f->isDisabled();
}

}  // namespace

void MKeyRoad::stopRepeat() {
    lastKey_ = -1;
    if (repeat_) {
        repeat_->requestStop();
        repeat_->release();
        repeat_ = nullptr;
    }
}

void MKeyRoad::pressOnPage(int key) {
    if (key >= VK_LEFT && key <= VK_DOWN) {
        if (key == lastKey_ && CKeyRepeatWorker::speed() > 1) {
            if (!repeat_) {
                repeat_ = new CKeyRepeatWorker(key);
                if (!repeat_->start()) {
                    repeat_->release();
                    repeat_ = nullptr;
                }
            }
            return;  // the worker repeats it
        }
        stopRepeat();
        lastKey_ = key;
    }
    if (dispatchCommand(MInputState::instance(), cmd::kKeyPress, key, nullptr) == 0) stopRepeat();
}

void MKeyRoad::keyDown(int key, bool shift, MBrowserZone* w) {
    // What is typed from now on is this key's character or none's: an
    // earlier key whose release a menu's loop took leaves nothing behind.
    keyWentToPage_ = false;
    if (editBox_.onKeyDown(key, shift)) return;
    if ((key == VK_SOFT_LEFT || key == VK_SOFT_RIGHT) && editBox_.edit() &&
        MChrome::instance().bottomBarHasPageKeys()) {
        // The page's own soft keys ("ОК" of the address entry or of an edit
        // page) are pressed with what was typed: the edit ends first.
        editBox_.closeEdit();
        barSoftKey_ = key;
        return;
    }
    if (key == VK_SOFT_LEFT && editBox_.edit()) {
        // Over an open edit box the left soft key is the field's menu
        // (Paste, Copy, the phrases), opened when the key comes up.
        editMenuKey_ = true;
        return;
    }
    if (key == VK_SOFT_LEFT || key == VK_SOFT_RIGHT) {
        // A shown bottom bar owns the soft keys and acts when the key
        // comes up; the page sees them only while a list or editor of
        // its own is open (and then the bar does not).
        barSoftKey_ = barOwnsSoftKeys(w) ? key : 0;
        if (barSoftKey_) return;
    }
    if (!editBox_.edit() && typingKey(key) && fieldTakesTyping(w)) {
        // On a focused text field the character the key makes opens its
        // editor with that character; a key that makes none is pressed on
        // the page when it comes up.
        typingKey_ = key;
        return;
    }
    // The key was the page's: the character it makes, if it makes one,
    // is not typed.
    keyWentToPage_ = typingKey(key);
    pressOnPage(key);
}

bool MKeyRoad::typesChar() {
    typingKey_ = 0;
    if (!keyWentToPage_) return true;
    keyWentToPage_ = false;
    return false;
}

void MKeyRoad::keyUp(int key) {
    keyWentToPage_ = false;
    if (typingKey_ == key) {
        typingKey_ = 0;
        pressOnPage(key);
        return;
    }
    MInputState& in = MInputState::instance();
    if (key == VK_SOFT_LEFT && editMenuKey_) {
        editMenuKey_ = false;
        dispatchCommand(in, cmd::kMainMenu, 0, nullptr);
    } else if (key == VK_SOFT_LEFT || key == VK_SOFT_RIGHT) {
        // With the bar shown, only a key whose press it took: not the
        // rest of one a menu or the page's own list answered.
        if (!MChrome::instance().bottomBarShown() || barSoftKey_ == key)
            dispatchCommand(in, cmd::kSoftKeyUp, key, nullptr);
        barSoftKey_ = 0;
    } else {
        stopRepeat();
    }
}

int routeWindowKey(MBrowserWindow& window, int key) {
    IViewEngine* engine = window.selectViewEngine();
    MZVPage* p = window.currentPage();
    MWindowHost* host = window.host();
    // Escape stops a load as the right soft key does.
    if (key == VK_ESCAPE && window.isLoading()) {
        window.stopLoading();
        return 1;
    }
    if (key == VK_SOFT_RIGHT) {
        if (window.isLoading()) {
            window.stopLoading();
            return 1;
        }
        if (p)
            if (IScriptAction* script = p->getScriptAction()) {
                script->setSink(host);
                if (script->doEvent(cmd::kKeyPress, VK_SOFT_RIGHT, &window) != -1) return 1;
            }
        if (engine->onKey(VK_SOFT_RIGHT) == -1) {
            if (p && p->internalPage)
                host->sendCommand(cmd::kBack, 0);
            else
                host->sendCommand(
                    window.stack().currentIndex() != 0 || window.jumpedOnPage() ? cmd::kBack : cmd::kForward, 0);
        }
    }
    if (key != VK_KEY_5 && engine->onKey(key) != -1) return 1;
    int passOn = 0;
    if (MShortcutPress::instance().onKey(host, key, false, &passOn)) return 1;
    if (passOn) {
        engine->onKey(passOn);
        return 0;
    }
    // The phone's Back key, when nothing took it, goes back a page.
    if (key == VK_BACK) {
        host->sendCommand(cmd::kBack, 0);
        return 1;
    }
    return 0;
}

int repeatKeyPress(intptr_t key) {
    if (MBrowserZone* w = MBrowserZone::current()) w->onCommand(cmd::kKeyPress, key);
    return 1;
}
