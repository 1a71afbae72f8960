// Draws the chrome's interface images (resources/ui) with the program's own
// rasteriser and PNG writer: every entry of the interface image table in the
// three sizes, the skins' own tool-bar icons, and manifest.tsv. Run by
// scripts/make-ui-images; the output is committed.
//
//   vorla-ui-images <folder>
#include <cstdio>
#include <string>

#include "platform/gdi.h"
#include "platform/png.h"

using namespace platform;

namespace {

constexpr COLORREF rgb(uint32_t c) { return colorRefFromPixel(c); }
constexpr uint32_t kKey = 0xD6D7F7;

struct Entry {
    int index;
    const char* meaning;
    const char* drawnBy;
};

// What each entry shows; indices not listed are spares with a neutral mark.
const Entry kEntries[] = {
    {0, "lock (secure page)", "title bar"},
    {1, "tool bar shown", "title bar"},
    {2, "tool bar hidden", "title bar"},
    {3, "load progress pattern", "load-progress strip"},
    {4, "close mark", "window list"},
    {5, "close mark, pressed", "window list"},
    {6, "current window mark", "window list"},
    {7, "check", "start-up check page"},
    {8, "product logo", "help page, start page"},
    {9, "progress dot, unlit", "start-up progress"},
    {10, "progress dot, lit", "start-up progress"},
    {11, "tool bar: menu", "bottom bar"},
    {12, "tool bar: start page", "bottom bar"},
    {13, "tool bar: back", "bottom bar"},
    {14, "tool bar: forward", "bottom bar"},
    {15, "tool bar: windows", "bottom bar"},
    {16, "tool bar: narrow", "bottom bar"},
    {17, "tool bar: zoom", "bottom bar"},
    {18, "tool bar: refresh", "bottom bar"},
    {19, "pointer", "page view"},
    {20, "address box", "start page"},
    {21, "search", "start page, search selector"},
    {22, "file", "file manager page, history page"},
    {23, "saved page file", "file manager page"},
    {24, "folder", "file manager page"},
    {25, "player", "player download page"},
    {26, "window count", "soft-key bar"},
    {27, "find (light, for the dark bars)", "find bar"},
    {28, "start-up success", "start-up result page"},
    {29, "start-up failure", "start-up result page"},
};

const char* meaningOf(int i, const char** drawnBy) {
    for (const Entry& e : kEntries)
        if (e.index == i) {
            *drawnBy = e.drawnBy;
            return e.meaning;
        }
    *drawnBy = "-";
    return "spare";
}

// Ink of the skins' tool-bar icons: 0 Black, 1 Pink, 2 Classic, 3 Night.
// The ink of every other image.
const uint32_t kInk = 0x303030;
// The light ground of the marks that sit on a skin's panels.
const uint32_t kPlate = 0xE8E8E8;
// The icons stand on the bottom bar's own colours: light on the dark bars
// of Black, Pink and Classic (at least 3:1 against both of a bar's tones),
// blue on Night's near-black.
const uint32_t kSkinInk[4] = {0xE8E8E8, 0xFFF0F6, 0xFFFFFF, 0x3D6FB6};

// The drawing of each tool-bar entry (11-18), by the case below that draws it.
constexpr int kToolDrawing[8] = {15, 13, 11, 12, 16, 100, 101, 14};

void line(DeviceContext& dc, int x1, int y1, int x2, int y2) {
    dc.moveTo(x1, y1);
    dc.lineTo(x2, y2);
}

void draw(DeviceContext& dc, int i, int n, uint32_t ink) {
    const int m = n / 8, c = n / 2, e = n - m;  // margin, centre, far edge
    dc.selectPen(Pen{PS_SOLID, n >= 24 ? 2 : 1, rgb(ink)});
    dc.selectBrush(Brush::solid(rgb(ink)));
    auto box = [&](int l, int t, int r, int b) { dc.fillSolid(RECT{l, t, r, b}, rgb(ink)); };
    if (i >= 11 && i <= 18) i = kToolDrawing[i - 11];
    switch (i) {
    case 0:  // lock: body and shackle
        box(m + 1, c, e - 1, e);
        dc.selectBrush(Brush::hollow());
        dc.roundRect(c - n / 5, m, c + n / 5 + 1, c + 2, n / 4, n / 4);
        break;
    case 1:
    case 2:
        box(m, m, e, m + n / 5);
        if (i == 1) box(m, e - n / 5, e, e);
        break;
    case 3:
        // Mid grey: the stripes read on the dark strips of a skin as on light ones.
        for (int x = 0; x < n; x += 4) dc.fillSolid(RECT{x, 0, x + 2, n}, rgb(0x909090));
        break;
    case 4:
    case 5:
        // A light square of its own (darker when pressed) framed in the ink,
        // so that the mark reads on the dark panels of a skin as on light ones.
        dc.fillSolid(RECT{m, m, e, e}, rgb(i == 5 ? 0xA0A0A0 : kPlate));
        dc.selectBrush(Brush::hollow());
        dc.rectangle(m, m, e, e);
        line(dc, m + 2, m + 2, e - 2, e - 2);
        line(dc, e - 3, m + 2, m + 1, e - 2);
        break;
    case 6:
        // The current window: an ink dot on a light disc.
        dc.selectBrush(Brush::solid(rgb(kPlate)));
        dc.ellipse(c - n / 3, c - n / 3, c + n / 3, c + n / 3);
        dc.selectBrush(Brush::solid(rgb(ink)));
        dc.ellipse(c - n / 6, c - n / 6, c + n / 6, c + n / 6);
        break;
    case 9:
    case 10: {
        // The check page's dots: grey while waiting, blue once lit.
        const uint32_t dot = i == 9 ? 0xC8C8C8 : 0x2F80D0;
        dc.selectPen(Pen{PS_SOLID, 1, rgb(dot)});
        dc.selectBrush(Brush::solid(rgb(dot)));
        dc.ellipse(c - n / 4, c - n / 4, c + n / 4, c + n / 4);
        break;
    }
    case 7:
        line(dc, m, c, c - 1, e - 2);
        line(dc, c - 1, e - 2, e, m + 1);
        break;
    case 8:  // logo: a "v" in a ring
        dc.selectBrush(Brush::hollow());
        dc.ellipse(m, m, e, e);
        line(dc, c - n / 5, c - n / 5, c, c + n / 5);
        line(dc, c, c + n / 5, c + n / 5 + 1, c - n / 5 - 1);
        break;
    case 11:  // back: arrow left
    case 12:  // forward: arrow right
        for (int k = 0; k <= n / 3; ++k) {
            int x = i == 11 ? m + k : e - 1 - k;
            line(dc, x, c - k, x, c + k + 1);
        }
        box(i == 11 ? m + n / 3 : m, c - n / 10, i == 11 ? e : e - n / 3, c + n / 10 + 1);
        break;
    case 13:  // home: roof and walls
        for (int k = 0; k <= c - m; ++k) line(dc, c - k, m + k, c + k + 1, m + k);
        box(m + n / 6, c, e - n / 6, e);
        break;
    case 14:  // refresh: ring with a notch
        dc.selectBrush(Brush::hollow());
        dc.ellipse(m, m, e, e);
        dc.fillSolid(RECT{c, m - 1, e + 1, c}, rgb(kKey));
        break;
    case 15:  // menu: three bars
        for (int k = 0; k < 3; ++k) box(m, m + k * (n / 3) + 1, e, m + k * (n / 3) + 1 + n / 8);
        break;
    case 16:  // windows: two frames
        dc.selectBrush(Brush::hollow());
        dc.rectangle(m, m + n / 5, e - n / 5, e);
        dc.rectangle(m + n / 5, m, e, e - n / 5);
        break;
    case 17:  // bookmarks: a ribbon
        box(m + n / 5, m, e - n / 5, e);
        for (int k = 0; k < n / 5; ++k) line(dc, c - k, e - 1 - k, c + k + 1, e - 1 - k);
        break;
    case 18:  // stop: a cross in a box
        dc.selectBrush(Brush::hollow());
        dc.rectangle(m, m, e, e);
        line(dc, m + 2, m + 2, e - 2, e - 2);
        line(dc, e - 3, m + 2, m + 1, e - 2);
        break;
    case 100:  // narrow: two arrowheads pointing at each other
        for (int k = 0; k <= n / 4; ++k) {
            line(dc, m + k, c - (n / 4 - k), m + k, c + (n / 4 - k) + 1);
            line(dc, e - 1 - k, c - (n / 4 - k), e - 1 - k, c + (n / 4 - k) + 1);
        }
        break;
    case 101:  // zoom: a lens with a plus
        dc.selectBrush(Brush::hollow());
        dc.ellipse(m, m, c + n / 6, c + n / 6);
        line(dc, c, c, e, e);
        line(dc, m + n / 8, (m + c + n / 6) / 2, c + n / 6 - n / 8, (m + c + n / 6) / 2);
        line(dc, (m + c + n / 6) / 2, m + n / 8, (m + c + n / 6) / 2, c + n / 6 - n / 8);
        break;
    case 19:  // pointer: a wedge
        for (int k = 0; k < e - m; ++k) line(dc, m, m + k, m + k / 2 + 1, m + k);
        break;
    case 20:
    case 21:  // address box, search: a frame, search with a lens
        dc.selectBrush(Brush::hollow());
        if (i == 20) {
            dc.rectangle(0, c - n / 4, n, c + n / 4);
        } else {
            dc.ellipse(m, m, c + n / 8, c + n / 8);
            line(dc, c, c, e, e);
        }
        break;
    case 22:
    case 23:  // file, saved page
        dc.selectBrush(Brush::hollow());
        dc.rectangle(m + n / 8, m, e - n / 8, e);
        if (i == 23) box(c - n / 8, c - n / 8, c + n / 8, c + n / 8);
        break;
    case 24:  // folder
        box(m, m + n / 4, e, e - m / 2);
        box(m, m + n / 8, c, m + n / 4);
        break;
    case 25:  // player: a play triangle
        for (int k = 0; k < e - m; ++k) line(dc, m + k, c - (e - m - k) / 2, m + k, c + (e - m - k) / 2 + 1);
        break;
    case 26:  // window count: a frame with a tab
        dc.selectBrush(Brush::hollow());
        dc.rectangle(m, m + n / 6, e, e);
        box(m, m, c, m + n / 6);
        break;
    case 28:
    case 29: {
        // The start-up result: a tick on an amber disc, a cross on a red
        // one, both reading on the result page's near-black ground.
        const uint32_t disc = i == 28 ? 0xFFB400 : 0xEE0000;
        dc.selectPen(Pen{PS_SOLID, 1, rgb(disc)});
        dc.selectBrush(Brush::solid(rgb(disc)));
        dc.ellipse(m, m, e, e);
        dc.selectPen(Pen{PS_SOLID, n >= 24 ? 2 : 1, rgb(0xFFFFFF)});
        const int k = n / 4;  // the mark's inset from the edge
        if (i == 28) {
            line(dc, k, c, c - 1, e - k + 1);
            line(dc, c - 1, e - k + 1, e - k + 1, k);
        } else {
            line(dc, k + 1, k + 1, e - k, e - k);
            line(dc, e - k, k + 1, k + 1, e - k);
        }
        break;
    }
    default:  // spare: a neutral dot
        dc.fillSolid(RECT{c - 1, c - 1, c + 1, c + 1}, rgb(0x808080));
        break;
    }
}

bool writeOne(const std::string& folder, char size, int n, int i, int skin) {
    SurfacePtr s = Surface::create(n, n);
    if (!s) return false;
    s->fill(0xFF000000u | kKey);
    DeviceContext dc(s);
    draw(dc, i, n, i >= 11 && i <= 18 ? kSkinInk[skin] : kInk);
    char name[48];
    if (skin == 0)
        std::snprintf(name, sizeof name, "/%c-%02d.png", size, i);
    else
        std::snprintf(name, sizeof name, "/%c-%02d-%d.png", size, i, skin);
    return writePng(*s, folder + name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorla-ui-images FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Small for screen classes 0 and 2, medium for 3, large for 1.
    const struct {
        char letter;
        int pixels;
    } sizes[] = {{'s', 16}, {'m', 24}, {'l', 32}};
    for (const auto& sz : sizes)
        for (int i = 0; i < 76; ++i) {
            if (!writeOne(folder, sz.letter, sz.pixels, i, 0)) return 1;
            if (i >= 11 && i <= 18)
                for (int skin = 1; skin <= 3; ++skin)
                    if (!writeOne(folder, sz.letter, sz.pixels, i, skin)) return 1;
        }
    FILE* f = std::fopen((folder + "/manifest.tsv").c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "index\tmeaning\tdrawn by\tper skin\n");
    for (int i = 0; i < 76; ++i) {
        const char* by = nullptr;
        const char* meaning = meaningOf(i, &by);
        std::fprintf(f, "%d\t%s\t%s\t%s\n", i, meaning, by, i >= 11 && i <= 18 ? "1 2 3" : "-");
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
