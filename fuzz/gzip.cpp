// Arbitrary bytes as a gzip body, read in pieces whose sizes come from the
// input too: no overrun, no hang, and an end or an error at the finish. zlib
// decodes the same bytes as a check: where it finds a whole member we must
// produce the same bytes; where it finds damage in the member (the checks
// we do not make aside), or the data ends early, we must report an error.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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
        std::memcpy(buf, p_ + pos_, k);
        pos_ += k;
        return int(k);
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

constexpr size_t kCap = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 256 * 1024) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;

    MGzipStream s(new Trickle(body, n));
    s.enable(true);
    int readSize = 1 + data[0] * 97;
    static uint8_t out[1 << 15];
    std::string ours;
    int last = 0;
    for (;;) {
        last = s.read(out, readSize);
        if (last <= 0) break;
        ours.append(reinterpret_cast<char*>(out), size_t(last));
        if (ours.size() > kCap) return 0;  // a deflate bomb: bounded by the caller
    }
    if (last != kStreamEnd && last != kStreamError) abort();

    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) return 0;
    static uint8_t refBuf[kCap + 1];
    z.next_in = const_cast<Bytef*>(body);
    z.avail_in = uInt(n);
    z.next_out = refBuf;
    z.avail_out = uInt(sizeof refBuf);
    int r = inflate(&z, Z_FINISH);
    std::string msg = z.msg ? z.msg : "";
    std::string_view ref(reinterpret_cast<char*>(refBuf), z.total_out);
    inflateEnd(&z);
    if (ref.size() > kCap) return 0;
    if (r == Z_STREAM_END) {
        if (ours.compare(0, ref.size(), ref) != 0) abort();
    } else if (r == Z_DATA_ERROR && msg.find("check") == std::string::npos && msg != "header crc mismatch") {
        if (last != kStreamError) abort();
    } else if (r == Z_BUF_ERROR && z.avail_out > 0) {
        if (last != kStreamError) abort();  // the data ended inside the member
    }
    return 0;
}
