// Descrambles arbitrary blocks into a buffer of exactly n - 2 bytes (ASan
// catches any write past it) and checks that an accepted block scrambles
// back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    int n = int(size);
    std::vector<uint8_t> plain(size >= 2 ? size - 2 : 0);
    if (!descrambleBlob(data, plain.data(), n)) return 0;
    std::vector<uint8_t> again(size);
    if (!scrambleBlob(plain.data(), again.data(), n - 2)) abort();
    if (memcmp(again.data(), data, size) != 0) abort();
    return 0;
}
