// Offers arbitrary text as an address to the local-page handler, as any web
// page can: "ext:page:" and "ext:file:" forms with any fields, queries and
// paths. Pages it builds are handed over and released.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "shell/local_page.h"
#include "pages/page_registry.h"
#include "layout/zv_page.h"
#include "support/shell_services.h"

namespace {

class Host : public MZoneListener {
public:
    void setProgress(int) override {}
    void setStatusText(const CString&) override {}
    void setStatusDetail(const char16_t*) override {}
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage* page, int) override {
        if (page) page->release();
    }
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 0; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString&) override {}
    intptr_t sendCommand(int, intptr_t) override { return -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The caches a first page fills (fonts, the log) live for the process:
    // fill them before the first input.
    static const bool ready = [] {
        platform::setProfileFolder("/tmp/vorla-fuzz-local-page");
        registerInternalPages();
        MLocalPageHandler::enableTestPage(true);
        Host host;
        MLocalPageHandler().handleUrl(u"ext:page:testpage:a?q=b", &host);
        MLocalPageHandler().handleUrl(u"ext:file:open:\\a\\..\\b.zvd", &host);
        return true;
    }();
    (void)ready;
    if (size > 20000) return 0;
    const CString text = CString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    Host host;
    MLocalPageHandler handler;
    for (const char16_t* prefix : {u"ext:page:", u"ext:file:open:", u""})
        handler.handleUrl(CString(prefix) + text, &host);
    return 0;
}
