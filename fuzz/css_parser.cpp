// Parses arbitrary text (read as UTF-8) as a style sheet and as a style
// attribute, matches the rules against a small element chain and runs every
// property reader. Each input starts from fresh objects; every result must
// stay within the parser's caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "document/css_parser.h"

namespace {

// The sheet parser fills one rule list, match picks from it for growing prefixes of a fixed
// element chain, and the rule it returns goes through the static property readers. The import
// counter reaches the parser by pointer and is compared with its cap once the sheet is parsed. A
// broken limit ends in abort, which the fuzzer records as a crash.
struct Imports : ICSSParserEventListner {
    int count = 0;
    void onCSSLink(const CString&) override { ++count; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bounds the cost of one input: 65536 bytes still run, 65537 are skipped.
    if (size > 65536) return 0;
    CString text = CString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));

    // Declared before the parser, so it outlives the object that is given its address.
    Imports imports;
    CSSParser parser(&imports);
    CSSRuleList list;
    parser.parseSheet(text, list);
    if (imports.count > CSSParser::kMaxImports) abort();
    for (const auto& r : list.rules()) {
        if (r->selectors.empty() || r->declarations.empty()) abort();
        if (r->selectors.size() > CSSParser::kMaxSelectors || r->declarations.size() > CSSParser::kMaxDeclarations)
            abort();
        for (const MCSSDeclaration& d : r->declarations)
            if (d.name.IsEmpty() || d.value.GetLength() > CSSParser::kMaxToken) abort();
    }
    MCSSUnit inlineRule;
    parser.parseInline(text, inlineRule);

    std::vector<MCSSElementContext> chain{
        MCSSElementContext::make(u"body", u"", u""), MCSSElementContext::make(u"div", u"main", u"box wide"),
        MCSSElementContext::make(u"ul", u"", u"menu"), MCSSElementContext::make(u"li", u"first", u"item a b")};
    // With n = 1 body stands alone, with n = 4 the span runs from body to li, so each element is
    // once the last.
    for (size_t n = 1; n <= chain.size(); ++n) {
        std::span<const MCSSElementContext> part(chain.data(), n);
        // Only the full chain, ending in li, gets the inline rule; shorter ones pass null.
        MCSSUnit* rule = list.match(part, n == chain.size() ? &inlineRule : nullptr);
        MCSSTextStyle style;
        CSSParser::applyProperty(rule, style);
        // A colour must fit in 24 bits.
        if (style.fontSize > CSSParser::kMaxFontPercent || style.color > 0xFFFFFF) abort();
        uint8_t visible = 1;
        CSSParser::parseDisplay(rule, visible);
        MCSSMarginPaddingStyle box;
        CSSParser::parseMarginPadding(rule, box);
        for (int i = 0; i < 4; ++i)
            if (box.margin[i] > CSSParser::kMaxLength || box.padding[i] > CSSParser::kMaxLength) abort();
        MCSSBoxStyle borders;
        CSSParser::parseBorder(rule, borders);
        for (const MCSSBorderStyle& b : borders.border)
            if (b.width > CSSParser::kMaxLength) abort();
        MCSSListStyle listStyle;
        CSSParser::parseListStyle(rule, listStyle);
        MCSSBKStyle bk;
        CSSParser::parseBackground(rule, bk);
    }
    return 0;
}
