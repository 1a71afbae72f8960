#include "render/embedded_files.h"

const EmbeddedFile* findEmbeddedFile(std::string_view path) {
    for (const EmbeddedFile* f = kEmbeddedFiles; f->path; ++f)
        if (path == f->path) return f;
    return nullptr;
}
