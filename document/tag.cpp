/*
 * Turns markup tokens into tag objects and keeps each tag's attributes in one packed block. Text
 * becomes an MStringTag; an element token is split into name/value pairs, its name is looked up in
 * a fixed table, and the remaining pairs are packed into the tag. Later changes, such as variable
 * substitution, read the block back into a pair list and pack a new one. Tag objects and blocks of
 * up to 128 words are recycled through a per-thread store, except under AddressSanitizer. A
 * block's size is recomputed from its contents when it is freed, so packing, reading and freeing
 * must agree on one layout.
 */
#include "document/tag.h"

#include <algorithm>

#include "document/nv_parser.h"
#include "document/wap_session.h"
#include "platform/no_case.h"
#include "platform/sanitizers.h"
#include "support/string_utils.h"

namespace {

// Several names may share an id (b and strong are both 3), so the id alone does not give back the
// spelling. A name must start with a lower-case ASCII letter, because the factory's constructor
// uses that letter as an array index, and must not exceed the 16 characters createTag can look up.
constexpr MTagInfo kTable[] = {
    {1, u"a", 0, 1},
    {2, u"img", 0, 0},
    {7, u"input", 0, 0},
    {17, u"card", 0, 0},
    {23, u"go", 0, 1},
    {19, u"prev", 0, 1},
    {24, u"postfield", 0, 0},
    {25, u"refresh", 0, 1},
    {27, u"noop", 0, 1},
    {10, u"option", 0, 0},
    {6, u"select", 0, 0},
    {18, u"onevent", 0, 0},
    {22, u"anchor", 0, 0},
    {20, u"setvar", 0, 0},
    {16, u"do", 0, 0},
    {29, u"form", 0, 0},
    {28, u"template", 0, 0},
    {21, u"timer", 0, 0},
    {39, u"style", 0, 0},
    {39, u"script", 0, 0},
    {41, u"font", 0, 0},
    {40, u"title", 0, 0},
    {31, u"h1", 0, 0},
    {32, u"h2", 0, 0},
    {33, u"h3", 0, 0},
    {34, u"h4", 0, 0},
    {35, u"h5", 0, 0},
    {36, u"h6", 0, 0},
    {9, u"br", 0, 0},
    {8, u"p", 0, 0},
    {37, u"body", 0, 0},
    {48, u"base", 0, 0},
    {42, u"textarea", 0, 0},
    {50, u"meta", 0, 0},
    {44, u"li", 0, 0},
    {43, u"q", 0, 0},
    {47, u"span", 0, 0},
    {45, u"ul", 0, 0},
    {46, u"ol", 0, 0},
    {49, u"div", 0, 0},
    {11, u"hr", 0, 0},
    {3, u"b", 0, 0},
    {12, u"big", 0, 0},
    {13, u"small", 0, 0},
    {3, u"strong", 0, 0},
    {15, u"i", 0, 0},
    {15, u"em", 0, 0},
    {14, u"u", 0, 0},
    {52, u"table", 0, 0},
    {53, u"td", 0, 0},
    {54, u"tr", 0, 0},
    {30, u"link", 0, 0},
    {38, u"head", 0, 0},
    {51, u"zvf", 0, 0},
    // The rest of XHTML-MP 1.0 and WML 1.x.
    {55, u"th", 0, 0},
    {56, u"caption", 0, 0},
    {57, u"dl", 0, 0},
    {58, u"dt", 0, 0},
    {59, u"dd", 0, 0},
    {60, u"pre", 0, 0},
    {61, u"blockquote", 0, 0},
    {63, u"address", 0, 0},
    {63, u"cite", 0, 0},
    {63, u"code", 0, 0},
    {63, u"kbd", 0, 0},
    {63, u"samp", 0, 0},
    {63, u"var", 0, 0},
    {63, u"tt", 0, 0},
    {63, u"abbr", 0, 0},
    {63, u"acronym", 0, 0},
    {63, u"dfn", 0, 0},
    {63, u"sub", 0, 0},
    {63, u"sup", 0, 0},
    {63, u"label", 0, 0},
    {64, u"optgroup", 0, 0},
    {65, u"fieldset", 0, 0},
    {66, u"legend", 0, 0},
    {67, u"tbody", 0, 0},
    {67, u"thead", 0, 0},
    {67, u"tfoot", 0, 0},
};
static_assert(std::size(kTable) == 80);

// Lets text() return a reference for tags that hold no text: the object is static, so the
// reference outlives the tag.
const CString& sharedEmpty() {
    static const CString empty;
    return empty;
}

using platform::equalsNoCase;

bool isTokenSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Under AddressSanitizer freed memory goes back to the heap at once, so a
// tag used after it was freed is still caught.
constexpr bool kRecycle = !platform::kAddressChecked;

// Freed pieces of a few sizes kept for reuse on this thread: tag objects,
// text tokens and attribute blocks. Bounded, so a page that frees its tags
// all at once (a deck's cards) keeps no more than kKept of each.
class Recycler {
public:
    // With all four block sizes full, a thread keeps 256 * (16 + 32 + 64 + 128) words, which is
    // 245760 bytes, besides the tag objects and text tokens.
    static constexpr int kKept = 256;
    // Tag objects, text tokens, then attribute blocks of 16, 32, 64 and 128 words.
    static constexpr int kKinds = 6;
    static constexpr int kFirstBlock = 2;
    static constexpr size_t kBlockWords[4] = {16, 32, 64, 128};

    ~Recycler() {
        alive_ = false;
        // Kept pieces are raw memory whose destructors have already run, so they are released with
        // plain operator delete, matching the operator new they came from.
        for (int k = 0; k < kKinds; ++k)
            while (count_[k] > 0) ::operator delete(kept_[k][--count_[k]]);
    }
    // Null when none of that kind is kept.
    void* take(int kind) { return kind >= 0 && count_[kind] > 0 ? kept_[kind][--count_[kind]] : nullptr; }
    // False when the piece is not kept (the caller frees it).
    bool give(int kind, void* p) {
        // The sign of kind is tested before count_ is indexed with it: -1 stands for a size that
        // is not recycled.
        if (!kRecycle || kind < 0 || !alive_ || count_[kind] >= kKept) return false;
        kept_[kind][count_[kind]++] = p;
        return true;
    }

private:
    void* kept_[kKinds][kKept];
    int count_[kKinds] = {};
    bool alive_ = true;
};

// One store per thread needs no lock. A piece freed on another thread than the one that made it
// simply joins the freeing thread's store.
thread_local Recycler recycler;

// Matches by exact size, so a derived tag class of another size gets -1 and uses the heap. One of
// equal size can share the slot, since the pieces are interchangeable as raw memory.
int tagKind(size_t size) { return size == sizeof(MTag) ? 0 : size == sizeof(MStringTag) ? 1 : -1; }

// The kind of an attribute block of `words` words, -1 beyond the largest.
int blockKind(size_t words) {
    // The sizes ascend, so the first that fits is the smallest: 20 words skip 16 and take 32,
    // which is kind 3.
    for (int i = 0; i < 4; ++i)
        if (words <= Recycler::kBlockWords[i]) return Recycler::kFirstBlock + i;
    return -1;
}

// Words of a block: the count, 2n ends, then the characters in whole words.
size_t blockWords(size_t pairs, size_t chars) { return 1 + 2 * pairs + (chars + 1) / 2; }

// A recyclable block is allocated at the full size of its kind, not at the size asked for: a
// request for 20 words gets 32. A later taker of the same kind may need all 32. Requests above 128
// words get their exact size.
uint32_t* newBlock(size_t words) {
    const int kind = blockKind(words);
    if (kind < 0) return static_cast<uint32_t*>(::operator new(words * sizeof(uint32_t)));
    if (void* p = kRecycle ? recycler.take(kind) : nullptr) return static_cast<uint32_t*>(p);
    return static_cast<uint32_t*>(
        ::operator new(Recycler::kBlockWords[kind - Recycler::kFirstBlock] * sizeof(uint32_t)));
}

}  // namespace

void* MTag::operator new(size_t size) {
    if (void* p = kRecycle ? recycler.take(tagKind(size)) : nullptr) return p;
    return ::operator new(size);
}

// MTag's virtual destructor makes the size passed here that of the object's real class, even when
// it is deleted through an MTag pointer, so the piece returns to the kind it was taken from.
void MTag::operator delete(void* p, size_t size) {
    if (!recycler.give(tagKind(size), p)) ::operator delete(p);
}

void MTagAttributes::Free::operator()(uint32_t* block) const {
    // The ends occupy words 1 to 2n, so block[2 * n] is the last end and therefore the total
    // character count. This needs n of at least 1, which assign ensures by keeping no block for an
    // empty list.
    const size_t n = block[0];
    const size_t words = blockWords(n, block[2 * n]);
    if (!recycler.give(blockKind(words), block)) ::operator delete(block);
}

// ---- MTagAttributes ----------------------------------------------------------

std::u16string_view MTagAttributes::part(int k) const {
    // k counts names and values alternately: 0 is the first name, 1 its value, 2 the second name.
    // Each part begins where the one before it ends. The view points into the block and dies with
    // it.
    if (k < 0 || k >= 2 * count()) return {};
    const uint32_t* ends = block_.get() + 1;
    const auto* chars = reinterpret_cast<const char16_t*>(ends + 2 * count());
    const uint32_t begin = k == 0 ? 0 : ends[k - 1];
    return std::u16string_view(chars + begin, ends[k] - begin);
}

// Measures first, then fills a block of exactly that content. For href=a.wml and id=x the ends are
// 4, 9, 11 and 12, and the block needs 1 + 4 + 6 = 11 words, since two characters share a word.
void MTagAttributes::assign(const MAttrPairs& pairs, int first) {
    const int n = std::max(0, pairs.count() - first);
    if (n == 0) {
        block_.reset();
        return;
    }
    size_t chars = 0;
    for (int i = first; i < pairs.count(); ++i) chars += pairs.name(i).size() + pairs.value(i).size();
    std::unique_ptr<uint32_t[], Free> block(newBlock(blockWords(size_t(n), chars)));
    block[0] = uint32_t(n);
    uint32_t* ends = block.get() + 1;
    auto* out = reinterpret_cast<char16_t*>(ends + 2 * n);
    uint32_t at = 0;
    for (int i = first, k = 0; i < pairs.count(); ++i) {
        for (std::u16string_view part : {pairs.name(i), pairs.value(i)}) {
            std::copy(part.begin(), part.end(), out + at);
            at += uint32_t(part.size());
            ends[k++] = at;
        }
    }
    // The old block is released only now, after the copying, so a source that still refers to it
    // stays readable throughout the loop.
    block_ = std::move(block);
}

void MTagAttributes::set(std::u16string_view name, std::u16string_view value) {
    // The router sets one on many tags (every option): the list's buffers
    // are kept from call to call.
    thread_local MAttrPairs pairs;
    pairs.clear();
    bool found = false;
    for (int i = 0; i < count(); ++i) {
        // Once found is set, later pairs of the same name keep their own values.
        const bool match = !found && this->name(i) == name;
        pairs.add(this->name(i), match ? value : this->value(i));
        found |= match;
    }
    if (!found) pairs.add(name, value);
    assign(pairs);
}

void MTagAttributes::rewrite(const std::function<void(CString&)>& change) {
    MAttrPairs pairs;
    bool changed = false;
    // The block stays untouched during the loop, so the views of name(i) and value(i) remain valid
    // for the comparison after the change. When nothing differs, the block is kept and nothing is
    // packed.
    for (int i = 0; i < count(); ++i) {
        CString n(name(i)), v(value(i));
        change(n);
        change(v);
        changed |= n.view() != name(i) || v.view() != value(i);
        pairs.add(n.view(), v.view());
    }
    if (changed) assign(pairs);
}

// ---- MTag ------------------------------------------------------------------------

void MTagAttributes::rewriteValues(const std::function<void(std::u16string_view, CString&)>& change) {
    MAttrPairs pairs;
    bool changed = false;
    for (int i = 0; i < count(); ++i) {
        CString v(value(i));
        change(name(i), v);
        changed |= v.view() != value(i);
        pairs.add(name(i), v.view());
    }
    if (changed) assign(pairs);
}

// Substitutes in values only; attribute names are passed just to choose the escaping, which
// address attributes get and others do not. An empty list is still processed, unlike in
// MStringTag, and the answer is 1 even when no value held a '$'.
int MTag::substituteVars(const NameValueList* list) {
    if (!list) return 0;
    attributes.rewriteValues([list](std::u16string_view name, CString& s) {
        if (s.Find(u'$') < 0) return;
        s = WmlVars::substitute(s.view(), list, WmlVars::isAddressAttribute(name) ? WmlVars::kEscape : WmlVars::kNone);
    });
    return 1;
}

// Compares whole strings, so a value that merely contains `from` is left alone, while MStringTag
// replaces inside its text.
int MTag::replace(const CString& from, const CString& to) {
    attributes.rewrite([&](CString& s) {
        if (s == from) s = to;
    });
    return 1;
}

const CString& MTag::text() const { return sharedEmpty(); }

// A missing attribute and one with an empty value look the same to the caller. The view points
// into the attribute block, so it must not be used after the attributes are changed.
std::u16string_view MTag::attr(std::u16string_view name) const {
    for (int i = 0; i < attributes.count(); ++i)
        if (equalsNoCase(attributes.name(i), name)) return attributes.value(i);
    return {};
}

int MTag::getIntAttr(std::u16string_view name) const {
    std::u16string_view v = attr(name);
    return v.empty() ? -1 : int(wtol(v));
}

// Answers true in every case; the caller tells absence by out.kind being 0. "50%" gives kind 2 and
// value 50, "120" gives kind 1 and value 120.
bool MTag::getLengthAttr(std::u16string_view name, Length& out) const {
    std::u16string_view v = attr(name);
    out = Length();
    if (v.empty()) return true;
    out.kind = v.back() == u'%' ? 2 : 1;
    out.value = int(wtol(v));
    return true;
}

int MTag::getColorAttr(std::u16string_view name) const {
    std::u16string_view v = attr(name);
    return v.empty() ? -1 : parseColor(v, true);
}

void MTag::setAttr(const CString& name, const CString& value) { attributes.set(name.view(), value.view()); }

std::unique_ptr<MTag> MTag::makeEndTag() const { return std::make_unique<MTag>(kEndTag, id, canonicalName); }

// ---- MStringTag --------------------------------------------------------------

int MStringTag::substituteVars(const NameValueList* list) {
    // With an empty list the text keeps its '$' references as written.
    if (!list || list->count() == 0) return 0;
    if (value_.Find(u'$') >= 0) value_ = WmlVars::substitute(value_.view(), list);
    return 1;
}

int MStringTag::replace(const CString& from, const CString& to) {
    // An empty search string is answered here and never reaches Replace.
    if (from.IsEmpty()) return 0;
    return value_.Replace(from.view(), to.view()) > 0 ? 1 : 0;
}

// ---- MTagBuider --------------------------------------------------------------

MTagBuider::MTagBuider() {
    // Rows keep their table order within a letter and store their length, so lookup can reject
    // most candidates without comparing characters.
    for (const MTagInfo& row : kTable) {
        const std::u16string_view name(row.name);
        byLetter_[name[0] - u'a'].push_back({&row, uint32_t(name.size())});
    }
}

// The instance is never deleted, so it remains usable while other static objects are being
// destroyed at exit.
MTagBuider& MTagBuider::getInstance() {
    static MTagBuider* instance = new MTagBuider();
    return *instance;
}

const MTagInfo* MTagBuider::table(int& count) {
    count = int(std::size(kTable));
    return kTable;
}

const MTagInfo* MTagBuider::lookup(std::u16string_view lowerName) const {
    // Every element name starts with a letter; the few that share one are
    // told apart by length, then by their characters.
    if (lowerName.empty() || lowerName[0] < u'a' || lowerName[0] > u'z') return nullptr;
    for (const Row& row : byLetter_[lowerName[0] - u'a'])
        if (row.length == lowerName.size() && std::u16string_view(row.info->name, row.length) == lowerName)
            return row.info;
    return nullptr;
}

// Null means the token is dropped: blank text, text that decodes to nothing, an empty token, a
// declaration or an element the table does not know.
std::unique_ptr<MTag> MTagBuider::createTag(std::u16string_view token, bool isText) const {
    if (isText) {
        // The tokenizer already collapsed white space; only a token of white
        // space alone carries nothing.
        bool blank = true;
        for (char16_t c : token)
            if (!isTokenSpace(c)) {
                blank = false;
                break;
            }
        if (blank) return nullptr;
        CString decoded;
        MNVParser::decodeText(token, decoded);
        if (decoded.IsEmpty()) return nullptr;
        return std::make_unique<MStringTag>(std::move(decoded));
    }

    size_t first = 0, last = token.size();
    while (first < last && isTokenSpace(token[first])) ++first;
    while (last > first && isTokenSpace(token[last - 1])) --last;
    if (first == last) return nullptr;
    // The leading slash is tested first, so "/p/" is an end tag, while "br/" and "br /" are empty
    // tags. The trimmed bounds serve only this choice; the parser below receives the whole token.
    uint32_t kind = MTag::kStartTag;
    if (token[first] == u'/')
        kind = MTag::kEndTag;
    else if (token[last - 1] == u'/' && last - 1 >= 1)
        kind = MTag::kEmptyTag;
    else if (token[first] == u'!')
        return nullptr;  // a declaration

    // One parser and pair list per thread, so their buffers are reused from
    // tag to tag; the tag's attributes are then one allocation.
    thread_local MNVParser parser;
    // Reusing these lists is possible because assign copies the characters into the tag's own
    // block before the next call clears or refills them.
    thread_local MAttrPairs pairs, decoded;
    parser.parse(token, pairs);
    if (pairs.count() == 0) return nullptr;
    // Every name in the table is short: a longer one is unknown.
    std::u16string_view written = pairs.name(0);
    // The length check must come before the copying loop, which would otherwise write past the
    // array. The longest name in the table, "blockquote", has 10 characters.
    char16_t lower[16];
    if (written.size() > std::size(lower)) return nullptr;
    for (size_t i = 0; i < written.size(); ++i) lower[i] = platform::asciiLower(written[i]);
    const MTagInfo* info = lookup(std::u16string_view(lower, written.size()));
    if (!info) return nullptr;
    auto tag = std::make_unique<MTag>(kind, info->id, info->name);
    bool references = false;
    // Pair 0 is the element name, so attributes start at 1. If no value holds '&' or a line break,
    // the parsed pairs are packed directly and the decoding pass is skipped.
    for (int i = 1; i < pairs.count() && !references; ++i)
        references = pairs.value(i).find_first_of(u"&\r\n") != std::u16string_view::npos;
    if (!references) {
        tag->attributes.assign(pairs, 1);
        return tag;
    }
    decoded.clear();
    CString value;
    for (int i = 1; i < pairs.count(); ++i) {
        std::u16string_view v = pairs.value(i);
        if (v.find_first_of(u"&\r\n") != std::u16string_view::npos) {
            MNVParser::decodeText(v, value);
            // v now looks into value, which the next decoded attribute overwrites, so the pair has
            // to be added within this round.
            v = value.view();
        }
        decoded.add(pairs.name(i), v);
    }
    // Unlike the direct path, this starts at pair 0, because the element name was never added to
    // decoded.
    tag->attributes.assign(decoded);
    return tag;
}
