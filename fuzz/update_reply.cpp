// Arbitrary text as the update server's answer: one element named after the
// product whose attributes are the answer's keys. No overrun, no hang, at
// most the capped number of keys. Seeds: fuzz/seeds/update_reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shell/update_check.h"
#include "support/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65535) return 0;
    MByteArrayStream in(data, int(size), false);
    CString text;
    in.readUtf8(text, int(size));
    NameValueList keys;
    if (MUpdateChecker::parseReply(text, u"VORLA", keys) && keys.count() > MUpdateChecker::kMaxReplyAttributes) abort();
    return 0;
}
