// The assignment and phone-number replies: (U name, U value) pairs read to
// the end of a capped body, then the server texts made of the values.
// Seeds: fuzz/seeds/assign_reply.
#include <cstddef>
#include <cstdint>

#include "net/server_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    NameValueList pairs;
    if (!MServerConfig::parseReply(data, int(size), pairs)) return 0;
    for (int i = 0; i < pairs.count(); ++i) {
        MServerConfig::normalizeAssign(pairs.valueAt(i));
        MServerConfig::normalizePhoneServer(pairs.valueAt(i));
    }
    return 0;
}
