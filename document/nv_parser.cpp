/*
 * Cuts tag text into pairs with a small state machine, and separately turns character references
 * into text. parse() resets the shared state, then feeds units from next() to handle(), which
 * moves state_ and quote_ and collects into name_ and value_ until emitPair() hands them to
 * output_. takeQuoted() is a shortcut for long quoted stretches. Pairs come out with their
 * references undecoded; decodeText() is static, shares none of that state and has to be called on
 * a value separately.
 */
#include "document/nv_parser.h"

#include <algorithm>

#include "support/string_utils.h"

namespace entity_data {
// Rows must be sorted by text in code unit order, because decodeEntity() searches them by halving.
extern const MNVParser::Entity kNamed[];
extern const int kNamedCount;
}  // namespace entity_data

namespace {

// What numeric references 128-159 mean in HTML: the Windows-1252 characters
// (the five bytes it leaves unassigned keep their own values).
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The longest name of the table ("thetasym").
constexpr int kLongestName = 8;

bool isSpace(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }

bool isNameChar(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isAlnum(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

}  // namespace

const MNVParser::Entity* MNVParser::entityTable(int& count) {
    count = entity_data::kNamedCount;
    return entity_data::kNamed;
}

// Units are never negative, so -1 marks the end unambiguously, even when the text contains a 0.
int MNVParser::next() { return position_ < int(source_.size()) ? source_[size_t(position_++)] : -1; }

void MNVParser::appendName(char16_t c) {
    if (int(name_.size()) < kMaxNameLength) name_ += c;
}

void MNVParser::appendValue(char16_t c) {
    if (int(value_.size()) < kMaxValueLength) value_ += c;
}

// Past kMaxPairs the pair is dropped, but the name and value are still cleared so that scanning
// goes on normally.
void MNVParser::emitPair() {
    state_ = 0;
    if (name_.empty() && value_.empty()) return;
    if (output_ && output_->count() < kMaxPairs) output_->add(name_, value_);
    name_.clear();
    value_.clear();
}

void MNVParser::parse(const char16_t* text, int length, NameValueList* list) {
    if (!list) return;
    if (!text) text = u"";
    if (length < 0) length = int(std::char_traits<char16_t>::length(text));
    // The pairs are collected in pending_ first, so the list can reserve once and gets its own
    // copies.
    parse(std::u16string_view(text, size_t(length)), pending_);
    list->reserve(list->count() + pending_.count());
    for (int i = 0; i < pending_.count(); ++i) list->add(CString(pending_.name(i)), CString(pending_.value(i)));
    pending_.clear();
}

void MNVParser::parse(std::u16string_view text, MAttrPairs& pairs) {
    source_ = text;
    position_ = 0;
    state_ = 0;
    quote_ = 0;
    name_.clear();
    value_.clear();
    output_ = &pairs;
    pairs.clear();
    for (int c; (c = next()) >= 0;) {
        handle(c);
        // After a name (state 1) the next quoted character must reach handle(), which ends the
        // waiting pair first; the shortcut would skip that.
        if (quote_ != 0 && state_ != 1) takeQuoted();
    }
    // The end of the text closes the last pair, even inside an open quote.
    state_ = 0;
    emitPair();
    output_ = nullptr;
}

// Inside quotes every character up to the closing quote or a backslash
// goes into the name or value as it stands: a stretch is appended at once,
// within the same caps.
void MNVParser::takeQuoted() {
    const char16_t closing = quote_ == 1 ? u'"' : u'\'';
    const size_t from = size_t(position_);
    size_t end = from;
    while (end < source_.size() && source_[end] != closing && source_[end] != u'\\') ++end;
    std::u16string& into = state_ == 0 ? name_ : value_;
    const size_t cap = size_t(state_ == 0 ? kMaxNameLength : kMaxValueLength);
    const size_t room = into.size() < cap ? cap - into.size() : 0;
    into.append(source_.substr(from, std::min(end - from, room)));
    // Moves past the whole stretch even when the cap cut it, so handle() sees the closing quote or
    // backslash next.
    position_ = int(end);
}

void MNVParser::handle(int c) {
    if (quote_ == 0) {
        if (c == '"') {
            quote_ = 1;
        } else if (c == '\'') {
            quote_ = 2;
        } else if (c == '=') {
            state_ = 2;
        } else if (isSpace(c)) {
            // A space ends a name but not yet its pair, since '=' may follow: "a = 1" gives a with
            // value 1. Spaces between '=' and the value are skipped.
            if (state_ == 0 && !name_.empty())
                state_ = 1;
            else if (state_ == 2 && !value_.empty())
                emitPair();
        } else if (state_ == 2) {
            appendValue(char16_t(c));
        } else {
            // No '=' came after the name, so it stands alone: "a b=1" gives a with an empty value,
            // then b with 1.
            if (state_ == 1) emitPair();
            if (isNameChar(c)) appendName(char16_t(c));
        }
        return;
    }
    int closing = quote_ == 1 ? '"' : '\'';
    if (c == closing) {
        quote_ = 0;
        if (state_ == 0)
            state_ = 1;
        else if (state_ == 2)
            emitPair();
    } else if (state_ == 1) {
        emitPair();  // a quoted text right after a name: the character is dropped
    } else if (c == '\\') {
        // Takes the escaped character here, so a quote after a backslash never reaches the closing
        // test.
        int n = next();
        auto append = state_ == 0 ? &MNVParser::appendName : &MNVParser::appendValue;
        (this->*append)(u'\\');
        if (n >= 0) (this->*append)(char16_t(n));
    } else if (state_ == 0) {
        appendName(char16_t(c));
    } else {
        appendValue(char16_t(c));
    }
}

int MNVParser::decodeEntity(std::u16string_view text, int pos, char32_t& out) {
    const int size = int(text.size());
    char16_t c = text[size_t(pos)];
    out = c;
    if (c != u'&' || pos + 1 >= size) return pos + 1;
    if (text[size_t(pos) + 1] == u'&') {  // "&&" reads as one '&'
        out = u'&';
        return pos + 2;
    }
    if (text[size_t(pos) + 1] != u'#') {
        // Stops after kLongestName characters, so a stray '&' costs a short scan. For "&thetasym;"
        // at 0, end stops at 9, on the ';'.
        int end = pos + 1;
        while (end < size && end - pos <= kLongestName && isAlnum(text[size_t(end)])) ++end;
        if (end == pos + 1 || end >= size || text[size_t(end)] != u';') return pos + 1;
        std::u16string_view ref = text.substr(size_t(pos), size_t(end - pos + 1));
        const Entity* first = entity_data::kNamed;
        const Entity* last = first + entity_data::kNamedCount;
        const Entity* row =
            std::lower_bound(first, last, ref, [](const Entity& e, std::u16string_view r) { return e.text < r; });
        if (row == last || std::u16string_view(row->text) != ref) return pos + 1;
        out = row->character;
        return end + 1;
    }
    bool hex = pos + 2 < size && (text[size_t(pos) + 2] == u'x' || text[size_t(pos) + 2] == u'X');
    int first = pos + (hex ? 3 : 2);
    uint32_t value = 0;
    int i = first;
    // Seven hex digits give at most 0xFFFFFFF, so value cannot overflow. An eighth digit stops the
    // loop short of ';', and the reference stays literal.
    for (; i < size && i - first < kMaxDigits && text[size_t(i)] != u';'; ++i) {
        int d = hex ? hexValue(text[size_t(i)])
                    : (text[size_t(i)] >= u'0' && text[size_t(i)] <= u'9' ? text[size_t(i)] - u'0' : -1);
        if (d < 0) return pos + 1;  // not a reference: the '&' is literal
        value = value * (hex ? 16 : 10) + uint32_t(d);
    }
    if (i >= size || text[size_t(i)] != u';' || i == first) return pos + 1;
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        value = 0xFFFD;
    else if (value >= 0x80 && value <= 0x9F)
        value = kWindows1252[value - 0x80];
    out = char32_t(value);
    return i + 1;
}

void MNVParser::decodeText(std::u16string_view text, CString& result) {
    std::u16string out;
    out.reserve(text.size());
    for (int pos = 0; pos < int(text.size());) {
        // Plain runs are copied whole.
        size_t special = text.find_first_of(u"&\r\n", size_t(pos));
        if (special == std::u16string_view::npos) special = text.size();
        out.append(text.substr(size_t(pos), special - size_t(pos)));
        pos = int(special);
        if (pos >= int(text.size())) break;
        if (text[size_t(pos)] != u'&') {
            ++pos;
            continue;
        }
        char32_t cp;
        pos = decodeEntity(text, pos, cp);
        // Tested after decoding, so "&#10;" is dropped just like a raw line feed.
        if (cp == u'\r' || cp == u'\n') continue;
        // 0x1F600 less 0x10000 is 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    result = CString(std::move(out));
}
