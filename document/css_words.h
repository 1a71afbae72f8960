// The word-level reading the style-sheet files share: white space as CSS
// has it, trimming, the words of a value (a parenthesised part kept whole)
// and splitting at one character.
#pragma once

#include <string_view>
#include <vector>

namespace css {

inline bool isSpace(int c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

inline std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Words separated by white space; a parenthesised part (rgb(1, 2, 3),
// url(a b)) stays inside its word. Each goes to `take`.
template <class F>
void forEachValueWord(std::u16string_view s, F&& take) {
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        size_t start = i;
        int depth = 0;
        while (i < s.size() && (depth > 0 || !isSpace(s[i]))) {
            if (s[i] == u'(')
                ++depth;
            else if (s[i] == u')' && depth > 0)
                --depth;
            ++i;
        }
        if (i > start) take(s.substr(start, i - start));
    }
}

inline std::vector<std::u16string_view> valueWords(std::u16string_view s) {
    std::vector<std::u16string_view> words;
    forEachValueWord(s, [&words](std::u16string_view w) { words.push_back(w); });
    return words;
}

inline std::vector<std::u16string_view> splitAt(std::u16string_view s, char16_t sep) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start));
        if (at == std::u16string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace css
