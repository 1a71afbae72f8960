// For targets that lay pages out: fonts with fixed metrics, and the font
// list built once before the first input, so a per-input leak check sees
// only what the input caused. fontconfig keeps what it matched for a new
// family or size in caches of its own that the leak checker cannot see
// into; they are freed at exit. Include from exactly one file of a target.
#pragma once

#include "render/font.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MFontCache::setFixedMetrics(6, 10);
    MFontCache::getFont(10, 0);
    return 0;
}
