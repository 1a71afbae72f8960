// PNG through libpng's simplified interface: reading every colour type into
// a 32-bit surface, and writing a surface as an RGB PNG (screenshots).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gdi.h"

namespace platform {

// Null when the data is not a PNG, is damaged or truncated, or is larger
// than the image caps.
SurfacePtr decodePng(const uint8_t* data, size_t size);
// Writes the surface's colour (alpha dropped); false when the file cannot be written.
bool writePng(const Surface& surface, const std::string& path);

}  // namespace platform
