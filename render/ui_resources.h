// MUiResources: the table of the chrome's built-in images (76 entries). Each
// entry points at a PNG built into the program ("ui/<size>-<nn>.png", size
// s for screen classes 0 and 2, m for 3 and l for 1); skins 1 to 3 replace
// some entries with "ui/<size>-<nn>-<skin>.png". Backgrounds are the key
// colour 0xD6D7F7, which the drawer matches at 5-6-5 precision.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kUiImageCount = 76;
inline constexpr uint32_t kUiKeyColour = 0xD6D7F7;

struct MUiResourceEntry {
    const unsigned char* png = nullptr;
    size_t size = 0;
    uint32_t keyColour = kUiKeyColour;
    int32_t spare = -1;
};

class MUiResources {
public:
    // All entries keyed, then selected for skin 0.
    explicit MUiResources(int screenClass);
    // Points the entries at the images of the screen class and skin; a skin
    // outside 0-3 is taken as 0.
    void select(int skin);
    const MUiResourceEntry& entry(int i) const;
    int screenClass() const { return screenClass_; }
    // 's', 'm' or 'l'.
    static char sizeLetter(int screenClass);

    // The process-wide table (screen class 0 until the shell sets it up).
    static MUiResources& instance();
    static void setUp(int screenClass);

private:
    int screenClass_ = 0;
    MUiResourceEntry entries_[kUiImageCount];
};
