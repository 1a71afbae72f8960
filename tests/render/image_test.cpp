// MImage: kinds by signature, lazy decoding and the budget purge, sizes with
// a scale percent, transparency, and animation timing on a test clock.
#include "render/image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gif_test_util.h"
#include "gif_writer.h"
#include "platform/png.h"
#include "render/render_env.h"

using namespace platform;

namespace {

uint32_t g_now = 1000;
uint32_t testClock() { return g_now; }

struct ClockScope {
    ClockScope() { MRenderEnv::setClock(&testClock); }
    ~ClockScope() { MRenderEnv::setClock(nullptr); }
};

std::vector<uint8_t> gif(int frames, int delay, int transparent = -1, int w = 4, int h = 3) {
    giftest::Picture s;
    s.screenW = w, s.screenH = h;
    s.globalTable = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    for (int i = 0; i < frames; ++i) {
        giftest::FrameSpec f;
        f.width = w, f.height = h;
        f.pixels.assign(size_t(w * h), uint8_t(i % 3));
        f.pixels[0] = 3;
        f.control = true;
        f.delay = delay;
        f.transparent = transparent;
        s.frames.push_back(f);
    }
    return giftest::write(s);
}

std::vector<uint8_t> pngBytes(int w, int h, uint32_t colour) {
    Surface s(w, h);
    s.fill(colour);
    std::string path = giftest::tempDir() + "/img.png";
    EXPECT_TRUE(writePng(s, path));
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

SurfacePtr canvas(int w, int h) {
    auto s = Surface::create(w, h);
    s->fill(0xFFFFFFFF);
    return s;
}

}  // namespace

TEST(Image, KindFollowsTheSignature) {
    auto g = gif(1, 0);
    EXPECT_NE(dynamic_cast<MGifImage*>(MImage::create(g).get()), nullptr);
    g[4] = '7';  // GIF87a
    EXPECT_NE(dynamic_cast<MGifImage*>(MImage::create(g).get()), nullptr);
    g[4] = '8';  // GIF88a is not ours
    EXPECT_NE(dynamic_cast<MBitmapImage*>(MImage::create(g).get()), nullptr);
    EXPECT_EQ(MImage::createFromBuffer(nullptr, 0, 100, 100), nullptr);
    EXPECT_EQ(MImage::createFromCopy(""), nullptr);
    std::unique_ptr<MImage> copied;
    {
        auto bytes = gif(1, 0);
        std::string field(bytes.begin(), bytes.end());
        copied = MImage::createFromCopy(field);
    }  // the image keeps its own copy
    int cw = 0, ch = 0;
    copied->getSize(&cw, &ch);
    EXPECT_EQ(cw, 4);
    EXPECT_EQ(ch, 3);

    // Anything undecodable is still an image: no size, draws nothing.
    auto junk = MImage::create(reinterpret_cast<const uint8_t*>("not an image"), 12);
    int w = -1, h = -1;
    junk->getSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    auto s = canvas(4, 4);
    DeviceContext dc(s);
    junk->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    EXPECT_EQ(s->pixel(0, 0), 0xFFFFFFFFu);
}

TEST(Image, BitmapSizeDrawAndPercent) {
    auto png = MImage::createFromBuffer(pngBytes(10, 6, 0xFF204080).data(), 0, 100, 100);
    EXPECT_EQ(png, nullptr);
    auto bytes = pngBytes(10, 6, 0xFF204080);
    auto img = MImage::createFromBuffer(bytes.data(), int(bytes.size()), 50, 100);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->getOwnerId(), 100);
    int w, h;
    img->getSize(&w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    auto s = canvas(8, 8);
    DeviceContext dc(s);
    img->draw(dc, 1, 1, -1, -1, 0, 0, -1, -1, 255);
    EXPECT_EQ(s->pixel(1, 1), 0xFF204080u);
    EXPECT_EQ(s->pixel(5, 3), 0xFF204080u);
    EXPECT_EQ(s->pixel(6, 3), 0xFFFFFFFFu);
    // invAlpha other than 255 blends at 255 - invAlpha.
    img->draw(dc, 0, 6, 2, 2, 0, 0, -1, -1, 127);
    EXPECT_EQ(s->pixel(0, 6), 0xFF8F9FBFu);
}

TEST(Image, JfifSizeComesWithoutDecoding) {
    auto jpg = giftest::magick("-size 33x17 xc:orange -quality 80", "size.jpg");
    ASSERT_FALSE(jpg.empty());
    auto img = MImage::create(jpg);
    int w, h;
    img->getSize(&w, &h);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 17);
    EXPECT_FALSE(static_cast<MBitmapImage*>(img.get())->isDecoded());
}

TEST(Image, SingleTransparentGifDrawsThrough) {
    auto img = MImage::create(gif(1, 0, 3));
    auto s = canvas(4, 3);
    DeviceContext dc(s);
    img->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    EXPECT_EQ(s->pixel(0, 0), 0xFFFFFFFFu);  // index 3 is transparent
    EXPECT_EQ(s->pixel(1, 0), 0xFFFF0000u);
    EXPECT_FALSE(img->isAnimated());
}

// A chosen difference: "not animated" comes from a single frame or a failed
// frame, not from a delay of 1, so a file whose frames really ask for 10 ms
// keeps animating (a still or a failure still reads delay 1).
TEST(Image, AnimationTiming) {
    ClockScope clock;
    struct Case {
        const char* name;
        int frames, delay;
        bool animated;
    } cases[] = {{"one frame, delay 50", 1, 50, false},
                 {"three frames, delay 50", 3, 50, true},
                 {"delay 1 still animates", 3, 1, true},
                 {"delay 0", 2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_now = 5000;
        auto img = MImage::create(gif(c.frames, c.delay));
        EXPECT_EQ(img->isAnimated(), c.animated);
        EXPECT_TRUE(img->tick());  // first use builds frame 1
        EXPECT_EQ(img->currentFrame(), 1);
        if (!c.animated) {
            g_now += 10000;
            EXPECT_FALSE(img->tick());
            EXPECT_FALSE(img->isAnimated());
            continue;
        }
        g_now += uint32_t(c.delay * 10);  // not yet: more than delay x 10 ms must pass
        if (c.delay > 0) {
            EXPECT_FALSE(img->tick());
        }
        g_now += 1;
        EXPECT_TRUE(img->tick());
        EXPECT_EQ(img->currentFrame(), 2);
        // Frames loop for ever.
        for (int i = 0; i < 2 * c.frames; ++i) {
            g_now += uint32_t(c.delay * 10 + 100);
            EXPECT_TRUE(img->tick());
        }
        EXPECT_TRUE(img->isAnimated());
    }
    // The tick wraps at 32 bits without stalling.
    g_now = 0xFFFFFF00u;
    auto img = MImage::create(gif(2, 10));
    img->tick();
    g_now = 0x40;
    EXPECT_TRUE(img->tick());
}

TEST(Image, DamagedLaterFrameFreezesTheLastPicture) {
    ClockScope clock;
    giftest::Picture s;
    s.screenW = 2, s.screenH = 1;
    s.globalTable = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    for (int i = 0; i < 3; ++i) {
        giftest::FrameSpec f;
        f.width = 2, f.height = 1;
        f.pixels = {uint8_t(i), uint8_t(i)};
        f.control = true;
        f.delay = 10;
        f.minCodeSize = i == 1 ? 12 : 0;  // the second frame cannot be decoded
        s.frames.push_back(f);
    }
    auto img = MImage::create(giftest::write(s));
    auto c = canvas(2, 1);
    DeviceContext dc(c);
    g_now = 100;
    EXPECT_TRUE(img->isAnimated());
    EXPECT_TRUE(img->tick());
    g_now += 500;
    EXPECT_FALSE(img->tick());
    EXPECT_FALSE(img->isAnimated());
    img->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    EXPECT_EQ(c->pixel(0, 0), 0xFFFF0000u);  // the first frame stays
    img->unload();
    c->fill(0xFFFFFFFF);
    img->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    EXPECT_EQ(c->pixel(1, 0), 0xFFFF0000u);  // decoded again after the unload
}

TEST(Image, BudgetPurgesEverythingAtFortyOneImages) {
    MImage::purgeImages();
    std::vector<std::unique_ptr<MImage>> imgs;
    auto s = canvas(4, 4);
    DeviceContext dc(s);
    for (int i = 0; i < 41; ++i) {
        imgs.push_back(MImage::create(gif(1, 0)));
        imgs.back()->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    }
    EXPECT_EQ(MImage::decodedCount(), 41);
    EXPECT_EQ(MImage::decodedPixels(), 41 * 12);
    auto bytes = pngBytes(2, 2, 0xFF000000);
    auto next = MImage::create(bytes);
    next->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    EXPECT_EQ(MImage::decodedCount(), 1);
    EXPECT_EQ(MImage::decodedPixels(), 4);
    // A purged image decodes again when drawn.
    imgs[0]->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    EXPECT_EQ(MImage::decodedCount(), 2);
    imgs.clear();
    next.reset();
    EXPECT_EQ(MImage::decodedCount(), 0);
    EXPECT_EQ(MImage::decodedPixels(), 0);

    // When the image whose decode purges is a GIF, it still counts once
    // however often it is drawn, and keeps its animation.
    for (int i = 0; i < 41; ++i) {
        imgs.push_back(MImage::create(gif(1, 0)));
        imgs.back()->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    }
    ClockScope clock;
    g_now = 1000;
    auto anim = MImage::create(gif(3, 0));
    for (int i = 0; i < 3; ++i) anim->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
    EXPECT_EQ(MImage::decodedCount(), 1);
    EXPECT_EQ(MImage::decodedPixels(), 12);
    g_now += 100;
    EXPECT_TRUE(anim->tick());
    EXPECT_EQ(anim->currentFrame(), 2);
    imgs.clear();
    anim.reset();
    EXPECT_EQ(MImage::decodedCount(), 0);
}

TEST(Image, DecodeOnOneThreadWhileAnotherDraws) {
    // Layout asks sizes on the load thread while the UI thread draws and
    // ticks; purges run in between, so pictures are decoded again and again
    // on either thread. The clock stands still, so every GIF shows its
    // first frame: the sizes and every drawn picture must equal a run of
    // the same calls on one thread.
    ClockScope clock;
    g_now = 5000;
    auto images = [] {
        std::vector<std::unique_ptr<MImage>> v;
        for (int i = 0; i < 12; ++i)
            v.push_back(i % 2 ? MImage::create(gif(3, 0, -1, 4 + i % 3, 3))
                              : MImage::create(pngBytes(3, 2 + i % 4, 0xFF000000u | uint32_t(i) * 0x151515u)));
        return v;
    };
    auto load = [](std::vector<std::unique_ptr<MImage>>& imgs, std::vector<int>& sizes) {
        for (int round = 0; round < 50; ++round)
            for (auto& im : imgs) {
                int w, h;
                im->getSize(&w, &h);
                sizes.push_back(w * 100 + h);
                if (round % 10 == 0) MImage::purgeImages();
            }
    };
    auto draw = [](std::vector<std::unique_ptr<MImage>>& imgs, std::vector<uint64_t>& pictures) {
        auto s = canvas(8, 8);
        DeviceContext dc(s);
        for (int round = 0; round < 50; ++round)
            for (auto& im : imgs) {
                im->draw(dc, 0, 0, -1, -1, 0, 0, -1, -1, 255);
                im->tick();
                uint64_t sum = 1469598103934665603ull;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) sum = (sum ^ s->pixel(x, y)) * 1099511628211ull;
                pictures.push_back(sum);
            }
    };
    std::vector<int> sizes, refSizes;
    std::vector<uint64_t> pictures, refPictures;
    {
        auto imgs = images();
        std::thread t(load, std::ref(imgs), std::ref(sizes));
        draw(imgs, pictures);
        t.join();
    }
    {
        auto imgs = images();
        load(imgs, refSizes);
        draw(imgs, refPictures);
    }
    EXPECT_EQ(sizes, refSizes);
    ASSERT_EQ(pictures.size(), refPictures.size());
    EXPECT_EQ(pictures, refPictures);
}

TEST(Image, PurgeWhileOtherThreadsConstructImages) {
    // The load thread purges over the budget while other threads build
    // pictures: a purge must only ever reach whole images, never one whose
    // constructor is still running (an abort on the pure unload(), or a
    // race on its members).
    auto png = pngBytes(6, 5, 0xFF336699u);
    auto anim = gif(3, 0, -1, 6, 5);
    std::atomic<bool> done{false};
    std::thread purger([&] {
        while (!done) MImage::purgeImages();
    });
    std::vector<std::thread> makers;
    for (int t = 0; t < 3; ++t)
        makers.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                auto img = MImage::create((i + t) % 2 ? anim : png);
                int w = 0, h = 0;
                img->getSize(&w, &h);
                EXPECT_EQ(w * 100 + h, 605);
            }
        });
    for (auto& m : makers) m.join();
    done = true;
    purger.join();
    MImage::purgeImages();
    EXPECT_EQ(MImage::decodedCount(), 0);
}
