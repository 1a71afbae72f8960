// Code page conversions on arbitrary bytes: decoding never fails or reads
// past the input, and UTF-8/GBK text survives a decode-encode-decode trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    for (uint32_t cp : {platform::kCpUtf8, platform::kCpGbk}) {
        std::u16string w = platform::decodeCodePage(cp, in);
        if (w.size() > in.size()) __builtin_trap();  // one unit per byte at most
        std::string back = platform::encodeCodePage(cp, w);
        // Whatever decoded to text re-encodes to bytes that decode the same.
        if (platform::decodeCodePage(cp, back) != w) {
            // Only U+FFFD (UTF-8 re-encodes it) or "?" (GBK) may differ.
            std::u16string again = platform::decodeCodePage(cp, back);
            if (again.size() != w.size()) __builtin_trap();
            for (size_t i = 0; i < w.size(); ++i)
                if (again[i] != w[i] && w[i] != u'\uFFFD') __builtin_trap();
        }
    }
    // Raw UTF-16 input to both encoders.
    std::u16string w(size / 2, u'\0');
    for (size_t i = 0; i < w.size(); ++i) w[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    platform::encodeCodePage(platform::kCpUtf8, w);
    platform::encodeCodePage(platform::kCpGbk, w);
    return 0;
}
