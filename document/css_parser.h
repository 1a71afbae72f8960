// Style sheets and style attributes: a small character-driven tokenizer
// turns them into rules, a rule list matches rules against an element and its
// ancestors, and property readers turn the matched declarations into style
// records.
//
// Rules keep their selectors and declarations as text; nothing is converted
// until a reader asks, and a declaration caches its converted number or
// colour, so a rule shared by many elements converts once. Matching weighs
// each selector with the engine's own weights (an ancestor's match counts 8
// times more per level out, so "div p" outweighs "p.note"); among rules of
// equal weight the earlier one wins, and a style attribute always wins.
//
// Every length and count taken from the text is capped, so any input ends in
// a finite result whose size is bounded by the input's.
//
// Nothing here locks: a rule list, its rules and a parser belong to the one
// thread that builds the page (matching caches combined rules and converted
// values in them).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/page_loader.h"  // ICSSParserEventListner
#include "layout/style.h"
#include "platform/cstring.h"
#include "support/text_decoder.h"

// One "name: value" pair of a rule.
struct MCSSDeclaration {
    CString name;
    CString value;
    // -2 = not converted yet, -1 = not a number or colour, else the number or
    // 0xRRGGBB colour the value converts to.
    int32_t cached = -2;
};

// One selector: its space-separated components, outermost first. A component
// is a simple selector (name, .class, name.class, #id, name#id) or ">".
struct MCSSSelector {
    std::vector<CString> components;
};

// A rule. A combined rule (made by matching) has no selectors or
// declarations of its own, only children, heaviest first; it does not own
// them.
class MCSSUnit {
public:
    virtual ~MCSSUnit() = default;

    std::vector<MCSSSelector> selectors;
    std::vector<MCSSDeclaration> declarations;  // source order
    std::vector<MCSSUnit*> children;

    // Splits the text at spaces into a selector; a text with no components
    // (or with absurdly many) adds nothing.
    void addSelector(const CString& text);
    void addProperty(MCSSDeclaration declaration);
};

// What matching knows of one open element. The markup's tag type fills it
// from its element name and its "id" and "class" attributes; empty strings
// mean "none".
struct MCSSElementContext {
    CString id;
    CString name;
    std::vector<CString> classes;  // attribute order

    // Builds a context, splitting `classAttr` at white space.
    static MCSSElementContext make(const CString& name, const CString& id, const CString& classAttr);
    // The same in place, reusing the strings this context already holds.
    void assign(std::u16string_view name, std::u16string_view id, std::u16string_view classAttr);
};

// Text alignment codes of the text-style record.
enum MCSSAlign : int32_t {
    kAlignLeft = 0x10000001,
    kAlignJustify = 0x10000002,
    kAlignRight = 0x10000004,
    kAlignCenter = 0x10000008,
};

// The text style a rule gives: filled by CSSParser::applyProperty.
struct MCSSTextStyle {
    int32_t align = 0;    // 0 = not set
    int32_t color = -1;   // 0xRRGGBB
    int32_t weight = -1;  // 600 and above is bold
    int32_t fontSize = -1;
    uint8_t italic = 0;
    uint8_t sizeIsPercent = 0;
};

// The deck's rules (owned, source order) and the combined rules matching
// made (owned until the list goes; identical combinations are shared).
class CSSRuleList {
public:
    // Rules past this many are dropped: a sheet cannot grow the list
    // without bound.
    static constexpr size_t kMaxRules = 8192;
    // How far out from the element matching looks for its ancestors: the
    // element itself and its nearest 63 ancestors.
    static constexpr size_t kMaxMatchLevels = 64;

    // Appends a rule; its selectors must not change afterwards (matching
    // indexes them).
    void addRule(std::unique_ptr<MCSSUnit> rule);
    const std::vector<std::unique_ptr<MCSSUnit>>& rules() const { return rules_; }

    // The rule that applies to the innermost (last) element of the chain:
    // null when none matches, the rule itself when one does, else a combined
    // rule, heaviest first. A style attribute's rule (may be null) always
    // comes first.
    MCSSUnit* match(std::span<const MCSSElementContext> chain, MCSSUnit* inlineRule);

    // The weight of one selector against the innermost element of the chain;
    // 0 when it does not match.
    static uint64_t selectorWeight(const MCSSSelector& selector, std::span<const MCSSElementContext> chain);

private:
    using Index = std::unordered_map<std::u16string, std::vector<uint32_t>>;
    void indexRule(uint32_t at);
    static void addCandidates(const Index& index, const CString& key, std::vector<uint32_t>& out);

    std::vector<std::unique_ptr<MCSSUnit>> rules_;
    struct ChildrenHash {
        size_t operator()(const std::vector<MCSSUnit*>& v) const {
            size_t h = v.size();
            for (MCSSUnit* p : v) h = h * 1000003u ^ std::hash<MCSSUnit*>()(p);
            return h;
        }
    };
    std::unordered_map<std::vector<MCSSUnit*>, std::unique_ptr<MCSSUnit>, ChildrenHash> combined_;
    // Rules by what the last component of one of their selectors needs of
    // the innermost element (its name, id or a class), so matching weighs
    // only rules that can match.
    Index byName_, byId_, byClass_;
};

class CSSParser {
public:
    // Caps on what one parse keeps.
    static constexpr int kMaxToken = 8192;            // characters of one selector, name or value
    static constexpr int kMaxStates = 256;            // nesting of blocks, quotes and at-rules
    static constexpr int kMaxImports = 8;             // "@import" reports per parse
    static constexpr size_t kMaxSelectors = 256;      // per rule
    static constexpr size_t kMaxDeclarations = 1024;  // per rule

    CSSParser() { init(nullptr); }
    explicit CSSParser(ICSSParserEventListner* listener) { init(listener); }

    // Empty state, outside any block.
    void init(ICSSParserEventListner* listener);

    // A whole sheet: every rule closed by '}' (or by the end of the text) is
    // appended to `rules`.
    void parseSheet(IReader& reader, std::vector<std::unique_ptr<MCSSUnit>>& rules);
    void parseSheet(const CString& text, std::vector<std::unique_ptr<MCSSUnit>>& rules);
    // The same, into a rule list.
    void parseSheet(const CString& text, CSSRuleList& list);
    // The text of a "style" attribute: a declaration list, all into `rule`.
    void parseInline(IReader& reader, MCSSUnit& rule);
    void parseInline(const CString& text, MCSSUnit& rule);

    // The first declaration named `name` (any case) of the rule, else (unless
    // ownOnly) of its children in order, depth first; null when none.
    static MCSSDeclaration* findProperty(MCSSUnit* rule, std::u16string_view name, bool ownOnly = false);

    // Property readers: each answers whether the rule gave anything.
    static bool applyProperty(MCSSUnit* rule, MCSSTextStyle& out);
    static bool parseDisplay(MCSSUnit* rule, uint8_t& visible);
    static bool parseMarginPadding(MCSSUnit* rule, MCSSMarginPaddingStyle& out);
    // Sides in the box record's order: left, top, right, bottom.
    static bool parseBorder(MCSSUnit* rule, MCSSBorderStyle sides[4]);
    static bool parseBorder(MCSSUnit* rule, MCSSBoxStyle& box) { return parseBorder(rule, box.border); }
    static bool parseListStyle(MCSSUnit* rule, MCSSListStyle& out);
    static bool parseBackground(MCSSUnit* rule, MCSSBKStyle& out);

    // Largest length (pixels) and font size a declaration may give; larger
    // values are clamped so the typesetter never sees absurd sizes.
    static constexpr int32_t kMaxLength = 4096;
    static constexpr int32_t kMaxFontPixels = 512;
    static constexpr int32_t kMaxFontPercent = 1000;

private:
    enum State : uint8_t {
        kOutside = 0,
        kBlock = 1,
        kDoubleQuote = 2,
        kSingleQuote = 3,
        kHtmlComment = 4,
        kComment = 5,
        kLineComment = 6,
        kParens = 7,
        kAtRule = 8,
        kMediaBody = 9,   // the rules of an @media block that applies here
        kSkipBlock = 10,  // the block of any other at-rule, skipped whole
    };

    void run(IReader& reader, bool sheet);
    void onChar(int c);
    int next();
    void giveBack(int c);
    void push(State s);
    void pop();
    void append(char16_t c);
    void appendFolded(char16_t c);
    CString takeToken();

    void closeSelector();
    void closePropertyName();
    void closeDeclaration();
    void closeRule();
    void closeAtRule(bool opensBlock);

    ICSSParserEventListner* listener_ = nullptr;
    State state_ = kOutside;
    std::vector<State> stack_;
    IReader* reader_ = nullptr;
    int pending_[4];  // characters given back, read again first
    int pendingCount_ = 0;
    std::u16string token_;
    std::vector<std::unique_ptr<MCSSUnit>>* target_ = nullptr;
    std::unique_ptr<MCSSUnit> rule_;
    MCSSUnit* inlineRule_ = nullptr;
    MCSSDeclaration declaration_;
    size_t atStart_ = 0;  // where the at-rule being read starts in the token
    int dashes_ = 0;      // run of '-' inside an HTML comment
    int skipDepth_ = 0;   // open braces inside a skipped at-rule block
    int imports_ = 0;
};
