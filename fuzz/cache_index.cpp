// Reads arbitrary bytes as the cache's index file, from memory. Every name
// accepted must be a plain cache file name, and what was accepted must write
// back to bytes that read back to the same entries (texts may change once,
// when bad UTF-8 becomes U+FFFD, and never again).
// Seeds: fuzz/seeds/cache_index (indexes the tests wrote, and the hand-made
// one); give a scratch corpus folder first so that they stay as committed:
//   fuzz_cache_index /tmp/corpus fuzz/seeds/cache_index
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "document/cache_engine.h"
#include "document/cache_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto entries = MCacheEngine::parseIndex(data, size);
    if (int(entries.size()) > MCacheEngine::kMaxIndexEntries) std::abort();
    for (const auto& e : entries)
        if (!isCacheFileName(e.fileName, e.key) || e.size < 0) std::abort();
    const std::string once = MCacheEngine::serializeIndex(entries);
    const auto back = MCacheEngine::parseIndex(once.data(), once.size());
    if (back.size() != entries.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i) {
        const auto &a = entries[i], &b = back[i];
        if (a.key != b.key || a.expiry != b.expiry || a.lastAccess != b.lastAccess || a.size != b.size ||
            a.fileName != b.fileName)
            std::abort();
    }
    if (MCacheEngine::serializeIndex(back) != once) std::abort();
    return 0;
}
