// The two small pages of the download window besides the list.
//
// "ext:down:detail:?hashkey=<task id>": the task's name, size ("%5.2fm"
// above 1 MiB, else "%5.2fk"), target path, address and referrer, each
// label on a line with its value under it; an id that names no task gives
// an empty page. "Back" leaves.
//
// "ext:down:newdown": "New Download" with the fields "url" and "ref";
// "ОК" starts the download of the trimmed address (an empty one says
// "Please enter the download path!" and stays), "Cancel" leaves.
//
// Leaving goes back to the list and reloads it where it was
// ("ext:>>ext:back>>ext:script:reloadlist:return"). UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/local_page.h"

class MDownloadManager;

// "%5.2fk" / "%5.2fm" of a byte count, as the detail page shows it.
CString downloadDetailSize(int64_t bytes);

class MDownloadDetailPage : public MLocalPage {
public:
    explicit MDownloadDetailPage(MDownloadManager* manager = nullptr) : manager_(manager) {}

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"reloadtoolbar", u"cancel"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
    // The soft key's "Menu": "Back" to the list.
    MPopupMenu* popupMenu(int id, MBrowserZone* window) override;

private:
    MDownloadManager* manager_;
};

class MNewDownloadPage : public MLocalPage {
public:
    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"ok", u"cancel"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
};
