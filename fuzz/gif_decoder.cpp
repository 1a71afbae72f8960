// Fuzzes the GIF decoder: header, block walk, LZW and the composition, with
// a few animation steps so disposal and looping run too.
#include <cstddef>
#include <cstdint>

#include "render/gif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MGifDecoder dec;
    if (!dec.open(data, size)) return 0;
    MGifDecoder::Frame f;
    for (int i = 0; i < 8 && dec.parseBlocks(f) == MGifDecoder::GotFrame; ++i) {
    }
    MGifDecoder anim;
    if (anim.open(data, size) && anim.start())
        for (int i = 0; i < 6; ++i) anim.advance();
    return 0;
}
