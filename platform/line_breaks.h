// Line-break opportunities of text by the Unicode line-breaking rules
// (ICU's line break iterator): blanks and hyphens end words, ideographs part
// anywhere, and no line may start with closing punctuation or end with
// opening punctuation (the usual kinsoku rules for Chinese text).
//
// A LineBreaks is used by one thread; the ICU iterator behind it is one per
// thread, opened on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class LineBreaks {
public:
    // Every break opportunity of a text on its own: bit p (word p / 32, bit
    // p % 32) is set when a line may break before position p, 0 < p <=
    // length. One forward walk of the iterator.
    static void opportunities(const char16_t* text, int length, std::vector<uint32_t>& bits);

    // The text to break (length units, kept by reference until the next
    // call) and the character just before it on the same line, 0 when the
    // text opens its line.
    void setText(const char16_t* text, int length, char16_t before);
    // Whether a line may break just before the text (always with no
    // character before it).
    bool breakAtStart();

private:
    std::u16string buffer_;
    int offset_ = 0;
    std::vector<uint32_t> bits_;  // the shortcut's answers, kept for its buffer
};

}  // namespace platform
