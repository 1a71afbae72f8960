// PNG through libpng: reading every colour type into a 32-bit surface, and
// writing a surface as an RGB PNG (screenshots).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gdi.h"

namespace platform {

// The largest allocation one chunk may make libpng do (its data, or a
// compressed text or profile once inflated); a file with a longer chunk is
// refused. Image data is streamed and not bound by this.
inline constexpr size_t kMaxPngChunkBytes = 1024 * 1024;
// Ancillary chunks (text, suggested palettes, unknown ones) kept at most.
inline constexpr int kMaxPngCachedChunks = 64;

// Null when the data is not a PNG, is damaged or truncated, or is larger
// than the image caps.
SurfacePtr decodePng(const uint8_t* data, size_t size);
// Writes the surface's colour (alpha dropped); false when the file cannot be written.
bool writePng(const Surface& surface, const std::string& path);

}  // namespace platform
