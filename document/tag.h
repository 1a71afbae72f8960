// Markup tokens: element tags, text runs and the table of known elements.
//
// A token becomes an MTag (start, end or empty element, its attributes in
// one block of their own, the element name apart) or an MStringTag (a run
// of text). The factory looks the element name up, ignoring case, in a fixed
// table of the XHTML-MP and WML names and drops every other element (its end
// tag too) and every declaration; the element handler and the router switch
// on the table's ids.
//
// Text tokens keep one boundary space where the source had white space next
// to a tag ("Hello <b>world</b> again" gives "Hello ", "world", " again"), so
// words do not run together; white space alone between two tags is one blank
// token, which the element handler keeps only between inline elements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "document/nv_parser.h"
#include "platform/cstring.h"
#include "support/name_value.h"

// A tag's attributes, names as written and values decoded, in one
// allocation: the count, where each name and value ends, then their
// characters. No attributes cost no allocation. Changing one rebuilds the
// block (the router and variable substitution do it, once a tag at most).
class MTagAttributes {
public:
    MTagAttributes() = default;
    MTagAttributes(MTagAttributes&&) noexcept = default;
    MTagAttributes& operator=(MTagAttributes&&) noexcept = default;

    int count() const { return block_ ? int(block_[0]) : 0; }
    // Out of range: empty.
    std::u16string_view name(int i) const { return part(2 * i); }
    std::u16string_view value(int i) const { return part(2 * i + 1); }
    // The pairs of a flat list from `first` on.
    void assign(const MAttrPairs& pairs, int first = 0);
    // Sets the value of the first pair named exactly `name`, or appends one.
    void set(std::u16string_view name, std::u16string_view value);
    // Passes every name and value through `change`; rebuilds when any changed.
    void rewrite(const std::function<void(CString&)>& change);
    // Passes every value, with its attribute's name, through `change`.
    void rewriteValues(const std::function<void(std::u16string_view name, CString& value)>& change);

private:
    // Blocks go back to a per-thread store of a few sizes, so the next tag
    // read takes one without asking the heap.
    struct Free {
        void operator()(uint32_t* block) const;
    };
    std::u16string_view part(int k) const;
    std::unique_ptr<uint32_t[], Free> block_;
};

class MTag {
public:
    enum Kind : uint32_t { kText = 0, kEndTag = 1, kEmptyTag = 2, kStartTag = 3, kDeclaration = 4 };

    // Ids of the tag table (also used by the element handler and router).
    enum Id : uint32_t {
        kA = 1,
        kImg = 2,
        kB = 3,
        kSelect = 6,
        kInput = 7,
        kP = 8,
        kBr = 9,
        kOption = 10,
        kHr = 11,
        kBig = 12,
        kSmall = 13,
        kU = 14,
        kI = 15,
        kDo = 16,
        kCard = 17,
        kOnevent = 18,
        kPrev = 19,
        kSetvar = 20,
        kTimer = 21,
        kAnchor = 22,
        kGo = 23,
        kPostfield = 24,
        kRefresh = 25,
        kScriptTask = 26,
        kNoop = 27,
        kTemplate = 28,
        kForm = 29,
        kLink = 30,
        kH1 = 31,
        kH6 = 36,
        kBody = 37,
        kHead = 38,
        kStyle = 39,
        kTitle = 40,
        kFont = 41,
        kTextarea = 42,
        kQ = 43,
        kLi = 44,
        kUl = 45,
        kOl = 46,
        kSpan = 47,
        kBase = 48,
        kDiv = 49,
        kMeta = 50,
        kZvf = 51,
        kTable = 52,
        kTd = 53,
        kTr = 54,
        kTh = 55,
        kCaption = 56,
        kDl = 57,
        kDt = 58,
        kDd = 59,
        kPre = 60,
        kBlockquote = 61,
        kPhrase = 63,  // address, cite, code, kbd, samp, var, tt, abbr, acronym, dfn, sub, sup, label: inline
        kOptgroup = 64,
        kFieldset = 65,
        kLegend = 66,
        kTableGroup = 67,  // tbody, thead, tfoot: transparent
    };

    // A length attribute: kind 0 none, 1 pixels, 2 percent.
    struct Length {
        int kind = 0;
        int value = 0;
    };

    MTag() = default;
    MTag(uint32_t kind, uint32_t id, const char16_t* canonicalName)
        : kind(kind), id(id), canonicalName(canonicalName) {}
    MTag(const MTag&) = delete;
    MTag& operator=(const MTag&) = delete;
    virtual ~MTag() = default;

    // A page's tags are made and freed one after the other by the hundred
    // thousand: the memory of a freed tag or text token is kept per thread
    // for the next one (other tag classes use the heap as usual).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    // Called by the loader with its tag context before the element handler;
    // task tags use it.
    virtual int onContext(void* context) {
        (void)context;
        return 1;
    }
    // Resolves WML variable references in every name and value in one pass
    // ("$$" included, unknown names give nothing). 0 when the list is null.
    virtual int substituteVars(const NameValueList* list);
    // Every entry name or value equal to `from` becomes `to`; 1.
    virtual int replace(const CString& from, const CString& to);
    // The text of a text token; the shared empty string otherwise.
    virtual const CString& text() const;

    // The value of the first attribute whose name equals `name` ignoring
    // case; empty when none.
    std::u16string_view attr(std::u16string_view name) const;
    CString getAttr(std::u16string_view name) const { return CString(attr(name)); }
    CString getStyle() const { return getAttr(u"style"); }
    CString getClass() const { return getAttr(u"class"); }
    CString getId() const { return getAttr(u"id"); }
    CString getName() const { return getAttr(u"name"); }
    // -1 when empty, else the value's leading decimal integer.
    int getIntAttr(std::u16string_view name) const;
    bool getLengthAttr(std::u16string_view name, Length& out) const;
    // 0xRRGGBB, or -1 when empty or no colour.
    int getColorAttr(std::u16string_view name) const;
    // Sets the first entry named exactly `name`, or appends one.
    void setAttr(const CString& name, const CString& value);
    // An end tag of the same element, with no attributes.
    std::unique_ptr<MTag> makeEndTag() const;

    // The element name as the table spells it (null for text).
    const char16_t* elementName() const { return canonicalName; }

    uint32_t kind = kText;
    uint32_t id = 0;
    const char16_t* canonicalName = nullptr;
    MTagAttributes attributes;
    // White space alone stood between this tag and the one before it.
    bool blankBefore = false;
};

class MStringTag : public MTag {
public:
    explicit MStringTag(CString text) : value_(std::move(text)) {}

    // 0 when the list is null or empty; else resolves in one pass.
    int substituteVars(const NameValueList* list) override;
    // Replaces every occurrence inside the text; 1 when anything changed.
    int replace(const CString& from, const CString& to) override;
    const CString& text() const override { return value_; }
    void setText(CString text) { value_ = std::move(text); }

private:
    CString value_;
};

// One row of the tag table.
struct MTagInfo {
    uint32_t id;
    const char16_t* name;
    uint32_t zero;
    uint8_t flag;
};

// The tag factory: a process-wide table built on first use.
class MTagBuider {
public:
    static MTagBuider& getInstance();

    // The tag of a token (the text between '<' and '>', or a run of text),
    // or null when it is dropped.
    std::unique_ptr<MTag> createTag(std::u16string_view token, bool isText) const;
    // The table's row for a lower-case name; null when unknown.
    const MTagInfo* lookup(std::u16string_view lowerName) const;

    // The rows in table order.
    static const MTagInfo* table(int& count);

private:
    MTagBuider();
    // The table's rows by the first letter of their name.
    struct Row {
        const MTagInfo* info;
        uint32_t length;
    };
    std::vector<Row> byLetter_[26];
};
