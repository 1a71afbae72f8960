// Shared by the GIF tests: running ImageMagick, reading files, and giflib as
// the reference decoder.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace giftest {

// A folder of this test run's files, removed at exit.
inline const std::string& tempDir() {
    // Built on the first call and kept until the process exits, so later calls return the same
    // path.
    static vtest::TempDir dir("vorla-gif");
    return dir.path();
}

// Runs ImageMagick's convert with the arguments; the output file's bytes,
// empty when it failed.
inline std::vector<uint8_t> magick(const std::string& args, const std::string& name) {
    std::string out = tempDir() + "/" + name;
    // args reaches the shell as written, so the caller does any quoting. ImageMagick picks the
    // output format from the extension in name.
    std::string cmd = "convert " + args + " " + out + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One frame as stored, not composed onto the screen: rgb holds the palette colour even where the
// index is the transparent one. transparent is -1 when there is none.
struct RefFrame {
    int left, top, width, height;
    int disposal, delay, transparent;
    std::vector<uint32_t> rgb;  // 0xFFRRGGBB per pixel (palette applied)
    std::vector<uint8_t> index;
};

struct MemReader {
    const uint8_t* d;
    size_t n, pos;
};

inline int readMem(GifFileType* g, GifByteType* buf, int len) {
    auto* r = static_cast<MemReader*>(g->UserData);
    // pos never passes n, so the subtraction can't wrap. With n 10, pos 8 and len 5 this copies 2
    // bytes, and the short count tells giflib the data has ended.
    size_t k = std::min(size_t(len), r->n - r->pos);
    std::memcpy(buf, r->d + r->pos, k);
    r->pos += k;
    return int(k);
}

// giflib's frames, or false when giflib refuses the file.
inline bool giflibFrames(const std::vector<uint8_t>& data, std::vector<RefFrame>& out, int* sw = nullptr,
                         int* sh = nullptr) {
    MemReader r{data.data(), data.size(), 0};
    int err = 0;
    GifFileType* g = DGifOpen(&r, readMem, &err);
    if (!g) return false;
    if (DGifSlurp(g) != GIF_OK) {
        DGifCloseFile(g, &err);
        return false;
    }
    if (sw) *sw = g->SWidth;
    if (sh) *sh = g->SHeight;
    for (int i = 0; i < g->ImageCount; ++i) {
        SavedImage& s = g->SavedImages[i];
        RefFrame f;
        f.left = s.ImageDesc.Left;
        f.top = s.ImageDesc.Top;
        f.width = s.ImageDesc.Width;
        f.height = s.ImageDesc.Height;
        GraphicsControlBlock gcb;
        // These defaults survive for a frame without a graphic control extension, so the result of
        // the call below needs no check.
        gcb.DisposalMode = 0;
        gcb.DelayTime = 0;
        gcb.TransparentColor = -1;
        DGifSavedExtensionToGCB(g, i, &gcb);
        f.disposal = gcb.DisposalMode;
        f.delay = gcb.DelayTime;
        f.transparent = gcb.TransparentColor;
        ColorMapObject* cm = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : g->SColorMap;
        size_t n = size_t(f.width) * f.height;
        // Copied, because DGifCloseFile frees the raster.
        f.index.assign(s.RasterBits, s.RasterBits + n);
        for (size_t k = 0; k < n; ++k) {
            int ix = s.RasterBits[k];
            // Opaque black stays for an index past the table, or when the file has no table at
            // all.
            uint32_t c = 0xFF000000u;
            if (cm && ix < cm->ColorCount)
                c |= uint32_t(cm->Colors[ix].Red) << 16 | uint32_t(cm->Colors[ix].Green) << 8 | cm->Colors[ix].Blue;
            f.rgb.push_back(c);
        }
        // An index no table entry can match counts as no transparency: 5 with a 4-colour table
        // becomes -1.
        if (cm && (f.transparent >= cm->ColorCount)) f.transparent = -1;
        out.push_back(std::move(f));
    }
    DGifCloseFile(g, &err);
    return true;
}

}  // namespace giftest
