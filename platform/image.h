// Decoding of the image formats the platform handles (PNG, JPEG, BMP).
//
// Each decoder turns encoded bytes into a Surface of 0xAARRGGBB pixels
// (straight alpha, Surface::hasAlpha set when the image has an alpha
// channel). Every decoder reads the declared width and height first and
// refuses images above the caps below before it allocates anything, and
// treats truncated or inconsistent data as "no picture" without crashing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi.h"

namespace platform {

inline constexpr int kMaxImageSide = 8192;
inline constexpr int64_t kMaxImagePixels = 8LL * 1024 * 1024;

inline bool imageSizeAllowed(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

enum class ImageFormat { Unknown, Png, Jpeg, Bmp, Gif };
ImageFormat sniffImageFormat(const uint8_t* data, size_t size);

// PNG, JPEG or BMP by signature; null for anything else or on failure.
SurfacePtr decodeImage(const uint8_t* data, size_t size);

}  // namespace platform
