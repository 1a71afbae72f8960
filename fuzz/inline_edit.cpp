// Arbitrary bytes as a session in the inline edit: each step is a key, a
// typed UTF-16 unit, a selection (Shift with the keys), a paste of some
// length, a pen tap, a composition or a new text. After every step the text keeps within the max length, the
// selection within the text, and no position splits a surrogate pair; the
// edit is drawn now and then into a small surface.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fixed_fonts.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "view/inline_edit.h"

namespace {

bool splits(const std::u16string& s, int pos) {
    return pos > 0 && pos < int(s.size()) && s[size_t(pos)] >= 0xDC00 && s[size_t(pos)] <= 0xDFFF &&
           s[size_t(pos) - 1] >= 0xD800 && s[size_t(pos) - 1] <= 0xDBFF;
}

void check(const CCEdit& e) {
    const std::u16string& s = e.getText().str();
    if (int(s.size()) > e.maxLength()) abort();
    int a, b;
    e.getSel(&a, &b);
    if (a < 0 || b < a || b > int(s.size())) abort();
    if (splits(s, a) || splits(s, b)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const int kKeys[] = {0x08, 0x0D, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2E, 0x70, 0x71, 0x41};
    CCEdit e;
    const int maxLength = data[0] % 40;  // 0: the default
    const bool multi = data[1] & 1, password = data[1] & 2;
    size_t i = 2;
    auto unit = [&](size_t at) { return char16_t(data[at] | (at + 1 < size ? data[at + 1] << 8 : 0)); };
    e.create(MFontCache::getFont(10, 0), CString(u"start"), RECT{2, 2, 60 + data[2] % 100, 20 + (data[2] >> 4) * 8},
             password, maxLength, multi);
    e.setControlId(1);
    int changes = 0;
    e.setChangeListener([&](const CString&, intptr_t) { ++changes; });
    auto surface = platform::Surface::create(200, 160);
    platform::DeviceContext dc(surface);
    MDrawer drawer;
    drawer.attachDC(&dc, RECT{0, 0, 200, 160});
    int steps = 0;
    while (i < size && steps++ < 400) {
        const uint8_t op = data[i++];
        switch (op % 8) {
        case 0:
        case 1: e.onKey(kKeys[(op >> 3) % 12], op & 1); break;
        case 2:
        case 3:
            if (i + 1 < size) e.onChar(unit(i));
            i += 2;
            break;
        case 4:
            if (i + 1 < size) e.setSel(int(data[i]) - 20, int(data[i + 1]) - 20);
            i += 2;
            break;
        case 5: {
            // A paste of n units from the input (as many as there are).
            std::u16string text;
            const size_t n = (op >> 3) * 3;
            for (size_t k = 0; k < n && i + 1 < size; ++k, i += 2) text += unit(i);
            e.insertText(CString(text));
            break;
        }
        case 6:
            if (i + 1 < size) e.onPen(data[i], data[i + 1]);
            i += 2;
            break;
        default:
            if (op & 8) {
                e.draw(&drawer);
            } else if (op & 16) {
                // A composition of a few units from the input, its cursor anywhere.
                std::u16string text;
                for (size_t k = 0; k < size_t(op >> 5) && i + 1 < size; ++k, i += 2) text += unit(i);
                e.setComposition(CString(text), int(op) - 128);
            } else {
                e.setText(CString(std::u16string(size_t(op >> 5), u'\xD800')));
            }
            break;
        }
        check(e);
    }
    e.draw(&drawer);
    return 0;
}
