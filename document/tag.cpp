#include "document/tag.h"

#include "document/nv_parser.h"
#include "document/wap_session.h"
#include "support/string_utils.h"

namespace {

constexpr MTagInfo kTable[] = {
    {1, u"a", 0, 1},        {2, u"img", 0, 0},     {7, u"input", 0, 0},    {17, u"card", 0, 0},
    {23, u"go", 0, 1},      {19, u"prev", 0, 1},   {24, u"postfield", 0, 0}, {25, u"refresh", 0, 1},
    {27, u"noop", 0, 1},    {10, u"option", 0, 0}, {6, u"select", 0, 0},   {18, u"onevent", 0, 0},
    {22, u"anchor", 0, 0},  {20, u"setvar", 0, 0}, {16, u"do", 0, 0},      {29, u"form", 0, 0},
    {28, u"template", 0, 0}, {21, u"timer", 0, 0}, {39, u"style", 0, 0},   {39, u"script", 0, 0},
    {41, u"font", 0, 0},    {40, u"title", 0, 0},  {31, u"h1", 0, 0},      {32, u"h2", 0, 0},
    {33, u"h3", 0, 0},      {34, u"h4", 0, 0},     {35, u"h5", 0, 0},      {36, u"h6", 0, 0},
    {9, u"br", 0, 0},       {8, u"p", 0, 0},       {37, u"body", 0, 0},    {48, u"base", 0, 0},
    {42, u"textarea", 0, 0}, {50, u"meta", 0, 0},  {44, u"li", 0, 0},      {43, u"q", 0, 0},
    {47, u"span", 0, 0},    {45, u"ul", 0, 0},     {46, u"ol", 0, 0},      {49, u"div", 0, 0},
    {11, u"hr", 0, 0},      {3, u"b", 0, 0},       {12, u"big", 0, 0},     {13, u"small", 0, 0},
    {3, u"strong", 0, 0},   {15, u"i", 0, 0},      {15, u"em", 0, 0},      {14, u"u", 0, 0},
    {52, u"table", 0, 0},   {53, u"td", 0, 0},     {54, u"tr", 0, 0},      {30, u"link", 0, 0},
    {38, u"head", 0, 0},    {51, u"zvf", 0, 0},
    // The rest of XHTML-MP 1.0 and WML 1.x.
    {55, u"th", 0, 0},      {56, u"caption", 0, 0}, {57, u"dl", 0, 0},     {58, u"dt", 0, 0},
    {59, u"dd", 0, 0},      {60, u"pre", 0, 0},    {61, u"blockquote", 0, 0}, {63, u"address", 0, 0},
    {63, u"cite", 0, 0},    {63, u"code", 0, 0},   {63, u"kbd", 0, 0},     {63, u"samp", 0, 0},
    {63, u"var", 0, 0},     {63, u"tt", 0, 0},     {63, u"abbr", 0, 0},    {63, u"acronym", 0, 0},
    {63, u"dfn", 0, 0},     {63, u"sub", 0, 0},    {63, u"sup", 0, 0},     {63, u"label", 0, 0},
    {64, u"optgroup", 0, 0}, {65, u"fieldset", 0, 0}, {66, u"legend", 0, 0}, {67, u"tbody", 0, 0},
    {67, u"thead", 0, 0},   {67, u"tfoot", 0, 0},
};
static_assert(std::size(kTable) == 80);

const CString& sharedEmpty() {
    static const CString empty;
    return empty;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::asciiLower(a[i]) != platform::asciiLower(b[i])) return false;
    return true;
}

bool isTokenSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

// ---- MTag ------------------------------------------------------------------------

int MTag::substituteVars(const NameValueList* list) {
    if (!list) return 0;
    WmlVars::substituteAll(attributes, list);
    return 1;
}

int MTag::replace(const CString& from, const CString& to) {
    for (int i = 0; i < attributes.count(); ++i) {
        NameValue& pair = attributes.at(i);
        if (pair.name == from) pair.name = to;
        if (pair.value == from) pair.value = to;
    }
    return 1;
}

const CString& MTag::text() const { return sharedEmpty(); }

const CString& MTag::getAttr(std::u16string_view name) const {
    for (int i = 0; i < attributes.count(); ++i)
        if (equalsNoCase(attributes.at(i).name.view(), name)) return attributes.at(i).value;
    return sharedEmpty();
}

int MTag::getIntAttr(std::u16string_view name) const {
    const CString& v = getAttr(name);
    return v.IsEmpty() ? -1 : int(wtol(v.view()));
}

bool MTag::getLengthAttr(std::u16string_view name, Length& out) const {
    const CString& v = getAttr(name);
    out = Length();
    if (v.IsEmpty()) return true;
    out.kind = v.EndsWith(u"%") ? 2 : 1;
    out.value = int(wtol(v.view()));
    return true;
}

int MTag::getColorAttr(std::u16string_view name) const {
    const CString& v = getAttr(name);
    return v.IsEmpty() ? -1 : parseColor(v.view(), true);
}

void MTag::setAttr(const CString& name, const CString& value) {
    for (int i = 0; i < attributes.count(); ++i)
        if (attributes.at(i).name == name) {
            attributes.at(i).value = value;
            return;
        }
    attributes.add(name, value);
}

std::unique_ptr<MTag> MTag::makeEndTag() const { return std::make_unique<MTag>(kEndTag, id, canonicalName); }

// ---- MStringTag --------------------------------------------------------------

int MStringTag::substituteVars(const NameValueList* list) {
    if (!list || list->count() == 0) return 0;
    if (value_.Find(u'$') >= 0) value_ = WmlVars::substitute(value_.view(), list);
    return 1;
}

int MStringTag::replace(const CString& from, const CString& to) {
    if (from.IsEmpty()) return 0;
    return value_.Replace(from.view(), to.view()) > 0 ? 1 : 0;
}

// ---- MTagBuider --------------------------------------------------------------

MTagBuider::MTagBuider() {
    for (const MTagInfo& row : kTable) names_.emplace(std::u16string_view(row.name), &row);
}

MTagBuider& MTagBuider::getInstance() {
    static MTagBuider* instance = new MTagBuider();
    return *instance;
}

const MTagInfo* MTagBuider::table(int& count) {
    count = int(std::size(kTable));
    return kTable;
}

const MTagInfo* MTagBuider::lookup(std::u16string_view lowerName) const {
    auto it = names_.find(lowerName);
    return it == names_.end() ? nullptr : it->second;
}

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
    uint32_t kind = MTag::kStartTag;
    if (token[first] == u'/') kind = MTag::kEndTag;
    else if (token[last - 1] == u'/' && last - 1 >= 1) kind = MTag::kEmptyTag;
    else if (token[first] == u'!') return nullptr;  // a declaration

    auto tag = std::make_unique<MTag>();
    tag->kind = kind;
    // One parser per thread, so its buffers are reused from tag to tag.
    thread_local MNVParser parser;
    parser.parse(token, &tag->attributes);
    if (tag->attributes.count() == 0) return nullptr;
    // Every name in the table is short: a longer one is unknown.
    std::u16string_view written = tag->attributes.at(0).name.view();
    char16_t lower[16];
    if (written.size() > std::size(lower)) return nullptr;
    for (size_t i = 0; i < written.size(); ++i) lower[i] = platform::asciiLower(written[i]);
    const MTagInfo* info = lookup(std::u16string_view(lower, written.size()));
    if (!info) return nullptr;
    tag->id = info->id;
    tag->canonicalName = info->name;
    for (int i = 1; i < tag->attributes.count(); ++i) {
        CString& value = tag->attributes.at(i).value;
        if (value.FindOneOf(u"&\r\n") >= 0) MNVParser::decodeText(value.view(), value);
    }
    return tag;
}
