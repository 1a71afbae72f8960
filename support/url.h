// The URL type: the pieces of an absolute URL that the transports need, a
// normalised form, the host's IPv4 address, and resolution of page links.
//
// parse() splits scheme, host, port, path, query and fragment with the
// forgiving rules pages rely on (no "://" means http; the fragment is looked
// for after the query). resolveRelative() passes "ext:" links and links of
// other schemes through unchanged and otherwise merges the link with the
// base's directory, removing "." and ".." segments on the way.
#pragma once

#include <optional>
#include <string>

#include "platform/cstring.h"

class Url {
public:
    Url() = default;
    virtual ~Url() = default;
    static Url fromString(const CString& text);

    // Always succeeds; an invalid port falls back to the scheme's default.
    bool parse(const CString& text);
    // The request target: path + query, "/" + query without a path, "/" when
    // both are empty.
    CString defaultPath() const;
    // The host's dotted IPv4 address (looked up by name unless it is one
    // already), cached; null when there is none.
    const char* resolveAddress();
    CString resolve(const CString& link) const { return resolveRelative(link); }
    CString resolveRelative(const CString& link) const;

    static bool isFileUrl(const CString& text);
    // out = the text after "file://" (true), or empty (false).
    static bool stripFileScheme(const CString& text, CString& out);

    CString full;      // normalised URL
    CString scheme;
    CString host;
    int port = 80;
    CString path;      // begins with "/" when present
    CString query;     // begins with "?" when present
    CString fragment;  // without "#"

private:
    std::optional<std::string> address_;
};
