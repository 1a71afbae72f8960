// "ext:page:sysset": every user setting of "USET" as a form, plus the
// connection entry ("DIALENTRY") and the download folder ("DLP", mirrored
// as the registry value "ULP"). The page menu saves ("ext:script:ok"),
// clears everything ("clear") or restores the defaults ("reset").
//
// Typed numbers are bounded: the block size is kept between 100 KB and
// 64 MB. The download folder stays a device path: characters a file name
// cannot hold are dropped, and a path with a ".." element is refused (the
// old folder stays). The default-browser choice is never touched here: the
// page has no control for it.
#pragma once

#include "shell/local_page.h"

class MSysSetPage : public MLocalPage {
public:
    // The soft-key actions the left/right soft-key selects offer.
    struct SoftKeyAction {
        const char16_t* label;
        int command;
    };
    static const SoftKeyAction kSoftKeyActions[9];
    static constexpr const char16_t* kDefaultFolder = u"\\My Documents\\";
    // The block size field's bounds, in KB.
    static constexpr int kMinBlockKb = 100;
    static constexpr int kMaxBlockKb = 64 * 1024;

    // The folder text as stored: file-name characters only, beginning and
    // ending with "\"; empty when it is refused (a ".." element).
    static CString cleanFolder(const CString& text);

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;

private:
    int save(MZoneListener* host);
    int restore(MZoneListener* host);
    int clearAll(MZoneListener* host);
    int chooseStorage(const CString& value, MZoneListener* host);
};
