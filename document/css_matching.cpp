// Rules and matching (see css_parser.h): a rule list indexes its rules by
// what the innermost element must have (name, id or class), weighs only
// those candidates against the element's chain, and keeps one combined rule
// per distinct list of matches.
#include "document/css_parser.h"

#include <algorithm>

#include "document/css_words.h"

using css::forEachValueWord;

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
