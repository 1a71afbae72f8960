/*
 * Maps a key press to a shortcut action: the key's own or, shortly after the prefix key, its
 * combination. onKey() keeps the time of the last prefix press and picks the table; runAction()
 * looks the action up and sends it to the sink, or to the application when there is none. A result
 * of 1 means the key was used up, 0 that it is left to the caller.
 */
#include "shell/shortcut_press.h"

#include "platform/clock.h"
#include "platform/command_ids.h"
#include "profile/shortcut_keys.h"
#include "support/shell_services.h"

MShortcutPress& MShortcutPress::instance() {
    static MShortcutPress press;
    return press;
}

// Starts 10 s in the past so that the first prefix press already counts, given an interval shorter
// than that.
MShortcutPress::MShortcutPress() { lastPrefix_ = now() - 10000; }

void MShortcutPress::setClock(std::function<uint32_t()> clock) {
    clock_ = std::move(clock);
    lastPrefix_ = now() - 10000;
}

uint32_t MShortcutPress::now() const { return clock_ ? clock_() : platform::tickCount(); }

int MShortcutPress::onKey(MZoneListener* sink, int code, bool singleOnly, int* outKey) {
    const int index = MShortcutKeys::keyIndex(code);
    const MShortcutKeys::Record& record = MShortcutKeys::instance().record();
    if (index < 0) return 0;
    const uint32_t t = now();
    // Unsigned differences: the tick wraps.
    if (t - lastPrefix_ > record.interval && index == record.prefixKey) {
        lastPrefix_ = t;
        return 1;
    }
    // With an interval of 1000 and the prefix at 5000, a key at 5400 runs its combination and one
    // at 6200 its single action.
    if (!singleOnly && t - lastPrefix_ < record.interval) {
        lastPrefix_ = 0;
        return runAction(sink, index, outKey, false);
    }
    return runAction(sink, index, outKey, true);
}

int MShortcutPress::runAction(MZoneListener* sink, int index, int* outKey, bool single) {
    if (index < 0 || index >= MShortcutKeys::kKeyCount) return 0;
    const MShortcutKeys::Record& record = MShortcutKeys::instance().record();
    const int action = single ? record.single[index] : record.combination[index];
    const MShortcutKeys::Action* found = MShortcutKeys::action(action);
    if (!found) return 1;
    const MShortcutKeys::Action& row = *found;
    auto send = [&](int command, intptr_t argument) {
        if (sink)
            sink->sendCommand(command, argument);
        else
            IUIApp::instance().sendCommand(command, argument, nullptr);
    };
    if (row.url) {
        if (sink)
            sink->openUrl(CString(row.url));
        else
            IUIApp::instance().sendUserMessage(CString(row.url), nullptr);
        return 1;
    }
    const int command = row.command;
    if (command == -1) return 1;
    if (command == VK_KEY_5) {
        // Key 5 goes back to the caller through outKey, not out as a command.
        if (outKey) *outKey = VK_KEY_5;
        return 0;
    }
    if ((command >= VK_LEFT && command <= VK_DOWN) || command == VK_RETURN)
        send(cmd::kKeyPress, command);  // a key for the window
    else
        send(command, 0);
    return 1;
}
