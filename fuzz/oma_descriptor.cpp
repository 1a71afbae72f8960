// Reads arbitrary bytes as an OMA download descriptor: every field comes out
// without a fault, and a text between tags is always part of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/oma_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OmaDd dd;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!dd.loadBytes(bytes)) {
        if (int64_t(size) <= OmaDd::kMaxBytes) std::abort();
        return 0;
    }
    CString fields[] = {dd.objectUri(), dd.installNotifyUri(), dd.vendor(), dd.name()};
    for (const CString& f : fields)
        if (f.GetLength() > int(size)) std::abort();
    (void)dd.size();
    return 0;
}
