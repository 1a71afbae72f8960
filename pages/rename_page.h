// "ext:page:renamepage?org=NAME": the file manager's rename form. "ОК" with
// a changed name goes back to the file manager and hands it
// "ext:script:rename:" and the URL-encoded name. A name the file system
// would take as more than one file name (a path separator, "." or "..", a
// control character, or '>', which would end the address and start
// another) is refused with a message and the form stays.
#pragma once

#include <vector>

#include "shell/local_page.h"

class MRenamePage : public MLocalPage {
public:
    static constexpr int kMaxName = 255;
    // Whether the name is one file name the rename may take.
    static bool acceptableName(const CString& name);

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"ok", u"cancel"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
};
