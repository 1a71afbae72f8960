// "ext:page:sysset": every user setting of "USET" as a form, plus the
// connection entry ("DIALENTRY") and the download folder ("DLP", mirrored
// as the registry value "ULP"). The page menu saves ("ext:script:ok"),
// clears everything ("clear") or restores the defaults ("reset").
//
// Typed numbers are bounded: the block size is kept between 100 KB and
// 64 MB. The download folder stays a device path: characters a file name
// cannot hold are dropped, and a path with a ".." element is refused (the
// old folder stays). The "dfb" box shows whether this browser is the
// desktop's default browser; only a change of the box takes or gives back
// that role (a save with the box as it was leaves the desktop alone), and
// Restore and Clear All give it back when this browser holds it.
#pragma once

#include <vector>

#include "shell/local_page.h"

class MSysSetPage : public MLocalPage {
public:
    static constexpr const char16_t* kDefaultFolder = u"\\My Documents\\";
    // The block size field's bounds, in KB.
    static constexpr int kMinBlockKb = 100;
    static constexpr int kMaxBlockKb = 64 * 1024;

    // The folder text as stored: file-name characters only, beginning and
    // ending with "\"; empty when it is refused (a ".." element).
    static CString cleanFolder(const CString& text);
    // What a Save says when it keeps the old folder for that.
    static constexpr const char16_t* kFolderRefused =
        u"The download folder was not changed: its path may not contain \"..\".";

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() {
        return {u"ok", u"reset", u"clear", u"back", u"godownset", u"clientaction"};
    }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
    int onTimer(int elapsed, MZoneListener* host) override;

private:
    // Every row of the form, in the order shown, with how a save reads it.
    struct Row;
    static const std::vector<Row>& rows();

    int save(MZoneListener* host);
    int restore(MZoneListener* host);
    int clearAll(MZoneListener* host);
    int chooseStorage(const CString& value, MZoneListener* host);
    void leave(MZoneListener* host, const char16_t* word);
    void giveBackDefaultBrowser();

    bool defaultBrowserShown_ = false;  // the box's state when built
};
