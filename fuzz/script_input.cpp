// Arbitrary bytes as a script of user actions: the reader either refuses the
// whole file (with the line's number) or gives steps that keep to their
// limits, in line order, each with the fields its kind uses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/script_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptStep> steps;
    std::string error;
    if (!parseScript(bytes, &steps, &error)) {
        if (!steps.empty() || error.empty()) abort();
        return 0;
    }
    if (steps.size() > kMaxScriptSteps) abort();
    int line = 0;
    for (const ScriptStep& s : steps) {
        if (s.line <= line) abort();
        line = s.line;
        switch (s.kind) {
        case ScriptStep::kKey:
            if (!s.key && !s.ch) abort();
            break;
        case ScriptStep::kText:
            if (s.text.empty()) abort();
            break;
        case ScriptStep::kHold:
            if (s.v[2] < 0 || s.v[2] > kMaxScriptMs) abort();
            break;
        case ScriptStep::kDrag:
            if (s.v[4] < 0 || s.v[4] > kMaxScriptMs) abort();
            break;
        case ScriptStep::kWait:
            if (s.v[0] < 0 || s.v[0] > kMaxScriptMs) abort();
            break;
        case ScriptStep::kCommand:
            if (s.v[0] < 0 || s.v[0] > 0xFFFF || (s.hasNumber && s.hasText)) abort();
            break;
        case ScriptStep::kScreenshot:
        case ScriptStep::kDumpText:
            if (s.path.empty()) abort();
            break;
        default: break;
        }
    }
    return 0;
}
