// Arbitrary bytes as a link file: the first byte picks the kind (".url" or
// ".desktop"), the rest is the file. A file that reads gives an address
// with no line break in it, and reading it again gives the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "profile/favorites_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const CString name = (data[0] & 1) ? CString(u"Some name.desktop") : CString(u"Some name.url");
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    FavoriteImportRecord a, b;
    if (!favorites::parseLinkFile(bytes, name, a)) return 0;
    if (a.url.IsEmpty() || a.url.Find(u'\n') >= 0 || a.url.Find(u'\r') >= 0) abort();
    if (!favorites::parseLinkFile(bytes, name, b) || b.url != a.url || b.name != a.name) abort();
    return 0;
}
