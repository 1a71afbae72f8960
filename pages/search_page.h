// "ext:page:search": a search box, the recent search words ("SVALUE") and
// one selector row per search engine.
//
// The engines come from the service's parameter "sl_start_search" (or the
// parameter the session's "cdkey" names), else from the deployment's
// configuration; with neither the page says that no search engine is
// configured. A search with "cdkey" fills the chosen engine's template and
// goes back; otherwise the chosen engine becomes the settings' engine and
// the words join the recent ones. The words replace the template's first
// "%s" as percent-encoded UTF-8, never through a format. An engine number
// from an address that is outside the list is ignored.
#pragma once

#include <vector>

#include "shell/app_context.h"
#include "shell/local_page.h"

class MPageBlock;

class MSearchPage : public MLocalPage {
public:
    static constexpr const char16_t* kNoEngine = u"No search engine is configured";

    const std::vector<MSearchEngine>& engines() const { return engines_; }
    int selected() const { return selected_; }

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"ok", u"copysearchvalue", u"SearchEngineChange"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    int onCommand(int id, intptr_t argument, MBrowserZone* window) override;
    void buildPage(MTypeSet* typeset) override;
    void onBuilt() override;

private:
    int search(MZoneListener* host);

    std::vector<MSearchEngine> engines_;
    int selected_ = 0;
    MPageBlock* block_ = nullptr;
};
