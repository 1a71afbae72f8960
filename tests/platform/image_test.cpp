// PNG, JPEG and BMP decoding against ImageMagick's own decode of the same
// files (made at test time), plus files with huge declared sizes, cut short
// or otherwise damaged, and the JFIF size scan.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include "platform/image.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/bmp.h"
#include "platform/jpeg.h"
#include "platform/png.h"

using namespace platform;

namespace {

using Bytes = std::vector<uint8_t>;

// A folder of this test run's files, removed at exit.
const std::string& dir() {
    static vtest::TempDir d("vorla-img");
    return d.path();
}

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// name may carry ImageMagick's format prefix ("PNG8:x.png").
Bytes magick(const std::string& args, const std::string& name) {
    size_t colon = name.find(':');
    std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon + 1);
    std::string file = dir() + "/" + name.substr(prefix.size());
    if (std::system(("convert " + args + " " + prefix + file + " 2>/dev/null").c_str()) != 0) return {};
    return readFile(file);
}

// ImageMagick's decode of a file as RGBA bytes.
Bytes reference(const std::string& name) {
    std::string in = dir() + "/" + name, out = in + ".rgba";
    if (std::system(("convert " + in + " -depth 8 rgba:" + out + " 2>/dev/null").c_str()) != 0) return {};
    return readFile(out);
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void put32be(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Worst channel difference between our surface and the reference; alpha
// compared too, colour only where the pixel is not fully transparent.
int worstDiff(const Surface& s, const Bytes& rgba) {
    int worst = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const uint8_t* r = rgba.data() + 4 * (size_t(y) * s.width() + x);
            uint32_t p = s.pixel(x, y);
            int a = s.hasAlpha ? int(p >> 24) : 255;
            worst = std::max(worst, std::abs(a - r[3]));
            if (r[3] == 0) continue;
            worst = std::max({worst, std::abs(int((p >> 16) & 0xFF) - r[0]), std::abs(int((p >> 8) & 0xFF) - r[1]),
                              std::abs(int(p & 0xFF) - r[2])});
        }
    return worst;
}

}  // namespace

TEST(ImageDecode, MatchesImageMagick) {
    struct Case {
        const char* name;
        const char* args;
        const char* file;
        int tolerance;
    } cases[] = {
        {"png rgb", "-size 31x17 gradient:red-blue", "rgb.png", 0},
        {"png palette + tRNS", "-size 16x8 xc:none -fill red -draw \"rectangle 2,2 10,5\" PNG8:", "p8.png", 0},
        {"png grey", "-size 16x8 gradient:white-black -type Grayscale", "g.png", 0},
        {"png grey + alpha",
         "-size 16x8 xc:gray50 -alpha set -channel A -evaluate set 40% +channel -type GrayscaleAlpha", "ga.png", 0},
        {"png rgba", "-size 16x8 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel PNG32:", "a.png",
         0},
        {"png 16-bit", "-size 16x8 gradient:red-blue PNG48:", "d16.png", 1},
        {"png adam7", "-size 33x17 gradient:yellow-navy -interlace PNG", "i.png", 0},
        {"jpeg baseline", "-size 40x24 gradient:red-blue -quality 90", "b.jpg", 3},
        {"jpeg progressive", "-size 40x24 gradient:green-white -interlace JPEG -quality 90", "p.jpg", 3},
        {"jpeg grey", "-size 40x24 gradient:white-black -colorspace Gray", "g.jpg", 3},
        {"jpeg cmyk", "-size 40x24 gradient:orange-teal -colorspace CMYK", "c.jpg", 24},
        {"bmp 24", "-size 13x7 gradient:red-blue BMP3:", "b24.bmp", 0},
        {"bmp 8", "-size 13x7 gradient:red-blue -colors 200 -type Palette BMP3:", "b8.bmp", 0},
        {"bmp 4", "-size 13x7 gradient:red-blue -colors 12 -type Palette BMP3:", "b4.bmp", 0},
        {"bmp 1", "-size 13x7 pattern:checkerboard -type Bilevel BMP3:", "b1.bmp", 0},
        {"bmp 16", "-size 13x7 gradient:red-blue -define bmp:subtype=RGB565 BMP:", "b16.bmp", 8},
        {"bmp 32", "-size 13x7 gradient:red-blue -alpha set BMP:", "b32.bmp", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = c.args;
        std::string out = c.file;
        // A trailing "FMT:" prefix belongs to the output name.
        std::string prefix;
        if (!args.empty() && args.back() == ':') {
            size_t sp = args.rfind(' ');
            prefix = args.substr(sp + 1);
            args = args.substr(0, sp);
        }
        Bytes data = magick(args + " -depth 8", prefix + out);
        ASSERT_FALSE(data.empty());
        Bytes ref = reference(out);
        SurfacePtr s = decodeImage(data.data(), data.size());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(size_t(s->width()) * s->height() * 4, ref.size());
        if (std::string(c.name).rfind("bmp 32", 0) == 0) s->hasAlpha = false;  // BMP alpha is not used
        if (std::string(c.name) == "bmp 32") {
            for (size_t i = 3; i < ref.size(); i += 4) ref[i] = 255;
        }
        EXPECT_LE(worstDiff(*s, ref), c.tolerance);
    }
}

TEST(ImageDecode, TopDownBmp) {
    // 2x2, 24-bit, negative height: rows are stored first row first.
    Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1,
               0,   24,  0, 0, 0, 0, 0, 16, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0};
    const uint8_t rows[] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), rows, rows + sizeof rows);
    SurfacePtr s = decodeBmp(b.data(), b.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(s->pixel(1, 0), 0xFF00FF00u);
    EXPECT_EQ(s->pixel(0, 1), 0xFF0000FFu);
    EXPECT_EQ(s->pixel(1, 1), 0xFF000000u);
    // The same file cut short is refused.
    EXPECT_EQ(decodeBmp(b.data(), b.size() - 1), nullptr);
}

TEST(ImageDecode, RefusesHugeAndDamagedFiles) {
    Surface one(1, 1);
    one.fill(0xFF123456);
    ASSERT_TRUE(writePng(one, dir() + "/one.png"));
    Bytes png = readFile(dir() + "/one.png");
    // IHDR starts at 8: length, "IHDR", width, height, ..., CRC over type + data.
    Bytes huge = png;
    put32be(&huge[16], 60000);
    put32be(&huge[20], 60000);
    put32be(&huge[29], crc32(&huge[12], 17));
    EXPECT_EQ(decodePng(huge.data(), huge.size()), nullptr);
    Bytes wide = png;
    put32be(&wide[16], kMaxImageSide + 1);
    put32be(&wide[29], crc32(&wide[12], 17));
    EXPECT_EQ(decodePng(wide.data(), wide.size()), nullptr);
    ASSERT_NE(decodePng(png.data(), png.size()), nullptr);
    EXPECT_EQ(decodePng(png.data(), png.size() / 2), nullptr);

    Bytes jpg = magick("-size 64x48 gradient:red-blue", "cut.jpg");
    ASSERT_FALSE(jpg.empty());
    // Cut short: whatever comes back, nothing crashes.
    for (size_t n : {jpg.size() / 2, size_t(300), size_t(20), size_t(3)}) (void)decodeJpeg(jpg.data(), n);
    // A frame header claiming 65000 x 65000 is refused before decoding.
    Bytes big = jpg;
    for (size_t i = 2; i + 9 < big.size(); ++i)
        if (big[i] == 0xFF && big[i + 1] == 0xC0) {
            big[i + 5] = 0xFD, big[i + 6] = 0xE8, big[i + 7] = 0xFD, big[i + 8] = 0xE8;
            break;
        }
    EXPECT_EQ(decodeJpeg(big.data(), big.size()), nullptr);

    Bytes bmp = magick("-size 9x9 xc:red", "BMP3:r.bmp");
    ASSERT_FALSE(bmp.empty());
    Bytes bigBmp = bmp;
    bigBmp[18] = 0xA0, bigBmp[19] = 0x86, bigBmp[20] = 0x01;  // width 100000
    EXPECT_EQ(decodeBmp(bigBmp.data(), bigBmp.size()), nullptr);
    EXPECT_EQ(decodeImage(nullptr, 0), nullptr);
    EXPECT_EQ(decodeImage(reinterpret_cast<const uint8_t*>("BM"), 2), nullptr);
}

namespace {

// A /proc/self/status field in kB; -1 when missing.
long statusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

}  // namespace

// A 159-byte file whose tEXt chunk declares a length of 0x79002A25 bytes:
// refused, without libpng reserving that much. The decode runs in a child
// whose peak resident size is reset first, so the parent's own use does not
// hide the child's.
TEST(ImageDecode, HugeChunkLengthRefusedInBoundedMemory) {
    Bytes png = readFile(std::string(VORLA_FIXTURES) + "/images/huge_text_chunk.png");
    ASSERT_EQ(png.size(), 159u);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM
        long before = statusKb("VmRSS");
        auto t0 = std::chrono::steady_clock::now();
        bool refused = decodePng(png.data(), png.size()) == nullptr;
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        long grown = statusKb("VmHWM") - before;
        if (before < 0 || grown < 0) _exit(3);
        _exit(!refused ? 1 : grown >= 64 * 1024 ? 2 : secs > 1.0 ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child died, status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: decoded, 2: peak memory grew 64 MB or more, 3: no /proc figures, 4: slow";
}

TEST(ImageDecode, JfifSizeScan) {
    Bytes base = magick("-size 70x30 xc:blue -strip", "s.jpg");
    Bytes prog = magick("-size 71x31 xc:blue -strip -interlace JPEG", "sp.jpg");
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(prog.empty());
    int w = 0, h = 0;
    EXPECT_TRUE(jfifFrameSize(base.data(), base.size(), &w, &h));
    EXPECT_EQ(w, 70);
    EXPECT_EQ(h, 30);
    EXPECT_TRUE(jfifFrameSize(prog.data(), prog.size(), &w, &h));
    EXPECT_EQ(w, 71);
    EXPECT_EQ(h, 31);
    // Fill bytes before the second segment's marker.
    Bytes filled(base.begin(), base.begin() + 20);
    filled.insert(filled.end(), {0xFF, 0xFF, 0xFF});
    filled.insert(filled.end(), base.begin() + 20, base.end());
    EXPECT_TRUE(jfifFrameSize(filled.data(), filled.size(), &w, &h));
    EXPECT_EQ(w, 70);
    // Every cut stays inside the data and finds nothing or the right size.
    for (size_t n = 0; n < std::min<size_t>(base.size(), 400); ++n) {
        w = h = -1;
        if (jfifFrameSize(base.data(), n, &w, &h)) {
            EXPECT_EQ(w, 70) << n;
        }
    }
    // Not JFIF: no quick answer.
    Bytes exif = base;
    exif[3] = 0xE1;
    EXPECT_FALSE(jfifFrameSize(exif.data(), exif.size(), &w, &h));
}
