// Temporary folders under $TMPDIR (or /tmp), made with mkdtemp and removed
// recursively on destruction.
#include "common/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vtest {

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = tmpl;
}

TempDir::~TempDir() {
    if (std::getenv("VORLA_KEEP_TEMP")) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vtest
