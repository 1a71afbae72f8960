// Feeds one of the program's own pages (any the page registry lists, made
// the way the registry says it is reached) a run of "ext:script:" addresses,
// as a user typing them or a web page linking to them could. The first byte
// picks the page; every following line is one address: its first byte picks
// one of the page's words (0xFF: none, the line is the whole rest) and the
// rest of the line follows the word, so arguments of any shape reach every
// word. Boxes the words ask answer No (there is no screen).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "layout/zv_page.h"
#include "pages/page_registry.h"
#include "platform/files.h"
#include "shell/command_handler.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "shell/page_services.h"

namespace {

class Host : public MPageHost {
public:
    ~Host() override {
        for (MZVPage* p : pages) p->release();
    }
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage* page, int) override {
        if (page) pages.push_back(page);
    }
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString&) override {}
    intptr_t sendCommand(int, intptr_t) override { return -1; }
    MZVPage* currentPage() override { return pages.empty() ? nullptr : pages.back(); }
    std::vector<MZVPage*> pages;
};

MZVPage* open(const MLocalPageHandler::ScriptPage& row, Host& host) {
    MCommandHandler* downloads = IPageServices::instance().downloadPageHandler();
    MLocalPageHandler pages;
    if (!row.address.IsEmpty()) {
        if (pages.handleUrl(row.address, &host) == -1 && downloads) downloads->handleUrl(row.address, &host);
    } else if (row.command != 0) {
        if (pages.handleCommand(row.command, 0, &host) == -1 && downloads)
            downloads->handleCommand(row.command, 0, &host);
    }
    return host.currentPage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<MLocalPageHandler::ScriptPage> rows = [] {
        platform::setProfileFolder("/tmp/vorla-fuzz-page-script");
        registerInternalPages();
        MLocalPageHandler::enableTestPage(true);
        return MLocalPageHandler::scriptPages();
    }();
    if (size < 1 || size > 40000 || rows.empty()) return 0;
    const MLocalPageHandler::ScriptPage& row = rows[data[0] % rows.size()];
    Host host;
    MZVPage* page = open(row, host);
    if (!page) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t at = 0;
    for (int lines = 0; at <= rest.size() && lines < 64; ++lines) {
        size_t end = rest.find('\n', at);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view line = rest.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        const uint8_t pick = uint8_t(line[0]);
        CString url(u"ext:script:");
        if (pick != 0xFF && !row.words.empty()) url += row.words[pick % row.words.size()];
        url += CString::fromUtf8(line.substr(1));
        // The words go to the page shown last: one may open another page.
        MZVPage* shown = host.currentPage();
        if (IScriptAction* action = shown ? shown->getScriptAction() : nullptr) {
            shown->addRef();
            action->doAction(url, &host);
            shown->release();
        }
    }
    (void)page;
    IPageServices::instance().stopPageWork();
    return 0;
}
