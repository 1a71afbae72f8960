// Comparisons that fold ASCII letters only, as protocol words, header names,
// tag and attribute names and URL schemes are compared (CString's
// CompareNoCase and StartsWithNoCase fold the same way).
#pragma once

#include <string_view>

#include "platform/cstring.h"

namespace platform {

inline bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(char16_t(static_cast<unsigned char>(a[i]))) !=
            asciiLower(char16_t(static_cast<unsigned char>(b[i]))))
            return false;
    return true;
}

inline bool startsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace platform
