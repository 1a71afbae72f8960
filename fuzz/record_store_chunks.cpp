// Stored record-store chunks: the input is cut into up to eight chunk values
// (each piece's length taken from a leading byte pair) and read back as one
// record the way the store reads the registry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/reg_data_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> values;
    size_t p = 0;
    while (p + 2 <= size && values.size() < 8) {
        size_t n = size_t(data[p]) | size_t(data[p + 1]) << 8;
        p += 2;
        if (n > size - p) n = size - p;
        values.emplace_back(data + p, data + p + n);
        p += n;
    }
    auto source = [&](int index, std::vector<uint8_t>& value) {
        if (index < 0 || size_t(index) >= values.size()) return false;
        if (values[size_t(index)].size() > size_t(MRegDataStore::kHeader + MRegDataStore::kChunk)) return false;
        value = values[size_t(index)];
        return true;
    };
    const int total = MRegDataStore::recordSize(source);
    if (total >= 0 && total <= 8 * MRegDataStore::kChunk) {
        std::vector<uint8_t> out(size_t(total) + 1);
        MRegDataStore::assembleRecord(source, out.data(), total);
    }
    return 0;
}
