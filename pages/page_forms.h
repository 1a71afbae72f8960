// Small helpers of the settings pages: building a select from labels, and
// reading fields back by name, each telling whether the field is there (a
// missing field leaves its setting as it was).
#pragma once

#include <initializer_list>
#include <vector>

#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"

namespace page_forms {

// A select named `name` with one option per label; the option at `selected`
// is chosen (none when out of range). Values are the labels' indexes
// unless given.
inline void addSelect(MTypeSet* ts, const CString& name, const std::vector<CString>& labels, int selected,
                      const std::vector<CString>& values = {}) {
    ts->beginSelect(name, false);
    for (size_t i = 0; i < labels.size(); ++i) {
        const CString value = i < values.size() ? values[i] : CString::formatted(u"%d", int(i));
        ts->setSelectOption(labels[i], value, CString(), int(i) == selected);
    }
    ts->selectOptionsFromList(nullptr);
}

inline void addSelect(MTypeSet* ts, const char16_t* name, std::initializer_list<const char16_t*> labels, int selected) {
    std::vector<CString> l;
    for (const char16_t* s : labels) l.emplace_back(s);
    addSelect(ts, CString(name), l, selected);
}

inline void addCheck(MTypeSet* ts, const char16_t* name, const char16_t* label, bool checked) {
    ts->addCheckBox(CString(name), CString(u"1"), checked, FIELD_CHECKBOX);
    ts->appendText(CString(label));
    ts->newLine();
}

// The chosen index of a select; false when there is no such select or
// nothing is chosen.
inline bool selectedIndex(const MZVPage* page, const char16_t* name, int* out) {
    MHtmlSelect* s = page->findSelectField(CString(name));
    if (!s) return false;
    const int i = s->getSelectedIndex();
    if (i < 0) return false;
    *out = i;
    return true;
}

// A check box's state; false when there is none.
inline bool checked(const MZVPage* page, const char16_t* name, bool* out) {
    uint8_t state = 0;
    if (!page->getFieldState(CString(name), &state)) return false;
    *out = state != 0;
    return true;
}

// The number a field holds (a select's chosen value); false when absent.
inline bool number(const MZVPage* page, const char16_t* name, int* out) {
    return page->getFieldIntValue(CString(name), out);
}

}  // namespace page_forms
