// Fuzzes our BMP reader.
#include <cstddef>
#include <cstdint>

#include "platform/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::decodeBmp(data, size);
    return 0;
}
