// The built-in skins as the program carries them: their word streams, what a
// damaged stream loads as, and whether their text can be read on its fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "render/embedded_files.h"
#include "render/skin.h"

namespace {

const char* const kFiles[] = {"skins/0-black.txt", "skins/1-pink.txt", "skins/2-classic.txt", "skins/3-night.txt"};

std::vector<uint32_t> builtIn(int n) {
    const EmbeddedFile* f = findEmbeddedFile(kFiles[n]);
    if (!f) return {};
    return parseSkinText(std::string_view(reinterpret_cast<const char*>(f->data), f->size));
}

// Where each group's marker sits in a whole stream, counted from the table
// in the order the groups are read (2 flag words first).
std::vector<size_t> markerOffsets() {
    std::vector<size_t> at;
    size_t pos = 2;
    for (const auto& g : kSkinGroupLayout) {
        at.push_back(pos);
        pos += 1 + size_t(skinGroupWords(g));
    }
    return at;
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(uint32_t rgb) {
    auto lin = [](uint32_t c8) {
        double c = c8 / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(rgb >> 16 & 0xFF) + 0.7152 * lin(rgb >> 8 & 0xFF) + 0.0722 * lin(rgb & 0xFF);
}
double contrast(uint32_t a, uint32_t b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

bool isSurface(SkinKind k) { return k == SkinKind::Fill || k == SkinKind::Gradient; }

// The surfaces a group's colour value at i is drawn on (see render/skin.h):
// the nearest run of fills and gradients before it, else the first after it.
std::vector<int> surfacesUnder(const std::vector<MSkinValue>& v, int i) {
    std::vector<int> run;
    for (int j = i - 1; j >= 0; --j) {
        if (isSurface(v[size_t(j)].kind))
            run.push_back(j);
        else if (v[size_t(j)].kind == SkinKind::Colour && !run.empty())
            break;
    }
    if (!run.empty()) return run;
    for (int j = i + 1; j < int(v.size()); ++j) {
        if (isSurface(v[size_t(j)].kind))
            run.push_back(j);
        else if (v[size_t(j)].kind == SkinKind::Colour && !run.empty())
            break;
    }
    return run;
}

}  // namespace

TEST(Skin, BuiltInStreamsAreWholeWithEveryMarkerInPlace) {
    const auto at = markerOffsets();
    ASSERT_EQ(at.back() + 1 + size_t(skinGroupWords(kSkinGroupLayout[kSkinGroups - 1])), size_t(kSkinWords));
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(kFiles[n]);
        auto words = builtIn(n);
        ASSERT_EQ(words.size(), size_t(kSkinWords));
        for (int g = 0; g < kSkinGroups; ++g) EXPECT_EQ(words[at[size_t(g)]], kSkinGroupLayout[g].marker);
        // No value can pass for a marker.
        for (size_t i = 2; i < words.size(); ++i) {
            const bool marker = std::find(at.begin(), at.end(), i) != at.end();
            EXPECT_TRUE(marker || words[i] <= 0xFFFFFFu) << i;
        }
        MSkin skin(words.data(), words.size());
        for (const auto& g : kSkinGroupLayout) EXPECT_TRUE(skin.loaded(int(g.marker & 0xFF)));
        EXPECT_EQ(skin.flagA, n == 3);  // only "Night" has dark pages
        EXPECT_FALSE(skin.flagB);
    }
}

TEST(Skin, ARemovedGroupKnocksOutTheNext) {
    auto words = builtIn(2);
    ASSERT_EQ(words.size(), size_t(kSkinWords));
    const auto at = markerOffsets();
    for (int g = 0; g + 1 < kSkinGroups; ++g) {
        SCOPED_TRACE(g);
        std::vector<uint32_t> cut(words.begin(), words.begin() + long(at[size_t(g)]));
        cut.insert(cut.end(), words.begin() + long(at[size_t(g + 1)]), words.end());
        MSkin skin(cut.data(), cut.size());
        for (int k = 0; k < g; ++k) EXPECT_TRUE(skin.loaded(int(kSkinGroupLayout[k].marker & 0xFF)));
        // The missing group's loader takes the next marker, so the next one
        // finds a colour where its marker should be; both keep defaults.
        EXPECT_FALSE(skin.loaded(int(kSkinGroupLayout[g].marker & 0xFF)));
        EXPECT_FALSE(skin.loaded(int(kSkinGroupLayout[g + 1].marker & 0xFF)));
        const auto& defaults = skin.group(int(kSkinGroupLayout[g + 1].marker & 0xFF));
        MSkin none(nullptr, 0);
        const auto& expect = none.group(int(kSkinGroupLayout[g + 1].marker & 0xFF));
        for (size_t i = 0; i < defaults.size(); ++i) EXPECT_EQ(defaults[i].colour, expect[i].colour);
    }
}

TEST(Skin, AStreamCutAtAnyWordReadsNoFurther) {
    auto words = builtIn(3);
    ASSERT_EQ(words.size(), size_t(kSkinWords));
    const auto at = markerOffsets();
    for (size_t n = 0; n <= words.size(); ++n) {
        // An allocation of exactly n words: a read past it trips the address sanitizer.
        std::unique_ptr<uint32_t[]> exact(new uint32_t[n ? n : 1]);
        std::copy(words.begin(), words.begin() + long(n), exact.get());
        MSkin skin(exact.get(), n);
        EXPECT_EQ(skin.flagA, n >= 1);
        for (int g = 0; g < kSkinGroups; ++g) {
            size_t end = at[size_t(g)] + 1 + size_t(skinGroupWords(kSkinGroupLayout[g]));
            EXPECT_EQ(skin.loaded(int(kSkinGroupLayout[g].marker & 0xFF)), end <= n) << n << " " << g;
        }
    }
}

TEST(Skin, EveryTextColourReadsOnItsFill) {
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(kFiles[n]);
        auto words = builtIn(n);
        MSkin skin(words.data(), words.size());
        auto check = [&](int nn, int text, int fillGroup, int fill) {
            const MSkinValue& f = skin.group(fillGroup)[size_t(fill)];
            uint32_t t = skin.colour(nn, text);
            EXPECT_GE(contrast(t, f.colour), 4.5)
                << std::hex << nn << " " << text << " on " << fillGroup << " " << fill;
            EXPECT_GE(contrast(t, f.colour2), 4.5)
                << std::hex << nn << " " << text << " on " << fillGroup << " " << fill;
        };
        for (const auto& layout : kSkinGroupLayout) {
            int nn = int(layout.marker & 0xFF);
            if (nn == 0x02 || nn == 0x03 || nn == 0x0E || nn == 0x10) continue;
            const auto& v = skin.group(nn);
            for (int i = 0; i < int(v.size()); ++i) {
                if (v[size_t(i)].kind != SkinKind::Colour) continue;
                auto under = surfacesUnder(v, i);
                EXPECT_FALSE(under.empty()) << std::hex << nn << " " << i;
                for (int s : under) check(nn, i, nn, s);
            }
        }
        for (int i : {0, 1, 2}) check(0x02, i, 0x0B, 0);  // page text and links on the page
        check(0x02, 3, 0x03, 0);                          // focused link text on its background
        // A focused link's text may also be drawn in the page text colour;
        // Black keeps the program's older focus colours (3.9:1).
        if (n != 0) check(0x02, 0, 0x03, 0);
        for (int f : {5, 6}) check(0x02, 4, 0x02, f);  // control text on the control fills
        for (int i = 1; i <= 4; ++i) {
            uint32_t t = skin.colour(0x0E, i), page = skin.colour(0x0E, 0);
            EXPECT_GE(contrast(t, page), 4.5);
        }
        for (int f : {0, 1}) check(0x10, 4, 0x10, f);  // selected menu item
        for (int f : {2, 3}) check(0x10, 5, 0x10, f);  // normal menu item
    }
}

TEST(Skin, TextThatIsNotASkinIsRefused) {
    const char* bad[] = {
        "flags 2 0\n",       "flags 1\n",          "FF000001 #12345\n",
        "FF000001 123456\n", "FE000001 #123456\n", "FF000001 #12345g\n",
    };
    for (const char* t : bad) EXPECT_TRUE(parseSkinText(t).empty()) << t;
    std::string tooLong = "flags 0 0\nFF000001";
    for (int i = 0; i < kSkinWords; ++i) tooLong += " #000000";
    EXPECT_TRUE(parseSkinText(tooLong).empty());
    auto ok = parseSkinText("; comment\n\nflags 1 0\r\nFF000005 #0a0B0c #ffffff\n");
    EXPECT_EQ(ok, (std::vector<uint32_t>{1, 0, 0xFF000005, 0x0A0B0C, 0xFFFFFF}));
}
