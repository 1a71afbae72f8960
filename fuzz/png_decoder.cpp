// Fuzzes PNG decoding through libpng with the size caps.
#include <cstddef>
#include <cstdint>

#include "platform/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::decodePng(data, size);
    return 0;
}
