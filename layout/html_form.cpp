/*
 * Holds the state of a page's forms: where resources and fields get their memory, and how default
 * and current values move. A text field reads its page text in place until storeValue makes an
 * edit record; reset and commit then copy between the record's two sides, while a select does the
 * same per option through its selected bytes. All field constructors end in the KeptText one,
 * which hands out the action number. That number is what onChange puts into the client action
 * address. A form loops over plain pointers to its fields, so those fields must still be alive
 * when it resets or switches radios.
 */
#include "layout/html_form.h"

#include <cstdlib>

#include "support/log.h"
#include "support/shell_services.h"

namespace {
std::atomic<int> g_nextActionNumber{1};
}

// ---- where resources live ----

using ResourcePlacement = MPoolPlacement<MResource>;

void* MResource::operator new(size_t size) { return ResourcePlacement::heapNew(size); }

void* MResource::operator new(size_t size, MPagePool& pool) {
    return ResourcePlacement::poolNew(size, pool, alignof(void*));
}

// Being a destroying delete, this still gets a live object, so pooled_ can be read to choose how
// the memory is given back.
void MResource::operator delete(MResource* p, std::destroying_delete_t) {
    ResourcePlacement::destroy(p, p && p->pooled_ != 0);
}

void MResource::operator delete(void* p) { std::free(p); }

void MResource::operator delete(void*, MPagePool&) { ResourcePlacement::forget(); }

MResource::MResource() {
    // The mark is set in the constructor body because the member's initializer has already put 0
    // there; nothing stored in the raw memory earlier would survive that.
    if (ResourcePlacement::claim(this)) pooled_ = 1;
}

const CString& emptyString() {
    static const CString empty;
    return empty;
}

// ---- where fields live ----

using FieldPlacement = MPoolPlacement<MHtmlControl>;

void* MHtmlControl::operator new(size_t size) { return FieldPlacement::heapNew(size); }

void* MHtmlControl::operator new(size_t size, MPagePool& pool) {
    return FieldPlacement::poolNew(size, pool, alignof(void*));
}

void MHtmlControl::operator delete(MHtmlControl* p, std::destroying_delete_t) {
    FieldPlacement::destroy(p, p && p->pooled_ != 0);
}

void MHtmlControl::operator delete(void* p) { std::free(p); }

void MHtmlControl::operator delete(void*, MPagePool&) { FieldPlacement::forget(); }

MHtmlControl::MHtmlControl(KeptText, std::u16string_view name, std::u16string_view value, int fieldNumber, int type,
                           int state)
    : name_(name.data()),
      default_(value.data()),
      nameLength_(uint32_t(name.size())),
      defaultLength_(uint32_t(value.size())),
      fieldNumber_(fieldNumber),
      actionNumber_(g_nextActionNumber.fetch_add(1, std::memory_order_relaxed)),
      defaultState_(uint8_t(state)),
      currentState_(uint8_t(state)),
      type_(uint8_t(type)) {
    if (FieldPlacement::claim(this)) pooled_ = 1;
}

MHtmlControl::MHtmlControl(const CString& name, const CString& value, int fieldNumber, int type, int state)
    : MHtmlControl(name, value, CString(), state) {
    fieldNumber_ = fieldNumber;
    type_ = uint8_t(type);
}

MHtmlControl::MHtmlControl(const CString& name, const CString& value, const CString& id, int state)
    : MHtmlControl(KeptText{}, {}, {}, -1, 0, state) {
    // An example: name "q", empty id and value "abc" take 4 units. name_ points at offset 0, id_
    // at offset 1 with length 0, and default_ at offset 1 with length 3.
    const size_t total = size_t(name.GetLength()) + size_t(id.GetLength()) + size_t(value.GetLength());
    // With no text at all the pointers stay null and ownsTexts_ stays 0, so the destructor frees
    // nothing.
    if (total == 0) return;
    char16_t* block = new char16_t[total];
    char16_t* at = block;
    auto copy = [&at](std::u16string_view text, const char16_t*& to, uint32_t& length) {
        std::char_traits<char16_t>::copy(at, text.data(), text.size());
        to = at;
        length = uint32_t(text.size());
        at += text.size();
    };
    // The name must be copied first: the destructor frees the block through name_, which therefore
    // has to be its start, even when the name is empty.
    copy(name.view(), name_, nameLength_);
    copy(id.view(), id_, idLength_);
    copy(value.view(), default_, defaultLength_);
    name_ = block;
    ownsTexts_ = 1;
}

MHtmlControl::~MHtmlControl() {
    if (ownsTexts_) delete[] name_;
}

void MHtmlControl::storeValue(std::u16string_view text) {
    if (!edit_) {
        // Setting what the page gave changes nothing and needs no record.
        if (text == defaultText()) return;
        edit_ = std::make_unique<Edit>();
        // The page's text becomes the record's default side, so that a later reset() can bring it
        // back and isChanged() has something to compare with.
        edit_->defaultValue = CString(defaultText());
    }
    edit_->value.str().assign(text);
}

void MHtmlControl::reset() {
    // Without a record the value still is the default, so the state alone needs copying; commit()
    // relies on the same.
    if (edit_) edit_->value = edit_->defaultValue;
    currentState_ = defaultState_;
}

void MHtmlControl::commit() {
    if (edit_) edit_->defaultValue = edit_->value;
    defaultState_ = currentState_;
}

bool MHtmlControl::isChanged() const {
    // Compares the field's own text, not the virtual getValue(). A select's choice lives in its
    // options, so a change there shows in isAnyChanged() instead.
    if (ownValue() != getDefaultValue()) return true;
    return currentState_ != defaultState_;
}

bool MHtmlControl::getKey(CString& key) const {
    // Numbers of 0 and below, such as the -1 of fields built with an id, fall through to the id
    // and then the name. When all are missing, key is left as it was.
    if (fieldNumber_ > 0) {
        key.Format(u"%d", fieldNumber_);
        return true;
    }
    if (idLength_) {
        key = CString(getIdString());
        return true;
    }
    if (nameLength_) {
        key = CString(getName());
        return true;
    }
    return false;
}

void MHtmlControl::getNameValue(CString& name, CString& value) const {
    name = CString(getName());
    value = CString(getValue());
}

void MHtmlControl::getActionId(CString& text) const { text.Format(u"%d", actionNumber_); }

// ---- MHtmlSelect ----

MHtmlSelect::MHtmlSelect(const CString& name, const CString& id, int multiple)
    : MHtmlControl(name, CString(), id, 1), multiple_(multiple) {}

MHtmlSelect::MHtmlSelect(const CString& name, int fieldNumber, int multiple)
    : MHtmlControl(name, CString(), fieldNumber, kType, 1), multiple_(multiple) {}

void MHtmlSelect::addOption(const CString& text, const CString* value, const CString* action, bool selected) {
    if (optionCount() >= kMaxOptions) {
        ++dropped_;
        return;
    }
    MOptionRecord& o = options_.emplace_back();
    o.text = text;
    // A null value means the text is sent; a value that is present but empty stays empty.
    o.value = value ? *value : text;
    if (action) o.action = *action;
    o.defaultSelected = o.selected = selected ? 1 : 0;
}

void MHtmlSelect::closeOptions() {
    // The notice row goes past the limit, which also stops a second call from adding another. With
    // 1200 options offered, 1000 are kept, dropped_ is 200 and the notice becomes row 1001.
    if (dropped_ <= 0 || optionCount() > kMaxOptions) return;
    options_.emplace_back().text = CString::formatted(u"[%d more options not shown]", dropped_);
}

void MHtmlSelect::appendOption(const MOptionRecord& record) {
    if (optionCount() >= kMaxOptions) {
        ++dropped_;
        return;
    }
    MOptionRecord& o = options_.emplace_back(record);
    // The record's own defaultSelected is overwritten: its current choice becomes the default
    // here, and a group heading starts unselected.
    o.defaultSelected = o.selected = record.selected && !record.group ? 1 : 0;
}

void MHtmlSelect::addGroup(const CString& label) {
    MOptionRecord r;
    r.group = 1;
    r.text = label;
    appendOption(r);
}

const MOptionRecord* MHtmlSelect::optionAt(int i) const {
    return i >= 0 && i < optionCount() ? &options_[size_t(i)] : nullptr;
}

int MHtmlSelect::getSelectedIndex() const {
    for (int i = 0; i < optionCount(); ++i)
        if (options_[size_t(i)].selected) return i;
    if (multiple_) return -1;
    // The fallback is worked out, not stored. For a heading followed by A and B with nothing
    // selected, a single select answers 1, yet getOptionSelected(1) is still false.
    for (int i = 0; i < optionCount(); ++i)
        if (!options_[size_t(i)].group) return i;
    return -1;
}

void MHtmlSelect::setSelectedIndex(int i) {
    if (i == -1) {
        for (auto& o : options_) o.selected = 0;
        return;
    }
    if (i < 0 || i >= optionCount() || options_[size_t(i)].group) return;
    // In a multiple select the index is added to those already selected; a single one drops the
    // old choice first.
    if (!multiple_)
        for (auto& o : options_) o.selected = 0;
    options_[size_t(i)].selected = 1;
}

bool MHtmlSelect::applyListChoice(int index) {
    // Checked before anything is cleared, so a refused index leaves the present choice alone.
    if (index < 0 || index >= optionCount() || options_[size_t(index)].group) return false;
    // Clearing first makes the reported row replace the whole selection of a multiple select
    // instead of joining it.
    if (multiple_) setSelectedIndex(-1);
    setSelectedIndex(index);
    return true;
}

void MHtmlSelect::applySelections(const std::vector<int32_t>& flags) {
    if (!multiple_) {
        bool any = false;
        // A 1 on a group heading or beyond the last option does not count as a choice.
        for (size_t i = 0; i < options_.size() && i < flags.size(); ++i)
            any = any || (flags[i] == 1 && !options_[i].group);
        if (!any) {
            MLog::instance()->printf(u"Not selected\n");
            return;
        }
    }
    // Options past the end of a short flags list are switched off: flags {0, 1} on three plain
    // options leave just the second selected.
    for (size_t i = 0; i < options_.size(); ++i)
        options_[i].selected = i < flags.size() && flags[i] == 1 && !options_[i].group;
}

const CString& MHtmlSelect::getOptionText(int i) const {
    auto* o = optionAt(i);
    return o ? o->text : emptyString();
}

const CString& MHtmlSelect::getOptionValue(int i) const {
    auto* o = optionAt(i);
    return o ? o->value : emptyString();
}

bool MHtmlSelect::getOptionSelected(int i) const {
    auto* o = optionAt(i);
    return o && o->selected;
}

// The view points into the option's string or the shared empty one, so it must not be kept across
// changes to the option list.
std::u16string_view MHtmlSelect::getValue() const { return getOptionValue(getSelectedIndex()).view(); }

CString MHtmlSelect::getDisplayText() const {
    if (options_.empty()) return emptyString();
    if (!multiple_) return getOptionText(getSelectedIndex());
    int i = getSelectedIndex();
    // A multiple select with several options on shows the text of the first; "(Multiple)" appears
    // when none is selected.
    return i < 0 ? CString(u"(Multiple)") : getOptionText(i);
}

void MHtmlSelect::reset() {
    MHtmlControl::reset();
    for (auto& o : options_) o.selected = o.defaultSelected;
}

void MHtmlSelect::commit() {
    MHtmlControl::commit();
    for (auto& o : options_) o.defaultSelected = o.selected;
}

bool MHtmlSelect::isAnyChanged() const {
    for (auto& o : options_)
        if (o.defaultSelected != o.selected) return true;
    return false;
}

int MHtmlSelect::onChange() {
    if (isClientAction()) {
        // The click is marked before the address is opened and cleared after the call returns. A
        // client action takes precedence: the chosen option's own action is then not opened.
        markClicked();
        CString id;
        getActionId(id);
        IUIApp::instance().openPageUrl(CString(u"ext:script:clientaction:") + id, nullptr);
        clearPendingEvents();
        return 1;
    }
    auto* o = optionAt(getSelectedIndex());
    if (!o || o->action.IsEmpty()) return 0;
    IUIApp::instance().openPageUrl(o->action, nullptr);
    return 1;
}

// ---- MHtmlForm ----

MHtmlForm::MHtmlForm(const CString& action, bool post, const CString& target, const CString& charset, bool disabled,
                     uint8_t extra)
    : extra_(extra),
      post_(post ? 1 : 0),
      disabled_(disabled ? 1 : 0),
      action_(action),
      target_(target),
      charset_(charset) {}

void MHtmlForm::addControl(MHtmlControl* control) {
    // Null is kept out here because reset() and checkRadio() use the list's pointers unchecked.
    if (control) controls_.push_back(control);
}

MHtmlControl* MHtmlForm::controlAt(int i) const {
    return i >= 0 && i < controlCount() ? controls_[size_t(i)] : nullptr;
}

void MHtmlForm::reset() {
    for (auto* c : controls_) c->reset();
}

void MHtmlForm::checkRadio(int enable, MHtmlControl* control) {
    if (!enable || !control) return;
    // The loop may switch off the given control too, so it has to be switched on afterwards.
    // Radios without a name match each other and act as one group.
    for (auto* c : controls_)
        if (c->getType() == FIELD_RADIO && c->getName() == control->getName()) c->setState(0);
    control->setState(1);
}
