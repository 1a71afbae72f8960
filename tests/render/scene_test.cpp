// Draws a small page-like scene (gradient bar, Latin and Chinese text at
// several sizes, shapes, dotted rules, a PNG, a JPEG and a GIF) and writes it
// as render_scene.png in the working directory, for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "gif_test_util.h"
#include "gif_writer.h"
#include "platform/png.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"

using namespace platform;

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
    d.drawTextLines(u"Wrapped text: the quick brown fox jumps over the lazy dog. 中文可以在任何两个字之间换行，"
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
    EXPECT_GT(std::filesystem::file_size(out), 1000u);
}
