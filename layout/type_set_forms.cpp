// The typesetter's forms and controls (see type_set.h): each field is a
// resource of the page, placed as a control region and joined to the open
// form (else the page's default one); a select gathers its options.
#include "layout/type_set.h"

#include <algorithm>

#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/input_controls.h"
#include "layout/region.h"
#include "layout/type_set_parts.h"

using typeset::log;

// ---- forms and controls ----

void MTypeSet::beginForm(const CString& action, bool post, const CString& target, const CString& charset,
                         const CString& enctype) {
    // The new form replaces whatever form_ held, so fields placed from here on join this one; an
    // earlier form needs no explicit end first.
    auto* f = makeResource<MHtmlForm>(action, post, target, charset, false, paymentForm);
    f->setEnctype(enctype);
    form_ = f;
    if (page_) {
        // Only a page can hold the form: registering it yields the id it carries. With no page the
        // form is deleted at once and form_ goes back to null, so no control can join it.
        f->setId(page_->registerResource(f));
    } else {
        delete f;
        form_ = nullptr;
    }
}

void MTypeSet::endForm() {
    // While openLink() reports an open link the form stays current, and controls that follow still
    // join it.
    if (!openLink()) form_ = nullptr;
}

// Takes over the control: with no page it is deleted here, otherwise it is wrapped in a region and
// placed. Null is ignored.
void MTypeSet::addControl(MControl* control) {
    if (!control) return;
    if (!page_) {
        delete control;
        return;
    }
    auto* region = make<MControlRegion>(control, !controlsNotFocusable, controlRightReserve);
    // The open form wins over the default one. A control with a field also enters that field in
    // the form's list; one without, such as a button from addButton, only learns its form.
    MHtmlForm* f = form_ ? form_ : defaultForm_;
    if (control->getField() && f) {
        control->form = f;
        f->addControl(control->getField());
    } else if (f) {
        control->form = f;
    }
    // A control without a field resets lastField_ to null, so it never points at the field of an
    // earlier control.
    lastField_ = control->getField();
    placeRegion(region, control);
}

// With a page, the field is built in the page's pool and shares its texts, under the page's lock;
// without one it is an ordinary heap object holding its own strings.
MHtmlControl* MTypeSet::newField(const CString& name, const CString& value, int type, int state) {
    if (!page_) {
        auto* field = new MHtmlControl(name, value, CString(), state);
        field->setType(type);
        return field;
    }
    // Names and values repeat from form to form: one kept copy each.
    auto g = page_->lock();
    return new (page_->pool()) MHtmlControl(MHtmlControl::KeptText{}, page_->keepShared(name.view()),
                                            page_->keepShared(value.view()), -1, type, state);
}

MControl* MTypeSet::addTextField(const CString& name, const CString& value, int type, int maxLength, bool password,
                                 int size) {
    // A page's length limit bounds the value it gives too.
    CString v = value;
    // With maxLength 5, "abcdefg" is kept as "abcde". Zero or a negative number means no limit,
    // and line by line the control then stores 0.
    if (maxLength > 0 && v.GetLength() > maxLength) v = v.Left(maxLength);
    MHtmlControl* field = newField(name, v, type > 0 ? type : FIELD_TEXT, 0);
    auto* c = makeResource<MTextInputControl>(field, baseFont_, password, size);
    c->maxLength = std::max(maxLength, 0);
    addControl(c);
    return c;
}

MControl* MTypeSet::addTextArea(const CString& name, const CString& value, int rows, int cols) {
    clearTextTarget();
    MHtmlControl* field = newField(name, value, FIELD_TEXT, 0);
    auto* c = makeResource<MTextInputControl>(field, baseFont_, false, cols > 0 ? cols : -1, rows);
    if (c->rows > 5 && page_) page_->setHeightDependent();
    addControl(c);
    // Set only after the control is placed; the clearing at the top ends any earlier text area's
    // claim first.
    textTarget_ = field;
    return c;
}

void MTypeSet::clearTextTarget() { textTarget_ = nullptr; }

MControl* MTypeSet::addCheckBox(const CString& name, const CString& value, bool checked, int type) {
    // Any type other than radio becomes a check box, and the checked mark travels as the field's
    // state, 1 or 0.
    MHtmlControl* field = newField(name, value, type == FIELD_RADIO ? FIELD_RADIO : FIELD_CHECKBOX, checked ? 1 : 0);
    auto* c = makeResource<MCheckControl>(field, baseFont_);
    addControl(c);
    return c;
}

MControl* MTypeSet::addHiddenField(const CString& name, const CString& value) {
    MHtmlControl* field = newField(name, value, FIELD_HIDDEN, 0);
    auto* c = makeResource<MControl>(field);
    // A hidden field takes no room on the page, so it bypasses addControl: joining the form,
    // registering and setting lastField_ are done here by hand.
    if (!page_) {
        delete c;
        return nullptr;
    }
    MHtmlForm* f = form_ ? form_ : defaultForm_;
    c->form = f;
    if (f) f->addControl(field);
    page_->registerResource(c);
    lastField_ = field;
    return c;
}

MControl* MTypeSet::addFileInput(const CString& name, int maxSize) {
    (void)maxSize;
    MHtmlControl* field = newField(name, CString(), FIELD_FILE, 0);
    auto* c = makeResource<MFileEditControl>(field, baseFont_, -1);
    addControl(c);
    return c;
}

MControl* MTypeSet::addSubmit(const CString& caption, const CString& name, int type) {
    // Reset, button and types from 9 up pass through; the rest turn into submit.
    if (type != FIELD_RESET && type != FIELD_BUTTON && type < 9) type = FIELD_SUBMIT;
    CString text = caption;
    if (text.IsEmpty() && type == FIELD_SUBMIT) text = u"Submit";
    if (text.IsEmpty() && type == FIELD_RESET) text = u"Reset";
    // The field gets the caption as given, perhaps empty, while the default word goes only to the
    // button's face.
    MHtmlControl* field = newField(name, caption, type, 0);
    auto* c = makeResource<MButtonControl>(field, text, baseFont_);
    addControl(c);
    return c;
}

MControl* MTypeSet::addButton(const CString& caption, const CString& target) {
    auto* c = new MButtonControl(nullptr, caption, baseFont_, target);
    addControl(c);
    return c;
}

MControl* MTypeSet::addImageButton(const CString& source, const CString& value, const CString& name, int w, int h,
                                   const CString& alt) {
    MHtmlControl* field = newField(name, value, FIELD_IMAGE_BUTTON, 0);
    auto* c = makeResource<MButtonControl>(field, value, baseFont_);
    MHtmlForm* f = form_ ? form_ : defaultForm_;
    c->form = f;
    if (f) f->addControl(field);
    lastField_ = field;
    if (!page_) {
        delete c;
        return nullptr;
    }
    page_->registerResource(c);
    // The image's region carries the control, so no control region is made.
    addImageRegion(source, w, h, c, false, false, alt);
    return c;
}

void MTypeSet::beginButton(const CString& name, const CString& value, int type) {
    if (type != FIELD_RESET && type != FIELD_BUTTON) type = FIELD_SUBMIT;
    auto* field = new MHtmlControl(name, value, CString(), 0);
    field->setType(type);
    // The owner holds the button until onButton2Out places it; a second beginButton before that
    // destroys the first. openButton_ is a plain view of the same object.
    openButtonOwner_ = std::make_unique<MButtonControl>(field, CString(), baseFont_);
    openButton_ = openButtonOwner_.get();
}

void MTypeSet::onButton2Out() {
    if (!openButton_) {
        log(u"TypeSet::onButton2Out() \u4E0D\u6B63\u786E");
        return;
    }
    // The view is cleared before ownership moves to addControl, which may delete the button.
    openButton_ = nullptr;
    addControl(openButtonOwner_.release());
}

void MTypeSet::beginSelect(const CString& name, bool multiple) {
    // Selects do not nest: one still open is closed and placed before the new one starts.
    if (openSelect_) selectOptionsFromList(nullptr);
    openSelectOwner_ = std::make_unique<MHtmlSelect>(name, CString(), multiple ? 1 : 0);
    openSelect_ = openSelectOwner_.get();
}

void MTypeSet::beginOption(const CString& value, bool selected, const CString& action) {
    // An option still pending is dropped, not added; call endOption first to keep it.
    openOption_ = std::make_unique<OpenOption>();
    openOption_->value = value;
    openOption_->action = action;
    openOption_->selected = selected;
}

void MTypeSet::endOption() {
    if (!openOption_) return;
    if (openSelect_) {
        // An empty value or action is handed on as null, so the select can tell it was not given.
        // setSelectOption differs: it passes even an empty value.
        const CString* v = openOption_->value.IsEmpty() ? nullptr : &openOption_->value;
        const CString* action = openOption_->action.IsEmpty() ? nullptr : &openOption_->action;
        openSelect_->addOption(CString(openOption_->text).Trim(), v, action, openOption_->selected);
    }
    openOption_.reset();
}

void MTypeSet::setSelectOption(const CString& text, const CString& value, const CString& action, bool selected) {
    if (!openSelect_) return;
    openSelect_->addOption(text, &value, action.IsEmpty() ? nullptr : &action, selected);
}

void MTypeSet::addOptionGroup(const CString& label) {
    if (!openSelect_) return;
    // The pending option is added first so that it stands before the new group.
    if (openOption_) endOption();
    openSelect_->addGroup(label);
}

void MTypeSet::setSelectIndex(int index) {
    if (!openSelect_) return;
    // -1 means the last option: with 4 options it becomes 3.
    if (index == -1) index = openSelect_->optionCount() - 1;
    openSelect_->setSelectedIndex(index);
}

// Closes the open select and places it, first applying the list, if any, of 1-based positions
// split by semicolons. With 4 options, "2;3" picks indexes 1 and 2.
void MTypeSet::selectOptionsFromList(const CString* list) {
    if (!openSelect_) return;
    // Must come before the count below, so that a pending option can be picked too.
    if (openOption_) endOption();
    if (list) {
        int n = openSelect_->optionCount();
        const std::u16string_view text = list->view();
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(u';', start);
            if (end == std::u16string_view::npos) end = text.size();
            std::u16string_view piece = text.substr(start, end - start);
            // An empty piece ends the list: "1;;3" picks only the first option, and a trailing
            // semicolon is harmless.
            if (piece.empty()) break;
            int64_t v = 0;
            bool neg = false;
            size_t i = 0;
            if (i < piece.size() && (piece[i] == u'-' || piece[i] == u'+')) neg = piece[i++] == u'-';
            // Reading stops at the first non-digit, so "3x" counts as 3; capping at each digit
            // keeps long numbers from overflowing.
            for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i)
                v = std::min<int64_t>(v * 10 + (piece[i] - u'0'), INT32_MAX);
            int64_t idx = (neg ? -v : v) - 1;
            // Zero, negatives and pieces without digits fall below 0 and mean the last option. In
            // an empty select that is -1, which the range test then skips.
            if (idx < 0) idx = n - 1;
            if (idx >= 0 && idx < n) openSelect_->setSelectedIndex(int(idx));
            start = end + 1;
        }
    }
    openSelect_->closeOptions();
    openSelect_->commit();  // what the page chose is the default
    // The view goes first, since the release hands the select to its control.
    openSelect_ = nullptr;
    addSelectControl(openSelectOwner_.release());
}

MControl* MTypeSet::addSelectControl(MHtmlSelect* field) {
    if (!field) return nullptr;
    auto* c = makeResource<MSelectControl>(field, baseFont_);
    addControl(c);
    return c;
}
