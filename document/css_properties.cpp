// Property readers (see css_parser.h): each looks up the declarations it
// knows in a rule (its own first, then a combined rule's children in order)
// and fills a style record with only what the text gives.
#include "document/css_parser.h"

#include <algorithm>

#include "document/css_words.h"
#include "platform/no_case.h"
#include "support/string_utils.h"

namespace {

using css::splitAt;
using css::trimmed;
using css::valueWords;
using platform::equalsNoCase;
using platform::startsWithNoCase;

// "A number": all digits, or all digits but for the last two characters
// (12px, 3em), read with its leading integer and clamped to [0, max].
bool readNumber(std::u16string_view v, int32_t max, int32_t& out) {
    // In "12px" the text before the last two characters is "12", so digits becomes 2. The unit
    // itself is not looked at. A sign or a decimal point fails both tests ("-3px", "1.5em"), so a
    // number given back is not negative, and on failure out stays as it was.
    size_t digits = 0;
    if (!v.empty() && isAllDigits(v))
        digits = v.size();
    else if (v.size() > 2 && isAllDigits(v.substr(0, v.size() - 2)))
        digits = v.size() - 2;
    if (digits == 0) return false;
    out = int32_t(std::min<int64_t>(wtoi64(v.substr(0, digits)), max));
    return true;
}

// A cached value of -2 means "not read yet" and -1 "read, but no number", so an unreadable value
// is parsed once too. The result is not refreshed if the declaration's text changes later.
int32_t numberOf(MCSSDeclaration* d) {
    if (d->cached == -2) {
        int32_t n;
        d->cached = readNumber(d->value.view(), CSSParser::kMaxLength, n) ? n : -1;
    }
    return d->cached;
}

// This shares the cached field with numberOf: a declaration must go through one of the two only,
// or a width would come back as a colour. Callers take a negative result as "no colour".
int32_t colorOf(MCSSDeclaration* d) {
    if (d->cached == -2) d->cached = parseColor(d->value.view());
    return d->cached;
}

// The numbers are percentages of the page font: with a base of 18, "small" gives 18 * 89 / 100 =
// 16. The -1 of the empty word fails the pct >= 0 test in readFontSize, so an empty value sets no
// size.
const KeyValuePair kFontSizeWords[] = {
    {u"", -1},
    {u"xx-small", 60},
    {u"x-small", 60},
    {u"smaller", 60},
    // A step below the reader's size (8/9 of it, as the web's absolute
    // size table has it): whole pages are set in "small", so it must stay
    // readable.
    {u"small", 89},
    {u"medium", 100},
    {u"large", 100},
    {u"x-large", 100},
    {u"xx-large", 120},
    {u"larger", 120},
    {nullptr, 0},
};

// The font-size rule: keywords and "%" give percentages, "px" gives pixels.
bool readFontSize(std::u16string_view v, MCSSTextStyle& out) {
    // Words are tried first; a negative answer means v is no size word, and the units get their
    // turn.
    int pct = lookupPair(kFontSizeWords, v);
    if (pct >= 0) {
        out.fontSize = pct;
        out.sizeIsPercent = 1;
        return true;
    }
    if (!v.empty() && v.back() == u'%') {
        // "150%" loses its last character and is read as 150. A size clamped to 0 counts as no
        // size later on, because styleStart pushes sizes above 0 only.
        out.fontSize = int32_t(std::clamp<int64_t>(wtoi64(v.substr(0, v.size() - 1)), 0, CSSParser::kMaxFontPercent));
        out.sizeIsPercent = 1;
        return true;
    }
    if (v.size() >= 2 && equalsNoCase(v.substr(v.size() - 2), u"px")) {
        out.fontSize = int32_t(std::clamp<int64_t>(wtoi64(v.substr(0, v.size() - 2)), 0, CSSParser::kMaxFontPixels));
        out.sizeIsPercent = 0;
        return true;
    }
    // Bare numbers and other units such as em or pt end here with out untouched, so a size read
    // earlier stays in force.
    return false;
}

// Both words become weight 600 in applyProperty, which is the threshold from which styleStart sets
// bold type.
bool isBoldWord(std::u16string_view w) { return equalsNoCase(w, u"Bold") || equalsNoCase(w, u"bolder"); }
bool isItalicWord(std::u16string_view w) { return equalsNoCase(w, u"italic") || equalsNoCase(w, u"oblique"); }

// The value 0 stands for "no alignment"; applyProperty skips it rather than overwrite an alignment
// already found.
const KeyValuePair kAlignWords[] = {
    {u"", 0},
    {u"left", kAlignLeft},
    {u"justify", kAlignJustify},
    {u"right", kAlignRight},
    {u"center", kAlignCenter},
    {nullptr, 0},
};

// Fills the four sides of a group from a shorthand's numbers.
void applyFourSides(std::u16string_view value, int32_t* group) {
    int32_t v[4];
    int n = 0;
    for (std::u16string_view w : valueWords(value)) {
        int32_t x;
        if (!readNumber(w, CSSParser::kMaxLength, x)) continue;
        if (n == 4) return;  // five or more numbers set nothing
        v[n++] = x;
    }
    // n counts the numbers found, not the words. "1px 2px 3px" gives top 1, right and left 2,
    // bottom 3. With no number at all the group keeps what it had.
    switch (n) {
    case 1: group[kSideTop] = group[kSideRight] = group[kSideBottom] = group[kSideLeft] = v[0]; break;
    case 2:
        group[kSideTop] = group[kSideBottom] = v[0];
        group[kSideRight] = group[kSideLeft] = v[1];
        break;
    case 3:
        group[kSideTop] = v[0];
        group[kSideRight] = group[kSideLeft] = v[1];
        group[kSideBottom] = v[2];
        break;
    case 4:
        group[kSideTop] = v[0];
        group[kSideRight] = v[1];
        group[kSideBottom] = v[2];
        group[kSideLeft] = v[3];
        break;
    default: break;
    }
}

// The separator goes in front of the word, the first one included: "solid" added to an empty text
// gives ";solid".
void appendWord(CString& text, std::u16string_view w) {
    text += u';';
    text += w;
}

// Takes from one group of border properties only what the side lacks.
void fillBorder(MCSSBorderStyle& b, MCSSDeclaration* color, MCSSDeclaration* width, MCSSDeclaration* style,
                MCSSDeclaration* shorthand) {
    // A negative colour or width means the side has none yet. Values already there are not
    // overwritten, so the order in which parseBorder calls this decides which property wins.
    if (color && b.color < 0) b.color = colorOf(color);
    if (width && b.width < 0) b.width = numberOf(width);
    // Taken once, before anything is appended: several style words of one shorthand may then all
    // go in, whereas testing b.text for each word would stop after the first. A style given by its
    // own property shuts out the shorthand's words.
    bool styleUnset = b.text.IsEmpty();
    if (style && styleUnset) {
        appendWord(b.text, style->value.view());
        styleUnset = false;
    }
    if (!shorthand) return;
    // A word is tried as a colour, then as a width, and what is neither is taken for a style word.
    // A colour or width the side already has is still recognised here, so it does not end up among
    // the style words.
    for (std::u16string_view w : valueWords(shorthand->value.view())) {
        int32_t n;
        int c = parseColor(w);
        if (c >= 0) {
            if (b.color < 0) b.color = c;
        } else if (readNumber(w, CSSParser::kMaxLength, n)) {
            if (b.width < 0) b.width = n;
        } else if (styleUnset) {
            appendWord(b.text, w);
        }
    }
}

// url(...) loses "url", its parentheses and quotes; anything else is no
// address ("none" must not become an image request).
CString imageAddress(std::u16string_view v) {
    v = trimmed(v);
    if (!startsWithNoCase(v, u"url")) return CString();
    CString s(v.substr(3));
    s.Remove(u'(');
    s.Remove(u')');
    s.Remove(u'"');
    s.Remove(u'\'');
    // Trimming comes last because blanks inside the parentheses reach the ends of the text only
    // once the parentheses and quotes are gone: url( 'a.png' ) becomes a.png.
    s.Trim();
    return s;
}

}  // namespace

// ---- property readers ---------------------------------------------------------------

MCSSDeclaration* CSSParser::findProperty(MCSSUnit* rule, std::u16string_view name, bool ownOnly) {
    // Combined rules hold plain rules; the depth limit only guards against
    // a hand-built cycle.
    struct Finder {
        std::u16string_view name;
        MCSSDeclaration* find(MCSSUnit* r, bool ownOnly, int depth) {
            // A null rule simply has no properties, so the readers below can be handed one without
            // a test of their own.
            if (!r) return nullptr;
            // The first declaration of that name wins. The pointer returned leads into the rule
            // itself, so it is good only as long as the rule is.
            for (MCSSDeclaration& d : r->declarations)
                if (equalsNoCase(d.name.view(), name)) return &d;
            // The top rule is depth 0 and rules at depth 8 are still searched, but their children
            // are not.
            if (ownOnly || depth >= 8) return nullptr;
            // The search goes depth first: an earlier child, with everything below it, comes
            // before a later one. The order of the children is therefore their precedence.
            for (MCSSUnit* child : r->children)
                if (MCSSDeclaration* d = find(child, false, depth + 1)) return d;
            return nullptr;
        }
    };
    return Finder{name}.find(rule, ownOnly, 0);
}

// The result tells whether one of these properties was declared, not whether its value could be
// read. The "font" shorthand is read before the single font properties, so those win wherever they
// stand in the rule.
bool CSSParser::applyProperty(MCSSUnit* rule, MCSSTextStyle& out) {
    bool found = false;
    if (MCSSDeclaration* d = findProperty(rule, u"color")) {
        found = true;
        int32_t c = colorOf(d);
        if (c >= 0) out.color = c;
    }
    if (MCSSDeclaration* d = findProperty(rule, u"font")) {
        found = true;
        for (std::u16string_view w : valueWords(d->value.view())) {
            // "700 12px" gives weight 700 and size 12: a bare number is a weight, a size needs its
            // unit. readFontSize writes the size itself, which is why its branch is empty. Other
            // words, such as family names, are passed over.
            if (isAllDigits(w))
                out.weight = int32_t(std::min<int64_t>(wtoi64(w), 1000));
            else if (readFontSize(w, out)) {
            } else if (isBoldWord(w))
                out.weight = 600;
            else if (isItalicWord(w))
                out.italic = 1;
        }
    }
    if (MCSSDeclaration* d = findProperty(rule, u"font-size")) {
        found = true;
        // The result is ignored on purpose: a value that cannot be read leaves the size the
        // shorthand gave.
        readFontSize(trimmed(d->value.view()), out);
    }
    if (MCSSDeclaration* d = findProperty(rule, u"font-weight")) {
        found = true;
        std::u16string_view v = trimmed(d->value.view());
        int32_t n;
        // A number replaces the shorthand's weight, so 400 after a bold "font" takes the text back
        // below the 600 that counts as bold.
        if (isBoldWord(v))
            out.weight = 600;
        else if (readNumber(v, 1000, n))
            out.weight = n;
    }
    if (MCSSDeclaration* d = findProperty(rule, u"font-style")) {
        found = true;
        if (isItalicWord(trimmed(d->value.view()))) out.italic = 1;
    }
    if (MCSSDeclaration* d = findProperty(rule, u"text-align")) {
        found = true;
        // The value may hold several alignments parted by "|". The last one known wins:
        // "left|center" gives centre.
        for (std::u16string_view w : splitAt(d->value.view(), u'|')) {
            int a = lookupPair(kAlignWords, trimmed(w));
            if (a) out.align = a;
        }
    }
    return found;
}

// visible is written for "none" only, so the caller has to set it to 1 beforehand. The result says
// merely that the property was declared.
bool CSSParser::parseDisplay(MCSSUnit* rule, uint8_t& visible) {
    MCSSDeclaration* d = findProperty(rule, u"display");
    if (!d) return false;
    if (equalsNoCase(trimmed(d->value.view()), u"none")) visible = 0;
    return true;
}

// The shorthands go first so that a single side can then replace its part of them.
bool CSSParser::parseMarginPadding(MCSSUnit* rule, MCSSMarginPaddingStyle& out) {
    if (MCSSDeclaration* d = findProperty(rule, u"margin")) applyFourSides(d->value.view(), out.margin);
    if (MCSSDeclaration* d = findProperty(rule, u"padding")) applyFourSides(d->value.view(), out.padding);
    static const struct {
        const char16_t* name;
        bool margin;
        int side;
    } kSides[] = {
        {u"margin-top", true, kSideTop},         {u"margin-right", true, kSideRight},
        {u"margin-bottom", true, kSideBottom},   {u"margin-left", true, kSideLeft},
        {u"padding-top", false, kSideTop},       {u"padding-right", false, kSideRight},
        {u"padding-bottom", false, kSideBottom}, {u"padding-left", false, kSideLeft},
    };
    for (const auto& s : kSides) {
        MCSSDeclaration* d = findProperty(rule, s.name);
        if (!d) continue;
        int32_t n = numberOf(d);
        // With "margin: 5px; margin-left: 10px" the left side ends at 10 and the others at 5. A
        // side whose value is no number gives -1 here and keeps the shorthand's.
        if (n >= 0) (s.margin ? out.margin : out.padding)[s.side] = n;
    }
    // Unset sides are negative, so a side given as 0 counts as set. The record must come in with
    // its sides unset for this test to mean anything.
    for (int i = 0; i < 4; ++i)
        if (out.margin[i] >= 0 || out.padding[i] >= 0) return true;
    return false;
}

// Two passes: first each side's own properties, then the general ones for what is still lacking.
// "border: 1px" with "border-top-width: 3px" gives 3 at the top and 1 elsewhere. The sides array
// is indexed by MCSSBoxStyle's side constants, not by the kSide ones of margins.
bool CSSParser::parseBorder(MCSSUnit* rule, MCSSBorderStyle sides[4]) {
    static const struct {
        const char16_t *color, *width, *style, *shorthand;
        int index;
    } kOwn[] = {
        {u"Border-top-color", u"Border-top-width", u"Border-top-style", u"border-top", MCSSBoxStyle::kTop},
        {u"Border-left-color", u"Border-left-width", u"Border-left-style", u"border-left", MCSSBoxStyle::kLeft},
        {u"Border-bottom-color", u"Border-bottom-width", u"Border-bottom-style", u"border-bottom",
         MCSSBoxStyle::kBottom},
        {u"Border-right-color", u"Border-right-width", u"Border-right-style", u"border-right", MCSSBoxStyle::kRight},
    };
    for (const auto& s : kOwn)
        fillBorder(sides[s.index], findProperty(rule, s.color), findProperty(rule, s.width),
                   findProperty(rule, s.style), findProperty(rule, s.shorthand));
    MCSSDeclaration* color = findProperty(rule, u"Border-color");
    MCSSDeclaration* width = findProperty(rule, u"Border-width");
    MCSSDeclaration* style = findProperty(rule, u"Border-style");
    MCSSDeclaration* all = findProperty(rule, u"border");
    bool any = false;
    for (const auto& s : kOwn) {
        fillBorder(sides[s.index], color, width, style, all);
        // A side is interpreted only after its second fill, when its style text is complete. The
        // |= keeps the loop going through all four sides even after one has turned out to have a
        // border.
        any |= sides[s.index].interpret();
    }
    return any;
}

bool CSSParser::parseListStyle(MCSSUnit* rule, MCSSListStyle& out) {
    MCSSDeclaration* type = findProperty(rule, u"list-style-type");
    MCSSDeclaration* list = findProperty(rule, u"list-style");
    if (!type && !list) return false;
    // The word of list-style-type goes into the text ahead of those of list-style. True is
    // returned even when no word is known, so styleStart checks the type again.
    if (type) appendWord(out.text, type->value.view());
    if (list) appendWord(out.text, list->value.view());
    out.interpret();
    return true;
}

bool CSSParser::parseBackground(MCSSUnit* rule, MCSSBKStyle& out) {
    if (MCSSDeclaration* d = findProperty(rule, u"Background-color")) {
        int32_t c = colorOf(d);
        if (c >= 0) out.color = c;
    }
    if (MCSSDeclaration* d = findProperty(rule, u"background-image")) out.image = imageAddress(d->value.view());
    // The repeat mode is read even when colour and image are both given.
    if (MCSSDeclaration* d = findProperty(rule, u"background-repeat")) appendWord(out.text, d->value.view());
    // The shorthand is consulted only while the colour or the image is lacking, and it then fills
    // just the gap.
    if (out.image.IsEmpty() || out.color < 0) {
        if (MCSSDeclaration* d = findProperty(rule, u"background")) {
            for (std::u16string_view w : valueWords(d->value.view())) {
                // valueWords keeps the parentheses whole, so an address with a blank in it is
                // still one word here. The continue keeps it from being tried as a colour or added
                // to the style words.
                if (startsWithNoCase(w, u"url")) {
                    if (out.image.IsEmpty()) out.image = imageAddress(w);
                    continue;
                }
                int c = parseColor(w);
                if (c >= 0) {
                    if (out.color < 0) out.color = c;
                } else {
                    appendWord(out.text, w);
                }
            }
        }
    }
    // A repeat mode alone makes no background. The text may have been filled by then, so out
    // should be used only when the result is true.
    if (out.image.IsEmpty() && out.color < 0) return false;
    out.interpret();
    return true;
}
