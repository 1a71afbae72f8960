// JPEG through libjpeg-turbo, and the quick JFIF size scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi.h"

namespace platform {

// Baseline, progressive, greyscale and CMYK JPEGs; null when damaged beyond
// reading or larger than the image caps. Data cut short decodes as far as it
// goes (the rest grey, as libjpeg fills it).
SurfacePtr decodeJpeg(const uint8_t* data, size_t size);

// For data starting FF D8 FF E0 00 10 "JFIF": the frame size from the first
// start-of-frame segment, without decoding. Every read stays inside the
// data; false when the data is not such a file or the scan finds no frame.
bool jfifFrameSize(const uint8_t* data, size_t size, int* width, int* height);

}  // namespace platform
