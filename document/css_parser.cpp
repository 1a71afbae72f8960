// Style-sheet tokenizer (see css_parser.h); rules and matching are in
// css_matching.cpp, the property readers in css_properties.cpp.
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

#include "document/css_words.h"
#include "platform/no_case.h"
#include "support/string_utils.h"

namespace {

using css::isSpace;
using css::splitAt;
using css::trimmed;
using css::valueWords;
using platform::equalsNoCase;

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
