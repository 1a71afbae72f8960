// Style records (see style.h).
//
// Keyword text is split at ';' and at white space: the readers join values
// with ';', and a value such as "square inside" carries more than one word.
#include "layout/style.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "support/string_utils.h"

namespace {

// The value of the last word of `text` found in `table`, or `none`.
int lastKnownWord(const CString& text, const KeyValuePair* table, int none) {
    int found = none;
    std::u16string_view s = text.view();
    size_t i = 0;
    while (i < s.size()) {
        auto isSep = [](char16_t c) { return c == u';' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
        while (i < s.size() && isSep(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isSep(s[i])) ++i;
        // Separators at the end of the text leave an empty word here, as after "solid; ", and it
        // must not be looked up: the tables open with an empty name.
        if (i > start) {
            int v = lookupPair(table, s.substr(start, i - start));
            // The first row's value stands for "not known", so such a word leaves the earlier find
            // in place. With kBorderWords, "dotted;solid" sets 4, then 3, and 3 is returned.
            if (v != table[0].value) found = v;
        }
    }
    return found;
}

// The first row's 0 is what lastKnownWord takes for an unknown word, so no keyword here or in the
// tables below may have the code 0.
const KeyValuePair kBorderWords[] = {
    {u"", 0},
    {u"none", kBorderNone},
    {u"hidden", kBorderHidden},
    {u"solid", kBorderSolid},
    {u"dotted", kBorderDotted},
    {u"dashed", kBorderDashed},
    {u"double", kBorderDouble},
    {u"groove", kBorderGroove},
    {u"ridge", kBorderRidge},
    {u"inset", kBorderInset},
    {u"outset", kBorderOutset},
    {nullptr, 0},
};

// The roman words share the codes of the letter markers, since MCSSListKind has no roman kind.
const KeyValuePair kListWords[] = {
    {u"", 0},
    {u"upper-alpha", kListUpperAlpha},
    {u"upper-roman", kListUpperAlpha},
    {u"lower-alpha", kListLowerAlpha},
    {u"lower-roman", kListLowerAlpha},
    {u"decimal", kListDecimal},
    {u"disc", kListDisc},
    {u"square", kListSquare},
    {u"circle", kListCircle},
    {u"none", kListNone},
    {nullptr, 0},
};

const KeyValuePair kRepeatWords[] = {
    {u"", 0},
    {u"repeat", kRepeatBoth},
    {u"no-repeat", kRepeatNone},
    {u"repeat-x", kRepeatX},
    {u"repeat-y", kRepeatY},
    {nullptr, 0},
};

// Zero counts as set and overrides; a negative side leaves the target alone. Merging {-1, 0, 8,
// -1} into {5, 5, 5, 5} gives {5, 0, 8, 5}.
void mergeGroup(int32_t* to, const int32_t* from) {
    for (int i = 0; i < 4; ++i)
        if (from[i] >= 0) to[i] = from[i];
}

int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- box sides -------------------------------------------------------------

MCSSMarginPaddingStyle::MCSSMarginPaddingStyle() {
    setPadding(-1);
    setMargin(-1);
    setInsets(-1);
}

void MCSSMarginPaddingStyle::setPadding(int32_t v) { std::fill(padding, padding + 4, v); }
void MCSSMarginPaddingStyle::setMargin(int32_t v) { std::fill(margin, margin + 4, v); }
void MCSSMarginPaddingStyle::setInsets(int32_t v) { std::fill(insets, insets + 4, v); }

void MCSSMarginPaddingStyle::merge(const MCSSMarginPaddingStyle& other) {
    // The flag has no unset value, so it is taken over even from a record whose sides are all
    // unset.
    opening = other.opening;
    mergeGroup(padding, other.padding);
    mergeGroup(margin, other.margin);
    mergeGroup(insets, other.insets);
}

// Unlike merge(), the one-group forms leave the opening flag as it is.
void MCSSMarginPaddingStyle::mergePadding(const MCSSMarginPaddingStyle& other) { mergeGroup(padding, other.padding); }
void MCSSMarginPaddingStyle::mergeInsets(const MCSSMarginPaddingStyle& other) { mergeGroup(insets, other.insets); }

void MCSSMarginPaddingStyle::addTo(const MCSSMarginPaddingStyle& other) {
    for (int i = 0; i < 4; ++i) {
        // Skipping keeps a side that neither record sets at -1 instead of turning it into 0.
        if (other.margin[i] < 0) continue;
        int64_t base = margin[i] < 0 ? 0 : margin[i];
        // The sum is made in 64 bits, so it cannot overflow before it is clamped. A side of 10
        // becomes 14 when a box with margin 4 opens and 6 when it closes.
        margin[i] = saturate(other.opening ? base + other.margin[i] : base - other.margin[i]);
    }
}

// A side of 0 is set; the text and the opening flag play no part in the answer.
bool MCSSMarginPaddingStyle::allUnset() const {
    for (int i = 0; i < 4; ++i)
        if (padding[i] >= 0 || margin[i] >= 0 || insets[i] >= 0) return false;
    return true;
}

// ---- borders ---------------------------------------------------------------

bool MCSSBorderStyle::interpret() {
    // Style words alone do not make a side present: the text is not even read then, and style
    // keeps its value. A width of 0 does count.
    if (width < 0 && color < 0) {
        absent = 1;
        return false;
    }
    absent = 0;
    if (width < 0) width = 1;
    // The present style is the fallback, so text without a known word keeps it, kBorderNone in a
    // fresh record.
    style = lastKnownWord(text, kBorderWords, style);
    return true;
}

void MCSSBoxStyle::setSides(int32_t topColor, int32_t bottomColor, int32_t leftColor, int32_t rightColor) {
    // Reordered to match border[], which runs left, top, right, bottom, unlike both the parameters
    // and the MCSSSide order of the margin groups.
    const int32_t colors[4] = {leftColor, topColor, rightColor, bottomColor};
    for (int i = 0; i < 4; ++i) {
        border[i].width = 1;
        border[i].style = kBorderSolid;
        border[i].absent = 0;
        border[i].color = colors[i];
    }
}

// ---- lists and backgrounds ---------------------------------------------------

bool MCSSListStyle::interpret() {
    // A type set earlier survives text without a known word, and the answer is then still true.
    type = lastKnownWord(text, kListWords, type);
    return type > 0;
}

bool MCSSBKStyle::interpret() {
    if (!text.IsEmpty()) repeat = lastKnownWord(text, kRepeatWords, repeat);
    // The repeat mode alone is not worth using: a record with only "repeat-x" gets its mode set
    // but answers false.
    return !image.IsEmpty() || color >= 0;
}

// ---- shared records ----

namespace {

void put(std::string& key, int32_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }
void put(std::string& key, const CString& text) {
    // The length goes first so that neighbouring texts cannot run together: "ab" then "c" must
    // differ from "a" then "bc".
    put(key, int32_t(text.GetLength()));
    key.append(reinterpret_cast<const char*>(text.GetString()), size_t(text.GetLength()) * sizeof(char16_t));
}
void put(std::string& key, const MCSSMarginPaddingStyle& s) {
    put(key, s.text);
    // Every box edge of a page comes here twice: the numbers go in at once.
    int32_t v[13];
    v[0] = int32_t(s.opening);
    for (int i = 0; i < 4; ++i) {
        // Slot 0 holds the flag and each side takes the next three, so side 3 fills slots 10 to
        // 12, the last of the 13.
        v[1 + 3 * i] = s.padding[i];
        v[2 + 3 * i] = s.margin[i];
        v[3 + 3 * i] = s.insets[i];
    }
    key.append(reinterpret_cast<const char*>(v), sizeof v);
}

// Looked up with the caller's key buffer, reused from call to call: the key
// is copied only for a style not seen before. `made`, when given, is told of
// a record made new.
template <class T>
std::shared_ptr<const T> shareIn(std::unordered_map<std::string, std::shared_ptr<const void>>& records,
                                 const std::string& key, const T& style, std::vector<const T*>* made = nullptr) {
    auto at = records.find(key);
    if (at == records.end()) {
        auto record = std::make_shared<const T>(style);
        // The plain pointer stays good after the move below, which hands over ownership without
        // moving the record; the map then keeps it alive.
        if (made) made->push_back(record.get());
        at = records.emplace(key, std::move(record)).first;
    }
    // The cast holds because each share() starts its key with a letter of its own, so a key never
    // finds a record of another type.
    return std::static_pointer_cast<const T>(at->second);
}

}  // namespace

std::shared_ptr<const MCSSMarginPaddingStyle> MStyleRecords::share(const MCSSMarginPaddingStyle& style) {
    key_.assign(1, 'm');
    put(key_, style);
    return shareIn(records_, key_, style);
}

std::shared_ptr<const MBoxEdgeStyle> MStyleRecords::share(const MBoxEdgeStyle& edge) {
    key_.assign(1, 'e');
    put(key_, edge.saved);
    put(key_, edge.box);
    // The number stays out of the key; with it, equal edges would never match. Any other field
    // added to a shared style must go into its key, or differing styles would share one record.
    put(key_, edge.gapAfter);
    // Numbers stay below 2^31, where a command's value keeps them; a page
    // runs out of memory long before.
    if (edges_.size() >= size_t(INT32_MAX)) throw std::bad_alloc();
    // The number a new record takes; one already kept keeps its own.
    MBoxEdgeStyle numbered = edge;
    // This is the index at which shareIn appends a new record, so edgeAt() finds it there. When
    // the key is already known, this copy and its number are dropped.
    numbered.number = uint32_t(edges_.size());
    return shareIn(records_, key_, numbered, &edges_);
}

std::shared_ptr<const MCSSBoxStyle> MStyleRecords::share(const MCSSBoxStyle& style) {
    key_.assign(1, 'b');
    put(key_, style.box);
    // The four sides go in by fixed order and with the same fields, absent ones too, so the key
    // needs no marks between them.
    for (const MCSSBorderStyle& side : style.border) {
        put(key_, side.text);
        put(key_, side.width);
        put(key_, side.color);
        put(key_, side.style);
        put(key_, int32_t(side.absent));
    }
    return shareIn(records_, key_, style);
}

std::shared_ptr<const MCSSBKStyle> MStyleRecords::share(const MCSSBKStyle& style) {
    key_.assign(1, 'k');
    // The raw words count besides the code made from them, so "repeat-x" and "repeat-x;" keep
    // separate records though both mean the same mode.
    put(key_, style.text);
    put(key_, style.color);
    put(key_, style.repeat);
    put(key_, style.image);
    return shareIn(records_, key_, style);
}
