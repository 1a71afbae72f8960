// What a shell command (an oracle such as a Python one-liner) prints, with
// the trailing line breaks cut.
#pragma once

#include <cstdio>
#include <string>

namespace vtest {

inline std::string commandOutput(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace vtest
