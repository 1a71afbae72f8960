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

    // Text of ASCII letters, digits and blanks, the common ideographs and
    // the punctuation around them: for it the rules come down to a few,
    // each about two neighbouring characters. A line may break after a
    // blank, after a closing mark and on either side of an ideograph, but
    // never before a blank, a separator (full stop, comma, colon) or a
    // closing mark (the ideographic comma and full stops), nor on either
    // side of a closing guillemet unless a blank comes before it. Any other
    // character, or a separator after a blank (which may open a number),
    // needs the iterator.
    static bool isSimple(const char16_t* text, int length);
    // For simple text: whether a line may break between a and b.
    static bool simpleBreakBefore(char16_t a, char16_t b);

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
};

}  // namespace platform
