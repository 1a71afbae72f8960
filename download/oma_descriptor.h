// Reads an OMA download descriptor: not an XML parser, it finds literal
// tags in the whole text. The file is read up to kMaxBytes (a larger one is
// refused) and decoded as UTF-8, the XML default.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cstring.h"

class OmaDd {
public:
    static constexpr int64_t kMaxBytes = 64 * 1024;

    bool load(const CString& path);
    // The same from bytes already in memory (capped alike).
    bool loadBytes(std::string_view bytes);
    bool isLoaded() const { return loaded_; }

    // The texts as the descriptor means them: character references and
    // the five named entities resolved, blanks around them dropped.
    CString objectUri() const { return textOf(u"<objectURI>"); }
    CString installNotifyUri() const { return textOf(u"<installNotifyURI>"); }
    CString vendor() const { return textOf(u"<vendor>"); }
    CString name() const { return textOf(u"<name>"); }
    // The first <type>: the object's media type (a DRM message's own type
    // when the object comes wrapped).
    CString type() const { return textOf(u"<type>"); }
    // The file name the object is saved under: the descriptor's name (else
    // the stem of `current`, the descriptor's own file name) with the
    // extension of the object's type, else of the last step of its address;
    // without either, the name alone.
    CString objectFileName(const CString& current) const;
    // "mp3" for "audio/mpeg" ...; empty for a type not in the table.
    static CString extensionOfType(const CString& type);
    // The extension of an address's last path step (before "?" and "#").
    static CString extensionOfAddress(const CString& url);
    // The leading decimal number of <size>, -1 without one.
    int64_t size() const;
    // The text between the first tag and the first closing tag after it is
    // not required: the first closing tag anywhere must follow the tag.
    CString extractTag(std::u16string_view tag) const;

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "&#N;"/"&#xN;" resolved;
    // anything else (and a reference to no character) left as it stands.
    static CString decodeText(const CString& text);

private:
    CString textOf(std::u16string_view tag) const;
    bool loaded_ = false;
    CString text_;
};
