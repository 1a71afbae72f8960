// Style-sheet tokenizer, rule matching and property readers (see
// css_parser.h).
//
// The tokenizer takes one character at a time through a small state stack
// (blocks, quotes, comments, parentheses, at-rules). It may read up to three
// characters ahead and give them back; the end of the text is an int
// sentinel, so it is seen once however often it is given back. Block
// at-rules are matched brace for brace: the rules of an "@media" block for
// all, handheld or screen are read as if they stood outside it, every other
// block is skipped whole.
#include "document/css_parser.h"

#include <algorithm>
#include <iterator>

#include "platform/no_case.h"
#include "support/string_utils.h"

namespace {

bool isSpace(int c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

using platform::equalsNoCase;
using platform::startsWithNoCase;

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Words separated by white space; a parenthesised part (rgb(1, 2, 3),
// url(a b)) stays inside its word. Each goes to `take`.
template <class F>
void forEachValueWord(std::u16string_view s, F&& take) {
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        size_t start = i;
        int depth = 0;
        while (i < s.size() && (depth > 0 || !isSpace(s[i]))) {
            if (s[i] == u'(')
                ++depth;
            else if (s[i] == u')' && depth > 0)
                --depth;
            ++i;
        }
        if (i > start) take(s.substr(start, i - start));
    }
}

std::vector<std::u16string_view> valueWords(std::u16string_view s) {
    std::vector<std::u16string_view> words;
    forEachValueWord(s, [&words](std::u16string_view w) { words.push_back(w); });
    return words;
}

std::vector<std::u16string_view> splitAt(std::u16string_view s, char16_t sep) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start));
        if (at == std::u16string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

// "A number": all digits, or all digits but for the last two characters
// (12px, 3em), read with its leading integer and clamped to [0, max].
bool readNumber(std::u16string_view v, int32_t max, int32_t& out) {
    size_t digits = 0;
    if (!v.empty() && isAllDigits(v))
        digits = v.size();
    else if (v.size() > 2 && isAllDigits(v.substr(0, v.size() - 2)))
        digits = v.size() - 2;
    if (digits == 0) return false;
    out = int32_t(std::min<int64_t>(wtoi64(v.substr(0, digits)), max));
    return true;
}

int32_t numberOf(MCSSDeclaration* d) {
    if (d->cached == -2) {
        int32_t n;
        d->cached = readNumber(d->value.view(), CSSParser::kMaxLength, n) ? n : -1;
    }
    return d->cached;
}

int32_t colorOf(MCSSDeclaration* d) {
    if (d->cached == -2) d->cached = parseColor(d->value.view());
    return d->cached;
}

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
    int pct = lookupPair(kFontSizeWords, v);
    if (pct >= 0) {
        out.fontSize = pct;
        out.sizeIsPercent = 1;
        return true;
    }
    if (!v.empty() && v.back() == u'%') {
        out.fontSize = int32_t(std::clamp<int64_t>(wtoi64(v.substr(0, v.size() - 1)), 0, CSSParser::kMaxFontPercent));
        out.sizeIsPercent = 1;
        return true;
    }
    if (v.size() >= 2 && equalsNoCase(v.substr(v.size() - 2), u"px")) {
        out.fontSize = int32_t(std::clamp<int64_t>(wtoi64(v.substr(0, v.size() - 2)), 0, CSSParser::kMaxFontPixels));
        out.sizeIsPercent = 0;
        return true;
    }
    return false;
}

bool isBoldWord(std::u16string_view w) { return equalsNoCase(w, u"Bold") || equalsNoCase(w, u"bolder"); }
bool isItalicWord(std::u16string_view w) { return equalsNoCase(w, u"italic") || equalsNoCase(w, u"oblique"); }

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

void appendWord(CString& text, std::u16string_view w) {
    text += u';';
    text += w;
}

// Takes from one group of border properties only what the side lacks.
void fillBorder(MCSSBorderStyle& b, MCSSDeclaration* color, MCSSDeclaration* width, MCSSDeclaration* style,
                MCSSDeclaration* shorthand) {
    if (color && b.color < 0) b.color = colorOf(color);
    if (width && b.width < 0) b.width = numberOf(width);
    bool styleUnset = b.text.IsEmpty();
    if (style && styleUnset) {
        appendWord(b.text, style->value.view());
        styleUnset = false;
    }
    if (!shorthand) return;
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
    s.Trim();
    return s;
}

// An @media prelude that names a medium this program renders.
bool mediaApplies(std::u16string_view prelude) {
    for (std::u16string_view query : splitAt(prelude, u',')) {
        std::vector<std::u16string_view> words = valueWords(query);
        size_t i = 0;
        if (i < words.size() && equalsNoCase(words[i], u"only")) ++i;
        if (i >= words.size()) continue;
        std::u16string_view type = words[i];
        if (equalsNoCase(type, u"not")) continue;
        if (type[0] == u'(' || equalsNoCase(type, u"all") || equalsNoCase(type, u"handheld") ||
            equalsNoCase(type, u"screen"))
            return true;
    }
    return false;
}

class TextReader : public IReader {
public:
    explicit TextReader(std::u16string_view s) : s_(s) {}
    int read() override { return pos_ < s_.size() ? s_[pos_++] : -1; }

private:
    std::u16string_view s_;
    size_t pos_ = 0;
};

}  // namespace

// ---- rules -------------------------------------------------------------------

void MCSSUnit::addSelector(const CString& text) {
    // More components than any real selector has: the selector is dropped
    // rather than matched by a truncated version of itself.
    constexpr size_t kMaxComponents = 64;
    MCSSSelector sel;
    // Components are split at spaces; a ">" is one even without blanks
    // around it ("div>p").
    std::u16string_view s = text.view();
    size_t i = 0;
    while (i < s.size()) {
        size_t start = i;
        if (s[i] == u'>') {
            ++i;
        } else {
            while (i < s.size() && s[i] != u' ' && s[i] != u'>') ++i;
        }
        if (i > start) {
            if (sel.components.size() == kMaxComponents) return;
            sel.components.emplace_back(s.substr(start, i - start));
        }
        while (i < s.size() && s[i] == u' ') ++i;
    }
    if (!sel.components.empty()) selectors.push_back(std::move(sel));
}

void MCSSUnit::addProperty(MCSSDeclaration declaration) { declarations.push_back(std::move(declaration)); }

MCSSElementContext MCSSElementContext::make(const CString& name, const CString& id, const CString& classAttr) {
    MCSSElementContext e;
    e.assign(name.view(), id.view(), classAttr.view());
    return e;
}

void MCSSElementContext::assign(std::u16string_view newName, std::u16string_view newId, std::u16string_view classAttr) {
    name.str().assign(newName);
    id.str().assign(newId);
    size_t n = 0;
    forEachValueWord(classAttr, [&](std::u16string_view w) {
        if (n == classes.size()) classes.emplace_back();
        classes[n++].str().assign(w);
    });
    classes.resize(n);
}

// ---- matching ------------------------------------------------------------------

namespace {

// a + sep + b == s, without building the concatenation.
bool joinedEquals(std::u16string_view s, std::u16string_view a, char16_t sep, std::u16string_view b) {
    return s.size() == a.size() + 1 + b.size() && s.substr(0, a.size()) == a && s[a.size()] == sep &&
           s.substr(a.size() + 1) == b;
}

uint32_t componentWeight(std::u16string_view c, const MCSSElementContext& e) {
    std::u16string_view name = e.name.view(), id = e.id.view();
    if (!name.empty() && c == name) return 1;
    if (c.empty()) return 0;
    if (c[0] == u'#') return !id.empty() && c.substr(1) == id ? 6 : 0;
    if (c[0] == u'.') {
        std::u16string_view cls = c.substr(1);
        for (size_t i = 0; i < e.classes.size(); ++i)
            if (e.classes[i].view() == cls) return i == 0 ? 2 : i == 1 ? 3 : 4;
        return 0;
    }
    if (name.empty()) return 0;
    if (!id.empty() && joinedEquals(c, name, u'#', id)) return 7;
    for (const CString& cls : e.classes)
        if (joinedEquals(c, name, u'.', cls.view())) return 5;
    return 0;
}

}  // namespace

uint64_t CSSRuleList::selectorWeight(const MCSSSelector& selector, std::span<const MCSSElementContext> chain) {
    const std::vector<CString>& comps = selector.components;
    auto isChild = [](const CString& c) { return c.GetLength() == 1 && c[0] == u'>'; };
    ptrdiff_t ci = ptrdiff_t(comps.size()) - 1;
    uint64_t sum = 0;
    // Ancestors further out than kMaxMatchLevels are not looked at, so a
    // deeply nested page costs a bounded walk per element and selector.
    const size_t levels = std::min(chain.size(), kMaxMatchLevels);
    for (size_t level = 0; level < levels && ci >= 0; ++level) {
        bool strict = false;
        while (ci >= 0 && isChild(comps[size_t(ci)])) {
            --ci;
            strict = true;
        }
        if (ci < 0) break;
        uint32_t w = componentWeight(comps[size_t(ci)].view(), chain[chain.size() - 1 - level]);
        if (w) {
            // Ancestors count 8 times more per level; past level 10 they
            // still must match but add nothing. The sum stays below 2^34.
            if (3 * level < 32) sum += uint64_t(w) << (3 * level);
            --ci;
        } else if (level == 0 || strict) {
            return 0;
        }
    }
    while (ci >= 0 && isChild(comps[size_t(ci)])) --ci;
    return ci < 0 ? sum : 0;
}

void CSSRuleList::addRule(std::unique_ptr<MCSSUnit> rule) {
    if (!rule || rules_.size() >= kMaxRules) return;
    rules_.push_back(std::move(rule));
    indexRule(uint32_t(rules_.size() - 1));
}

void CSSRuleList::indexRule(uint32_t at) {
    for (const MCSSSelector& sel : rules_[at]->selectors) {
        // The component the innermost element must match: the last one that
        // is not ">".
        const CString* last = nullptr;
        for (auto it = sel.components.rbegin(); it != sel.components.rend() && !last; ++it)
            if (!(it->GetLength() == 1 && (*it)[0] == u'>')) last = &*it;
        if (!last) continue;
        std::u16string_view c = last->view();
        std::vector<uint32_t>* bucket;
        if (c[0] == u'#') {
            bucket = &byId_[std::u16string(c.substr(1))];
        } else if (c[0] == u'.') {
            bucket = &byClass_[std::u16string(c.substr(1))];
        } else {
            // name, name#id or name.class: all need the name.
            size_t cut = c.find_first_of(u"#.");
            bucket = &byName_[std::u16string(c.substr(0, cut))];
        }
        if (bucket->empty() || bucket->back() != at) bucket->push_back(at);
        // An element name may itself hold '#' or '.' and equal the whole
        // component.
        if (c[0] != u'#' && c[0] != u'.' && c.find_first_of(u"#.") != std::u16string_view::npos) {
            std::vector<uint32_t>& whole = byName_[std::u16string(c)];
            if (whole.empty() || whole.back() != at) whole.push_back(at);
        }
    }
}

void CSSRuleList::addCandidates(const Index& index, const CString& key, std::vector<uint32_t>& out) {
    if (key.IsEmpty()) return;
    auto it = index.find(key.str());
    if (it != index.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

MCSSUnit* CSSRuleList::match(std::span<const MCSSElementContext> chain, MCSSUnit* inlineRule) {
    struct Hit {
        uint64_t weight;
        uint32_t index;
    };
    // Scratch lists of this thread: every element of a page comes here, and
    // a page has hundreds of thousands.
    thread_local std::vector<Hit> hits;
    thread_local std::vector<uint32_t> candidates;
    thread_local std::vector<MCSSUnit*> children;
    hits.clear();
    candidates.clear();
    children.clear();
    if (!chain.empty()) {
        const MCSSElementContext& e = chain.back();
        addCandidates(byName_, e.name, candidates);
        addCandidates(byId_, e.id, candidates);
        for (const CString& cls : e.classes) addCandidates(byClass_, cls, candidates);
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (uint32_t i : candidates) {
            uint64_t best = 0;
            for (const MCSSSelector& sel : rules_[i]->selectors) best = std::max(best, selectorWeight(sel, chain));
            if (best > 0) hits.push_back({best, i});
        }
    }
    // Heaviest first; among equal weights the earlier rule stays first.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.index < b.index;
    });

    // A style attribute wins whatever the sheet's weights.
    if (inlineRule) children.push_back(inlineRule);
    for (const Hit& h : hits) children.push_back(rules_[h.index].get());
    if (children.empty()) return nullptr;
    if (children.size() == 1) return children[0];

    auto it = combined_.find(children);
    if (it != combined_.end()) return it->second.get();
    auto unit = std::make_unique<MCSSUnit>();
    unit->children = children;
    MCSSUnit* result = unit.get();
    combined_.emplace(children, std::move(unit));
    return result;
}

// ---- tokenizer -------------------------------------------------------------------

void CSSParser::init(ICSSParserEventListner* listener) {
    listener_ = listener;
    state_ = kOutside;
    stack_.clear();
    pendingCount_ = 0;
    token_.clear();
    target_ = nullptr;
    rule_ = std::make_unique<MCSSUnit>();
    inlineRule_ = nullptr;
    declaration_ = MCSSDeclaration();
    dashes_ = 0;
    skipDepth_ = 0;
    imports_ = 0;
}

void CSSParser::parseSheet(IReader& reader, std::vector<std::unique_ptr<MCSSUnit>>& rules) {
    init(listener_);
    target_ = &rules;
    run(reader, true);
    target_ = nullptr;
}

void CSSParser::parseSheet(const CString& text, std::vector<std::unique_ptr<MCSSUnit>>& rules) {
    TextReader r(text.view());
    parseSheet(r, rules);
}

void CSSParser::parseSheet(const CString& text, CSSRuleList& list) {
    std::vector<std::unique_ptr<MCSSUnit>> rules;
    parseSheet(text, rules);
    for (auto& r : rules) list.addRule(std::move(r));
}

void CSSParser::parseInline(IReader& reader, MCSSUnit& rule) {
    init(listener_);
    inlineRule_ = &rule;
    push(kBlock);
    run(reader, false);
    inlineRule_ = nullptr;
}

void CSSParser::parseInline(const CString& text, MCSSUnit& rule) {
    TextReader r(text.view());
    parseInline(r, rule);
}

void CSSParser::run(IReader& reader, bool sheet) {
    reader_ = &reader;
    for (;;) {
        int c = next();
        if (c <= 0) break;  // a NUL ends the text as the end does
        onChar(c);
    }
    if (state_ == kAtRule) closeAtRule(false);
    if (std::find(stack_.begin(), stack_.end(), kSkipBlock) != stack_.end()) token_.clear();
    closeDeclaration();
    if (sheet) closeRule();
    reader_ = nullptr;
    stack_.clear();
    state_ = kOutside;
}

int CSSParser::next() {
    if (pendingCount_ > 0) return pending_[--pendingCount_];
    return reader_->read();
}

void CSSParser::giveBack(int c) {
    if (pendingCount_ < int(std::size(pending_))) pending_[pendingCount_++] = c;
}

void CSSParser::push(State s) {
    // Past the cap a block, quote or comment is simply not entered: deep
    // nesting degrades the result but never grows memory.
    if (int(stack_.size()) >= kMaxStates) return;
    stack_.push_back(s);
    state_ = s;
}

void CSSParser::pop() {
    if (!stack_.empty()) stack_.pop_back();
    state_ = stack_.empty() ? kOutside : stack_.back();
}

void CSSParser::append(char16_t c) {
    if (int(token_.size()) < kMaxToken) token_.push_back(c);
}

// A run of white space goes into the token as one space, none at its start.
void CSSParser::appendFolded(char16_t c) {
    if (!isSpace(c))
        append(c);
    else if (!token_.empty() && token_.back() != u' ')
        append(u' ');
}

CString CSSParser::takeToken() {
    std::u16string_view t = trimmed(token_);
    CString s(t);
    token_.clear();
    return s;
}

void CSSParser::onChar(int ci) {
    char16_t c = char16_t(ci);
    switch (state_) {
    case kDoubleQuote:
        append(c);
        if (c == u'"') pop();
        return;
    case kSingleQuote:
        append(c);
        if (c == u'\'') pop();
        return;
    case kHtmlComment:
        if (c == u'-') {
            ++dashes_;
        } else {
            if (c == u'>' && dashes_ >= 2) pop();
            dashes_ = 0;
        }
        return;
    case kComment:
        if (c == u'*') {
            int n = next();
            if (n == u'/')
                pop();
            else
                giveBack(n);
        }
        return;
    case kLineComment:
        if (c == u'\r' || c == u'\n') pop();
        return;
    case kParens:
        append(c);
        if (c == u')') pop();
        return;
    case kAtRule:
        switch (c) {
        case u';': closeAtRule(false); return;
        case u'{': closeAtRule(true); return;
        case u'}':
            // An unterminated statement ends with the block around it.
            token_.resize(std::min(token_.size(), atStart_));
            pop();
            onChar(ci);
            return;
        case u'"':
            push(kDoubleQuote);
            append(c);
            return;
        case u'\'':
            push(kSingleQuote);
            append(c);
            return;
        default: appendFolded(c); return;
        }
    case kSkipBlock:
        token_.clear();
        if (c == u'{') {
            ++skipDepth_;
        } else if (c == u'}') {
            if (--skipDepth_ <= 0) pop();
        } else if (c == u'"') {
            push(kDoubleQuote);
        } else if (c == u'\'') {
            push(kSingleQuote);
        } else if (c == u'/') {
            int n = next();
            if (n == u'*')
                push(kComment);
            else
                giveBack(n);
        }
        return;
    case kOutside:
    case kBlock:
    case kMediaBody: break;
    }

    switch (c) {
    case u'{':
        closeSelector();
        push(kBlock);
        return;
    case u'}':
        if (state_ == kBlock) {
            closeRule();
            pop();
        } else if (state_ == kMediaBody) {
            token_.clear();
            pop();
        } else {
            append(c);
        }
        return;
    case u',':
        // Inside a block a comma belongs to the value ("font: 12px Arial,
        // serif"); outside it separates selectors.
        if (state_ == kBlock)
            append(c);
        else
            closeSelector();
        return;
    case u':':
        if (state_ == kBlock)
            closePropertyName();
        else
            append(c);
        return;
    case u';': closeDeclaration(); return;
    case u'@':
        // Text before an at-rule outside a block is no selector; inside a
        // block it is kept for the declaration it belongs to.
        if (state_ != kBlock) token_.clear();
        atStart_ = token_.size();
        push(kAtRule);
        append(c);
        return;
    case u'"':
        push(kDoubleQuote);
        append(c);
        return;
    case u'\'':
        push(kSingleQuote);
        append(c);
        return;
    case u'(':
        push(kParens);
        append(c);
        return;
    case u'/': {
        int n = next();
        if (n == u'*')
            push(kComment);
        else if (n == u'/')
            push(kLineComment);
        else
            giveBack(n);
        return;
    }
    case u'<': {
        int c1 = next(), c2 = next(), c3 = next();
        if (c1 == u'!' && c2 == u'-' && c3 == u'-') {
            dashes_ = 0;
            push(kHtmlComment);
        } else {
            giveBack(c3);
            giveBack(c2);
            giveBack(c1);
        }
        return;
    }
    default: appendFolded(c); return;
    }
}

void CSSParser::closeSelector() {
    CString text = takeToken();
    if (text.IsEmpty()) return;
    MCSSUnit* rule = inlineRule_ ? inlineRule_ : rule_.get();
    if (rule->selectors.size() < kMaxSelectors) rule->addSelector(text);
}

void CSSParser::closePropertyName() {
    CString text = takeToken();
    if (!text.IsEmpty()) declaration_.name = text;
}

void CSSParser::closeDeclaration() {
    CString text = takeToken();
    if (text.IsEmpty()) return;
    declaration_.value = text;
    MCSSUnit* rule = inlineRule_ ? inlineRule_ : rule_.get();
    // A value with no name can never be looked up: not worth keeping.
    if (!declaration_.name.IsEmpty() && rule->declarations.size() < kMaxDeclarations)
        rule->addProperty(std::move(declaration_));
    declaration_ = MCSSDeclaration();
}

void CSSParser::closeRule() {
    closeDeclaration();
    if (inlineRule_) return;
    // Rules that can never match or never give a property are not kept.
    if (target_ && !rule_->selectors.empty() && !rule_->declarations.empty() &&
        target_->size() < CSSRuleList::kMaxRules)
        target_->push_back(std::move(rule_));
    rule_ = std::make_unique<MCSSUnit>();
}

void CSSParser::closeAtRule(bool opensBlock) {
    size_t start = std::min(token_.size(), atStart_);
    std::u16string text(trimmed(std::u16string_view(token_).substr(start)));
    token_.resize(start);
    pop();

    size_t space = text.find(u' ');
    std::u16string_view keyword = std::u16string_view(text).substr(0, space);
    std::u16string_view rest =
        space == std::u16string::npos ? std::u16string_view() : trimmed(std::u16string_view(text).substr(space + 1));

    if (!opensBlock) {
        if (keyword == u"@import" && listener_ && imports_ < kMaxImports) {
            std::vector<std::u16string_view> pieces = splitAt(rest, u'"');
            if (pieces.size() >= 3) {
                ++imports_;
                listener_->onCSSLink(CString(pieces[1]));
            }
        }
        return;
    }
    if (state_ != kBlock && equalsNoCase(keyword, u"@media") && mediaApplies(rest)) {
        push(kMediaBody);
    } else {
        skipDepth_ = 1;
        push(kSkipBlock);
    }
}

// ---- property readers ---------------------------------------------------------------

MCSSDeclaration* CSSParser::findProperty(MCSSUnit* rule, std::u16string_view name, bool ownOnly) {
    // Combined rules hold plain rules; the depth limit only guards against
    // a hand-built cycle.
    struct Finder {
        std::u16string_view name;
        MCSSDeclaration* find(MCSSUnit* r, bool ownOnly, int depth) {
            if (!r) return nullptr;
            for (MCSSDeclaration& d : r->declarations)
                if (equalsNoCase(d.name.view(), name)) return &d;
            if (ownOnly || depth >= 8) return nullptr;
            for (MCSSUnit* child : r->children)
                if (MCSSDeclaration* d = find(child, false, depth + 1)) return d;
            return nullptr;
        }
    };
    return Finder{name}.find(rule, ownOnly, 0);
}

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
        readFontSize(trimmed(d->value.view()), out);
    }
    if (MCSSDeclaration* d = findProperty(rule, u"font-weight")) {
        found = true;
        std::u16string_view v = trimmed(d->value.view());
        int32_t n;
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
        for (std::u16string_view w : splitAt(d->value.view(), u'|')) {
            int a = lookupPair(kAlignWords, trimmed(w));
            if (a) out.align = a;
        }
    }
    return found;
}

bool CSSParser::parseDisplay(MCSSUnit* rule, uint8_t& visible) {
    MCSSDeclaration* d = findProperty(rule, u"display");
    if (!d) return false;
    if (equalsNoCase(trimmed(d->value.view()), u"none")) visible = 0;
    return true;
}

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
        if (n >= 0) (s.margin ? out.margin : out.padding)[s.side] = n;
    }
    for (int i = 0; i < 4; ++i)
        if (out.margin[i] >= 0 || out.padding[i] >= 0) return true;
    return false;
}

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
        any |= sides[s.index].interpret();
    }
    return any;
}

bool CSSParser::parseListStyle(MCSSUnit* rule, MCSSListStyle& out) {
    MCSSDeclaration* type = findProperty(rule, u"list-style-type");
    MCSSDeclaration* list = findProperty(rule, u"list-style");
    if (!type && !list) return false;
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
    if (out.image.IsEmpty() || out.color < 0) {
        if (MCSSDeclaration* d = findProperty(rule, u"background")) {
            for (std::u16string_view w : valueWords(d->value.view())) {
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
    if (out.image.IsEmpty() && out.color < 0) return false;
    out.interpret();
    return true;
}
