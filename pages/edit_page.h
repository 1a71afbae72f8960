// The text edit page: one field another page opens to get a text back
// (cmd::kFullScreenEdit with an MEditRequest). "ОК" reads the field and goes back;
// then the URL format, when there is one, is opened with the text put in
// place of its first "%s" (literally, URL-encoded: a format is never
// interpreted and the text cannot add addresses of its own), else a
// non-zero command id goes out as cmd::kEditClosed with the text. Cancel only goes back.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/local_page.h"
#include "shell/page_requests.h"

class MEditPage : public MLocalPage {
public:
    static constexpr int kFieldSize = 1000;
    explicit MEditPage(const MEditRequest& request) : request_(request) {}
    // The format with its first "%s" replaced by the encoded text (the text
    // appended when the format has none).
    static CString fillFormat(const CString& format, const CString& text);

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"ok"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    int onCommand(int id, intptr_t argument, MBrowserZone* window) override;
    void buildPage(MTypeSet* typeset) override;

private:
    MEditRequest request_;
};
