// JPEG decoding with libjpeg-turbo.
//
// libjpeg reports fatal errors through error_exit, which here longjmps back
// to the setjmp of the C-style step that called into libjpeg; those steps
// hold no C++ objects, so the jump skips only libjpeg's own frames. The
// header step checks the size against the caps before any pixel memory is
// made, and a progress hook stops files with an absurd number of scans.
#include "platform/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "platform/image.h"

namespace platform {

namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    longjmp(err->jump, 1);
}
void onMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > 200) onError(cinfo);
    }
}

struct Job {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    jpeg_progress_mgr progress;
    bool cmyk;
};

// Both steps: 0 on success, -1 after a libjpeg error.
int readHeader(Job* j, const uint8_t* data, size_t size) {
    if (setjmp(j->err.jump)) return -1;
    jpeg_mem_src(&j->cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&j->cinfo, TRUE) != JPEG_HEADER_OK) return -1;
    j->cmyk = j->cinfo.jpeg_color_space == JCS_CMYK || j->cinfo.jpeg_color_space == JCS_YCCK;
    j->cinfo.out_color_space = j->cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    return 0;
}

int readPixels(Job* j, uint32_t* out, int width, int height) {
    if (setjmp(j->err.jump)) return -1;
    jpeg_start_decompress(&j->cinfo);
    if (int(j->cinfo.output_width) != width || int(j->cinfo.output_height) != height) return -1;
    JSAMPARRAY row =
        (*j->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&j->cinfo), JPOOL_IMAGE, JDIMENSION(width) * 4, 1);
    while (j->cinfo.output_scanline < j->cinfo.output_height) {
        JDIMENSION y = j->cinfo.output_scanline;
        if (jpeg_read_scanlines(&j->cinfo, row, 1) != 1) break;
        uint32_t* d = out + size_t(y) * size_t(width);
        const uint8_t* s = row[0];
        if (j->cmyk) {
            // Adobe writes CMYK inverted: each stored value is 255 - ink.
            bool inverted = j->cinfo.saw_Adobe_marker;
            for (int x = 0; x < width; ++x, s += 4) {
                unsigned c = s[0], m = s[1], yy = s[2], k = s[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                unsigned r = c * k / 255, g = m * k / 255, b = yy * k / 255;
                d[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
        } else {
            std::memcpy(d, s, size_t(width) * 4);
        }
    }
    jpeg_finish_decompress(&j->cinfo);
    return 0;
}

}  // namespace

SurfacePtr decodeJpeg(const uint8_t* data, size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return nullptr;
    Job j;
    std::memset(&j, 0, sizeof j);
    j.cinfo.err = jpeg_std_error(&j.err.pub);
    j.err.pub.error_exit = onError;
    j.err.pub.output_message = onMessage;
    jpeg_create_decompress(&j.cinfo);
    j.progress.progress_monitor = onProgress;
    j.cinfo.progress = &j.progress;
    j.cinfo.mem->max_memory_to_use = 256L * 1024 * 1024;
    SurfacePtr s;
    if (readHeader(&j, data, size) == 0 && imageSizeAllowed(j.cinfo.image_width, j.cinfo.image_height)) {
        int w = int(j.cinfo.image_width), h = int(j.cinfo.image_height);
        s = Surface::create(w, h);
        if (s) {
            s->fill(0xFF808080u);
            if (readPixels(&j, s->pixels(), w, h) != 0) s.reset();
        }
    }
    jpeg_destroy_decompress(&j.cinfo);
    return s;
}

bool jfifFrameSize(const uint8_t* d, size_t n, int* width, int* height) {
    static const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    if (!d || n < sizeof head || std::memcmp(d, head, sizeof head) != 0) return false;
    size_t p = 2;
    while (p < n) {
        // Up to seven fill bytes before the marker byte.
        int fills = 0;
        while (p < n && d[p] == 0xFF) {
            ++p;
            if (++fills > 7) return false;
        }
        if (fills == 0 || p >= n) return false;
        uint8_t marker = d[p++];
        if (p + 2 > n) return false;
        size_t len = size_t(d[p]) << 8 | d[p + 1];
        if (len < 2) return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Length (2), precision (1), height (2), width (2).
            if (len < 7 || p + 7 > n) return false;
            *height = int(d[p + 3]) << 8 | d[p + 4];
            *width = int(d[p + 5]) << 8 | d[p + 6];
            return true;
        }
        if (len > n - p) return false;
        p += len;
    }
    return false;
}

}  // namespace platform
