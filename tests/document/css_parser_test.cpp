// Style sheets: how text becomes rules, how rules match elements, and what
// the property readers make of declarations. Expected values are worked out
// by hand from the engine's rules; where those differ from CSS on purpose
// the case says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/css_parser.h"
#include "tests/document/css_dump.h"

namespace {

std::string u8(const CString& s) { return s.toUtf8(); }

struct Imports : ICSSParserEventListner {
    std::vector<std::string> urls;
    void onCSSLink(const CString& url) override { urls.push_back(u8(url)); }
};

std::string parse(const char* sheet, Imports* imports = nullptr) {
    CSSParser parser(imports);
    std::vector<std::unique_ptr<MCSSUnit>> rules;
    parser.parseSheet(CString::fromUtf8(sheet), rules);
    return dumpRules(rules);
}

TEST(CssParser, SheetsBecomeRules) {
    struct Case {
        const char* sheet;
        const char* rules;
    } cases[] = {
        {"h1, h2 { color: red }", "h1,h2{color:red}"},
        {"a:hover { color: red }", "a:hover{color:red}"},  // a pseudo-class stays in its component
        {"div  >\n\tp{margin:0}", "div > p{margin:0}"},
        {"ul>li, a>>b {margin:0}", "ul > li,a > > b{margin:0}"},
        {"p { color: red; color: blue }", "p{color:red;color:blue}"},
        {"a, , b {x:y}", "a,b{x:y}"},
        {"p { red; color: blue }", "p{color:blue}"},  // a value without a name is dropped
        {"p { } h1 {a:b}", "h1{a:b}"},                // so is a rule that gives nothing
        // The '/' outside a comment is dropped, joining its neighbours.
        {"p { font: 12px/14px Arial }", "p{font:12px14px Arial}"},
        // A comma inside a block belongs to the value.
        {"p { font: bold 12px Arial, serif }", "p{font:bold 12px Arial, serif}"},
        {"p { background: url(a;b}.png) }", "p{background:url(a;b}.png)}"},
        {"p { content: 'a;b' ; x : \"c}\" }", "p{content:'a;b';x:\"c}\"}"},
        // Comments of all three kinds.
        {"p { /* c; } */ color: red } // h2 {a:b}\n h1 {a:b}", "p{color:red} h1{a:b}"},
        {"<!-- p { color: red } --> h1 {a:b}", "h1{a:b}"},
        {"p < q {a:b}", "p q{a:b}"},  // a '<' that opens no comment is dropped
        // Unclosed text ends in a finite result: the pending rule is kept.
        {"p { color: red", "p{color:red}"},
        {"p { content: \"abc; } h1 { a: b }", "p{content:\"abc; } h1 { a: b }}"},
        {"p { color: red /* never closed } h1 {a:b}", "p{color:red}"},
        // At-rules: statements end at ';'; blocks are matched brace for brace.
        {"@charset \"utf-8\"; p {a:b}", "p{a:b}"},
        {"@media screen { p { color: red; } } h1 { color: blue }", "p{color:red} h1{color:blue}"},
        {"@media handheld, print { p {a:b} }", "p{a:b}"},
        {"@MEDIA all and (max-width: 200px) { p {a:b} }", "p{a:b}"},
        {"@media print { p { color: red } } h1 { color: blue }", "h1{color:blue}"},
        {"@media not screen { p {a:b} } h1 {c:d}", "h1{c:d}"},
        {"@font-face { font-family: x; src: url(a) } h1 {a:b}", "h1{a:b}"},
        {"@page { margin: 1cm } @media print { @media screen { p{x:y} } } h1 {a:b}", "h1{a:b}"},
        {"@media print { p { content: '}' } } h1 {a:b}", "h1{a:b}"},
        {"@media screen { @font-face { a: b } p {c:d} } h1 {e:f}", "p{c:d} h1{e:f}"},
        {"p { @foo; color: red } h1 {a:b}", "p{color:red} h1{a:b}"},
        {"p { color: red; @bar } h1 {a:b}", "p{color:red} h1{a:b}"},
        {"@media print { p { a: b } h1 {c:d}", ""},  // an unclosed skipped block swallows the rest
        {"@unknown", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.sheet), c.rules) << c.sheet;
}

TEST(CssParser, ImportsAreReported) {
    Imports im;
    EXPECT_EQ(parse("@import \"x.css\"; p { color: red }", &im), "p{color:red}");
    parse("@import url(\"y.css\") screen; @import url(z.css); @import 'q.css'; @import \"end.css\"", &im);
    EXPECT_EQ(im.urls, (std::vector<std::string>{"x.css", "y.css", "end.css"}));

    // A sheet can name only so many imports.
    Imports many;
    std::string sheet;
    for (int i = 0; i < 50; ++i) sheet += "@import \"" + std::to_string(i) + ".css\";";
    parse(sheet.c_str(), &many);
    EXPECT_EQ(many.urls.size(), size_t(CSSParser::kMaxImports));
    EXPECT_EQ(many.urls.front(), "0.css");
}

TEST(CssParser, InlineStyles) {
    MCSSUnit rule;
    CSSParser parser;
    parser.parseInline(CString(u"color: red;font-weight :bold; ; font: 12px/14px"), rule);
    std::vector<std::unique_ptr<MCSSUnit>> one;
    one.push_back(std::make_unique<MCSSUnit>());
    one[0]->declarations = rule.declarations;
    EXPECT_EQ(dumpRules(one), "{color:red;font-weight:bold;font:12px14px}");
    EXPECT_TRUE(rule.selectors.empty());
}

MCSSElementContext el(const char* name, const char* id = "", const char* cls = "") {
    return MCSSElementContext::make(CString::fromUtf8(name), CString::fromUtf8(id), CString::fromUtf8(cls));
}

uint64_t weigh(const char* selector, std::vector<MCSSElementContext> chain) {
    MCSSUnit r;
    r.addSelector(CString::fromUtf8(selector));
    if (r.selectors.empty()) return 0;
    return CSSRuleList::selectorWeight(r.selectors[0], chain);
}

TEST(CssMatch, SelectorWeights) {
    struct Case {
        const char* selector;
        std::vector<MCSSElementContext> chain;  // outermost first
        uint64_t weight;
    } cases[] = {
        {"p", {el("p")}, 1},
        {"p.note", {el("p", "", "note")}, 5},
        {".note", {el("p", "", "note")}, 2},
        {".b", {el("p", "", "a b")}, 3},
        {".c", {el("p", "", "a b c")}, 4},
        {".d", {el("p", "", "a b c d")}, 4},
        {"p.b", {el("p", "", "a b")}, 5},
        {"#x", {el("p", "x")}, 6},
        {"p#x", {el("p", "x")}, 7},
        {"div#x", {el("p", "x")}, 0},
        {"#", {el("p")}, 0},
        {"div p", {el("div"), el("p")}, 1 + (1 << 3)},  // the ancestor counts 8 times more
        {"div p", {el("div"), el("span"), el("p")}, 1 + (1 << 6)},
        {"div p", {el("p")}, 0},              // the chain runs out
        {"p div", {el("p"), el("span")}, 0},  // the innermost must match
        {"ul > li", {el("ul"), el("li")}, 1 + (1 << 3)},
        {"ul > li", {el("ul"), el("ol"), el("li")}, 0},  // a child, not a grandchild
        {"ul>li", {el("ul"), el("li")}, 1 + (1 << 3)},
        {"body ul > li", {el("body"), el("div"), el("ul"), el("li")}, 1 + 8 + (1 << 9)},
        {"> p", {el("div"), el("p")}, 1},
        {"a:hover", {el("a")}, 0},
        {"P", {el("p")}, 0},  // names compare exactly, unlike HTML's CSS
        {".note p", {el("div", "", "x note"), el("p")}, 1 + (3 << 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(weigh(c.selector, c.chain), c.weight) << c.selector;
}

TEST(CssMatch, DeepAncestorsNeitherOverflowNorVanish) {
    // An id ten levels out weighs 6 << 30, past a signed 32-bit word; one
    // eleven levels out still has to match but adds nothing.
    for (int depth : {10, 11, 40}) {
        std::vector<MCSSElementContext> chain{el("div", "top")};
        for (int i = 0; i < depth - 1; ++i) chain.push_back(el("div"));
        chain.push_back(el("p"));
        uint64_t want = 1 + (depth == 10 ? uint64_t(6) << 30 : 0);
        EXPECT_EQ(weigh("#top p", chain), want) << depth;
        EXPECT_EQ(weigh("#elsewhere p", chain), 0u) << depth;
    }
}

// The colour the matched rules give the innermost element.
int32_t colourOf(CSSRuleList& list, std::vector<MCSSElementContext> chain, const char* inlineStyle = nullptr) {
    MCSSUnit inlineRule;
    if (inlineStyle) CSSParser().parseInline(CString::fromUtf8(inlineStyle), inlineRule);
    MCSSUnit* rule = list.match(chain, inlineStyle ? &inlineRule : nullptr);
    MCSSTextStyle style;
    CSSParser::applyProperty(rule, style);
    return style.color;
}

// On a deep page an ancestor is looked for among the element's nearest
// kMaxMatchLevels - 1 ancestors only, so matching every element of a chain
// n deep costs n walks of at most that many levels, not n * n.
TEST(CssMatch, AncestorsAreSoughtWithinABoundedDepth) {
    const size_t bound = CSSRuleList::kMaxMatchLevels;
    for (size_t depth : {bound - 1, bound, size_t(50000)}) {
        std::vector<MCSSElementContext> chain{el("body")};
        for (size_t i = 0; i + 1 < depth; ++i) chain.push_back(el("div"));
        chain.push_back(el("p"));
        // body is `depth` levels out from p.
        EXPECT_EQ(weigh("body p", chain) != 0, depth < bound) << depth;
        EXPECT_EQ(weigh("div p", chain), depth > 1 ? 1u + 8 : 0u) << depth;
    }
    // A whole deep page: every element is weighed against its chain.
    CSSRuleList list;
    CSSParser().parseSheet(CString(u"section div { color: #000001 } body div div { color: #000002 }"), list);
    std::vector<MCSSElementContext> chain{el("body")};
    int matched = 0;
    for (int i = 0; i < 50000; ++i) {
        chain.push_back(el("div"));
        matched += list.match(chain, nullptr) != nullptr;
    }
    EXPECT_EQ(matched, int(bound) - 2);  // body within reach and a div between
}

TEST(CssMatch, Cascade) {
    CSSRuleList list;
    CSSParser().parseSheet(CString(u"p { color: #000001 } p { color: #000002 } "
                                   u"p.note { color: #000003 } div p { color: #000004 } "
                                   u"#deep p { color: #000005 } em { font-weight: bold }"),
                           list);
    // Equal weights: the earlier rule wins (CSS would take the later one).
    EXPECT_EQ(colourOf(list, {el("p")}), 0x000001);
    EXPECT_EQ(colourOf(list, {el("p", "", "note")}), 0x000003);
    // "div p" (9) outweighs "p.note" (5): ancestors weigh more than in CSS.
    EXPECT_EQ(colourOf(list, {el("div"), el("p", "", "note")}), 0x000004);
    // A style attribute wins over everything, even a deep ancestor's weight
    // (here 6 << 21, far above any fixed weight an inline rule could hold).
    std::vector<MCSSElementContext> deep{el("div", "deep")};
    for (int i = 0; i < 6; ++i) deep.push_back(el("span"));
    deep.push_back(el("p"));
    EXPECT_EQ(colourOf(list, deep), 0x000005);
    EXPECT_EQ(colourOf(list, deep, "color: #0000ff"), 0x0000FF);
    // Properties the inline rule lacks still come from the sheet.
    EXPECT_EQ(colourOf(list, {el("p")}, "font-weight: bold"), 0x000001);

    // Rules found through each kind of last component: id, name#id, first
    // or later class, name.class, and a descendant ending in a class.
    CSSRuleList kinds;
    CSSParser().parseSheet(CString(u"#main { color: #000010 } .second { color: #000011 } "
                                   u"li#first { color: #000012 } ul .item { color: #000013 } "
                                   u"li.item { color: #000014 } li.x { color: #000015 }"),
                           kinds);
    EXPECT_EQ(colourOf(kinds, {el("ul"), el("li", "first", "item second")}), 0x000013);   // 2 + 8
    EXPECT_EQ(colourOf(kinds, {el("div"), el("li", "first", "item second")}), 0x000012);  // 7
    EXPECT_EQ(colourOf(kinds, {el("li", "", "item second")}), 0x000014);                  // 5
    EXPECT_EQ(colourOf(kinds, {el("li", "", "second")}), 0x000011);                       // 2
    EXPECT_EQ(colourOf(kinds, {el("p", "main")}), 0x000010);                              // 6
    EXPECT_EQ(colourOf(kinds, {el("li", "main", "x")}), 0x000010);                        // 6 over 5

    EXPECT_EQ(list.match(std::vector<MCSSElementContext>{el("q")}, nullptr), nullptr);
    MCSSUnit* one = list.match(std::vector<MCSSElementContext>{el("em")}, nullptr);
    EXPECT_EQ(one, list.rules().back().get());
    // The same combination is made once and shared.
    std::vector<MCSSElementContext> chain{el("div"), el("p")};
    MCSSUnit* a = list.match(chain, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->children.size(), 3u);
    EXPECT_EQ(list.match(chain, nullptr), a);
}

MCSSUnit inlineRule(const char* style) {
    MCSSUnit r;
    CSSParser().parseInline(CString::fromUtf8(style), r);
    return r;
}

std::vector<int32_t> four(const int32_t* g) { return {g[0], g[1], g[2], g[3]}; }

TEST(CssReaders, MarginsAndPaddings) {
    struct Case {
        const char* style;
        std::vector<int32_t> margin, padding;  // top, right, bottom, left
    } cases[] = {
        {"margin: 4px 8px", {4, 8, 4, 8}, {-1, -1, -1, -1}},
        {"margin: 4px; margin-left: 0", {4, 4, 4, 0}, {-1, -1, -1, -1}},
        {"margin: 1px 2px 3px", {1, 2, 3, 2}, {-1, -1, -1, -1}},
        {"padding: 1 2em 3px 4", {-1, -1, -1, -1}, {1, 2, 3, 4}},
        {"margin: 1px 2px 3px 4px 5px", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"margin: 0 auto", {0, 0, 0, 0}, {-1, -1, -1, -1}},  // only numbers count
        {"margin-top: 99999999999px; padding-bottom: 5000", {4096, -1, -1, -1}, {-1, -1, 4096, -1}},
        {"margin-left: -5px; margin-right: 1.5em; margin-top: px", {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"padding-left: 7px; padding: 1px", {-1, -1, -1, -1}, {1, 1, 1, 7}},
    };
    for (const Case& c : cases) {
        MCSSUnit rule = inlineRule(c.style);
        MCSSMarginPaddingStyle box;
        bool any = CSSParser::parseMarginPadding(&rule, box);
        EXPECT_EQ(four(box.margin), c.margin) << c.style;
        EXPECT_EQ(four(box.padding), c.padding) << c.style;
        EXPECT_EQ(any, !box.allUnset()) << c.style;
    }
}

TEST(CssReaders, TextStyle) {
    struct Case {
        const char* style;
        int32_t color, weight, size;
        uint8_t percent, italic;
        int32_t align;
    } cases[] = {
        {"font: bold 12px", -1, 600, 12, 0, 0, 0},
        {"font-size: 150%", -1, -1, 150, 1, 0, 0},
        {"font: 12px/14px", -1, -1, 12, 0, 0, 0},
        {"font: italic 700 x-large", -1, 700, 100, 1, 1, 0},
        {"font: Bold 12px Arial, sans-serif", -1, 600, 12, 0, 0, 0},
        {"font-size: smaller; font-weight: bolder; font-style: Oblique", -1, 600, 60, 1, 1, 0},
        {"font-size: xx-large; font-weight: 300", -1, 300, 120, 1, 0, 0},
        // "small" is 8/9 of the reader's size (the web's absolute-size table).
        {"font-size: small", -1, -1, 89, 1, 0, 0},
        {"font-size: 99999px", -1, -1, CSSParser::kMaxFontPixels, 0, 0, 0},
        {"font-size: 12pt; font-weight: normal", -1, -1, -1, 0, 0, 0},
        {"color: #ff0000", 0xFF0000, -1, -1, 0, 0, 0},
        {"color: nonsense", -1, -1, -1, 0, 0, 0},
        {"text-align: right|center", -1, -1, -1, 0, 0, kAlignCenter},
        {"text-align: Left", -1, -1, -1, 0, 0, kAlignLeft},
        {"text-align: middle", -1, -1, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MCSSUnit rule = inlineRule(c.style);
        MCSSTextStyle s;
        EXPECT_TRUE(CSSParser::applyProperty(&rule, s)) << c.style;
        EXPECT_EQ(s.color, c.color) << c.style;
        EXPECT_EQ(s.weight, c.weight) << c.style;
        EXPECT_EQ(s.fontSize, c.size) << c.style;
        EXPECT_EQ(s.sizeIsPercent, c.percent) << c.style;
        EXPECT_EQ(s.italic, c.italic) << c.style;
        EXPECT_EQ(s.align, c.align) << c.style;
    }
    MCSSUnit none = inlineRule("margin: 0");
    MCSSTextStyle s;
    EXPECT_FALSE(CSSParser::applyProperty(&none, s));
    EXPECT_FALSE(CSSParser::applyProperty(nullptr, s));
}

TEST(CssReaders, ConversionsAreCached) {
    MCSSUnit rule = inlineRule("color: #123456; margin-top: 12px");
    MCSSTextStyle s;
    CSSParser::applyProperty(&rule, s);
    MCSSMarginPaddingStyle box;
    CSSParser::parseMarginPadding(&rule, box);
    EXPECT_EQ(rule.declarations[0].cached, 0x123456);
    EXPECT_EQ(rule.declarations[1].cached, 12);
    // A later read uses the cached value, not the text.
    rule.declarations[0].value = CString(u"#ffffff");
    MCSSTextStyle again;
    CSSParser::applyProperty(&rule, again);
    EXPECT_EQ(again.color, 0x123456);
}

TEST(CssReaders, Borders) {
    struct Side {
        int32_t width, color, style;
        bool present;
    };
    struct Case {
        const char* style;
        bool any;
        Side left, top, right, bottom;
    } cases[] = {
        {"border: 1px solid red",
         true,
         {1, 0xFF0000, kBorderSolid, true},
         {1, 0xFF0000, kBorderSolid, true},
         {1, 0xFF0000, kBorderSolid, true},
         {1, 0xFF0000, kBorderSolid, true}},
        // A side's own properties come before the shorthand for every side.
        {"border: 1px solid red; border-top: 2px dashed #00f",
         true,
         {1, 0xFF0000, kBorderSolid, true},
         {2, 0x0000FF, kBorderDashed, true},
         {1, 0xFF0000, kBorderSolid, true},
         {1, 0xFF0000, kBorderSolid, true}},
        {"border: solid",
         false,
         {-1, -1, kBorderNone, false},
         {-1, -1, kBorderNone, false},
         {-1, -1, kBorderNone, false},
         {-1, -1, kBorderNone, false}},
        {"border-left-color: red",
         true,
         {1, 0xFF0000, kBorderNone, true},
         {-1, -1, kBorderNone, false},
         {-1, -1, kBorderNone, false},
         {-1, -1, kBorderNone, false}},
        {"border-bottom: 3px rgb(0, 0, 255) dotted; border-right-width: 99999px; border-style: double",
         true,
         {-1, -1, kBorderNone, false},
         {-1, -1, kBorderNone, false},
         {4096, -1, kBorderDouble, true},
         {3, 0x0000FF, kBorderDotted, true}},
    };
    for (const Case& c : cases) {
        MCSSUnit rule = inlineRule(c.style);
        MCSSBoxStyle box;
        EXPECT_EQ(CSSParser::parseBorder(&rule, box), c.any) << c.style;
        const Side* want[4] = {&c.left, &c.top, &c.right, &c.bottom};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(c.style) + " side " + std::to_string(i));
            EXPECT_EQ(box.border[i].width, want[i]->width);
            EXPECT_EQ(box.border[i].color, want[i]->color);
            EXPECT_EQ(box.border[i].style, want[i]->style);
            EXPECT_EQ(box.border[i].absent, want[i]->present ? 0 : 1);
        }
    }
}

TEST(CssReaders, ListsBackgroundsAndDisplay) {
    MCSSListStyle list;
    MCSSUnit r1 = inlineRule("list-style: square inside");
    EXPECT_TRUE(CSSParser::parseListStyle(&r1, list));
    EXPECT_EQ(list.type, kListSquare);
    MCSSListStyle list2;
    MCSSUnit r2 = inlineRule("list-style-type: decimal; list-style: none");
    EXPECT_TRUE(CSSParser::parseListStyle(&r2, list2));
    EXPECT_EQ(list2.type, kListNone);
    MCSSListStyle list3;
    MCSSUnit r3 = inlineRule("color: red");
    EXPECT_FALSE(CSSParser::parseListStyle(&r3, list3));
    EXPECT_EQ(list3.type, -1);

    struct Case {
        const char* style;
        bool any;
        const char* image;
        int32_t color, repeat;
    } bgs[] = {
        {"background: url(\"a.png\") no-repeat #fff", true, "a.png", 0xFFFFFF, kRepeatNone},
        {"background: #00ff00 url( 'b c.png' ) repeat-y", true, "b c.png", 0x00FF00, kRepeatY},
        // The repeat mode counts even when colour and image are both given.
        {"background-color: red; background-image: url(b.png); background-repeat: repeat-x", true, "b.png", 0xFF0000,
         kRepeatX},
        {"background-image: none", false, "", -1, -1},  // "none" is no address
        {"background: transparent", false, "", -1, -1},
        {"background-color: blue; background: red", true, "", 0x0000FF, -1},
    };
    for (const auto& c : bgs) {
        MCSSUnit rule = inlineRule(c.style);
        MCSSBKStyle bk;
        EXPECT_EQ(CSSParser::parseBackground(&rule, bk), c.any) << c.style;
        EXPECT_EQ(u8(bk.image), c.image) << c.style;
        EXPECT_EQ(bk.color, c.color) << c.style;
        EXPECT_EQ(bk.repeat, c.repeat) << c.style;
    }

    uint8_t visible = 1;
    MCSSUnit shown = inlineRule("display: block");
    EXPECT_TRUE(CSSParser::parseDisplay(&shown, visible));
    EXPECT_EQ(visible, 1);
    MCSSUnit hidden = inlineRule("DISPLAY: None");
    EXPECT_TRUE(CSSParser::parseDisplay(&hidden, visible));
    EXPECT_EQ(visible, 0);
    EXPECT_FALSE(CSSParser::parseDisplay(&r1, visible));
}

}  // namespace
