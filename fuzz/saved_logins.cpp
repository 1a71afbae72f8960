// Arbitrary bytes as the stored saved logins ("AUF"): nothing is allocated
// from a length or count the bytes claim, reading stops at what is whole,
// and what was read encodes to bytes that read back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "profile/saved_logins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    const std::vector<MAutoFillEntry> entries = MSavedLogins::decode(data, size);
    if (int(entries.size()) > MSavedLogins::kMaxReadEntries) abort();
    const std::string bytes = MSavedLogins::encode(entries);
    const std::vector<MAutoFillEntry> back =
        MSavedLogins::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (back.size() != entries.size()) abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].key != entries[i].key || !back[i].fields.equals(entries[i].fields) ||
            back[i].reserved1 != entries[i].reserved1 || back[i].reserved2 != entries[i].reserved2)
            abort();
    if (MSavedLogins::encode(back) != bytes) abort();
    return 0;
}
