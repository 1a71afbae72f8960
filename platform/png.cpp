// PNG decoding and writing with libpng.
//
// Reading uses libpng's full interface so that its limits can be set before
// the first chunk is read: allocations made for a chunk are capped, chunks
// the picture does not need are skipped unread (a network file must not
// make libpng reserve gigabytes for a text chunk), the declared size is
// checked against the image caps, and the number of kept ancillary chunks
// is bounded. libpng reports errors
// by longjmp; the function that calls setjmp holds no object with a
// destructor, and every buffer it writes to is owned by its caller. BGRA
// output matches the surface's little-endian 0xAARRGGBB words byte for byte.
#include "platform/png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/image.h"

namespace platform {

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "read beyond end of data");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// Reads the header and checks the size; returns the surface size through
// width/height. Then, when rows is given, reads the image into it.
struct ReadJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryReader reader{};
    png_uint_32 width = 0, height = 0;
    bool alpha = false;
};

// No C++ object with a destructor lives in this frame: libpng may longjmp
// out of any call below.
bool readHeader(ReadJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_user_limits(job.png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(job.png, kMaxPngChunkBytes);
    png_set_chunk_cache_max(job.png, kMaxPngCachedChunks);
    // libpng sizes a text chunk's buffer from its declared length before
    // reading it, past the allocation cap above. The picture needs none of
    // the ancillary chunks but transparency and gamma, so every other one
    // is skipped through a fixed buffer.
    static const png_byte kUsed[] = "gAMA\0sRGB\0";
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsed, 2);
    png_set_read_fn(job.png, &job.reader, readFromMemory);
    png_read_info(job.png, job.info);
    job.width = png_get_image_width(job.png, job.info);
    job.height = png_get_image_height(job.png, job.info);
    if (!imageSizeAllowed(job.width, job.height)) return false;
    int colour = png_get_color_type(job.png, job.info);
    job.alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0;
    // Everything becomes 8-bit BGRA, straight alpha, sRGB: a file gamma
    // that differs from sRGB is converted, as a browser shows it.
    png_set_alpha_mode(job.png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_expand(job.png);
    png_set_scale_16(job.png);
    png_set_gray_to_rgb(job.png);
    png_set_bgr(job.png);
    png_set_add_alpha(job.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    return png_get_rowbytes(job.png, job.info) == size_t(job.width) * 4;
}

bool readRows(ReadJob& job, png_bytepp rows) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_read_image(job.png, rows);
    png_read_end(job.png, nullptr);
    return true;
}

}  // namespace

SurfacePtr decodePng(const uint8_t* data, size_t size) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return nullptr;
    ReadJob job;
    job.reader = MemoryReader{data, size, 0};
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!job.png) return nullptr;
    job.info = png_create_info_struct(job.png);
    SurfacePtr s;
    if (job.info && readHeader(job)) {
        s = Surface::create(int(job.width), int(job.height));
        if (s) {
            std::vector<png_bytep> rows(job.height);
            for (png_uint_32 y = 0; y < job.height; ++y) rows[y] = reinterpret_cast<png_bytep>(s->row(int(y)));
            if (readRows(job, rows.data()))
                s->hasAlpha = job.alpha;
            else
                s.reset();
        }
    }
    png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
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
