// Offers arbitrary text as a download address, as any page's link can:
// "ext:down:add:" and "ext:zv_dw:" forms with any fields, and the file name
// the download would get. The input's first byte says which form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/download_record.h"
#include "pages/downloads/download_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char16_t* prefix = data[0] & 1 ? u"ext:zv_dw:" : u"ext:down:add:";
    const CString text = CString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    DownloadRecord record;
    if (!MDownloadPageHandler::parseDownloadUrl(CString(prefix) + text, CString(u"http://site.example/p"), record))
        return 0;
    if (record.url.IsEmpty()) __builtin_trap();
    const CString name = MDownloadPageHandler::recordFileName(record);
    // One plain component: never a folder or a step out of one.
    if (name.IsEmpty() || name.Find(u'\\') >= 0 || name.Find(u'/') >= 0 || name == CString(u"..") ||
        name == CString(u"."))
        __builtin_trap();
    return 0;
}
