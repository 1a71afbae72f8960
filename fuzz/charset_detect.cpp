// Arbitrary bytes through the auto-detecting reader (and each named
// decoder): every input decodes to some characters and ends, whatever the
// piece sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/text_decoder.h"

namespace {

class Pieces : public MInputStream {
public:
    Pieces(const uint8_t* p, size_t n, size_t piece) : p_(p), n_(n), piece_(piece) {}
    int read(uint8_t* buf, int count) override {
        if (pos_ >= n_) return kStreamEnd;
        size_t k = piece_ < size_t(count) ? piece_ : size_t(count);
        if (k > n_ - pos_) k = n_ - pos_;
        for (size_t i = 0; i < k; ++i) buf[i] = p_[pos_ + i];
        pos_ += k;
        return int(k);
    }

private:
    const uint8_t* p_;
    size_t n_, piece_, pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    static const char16_t* names[] = {u"", u"utf-8", u"gbk", u"utf-16"};
    Pieces in(data + 1, size - 1, 1 + (data[0] >> 2));
    auto reader = MStreamDecoderRader::createReader(&in, names[data[0] & 3]);
    size_t chars = 0;
    char16_t buf[64];
    for (int turn = 0;; ++turn) {
        int n = turn & 1 ? reader->readMany(buf, 64) : (reader->read() >= 0 ? 1 : -1);
        if (n < 0) break;
        chars += size_t(n);
        if (chars > size) abort();  // never more characters than bytes
    }
    return 0;
}
