// "ext:page:downplugin[:]?name=NAME&URL1=ADDRESS": fetches the companion
// media player's package (or, for the name "VORLA", the browser's own) and
// hands it to the desktop's opener; the program installs nothing itself.
// Without an address the update check is asked for one; its answer comes
// back to this page as cmd::kUpdateAnswer, and without "UPD_RST" "1" and a
// "URL1" the page says it cannot obtain the address. Only http and https addresses are
// fetched. The package goes to the program's temporary folder as "temp."
// and the extension of the address's path (never of its query); a package
// shorter than announced is not handed over (the page says the download
// failed). A progress bar named "per"
// follows the download ("ext:script:setper:N"); "Cancel" asks, then stops
// the download and goes back. The download runs on a thread of its own
// that reaches the page only by posted addresses.
#pragma once

#include <memory>
#include <vector>

#include "shell/local_page.h"

class MPluginDownloader;
class MUpdateChecker;

class MDownPluginPage : public MLocalPage {
public:
    static constexpr int kBackDelayMs = 1000;
    ~MDownPluginPage() override;
    // The extension of the address's path ("bin" when it has none usable).
    static CString packageExtension(const CString& url);
    // Stops every download still running and waits for its thread.
    static void stopAll();

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"setper", u"downok", u"downfail", u"cancel"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    int onCommand(int id, intptr_t argument, MBrowserZone* window) override;
    int onTimer(int elapsed, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;

private:
    void showMessage(MTypeSet* ts, const CString& text, bool back);
    void startDownload(MTypeSet* ts, const CString& url);

    MUpdateChecker* checker_ = nullptr;  // the address question, held until it answers
    bool answered_ = false;
    std::shared_ptr<MPluginDownloader> downloader_;
    CString package_;
    int percent_ = 0;
    bool started_ = false;
    bool failed_ = false;
    int backIn_ = -1;  // ms until "back" after the hand-over; -1 none
};
