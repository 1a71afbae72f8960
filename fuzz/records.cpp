// Walks arbitrary bytes as a stored record list with every reader operation.
#include <cstddef>
#include <cstdint>

#include "support/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    RecordReader r(data, int(size));
    CString s;
    CStringA a;
    int32_t i;
    int64_t l;
    bool b;
    ByteBuffer blob;
    blob.resize(16);
    // The operation follows k % 6, so the seventh read is a string again. No count limits the
    // loop: it ends at the first read that fails, which may come in the middle of a round of six.
    for (int k = 0;; ++k) {
        bool ok = false;
        switch (k % 6) {
        case 0: ok = r.readString(s); break;
        case 1: ok = r.readCString(a); break;
        case 2: ok = r.readInt(i); break;
        case 3: ok = r.readInt64(l); break;
        case 4: ok = r.readBool(b); break;
        case 5: ok = r.readBlob(blob); break;
        }
        if (!ok) break;
    }
    return 0;
}
