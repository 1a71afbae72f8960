// Text output and measuring of DeviceContext.
//
// drawText first cuts the text into lines: CR, LF and CR LF end a line
// unless DT_SINGLELINE; with DT_WORDBREAK a line also breaks after a run of
// spaces or next to a wide (CJK) character, and a single word wider than the
// line stays whole and is clipped. An ellipsis flag cuts a too-wide line and
// ends it with "...". Lines are then placed by the alignment flags and the
// glyphs blended in the text colour, underline and strike-out drawn as bars.
#include <algorithm>

#include "platform/gdi.h"

namespace platform {

namespace {

// Measuring and painting run on one list of Line records, so the size DT_CALCRECT reports comes
// from the same layout that a paint uses. addLine and wrap, or drawText itself, fill the records,
// ellipsize may shorten them, and placement then only reads them. Layout stays in the caller's
// coordinates; st_.org is added in 64 bits just before painting, which is cropped to one device
// rectangle. clampRect brings such sums back to 32 bits, held to half the range so that the
// difference of two edges cannot overflow.
inline int32_t clampRect(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }
// CJK scripts and punctuation, where a line may break between any two characters.
inline bool isWide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}
// Position i lies between s[i - 1] and s[i], and i must index an existing character. No break
// falls before a space, so a run of spaces stays with the line it ends: "ab  cd" with two spaces
// breaks only at 4.
inline bool breakBefore(const std::vector<char32_t>& s, size_t i) {
    if (i == 0) return false;
    if (s[i] == U' ') return false;
    return s[i - 1] == U' ' || isWide(s[i]) || isWide(s[i - 1]);
}

// width must stay the sum of the advances of cps, because alignment and the bars rely on it;
// whoever changes cps measures again.
struct Line {
    std::vector<char32_t> cps;
    int width = 0;
};

int widthOf(FontInstance& f, const std::vector<char32_t>& s, size_t b, size_t e) {
    int w = 0;
    for (size_t i = b; i < e; ++i) w += f.advance(s[i]);
    return w;
}

void addLine(std::vector<Line>& out, FontInstance& f, const std::vector<char32_t>& s, size_t b, size_t e) {
    while (e > b && s[e - 1] == U' ') --e;  // trailing spaces take no room at a break
    Line l;
    l.cps.assign(s.begin() + ptrdiff_t(b), s.begin() + ptrdiff_t(e));
    l.width = widthOf(f, s, b, e);
    out.push_back(std::move(l));
}

void wrap(std::vector<Line>& out, FontInstance& f, const std::vector<char32_t>& s, int maxW) {
    size_t p = 0, n = s.size();
    // An empty paragraph still yields one line, so blank lines in the text keep their height.
    if (n == 0) {
        out.push_back(Line{});
        return;
    }
    // With every advance 10 and maxW 40, "ab cd" reaches w = 40 after "c" and overflows at "d".
    // The last break is 3, so the line is "ab", trimmed to width 20, and the next pass starts at
    // "c".
    while (p < n) {
        int w = 0;
        size_t lastBreak = 0;  // best break position after p (0 = none)
        size_t i = p;
        for (; i < n; ++i) {
            if (i > p && breakBefore(s, i)) lastBreak = i;
            int a = f.advance(s[i]);
            // Spaces may run past the edge because addLine trims them. The i > p test admits the
            // first character however wide it is, so each pass moves forward.
            if (w + a > maxW && s[i] != U' ' && i > p) break;
            w += a;
        }
        if (i >= n) {
            addLine(out, f, s, p, n);
            break;
        }
        size_t cut = lastBreak > p ? lastBreak : 0;
        if (!cut) {
            // One word wider than the line: keep it whole up to the next break.
            cut = i;
            while (cut < n && !breakBefore(s, cut)) ++cut;
        }
        addLine(out, f, s, p, cut);
        p = cut;
        while (p < n && s[p] == U' ') ++p;
    }
}

// Room for the dots is reserved before any character is kept. With every advance 10 and maxW 50,
// "abcdefg" keeps two characters and becomes "ab...", width 50. When even the dots do not fit, the
// line is still "..." and wider than maxW.
void ellipsize(Line& l, FontInstance& f, int maxW, bool atWord) {
    if (l.width <= maxW) return;
    int dots = 3 * f.advance(U'.');
    size_t keep = 0;
    int w = 0;
    while (keep < l.cps.size()) {
        int a = f.advance(l.cps[keep]);
        if (w + a + dots > maxW) break;
        w += a;
        ++keep;
    }
    // Back up to the nearest break so that no word is cut. If there is none after the start, the
    // cut by characters stands.
    if (atWord) {
        size_t k = keep;
        while (k > 0 && !breakBefore(l.cps, k) && k < l.cps.size()) --k;
        if (k > 0) keep = k;
    }
    l.cps.resize(keep);
    while (!l.cps.empty() && l.cps.back() == U' ') l.cps.pop_back();
    l.cps.insert(l.cps.end(), {U'.', U'.', U'.'});
    l.width = widthOf(f, l.cps, 0, l.cps.size());
}

}  // namespace

bool DeviceContext::getTextExtent(std::u16string_view text, SIZE* out) const {
    if (!st_.font) return false;
    int w = st_.font->textWidth(text);
    if (out) *out = SIZE{w, st_.font->height()};
    return true;
}

// Returns the height of all lines, also when clipping hides them or there is no surface to draw
// on, and 0 without a font or rectangle.
int DeviceContext::drawText(std::u16string_view text, RECT* rc, unsigned flags) {
    if (!st_.font || !rc) return 0;
    FontInstance& f = *st_.font;
    // Layout measures through the font's lock-free advances; the font lock
    // is taken only to fetch each line's glyphs, never while blending.

    std::vector<char32_t> cps;
    cps.reserve(text.size());
    for (size_t i = 0; i < text.size();) cps.push_back(nextCodePoint(text, i));

    int maxW = std::max(0, rc->right - rc->left);
    std::vector<Line> lines;
    if (flags & DT_SINGLELINE) {
        std::vector<char32_t> one;
        for (char32_t c : cps)
            if (c != U'\r' && c != U'\n') one.push_back(c);
        Line l;
        l.width = widthOf(f, one, 0, one.size());
        l.cps = std::move(one);
        lines.push_back(std::move(l));
    } else {
        size_t b = 0;
        // The index runs one past the end so that the last paragraph is flushed too. Empty text
        // therefore gives one line, and text ending in a line break gives an empty last line.
        for (size_t i = 0; i <= cps.size(); ++i) {
            if (i < cps.size() && cps[i] != U'\r' && cps[i] != U'\n') continue;
            std::vector<char32_t> para(cps.begin() + ptrdiff_t(b), cps.begin() + ptrdiff_t(i));
            if (flags & DT_WORDBREAK) {
                wrap(lines, f, para, maxW);
            } else {
                Line l;
                l.width = widthOf(f, para, 0, para.size());
                l.cps = std::move(para);
                lines.push_back(std::move(l));
            }
            if (i < cps.size() && cps[i] == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') ++i;
            b = i + 1;
        }
    }
    if (flags & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
        for (Line& l : lines) ellipsize(l, f, maxW, (flags & DT_WORD_ELLIPSIS) != 0);

    int lineH = f.height();
    int total = lineH * int(lines.size());
    // The incoming width has already served as the wrapping limit. The new right edge is the
    // widest line, which may be narrower than that limit, or wider when a long word stayed whole.
    if (flags & DT_CALCRECT) {
        int widest = 0;
        for (const Line& l : lines) widest = std::max(widest, l.width);
        rc->right = rc->left + widest;
        rc->bottom = rc->top + total;
        return total;
    }
    if (!surface_) return total;

    int top = rc->top;
    // Text taller than the rectangle sticks out on both sides when centred: height 20 with lineH
    // 30 moves top up by 5.
    if (flags & DT_SINGLELINE) {
        if (flags & DT_VCENTER)
            top = rc->top + (rc->bottom - rc->top - lineH) / 2;
        else if (flags & DT_BOTTOM)
            top = rc->bottom - lineH;
    }
    RECT vis = visibleRect();
    // Without DT_NOCLIP the rectangle narrows the visible area; with it, only visibleRect limits
    // the painting.
    if (!(flags & DT_NOCLIP)) {
        RECT dev{clampRect(int64_t(rc->left) + st_.org.x), clampRect(int64_t(rc->top) + st_.org.y),
                 clampRect(int64_t(rc->right) + st_.org.x), clampRect(int64_t(rc->bottom) + st_.org.y)};
        if (!IntersectRect(&vis, &vis, &dev)) return total;
    }
    if (IsRectEmpty(&vis)) return total;

    uint32_t colour = pixelFromColorRef(st_.textColor);
    const FontSpec& style = f.request();
    int64_t y = int64_t(top) + st_.org.y;
    // The shared pointers keep the glyphs alive while they are blended after the lock is released.
    // The vector sits outside the loop so its storage is reused.
    std::vector<std::shared_ptr<const Glyph>> glyphs;
    for (const Line& l : lines) {
        int64_t x = int64_t(rc->left) + st_.org.x;
        // A line wider than maxW gives a negative shift, so centred text overhangs both edges and
        // right-aligned text only the left one.
        if (flags & DT_CENTER)
            x += (maxW - l.width) / 2;
        else if (flags & DT_RIGHT)
            x += maxW - l.width;
        int64_t baseline = y + f.ascent();
        if (y < vis.bottom && y + lineH > vis.top) {
            glyphs.resize(l.cps.size());
            {
                std::lock_guard<std::recursive_mutex> lock(FontInstance::lock());
                for (size_t k = 0; k < l.cps.size(); ++k) glyphs[k] = f.glyphLocked(l.cps[k]);
            }
            int64_t pen = x;
            for (const auto& held : glyphs) {
                const Glyph* g = held.get();
                if (!g) continue;
                int64_t gx = pen + g->left, gy = baseline - g->top;
                // The pen moves before the clip test, so a glyph outside the visible area still
                // takes its place in the line.
                pen += g->advance;
                if (gx >= vis.right || gx + g->width <= vis.left || gy >= vis.bottom || gy + g->height <= vis.top)
                    continue;
                // Crop the glyph to vis in its own rows and columns. For gx = 95, width 10 and vis
                // from 97 to 100, columns 2 to 4 are drawn.
                int r0 = int(std::max<int64_t>(0, vis.top - gy)),
                    r1 = int(std::min<int64_t>(g->height, vis.bottom - gy));
                int c0 = int(std::max<int64_t>(0, vis.left - gx)),
                    c1 = int(std::min<int64_t>(g->width, vis.right - gx));
                for (int r = r0; r < r1; ++r) {
                    const uint8_t* cov = g->coverage.data() + size_t(r) * size_t(g->width);
                    uint32_t* d = surface_->row(int(gy + r)) + gx;
                    for (int cc = c0; cc < c1; ++cc) {
                        unsigned a = cov[cc];
                        if (!a) continue;
                        if (a == 255) {
                            d[cc] = colour;
                            continue;
                        }
                        uint32_t p = d[cc];
                        unsigned ia = 255 - a;
                        // Adding 127 rounds the division to nearest. Coverage 128 of a 255 channel
                        // over 0 gives (32640 + 127) / 255 = 128.
                        unsigned rr = (((colour >> 16) & 0xFF) * a + ((p >> 16) & 0xFF) * ia + 127) / 255;
                        unsigned gg = (((colour >> 8) & 0xFF) * a + ((p >> 8) & 0xFF) * ia + 127) / 255;
                        unsigned bb = ((colour & 0xFF) * a + (p & 0xFF) * ia + 127) / 255;
                        d[cc] = 0xFF000000u | (rr << 16) | (gg << 8) | bb;
                    }
                }
            }
            // Bars go over the glyphs, span the measured width of the line including any dots, and
            // are clipped to vis row by row.
            auto bar = [&](int64_t barY) {
                for (int t = 0; t < f.lineThickness(); ++t) {
                    int64_t yy = barY + t;
                    if (yy < vis.top || yy >= vis.bottom) continue;
                    int64_t a = std::max<int64_t>(x, vis.left), b = std::min<int64_t>(x + l.width, vis.right);
                    if (a < b) std::fill(surface_->row(int(yy)) + a, surface_->row(int(yy)) + b, colour);
                }
            };
            if (style.underline) bar(baseline + f.underlineOffset() - 1);
            if (style.strikeOut) bar(baseline - f.strikeOffset());
        }
        // Skipped lines advance y as well, or those after them would move up.
        y += lineH;
    }
    return total;
}

}  // namespace platform
