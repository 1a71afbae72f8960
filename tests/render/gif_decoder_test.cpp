// The GIF decoder against giflib: a corpus made at test time by ImageMagick
// and by our own writer (local tables, every disposal, transparency,
// interlace, deferred clear codes, tiny and large frames). Raw frames must
// match giflib's pixel for pixel, and composed frames ImageMagick's
// -coalesce, with the deliberate differences stated where they show.
#include "render/gif_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "gif_test_util.h"
#include "gif_writer.h"

using giftest::FrameSpec;
using giftest::RefFrame;
using giftest::Picture;

namespace {

std::vector<uint8_t> noise(int n, int colours, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (auto& x : v) x = uint8_t(rng() % unsigned(colours));
    return v;
}

std::vector<uint32_t> palette(int n, unsigned seed) {
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i) p.push_back((uint32_t(i) * 2654435761u + seed * 40503u) & 0xFFFFFF);
    return p;
}

FrameSpec frame(int l, int t, int w, int h, int colours, unsigned seed) {
    FrameSpec f;
    f.left = l, f.top = t, f.width = w, f.height = h;
    f.pixels = noise(w * h, colours, seed);
    return f;
}

struct Named {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<Named> makeCorpus() {
    std::vector<Named> c;
    auto add = [&](std::string n, std::vector<uint8_t> d) {
        if (!d.empty()) c.push_back({std::move(n), std::move(d)});
    };
    // ImageMagick.
    add("im-gradient", giftest::magick("-size 97x61 gradient:red-blue -colors 200", "a.gif"));
    add("im-interlaced", giftest::magick("-size 64x40 gradient:yellow-navy -interlace GIF", "b.gif"));
    add("im-transparent", giftest::magick("-size 32x32 xc:none -fill red -draw \"circle 16,16 16,4\"", "t.gif"));
    add("im-dispose",
        giftest::magick("-delay 5 -dispose None -size 30x30 xc:red -dispose Background -page +5+5 -size 10x10 "
                        "xc:blue -dispose Previous -page +12+12 -size 8x8 xc:green -page +0+0 -size 4x4 xc:white "
                        "-loop 0",
                        "d.gif"));
    add("im-noise", giftest::magick("-size 200x150 xc: +noise Random -colors 256", "n.gif"));

    // Our writer.
    {
        Picture s;
        s.screenW = s.screenH = 1;
        s.globalTable = {0xFF0000, 0x00FF00};
        s.frames.push_back(frame(0, 0, 1, 1, 2, 1));
        add("tiny", giftest::write(s));
    }
    {
        Picture s;
        s.screenW = 40, s.screenH = 30;
        s.globalTable = palette(16, 1);
        s.comment = true;
        FrameSpec a = frame(0, 0, 40, 30, 16, 2);
        FrameSpec b = frame(5, 4, 20, 10, 64, 3);
        b.localTable = palette(64, 7);
        b.control = true;
        b.transparent = 3;
        b.disposal = 1;
        FrameSpec i = frame(2, 1, 16, 16, 16, 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) i.pixels[size_t(y * 16 + x)] = uint8_t(y);
        i.interlaced = true;
        s.frames = {a, b, i};
        add("local-tables-interlace", giftest::write(s));
    }
    {
        // Every disposal method, with transparency, partly off the screen.
        Picture s;
        s.screenW = 30, s.screenH = 20;
        s.globalTable = palette(8, 9);
        s.frames.push_back(frame(0, 0, 30, 20, 8, 10));
        for (int d = 0; d < 4; ++d) {
            FrameSpec f = frame(3 * d, 2 * d, 12 + 5 * d, 9, 8, 20 + d);
            f.control = true;
            f.disposal = d;
            f.delay = 7;
            f.transparent = d % 2 ? 5 : -1;
            s.frames.push_back(f);
        }
        s.frames.push_back(frame(20, 15, 20, 10, 8, 30));  // passes the right and bottom edges
        add("disposals", giftest::write(s));
    }
    {
        // Frames that never cover the whole screen: what is left of the
        // last pass must not show when the loop starts again.
        Picture s;
        s.screenW = 12, s.screenH = 8;
        s.globalTable = palette(8, 4);
        for (int i = 0; i < 3; ++i) {
            FrameSpec f = frame(4 * i, i, 5, 6, 8, 50 + unsigned(i));
            f.control = true;
            f.delay = 3;
            f.disposal = i == 1 ? 3 : 1;
            s.frames.push_back(f);
        }
        add("partial-frames", giftest::write(s));
    }
    {
        // Enough noise to fill the table; the writer then keeps 12-bit codes.
        Picture s;
        s.screenW = 300, s.screenH = 200;
        s.globalTable = palette(256, 3);
        s.deferredClear = true;
        s.frames.push_back(frame(0, 0, 300, 200, 256, 5));
        add("deferred-clear", giftest::write(s));
        s.deferredClear = false;
        add("clear-when-full", giftest::write(s));
    }
    {
        Picture s;
        s.screenW = 1024, s.screenH = 1024;
        s.globalTable = palette(4, 2);
        s.frames.push_back(frame(0, 0, 1024, 1024, 4, 6));
        add("large-1024", giftest::write(s));
    }
    return c;
}

const std::vector<Named>& corpus() {
    static const std::vector<Named> c = makeCorpus();
    return c;
}

std::vector<MGifDecoder::Frame> ourFrames(const std::vector<uint8_t>& d, int* result) {
    MGifDecoder dec;
    std::vector<MGifDecoder::Frame> out;
    *result = MGifDecoder::Failed;
    if (!dec.open(d.data(), d.size())) return out;
    for (int guard = 0; guard < 1000; ++guard) {
        MGifDecoder::Frame f;
        int r = dec.parseBlocks(f);
        if (r != MGifDecoder::GotFrame) {
            *result = r;
            break;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// ImageMagick's composition of a file (-coalesce): every frame as a whole
// screen of 0xAARRGGBB pixels. An independent composer: it shares none of
// the decoder's code or rules. Its canvas starts in the file's background
// colour; ours starts white, as a page shows a picture, so ImageMagick is
// told white.
struct Coalesced {
    int w = 0, h = 0;
    std::vector<std::vector<uint32_t>> frames;
};

bool coalesce(const std::vector<uint8_t>& gif, const std::string& name, Coalesced& out) {
    std::string in = giftest::tempDir() + "/" + name + ".gif", raw = in + ".rgba", info = in + ".txt";
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
    }
    std::string c1 =
        "convert " + in + " -background white -coalesce -format \"%w %h\\n\" info:" + info + " 2>/dev/null";
    std::string c2 = "convert " + in + " -background white -coalesce -depth 8 rgba:" + raw + " 2>/dev/null";
    if (std::system(c1.c_str()) != 0 || std::system(c2.c_str()) != 0) return false;
    std::ifstream t(info);
    int w, h, frames = 0;
    while (t >> w >> h) out.w = w, out.h = h, ++frames;
    std::ifstream r(raw, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
    size_t per = size_t(out.w) * out.h * 4;
    if (frames == 0 || bytes.size() != per * size_t(frames)) return false;
    for (size_t k = 0; k < size_t(frames); ++k) {
        std::vector<uint32_t> px(size_t(out.w) * out.h);
        for (size_t i = 0; i < px.size(); ++i) {
            const uint8_t* p = bytes.data() + k * per + 4 * i;
            px[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        out.frames.push_back(std::move(px));
    }
    return true;
}

// Pixels of our composition that differ from ImageMagick's frame. Where
// ImageMagick has nothing (alpha 0: never painted, or cleared by disposal 2,
// "restore to background"), our canvas shows its background: white, or
// transparent for a single transparent frame, which is drawn through.
size_t differences(const platform::Surface& ours, const std::vector<uint32_t>& im, bool transparentCanvas) {
    size_t bad = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            uint32_t want = im[size_t(y) * ours.width() + x], got = ours.pixel(x, y);
            if (want >> 24 == 0)
                bad += transparentCanvas ? (got >> 24) != 0 : got != 0xFFFFFFFFu;
            else
                bad += got != want;
        }
    return bad;
}

}  // namespace

TEST(GifDecoder, FramesMatchGiflibPixelForPixel) {
    const auto& files = corpus();
    ASSERT_GE(files.size(), 10u) << "ImageMagick missing?";
    for (const Named& file : files) {
        SCOPED_TRACE(file.name);
        std::vector<RefFrame> ref;
        ASSERT_TRUE(giftest::giflibFrames(file.data, ref));
        int result;
        auto ours = ourFrames(file.data, &result);
        EXPECT_EQ(result, MGifDecoder::End);
        ASSERT_EQ(ours.size(), ref.size());
        for (size_t i = 0; i < ref.size(); ++i) {
            const auto& a = ours[i];
            const auto& b = ref[i];
            ASSERT_EQ(a.left, b.left);
            ASSERT_EQ(a.top, b.top);
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            EXPECT_EQ(a.disposal, b.disposal);
            EXPECT_EQ(a.delay, b.delay);
            EXPECT_EQ(a.transparentIndex, b.transparent);
            size_t bad = 0;
            for (size_t k = 0; k < b.rgb.size(); ++k) bad += a.palette[a.pixels[k]] != b.rgb[k];
            EXPECT_EQ(bad, 0u) << "frame " << i;
        }
    }
}

// Deliberate differences from the rules this decoder was written to:
// disposal 2 clears the frame's area to the background, as GIF89a defines
// it ("restore to background"), rather than restoring the saved picture as
// for 3; ImageMagick does the same. A loop starts again on a clean canvas,
// so the second pass must equal ImageMagick's first frames exactly.
TEST(GifDecoder, CompositionMatchesImageMagickCoalesce) {
    for (const Named& file : corpus()) {
        SCOPED_TRACE(file.name);
        Coalesced im;
        ASSERT_TRUE(coalesce(file.data, file.name, im));
        MGifDecoder dec;
        ASSERT_TRUE(dec.open(file.data.data(), file.data.size()));
        ASSERT_TRUE(dec.start());
        const auto& comp = dec.composition();
        ASSERT_EQ(comp->width(), im.w);
        ASSERT_EQ(comp->height(), im.h);
        size_t n = im.frames.size();
        ASSERT_EQ(dec.frameCount(), int(n));
        for (size_t step = 0; step < 2 * n; ++step) {
            size_t i = step % n;
            if (step > 0) {
                ASSERT_TRUE(dec.advance()) << step;
            }
            ASSERT_EQ(differences(*comp, im.frames[i], comp->hasAlpha), 0u)
                << "frame " << i << " (step " << step << ")";
            if (n == 1) break;
        }
        // A still picture is not animated: its delay reads 1 whatever its
        // graphic control says (the delays themselves are checked against
        // giflib above).
        EXPECT_EQ(dec.isAnimated(), n > 1);
        if (n == 1) {
            EXPECT_EQ(dec.delay(), 1);
        }
    }
}

// An extension with an unknown label ends the walk, as a stray byte does:
// the frames before it animate and loop, the rest of the file is not read.
// ImageMagick skips such a block and shows every frame; the decoder keeps
// to the rule it was given, which never guesses at a block it cannot size.
TEST(GifDecoder, UnknownBlockEndsTheAnimation) {
    Picture s;
    s.screenW = 6, s.screenH = 4;
    s.globalTable = palette(4, 3);
    for (int i = 0; i < 3; ++i) {
        FrameSpec f = frame(i, 0, 3, 4, 4, 40 + unsigned(i));
        f.control = true;
        f.delay = 4 + i;
        s.frames.push_back(f);
    }
    std::vector<uint8_t> whole = giftest::write(s);
    Picture head = s;
    head.frames.resize(2);
    head.trailer = false;
    size_t cut = giftest::write(head).size();
    ASSERT_TRUE(std::equal(whole.begin(), whole.begin() + ptrdiff_t(cut), giftest::write(head).begin()));
    std::vector<uint8_t> odd(whole.begin(), whole.begin() + ptrdiff_t(cut));
    for (uint8_t b : {0x21, 0x99, 0x02, 0x41, 0x42, 0x00}) odd.push_back(b);  // '!' 0x99, one 2-byte sub-block
    odd.insert(odd.end(), whole.begin() + ptrdiff_t(cut), whole.end());

    Coalesced im;
    ASSERT_TRUE(coalesce(odd, "unknown-block", im));
    ASSERT_EQ(im.frames.size(), 3u);  // ImageMagick read past the block
    MGifDecoder dec;
    ASSERT_TRUE(dec.open(odd.data(), odd.size()));
    EXPECT_EQ(dec.countFrames(), 2);
    ASSERT_TRUE(dec.start());
    // Two passes over the two frames, each equal to ImageMagick's.
    for (size_t i : {0u, 1u, 0u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(differences(*dec.composition(), im.frames[i], false), 0u);
        EXPECT_TRUE(dec.advance());
    }
    EXPECT_TRUE(dec.isAnimated());
}

TEST(GifDecoder, BadAndOddFiles) {
    Picture base;
    base.screenW = 8, base.screenH = 8;
    base.globalTable = palette(4, 1);
    base.frames.push_back(frame(0, 0, 8, 8, 4, 1));
    auto good = giftest::write(base);

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool picture;
        int frames;
    };
    std::vector<Case> cases;
    cases.push_back({"good", good, true, 1});
    {
        std::vector<uint8_t> d(good.begin(), good.begin() + 13);
        cases.push_back({"header only", d, false, 0});
        d.push_back(';');
        cases.push_back({"trailer only", d, false, 0});
        std::vector<uint8_t> e = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0};
        const char* com = "\x21\xFE\x02hi\x00";
        e.insert(e.end(), com, com + 6);
        e.push_back(';');
        cases.push_back({"extensions only", e, false, 0});
    }
    for (size_t cut : {good.size() - 2, good.size() - 10, size_t(30)})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(cut)), false, 0});
    {
        Picture s = base;
        s.screenW = s.screenH = 1024;
        s.frames = {frame(0, 0, 1024, 1024, 4, 2)};
        cases.push_back({"1024x1024 frame", giftest::write(s), true, 1});
        s.screenW = 1025;
        s.frames = {frame(0, 0, 1025, 1024, 4, 2)};
        cases.push_back({"1025x1024 frame", giftest::write(s), false, 0});
        s.screenW = 65535, s.screenH = 65535;
        s.frames = {frame(0, 0, 10, 6, 4, 2)};
        cases.push_back({"huge screen, small frame", giftest::write(s), true, 1});
    }
    {
        Picture s = base;
        s.frames[0].width = 0;
        s.frames[0].pixels.clear();
        cases.push_back({"zero-width frame", giftest::write(s), false, 0});
        s = base;
        s.frames[0].minCodeSize = 12;
        cases.push_back({"code size 12", giftest::write(s), false, 0});
    }
    {
        // Transparency index past a 4-entry table: treated as opaque.
        Picture s = base;
        s.frames[0].control = true;
        s.frames[0].transparent = 200;
        cases.push_back({"transparent index past table", giftest::write(s), true, 1});
    }
    {
        // After the clear code, a first code that is not a literal ends the frame.
        std::vector<uint8_t> d(good.begin(), good.begin() + 13 + 12);  // header and 4-entry table
        // 2x2 image, minimum code size 2, 3-bit codes 4 (clear) then 6 (not a literal).
        const uint8_t img[] = {',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 1, 0x34, 0, ';'};
        d.insert(d.end(), img, img + sizeof img);
        cases.push_back({"non-literal after clear", d, true, 1});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> copy = c.data;
        MGifDecoder dec;
        bool opened = dec.open(copy.data(), copy.size());
        bool picture = opened && dec.start();
        EXPECT_EQ(picture, c.picture);
        EXPECT_EQ(picture ? dec.countFrames() : 0, c.frames);
        // A few more steps never crash, loop for ever or write the input.
        for (int i = 0; i < 3 && picture; ++i) dec.advance();
        EXPECT_EQ(copy, c.data);
    }
}

TEST(GifDecoder, HugeScreenUsesTheFramesUnionAndIgnoresBadTransparency) {
    Picture s;
    s.screenW = 65535, s.screenH = 65535;
    s.globalTable = {0x112233, 0x445566};
    FrameSpec f = frame(2, 3, 4, 5, 2, 1);
    f.control = true;
    f.transparent = 9;  // past the 2-entry table
    s.frames = {f};
    auto d = giftest::write(s);
    MGifDecoder dec;
    ASSERT_TRUE(dec.open(d.data(), d.size()));
    ASSERT_TRUE(dec.start());
    EXPECT_EQ(dec.composition()->width(), 6);
    EXPECT_EQ(dec.composition()->height(), 8);
    EXPECT_FALSE(dec.composition()->hasAlpha);  // not a transparent image after all
    EXPECT_EQ(dec.composition()->pixel(0, 0), 0xFFFFFFFFu);
}
