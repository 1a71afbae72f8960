// Arbitrary text as a URL and as a link resolved against it: parsing gives a
// valid port and a host that is either empty or a valid host, an invalid URL
// never keeps its host, and resolution output stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 * 1024) return 0;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    size_t cut = all.find('\n');
    CString base = CString::fromUtf8(all.substr(0, cut));
    CString link = cut == std::string_view::npos ? CString() : CString::fromUtf8(all.substr(cut + 1));
    Url u;
    bool valid = u.parse(base);
    if (valid != u.valid()) abort();
    if (!valid && !u.host.IsEmpty()) abort();
    if (!Url::isValidHost(u.host.view())) abort();
    for (char16_t c : u.host.view())
        if (c <= 0x20 || c == 0x7F) abort();
    if (u.port < 1 || u.port > 65535) abort();
    CString r = u.resolveRelative(link);
    if (r.GetLength() > u.full.GetLength() + link.GetLength() + 16) abort();
    (void)u.defaultPath();
    Url again = Url::fromString(r);
    (void)again.resolveRelative(base);
    return 0;
}
