#include "layout/server_layout_builder.h"

#include <algorithm>
#include <memory>

#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/input_controls.h"
#include "layout/paint.h"
#include "layout/region.h"
#include "layout/server_page_reader.h"
#include "layout/string_region.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/font.h"
#include "support/stream.h"

namespace {

bool readU16(MInputStream& s, uint16_t& out) {
    int16_t v;
    if (!s.readInt16BE(v)) return false;
    out = uint16_t(v);
    return true;
}

}  // namespace

void MServerLayoutBuilder::unpack(int32_t packed, int* high, int* low) {
    const uint32_t u = uint32_t(packed);
    *high = int(std::min<uint32_t>(u >> 20, kMaxCoordinate));
    *low = int(std::min<uint32_t>(u & 0xFFFFF, kMaxCoordinate));
}

void MServerLayoutBuilder::init(MZVPage* page, MServerProgress* progress, MServerPageListener* listener) {
    page_ = page;
    progress_ = progress;
    listener_ = listener;
}

MFont* MServerLayoutBuilder::defaultFont() const {
    MFont* f = page_ ? page_->getPageFont() : nullptr;
    return f ? f : MFontCache::getFont(16, 0);
}

int MServerLayoutBuilder::readItem(MInputStream& stream, MServerItem& item) {
    item = MServerItem();
    uint8_t kind;
    if (!stream.readByte(kind)) return -1;
    item.kind = kind;
    if (kind == 'p') return 1;
    int16_t length;
    if (!stream.readInt16BE(length)) return 0;
    if (length < 0) {
        item.kind = 'p';  // a negative length ends the page
        return 1;
    }
    uint8_t bytes[32768];
    if (stream.readFully(bytes, length) != length) return 0;
    MByteArrayStream in(bytes, length, false);
    for (;;) {
        uint8_t a;
        if (!in.readByte(a)) break;
        bool ok = true;
        if (a <= 19) {
            int32_t unused;
            ok = in.readInt32BE(unused);
        } else if (a <= 23) {
            ok = in.readByte(item.o[a - 20]);
        } else if (a >= 40 && a <= 42) {
            ok = in.readByte(item.c[a - 40]);
        } else if (a >= 60 && a <= 63) {
            ok = in.readInt32BE(item.i[a - 60]);
        } else if (a >= 80 && a <= 82) {
            ok = in.readUtfString(item.t[a - 80]);
        } else if (a >= 100 && a <= 103) {
            ok = readU16(in, item.d[a - 100]);
        } else {
            break;  // outside the known ranges: the item's attributes end
        }
        if (!ok) break;  // the item is built from what its data held
    }
    return 1;
}

bool MServerLayoutBuilder::build(MInputStream& stream) {
    if (page_) {
        defaultForm_ = new MHtmlForm(CString(), true, CString(), CString(), false);
        defaultForm_->setId(page_->registerResource(defaultForm_));
        currentForm_ = defaultForm_;
    }
    MServerItem item;
    for (;;) {
        if (listener_ && listener_->cancelled()) break;
        const int r = readItem(stream, item);
        if (r < 0) break;
        if (r == 0) {
            failed_ = true;
            failure_ = "item cut short";
            break;
        }
        if (item.kind == 'p') break;
        if (++items_ > budget_) {
            failed_ = true;
            failure_ = "too many items";
            break;
        }
        if (page_) buildItem(item);
    }
    if (page_) {
        handOver(currentForm_);
        page_->touch();
    }
    return !failed_;
}

MHtmlForm* MServerLayoutBuilder::formById(int id) {
    auto it = forms_.find(id);
    return it != forms_.end() ? it->second : defaultForm_;
}

// Saved logins: each form is offered once the items move on to another
// form, and the current one when the page's items end.
void MServerLayoutBuilder::handOver(MHtmlForm* form) { MServerLoginFill::fillForm(form, page_); }

void MServerLayoutBuilder::bindForm(MControl* control, int formId, bool orDefault) {
    if (!control || !control->getField()) return;
    MHtmlForm* form = formId >= 1 ? formById(formId) : (orDefault ? defaultForm_ : nullptr);
    if (!form) return;
    form->addControl(control->getField());
    control->form = form;
    if (form != currentForm_) {
        handOver(currentForm_);
        currentForm_ = form;
    }
}

void MServerLayoutBuilder::place(MRegion* region, int x, int y, int w, int h, bool floating) {
    region->setGeometry(x, y, w, h);
    if (floating)
        page_->addFloatingItem(region);
    else
        page_->addRegion(region);
}

MControl* MServerLayoutBuilder::addControl(MControl* control, int x, int y, int w, int h) {
    page_->registerResource(control);
    place(new MControlRegion(control), x, y, w, h);
    return control;
}

void MServerLayoutBuilder::fieldFlags(MControl* control, const MServerItem& item, bool select) {
    MHtmlControl* f = control ? control->getField() : nullptr;
    if (!f) return;
    uint32_t bits = 0;
    if (select) {
        if (item.o[1] & 1) bits |= 1;
        if (item.o[1] & 2) bits |= 2;
    } else {
        if (item.o[1] & 1) bits |= 4;
        if (item.o[1] & 2) bits |= 8;
        if (item.o[2] & 1) bits |= 1;
        if (item.o[2] & 2) bits |= 2;
    }
    f->addFlags(bits);
}

int MServerLayoutBuilder::backgroundAt(int x, int y) const {
    for (auto f = fills_.rbegin(); f != fills_.rend(); ++f)
        if (f->holds(x, y)) return f->color;
    return header_ ? background_ : -1;
}

void MServerLayoutBuilder::addFill(int x, int y, int w, int h, int color) {
    while (!fills_.empty()) {
        const Fill& last = fills_.back();
        if (x >= last.x && y >= last.y && x + w <= last.x + last.w && y + h <= last.y + last.h) break;
        fills_.pop_back();
    }
    // A cell without a colour shows what lies under it.
    if (color >= 0 && w > 0 && h > 0) fills_.push_back({x, y, w, h, color});
}

void MServerLayoutBuilder::buildItem(const MServerItem& it) {
    int x = 0, y = 0, w = 0, h = 0;
    unpack(it.i[0], &x, &y);
    unpack(it.i[1], &w, &h);
    MFont* font = defaultFont();
    const int fs = font ? font->getSize() : 16;
    switch (it.kind) {
    case 1:
    case 12: {
        // No size (0) or a negative one: the default font's.
        const int size = int8_t(it.o[0]) < 1 ? fs : int(int8_t(it.o[0]));
        MFont* f = MFontCache::getFont(size, uint32_t(it.o[1] & 0xF) << 28);
        MResource* link = nullptr;
        if (it.kind == 12)
            if (auto l = links_.find(it.d[0]); l != links_.end()) link = l->second;
        SIZE sz{0, size};
        if (f && !it.t[0].IsEmpty()) f->getStringWidth(&sz, it.t[0].view().data(), it.t[0].GetLength());
        const int height = f ? f->getSize() : size;
        // The run's colour is checked against what it is drawn on, so light
        // text on a dark page or cell keeps its colour.
        const int back = backgroundAt(x + int(sz.cx) / 2, y + height / 2);
        auto* r = new MStringRegion(it.t[0], f, it.i[2] < 0 ? textColor_ : it.i[2], link, back, false);
        place(r, x, y, int(sz.cx), height);
        break;
    }
    case 2: {
        MResource* link = nullptr;
        if (auto l = links_.find(it.d[1]); l != links_.end()) {
            link = l->second;
        } else if (w > 20 && h > 20) {
            auto* c = new MLinkControl(CString(u"img:"));
            page_->registerResource(c);
            link = c;
        }
        auto* r = new MImageRegion(it.t[0], it.t[2], w, h, false, it.d[0], link);
        r->placeholderColor = it.i[2] < 0 ? 0x808080 : it.i[2];
        place(r, x, y, w, h);
        break;
    }
    case 3:
    case 11:
    case 10:
    case 13: {
        auto* r = new MCellRegion(items_, nullptr);
        if (it.kind != 10) r->backgroundColor = it.i[2];
        if (it.kind == 3 || it.kind == 11) r->border = it.o[0];
        place(r, x, y, w, h, it.kind == 3 || it.kind == 11);
        if (it.kind != 10) addFill(x, y, w, h, it.i[2]);
        if (it.kind == 13 && (it.o[0] & 1)) {
            auto* field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), 12, 0);
            auto* c = new MAreaControl(field);
            page_->registerResource(c);
            r->setResource(c);
        }
        break;
    }
    case 4: {
        const int sub = it.o[0];
        if (sub < 1 || sub > 9) break;
        if (sub == 4 || sub == 5) {
            auto* field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), sub == 4 ? FIELD_RADIO : FIELD_CHECKBOX,
                                           (it.o[1] & 1) ? 1 : 0);
            const int side = std::min(w, h);
            MControl* c = addControl(new MCheckControl(field, font), x, y, side, side);
            fieldFlags(c, it, false);
            bindForm(c, it.d[1], sub == 4);
            break;
        }
        CString caption = (sub == 2 || sub == 3 || sub == 9) ? it.t[1] : CString();
        if (caption.IsEmpty() && sub == 2) caption = CString(u"Reset");
        if (caption.IsEmpty() && (sub == 3 || sub == 9)) caption = CString(u"Submit");
        MHtmlControl* field = nullptr;
        if (sub != 2) {
            field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), FIELD_BUTTON, 0);
            if (it.o[1] & 2) field->addFlags(8);
        }
        MControl* c = addControl(new MButtonControl(field, caption, font), x, y, w, h);
        bindForm(c, it.d[1], false);
        break;
    }
    case 5: {
        const bool password = it.o[0] == 2;
        auto* field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), password ? 1 : 0, 0);
        const int height = h < 2 * (fs + 3) ? fs + 6 : h;
        MControl* c = addControl(new MTextInputControl(field, font, password, it.d[2]), x, y, w, height);
        fieldFlags(c, it, false);
        bindForm(c, it.d[1], true);
        break;
    }
    case 6: {
        // The value is never taken from the page: only the user's choice fills it.
        auto* field = new MHtmlControl(it.t[0], CString(), int(it.d[0]), FIELD_FILE, 0);
        MControl* c = addControl(new MFileEditControl(field, font, w), x, y, w, fs + 4);
        fieldFlags(c, it, false);
        bindForm(c, it.d[1], true);
        break;
    }
    case 7: {
        auto* field = new MHtmlSelect(it.t[0], int(it.d[0]), it.o[0] == 1 ? 1 : 0);
        const bool list = it.o[0] == 1;
        MControl* control = list ? static_cast<MControl*>(new MOptionListControl(field, font))
                                 : static_cast<MControl*>(new MSelectControl(field, font));
        MControl* c = addControl(control, x, y, w, list ? h : fs + 4);
        fieldFlags(c, it, true);
        selects_[it.d[0]] = field;
        bindForm(c, it.d[2], true);
        break;
    }
    case 32: {
        page_->contentWidth = x;
        page_->contentHeight = y;
        background_ = it.i[2] < 0 ? 0xFFFFFF : it.i[2];
        header_ = true;
        auto brush = std::make_unique<MBrush>();
        if (brush->setSolidColor(argb(background_))) page_->setBackground(std::move(brush));
        textColor_ = it.i[1] < 0 ? 0 : it.i[1];
        third_ = it.d[0];
        if (it.i[3] >= 0) {
            int sx = 0, sy = 0;
            unpack(it.i[3], &sx, &sy);
            page_->scrollX = sx;
            page_->scrollY = sy;
        }
        break;
    }
    case 33: {
        auto* c = new MLinkControl(it.t[0]);
        page_->registerResource(c);
        links_[it.d[0]] = c;
        break;
    }
    case 34:
        if (listener_) listener_->nameValue(it.t[0], it.t[1]);
        break;
    case 35: {
        auto* f = new MHtmlForm(it.t[0], it.o[0] == 1, it.t[1], it.t[2], false);
        f->setId(page_->registerResource(f));
        forms_[it.d[0]] = f;
        break;
    }
    case 36: {
        auto* field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), FIELD_HIDDEN, 0);
        auto* c = new MControl(field);
        page_->registerResource(c);
        bindForm(c, it.d[0], true);
        break;
    }
    case 37:
        // Only a select field takes options; another field with the id is left alone.
        if (auto s = selects_.find(it.d[0]); s != selects_.end()) {
            const CString value = it.t[1];
            s->second->addOption(it.t[0], &value, nullptr, it.o[0] == 1);
        }
        break;
    case 39: page_->title = it.t[0]; break;
    default: break;
    }
}
