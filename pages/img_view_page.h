// "ext:page:imgview?path=DEVICEPATH": one image file shown whole (files over
// kMaxFileBytes are not read; the decoder keeps to its own pixel budget).
// cmd::kSwipeForward and cmd::kSwipeBack step to the next or previous image file of the
// same folder; at either end the picture stays.
#pragma once

#include "shell/local_page.h"

class MImgViewPage : public MLocalPage {
public:
    static constexpr int64_t kMaxFileBytes = int64_t(16) << 20;
    // The next (or previous) image file beside `path`, or empty.
    static CString stepFrom(const CString& path, bool forward);

protected:
    int onScript(const CString& url, MZoneListener* host) override { return (void)url, (void)host, -1; }
    int onCommand(int id, intptr_t argument, MBrowserZone* window) override;
    void buildPage(MTypeSet* typeset) override;
};
