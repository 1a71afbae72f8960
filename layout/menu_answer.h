// The commands that hand back a new menu model (the window menu, a page's
// context menu, a page's soft-key menu) carry it in the command's answer.
// These two are the only places that turn the model into that integer and
// back: the handler gives the model up with menuAnswer, the sender takes it
// with takeMenuAnswer and owns it.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/popup_menu.h"

inline intptr_t menuAnswer(std::unique_ptr<MPopupMenu> menu) { return reinterpret_cast<intptr_t>(menu.release()); }

// Null when nobody made a menu: -1 (no handler), 1 (no view to ask), 0.
inline std::unique_ptr<MPopupMenu> takeMenuAnswer(intptr_t answer) {
    if (answer == 0 || answer == -1 || answer == 1) return nullptr;
    return std::unique_ptr<MPopupMenu>(reinterpret_cast<MPopupMenu*>(answer));
}
