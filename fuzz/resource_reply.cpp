// The resource-update answer: the 16-byte header, the MPBResponse behind it,
// and each resource record's data prepared as the parameter store would
// (unscrambled, inflated under its caps). Seeds: fuzz/seeds/resource_reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/res_thread.h"
#include "net/server_param_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    MByteArrayStream body(data, int(size), true);
    MPBResponse response;
    if (!MResThread::parseResponse(body, response)) return 0;
    for (int i = 0; i < response.items.size(); ++i) {
        ByteBuffer out;
        if (MServerParamStore::prepareData(response.items.get(i), out) && out.size() > MServerParamStore::kMaxInflated)
            abort();
    }
    return 0;
}
