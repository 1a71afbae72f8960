// Geometry and colour words of the drawing layer.
//
// RECT, POINT and SIZE are signed 32-bit as the engine expects; a rectangle
// covers left <= x < right and top <= y < bottom (right and bottom exclusive).
// COLORREF is 0x00BBGGRR (red in the low byte); its high byte is ignored
// everywhere, so callers may leave an alpha or flag byte there.
#pragma once

#include <algorithm>
#include <cstdint>

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

using COLORREF = uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

constexpr RECT makeRect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }
constexpr int rectWidth(const RECT& r) { return r.right - r.left; }
constexpr int rectHeight(const RECT& r) { return r.bottom - r.top; }

inline bool IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
inline bool PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
// The common part of a and b; false (and an all-zero result) when they do not meet.
inline bool IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.right <= r.left || r.bottom <= r.top) {
        *out = RECT{};
        return false;
    }
    *out = r;
    return true;
}
inline void OffsetRect(RECT* r, int dx, int dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}
inline void InflateRect(RECT* r, int dx, int dy) {
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
}
inline bool EqualRect(const RECT* a, const RECT* b) { return *a == *b; }
