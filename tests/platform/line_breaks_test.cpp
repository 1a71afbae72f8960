// Line-break opportunities against ICU's own line break iterator (opened
// here directly, for the same locale): the shortcut for plain words and
// ideographs must give exactly what the iterator gives, and every other
// text still goes to it.
#include <gtest/gtest.h>
#include <unicode/ubrk.h>

#include <random>
#include <string>
#include <vector>

#include "platform/line_breaks.h"

namespace {

// The positions ICU allows a break before, 0 < p <= length.
std::vector<int> icuBreaks(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* b = ubrk_open(UBRK_LINE, "zh", nullptr, 0, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<int> out;
    if (!b) return out;
    ubrk_setText(b, text.data(), int32_t(text.size()), &status);
    for (int32_t p = ubrk_next(b); p != UBRK_DONE; p = ubrk_next(b))
        if (p > 0) out.push_back(p);
    ubrk_close(b);
    return out;
}

std::vector<int> ourBreaks(const std::u16string& text) {
    std::vector<uint32_t> bits;
    platform::LineBreaks::opportunities(text.data(), int(text.size()), bits);
    std::vector<int> out;
    for (int p = 1; p <= int(text.size()); ++p)
        if (bits[size_t(p) / 32] >> (p % 32) & 1u) out.push_back(p);
    return out;
}

}  // namespace

TEST(LineBreaks, MatchIcuOnRandomTextOfWordsBlanksIdeographsAndPunctuation) {
    // Letters, digits, blanks, stops, commas, colons, ideographs, ideographic
    // stops and commas and the closing guillemet (the shortcut's alphabet), with
    // now and then a character outside it (other punctuation, kana, a hyphen,
    // an ideograph beyond the common block).
    const std::u16string common = u"aZk09 :.,\u4E00\u624B\u673A\u9FFF\u5929\u3001\u3002\uFF0C\u00BB";
    const std::u16string other = u"-!?()\u300C\u300D\u3041\u30FC\u3400\u00AB\u00A0\t'\"/";
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        const int len = 1 + int(rng() % 40);
        const bool plain = round % 2 == 0;
        for (int i = 0; i < len; ++i)
            text += !plain && rng() % 6 == 0 ? other[rng() % other.size()] : common[rng() % common.size()];
        const std::vector<int> icu = icuBreaks(text);
        ASSERT_EQ(ourBreaks(text), icu) << "round " << round;
        // A run of simple text asks about one place at a time, from the two
        // characters around it.
        if (!platform::LineBreaks::isSimple(text.data(), int(text.size()))) continue;
        std::vector<int> pairs;
        for (int p = 1; p <= len; ++p)
            if (p == len || platform::LineBreaks::simpleBreakBefore(text[size_t(p - 1)], text[size_t(p)]))
                pairs.push_back(p);
        ASSERT_EQ(pairs, icu) << "round " << round;
    }
}

// Where a run meets the character before it on its line, the answer is the
// iterator's for the two together, whether the shortcut or ICU gives it.
TEST(LineBreaks, BreakAtStartMatchesIcuWithTheCharacterBefore) {
    const std::u16string common = u"aZk09 :.,\u4E00\u624B\u673A\u3001\u3002\uFF0C\u00BB";
    const std::u16string other = u"-!?()\u300C\u300D\u3041\u00AB\u00A0'\"/";
    const std::u16string all = common + other;
    std::mt19937 rng(11);
    platform::LineBreaks breaks;
    for (int round = 0; round < 20000; ++round) {
        const char16_t before = all[rng() % all.size()];
        std::u16string text;
        const int len = 1 + int(rng() % 12);
        for (int i = 0; i < len; ++i)
            text += round % 3 == 0 && rng() % 5 == 0 ? other[rng() % other.size()] : common[rng() % common.size()];
        const std::vector<int> icu = icuBreaks(before + text);
        const bool expected = !icu.empty() && icu.front() == 1;
        breaks.setText(text.data(), int(text.size()), before);
        ASSERT_EQ(breaks.breakAtStart(), expected) << "round " << round;
    }
    breaks.setText(u"word", 4, 0);
    EXPECT_TRUE(breaks.breakAtStart());  // a text that opens its line
}

TEST(LineBreaks, TextsOfTheShortcutAndAroundIt) {
    const std::u16string cases[] = {u"news weather",
                                    u"  lead",
                                    u"trail  ",
                                    u"\u624B\u673A",
                                    u"a\u624Bb",
                                    u"1 \u4E00 2",
                                    u"12: news",
                                    u"x-ray",
                                    u"\u4E00\u3002",
                                    u"\u300C\u4E00",
                                    u" ",
                                    u"a",
                                    u"word\u00A0word",
                                    u"sport \u4F53\u80B2 \u4E0B\u8F7D",
                                    u"at :9",
                                    u"12:30 \u4E00:a",
                                    u"Hello, world. Next",
                                    u"3.14, 2,5 and .5",
                                    u"\u624B\u673A\uFF0C\u4E0B\u8F7D\u3002ok",
                                    u"a \u00BBquote\u00BB b",
                                    u"end.\u4E00,\u4E00"};
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ourBreaks(cases[i]), icuBreaks(cases[i])) << "case " << i;
}
