// MBatchRun: the program's loop once its window is up. An interactive run
// pumps the window's messages until it quits. A scripted run (--input)
// waits for the first page, then plays the script's lines, each after the
// one before has settled; a batch run (--screenshot, --dump-text,
// --exit-when-loaded) then waits for its downloads, writes what was asked
// and ends. A line may open a menu or dialog with a loop of its own: the
// run goes on inside it, from the window's idle hook, with the same rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/script_input.h"

class CVorlaView;
namespace platform {
class UiWindow;
}

class MBatchRun {
public:
    // The longest wait for a page before a batch run gives up.
    static constexpr uint32_t kLoadLimitMs = 60000;
    // The longest wait for the program to settle after a line of the script.
    static constexpr uint32_t kLineLimitMs = 30000;

    struct Outputs {
        std::string input;  // the script's file, for messages
        std::string screenshot, dumpText;
        bool exitWhenLoaded = false;
    };

    // `stop` ends the run early (a signal).
    MBatchRun(platform::UiWindow& window, CVorlaView& view, std::vector<ScriptStep> script, Outputs outputs,
              const std::atomic<bool>& stop);

    // Runs until the window quits or the batch has ended; the program's
    // exit status: 0, 1 a line or a file failed, 2 the page could not be
    // loaded, 3 it did not load or settle in time, 4 it was cut short.
    int run();

private:
    bool batch() const;
    bool scripted() const { return !outputs_.input.empty(); }
    // Plays the next line of the script.
    void playNext();
    // Writes the screenshot and the text dump.
    void writeOutputs();
    // The window's idle hook inside a menu's or dialog's loop: true when it
    // did something (or wants to be asked again soon).
    bool modalIdle();
    // The end of a batch run: the status from what loaded, the files written.
    void finish();

    platform::UiWindow& window_;
    CVorlaView& view_;
    std::vector<ScriptStep> script_;
    Outputs outputs_;
    const std::atomic<bool>& stop_;

    int status_ = 0;
    bool loaded_ = false, settled_ = true;
    bool outputsWritten_ = false;
    size_t nextStep_ = 0;
    bool scriptRuns_ = false;
    uint32_t start_ = 0;
    uint32_t idleSince_ = 0;
    bool idleSeen_ = false;
};
