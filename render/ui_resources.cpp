/*
 * Points each chrome image at a PNG built into the program, by composing a name from the size
 * letter, the image index and the skin. Constructing a table selects skin 0, and a later select
 * repoints the same entries. The shared table is made on first use and refilled in place by setUp.
 */
#include "render/ui_resources.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "render/embedded_files.h"
#include "render/render_env.h"

MUiResources::MUiResources(int screenClass) : screenClass_(screenClass) {
    for (auto& e : entries_) e.keyColour = kUiKeyColour;
    select(0);
}

char MUiResources::sizeLetter(int screenClass) {
    switch (screenClass) {
    case SCREEN_VGA: return 'l';
    case SCREEN_HVGA: return 'm';
    default: return 's';
    }
}

void MUiResources::select(int skin) {
    if (skin < 0 || skin > 3) skin = 0;
    char size = sizeLetter(screenClass_);
    for (int i = 0; i < kUiImageCount; ++i) {
        char name[32];
        const EmbeddedFile* f = nullptr;
        if (skin > 0) {
            std::snprintf(name, sizeof name, "ui/%c-%02d-%d.png", size, i, skin);
            f = findEmbeddedFile(name);
        }
        // Reached for skin 0 and for images the skin does not replace: on a VGA screen image 5 of
        // skin 2 tries ui/l-05-2.png, then ui/l-05.png. If neither exists the entry becomes null
        // with size 0.
        if (!f) {
            std::snprintf(name, sizeof name, "ui/%c-%02d.png", size, i);
            f = findEmbeddedFile(name);
        }
        entries_[i].png = f ? f->data : nullptr;
        entries_[i].size = f ? f->size : 0;
    }
}

const MUiResourceEntry& MUiResources::entry(int i) const {
    static const MUiResourceEntry none;
    return i >= 0 && i < kUiImageCount ? entries_[i] : none;
}

namespace {
std::once_flag g_once;
std::unique_ptr<MUiResources> g_table;
}  // namespace

MUiResources& MUiResources::instance() {
    std::call_once(g_once, [] {
        if (!g_table) g_table = std::make_unique<MUiResources>(0);
    });
    return *g_table;
}

// Assigns into the existing object, so references from instance() stay valid; the selection
// returns to skin 0.
void MUiResources::setUp(int screenClass) {
    // UI thread, at start-up, before any view reads the table.
    instance();
    *g_table = MUiResources(screenClass);
}
