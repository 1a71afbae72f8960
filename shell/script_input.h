// The scripted input of headless runs (--input FILE): a user's actions, one
// a line, read and checked whole before anything runs, then played into the
// window in order.
//
// Lines: key NAME (Shift+NAME: with Shift held), text STRING, compose
// [STRING] (the input method's composition so far; none: it ends; a text
// line types it and ends it), tap X Y, hold X Y MS, drag X1 Y1 X2 Y2 MS,
// command ID [ARG], open URL, wait MS, screenshot FILE, dump-text FILE,
// resize W H (the window's new size, 1 to 4096 each); a
// line whose first character other than a blank is '#' is a comment, and
// blank lines are skipped. "nowait" before a line lets the next line run
// without waiting for the browser to settle (to look at a load while it
// runs: "nowait open URL", "nowait wait 500", "screenshot mid.png"). Input becomes the same messages the SDL back end
// makes (a key press is key down, its character for a printable key, key
// up); a gesture that takes time (hold, drag) is fed from a thread of its
// own at its real pace while the UI thread pumps, so the view's hold
// recogniser sees it as it would see a stylus. Settling after each line is
// the caller's (see waitUntilSettled).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"

namespace platform {
class UiWindow;
}

struct ScriptStep {
    enum Kind { kKey, kText, kCompose, kTap, kHold, kDrag, kCommand, kOpen, kWait, kScreenshot, kDumpText, kResize };
    Kind kind = kKey;
    int line = 0;            // 1-based line of the file
    int key = 0;             // kKey: the virtual key, 0 for a character without one
    char16_t ch = 0;         // kKey: the character typed with it, 0 for none
    bool shift = false;      // kKey: Shift held
    std::u16string text;     // kText: what is typed; kCompose: the composition
    int v[5] = {};           // coordinates and durations; kCommand: v[0] the id
    bool hasNumber = false;  // kCommand: the argument is a number (in number)
    bool hasText = false;    // kCommand: the argument is text (in arg)
    intptr_t number = 0;
    CString arg;         // kCommand's text argument; kOpen's address
    std::string path;    // kScreenshot, kDumpText
    bool settle = true;  // the next line waits for the browser to settle
};

// Limits of a script file.
inline constexpr size_t kMaxScriptBytes = 1 << 20;
inline constexpr size_t kMaxScriptSteps = 20000;
inline constexpr int kMaxScriptMs = 600000;  // longest wait, hold or drag

// Reads the whole script; false with "line N: what is wrong" (or a reason
// the file cannot be read) in *error, and no steps, when any line is bad.
bool parseScript(std::string_view bytes, std::vector<ScriptStep>* steps, std::string* error);
bool readScriptFile(const std::string& path, std::vector<ScriptStep>* steps, std::string* error);

// The virtual key (and character) of a key name; false for an unknown name.
bool scriptKey(std::string_view name, int* key, char16_t* ch);

// Plays one step on the UI thread: input is queued (a timed gesture is
// pumped until its last event is in), a wait pumps for its time, a command
// goes through the command chain, and screenshot and dump-text write their
// file. False with the reason when a file could not be written.
bool runScriptStep(platform::UiWindow& window, const ScriptStep& step, std::string* error);

// Pumps until the browser has settled (see browserSettled; `downloads`
// false: running downloads do not count) or ms have passed; false when it
// had not settled by then.
bool waitUntilSettled(platform::UiWindow& window, uint32_t ms, bool downloads = true);
