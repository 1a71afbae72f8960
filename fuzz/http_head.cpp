// Fuzzes the response head parser with arbitrary bytes cut into lines, and
// the CONNECT-reply and header-text helpers that read the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/http_head_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    HttpHeadParser p;
    size_t pos = 0;
    bool more = true;
    while (more && pos <= in.size()) {
        size_t lf = in.find('\n', pos);
        size_t end = lf == std::string_view::npos ? in.size() : lf;
        more = p.feedLine(in.substr(pos, end - pos));
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    p.finish();
    if (p.ok()) {
        (void)escapeUrlBytes(p.location);
        (void)decodeHeaderText(p.contentDisposition);
    }
    (void)normaliseRequestHeader(in.substr(0, 512));
    return 0;
}
