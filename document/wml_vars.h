// WmlVars: the reference syntax of WML variables and their one-pass
// substitution.
//
// A reference is "$name" (name: a letter or '_', then letters, digits and
// '_'), "$(name)" or "$(name:conv)" with conv one of escape/e, unesc/u,
// noesc/n; "$$" is a literal '$'. Anything else after a '$' is plain text,
// so "Price $100" and "$(a b)" stay as written.
//
// Substitution is a single left-to-right pass: an inserted value is never
// scanned again, so a variable whose value refers to itself cannot make the
// text grow without end, and the result is capped at kMaxResultLength.
#pragma once

#include <string_view>

#include "platform/cstring.h"
#include "support/name_value.h"

class WmlVars {
public:
    // Conversions of "$(name:conv)".
    enum Conversion { kNone = 0, kEscape = 1, kUnescape = 2, kNoEscape = 3 };

    // Longest text a substitution produces; the rest is cut off.
    static constexpr int kMaxResultLength = 64 * 1024;
    // Longest variable name recognised.
    static constexpr int kMaxNameLength = 256;

    // One token of the reference syntax found at a '$'.
    struct Reference {
        int start = 0;               // index of the '$'
        int length = 0;              // characters it covers
        bool literalDollar = false;  // "$$"
        CString name;
        Conversion conversion = kNone;
    };

    // Reads the reference that begins at text[pos] (which must be '$');
    // false when the '$' starts none (it is then plain text).
    static bool referenceAt(std::u16string_view text, int pos, Reference& out);

    // The first reference in the text (not "$$"); its name.
    static bool findReference(std::u16string_view text, CString& name);
    // Every reference to `name`, in any form, replaced by the value with the
    // reference's conversion applied; other references and "$$" are kept.
    static CString replaceReference(std::u16string_view text, const CString& name, const CString& value);
    // The text without references: "$$" becomes '$', references vanish
    // (the space after one stays), any other '$' stays.
    static CString removeReferences(std::u16string_view text);
    // Resolves every reference in one pass: a name the list has gives its
    // value (through the list's find(), so sessions follow their chains), a
    // name it lacks gives nothing, "$$" gives '$'. A null list resolves every
    // name to nothing.
    // A reference that names no conversion takes `unnamed`: an address
    // attribute escapes its values (see isAddressAttribute), text keeps them.
    static CString substitute(std::u16string_view text, const NameValueList* vars, Conversion unnamed = kNone);
    // Attributes that hold an address: a reference in them with no
    // conversion of its own is escaped, so a value cannot add fields or
    // parts of its own to the address.
    static bool isAddressAttribute(std::u16string_view name);
    // substitute() over every name and value of the list.
    static void substituteAll(NameValueList& list, const NameValueList* vars);

    // The value under a conversion.
    static CString convert(const CString& value, Conversion conversion);
    static bool isNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
    static bool isNameChar(char16_t c) { return isNameStart(c) || (c >= u'0' && c <= u'9'); }
};
