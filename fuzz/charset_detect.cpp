// Arbitrary bytes through the auto-detecting reader (its byte-order marks,
// declaration and meta sniffing) and each named decoder, the iconv ones
// included: every input decodes to some characters and ends, whatever the
// piece sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/piece_stream.h"
#include "support/text_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    static const char16_t* names[] = {u"", u"utf-8", u"gbk", u"utf-16", u"iso-8859-1", u"shift_jis", u"utf-16be", u""};
    FuzzPieces in(data + 1, size - 1, 1 + (data[0] >> 3));
    auto reader = MStreamDecoderRader::createReader(&in, names[data[0] & 7]);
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
