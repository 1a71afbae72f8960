// The paint record handed to every region's draw operation.
//
// The view engines fill it per paint: the rectangle being painted, whether
// only one resource is to be drawn (and which), the focused resource (a
// region sets `focused` when its resource is that one), the search text to
// highlight and the selection range.
#pragma once

#include "platform/cstring.h"
#include "platform/gdi_types.h"

class MResource;

struct MPaintRecord {
    RECT clip;
    bool overlay = false;
    bool onlyOneResource = false;
    MResource* resource = nullptr;
    MResource* focusedResource = nullptr;
    bool focused = false;
    CString searchText;  // empty: no search shown
    int selectionStart = -1;
    int selectionEnd = -1;
};
