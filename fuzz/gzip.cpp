// Arbitrary bytes as a gzip body, read in pieces whose sizes come from the
// input too: no overrun, no hang, and an end or an error at the finish.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/gzip_stream.h"

namespace {

// Hands out the body in reads of 1 to 16 bytes, as a slow network would.
class Trickle : public MInputStream {
public:
    Trickle(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    int read(uint8_t* buf, int count) override {
        if (pos_ >= n_) return kStreamEnd;
        size_t k = 1 + (p_[pos_] & 15);
        if (k > size_t(count)) k = size_t(count);
        if (k > n_ - pos_) k = n_ - pos_;
        for (size_t i = 0; i < k; ++i) buf[i] = p_[pos_ + i];
        pos_ += k;
        return int(k);
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    MGzipStream s(new Trickle(data + 1, size - 1));
    s.enable(true);
    int readSize = 1 + data[0] * 97;
    static uint8_t out[1 << 15];
    int64_t total = 0;
    for (;;) {
        int n = s.read(out, readSize);
        if (n <= 0) {
            if (n != kStreamEnd && n != kStreamError) abort();
            break;
        }
        total += n;
        if (total > (int64_t(1) << 30)) break;  // a deflate bomb stays bounded by the caller
    }
    return 0;
}
