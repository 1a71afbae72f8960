#include "render/embedded_files.h"

#include <algorithm>
#include <vector>

const EmbeddedFile* findEmbeddedFile(std::string_view path) {
    // Every interface image is looked up by name at start-up: the table is
    // put in order once and searched by halves.
    static const std::vector<const EmbeddedFile*> byPath = [] {
        std::vector<const EmbeddedFile*> out;
        for (const EmbeddedFile* f = kEmbeddedFiles; f->path; ++f) out.push_back(f);
        std::stable_sort(out.begin(), out.end(), [](const EmbeddedFile* a, const EmbeddedFile* b) {
            return std::string_view(a->path) < std::string_view(b->path);
        });
        return out;
    }();
    auto at = std::lower_bound(byPath.begin(), byPath.end(), path,
                               [](const EmbeddedFile* f, std::string_view p) { return std::string_view(f->path) < p; });
    return at != byPath.end() && (*at)->path == path ? *at : nullptr;
}
