// Files built into the program from resources/: the skins ("skins/...")
// and the interface images ("ui/...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct EmbeddedFile {
    const char* path;  // "folder/name"
    const unsigned char* data;
    size_t size;
};

// Ends with a null path.
extern const EmbeddedFile kEmbeddedFiles[];

// Null when no such file was built in.
const EmbeddedFile* findEmbeddedFile(std::string_view path);
