// Parses arbitrary text (read as UTF-8) as a colour and a Content-Range
// header: every input gives a 24-bit colour or -1, and never reads outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/string_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CString text = CString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    for (bool lenient : {false, true}) {
        int c = parseColor(text.view(), lenient);
        if (c < -1 || c > 0xFFFFFF) abort();
    }
    ByteRange range;
    parseContentRange(range, text.view());
    return 0;
}
