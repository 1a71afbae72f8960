// Small golden surfaces for the rasteriser: each case draws into a few
// pixels and compares against a picture written as text, one character per
// pixel ('.' white, '#' black, other letters named colours).
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace platform;

namespace {

// Maps characters to colours for both directions: fromPicture looks a character up, nameOf
// searches the values. A colour a test draws and wants to name in a picture needs an entry here.
const std::map<char, uint32_t> kPalette = {
    {'.', 0xFFFFFFFF}, {'#', 0xFF000000}, {'r', 0xFFFF0000}, {'g', 0xFF00FF00}, {'b', 0xFF0000FF}};

// The top byte is masked off, so pictures say nothing about alpha. A colour outside the palette
// becomes '?', which makes the comparison fail visibly.
char nameOf(uint32_t p) {
    for (auto& [c, v] : kPalette)
        if ((v & 0xFFFFFF) == (p & 0xFFFFFF)) return c;
    return '?';
}

std::string picture(const Surface& s) {
    std::string out;
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) out += nameOf(s.pixel(x, y));
        out += '\n';
    }
    return out;
}

// Ends each line with a newline just as picture does, so the two strings can be compared directly.
std::string rows(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines) (out += l) += '\n';
    return out;
}

SurfacePtr white(int w, int h) {
    auto s = Surface::create(w, h);
    s->fill(0xFFFFFFFF);
    return s;
}

// The width comes from the first line, so the list must not be empty and no line may be shorter
// than the first. A character missing from kPalette throws from at().
SurfacePtr fromPicture(std::initializer_list<const char*> lines) {
    int h = int(lines.size()), w = int(std::strlen(*lines.begin()));
    auto s = Surface::create(w, h);
    int y = 0;
    for (const char* l : lines) {
        for (int x = 0; x < w; ++x) s->row(y)[x] = kPalette.at(l[x]);
        ++y;
    }
    return s;
}

}  // namespace

TEST(Gdi, OriginAndClipPlaceAndLimitFills) {
    auto s = white(6, 4);
    DeviceContext dc(s);
    dc.setViewportOrg(1, 1);
    RECT clip{2, 1, 5, 3};  // device coordinates, not moved by the origin
    dc.setClipRect(&clip);
    // The origin moves this to -4..11 on both axes; the clip then leaves columns 2 to 4 and rows 1
    // and 2, right and bottom being exclusive.
    dc.fillSolid(RECT{-5, -5, 10, 10}, RGB(0, 0, 0));
    EXPECT_EQ(picture(*s), rows({"......", "..###.", "..###.", "......"}));

    // Row 3 lies below the old clip, so the red fill shows only if null really removes it.
    dc.setClipRect(nullptr);
    dc.fillSolid(RECT{0, 2, 2, 3}, RGB(255, 0, 0));  // logical (0,2) is device (1,3)
    EXPECT_EQ(picture(*s), rows({"......", "..###.", "..###.", ".rr..."}));
}

TEST(Gdi, LinesSkipTheirEndPointAndDotsAlternate) {
    auto s = white(7, 4);
    DeviceContext dc(s);
    dc.moveTo(0, 0);
    dc.lineTo(4, 0);  // 0..3
    // Starts where the last line stopped, so this line draws the corner (4,0) that the first one
    // left out.
    dc.lineTo(4, 3);  // (4,0)..(4,2)
    dc.selectPen(Pen{PS_DOT, 1, RGB(255, 0, 0)});
    dc.moveTo(0, 3);
    dc.lineTo(7, 3);
    dc.selectPen(Pen{PS_SOLID, 1, RGB(0, 0, 255)});
    dc.moveTo(6, 0);
    dc.lineTo(5, 1);  // a one-step diagonal: only its start
    EXPECT_EQ(picture(*s), rows({"#####.b", "....#..", "....#..", "r.r.r.r"}));
    EXPECT_EQ(dc.currentPosition(), (POINT{5, 1}));
}

TEST(Gdi, WidePenAndFarAwayLines) {
    auto s = white(5, 5);
    DeviceContext dc(s);
    // The line below covers the single pixel (2,2); a width of 3 adds one pixel on every side,
    // giving the 3 x 3 block.
    dc.selectPen(Pen{PS_SOLID, 3, 0});
    dc.moveTo(2, 2);
    dc.lineTo(3, 2);
    EXPECT_EQ(picture(*s), rows({".....", ".###.", ".###.", ".###.", "....."}));
    // Coordinates far outside must neither crash nor take long.
    dc.selectPen(Pen{PS_SOLID, 1, RGB(255, 0, 0)});
    // The span of this line, and later the origin plus x, come to 4,000,000,000, which does not
    // fit a 32-bit signed int.
    dc.moveTo(-2000000000, -2000000000);
    dc.lineTo(2000000000, -2000000000);
    dc.setViewportOrg(2000000000, 0);
    dc.moveTo(2000000000, 0);
    dc.lineTo(2000000000, 4);
    EXPECT_EQ(picture(*s), rows({".....", ".###.", ".###.", ".###.", "....."}));

    // Lines that cross the surface from far away: only their visible part is
    // walked, and it lies where the whole line puts it.
    auto t = white(5, 4);
    DeviceContext dt(t);
    dt.moveTo(-2000000000, -2000000000);
    dt.lineTo(2000000000, 2000000000);  // the diagonal
    dt.selectPen(Pen{PS_SOLID, 1, RGB(255, 0, 0)});
    dt.moveTo(-1000000000, 0);
    dt.lineTo(1000000000, 6);  // y = 3 at x = 0 .. 4
    dt.selectPen(Pen{PS_DOT, 1, RGB(0, 0, 255)});
    // Dots fall on even steps from the start. Row 1 is step 2,000,000,000 and is drawn, row 0 is
    // an odd step and is not, so skipping the invisible part must keep the dot phase.
    dt.moveTo(4, -1999999999);
    dt.lineTo(4, 2000000000);  // dots on the odd rows
    EXPECT_EQ(picture(*t), rows({"#....", ".#..b", "..#..", "rrrrb"}));
}

TEST(Gdi, GradientsRunFromFirstToSecondColour) {
    auto s = Surface::create(4, 4);
    DeviceContext dc(s);
    TRIVERTEX a{0, 0, 0, 0, 0, 0}, b{4, 4, 0xFF00, 0x3000, 0, 0};
    dc.gradientFill(a, b, GRADIENT_FILL_RECT_V);
    // Channels are 16-bit and the last row reaches the second colour exactly, so row y holds y/3
    // of it: red 0xFF gives 0x55, 0xAA, 0xFF.
    const uint32_t rowsV[4] = {0xFF000000, 0xFF551000, 0xFFAA2000, 0xFFFF3000};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(s->pixel(x, y), rowsV[y]) << x << "," << y;
    dc.gradientFill(b, a, GRADIENT_FILL_RECT_H);  // vertex order does not flip the direction
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s->pixel(x, 2), rowsV[x]) << x;
    // A gradient under an origin and a clip.
    auto t = white(4, 1);
    DeviceContext dt(t);
    dt.setViewportOrg(1, 0);
    RECT clip{0, 0, 3, 1};
    dt.setClipRect(&clip);
    // The ramp is spread over all three columns before clipping, so the middle one is half of
    // 0xFF00, or 0x7F. Spread over the two visible columns it would already be white.
    dt.gradientFill(TRIVERTEX{0, 0, 0, 0, 0, 0}, TRIVERTEX{3, 1, 0xFF00, 0xFF00, 0xFF00, 0}, GRADIENT_FILL_RECT_H);
    EXPECT_EQ(t->pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(t->pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(t->pixel(2, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(t->pixel(3, 0), 0xFFFFFFFFu);  // clipped
}

TEST(Gdi, BlendsAndTransparentCopies) {
    auto src = fromPicture({"r#", "bg"});
    struct Case {
        const char* name;
        int alpha;
        uint32_t expect00;
    } cases[] = {{"opaque", 255, 0xFFFF0000}, {"half", 128, 0xFFFF7F7F}, {"none", 0, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        auto dst = white(2, 2);
        DeviceContext dc(dst);
        // At alpha 128 red stays 255, while green and blue keep 127/255 of the white, which is
        // 0x7F.
        dc.alphaBlend(0, 0, 2, 2, *src, 0, 0, 2, 2, c.alpha);
        EXPECT_EQ(dst->pixel(0, 0), c.expect00) << c.name;
    }
    // A constant-alpha colour fill.
    {
        auto dst = white(2, 1);
        DeviceContext dc(dst);
        // Black at 64 leaves 255 - 64 = 191, or 0xBF. The rectangle runs past the surface and is
        // cut at its edge.
        dc.fillAlpha(RECT{1, 0, 5, 1}, RGB(0, 0, 0), 64);
        EXPECT_EQ(dst->pixel(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(dst->pixel(1, 0), 0xFFBFBFBFu);
    }
    // Per-pixel alpha in the source multiplies with the constant alpha.
    auto a = Surface::create(1, 1);
    a->row(0)[0] = 0x80000000;  // black at half alpha
    a->hasAlpha = true;
    auto dst = white(1, 1);
    DeviceContext dc(dst);
    dc.alphaBlend(0, 0, 1, 1, *a, 0, 0, 1, 1, 255);
    EXPECT_EQ(dst->pixel(0, 0), 0xFF7F7F7Fu);

    // Key-colour copy, stretched 2x; the key also matches at 16-bit precision.
    auto keyed = fromPicture({"rg", "bb"});
    // 0xFC and 0xFF both shift down to 31 in five bits, so this pixel is skipped like its
    // neighbour.
    keyed->row(1)[1] = 0xFF0000FC;  // near-blue: same 5-6-5 colour as the key
    auto out = white(4, 4);
    DeviceContext dk(out);
    dk.transparentBlt(0, 0, 4, 4, *keyed, 0, 0, 2, 2, RGB(0, 0, 255));
    EXPECT_EQ(picture(*out), rows({"rrgg", "rrgg", "....", "...."}));
}

TEST(Gdi, StretchedAndClientMemoryCopies) {
    auto src = fromPicture({"rgb"});
    auto out = white(6, 2);
    DeviceContext dc(out);
    dc.stretchBlt(0, 0, 6, 2, *src, 0, 0, 3, 1);
    EXPECT_EQ(picture(*out), rows({"rrggbb", "rrggbb"}));

    const uint8_t idx[6] = {0, 1, 2, 2, 1, 0};
    uint32_t pal[256] = {0x00FF0000, 0x0000FF00, 0x00000000};
    auto o8 = white(3, 2);
    DeviceContext d8(o8);
    // Rows are read top first and three bytes apart, without padding to four.
    d8.stretchBits8(0, 0, 3, 2, 0, 0, 3, 2, idx, 3, 2, pal);
    EXPECT_EQ(picture(*o8), rows({"rg#", "#gr"}));
    // Source sub-rectangle, stretched, and one pixel off the surface's edge.
    const uint32_t bits[4] = {0x000000FF, 0x00FF0000, 0x0000FF00, 0x00000000};
    auto o32 = white(3, 1);
    DeviceContext d32(o32);
    // The source columns are red and green, each two pixels wide. Green lands on columns 3 and 4,
    // off the surface; scaling to the visible width instead would give "rg".
    d32.stretchBits32(1, 0, 4, 1, 1, 0, 2, 1, bits, 4, 1);
    EXPECT_EQ(picture(*o32), rows({".rr"}));
}

TEST(Gdi, OverlappingCopyWithinOneSurface) {
    auto s = fromPicture({"r..", "g..", "b..", "#.."});
    DeviceContext dc(s);
    // Copying rows top first in place would smear red all the way down; the upward copy below has
    // the opposite hazard, so neither fixed order serves both.
    dc.bitBlt(0, 1, 1, 3, *s, 0, 0);  // scroll down by one
    EXPECT_EQ(picture(*s), rows({"r..", "r..", "g..", "b.."}));
    dc.bitBlt(0, 0, 1, 3, *s, 0, 1);  // and back up
    EXPECT_EQ(picture(*s), rows({"r..", "g..", "b..", "b.."}));
}

TEST(Gdi, ShapesFillInsideAndOutlineOnTheEdge) {
    auto s = white(7, 5);
    DeviceContext dc(s);
    dc.selectBrush(Brush::solid(RGB(255, 0, 0)));
    dc.rectangle(1, 0, 6, 5);
    EXPECT_EQ(picture(*s), rows({".#####.", ".#rrr#.", ".#rrr#.", ".#rrr#.", ".#####."}));

    auto e = white(7, 7);
    DeviceContext de(e);
    de.selectBrush(Brush::hollow());
    de.ellipse(0, 0, 7, 7);
    std::string p = picture(*e);
    EXPECT_EQ(p, rows({"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}));

    auto rr = white(8, 6);
    DeviceContext dr(rr);
    dr.selectBrush(Brush::solid(RGB(0, 255, 0)));
    // The 4 x 4 corner ellipse takes just one pixel off each corner.
    dr.roundRect(0, 0, 8, 6, 4, 4);
    EXPECT_EQ(picture(*rr), rows({".######.", "#gggggg#", "#gggggg#", "#gggggg#", "#gggggg#", ".######."}));
}

TEST(Gdi, PatternBrushFollowsTheBrushOrigin) {
    auto pat = fromPicture({"r#"});
    auto s = white(5, 1);
    DeviceContext dc(s);
    dc.fillRect(RECT{0, 0, 5, 1}, Brush::patterned(pat));
    EXPECT_EQ(picture(*s), rows({"r#r#r"}));
    // Column 0 now maps to pattern column -1, which has to wrap to 1, the black pixel.
    dc.setBrushOrg(1, 0);
    dc.fillRect(RECT{0, 0, 5, 1}, Brush::patterned(pat));
    EXPECT_EQ(picture(*s), rows({"#r#r#"}));
}

TEST(Gdi, SaveAndRestoreState) {
    DeviceContext dc(white(2, 2));
    int n = dc.save();
    dc.setViewportOrg(5, 5);
    RECT clip{0, 0, 1, 1};
    dc.setClipRect(&clip);
    dc.setTextColor(RGB(1, 2, 3));
    dc.save();
    dc.setViewportOrg(7, 7);
    // Restoring the outer save also discards the inner one, and origin, clip and text colour
    // return to their initial values.
    EXPECT_TRUE(dc.restore(n));
    EXPECT_EQ(dc.viewportOrg(), (POINT{0, 0}));
    EXPECT_FALSE(dc.getClipRect(nullptr));
    EXPECT_EQ(dc.textColor(), 0u);
    EXPECT_FALSE(dc.restore(n));  // both saves are gone
}

TEST(Gdi, SurfaceSizeCaps) {
    EXPECT_EQ(Surface::create(0, 10), nullptr);
    // Only one pixel high, so the side limit alone refuses it, not the area.
    EXPECT_EQ(Surface::create(kMaxSurfaceSide + 1, 1), nullptr);
    EXPECT_EQ(Surface::create(8192, 8192), nullptr);  // 64 M pixels
    EXPECT_NE(Surface::create(4096, 4096), nullptr);
}
