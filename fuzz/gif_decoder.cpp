// Fuzzes the GIF decoder: header, block walk, LZW and the composition, with
// a few animation steps so disposal and looping run too. The pixel budget is
// small so an input costs a small canvas, not the 16 MB the caps allow.
#include <cstddef>
#include <cstdint>

#include "render/gif_decoder.h"

namespace {
constexpr int64_t kFramePixels = 64 * 1024;
constexpr int64_t kScreenPixels = 64 * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MGifDecoder dec;
    dec.setPixelBudget(kFramePixels, kScreenPixels);
    if (!dec.open(data, size)) return 0;
    MGifDecoder::Frame f;
    for (int i = 0; i < 8 && dec.parseBlocks(f) == MGifDecoder::GotFrame; ++i) {
    }
    MGifDecoder anim;
    anim.setPixelBudget(kFramePixels, kScreenPixels);
    if (anim.open(data, size) && anim.start())
        for (int i = 0; i < 6; ++i) anim.advance();
    return 0;
}
