// Parsed rules as one line of text, so tests can compare whole sheets:
// "sel,sel{name:value;name:value} ..." with a selector's components joined
// by single spaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/css_parser.h"

inline std::string dumpRules(const std::vector<std::unique_ptr<MCSSUnit>>& rules) {
    std::string out;
    for (const auto& r : rules) {
        if (!out.empty()) out += ' ';
        for (size_t i = 0; i < r->selectors.size(); ++i) {
            if (i) out += ',';
            const auto& comps = r->selectors[i].components;
            for (size_t j = 0; j < comps.size(); ++j) out += (j ? " " : "") + comps[j].toUtf8();
        }
        out += '{';
        for (size_t i = 0; i < r->declarations.size(); ++i)
            out += (i ? ";" : "") + r->declarations[i].name.toUtf8() + ":" + r->declarations[i].value.toUtf8();
        out += '}';
    }
    return out;
}
