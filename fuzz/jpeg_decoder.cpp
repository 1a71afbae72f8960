// Fuzzes JPEG decoding through libjpeg and the JFIF size scan.
#include <cstddef>
#include <cstdint>

#include "platform/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w, h;
    platform::jfifFrameSize(data, size, &w, &h);
    platform::decodeJpeg(data, size);
    return 0;
}
