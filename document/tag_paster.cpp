#include "document/tag_paster.h"

#include <algorithm>

#include "document/tag.h"

namespace {

bool isWhite(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// The longest reference the decoder reads: "&#x" + seven digits + ';'.
constexpr int kLongestReference = 11;

// A declaration token that began "!DOCTYPE" (in any case).
bool isDoctype(const std::u16string& token) {
    static constexpr char16_t kWord[] = u"!DOCTYPE";
    if (token.size() < 8) return false;
    for (size_t i = 0; i < 8; ++i)
        if ((token[i] >= u'a' && token[i] <= u'z' ? token[i] - 32 : token[i]) != kWord[i]) return false;
    return true;
}

}  // namespace

MTagPasterEx::MTagPasterEx(IReader* reader, MTagOutListener* listener) : reader_(reader), listener_(listener) {
    buffer_.reserve(256);
}

int MTagPasterEx::readRaw() {
    if (!pushBack_.empty()) {
        int c = pushBack_.back();
        pushBack_.pop_back();
        return c;
    }
    if (blockAt_ < blockEnd_) return block_[blockAt_++];
    if (ended_ || !reader_) return -1;
    int n = reader_->readMany(block_, kBlock);
    if (n <= 0) {
        ended_ = true;
        return -1;
    }
    blockAt_ = 1;
    blockEnd_ = n;
    return block_[0];
}

bool MTagPasterEx::takeText() {
    if (!pushBack_.empty()) return false;
    if (state_ == kTag || state_ == kSingleQuote || state_ == kDoubleQuote) return takeTagText();
    if (state_ == kComment || state_ == kCData) {
        // Nothing of a comment or CDATA section is kept: only its end mark's
        // first character needs the state machine.
        const char16_t mark = state_ == kComment ? u'-' : u']';
        const char16_t* from = block_ + blockAt_;
        const char16_t* p = from;
        while (p != block_ + blockEnd_ && *p != mark) ++p;
        blockAt_ += int(p - from);
        return p != from;
    }
    if (state_ != kText || preDepth_ > 0) return false;
    // A run may grow to kTextSplit + 1 characters; the character after that
    // goes through onChar, which hands the run out first.
    const int room = kTextSplit + 1 - int(buffer_.size());
    if (room <= 0) return false;
    const char16_t* from = block_ + blockAt_;
    const char16_t* end = block_ + std::min(blockEnd_, blockAt_ + room);
    const char16_t* p = from;
    while (p != end && *p != u'<' && !isWhite(*p)) ++p;
    if (p == from) return false;
    buffer_.append(from, p);
    blockAt_ += int(p - from);
    return true;
}

bool MTagPasterEx::takeTagText() {
    // Up to the tag's cap; past it onChar drops what comes.
    const int room = kMaxTagLength - int(buffer_.size());
    if (room <= 0) return false;
    const char16_t* from = block_ + blockAt_;
    const char16_t* end = block_ + std::min(blockEnd_, blockAt_ + room);
    const char16_t* p = from;
    if (state_ == kTag) {
        while (p != end && !isWhite(*p) && *p != u'>' && *p != u'\'' && *p != u'"' && *p != u'[' && *p != u'!') ++p;
    } else {
        const char16_t quote = state_ == kSingleQuote ? u'\'' : u'"';
        while (p != end && !isWhite(*p) && *p != quote && *p != u'\\') ++p;
    }
    if (p == from) return false;
    buffer_.append(from, p);
    blockAt_ += int(p - from);
    return true;
}

int MTagPasterEx::nextChar() {
    if (!pushBack_.empty()) return readRaw();
    for (;;) {
        int c = readRaw();
        if (!isWhite(c)) return c;
        if (preDepth_ > 0 && state_ == kText) return c;  // kept as written
        if (!buffer_.empty()) {
            if (buffer_.back() != u' ') return ' ';
        } else if (state_ == kText) {
            // One space where text meets a tag, so words around inline
            // elements stay apart; the factory drops runs of nothing else.
            return ' ';
        }
    }
}

void MTagPasterEx::push(int state) {
    // The machine nests at most three deep (text, tag, quote); the bound only
    // guards against a future state that forgets to pop.
    if (states_.size() < 16)
        states_.push_back(state);
    else
        states_.back() = state;
    state_ = state;
}

void MTagPasterEx::pop() {
    states_.pop_back();
    if (states_.empty()) states_.push_back(kText);
    state_ = states_.back();
}

void MTagPasterEx::append(int c) {
    if (state_ == kComment || state_ == kCData) return;  // dropped at their end anyway
    if (state_ != kText && int(buffer_.size()) >= kMaxTagLength) return;
    buffer_ += char16_t(c);
}

void MTagPasterEx::emit(bool isText) {
    if (buffer_.empty()) return;
    std::unique_ptr<MTag> tag;
    if (isText && preDepth_ > 0 && buffer_.find_first_not_of(u' ') == std::u16string::npos)
        tag = std::make_unique<MStringTag>(CString(buffer_));  // blanks of a preformatted line
    else
        tag = MTagBuider::getInstance().createTag(buffer_, isText);
    if (isText && !tag && buffer_.find_first_not_of(u' ') == std::u16string::npos) blank_ = true;
    buffer_.clear();
    if (!tag) return;
    if (!isText) {
        tag->blankBefore = blank_;
        onTagEmitted(*tag);
    }
    blank_ = false;
    if (listener_) listener_->onTagOut(tag.release());
}

void MTagPasterEx::onTagEmitted(const MTag& tag) {
    if (tag.id == MTag::kPre) {
        if (tag.kind == MTag::kStartTag && preDepth_ < 64) {
            ++preDepth_;
            preStart_ = true;
            column_ = 0;
        } else if (tag.kind == MTag::kEndTag && preDepth_ > 0) {
            --preDepth_;
        }
    } else if (tag.id == MTag::kStyle && tag.canonicalName && tag.canonicalName[1] == u't') {  // not "script"
        if (tag.kind == MTag::kStartTag)
            inStyle_ = true;
        else if (tag.kind == MTag::kEndTag)
            inStyle_ = false;
    }
}

// Text inside <pre>: line feeds become <br>, tabs blanks.
void MTagPasterEx::preformatted(int c) {
    if (c == '\r') return;
    const bool first = preStart_;
    preStart_ = false;
    if (c == '\n') {
        if (first) return;
        emit(true);
        static const MTagInfo* br = MTagBuider::getInstance().lookup(u"br");
        if (listener_) listener_->onTagOut(new MTag(MTag::kEmptyTag, br->id, br->name));
        column_ = 0;
        return;
    }
    if (int(buffer_.size()) > kTextSplit) splitText();
    if (c == '\t') {
        do {
            append(' ');
        } while (++column_ % 8 != 0);
        return;
    }
    append(c);
    ++column_;
}

// Hands out a long text run, keeping back a trailing high surrogate or a
// reference that may not be complete yet, so neither is cut in two.
void MTagPasterEx::splitText() {
    size_t keep = buffer_.size();
    size_t amp = buffer_.rfind(u'&');
    if (amp != std::u16string::npos && buffer_.size() - amp < size_t(kLongestReference) &&
        buffer_.find(u';', amp) == std::u16string::npos)
        keep = amp;
    else if (buffer_.back() >= 0xD800 && buffer_.back() <= 0xDBFF)
        keep = buffer_.size() - 1;
    if (keep == 0) keep = buffer_.size();
    std::u16string tail = buffer_.substr(keep);
    buffer_.resize(keep);
    emit(true);
    buffer_ = std::move(tail);
}

void MTagPasterEx::onChar(int c) {
    switch (state_) {
    case kText:
        if (c == '<') {
            push(kTag);
            emit(true);
            preStart_ = false;
        } else if (preDepth_ > 0) {
            preformatted(c);
        } else {
            if (int(buffer_.size()) > kTextSplit) splitText();
            append(c);
        }
        break;
    case kTag:
        if (c == '>') {
            pop();
            emit(false);
        } else if (c == '\'') {
            push(kSingleQuote);
            append(c);
        } else if (c == '"') {
            push(kDoubleQuote);
            append(c);
        } else if (c == '[' && isDoctype(buffer_)) {
            subsetQuote_ = 0;
            push(kDoctypeSubset);
        } else if (c == '!') {
            if (!buffer_.empty()) break;  // dropped
            int c1 = nextChar();
            int c2 = nextChar();
            if (c1 == '-' && c2 == '-') {
                pop();
                if (!inStyle_) push(kComment);  // in a style sheet only the marker goes
            } else if (c1 == '[' && c2 == 'C') {
                int more[5];
                for (int& m : more) m = nextChar();
                if (more[0] == 'D' && more[1] == 'A' && more[2] == 'T' && more[3] == 'A' && more[4] == '[') {
                    pop();
                    push(kCData);
                } else {
                    append('!');
                    for (int k = 4; k >= 0; --k) giveBack(more[k]);
                    giveBack(c2);
                    giveBack(c1);
                }
            } else {
                append('!');
                giveBack(c2);
                giveBack(c1);
            }
        } else {
            append(c);
        }
        break;
    case kComment:
    case kCData: {
        // A comment ends at "-->", a CDATA section at "]]>".
        int mark = state_ == kComment ? '-' : ']';
        if (c == mark) {
            int c1 = nextChar();
            int c2 = nextChar();
            if (c1 == mark && c2 == '>') {
                buffer_.clear();
                pop();
            } else {
                giveBack(c2);
                giveBack(c1);
            }
        }
        break;
    }
    case kDoctypeSubset: skipSubset(c); break;
    case kSingleQuote:
    case kDoubleQuote:
        if (c == (state_ == kSingleQuote ? '\'' : '"')) {
            pop();
            append(c);
        } else if (c == '\\') {
            append(c);
            int n = nextChar();
            if (n < 0) break;
            append(n);
        } else {
            append(c);
        }
        break;
    default: append(c); break;
    }
}

// The internal subset ends at the first ']' outside a quoted string; the
// declaration's own '>' then ends the tag as usual.
void MTagPasterEx::skipSubset(int c) {
    if (subsetQuote_) {
        if (c == subsetQuote_) subsetQuote_ = 0;
    } else if (c == '"' || c == '\'') {
        subsetQuote_ = c;
    } else if (c == ']') {
        pop();
    }
}

void MTagPasterEx::finish() {
    if (state_ == kText)
        emit(true);
    else
        buffer_.clear();
    blank_ = false;
}

int MTagPasterEx::run() {
    for (;;) {
        if (blockAt_ < blockEnd_ && takeText()) continue;
        const int c = nextChar();
        if (c < 0) break;
        onChar(c);
    }
    finish();
    return 1;
}
