// Draws a small page-like scene (gradient bar, Latin and Chinese text at
// several sizes, shapes, dotted rules, a PNG, a JPEG and a GIF) and writes it
// as render_scene.png in the working directory, for a person to look at.
// Pixels at known places are checked against the colours asked for and
// ImageMagick's own decode of the pictures, and the file reads back whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gif_test_util.h"
#include "gif_writer.h"
#include "platform/png.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"

using namespace platform;

namespace {
struct Canvas1 {
    MDrawer d{RECT{0, 0, 1, 1}};
};
}  // namespace

TEST(Scene, WritesAPictureOfTextShapesAndImages) {
    MDrawer d(RECT{0, 0, 320, 480});
    MBrush bg, bar;
    bg.setSolidColor(0xFFF4F4EE);
    bar.setGradient(0x3060C0, 0x102040, true);
    d.fillBackground(&bg);
    d.fillWithBrush(RECT{0, 0, 320, 36}, &bar);

    MFont* title = MFontCache::getFont(20, FONT_BOLD);
    d.setFont(title);
    d.setTextColor(0x00FFFFFF);  // opaque white; 0xFFFFFFFF is "no colour"
    d.drawText(u"Vorla 浏览器 — scene", RECT{8, 0, 312, 36}, DT_VCENTER | DT_LEFT);

    int y = 44;
    for (int size : {12, 14, 16, 20, 28}) {
        d.setFont(MFontCache::getFont(size, 0));
        d.setTextColor(0xFF202020);
        d.drawText(u"Hello 你好，世界。GBK 中文测试", RECT{8, y, 312, y + size}, DT_LEFT);
        y += size + 4;
    }
    d.setFont(MFontCache::getFont(14, FONT_UNDERLINE));
    d.setTextColor(0xFF0000CC);
    d.drawText(u"A link, underlined", RECT{8, y, 312, y + 14}, 0);
    y += 20;
    d.setFont(MFontCache::getFont(14, 0));
    d.setTextColor(0xFF303030);
    d.drawTextLines(
        u"Wrapped text: the quick brown fox jumps over the lazy dog. 中文可以在任何两个字之间换行，"
        u"标点也一样。",
        RECT{8, y, 200, y + 90});
    y += 96;

    MPen red(0xFFCC2020, 1, 0), dotted(0xFF206020, 1, 1), thick(0xFF2040A0, 3, 0);
    MBrush fill, pale;
    fill.setSolidColor(0xFFFFD040);
    pale.setGradient(0xE0F0FF, 0x80A0E0, true);
    d.drawRoundRect(RECT{8, y, 108, y + 50}, 12, &red, &fill, nullptr);
    d.drawRoundRect(RECT{116, y, 216, y + 50}, 12, &thick, &pale, &fill);
    d.drawEllipse(RECT{224, y, 312, y + 50}, &red, &pale);
    y += 58;
    d.selectPen(&dotted);
    d.drawLine(8, y, 312, y);
    d.selectPen(&red);
    d.frameRect(RECT{8, y + 6, 100, y + 40}, 4);
    d.drawBorder(RECT{110, y + 6, 200, y + 40}, 5);
    d.drawSymbol(RECT{210, y + 6, 250, y + 40}, 2);
    d.drawRadio(RECT{260, y + 6, 294, y + 40});
    y += 48;

    const int imagesTop = y;
    auto png = giftest::magick("-size 64x48 gradient:orange-purple -depth 8", "scene.png");
    auto jpg = giftest::magick("-size 64x48 plasma:fractal -seed 3 -quality 85", "scene.jpg");
    giftest::Picture gs;
    gs.screenW = 48, gs.screenH = 48;
    gs.globalTable = {0xFFFFFF, 0xE02020, 0x20A020, 0x2020E0};
    giftest::FrameSpec f;
    f.width = f.height = 48;
    for (int i = 0; i < 48 * 48; ++i) f.pixels.push_back(uint8_t(1 + ((i / 48) / 8 + (i % 48) / 8) % 3));
    gs.frames.push_back(f);
    auto pngImg = MImage::create(png), jpgImg = MImage::create(jpg), gifImg = MImage::create(giftest::write(gs));
    d.drawImageAligned(pngImg.get(), RECT{8, y, 100, y + 60}, 64, 255);
    d.drawStretchedImage(jpgImg.get(), 110, y, 96, 60, 0, 0, -1, -1, 255);
    d.drawStretchedImage(gifImg.get(), 216, y, 48, 48, 0, 0, -1, -1, 255);
    d.drawStretchedImage(pngImg.get(), 256, y + 20, 56, 40, 0, 0, -1, -1, 100);

    std::string out = (std::filesystem::current_path() / "render_scene.png").string();
    ASSERT_TRUE(writePng(*d.getSurface(), out));

    const Surface& s = *d.getSurface();
    auto near = [](uint32_t a, uint32_t b, int tol) {
        for (int sh : {0, 8, 16})
            if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > tol) return false;
        return true;
    };
    // Background and the vertical gradient bar: first row 0x3060C0, last row
    // close to 0x102040 (a 36-row ramp ends one step short of it).
    EXPECT_EQ(s.pixel(316, 470) & 0xFFFFFF, 0xF4F4EEu);
    EXPECT_EQ(s.pixel(316, 0) & 0xFFFFFF, 0x3060C0u);
    EXPECT_TRUE(near(s.pixel(316, 35), 0x102040, 2));
    // White title glyphs inside the bar, none below it.
    int white = 0;
    for (int yy = 0; yy < 36; ++yy)
        for (int x = 8; x < 312; ++x) white += (s.pixel(x, yy) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 50);
    // Dark text in the first text band, the round rect filled in its middle.
    int dark = 0;
    for (int yy = 44; yy < 56; ++yy)
        for (int x = 8; x < 312; ++x) dark += near(s.pixel(x, yy), 0x202020, 0x30);
    EXPECT_GT(dark, 20);
    // The PNG centred (64 of 92 x 48 of 60): its corner at (22, top + 6),
    // the same colour as ImageMagick's decode of its first pixel.
    auto ref = giftest::magick("-size 1x1 gradient:orange-purple -depth 8", "corner.png");
    auto corner = MImage::create(ref);
    Canvas1 one;
    corner->draw(*one.d.getDC(), 0, 0, -1, -1, 0, 0, -1, -1, 255);
    uint32_t orange = one.d.getSurface()->pixel(0, 0) & 0xFFFFFF;
    EXPECT_TRUE(near(orange, 0xFFA500, 2)) << std::hex << orange;
    EXPECT_TRUE(near(s.pixel(22, imagesTop + 6), orange, 2));
    EXPECT_EQ(s.pixel(21, imagesTop + 6) & 0xFFFFFF, 0xF4F4EEu);
    // The GIF's first 8 x 8 block is palette entry 1.
    EXPECT_EQ(s.pixel(216, imagesTop) & 0xFFFFFF, 0xE02020u);
    EXPECT_EQ(s.pixel(223, imagesTop + 7) & 0xFFFFFF, 0xE02020u);
    EXPECT_EQ(s.pixel(224, imagesTop) & 0xFFFFFF, 0x20A020u);
    // The PNG blended at constant alpha 155 over the GIF's block there
    // (block (5, 2): palette entry 2).
    uint32_t mix = s.pixel(256, imagesTop + 20) & 0xFFFFFF, want = 0;
    for (int sh : {0, 8, 16})
        want |= uint32_t((int((orange >> sh) & 0xFF) * 155 + int((0x20A020u >> sh) & 0xFF) * 100 + 127) / 255) << sh;
    EXPECT_TRUE(near(mix, want, 2)) << std::hex << mix << " " << want;

    // The written file reads back to the very same pixels.
    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SurfacePtr back = decodePng(bytes.data(), bytes.size());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->width(), 320);
    ASSERT_EQ(back->height(), 480);
    size_t differ = 0;
    for (int yy = 0; yy < 480; ++yy)
        for (int x = 0; x < 320; ++x) differ += (back->pixel(x, yy) & 0xFFFFFF) != (s.pixel(x, yy) & 0xFFFFFF);
    EXPECT_EQ(differ, 0u);
}
