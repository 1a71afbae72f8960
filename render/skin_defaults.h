// The few skin values the drawer reads, in one table until skins exist.
#pragma once

#include "render/drawer.h"

struct MSkinDefaults {
    MBrush hollowBrush;  // outline-only shapes
    static const MSkinDefaults& get();
};
