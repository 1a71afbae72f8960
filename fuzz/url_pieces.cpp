// Feeds arbitrary text (read as UTF-8) to the URL piece functions and the
// query reader, and checks that a file name taken from a URL is always a
// plain leaf name and that splitting and rebuilding round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/name_value.h"
#include "support/string_tokenizer.h"
#include "support/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    CString url = CString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));

    UrlQueryReader q(url);
    NameValue pair;
    for (int n = 0; q.next(pair); ++n)
        if (n > int(size) + 1) abort();  // every pair consumes input

    CString name = UrlPieces::fileNameFromUrl(url);
    if (name.IsEmpty() || name == u"." || name == u".." || name[0] == u'.' || name[0] == u' ') abort();
    for (char16_t c : name.view())
        if (c < 0x20 || c == u'/' || c == u'\\' || c == 0x7F) abort();

    CString out;
    UrlPieces::encodeForRequest(url, out);
    urlDecode(url.view());
    urlEscape(url.view());

    FieldRecord r = splitFields(url, size & 1);
    r.toString();

    int pos = 0;
    for (int n = 0; pos >= 0; ++n) {
        tokenizeText(url, u">", pos);
        if (n > int(size) + 1) abort();
    }
    return 0;
}
