// The drawer: zoom arithmetic, clip and origin handling, pattern and
// gradient fills, the reduced-text strip, outlines, colours and the slide
// transitions' step counts.
#include "render/drawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "render/font.h"
#include "render/image.h"
#include "render/render_env.h"

using namespace platform;

namespace {

bool inked(const Surface& s, int x, int y) { return (s.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF; }

// The reduced-text strip's fixed table of 92 numbers (row 0, then row 1).
const int kStripTable[92] = {23, 31, 43, 31, 54, 43, 31, 2,  13, 47, 9,  80, 3,  47, 9,  80, 3,  2,  1,  32, 43, 54, 32,
                             31, 65, 65, 9,  65, 42, 6,  4,  5,  23, 32, 32, 4,  36, 7,  2,  6,  48, 29, 43, 47, 9,  80,
                             97, 3,  32, 32, 4,  36, 7,  2,  6,  48, 32, 43, 54, 32, 31, 65, 65, 9,  65, 42, 6,  4,  5,
                             23, 32, 32, 4,  36, 7,  28, 32, 43, 54, 32, 31, 65, 65, 98, 32, 43, 54, 32, 31, 65, 65, 9};

// The surface as rows of '#' (inked) and '.'.
std::string picture(const Surface& s) {
    std::string out;
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) out += inked(s, x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

// The smallest rectangle holding every pixel of this colour; empty when none.
RECT boundsOf(const Surface& s, uint32_t colour, int* count = nullptr) {
    RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.pixel(x, y) == colour) {
                ++n;
                r.left = std::min<int>(r.left, x), r.top = std::min<int>(r.top, y);
                r.right = std::max<int>(r.right, x + 1), r.bottom = std::max<int>(r.bottom, y + 1);
            }
    if (count) *count = n;
    return n ? r : RECT{0, 0, 0, 0};
}

// A one-colour GIF picture of w x h (red).
std::unique_ptr<MImage> redImage(int w, int h) {
    giftest::Picture g;
    g.screenW = w, g.screenH = h;
    g.globalTable = {0xFF0000, 0x000000};
    giftest::FrameSpec f;
    f.width = w, f.height = h;
    f.pixels.assign(size_t(w) * h, 0);
    g.frames.push_back(f);
    return MImage::create(giftest::write(g));
}

struct Canvas {
    MDrawer d;
    explicit Canvas(int w, int h) : d(RECT{0, 0, w, h}) { d.getSurface()->fill(0xFFFFFFFF); }
    Surface& s() { return *d.getSurface(); }
};

}  // namespace

TEST(Drawer, ZoomScalesCoordinatesIn64Bit) {
    Canvas c(40, 40);
    MPen pen(0xFF000000, 1, 0);
    c.d.selectPen(&pen);
    c.d.setZoom(50, 100);
    c.d.drawLine(10, 10, 30, 30);
    EXPECT_TRUE(inked(c.s(), 5, 5));
    EXPECT_TRUE(inked(c.s(), 14, 14));
    EXPECT_FALSE(inked(c.s(), 15, 15));  // the end point is not drawn
    EXPECT_FALSE(inked(c.s(), 20, 20));

    c.d.setZoom(100, 100);
    EXPECT_EQ(c.d.scale(123456), 123456);
    // The overview's zoom on a 480 px engine over 960 px of content: page
    // coordinates far beyond 17,476 must not overflow.
    c.d.setZoom(480 * 256, 960 * 256);
    EXPECT_EQ(c.d.scale(30000), 15000);
    EXPECT_EQ(c.d.scale(4000000), 2000000);
    c.d.setZoom(50, 0);  // a zero denominator is taken as 1
    EXPECT_EQ(c.d.scale(3), 150);
}

TEST(Drawer, ClipOfTheFullRectIsNoClip) {
    Canvas c(10, 10);
    RECT full{0, 0, 10, 10};
    c.d.setClipRect(&full);
    EXPECT_FALSE(c.d.getDC()->getClipRect(nullptr));
    RECT part{0, 0, 5, 5};
    c.d.setClipRect(&part);
    c.d.fillRectColor(RECT{0, 0, 10, 10}, 0xFF000000);
    EXPECT_TRUE(inked(c.s(), 4, 4));
    EXPECT_FALSE(inked(c.s(), 5, 5));
    c.d.setClipRect(nullptr);
    EXPECT_FALSE(c.d.getDC()->getClipRect(nullptr));
}

TEST(Drawer, PatternFillStartsAtTheCornerAndKeepsTheOrigin) {
    auto pat = Surface::create(3, 1);
    pat->row(0)[0] = 0xFFFF0000, pat->row(0)[1] = 0xFF00FF00, pat->row(0)[2] = 0xFF0000FF;
    MBrush b;
    ASSERT_TRUE(b.setPattern(pat));
    Canvas c(12, 4);
    c.d.setOrigin(1, 0);
    // setOrigin(x, y) puts the brush origin at (-x, -y).
    EXPECT_EQ(c.d.getDC()->viewportOrg().x, 1);
    EXPECT_EQ(c.d.getDC()->brushOrg().x, -1);
    EXPECT_EQ(c.d.getDC()->brushOrg().y, 0);
    // Top 0 fills in place with that brush origin: device column x shows
    // pattern column (x + 1) mod 3.
    c.d.fillWithBrush(RECT{0, 0, 6, 1}, &b);
    EXPECT_EQ(c.s().pixel(0, 0), 0xFFFFFFFFu);  // left of the rect (logical 0 is device 1)
    EXPECT_EQ(c.s().pixel(1, 0), 0xFF0000FFu);
    EXPECT_EQ(c.s().pixel(2, 0), 0xFFFF0000u);
    EXPECT_EQ(c.s().pixel(3, 0), 0xFF00FF00u);
    // Another top: the pattern starts at the rectangle's corner.
    c.d.fillWithBrush(RECT{4, 2, 10, 3}, &b);
    EXPECT_EQ(c.s().pixel(5, 2), 0xFFFF0000u);
    EXPECT_EQ(c.s().pixel(6, 2), 0xFF00FF00u);
    EXPECT_EQ(c.s().pixel(8, 2), 0xFFFF0000u);
    // And the origin is still in force afterwards.
    EXPECT_EQ(c.d.getOriginX(), 1);
    c.d.fillRectColor(RECT{0, 3, 1, 4}, 0xFF000000);
    EXPECT_TRUE(inked(c.s(), 1, 3));
    EXPECT_FALSE(inked(c.s(), 0, 3));
}

TEST(Drawer, GradientAndTwoToneFills) {
    Canvas c(4, 4);
    MBrush v, h, solid;
    ASSERT_TRUE(v.setGradient(0x000000, 0xFF0000, true));
    ASSERT_TRUE(h.setGradient(0x0000FF, 0x000000, false));
    ASSERT_TRUE(solid.setSolidColor(0xFF00FF00));
    c.d.setOrigin(0, 1);
    c.d.fillWithBrush(RECT{0, 0, 4, 3}, &v);  // device rows 1..3
    EXPECT_EQ(c.s().pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(c.s().pixel(0, 1), 0xFF000000u);
    EXPECT_EQ(c.s().pixel(0, 3), 0xFFFF0000u);
    c.d.setOrigin(0, 0);
    c.d.fillTwoTone(RECT{0, 0, 4, 4}, &solid, &h, 50, false);
    EXPECT_EQ(c.s().pixel(1, 2), 0xFF00FF00u);
    EXPECT_EQ(c.s().pixel(2, 2), 0xFF0000FFu);
    EXPECT_EQ(c.s().pixel(3, 2), 0xFF000000u);
}

TEST(Drawer, OutlinesAndCutCorners) {
    Canvas c(6, 5);
    MPen pen(0xFF000000, 1, 0);
    c.d.selectPen(&pen);
    c.d.frameRect(RECT{0, 0, 6, 5}, 0);
    std::string plain, cut;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) plain += inked(c.s(), x, y) ? '#' : '.';
        plain += '\n';
    }
    EXPECT_EQ(plain, "######\n#....#\n#....#\n#....#\n######\n");
    c.s().fill(0xFFFFFFFF);
    c.d.frameRect(RECT{0, 0, 6, 5}, 1);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) cut += inked(c.s(), x, y) ? '#' : '.';
        cut += '\n';
    }
    EXPECT_EQ(cut, ".####.\n#....#\n#....#\n#....#\n.####.\n");
}

TEST(Drawer, ColoursAndNoColour) {
    // Channels move 64 towards white and stop at 255; the alpha byte is
    // dropped. Stopping at 255 is a kept choice: wrapping ((c + 64) mod 255)
    // would turn a light colour dark where a lighter one is asked for.
    EXPECT_EQ(ColorLighten(0x7F10F0BF), 0x50FFFFu);
    EXPECT_EQ(ColorLighten(0xFFFFFF), 0xFFFFFFu);
    EXPECT_EQ(ColorLighten(0xBE0000), 0xFE4040u);
    EXPECT_TRUE(ColorsClose(0x102030, 0x4F5F6F));
    EXPECT_FALSE(ColorsClose(0x102030, 0x502030));
    EXPECT_EQ(toColorRef(0x7F112233), 0x332211u);

    Canvas c(2, 2);
    c.d.setTextColor(0xFF123456);
    c.d.setTextColor(kNoColor);
    EXPECT_EQ(c.d.getTextColor(), 0xFF123456u);
    c.d.fillRectColor(RECT{0, 0, 2, 2}, kNoColor);
    EXPECT_FALSE(inked(c.s(), 0, 0));
    MBrush b;
    ASSERT_TRUE(b.setSolidColor(0x00FF0000));  // a page colour: top byte 0 is still opaque
    EXPECT_FALSE(b.setSolidColor(kNoColor));
    EXPECT_EQ(b.getColor(), 0x00FF0000u);
    c.d.fillWithBrush(RECT{0, 0, 1, 1}, &b);
    EXPECT_EQ(c.s().pixel(0, 0), 0xFFFF0000u);
}

TEST(Drawer, TextSingleLineAndTheReducedStrip) {
    MFont* f = MFontCache::getFont(16, 0);
    Canvas c(200, 48);
    c.d.setFont(f);
    c.d.setTextColor(0xFF000000);
    c.d.drawText(u"top\nbottom", RECT{0, 0, 200, 48}, DT_VCENTER);  // forced to one line
    bool outside = false, inside = false;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 200; ++x)
            if (inked(c.s(), x, y)) (y >= 16 && y < 32 ? inside : outside) = true;
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);

    // Zoomed: a scaled size of 4 paints the strip, 5 paints glyphs. The
    // strip's two rows (stretched to the 4 px of the scaled rect) follow the
    // fixed table: row 0 takes tint 3 + p[i] mod 3, row 1 tint p[46 + i] mod 3,
    // tint k = k x 255 / 6 of black, from a source offset between 0 and 30.
    struct Case {
        int num;
        bool strip;
    } cases[] = {{25, true}, {32, false}};  // 16 x 25 / 100 = 4, 16 x 32 / 100 = 5
    for (const Case& k : cases) {
        Canvas z(100, 20);
        z.d.setZoom(k.num, 100);
        z.d.setFont(f);
        z.d.setTextColor(0xFF000000);
        EXPECT_EQ(z.d.getScaledFontSize(), k.strip ? 4 : 5);
        z.d.drawTextLen(
            u"\x1f"
            u"ABCDEFGH",
            9, RECT{0, 0, 200, 16}, 0);
        int r = z.d.scale(16), w = z.d.scale(200), blank = 0;
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < w; ++x) blank += !inked(z.s(), x, y);
        if (k.strip) {
            EXPECT_EQ(blank, 0);
            auto grey = [](int t) {
                uint32_t v = uint32_t(t * 255 / 6);
                return 0xFF000000u | v << 16 | v << 8 | v;
            };
            int matches = 0;
            for (int off = 0; off <= 30; ++off) {
                bool all = true;
                for (int x = 0; x < w && all; ++x) {
                    int i = (off + x) % 46;
                    all = z.s().pixel(x, 0) == grey(3 + kStripTable[i] % 3) &&
                          z.s().pixel(x, 1) == grey(3 + kStripTable[i] % 3) &&
                          z.s().pixel(x, 2) == grey(kStripTable[46 + i] % 3) &&
                          z.s().pixel(x, 3) == grey(kStripTable[46 + i] % 3);
                }
                matches += all;
            }
            EXPECT_GE(matches, 1);
            EXPECT_FALSE(inked(z.s(), 0, 4));  // nothing under the scaled rect
        } else {
            EXPECT_GT(blank, 0);
        }
    }
    // Strip entries on drawers narrower than the strip's source window.
    for (int i = 0; i < 30; ++i) {
        Canvas n(3 + i, 6);
        n.d.setZoom(10, 100);
        n.d.setTextColor(0xFF000000 + uint32_t(i));
        n.d.drawTextLen(u"zzzzzzzz", 8, RECT{-50, 0, 500, 40}, 0);
    }
}

TEST(Drawer, TextLinesStopAtTheBottom) {
    MFont* f = MFontCache::getFont(16, 0);
    Canvas c(60, 40);
    c.d.setFont(f);
    c.d.setTextColor(0xFF000000);
    c.d.drawTextLines(u"one two three four five six seven", RECT{0, 0, 60, 40});
    bool third = false;
    for (int y = 32; y < 40; ++y)
        for (int x = 0; x < 60; ++x) third = third || inked(c.s(), x, y);
    EXPECT_FALSE(third);                                          // only two 16-px bands fit in 40 px
    c.d.drawTextLines(u"\x4E00\x4E00\x4E00", RECT{0, 0, 1, 40});  // narrower than one glyph: still ends
}

TEST(Drawer, SlideTransitionsStepAndEndExact) {
    std::vector<int> sleeps;
    MRenderEnv::setFrameHook([&](int ms) { sleeps.push_back(ms); });
    Canvas from(64, 48), to(64, 48);
    to.s().fill(0xFF112233);
    to.d.slideTransitionV(*from.d.getDC(), 0, 9000, nullptr);
    EXPECT_EQ(sleeps, std::vector<int>(8, 12));  // 9000 ms runs as 100 ms
    EXPECT_EQ(from.s().pixel(63, 47), 0xFF112233u);
    sleeps.clear();
    from.s().fill(0xFFFFFFFF);
    to.d.slideTransitionH(*from.d.getDC(), 1, 800, nullptr);
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps[0], 110);
    EXPECT_EQ(from.s().pixel(0, 0), 0xFF112233u);
    sleeps.clear();
    to.d.slideTransitionV(*from.d.getDC(), 3, 80, nullptr);
    EXPECT_FALSE(sleeps.empty());
    MRenderEnv::setFrameHook(nullptr);
}

namespace {

// Where the new picture stands at each frame of a transition: the band it
// covers, named by the edge it comes from ('T', 'B', 'L', 'R'; '*' the whole
// area, '?' anything else), with its depth.
struct Frame {
    char edge;
    int depth;
    bool operator==(const Frame& o) const { return edge == o.edge && depth == o.depth; }
};
std::ostream& operator<<(std::ostream& os, const Frame& f) { return os << f.edge << f.depth; }

std::vector<Frame> slideFrames(bool push, int kind, int w, int h) {
    constexpr uint32_t kOld = 0xFFFF0000, kNew = 0xFF0000FF;
    Canvas target(w, h), drawer(w, h);
    target.s().fill(kOld);
    drawer.s().fill(kNew);
    std::vector<Frame> frames;
    MRenderEnv::setFrameHook([&](int) {
        const RECT b = boundsOf(target.s(), kNew);
        const bool wide = b.left == 0 && b.right == w, tall = b.top == 0 && b.bottom == h;
        char edge = '?';
        if (wide && tall)
            edge = '*';
        else if (wide)
            edge = b.top == 0 ? 'T' : b.bottom == h ? 'B' : '?';
        else if (tall)
            edge = b.left == 0 ? 'L' : b.right == w ? 'R' : '?';
        frames.push_back({edge, wide && !tall ? int(b.bottom - b.top) : int(b.right - b.left)});
    });
    if (push)
        drawer.d.slideTransitionV(*target.d.getDC(), kind, 80, nullptr);
    else
        drawer.d.slideTransitionH(*target.d.getDC(), kind, 80, nullptr);
    MRenderEnv::setFrameHook(nullptr);
    return frames;
}

}  // namespace

// The push kinds by hand: 0 from below and 1 from above in eighths of the
// height; 2 from the right and 3 from the left in steps of width / 8 - 1 =
// 29 px, each one pixel shorter than the one before (29, 28, 27, ...).
TEST(Drawer, PushTransitionsComeInFromTheirEdgesStepByStep) {
    const int w = 240, h = 48;
    std::vector<int> across = {29, 57, 84, 110, 135, 159, 182, 204, 225, 240};
    std::vector<int> down = {6, 12, 18, 24, 30, 36, 42, 48};
    const struct {
        int kind;
        char edge;
        const std::vector<int>& depths;
    } cases[] = {{0, 'B', down}, {1, 'T', down}, {2, 'R', across}, {3, 'L', across}, {6, 'R', across}};
    for (const auto& c : cases) {
        std::vector<Frame> want;
        for (int d : c.depths)  // the whole area is counted by its width
            want.push_back(d == (c.edge == 'T' || c.edge == 'B' ? h : w) ? Frame{'*', w} : Frame{c.edge, d});
        EXPECT_EQ(slideFrames(true, c.kind, w, h), want) << "kind " << c.kind;
    }
}

// Each push frame is the old and the new picture side by side, seen through
// the area at the frame's offset: every pixel, not only the band's edge.
TEST(Drawer, PushFramesShowBothPicturesWhole) {
    const int w = 240, h = 48;
    auto oldPx = [](int x, int y) { return 0xFF000000u | uint32_t(y << 8 | x); };
    auto newPx = [](int x, int y) { return 0xFF800000u | uint32_t(y << 8 | x); };
    const std::vector<int> across = {29, 57, 84, 110, 135, 159, 182, 204, 225, 240};
    const std::vector<int> down = {6, 12, 18, 24, 30, 36, 42, 48};
    for (int kind = 0; kind < 4; ++kind) {
        const bool vertical = kind < 2;
        Canvas target(w, h), drawer(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                target.s().row(y)[x] = oldPx(x, y);
                drawer.s().row(y)[x] = newPx(x, y);
            }
        const std::vector<int>& moves = vertical ? down : across;
        size_t frame = 0;
        int wrong = 0;
        MRenderEnv::setFrameHook([&](int) {
            ASSERT_LT(frame, moves.size());
            const int m = moves[frame++];
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint32_t want;
                    if (kind == 0)
                        want = y < h - m ? oldPx(x, y + m) : newPx(x, y - (h - m));
                    else if (kind == 1)
                        want = y < m ? newPx(x, h - m + y) : oldPx(x, y - m);
                    else if (kind == 2)
                        want = x < w - m ? oldPx(x + m, y) : newPx(x - (w - m), y);
                    else
                        want = x < m ? newPx(w - m + x, y) : oldPx(x - m, y);
                    if (target.s().pixel(x, y) != want) ++wrong;
                }
        });
        drawer.d.slideTransitionV(*target.d.getDC(), kind, 80, nullptr);
        MRenderEnv::setFrameHook(nullptr);
        EXPECT_EQ(frame, moves.size()) << "kind " << kind;
        EXPECT_EQ(wrong, 0) << "kind " << kind;
    }
}

// The slide kinds: 1 and 2 come in vertically from opposite edges, 3 and 4
// horizontally, 5 and 6 vertically again, each growing frame by frame.
TEST(Drawer, SlideTransitionsComeInAlongTheirAxisFromOppositeEdges) {
    const int w = 64, h = 48;
    char edges[7] = {};
    for (int kind = 1; kind <= 6; ++kind) {
        const std::vector<Frame> frames = slideFrames(false, kind, w, h);
        ASSERT_GE(frames.size(), 2u) << "kind " << kind;
        edges[kind] = frames[0].edge;
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].edge, frames[0].edge) << "kind " << kind << " frame " << i;
            EXPECT_GT(frames[i].depth, frames[i - 1].depth) << "kind " << kind << " frame " << i;
        }
    }
    for (int kind : {1, 5}) {
        const std::string pair{edges[kind], edges[kind + 1]};
        EXPECT_TRUE(pair == "TB" || pair == "BT") << "kinds " << kind << ", " << kind + 1 << ": " << pair;
    }
    const std::string sideways{edges[3], edges[4]};
    EXPECT_TRUE(sideways == "LR" || sideways == "RL") << sideways;
}

TEST(Drawer, TiledImageDrawsOnlyTheVisibleTiles) {
    // A 2x2 checker repeated over a rectangle far larger than any surface:
    // only the tiles on the surface are drawn, so this ends at once.
    giftest::Picture g;
    g.screenW = g.screenH = 2;
    g.globalTable = {0xFF0000, 0x0000FF};
    giftest::FrameSpec f;
    f.width = f.height = 2;
    f.pixels = {0, 1, 1, 0};
    g.frames.push_back(f);
    auto img = MImage::create(giftest::write(g));
    const RECT huge{0, 0, 2000000000, 2000000000};

    Canvas c(6, 4);
    c.d.setOrigin(-1000001, -3);  // the surface shows page (1000001, 3) onwards
    c.d.drawTiledImage(img.get(), huge);
    EXPECT_EQ(c.s().pixel(0, 0), 0xFFFF0000u);  // page (odd, odd): index 0
    EXPECT_EQ(c.s().pixel(1, 0), 0xFF0000FFu);
    EXPECT_EQ(c.s().pixel(5, 3), 0xFFFF0000u);

    // Zoomed out, tiles of 10 px still cover the whole surface.
    giftest::Picture big = g;
    big.screenW = big.screenH = 10;
    big.frames[0].width = big.frames[0].height = 10;
    big.frames[0].pixels.assign(100, 1);
    auto tile = MImage::create(giftest::write(big));
    Canvas z(40, 30);
    z.d.setZoom(50, 100);
    z.d.setOrigin(0, -20);
    z.d.drawTiledImage(tile.get(), huge);
    int blue = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) blue += z.s().pixel(x, y) == 0xFF0000FFu;
    EXPECT_EQ(blue, 40 * 30);
}

TEST(Drawer, PenAndBrushColoursAndCopies) {
    Canvas c(4, 3);
    c.d.setPenColor(0x00FF0000);  // a page colour: top byte 0 is opaque
    c.d.drawLine(0, 0, 4, 0);
    c.d.setPenColor(kNoColor);  // ignored: the red pen stays
    c.d.drawLine(0, 1, 2, 1);
    EXPECT_EQ(c.s().pixel(3, 0), 0xFFFF0000u);
    EXPECT_EQ(c.s().pixel(1, 1), 0xFFFF0000u);
    c.d.setBrushColor(0x0000FF);
    const Brush& b = c.d.getDC()->brush();
    EXPECT_EQ(b.kind, BS_SOLID);
    EXPECT_EQ(b.color, RGB(0, 0, 255));

    // Copies between drawers: a row of four colours.
    auto row = [](MDrawer& d, std::initializer_list<uint32_t> px) {
        int x = 0;
        for (uint32_t p : px) d.getSurface()->row(0)[x++] = p;
    };
    auto str = [](MDrawer& d) {
        std::string s;
        for (int x = 0; x < 4; ++x) {
            uint32_t p = d.getSurface()->pixel(x, 0) & 0xFFFFFF;
            s += p == 0xFF0000 ? 'r' : p == 0x00FF00 ? 'g' : p == 0x0000FF ? 'b' : p == 0 ? '#' : '.';
        }
        return s;
    };
    Canvas a(4, 1), z(4, 1), t(4, 1);
    row(a.d, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000});
    row(z.d, {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000});
    MDrawer::blitSlideHorizontal(*t.d.getDC(), a.d, z.d, RECT{0, 0, 4, 1}, 1);
    EXPECT_EQ(str(t.d), "gb##");  // a shifted left by 1, then z's first column at the right
    t.s().fill(0xFFFFFFFF);
    a.d.blitTo(t.d, 1, 0, -1, -1, 0, 0);  // negative size: the whole drawer
    EXPECT_EQ(str(t.d), ".rgb");
    t.s().fill(0xFFFFFFFF);
    RECT mid{1, 0, 3, 1};
    a.d.copyRectTo(*t.d.getDC(), &mid);
    EXPECT_EQ(str(t.d), ".gb.");
}

TEST(Drawer, ZoomChangeKeepsTheSelectedFont) {
    MFont* f = MFontCache::getFont(16, 0);
    Canvas c(120, 40);
    c.d.setFont(f);
    c.d.setTextColor(0xFF000000);
    c.d.setZoom(50, 100);
    EXPECT_EQ(c.d.getFont(), f);
    EXPECT_EQ(c.d.getScaledFontSize(), 8);
    EXPECT_EQ(c.d.getDC()->font(), MFontCache::getFont(8, 0)->handle());
    // Lines are still drawn, with 8 px glyphs (not the strip, not nothing).
    c.d.drawTextLines(u"Hello", RECT{0, 0, 200, 32});
    int ink = 0, below = 0, blank = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            bool i = inked(c.s(), x, y);
            ink += i;
            below += i && y >= 8;
            blank += !i && y < 8 && x < 20;
        }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(below, 0);
    EXPECT_GT(blank, 0);
    // Back at 100: the font's own handle again.
    c.d.setZoom(100, 100);
    EXPECT_EQ(c.d.getScaledFontSize(), 16);
    EXPECT_EQ(c.d.getDC()->font(), f->handle());
}

TEST(Drawer, ZoomedImagesScaleTheirSizeAndSkipBelowFivePixels) {
    // Position and size are each scaled: at 50%, x = 1 and w = 9 give x 0
    // and 4 px, below 5 in both directions, so nothing is drawn.
    auto img = redImage(10, 10);
    struct Case {
        int num, x, y, w, h;
        RECT drawn;  // empty: nothing
    } cases[] = {
        {50, 1, 1, 9, 9, {0, 0, 0, 0}},    {50, 1, 0, 10, 9, {0, 0, 5, 4}},  // 5 px wide is enough
        {50, 3, 3, 9, 10, {1, 1, 5, 6}},   {50, 0, 0, 8, 8, {0, 0, 0, 0}},
        {100, 1, 1, 3, 2, {1, 1, 4, 3}},  // unzoomed: no cut-off
        {25, 4, 8, 40, 12, {1, 2, 11, 5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.num << "% at " << k.x << "," << k.y << " size " << k.w << "x" << k.h);
        Canvas c(30, 30);
        c.d.setZoom(k.num, 100);
        c.d.drawStretchedImage(img.get(), k.x, k.y, k.w, k.h, 0, 0, -1, -1, 255);
        int n = 0;
        RECT got = boundsOf(c.s(), 0xFFFF0000u, &n);
        EXPECT_TRUE(EqualRect(&got, &k.drawn)) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
        EXPECT_EQ(n, (k.drawn.right - k.drawn.left) * (k.drawn.bottom - k.drawn.top));
    }
}

TEST(Drawer, ImageAlignment) {
    // A 4 x 3 image in the rect (10, 20)-(30, 40): 4 right, 8 bottom, 16
    // centres vertically, 32 horizontally, 64 is 48; centring takes half
    // the free space truncated toward zero, also when it is negative.
    auto img = redImage(4, 3);
    struct Case {
        int align;
        RECT r;
        int x, y;
    } cases[] = {
        {0, {10, 20, 30, 40}, 10, 20},  {4, {10, 20, 30, 40}, 26, 20},  {8, {10, 20, 30, 40}, 10, 37},
        {12, {10, 20, 30, 40}, 26, 37}, {16, {10, 20, 30, 40}, 10, 28}, {32, {10, 20, 30, 40}, 18, 20},
        {48, {10, 20, 30, 40}, 18, 28}, {64, {10, 20, 30, 40}, 18, 28}, {64, {10, 20, 13, 22}, 10, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.align);
        Canvas c(40, 48);
        c.d.drawImageAligned(img.get(), k.r, k.align, 255);
        RECT got = boundsOf(c.s(), 0xFFFF0000u);
        EXPECT_EQ(got.left, k.x);
        EXPECT_EQ(got.top, k.y);
        EXPECT_EQ(got.right - got.left, 4);
        EXPECT_EQ(got.bottom - got.top, 3);
    }
}

TEST(Drawer, BorderIsARectangleOrAnOctagon) {
    MPen pen(0xFF000000, 1, 0);
    auto draw = [&](int width) {
        Canvas c(10, 8);
        c.d.selectPen(&pen);
        c.d.drawBorder(RECT{0, 0, 10, 8}, width);
        return picture(c.s());
    };
    EXPECT_EQ(draw(0),
              "##########\n#........#\n#........#\n#........#\n"
              "#........#\n#........#\n#........#\n##########\n");
    EXPECT_EQ(draw(1),
              ".########.\n#........#\n#........#\n#........#\n"
              "#........#\n#........#\n#........#\n.########.\n");
    // Width 2: eight lines, the corners cut 2 px in along each edge.
    EXPECT_EQ(draw(2),
              "..######..\n.#......#.\n#........#\n#........#\n"
              "#........#\n#........#\n.#......#.\n..######..\n");
}

TEST(Drawer, ArrowheadsAreCentredStacksOfLines) {
    // A 36 px rect: a sixth is 6 lines, each 1 px shorter at both ends than
    // the one behind it, the shortest at the tip.
    MPen pen(0xFF000000, 1, 0);
    for (int kind : {1, 2, 4, 8}) {
        SCOPED_TRACE(kind);
        Canvas c(36, 36);
        c.d.selectPen(&pen);
        c.d.drawSymbol(RECT{0, 0, 36, 36}, kind);
        bool vertical = kind == 1 || kind == 2;  // lines across: rows
        std::vector<int> lengths;
        for (int a = 0; a < 36; ++a) {
            int n = 0, lo = 99, hi = -1;
            for (int b = 0; b < 36; ++b)
                if (vertical ? inked(c.s(), b, a) : inked(c.s(), a, b)) ++n, lo = std::min(lo, b), hi = std::max(hi, b);
            if (n == 0) continue;
            EXPECT_EQ(hi - lo + 1, n);  // one unbroken line
            EXPECT_EQ(lo + hi, 36);     // centred on 18
            lengths.push_back(n);
        }
        std::vector<int> want = {1, 3, 5, 7, 9, 11};
        if (kind == 2 || kind == 8) std::reverse(want.begin(), want.end());
        EXPECT_EQ(lengths, want);
    }
    Canvas c(36, 36);
    c.d.selectPen(&pen);
    c.d.drawSymbol(RECT{0, 0, 36, 36}, 3);
    EXPECT_EQ(picture(c.s()).find('#'), std::string::npos);
}

TEST(Drawer, RadioCheckStrokeCount) {
    // Inside the rect inset by 2, n = inner width / 3 - 1 strokes, each one
    // pixel higher: the column a third along holds the V's point, n pixels
    // tall (n = 2 drawn as 3, nothing below 1).
    MPen pen(0xFF000000, 1, 0);
    struct Case {
        int size, strokes;
    } cases[] = {{22, 5}, {16, 3}, {13, 3}, {10, 1}, {9, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        Canvas c(k.size, k.size);
        c.d.selectPen(&pen);
        c.d.drawRadio(RECT{0, 0, k.size, k.size});
        int inner = k.size - 4, vx = 2 + inner / 3;
        int column = 0, outside = 0;
        for (int y = 0; y < k.size; ++y)
            for (int x = 0; x < k.size; ++x) {
                if (!inked(c.s(), x, y)) continue;
                outside += x < 2 || y < 2 || x >= k.size - 2 || y >= k.size - 2;
                column += x == vx;
            }
        EXPECT_EQ(column, k.strokes);
        EXPECT_EQ(outside, 0);
        if (k.strokes > 0) {
            // The V's lowest point is on that column.
            RECT ink = boundsOf(c.s(), 0xFF000000u);
            bool lowest = false;
            for (int x = 0; x < k.size; ++x) lowest = lowest || (inked(c.s(), x, ink.bottom - 1) && x == vx);
            EXPECT_TRUE(lowest);
        }
    }
}
