// The interface images as built into the program: each is a sound PNG (by
// libpng's own pngfix), has its screen class's size, shows the key colour
// where it is transparent, and the table picks a skin's own icons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "platform/gdi.h"
#include "platform/png.h"
#include "render/embedded_files.h"
#include "render/ui_resources.h"

namespace {
int pixelsFor(char letter) { return letter == 's' ? 16 : letter == 'm' ? 24 : 32; }
}  // namespace

TEST(UiImages, EveryImageIsASoundPngOfItsSize) {
    vtest::TempDir dir;
    int n = 0;
    for (const EmbeddedFile* f = kEmbeddedFiles; f->path; ++f) {
        std::string path = f->path;
        if (path.rfind("ui/", 0) != 0 || path.size() < 8 || path.substr(path.size() - 4) != ".png") continue;
        SCOPED_TRACE(path);
        ++n;
        const std::string file = dir.file("x.png");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(f->data), std::streamsize(f->size));
        EXPECT_EQ(std::system(("pngfix -q " + file + " >/dev/null 2>&1").c_str()), 0);
        auto s = platform::decodePng(f->data, f->size);
        ASSERT_TRUE(s);
        const int side = pixelsFor(path[3]);
        EXPECT_EQ(s->width(), side);
        EXPECT_EQ(s->height(), side);
        int key = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) key += (s->pixel(x, y) & 0xFFFFFF) == kUiKeyColour;
        EXPECT_GT(key, side * side / 4);  // the background is the key colour
    }
    EXPECT_EQ(n, 3 * (kUiImageCount + 8 * 3));  // three sizes, the skins' own tool-bar icons
    ASSERT_NE(findEmbeddedFile("ui/manifest.tsv"), nullptr);
}

TEST(UiImages, TheTableFollowsScreenClassAndSkin) {
    struct Case {
        int screenClass;
        int side;
    } cases[] = {{0, 16}, {2, 16}, {3, 24}, {1, 32}};
    for (auto c : cases) {
        MUiResources table(c.screenClass);
        for (int i = 0; i < kUiImageCount; ++i) {
            ASSERT_NE(table.entry(i).png, nullptr) << i;
            EXPECT_EQ(table.entry(i).keyColour, kUiKeyColour);
            auto s = platform::decodePng(table.entry(i).png, table.entry(i).size);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->width(), c.side);
        }
        const unsigned char* base = table.entry(11).png;
        table.select(2);
        EXPECT_NE(table.entry(11).png, base);  // a skin's own tool-bar icon
        EXPECT_EQ(table.entry(11).png,
                  findEmbeddedFile(std::string("ui/") + MUiResources::sizeLetter(c.screenClass) + "-11-2.png")->data);
        EXPECT_EQ(table.entry(0).png,
                  findEmbeddedFile(std::string("ui/") + MUiResources::sizeLetter(c.screenClass) + "-00.png")->data);
        table.select(98);  // out of range: the base set
        EXPECT_EQ(table.entry(11).png, base);
    }
    EXPECT_EQ(MUiResources(0).entry(kUiImageCount).png, nullptr);
}

// Every built-in file is found under its own name (a copy of it, not the
// table's pointer), and a name that only starts or ends like one is not.
TEST(UiImages, EveryBuiltInFileIsFoundByItsNameAndNoOther) {
    int n = 0;
    for (const EmbeddedFile* f = kEmbeddedFiles; f->path; ++f, ++n)
        EXPECT_EQ(findEmbeddedFile(std::string(f->path)), f);
    EXPECT_GT(n, 300);
    for (const char* miss : {"", "a", "skins", "skins/", "ui/s-00.pn", "ui/s-00.pngx", "ui/s-00.png ", "zz"})
        EXPECT_EQ(findEmbeddedFile(miss), nullptr) << miss;
}

TEST(UiImages, AKeyWrittenForSixteenBitScreensStillMatches) {
    // 0xD6D6F7 and 0xD6D7F7 are the same colour at 5-6-5 precision.
    const EmbeddedFile* f = findEmbeddedFile("ui/m-13.png");
    ASSERT_NE(f, nullptr);
    auto icon = platform::decodePng(f->data, f->size);
    ASSERT_TRUE(icon);
    auto dst = platform::Surface::create(24, 24);
    dst->fill(0xFFFF0000u);
    platform::DeviceContext dc(dst);
    ASSERT_TRUE(dc.transparentBlt(0, 0, 24, 24, *icon, 0, 0, 24, 24, platform::colorRefFromPixel(0xD6D6F7)));
    int red = 0, keyLeft = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            red += (dst->pixel(x, y) & 0xFFFFFF) == 0xFF0000;
            keyLeft += (dst->pixel(x, y) & 0xFFFFFF) == kUiKeyColour;
        }
    EXPECT_EQ(keyLeft, 0);
    EXPECT_GT(red, 24 * 24 / 4);
    EXPECT_LT(red, 24 * 24);  // the house itself was drawn
}
