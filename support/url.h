// The URL type: the pieces of an absolute URL that the transports need, a
// normalised form, the host's IPv4 address, and resolution of page links.
//
// parse() splits scheme, host, port, path, query and fragment with the
// forgiving rules pages rely on (no "://" means http; the host ends at the
// first "/", "?" or "#"; the fragment begins at the first "#", and a "?"
// after it is the fragment's; in http and https addresses a "\" before the
// query is a "/", as browsers read it). resolveRelative() passes "ext:" links
// and links of other schemes through unchanged and otherwise merges the link with the
// base's directory, removing "." and ".." segments on the way.
//
// A host that holds white space, control characters or any other character
// no host name or address literal holds, or a port that is not a number of
// at most 65535, makes the URL invalid: its host is left empty, so nothing
// is ever sent for it (a line break in a host would otherwise become request
// text, a mistyped port would reach another one).
//
// The URL piece operations over plain strings (withoutQuery, splitQuery,
// appendParam, encodeForRequest and the rest) are reachable by these names
// too: Url::withoutQuery and so on.
#pragma once

#include <optional>
#include <string>

#include "platform/cstring.h"
#include "support/string_tokenizer.h"

class Url : public UrlPieces {
public:
    Url() = default;
    virtual ~Url() = default;
    static Url fromString(const CString& text);

    // False when the host is not a valid host name or address literal, or
    // the port is not all digits or above 65535 (the host is then empty);
    // true otherwise. An empty or zero port is the scheme's default.
    bool parse(const CString& text);
    // The last parse found no invalid host or port.
    bool valid() const { return valid_; }
    // Whether text could stand as a host: a host name (letters, digits, "-",
    // ".", "_", and characters beyond ASCII that are neither spaces nor
    // controls) or a bracketed IPv6 address literal. Empty text is allowed.
    static bool isValidHost(std::u16string_view host);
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

    CString full;  // normalised URL
    CString scheme;
    CString host;
    int port = 80;
    CString path;          // begins with "/" when present
    CString query;         // begins with "?" when present
    CString fragmentText;  // without "#" (Url::fragment is the piece operation)

private:
    std::optional<std::string> address_;
    bool valid_ = true;
};
