// Any text ends in a finite result: the css-parsing-tests inputs (whose
// expected trees follow CSS Syntax 3 and do not apply here) and hand-made
// pathological sheets. Each run parses, matches and reads every property,
// and checks that what was kept stays within the parser's caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/css_parser.h"
#include "json_lite.h"

namespace {

// Drives the CSS parser with strings taken from JSON files and with generated sheets. Both go
// through one helper, which parses the text, matches the result against a two-element chain and
// hands the match to the style readers. Most values read there are not compared: returning at all
// is the check, beside a few upper bounds. Each call builds its own parser and rule list, so no
// text affects the next. The remaining checks call the parser directly, to pin exact counts at the
// caps and the outcome of a long match.
void collectStrings(const jsonlite::Value& v, std::vector<std::u16string>& out) {
    if (v.kind == jsonlite::Value::String) out.push_back(v.text);
    // Strings at every depth are taken, those of the expected trees included, so the corpus is
    // wider than its inputs alone.
    for (const jsonlite::Value& item : v.items) collectStrings(item, out);
}

// Parses `text` as a sheet and as a style attribute, matches and reads.
void exercise(const std::u16string& text) {
    CString s(text);
    CSSRuleList list;
    CSSParser parser;
    parser.parseSheet(s, list);
    // A fatal assertion returns from this helper only, so the caller's loop goes on to its next
    // text. The + 1 keeps the bound at 1 for texts under three units.
    ASSERT_LE(list.rules().size(), text.size() / 3 + 1);  // a kept rule needs at least "a{b:c"
    for (const auto& r : list.rules()) {
        ASSERT_LE(r->selectors.size(), CSSParser::kMaxSelectors);
        ASSERT_LE(r->declarations.size(), CSSParser::kMaxDeclarations);
        for (const MCSSDeclaration& d : r->declarations) {
            ASSERT_LE(d.value.GetLength(), CSSParser::kMaxToken);
            ASSERT_FALSE(d.name.IsEmpty());
        }
    }
    MCSSUnit inlineRule;
    parser.parseInline(s, inlineRule);

    // Elements run from outermost to innermost. The last is a p, so p rules in the sheets, such as
    // the one with a 5000-digit margin, reach the readers below.
    std::vector<MCSSElementContext> chain{MCSSElementContext::make(u"div", u"a", u"b c"),
                                          MCSSElementContext::make(u"p", u"x", u"note")};
    MCSSUnit* rule = list.match(chain, &inlineRule);
    MCSSTextStyle text;
    CSSParser::applyProperty(rule, text);
    ASSERT_LE(text.fontSize, CSSParser::kMaxFontPercent);
    uint8_t visible = 1;
    CSSParser::parseDisplay(rule, visible);
    MCSSMarginPaddingStyle box;
    CSSParser::parseMarginPadding(rule, box);
    for (int i = 0; i < 4; ++i) ASSERT_LE(box.margin[i], CSSParser::kMaxLength);
    MCSSBoxStyle borders;
    CSSParser::parseBorder(rule, borders);
    MCSSListStyle listStyle;
    CSSParser::parseListStyle(rule, listStyle);
    MCSSBKStyle bk;
    CSSParser::parseBackground(rule, bk);
}

TEST(CssRobustness, CssParsingTestsCorpus) {
    const std::string dir = "/usr/share/python-tinycss2-common/css-parsing-tests/";
    size_t inputs = 0;
    for (const char* file : {"stylesheet.json", "stylesheet_bytes.json", "rule_list.json", "one_rule.json",
                             "declaration_list.json", "one_declaration.json", "component_value_list.json",
                             "one_component_value.json", "An+B.json", "color3.json", "color3_keywords.json"}) {
        jsonlite::Value doc;
        ASSERT_TRUE(jsonlite::readFile(dir + file, doc)) << file << ": install python-tinycss2-common";
        std::vector<std::u16string> strings;
        collectStrings(doc, strings);
        for (const std::u16string& s : strings) {
            SCOPED_TRACE(std::string(file) + ": " + CString(s).toUtf8());
            exercise(s);
            ++inputs;
        }
    }
    // Guards against passing on almost nothing, should the files load but yield few strings.
    EXPECT_GT(inputs, 500u);
}

std::u16string repeat(std::u16string_view unit, size_t n) {
    std::u16string s;
    s.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
}

TEST(CssRobustness, PathologicalSheets) {
    const size_t big = 200000;
    // Divisors keep the total near 200,000 units whatever the piece's length: 16,666 copies of the
    // 12-unit p{color:red} make 199,992. The sheet with a NUL passes its length, 12 + 1 + 7 = 20,
    // since a plain literal would end at the NUL.
    std::vector<std::u16string> sheets = {
        repeat(u"{", big),
        repeat(u"}", big),
        repeat(u"(", big),
        repeat(u"\"", 1) + repeat(u"x", big),
        u"<!--" + repeat(u"p{a:b}", 1000),
        u"/*" + repeat(u"*", big),
        repeat(u"@media screen {", 5000) + u"p{a:b}",
        repeat(u"@media print {", 5000) + u"p{a:b}",
        repeat(u"@x ", big / 3),
        repeat(u"a ", big) + u"{color:red}",
        repeat(u"a,", big) + u"{color:red}",
        u"p{" + repeat(u"a:b;", big / 4) + u"}",
        repeat(u"p{color:red}", big / 12),
        u"p{color:" + repeat(u"r", big) + u"}",
        repeat(u"<", big),
        repeat(u"<!-", big / 3),
        repeat(u"/", big),
        u"p{margin:" + repeat(u"9", 5000) + u"px}",
        std::u16string(u"p{color:red}\0h1{a:b}", 20),
        u"p{x:y}" + repeat(u"\xD800", 10) + u"{a:b}",
    };
    for (const std::u16string& s : sheets) {
        SCOPED_TRACE(CString(s.substr(0, 40)).toUtf8());
        exercise(s);
    }

    // The caps themselves.
    CSSRuleList list;
    CSSParser parser;
    // 100 rules too many: the count must stop exactly at the cap, with the earlier rules kept.
    parser.parseSheet(CString(repeat(u"p{color:red}", CSSRuleList::kMaxRules + 100)), list);
    EXPECT_EQ(list.rules().size(), CSSRuleList::kMaxRules);
    std::vector<std::unique_ptr<MCSSUnit>> rules;
    parser.parseSheet(CString(u"p{" + repeat(u"a:b;", 5000) + u"}"), rules);
    // Fatal, because the next line indexes rules[0].
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->declarations.size(), CSSParser::kMaxDeclarations);
    // A selector of more components than any page nests is dropped, not cut.
    rules.clear();
    parser.parseSheet(CString(repeat(u"div ", 100) + u"p{a:b} " + repeat(u"div ", 60) + u"p{c:d}"), rules);
    ASSERT_EQ(rules.size(), 1u);
    // 60 div and one p make 61, which shows that the second rule survived and the 101-component
    // one went.
    EXPECT_EQ(rules[0]->selectors[0].components.size(), 61u);
    // A NUL ends the text.
    rules.clear();
    parser.parseSheet(CString(std::u16string(u"p{a:b}\0h1{c:d}", 14)), rules);
    EXPECT_EQ(rules.size(), 1u);
}

TEST(CssRobustness, DeepChainsAndLongSelectors) {
    // A selector of 60 components against a chain 20,000 elements deep:
    // matching walks the chain once per selector, never more.
    std::vector<MCSSElementContext> chain;
    for (int i = 0; i < 20000; ++i) chain.push_back(MCSSElementContext::make(u"div", u"", u""));
    chain.push_back(MCSSElementContext::make(u"p", u"", u""));
    CSSRuleList list;
    // Both selectors have 59 ancestors and a p. The chain holds no span, so the second must fail;
    // if it matched, the later blue would replace the red. The parser is a temporary, gone before
    // the list is matched.
    CSSParser().parseSheet(CString(repeat(u"div ", 59) + u"p{color:red} " + repeat(u"span ", 59) + u"p{color:blue}"),
                           list);
    MCSSUnit* rule = list.match(chain, nullptr);
    MCSSTextStyle s;
    CSSParser::applyProperty(rule, s);
    EXPECT_EQ(s.color, 0xFF0000);
}

}  // namespace
