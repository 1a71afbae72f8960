/*
 * Finds variable references in text and rewrites them in one left-to-right pass. One reader
 * decides what counts as a reference, and the replacing, removing and substituting operations
 * share a scanner that copies the text in between and leaves each reference to a callback. Text
 * the callback adds goes straight to the output, so it is never read for references. No state is
 * kept between calls.
 */
#include "document/wml_vars.h"

#include <algorithm>
#include <string>

#include "platform/no_case.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

using Reference = WmlVars::Reference;

using platform::equalsNoCase;

// An unknown or empty word fails and leaves `out` alone; the caller then treats the whole "$(a:x)"
// as plain text.
bool parseConversion(std::u16string_view s, WmlVars::Conversion& out) {
    if (equalsNoCase(s, u"escape") || equalsNoCase(s, u"e"))
        out = WmlVars::kEscape;
    else if (equalsNoCase(s, u"unesc") || equalsNoCase(s, u"u"))
        out = WmlVars::kUnescape;
    else if (equalsNoCase(s, u"noesc") || equalsNoCase(s, u"n"))
        out = WmlVars::kNoEscape;
    else
        return false;
    return true;
}

bool isName(std::u16string_view s) {
    // The empty test comes first because s[0] is read after it.
    if (s.empty() || int(s.size()) > WmlVars::kMaxNameLength || !WmlVars::isNameStart(s[0])) return false;
    return std::all_of(s.begin(), s.end(), WmlVars::isNameChar);
}

// Appends at most what keeps the result within the cap.
void appendCapped(std::u16string& out, std::u16string_view s) {
    // The subtraction is unsigned: without the min, an output already past the cap would wrap
    // round to a huge room.
    size_t room = size_t(WmlVars::kMaxResultLength) - std::min(out.size(), size_t(WmlVars::kMaxResultLength));
    out.append(s.substr(0, std::min(room, s.size())));
}

// The one scanner behind every operation: calls onRef for each reference and
// copies the text between references unless onRef says otherwise.
template <class F>
CString rewrite(std::u16string_view text, F onRef) {
    std::u16string out;
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'$') continue;
        Reference ref;
        if (!WmlVars::referenceAt(text, int(i), ref)) continue;
        appendCapped(out, text.substr(from, i - from));
        onRef(ref, text.substr(i, size_t(ref.length)), out);
        // The loop's own ++i adds the last step. In "a$(b)c" the reference starts at 1 with length
        // 4, so i becomes 4, `from` 5, and the scan goes on at 'c'.
        i += size_t(ref.length) - 1;
        from = i + 1;
        if (out.size() >= size_t(WmlVars::kMaxResultLength)) return CString(std::move(out));
    }
    appendCapped(out, text.substr(std::min(from, text.size())));
    return CString(std::move(out));
}

}  // namespace

bool WmlVars::referenceAt(std::u16string_view text, int pos, Reference& out) {
    size_t p = size_t(pos);
    // A '$' that ends the text has no character after it to read, so it is plain text.
    if (p + 1 >= text.size() || text[p] != u'$') return false;
    out = Reference();
    out.start = pos;
    char16_t next = text[p + 1];
    if (next == u'$') {
        out.literalDollar = true;
        out.length = 2;
        return true;
    }
    if (next == u'(') {
        size_t close = text.find(u')', p + 2);
        if (close == std::u16string_view::npos) return false;
        std::u16string_view inner = text.substr(p + 2, close - p - 2);
        std::u16string_view name = inner;
        size_t colon = inner.find(u':');
        if (colon != std::u16string_view::npos) {
            // The split is at the first colon, so "$(a:b:c)" asks for a conversion "b:c" and is no
            // reference.
            name = inner.substr(0, colon);
            if (!parseConversion(inner.substr(colon + 1), out.conversion)) return false;
        }
        if (!isName(name)) return false;
        out.name = CString(name);
        // Counts both brackets and the '$': "$(ab:e)" at 0 closes at 6 and covers 7 characters.
        out.length = int(close - p + 1);
        return true;
    }
    if (!isNameStart(next)) return false;
    // `end` stops one past the name: for "$ab-" at 0 it reaches 3, giving the name "ab" and length
    // 3.
    size_t end = p + 1;
    while (end < text.size() && isNameChar(text[end]) && end - p <= size_t(kMaxNameLength)) ++end;
    if (end - p - 1 > size_t(kMaxNameLength)) return false;
    out.name = CString(text.substr(p + 1, end - p - 1));
    out.length = int(end - p);
    return true;
}

bool WmlVars::findReference(std::u16string_view text, CString& name) {
    for (size_t i = 0; i < text.size(); ++i) {
        Reference ref;
        // A '$' that starts no reference is stepped over by one character only, so "$1$a" still
        // finds "a".
        if (text[i] != u'$' || !referenceAt(text, int(i), ref)) continue;
        if (!ref.literalDollar) {
            name = ref.name;
            return true;
        }
        i += 1;  // skip the second '$' of "$$"
    }
    return false;
}

CString WmlVars::convert(const CString& value, Conversion conversion) {
    switch (conversion) {
    case kEscape: return urlEncode(value.view());
    case kUnescape: return urlDecode(value.view());
    // kNone and kNoEscape both give the value unchanged.
    default: return value;
    }
}

CString WmlVars::replaceReference(std::u16string_view text, const CString& name, const CString& value) {
    return rewrite(text, [&](const Reference& ref, std::u16string_view source, std::u16string& out) {
        if (!ref.literalDollar && ref.name == name)
            appendCapped(out, convert(value, ref.conversion).view());
        else
            appendCapped(out, source);
    });
}

CString WmlVars::removeReferences(std::u16string_view text) {
    return rewrite(text, [](const Reference& ref, std::u16string_view, std::u16string& out) {
        if (ref.literalDollar) appendCapped(out, u"$");
    });
}

CString WmlVars::substitute(std::u16string_view text, const NameValueList* vars, Conversion unnamed) {
    // Without a '$' there is nothing to resolve, and the text comes back whole.
    if (text.find(u'$') == std::u16string_view::npos) return CString(text);
    return rewrite(text, [&](const Reference& ref, std::u16string_view, std::u16string& out) {
        if (ref.literalDollar) {
            appendCapped(out, u"$");
            return;
        }
        const CString* value = vars ? vars->find(ref.name) : nullptr;
        // kNoEscape differs from kNone here: "$(a:n)" keeps its value raw even when `unnamed` is
        // kEscape.
        if (value) appendCapped(out, convert(*value, ref.conversion == kNone ? unnamed : ref.conversion).view());
    });
}

bool WmlVars::isAddressAttribute(std::u16string_view name) {
    for (std::u16string_view a : {u"href", u"src", u"onenterforward", u"onenterbackward", u"onpick", u"ontimer"})
        if (equalsNoCase(name, a)) return true;
    return false;
}

void WmlVars::substituteAll(NameValueList& list, const NameValueList* vars) {
    for (int i = 0; i < list.count(); ++i) {
        NameValue& pair = list.at(i);
        if (pair.name.Find(u'$') >= 0) pair.name = substitute(pair.name.view(), vars);
        if (pair.value.Find(u'$') >= 0) pair.value = substitute(pair.value.view(), vars);
    }
}
