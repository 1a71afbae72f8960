// Fuzzes the cookie store's parsers: Set-Cookie values with their dates, the
// cookie text for URLs, and the cookie file loader. Input: a selector byte,
// then "url\nvalue" (or the whole file for the loader). Every input starts
// from an empty store; the file lives in memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/mem_file.h"
#include "net/cookies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
    MCookieStore store;
    if (data[0] == 'F') {
        static FuzzMemFile file;
        if (!file.set(in.data(), in.size())) return 0;
        store.open(file.path());
        store.cookieText(u"http://a.b/");
        return 0;
    }
    // Several "url\nvalue" pairs separated by a NUL, so one input can build
    // up a store and then ask it.
    size_t at = 0;
    while (at <= in.size()) {
        size_t end = in.find('\0', at);
        if (end == std::string::npos) end = in.size();
        std::string item = in.substr(at, end - at);
        size_t nl = item.find('\n');
        CString url = CString::fromUtf8(item.substr(0, nl));
        CString value = CString::fromUtf8(nl == std::string::npos ? std::string() : item.substr(nl + 1));
        int64_t t;
        parseCookieDate(value, t);
        store.setCookie(url, value);
        store.cookieText(url);
        at = end + 1;
    }
    return 0;
}
