// The attribute parser and character entities.
//
// MNVParser cuts the inside of a tag token (the text between '<' and '>')
// into name/value pairs: the first pair is the element name, the rest the
// attributes in source order. Names keep only ASCII letters, digits, '-' and
// '_' (so "/p" names p and "xml:lang" names xmllang); values may be quoted
// with either quote, and a backslash keeps the next character from closing
// the quote (the backslash stays in the value). Names, values and the number
// of pairs are capped, so a hostile tag costs bounded memory.
//
// decodeText() turns entities into characters and drops CR and LF. The named
// references are those of HTML 4.01 and XHTML 1.0 (a table generated from
// their entity sets), need their ';' and match case: "&nbsp;" is U+00A0, and
// "&shy;" a plain '-' since lines are never hyphenated; "&&" reads as one '&'.
// Numeric references take digits only, up to seven, and need their ';'; 128
// to 159 are the Windows-1252 characters, as in HTML; a value beyond U+FFFF
// becomes a surrogate pair, and 0, surrogates and values past U+10FFFF
// become U+FFFD. Anything malformed stays literal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "support/name_value.h"

// Name/value pairs in one buffer: every name and value end to end in one
// string, with where each ends. Reused from tag to tag, it stops allocating
// once it has grown to the largest tag seen.
class MAttrPairs {
public:
    void clear() {
        chars_.clear();
        ends_.clear();
    }
    void add(std::u16string_view name, std::u16string_view value) {
        chars_.append(name);
        ends_.push_back(uint32_t(chars_.size()));
        chars_.append(value);
        ends_.push_back(uint32_t(chars_.size()));
    }
    int count() const { return int(ends_.size() / 2); }
    std::u16string_view name(int i) const { return part(2 * i); }
    std::u16string_view value(int i) const { return part(2 * i + 1); }
    // Characters of every name and value.
    size_t chars() const { return chars_.size(); }

private:
    std::u16string_view part(int k) const {
        const uint32_t begin = k == 0 ? 0 : ends_[size_t(k) - 1];
        return std::u16string_view(chars_).substr(begin, ends_[size_t(k)] - begin);
    }
    std::u16string chars_;
    std::vector<uint32_t> ends_;
};

class MNVParser {
public:
    static constexpr int kMaxPairs = 256;
    static constexpr int kMaxNameLength = 256;
    static constexpr int kMaxValueLength = 32 * 1024;
    // At most this many digits between "&#" (or "&#x") and ';'.
    static constexpr int kMaxDigits = 7;

    MNVParser() = default;
    virtual ~MNVParser() = default;

    // Appends a pair per name (and value) in the text; length -1 reads up to
    // the terminating 0. Nothing happens when list is null.
    void parse(const char16_t* text, int length, NameValueList* list);
    void parse(std::u16string_view text, NameValueList* list) { parse(text.data(), int(text.size()), list); }
    // The same into a flat pair list (cleared first): no allocation per pair.
    void parse(std::u16string_view text, MAttrPairs& pairs);

    // Decodes one character or reference at text[pos]; answers the position
    // after what it consumed. The code point may be above U+FFFF.
    static int decodeEntity(std::u16string_view text, int pos, char32_t& out);
    // The text with every reference decoded and CR and LF removed.
    static void decodeText(std::u16string_view text, CString& result);
    static CString decodeText(std::u16string_view text) {
        CString r;
        decodeText(text, r);
        return r;
    }

    // One row of the named table (sorted by text), for tests and the benchmark.
    struct Entity {
        const char16_t* text;  // the whole reference, "&amp;"
        char16_t character;
    };
    static const Entity* entityTable(int& count);

private:
    void handle(int c);
    void emitPair();
    void appendName(char16_t c);
    void appendValue(char16_t c);
    void takeQuoted();
    int next();

    std::u16string_view source_;
    int position_ = 0;
    int state_ = 0;  // 0 name, 1 after a name, 2 value
    int quote_ = 0;  // 0 none, 1 double, 2 single
    std::u16string name_;
    std::u16string value_;
    MAttrPairs* output_ = nullptr;
    // The pairs of the text being parsed for a NameValueList.
    MAttrPairs pending_;
};
