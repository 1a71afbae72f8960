// Fuzzes the cookie store's parsers: Set-Cookie values with their dates, the
// cookie text for URLs, and the profile file loader. Input: a selector byte,
// then "url\nvalue" (or the whole file for the loader).
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

#include "net/cookies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
    static MCookieStore store;
    if (data[0] == 'F') {
        static std::string file = "/tmp/vorla-fuzz-cookies-" + std::to_string(getpid());
        FILE* f = fopen(file.c_str(), "wb");
        if (!f) return 0;
        fwrite(in.data(), 1, in.size(), f);
        fclose(f);
        store.open(file);
        store.cookieText(u"http://a.b/");
        store.open("");
        return 0;
    }
    size_t nl = in.find('\n');
    CString url = CString::fromUtf8(in.substr(0, nl));
    CString value = CString::fromUtf8(nl == std::string::npos ? std::string() : in.substr(nl + 1));
    int64_t t;
    parseCookieDate(value, t);
    store.setCookie(url, value);
    store.cookieText(url);
    if (store.count() > 2000) store.clear();
    return 0;
}
