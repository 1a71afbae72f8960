/*
 * Appends name and value pairs to a task's lists within the limits, and swaps whole values in
 * place, for a go task in its postfields too.
 */
#include "document/wml_task.h"

namespace {

void replaceValues(NameValueList& list, const CString& from, const CString& to) {
    for (int i = 0; i < list.count(); ++i) {
        CString& value = list.at(i).value;
        if (value == from && !value.StartsWith(u"$")) value = to;
    }
}

}  // namespace

bool IScriptTask::addBounded(NameValueList& list, const CString& name, const CString& value) {
    if (list.count() >= kMaxVars) return false;
    // An overlong name or value is cut, not refused, and still takes one place.
    list.add(bounded(name), bounded(value));
    return true;
}

void IScriptTask::replaceValue(const CString& from, const CString& to) { replaceValues(setvars, from, to); }

void MWAPGoTask::replaceValue(const CString& from, const CString& to) {
    replaceValues(setvars, from, to);
    replaceValues(postfields, from, to);
}
