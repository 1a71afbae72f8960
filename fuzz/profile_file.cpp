// Arbitrary bytes as a profile file, plain and guarded: loading never reads
// past the data, lookups work on whatever loaded, and a guarded file that
// loads writes back to a file that loads to the same lines. The file lives
// in memory and is replaced whole for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/mem_file.h"
#include "support/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > ProfileFile::kMaxFileSize) return 0;
    static FuzzMemFile file;
    if (!file.set(data + 1, size - 1)) return 0;
    bool guarded = data[0] & 1;
    std::string sep = (data[0] & 2) ? ":" : "=";
    ProfileFile p(file.path(), sep, guarded);
    (void)p.getString("net", "proxy", "");
    (void)p.getString(nullptr, "MIDlet-Jar-URL", "");
    if (guarded && p.write(true)) {
        ProfileFile q(file.path(), sep, true);
        if (q.lines().size() != p.lines().size()) abort();
        for (size_t i = 0; i < p.lines().size(); ++i)
            if (q.lines()[i].value != p.lines()[i].value) abort();
    }
    return 0;
}
