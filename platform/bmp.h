// A small BMP reader: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or
// with bit-field masks, bottom-up or top-down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi.h"

namespace platform {

// Null for anything it cannot read (RLE, bad headers, data shorter than the
// rows it declares) or larger than the image caps.
SurfacePtr decodeBmp(const uint8_t* data, size_t size);

}  // namespace platform
