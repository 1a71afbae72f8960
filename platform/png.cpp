// PNG decoding and writing with libpng's simplified interface.
//
// The simplified interface keeps libpng's error jumps inside libpng, so no
// longjmp crosses our frames. The header is read first and the size checked
// against the caps before the pixel buffer exists; BGRA output matches the
// surface's little-endian 0xAARRGGBB words byte for byte.
#include "platform/png.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "platform/image.h"

namespace platform {

SurfacePtr decodePng(const uint8_t* data, size_t size) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return nullptr;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) return nullptr;
    if (!imageSizeAllowed(img.width, img.height)) {
        png_image_free(&img);
        return nullptr;
    }
    bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = PNG_FORMAT_BGRA;
    SurfacePtr s = Surface::create(int(img.width), int(img.height));
    if (!s) {
        png_image_free(&img);
        return nullptr;
    }
    if (!png_image_finish_read(&img, nullptr, s->pixels(), int(img.width) * 4, nullptr)) {
        png_image_free(&img);
        return nullptr;
    }
    s->hasAlpha = alpha;
    return s;
}

bool writePng(const Surface& surface, const std::string& path) {
    if (surface.width() < 1 || surface.height() < 1) return false;
    std::vector<uint8_t> rgb(size_t(surface.width()) * size_t(surface.height()) * 3);
    size_t o = 0;
    for (int y = 0; y < surface.height(); ++y) {
        const uint32_t* r = surface.row(y);
        for (int x = 0; x < surface.width(); ++x) {
            rgb[o++] = uint8_t(r[x] >> 16);
            rgb[o++] = uint8_t(r[x] >> 8);
            rgb[o++] = uint8_t(r[x]);
        }
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(surface.width());
    img.height = png_uint_32(surface.height());
    img.format = PNG_FORMAT_RGB;
    bool ok = png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), surface.width() * 3, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

}  // namespace platform
