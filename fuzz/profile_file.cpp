// Arbitrary bytes as a profile file, plain and guarded: loading never reads
// past the data, lookups work on whatever loaded, and a guarded file that
// loads writes back to a file that loads to the same lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > ProfileFile::kMaxFileSize) return 0;
    static const std::string path = "/tmp/fuzz_profile_" + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    bool guarded = data[0] & 1;
    std::string sep = (data[0] & 2) ? ":" : "=";
    ProfileFile p(path, sep, guarded);
    (void)p.getString("net", "proxy", "");
    (void)p.getString(nullptr, "MIDlet-Jar-URL", "");
    if (guarded && p.write(true)) {
        ProfileFile q(path, sep, true);
        if (q.lines().size() != p.lines().size()) abort();
        for (size_t i = 0; i < p.lines().size(); ++i)
            if (q.lines()[i].value != p.lines()[i].value) abort();
    }
    return 0;
}
