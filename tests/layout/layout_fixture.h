// Shared pieces of the layout tests: fixed-advance fonts (so numbers do not
// depend on an installed face) and a page that owns what the tests append.
#pragma once

#include <memory>
#include <vector>

#include "layout/region.h"
#include "layout/string_region.h"
#include "layout/type_set_info.h"
#include "layout/zv_page.h"
#include "render/font.h"

namespace layout_test {

// Size 10: Latin 6 px, CJK 10 px.
inline MFont* fixedFont(int size = 10, int narrow = 6, int wide = 10) {
    static std::vector<std::unique_ptr<MFont>> fonts;
    fonts.push_back(std::make_unique<MFont>(size, 0, MFont::FixedMetrics{narrow, wide}));
    return fonts.back().get();
}

// A page of the given view width; re-layout starts lines at x 3 (indent),
// ends them at width - 3, and puts the first line at y 2 (the line gap).
struct Page {
    explicit Page(int width = 100, int height = 200) : page(new MZVPage(RECT{0, 0, width, height})) {
        page->setPageFont(fixedFont());
    }
    ~Page() { page->release(); }
    template <class R>
    R* add(R* r) {
        page->addRegion(r);
        return r;
    }
    MStringRegion* text(const CString& t, MFont* f = nullptr, MResource* res = nullptr) {
        return add(MStringRegion::create(t, f ? f : page->getPageFont(), 0, res, 0xFFFFFF, false));
    }
    MTypesetRegion* cmd(int code, int value = 0) { return add(new MTypesetRegion(code, value)); }
    void layout() { page->layout(); }
    MZVPage* page;
};

inline std::vector<int32_t> lineEnds(const MStringRegion* r) {
    const auto& t = r->lineTable();
    if (t.empty()) return {r->text().GetLength()};
    return std::vector<int32_t>(t.begin() + 5, t.end());
}

}  // namespace layout_test
