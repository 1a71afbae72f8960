// What the typesetter's files share (type_set.cpp, type_set_boxes.cpp,
// type_set_forms.cpp, type_set_tables.cpp): the makers that put a region or
// resource in the page's pool, and the log line for markup that does not
// nest.
#pragma once

#include <utility>

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "platform/cstring.h"
#include "support/log.h"

namespace typeset {
inline void log(const char16_t* text) { MLog::instance()->printf(u"%s", CString(text)); }
}  // namespace typeset

template <class T, class... A>
T* MTypeSet::make(A&&... args) {
    if (!page_) return new T(std::forward<A>(args)...);
    auto g = page_->lock();
    return new (page_->pool()) T(std::forward<A>(args)...);
}

template <class T, class... A>
T* MTypeSet::makeResource(A&&... args) {
    if (!page_) return new T(std::forward<A>(args)...);
    auto g = page_->lock();
    return new (page_->pool()) T(std::forward<A>(args)...);
}
