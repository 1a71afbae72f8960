/*
 * Turns a binary page stream, whose items carry their own positions, into regions and resources on
 * a page. build reads one item at a time through readItem and passes it to buildItem, which
 * unpacks the box and picks a builder by kind. Links, forms and selects are remembered by id, so
 * an item that refers to one finds it only if it came earlier in the stream. The header's colours
 * and the stack of cell fills are running state too, used by the text that follows them. The form
 * in use is offered for saved logins when the items move to another form and again at the end.
 */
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

// The stream reads signed values, so the bits are reinterpreted: FF FF arrives as -1 and comes out
// as 65535. On a failed read `out` keeps its old value.
bool readU16(MInputStream& s, uint16_t& out) {
    int16_t v;
    if (!s.readInt16BE(v)) return false;
    out = uint16_t(v);
    return true;
}

}  // namespace

// The top 12 bits are one number and the low 20 bits the other: 0x06400032 gives high 0x064 = 100
// and low 0x00032 = 50. The cast to unsigned makes the shift bring in zeros, so a packed value
// with its top bit set doesn't turn negative. Both results are then capped at kMaxCoordinate.
void MServerLayoutBuilder::unpack(int32_t packed, int* high, int* low) {
    const uint32_t u = uint32_t(packed);
    *high = int(std::min<uint32_t>(u >> 20, kMaxCoordinate));
    *low = int(std::min<uint32_t>(u & 0xFFFFF, kMaxCoordinate));
}

// Has to run before build for anything to be built. With a null page, build still reads items and
// counts them against the budget but creates nothing.
void MServerLayoutBuilder::init(MZVPage* page, MServerProgress* progress, MServerPageListener* listener) {
    page_ = page;
    progress_ = progress;
    listener_ = listener;
}

MFont* MServerLayoutBuilder::defaultFont() const {
    MFont* f = page_ ? page_->getPageFont() : nullptr;
    return f ? f : MFontCache::getFont(16, 0);
}

// Answers -1 when the stream ends before a kind byte, 0 when an item is cut short, and 1 for an
// item or a page end. The item's data is copied out whole before its attributes are parsed, so a
// malformed attribute can't read into the next item, and the stream already stands at that item.
int MServerLayoutBuilder::readItem(MInputStream& stream, MServerItem& item) {
    // The caller reuses one item for the whole page; without this reset, attributes missing here
    // would keep the previous item's values.
    item = MServerItem();
    uint8_t kind;
    if (!stream.readByte(kind)) return -1;
    item.kind = kind;
    if (kind == ITEM_PAGE_END) return 1;
    int16_t length;
    if (!stream.readInt16BE(length)) return 0;
    if (length < 0) {
        item.kind = ITEM_PAGE_END;  // a negative length ends the page
        return 1;
    }
    // The length is a non-negative 16-bit number, at most 32767, so it fits the buffer.
    uint8_t bytes[32768];
    if (stream.readFully(bytes, length) != length) return 0;
    MByteArrayStream in(bytes, length, false);
    for (;;) {
        // Each attribute is a key byte followed by a value, and the key's range alone tells the
        // value's type: 61 is a 32-bit number stored in i[1], 102 a 16-bit one stored in d[2].
        // When a key repeats, the last value read wins.
        uint8_t a;
        if (!in.readByte(a)) break;
        bool ok = true;
        if (a <= 19) {
            // These keys aren't used, but their four bytes must be consumed to reach the next key.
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
            // An unknown key has no known value size, so there is no way to skip to the one after
            // it.
            break;  // outside the known ranges: the item's attributes end
        }
        if (!ok) break;  // the item is built from what its data held
    }
    return 1;
}

// Answers false only for an item cut short or too many items. A cancelled build, or a stream that
// ends between items without a page end, answers true. Whatever was built before a stop stays on
// the page.
bool MServerLayoutBuilder::build(MInputStream& stream) {
    if (page_) {
        // Made before the first item, since bindForm falls back on it for fields that name no
        // known form.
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
        if (item.kind == ITEM_PAGE_END) break;
        // The count includes the item just read: with a budget of 2, the third item stops the
        // build before it is built. buildCell also uses this count as the cell's index.
        if (++items_ > budget_) {
            failed_ = true;
            failure_ = "too many items";
            break;
        }
        if (page_) buildItem(item);
    }
    if (page_) {
        // Reached after a failure or cancellation as well, so the last form in use is still
        // offered.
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

// A form id of 1 or more is looked up, and an unknown one gives the default form. Id 0 means the
// default form only when orDefault is set; otherwise the control joins no form. A field for a
// different form than the last one hands that earlier form over first, so a form whose fields are
// interleaved with another's is handed over more than once.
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

// Writes the server's position straight into the region instead of going through setLine, so no
// layout cursor is involved.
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

// Selects carry the click and change bits in o[1]; the other fields use o[1] for read-only and
// disabled and have click and change in o[2].
void MServerLayoutBuilder::fieldFlags(MControl* control, const MServerItem& item, bool select) {
    MHtmlControl* f = control ? control->getField() : nullptr;
    if (!f) return;
    uint32_t bits = 0;
    if (select) {
        if (item.o[1] & 1) bits |= FIELD_CLICK_ACTION;
        if (item.o[1] & 2) bits |= FIELD_CHANGE_ACTION;
    } else {
        if (item.o[1] & 1) bits |= FIELD_READ_ONLY;
        if (item.o[1] & 2) bits |= FIELD_DISABLED;
        if (item.o[2] & 1) bits |= FIELD_CLICK_ACTION;
        if (item.o[2] & 2) bits |= FIELD_CHANGE_ACTION;
    }
    f->addFlags(bits);
}

// Searches from the newest fill back, so the innermost cell that holds the point wins. Without a
// match it answers the page colour, or -1 while no header has been read.
int MServerLayoutBuilder::backgroundAt(int x, int y) const {
    for (auto f = fills_.rbegin(); f != fills_.rend(); ++f)
        if (f->holds(x, y)) return f->color;
    return header_ ? background_ : -1;
}

// Keeps the fills as a stack of nested boxes: those that don't wholly contain the new box are
// popped first. With a 200 by 200 cell at 0,0 and a 50 by 50 one at 10,10 on the stack, a 50 by 50
// cell at 100,10 pops the second and keeps the first. A cell without a colour pops in the same way
// but isn't pushed.
void MServerLayoutBuilder::addFill(int x, int y, int w, int h, int color) {
    while (!fills_.empty()) {
        const Fill& last = fills_.back();
        if (x >= last.x && y >= last.y && x + w <= last.x + last.w && y + h <= last.y + last.h) break;
        fills_.pop_back();
    }
    // A cell without a colour shows what lies under it.
    if (color >= 0 && w > 0 && h > 0) fills_.push_back({x, y, w, h, color});
}

namespace {

// The subtypes of ITEM_BUTTON (1 to 9; 1, 6, 7 and 8 are plain buttons).
enum ButtonSubtype {
    BUTTON_FIRST = 1,
    BUTTON_RESET = 2,
    BUTTON_SUBMIT = 3,
    BUTTON_RADIO = 4,
    BUTTON_CHECKBOX = 5,
    BUTTON_SUBMIT_OTHER = 9,
    BUTTON_LAST = 9,
};

// ITEM_TEXT_INPUT's o[0] for a password field.
constexpr int kPasswordInput = 2;

}  // namespace

int MServerLayoutBuilder::defaultFontSize() const {
    MFont* font = defaultFont();
    return font ? font->getSize() : 16;
}

void MServerLayoutBuilder::buildItem(const MServerItem& it) {
    Box b{};
    unpack(it.i[0], &b.x, &b.y);
    unpack(it.i[1], &b.w, &b.h);
    switch (it.kind) {
    case ITEM_TEXT:
    case ITEM_LINKED_TEXT: buildText(it, b); break;
    case ITEM_IMAGE: buildImage(it, b); break;
    case ITEM_FLOATING_CELL:
    case ITEM_FLOATING_CELL2:
    case ITEM_PLAIN_CELL:
    case ITEM_AREA_CELL: buildCell(it, b); break;
    case ITEM_BUTTON: buildButton(it, b); break;
    case ITEM_TEXT_INPUT: buildTextInput(it, b); break;
    case ITEM_FILE_INPUT: buildFileInput(it, b); break;
    case ITEM_SELECT: buildSelect(it, b); break;
    case ITEM_HEADER: buildHeader(it, b); break;
    case ITEM_LINK: buildLink(it); break;
    case ITEM_NAME_VALUE:
        if (listener_) listener_->nameValue(it.t[0], it.t[1]);
        break;
    case ITEM_FORM: buildForm(it); break;
    case ITEM_HIDDEN: buildHidden(it); break;
    case ITEM_OPTION: buildOption(it); break;
    case ITEM_TITLE: page_->title = it.t[0]; break;
    default: break;
    }
}

void MServerLayoutBuilder::buildText(const MServerItem& it, const Box& b) {
    // No size (0) or a negative one: the default font's.
    const int size = int8_t(it.o[0]) < 1 ? defaultFontSize() : int(int8_t(it.o[0]));
    // The low four bits of o[1] become the top four bits of the font style: 1 turns into
    // 0x10000000.
    MFont* f = MFontCache::getFont(size, uint32_t(it.o[1] & 0xF) << 28);
    MResource* link = nullptr;
    if (it.kind == ITEM_LINKED_TEXT)
        if (auto l = links_.find(it.d[0]); l != links_.end()) link = l->second;
    // The item's own width and height aren't used; the region gets the measured width of the
    // string and the font's height.
    SIZE sz{0, size};
    if (f && !it.t[0].IsEmpty()) f->getStringWidth(&sz, it.t[0].view().data(), it.t[0].GetLength());
    const int height = f ? f->getSize() : size;
    // The run's colour is checked against what it is drawn on, so light
    // text on a dark page or cell keeps its colour.
    const int back = backgroundAt(b.x + int(sz.cx) / 2, b.y + height / 2);
    auto* r = MStringRegion::create(it.t[0], f, it.i[2] < 0 ? textColor_ : it.i[2], link, back, false);
    place(r, b.x, b.y, int(sz.cx), height);
}

void MServerLayoutBuilder::buildImage(const MServerItem& it, const Box& b) {
    MResource* link = nullptr;
    if (auto l = links_.find(it.d[1]); l != links_.end()) {
        link = l->second;
    } else if (b.w > 20 && b.h > 20) {
        // A picture without a known link gets a link control of its own when both sides exceed 20:
        // 21 by 21 gets one, 100 by 20 doesn't.
        auto* c = new MLinkControl(CString(u"img:"));
        page_->registerResource(c);
        link = c;
    }
    auto* r = new MImageRegion(it.t[0], it.t[2], b.w, b.h, false, it.d[0], link);
    r->placeholderColor = it.i[2] < 0 ? 0x808080 : it.i[2];
    place(r, b.x, b.y, b.w, b.h);
}

void MServerLayoutBuilder::buildCell(const MServerItem& it, const Box& b) {
    const bool floating = it.kind == ITEM_FLOATING_CELL || it.kind == ITEM_FLOATING_CELL2;
    auto* r = new MCellRegion(items_, nullptr);
    // A plain cell keeps the region's default of -1 and also leaves the fill stack untouched.
    if (it.kind != ITEM_PLAIN_CELL) r->backgroundColor = it.i[2];
    if (floating) r->border = it.o[0];
    place(r, b.x, b.y, b.w, b.h, floating);
    if (it.kind != ITEM_PLAIN_CELL) addFill(b.x, b.y, b.w, b.h, it.i[2]);
    if (it.kind == ITEM_AREA_CELL && (it.o[0] & 1)) {
        auto* field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), FIELD_AREA, 0);
        auto* c = new MAreaControl(field);
        page_->registerResource(c);
        r->setResource(c);
    }
}

void MServerLayoutBuilder::buildButton(const MServerItem& it, const Box& b) {
    const int sub = it.o[0];
    // An unknown subtype builds nothing.
    if (sub < BUTTON_FIRST || sub > BUTTON_LAST) return;
    MFont* font = defaultFont();
    if (sub == BUTTON_RADIO || sub == BUTTON_CHECKBOX) {
        auto* field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]),
                                       sub == BUTTON_RADIO ? FIELD_RADIO : FIELD_CHECKBOX, (it.o[1] & 1) ? 1 : 0);
        // The mark is square, sized by the shorter side and kept at the box's top left corner: a
        // 30 by 18 box gives 18 by 18.
        const int side = std::min(b.w, b.h);
        MControl* c = addControl(new MCheckControl(field, font), b.x, b.y, side, side);
        fieldFlags(c, it, false);
        // With form id 0 a radio button joins the default form, while a checkbox joins none.
        bindForm(c, it.d[1], sub == BUTTON_RADIO);
        return;
    }
    const bool submit = sub == BUTTON_SUBMIT || sub == BUTTON_SUBMIT_OTHER;
    // Plain buttons get an empty caption, though t[1] still goes into their field as its value.
    // The fallback words below change only the caption, never the field.
    CString caption = (sub == BUTTON_RESET || submit) ? it.t[1] : CString();
    if (caption.IsEmpty() && sub == BUTTON_RESET) caption = CString(u"Reset");
    if (caption.IsEmpty() && submit) caption = CString(u"Submit");
    MHtmlControl* field = nullptr;
    if (sub != BUTTON_RESET) {
        field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), FIELD_BUTTON, 0);
        if (it.o[1] & 2) field->addFlags(FIELD_DISABLED);
    }
    MControl* c = addControl(new MButtonControl(field, caption, font), b.x, b.y, b.w, b.h);
    bindForm(c, it.d[1], false);
}

void MServerLayoutBuilder::buildTextInput(const MServerItem& it, const Box& b) {
    const bool password = it.o[0] == kPasswordInput;
    const int fs = defaultFontSize();
    auto* field =
        new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), password ? FIELD_SERVER_PASSWORD : FIELD_SERVER_TEXT, 0);
    // A box too low for two lines becomes a single-line field. With a font size of 16 the limit is
    // 38: a height of 30 becomes 22, while 38 is kept.
    const int height = b.h < 2 * (fs + 3) ? fs + 6 : b.h;
    MControl* c = addControl(new MTextInputControl(field, defaultFont(), password, it.d[2]), b.x, b.y, b.w, height);
    fieldFlags(c, it, false);
    bindForm(c, it.d[1], true);
}

void MServerLayoutBuilder::buildFileInput(const MServerItem& it, const Box& b) {
    // The value is never taken from the page: only the user's choice fills it.
    auto* field = new MHtmlControl(it.t[0], CString(), int(it.d[0]), FIELD_FILE, 0);
    MControl* c = addControl(new MFileEditControl(field, defaultFont(), b.w), b.x, b.y, b.w, defaultFontSize() + 4);
    fieldFlags(c, it, false);
    bindForm(c, it.d[1], true);
}

void MServerLayoutBuilder::buildSelect(const MServerItem& it, const Box& b) {
    const bool list = it.o[0] == 1;
    auto* field = new MHtmlSelect(it.t[0], int(it.d[0]), list ? 1 : 0);
    MFont* font = defaultFont();
    MControl* control = list ? static_cast<MControl*>(new MOptionListControl(field, font))
                             : static_cast<MControl*>(new MSelectControl(field, font));
    // An open list keeps the server's height; a drop-down is always one line high, 20 for a font
    // size of 16.
    MControl* c = addControl(control, b.x, b.y, b.w, list ? b.h : defaultFontSize() + 4);
    fieldFlags(c, it, true);
    // Options arrive as later items and find their select here. If a second select has the same
    // id, the options after it go to that one.
    selects_[it.d[0]] = field;
    bindForm(c, it.d[2], true);
}

void MServerLayoutBuilder::buildHeader(const MServerItem& it, const Box& b) {
    // The header reuses the box fields: i[0] holds the content size, and i[1] is read whole as the
    // text colour, so b.w and b.h mean nothing here.
    page_->contentWidth = b.x;
    page_->contentHeight = b.y;
    background_ = it.i[2] < 0 ? 0xFFFFFF : it.i[2];
    header_ = true;
    auto brush = std::make_unique<MBrush>();
    if (brush->setSolidColor(argb(background_))) page_->setBackground(std::move(brush));
    textColor_ = it.i[1] < 0 ? 0 : it.i[1];
    third_ = it.d[0];
    // A negative value leaves the page's scroll position as it was, while 0 sets it to the top
    // left.
    if (it.i[3] >= 0) {
        int sx = 0, sy = 0;
        unpack(it.i[3], &sx, &sy);
        page_->scrollX = sx;
        page_->scrollY = sy;
    }
}

void MServerLayoutBuilder::buildLink(const MServerItem& it) {
    auto* c = new MLinkControl(it.t[0]);
    page_->registerResource(c);
    // A repeated id replaces the entry; text and images built earlier keep the link they were
    // given.
    links_[it.d[0]] = c;
}

void MServerLayoutBuilder::buildForm(const MServerItem& it) {
    auto* f = new MHtmlForm(it.t[0], it.o[0] == 1, it.t[1], it.t[2], false);
    f->setId(page_->registerResource(f));
    // Fields that name this id before this point have already gone to the default form. Id 0 can
    // be stored but is never looked up, as bindForm searches only from 1.
    forms_[it.d[0]] = f;
}

void MServerLayoutBuilder::buildHidden(const MServerItem& it) {
    auto* field = new MHtmlControl(it.t[0], it.t[1], int(it.d[0]), FIELD_HIDDEN, 0);
    // A hidden field is registered and bound but gets no region, so it takes no place on the page.
    auto* c = new MControl(field);
    page_->registerResource(c);
    bindForm(c, it.d[0], true);
}

// An option whose select hasn't been built yet is dropped.
void MServerLayoutBuilder::buildOption(const MServerItem& it) {
    // Only a select field takes options; another field with the id is left alone.
    if (auto s = selects_.find(it.d[0]); s != selects_.end()) {
        const CString value = it.t[1];
        s->second->addOption(it.t[0], &value, nullptr, it.o[0] == 1);
    }
}
