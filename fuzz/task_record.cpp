// Loads arbitrary bytes as a stored download task record and as a
// Content-Range value: a record that loads must re-encode and load again to
// the same task, and its segments must be ones the task can trust.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "download/task_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    TaskRecord r;
    if (decodeTaskRecord(data, int(size), r)) {
        if (!segmentsSane(r.segments)) std::abort();
        std::string again = encodeTaskRecord(r);
        TaskRecord back;
        bool damaged = true;
        if (!decodeTaskRecord(reinterpret_cast<const uint8_t*>(again.data()), int(again.size()), back, &damaged) ||
            damaged || back.segments != r.segments || back.state != r.state)
            std::abort();
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < size && i < 512; i += 2) text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    ContentRange cr;
    if (parseContentRangeStrict(text, cr) && !cr.unsatisfied) {
        if (cr.first < 0 || cr.last < cr.first || (cr.total >= 0 && cr.last >= cr.total)) std::abort();
    }
    return 0;
}
