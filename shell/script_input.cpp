/*
 * Turns a text of one action per line into ScriptStep records and plays them as window messages,
 * commands or files. readScriptFile() loads the bytes, parseScript() splits them into lines and
 * parseLine() fills one step per action, so a bad line is found before a step is handed out.
 * runScriptStep() then takes one step: inputOf() lays keys and pen gestures out as timed messages,
 * posted at once or from a feeder thread, while the other kinds are carried out directly.
 * waitUntilSettled() is a separate call for the time between steps. The feeder only posts input;
 * pumping stays on the calling thread.
 */
#include "shell/script_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "layout/menu_answer.h"
#include "layout/zv_page.h"
#include "platform/clock.h"
#include "platform/command_payloads.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "shell/app_env.h"
#include "shell/browser_zone.h"
#include "shell/command_handler.h"
#include "shell/popup_window.h"
#include "shell/ui_app.h"
#include "shell/vorla_view.h"
#include "support/log.h"
#include "view/popup_menu_view.h"

using namespace platform;

namespace {

struct NamedKey {
    std::string_view name;
    int key;
};

// The phone's keys by name. Back is the phone's back key, which sends the
// same code as Backspace; '*' and '#' come as F8 and F9.
constexpr NamedKey kNamedKeys[] = {
    {"Up", VK_UP},        {"Down", VK_DOWN}, {"Left", VK_LEFT},          {"Right", VK_RIGHT},
    {"Enter", VK_RETURN}, {"Back", VK_BACK}, {"SoftLeft", VK_SOFT_LEFT}, {"SoftRight", VK_SOFT_RIGHT},
    {"Star", VK_F8},      {"Hash", VK_F9},   {"Backspace", VK_BACK},     {"Delete", VK_DELETE},
    {"Home", VK_HOME},    {"End", VK_END},   {"Escape", VK_ESCAPE},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The '\r' is dropped so that a file with CRLF line ends parses like one with plain newlines. The
// result is a view into the caller's bytes, which must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The words of a line, split at blanks.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Takes the whole word as a decimal number or refuses it: "12x" stops strtoll() at the 'x' and
// fails. *out is written only on success.
bool number(std::string_view w, long long lo, long long hi, long long* out) {
    // Twenty characters hold the longest 64-bit value, -9223372036854775808. The empty word has to
    // be refused here, because strtoll() would leave end on the terminator and return 0.
    if (w.empty() || w.size() > 20) return false;
    const std::string s(w);
    char* end = nullptr;
    // strtoll() sets errno on overflow but does not clear it on success, so an old value would
    // read as a failure.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool validUtf8(std::string_view s) { return utf16ToUtf8(utf8ToUtf16(s)) == s; }

// Parses one line (not blank, not a comment) into *step; the reason otherwise.
bool parseLine(std::string_view raw, ScriptStep* step, std::string* why) {
    const std::string_view line = trim(raw);
    size_t cut = 0;
    while (cut < line.size() && !isBlank(line[cut])) ++cut;
    const std::string_view verb = line.substr(0, cut);
    const std::string_view rest = trim(line.substr(cut));
    const std::vector<std::string_view> args = words(rest);
    if (!validUtf8(line)) return *why = "the line is not UTF-8", false;
    long long n[5] = {};
    // Checks the count first, then parses each word into n and copies it to step->v. For "hold 10
    // 20 500", v becomes 10, 20, 500, with only the 500 held to the duration range.
    auto numbers = [&](size_t count, const char* usage) {
        if (args.size() != count) return *why = std::string("wants ") + usage, false;
        for (size_t i = 0; i < count; ++i) {
            // Coordinates are 16-bit in the window's messages; the last of a
            // hold or drag is its duration.
            const bool duration = (verb == "hold" || verb == "drag") && i + 1 == count;
            const long long lo = duration ? 0 : -32768, hi = duration ? kMaxScriptMs : 32767;
            if (!number(args[i], lo, hi, &n[i]))
                return *why = "\"" + std::string(args[i]) + "\" is not a number from " + std::to_string(lo) + " to " +
                              std::to_string(hi),
                       false;
            step->v[i] = int(n[i]);
        }
        return true;
    };
    // The rest of the line goes through a recursive call as untrimmed bytes, so "nowait text a "
    // still types the trailing blank. Only blanks can stand before the verb, so find() hits the
    // verb itself and not a later word.
    if (verb == "nowait") {
        if (rest.empty()) return *why = "wants a line to run", false;
        if (!parseLine(raw.substr(raw.find("nowait") + 6), step, why)) return false;
        step->settle = false;
        return true;
    }
    if (verb == "key") {
        step->kind = ScriptStep::kKey;
        if (args.size() != 1) return *why = "wants one key name", false;
        std::string_view name = args[0];
        // The length test keeps a bare "Shift+" from becoming an empty name; it goes to
        // scriptKey() whole, which refuses it. "Shift++" is Shift with the '+' character.
        if (name.substr(0, 6) == "Shift+" && name.size() > 6) {
            step->shift = true;
            name.remove_prefix(6);
        }
        if (!scriptKey(name, &step->key, &step->ch))
            return *why = "unknown key \"" + std::string(args[0]) + "\"", false;
        return true;
    }
    if (verb == "text") {
        step->kind = ScriptStep::kText;
        // The rest of the line as it stands, after the one blank that ends the verb.
        std::string_view typed = raw.substr(raw.find("text") + 4);
        while (!typed.empty() && typed.back() == '\r') typed.remove_suffix(1);
        // Only one blank goes: with two blanks after the verb, the second is typed. Trailing
        // blanks are typed too, which is why raw is used here and not the trimmed line.
        if (!typed.empty() && isBlank(typed.front())) typed.remove_prefix(1);
        if (typed.empty()) return *why = "wants the text to type", false;
        step->text = utf8ToUtf16(typed);
        return true;
    }
    if (verb == "compose") {
        step->kind = ScriptStep::kCompose;
        std::string_view composed = raw.substr(raw.find("compose") + 7);
        while (!composed.empty() && composed.back() == '\r') composed.remove_suffix(1);
        if (!composed.empty() && isBlank(composed.front())) composed.remove_prefix(1);
        step->text = utf8ToUtf16(composed);
        return true;
    }
    if (verb == "tap") return step->kind = ScriptStep::kTap, numbers(2, "X Y");
    if (verb == "hold") return step->kind = ScriptStep::kHold, numbers(3, "X Y MS");
    if (verb == "drag") return step->kind = ScriptStep::kDrag, numbers(5, "X1 Y1 X2 Y2 MS");
    if (verb == "resize") {
        step->kind = ScriptStep::kResize;
        if (args.size() != 2 || !number(args[0], 1, 4096, &n[0]) || !number(args[1], 1, 4096, &n[1]))
            return *why = "wants W H, each from 1 to 4096", false;
        step->v[0] = int(n[0]);
        step->v[1] = int(n[1]);
        return true;
    }
    if (verb == "wait") {
        step->kind = ScriptStep::kWait;
        if (args.size() != 1 || !number(args[0], 0, kMaxScriptMs, &n[0]))
            return *why = "wants a time in ms from 0 to " + std::to_string(kMaxScriptMs), false;
        step->v[0] = int(n[0]);
        return true;
    }
    if (verb == "command") {
        step->kind = ScriptStep::kCommand;
        if (args.empty() || !number(args[0], 0, 0xFFFF, &n[0]))
            return *why = "wants a command id from 0 to 65535", false;
        step->v[0] = int(n[0]);
        if (args.size() == 1) return true;
        // The argument is the rest of the line: a number when it reads as one.
        const std::string_view arg = trim(rest.substr(args[0].size()));
        // Text is the fallback, so "12 34" and 3000000000, which is past INT32_MAX, are passed as
        // text and not refused.
        if (number(arg, INT32_MIN, INT32_MAX, &n[1])) {
            step->hasNumber = true;
            step->number = intptr_t(n[1]);
        } else {
            step->hasText = true;
            step->arg = CString::fromUtf8(arg);
        }
        return true;
    }
    if (verb == "open") {
        step->kind = ScriptStep::kOpen;
        if (rest.empty()) return *why = "wants an address", false;
        step->arg = CString::fromUtf8(rest);
        return true;
    }
    if (verb == "screenshot" || verb == "dump-text") {
        step->kind = verb == "screenshot" ? ScriptStep::kScreenshot : ScriptStep::kDumpText;
        if (rest.empty()) return *why = "wants a file name", false;
        step->path = std::string(rest);
        return true;
    }
    return *why = "unknown action \"" + std::string(verb) + "\"", false;
}

// An input message and when it goes, in ms from the gesture's start.
struct TimedInput {
    uint32_t at;
    uint32_t msg;
    intptr_t wParam, lParam;
};

// For "key a" this gives key down 'A', the character 'a' and key up 'A'. A named key such as Up
// has no character, and a character without a key, such as é, goes as WM_CHAR alone.
std::vector<TimedInput> inputOf(const ScriptStep& s) {
    std::vector<TimedInput> out;
    auto pen = [&](uint32_t at, uint32_t msg, int x, int y) {
        out.push_back({at, msg, msg == WM_LBUTTONUP ? 0 : 1, makePointParam(x, y)});
    };
    switch (s.kind) {
    case ScriptStep::kKey:
        if (s.key) out.push_back({0, WM_KEYDOWN, s.key, s.shift ? kKeyShiftBit : 0});
        if (s.ch) out.push_back({0, WM_CHAR, s.ch, 0});
        if (s.key) out.push_back({0, WM_KEYUP, s.key, 0});
        break;
    case ScriptStep::kText:
        // One message per UTF-16 unit, so a character outside the basic plane goes as two.
        for (char16_t u : s.text) out.push_back({0, WM_CHAR, u, 0});
        break;
    case ScriptStep::kTap:
        pen(0, WM_LBUTTONDOWN, s.v[0], s.v[1]);
        pen(0, WM_LBUTTONUP, s.v[0], s.v[1]);
        break;
    case ScriptStep::kHold:
        pen(0, WM_LBUTTONDOWN, s.v[0], s.v[1]);
        pen(uint32_t(s.v[2]), WM_LBUTTONUP, s.v[0], s.v[1]);
        break;
    case ScriptStep::kDrag: {
        // A move every 10 ms along the straight line, as a stylus reports.
        const uint32_t ms = uint32_t(s.v[4]);
        // At least one step, so a drag shorter than 10 ms still moves to its end point and the
        // divisions below have no zero divisor. A 35 ms drag gets 3 steps.
        const uint32_t steps = std::max<uint32_t>(1, ms / 10);
        pen(0, WM_LBUTTONDOWN, s.v[0], s.v[1]);
        for (uint32_t i = 1; i <= steps; ++i) {
            // Each point is worked out from the start, not from the point before, so rounding does
            // not add up and the last step lands on the end: from 0 to 100 in 3 steps gives 33,
            // 66, 100. The product needs 64 bits: a distance of 65535 times 60000 steps is past
            // INT32_MAX.
            const int x = s.v[0] + int((int64_t(s.v[2]) - s.v[0]) * i / steps);
            const int y = s.v[1] + int((int64_t(s.v[3]) - s.v[1]) * i / steps);
            pen(ms * i / steps, WM_MOUSEMOVE, x, y);
        }
        pen(ms, WM_LBUTTONUP, s.v[2], s.v[3]);
        break;
    }
    default: break;
    }
    return out;
}

// Alternates short runs of the message loop with sleeps of at most 5 ms, cut to the time that
// remains. A quit request ends it early, and with ms 0 it does nothing.
void pumpFor(UiWindow& window, uint32_t ms) {
    const uint32_t start = tickCount();
    while (ticksSince(start) < ms && !window.quitRequested()) {
        window.runUntilIdle(20);
        const uint32_t spent = ticksSince(start);
        if (spent < ms) sleepMs(std::min<uint32_t>(5, ms - spent));
    }
}

bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() writes out what is still buffered, so a full disk may show only here. It comes
    // first in the test so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool scriptKey(std::string_view name, int* key, char16_t* ch) {
    *key = 0;
    *ch = 0;
    for (const NamedKey& k : kNamedKeys)
        if (k.name == name) return *key = k.key, true;
    const std::u16string u = utf8ToUtf16(name);
    // A length other than 1 is refused, which covers the empty name, unknown words and characters
    // that need two UTF-16 units; so are control characters.
    if (u.size() != 1 || !validUtf8(name) || u[0] < 0x20 || u[0] == 0x7F) return false;
    const char16_t c = u[0];
    *ch = c;
    // The key a keyboard sends with the character, where it has one.
    if (c >= u'0' && c <= u'9')
        *key = c;
    else if (c >= u'a' && c <= u'z')
        *key = c - u'a' + 'A';
    else if (c >= u'A' && c <= u'Z')
        *key = c;
    else if (c == u'*')
        *key = VK_F8;
    else if (c == u'#')
        *key = VK_F9;
    else if (c == u' ')
        *key = VK_SPACE;
    return true;
}

bool parseScript(std::string_view bytes, std::vector<ScriptStep>* steps, std::string* error) {
    steps->clear();
    if (bytes.size() > kMaxScriptBytes) {
        *error = "the script is longer than " + std::to_string(kMaxScriptBytes) + " bytes";
        return false;
    }
    std::vector<ScriptStep> out;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view raw = bytes.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string_view t = trim(raw);
        if (t.empty() || t.front() == '#') continue;
        if (out.size() >= kMaxScriptSteps) {
            *error = "line " + std::to_string(lineNo) + ": more than " + std::to_string(kMaxScriptSteps) + " actions";
            return false;
        }
        ScriptStep step;
        step.line = lineNo;
        std::string why;
        // Gets the raw line, not the trimmed one, because a text line keeps its trailing blanks.
        if (!parseLine(raw, &step, &why)) {
            *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        }
        out.push_back(std::move(step));
    }
    *steps = std::move(out);
    return true;
}

bool readScriptFile(const std::string& path, std::vector<ScriptStep>* steps, std::string* error) {
    steps->clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot read " + path;
        return false;
    }
    std::string bytes;
    char buf[65536];
    // The loop appends while the size is still within the limit, so an oversized file ends up at
    // most one chunk over it, which is enough for parseScript() to refuse it.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= kMaxScriptBytes) bytes.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "cannot read " + path;
        return false;
    }
    if (!parseScript(bytes, steps, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool runScriptStep(UiWindow& window, const ScriptStep& s, std::string* error) {
    // Typed text ends a composition, as the input method's commit does.
    if (s.kind == ScriptStep::kText && !window.composition().empty()) window.compose(u"", 0);
    switch (s.kind) {
    case ScriptStep::kKey:
    case ScriptStep::kText:
    case ScriptStep::kTap:
    case ScriptStep::kHold:
    case ScriptStep::kDrag: {
        const std::vector<TimedInput> input = inputOf(s);
        // When the last message is due at 0, nothing has to be paced: all are queued here, and
        // handling them is left to a later pump.
        if (input.empty() || input.back().at == 0) {
            for (const TimedInput& i : input) window.postInput(i.msg, i.wParam, i.lParam);
            return true;
        }
        // A gesture with a pace: a thread posts it while this thread pumps,
        // so a hold recogniser waiting inside the pen-down sees the rest.
        Thread feeder;
        UiWindow* w = &window;
        // The lambda takes its own copy of the messages; the window is held by pointer, so it must
        // stay alive until join().
        const bool started = feeder.start([w, input] {
            const uint32_t start = tickCount();
            for (const TimedInput& i : input) {
                const uint32_t spent = ticksSince(start);
                // Delays count from the common start, so a late message does not push back the
                // later ones.
                if (i.at > spent) sleepMs(i.at - spent);
                w->postInput(i.msg, i.wParam, i.lParam);
            }
        });
        if (!started) {
            *error = "cannot start the input thread";
            return false;
        }
        while (!feeder.isFinished()) pumpFor(window, 5);
        feeder.join();
        return true;
    }
    case ScriptStep::kCompose: window.compose(s.text, int(s.text.size())); return true;
    case ScriptStep::kWait: pumpFor(window, uint32_t(s.v[0])); return true;
    case ScriptStep::kResize: window.resize(s.v[0], s.v[1]); return true;
    case ScriptStep::kCommand: {
        // A script can only give a number or text: a command whose argument
        // is another kind of object would take that for the object.
        const CommandPayload wants = payloadOf(s.v[0]);
        // No argument counts as the number 0 for an integer command. A text command takes text, or
        // nothing when null is allowed, so a plain 7 is refused there. A command with another kind
        // of payload runs only without an argument, and only if null is allowed.
        const bool fits = wants.payload == Payload::kInteger ? !s.hasText
                          : wants.payload == Payload::kText  ? s.hasText || (!s.hasNumber && wants.mayBeNull)
                                                             : !s.hasText && !s.hasNumber && wants.mayBeNull;
        if (!fits) {
            MLog::instance()->printf(u"[script]command %d refused: not an argument of its kind\n", s.v[0]);
            std::fprintf(stderr, "script: command %d refused: not an argument of its kind\n", s.v[0]);
            return true;
        }
        // The command gets the address of this local copy, which lives until sendCommand() has
        // returned.
        CString text = s.arg;
        const intptr_t argument = s.hasText ? intptr_t(&text) : s.number;
        const intptr_t answer = MUIApp::instance().sendCommand(s.v[0], argument, nullptr);
        if (answersAMenu(s.v[0])) takeMenuAnswer(answer);  // nobody shows it
        return true;
    }
    case ScriptStep::kOpen:
        openUrl(CVorlaView::commandLineUrl(commandLineTarget(s.arg.toUtf8())), nullptr);
        return true;
    case ScriptStep::kScreenshot:
        window.sendPaint();
        if (window.writePng(s.path)) return true;
        *error = "cannot write " + s.path;
        return false;
    case ScriptStep::kDumpText: {
        // A menu open over the window is what the user reads, else a dialog.
        if (const std::vector<CString> rows = MMenuTracker::openRows(); !rows.empty()) {
            std::string text;
            for (const CString& row : rows) text += row.toUtf8() + "\n";
            if (writeFile(s.path, text)) return true;
            *error = "cannot write " + s.path;
            return false;
        }
        MBrowserZone* shown = MBrowserZone::current();
        // A popup window's page comes before the browser's. With no page at all an empty file is
        // written, which still counts as success.
        MZVPage* page = MPopupWnd::current() ? MPopupWnd::current()->page() : shown ? shown->currentPage() : nullptr;
        if (writeFile(s.path, page ? pageTextLines(*page) : std::string())) return true;
        *error = "cannot write " + s.path;
        return false;
    }
    }
    return true;
}

bool waitUntilSettled(UiWindow& window, uint32_t ms, bool downloads) {
    const uint32_t start = tickCount();
    uint32_t downloadsEnded = 0;  // when a download seen running stopped
    bool sawDownloads = false;
    for (;;) {
        window.runUntilIdle(200);
        if (downloads && downloadsRunning()) {
            sawDownloads = true;
            downloadsEnded = 0;
        } else if (sawDownloads && downloadsEnded == 0) {
            // 0 means that no end is pending, so a tick of 0 is stored as 1. An end seen at tick
            // 5000 holds the settled answer back until 5300.
            downloadsEnded = std::max<uint32_t>(1, tickCount());
        }
        // A download tells its list that it ended just after it stops
        // counting as running: the list gets a moment to take the news.
        const bool newsIn = downloadsEnded == 0 || ticksSince(downloadsEnded) >= 300;
        // Tested before the time limit, so a call with ms 0 still pumps once and can succeed.
        if (newsIn && browserSettled(window, downloads)) return true;
        if (ticksSince(start) >= ms || window.quitRequested()) return false;
        sleepMs(5);
    }
}
