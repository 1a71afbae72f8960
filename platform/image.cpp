// Format sniffing and the decoder dispatch for platform-decoded images.
#include "platform/image.h"

#include <cstring>

#include "platform/bmp.h"
#include "platform/jpeg.h"
#include "platform/png.h"

namespace platform {

// Chooses a decoder by the leading bytes alone, checking the length before each comparison so that
// short data is never read past its end. Null or unrecognised data gives Unknown, which
// decodeImage turns into a null surface.
ImageFormat sniffImageFormat(const uint8_t* d, size_t n) {
    if (!d) return ImageFormat::Unknown;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return ImageFormat::Gif;
    return ImageFormat::Unknown;
}

SurfacePtr decodeImage(const uint8_t* data, size_t size) {
    switch (sniffImageFormat(data, size)) {
    case ImageFormat::Png: return decodePng(data, size);
    case ImageFormat::Jpeg: return decodeJpeg(data, size);
    case ImageFormat::Bmp: return decodeBmp(data, size);
    // Gif ends here too: it is recognised but has no decoder case.
    default: return nullptr;
    }
}

}  // namespace platform
