/*
 * Shows one picture file and steps to its neighbours in the folder. The session's "path" is the
 * only state: onCommand finds the next picture with stepFrom, stores its path and reloads, and
 * buildPage reads the path again.
 */
#include "pages/img_view_page.h"

#include <string>

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/button_bar.h"
#include "shell/browser_zone.h"
#include "platform/command_ids.h"
#include "support/file_utils.h"
#include "support/shell_services.h"

namespace {
// Folders are walked at most this far for the next picture.
constexpr int kMaxSteps = 10000;
}  // namespace

// Goes from file to file, each rejected one becoming the next starting point. If b.txt and then
// c.png follow a.png, the first round skips b.txt and the second returns c.png. Empty means no
// further picture, or the step limit was reached.
CString MImgViewPage::stepFrom(const CString& path, bool forward) {
    CString at = path;
    for (int i = 0; i < kMaxSteps; ++i) {
        CString next;
        if (!neighbourFile(next, at, forward) || next.IsEmpty()) return CString();
        if (isImageFileName(next)) return next;
        at = next;
    }
    return CString();
}

void MImgViewPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    const CString path = getSession()->getOrEmpty(CString(u"path"));
    ts->setPageTitle(pathFileNameOf(path));
    std::string bytes;
    // The size is tested before reading, and the same limit caps the read itself in case the file
    // has grown meanwhile. An empty file counts as unreadable.
    if (!path.IsEmpty() && fileSize(path) <= kMaxFileBytes && fileReadAll(path, bytes, kMaxFileBytes) && !bytes.empty())
        ts->addImageFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), true);
    else
        ts->appendText(CString(u"The picture cannot be read"));
    static const MBtnItemRecord bar[] = {
        {u"Previous", nullptr, cmd::kSwipeBack, -1, 2},
        {u"Next", nullptr, cmd::kSwipeForward, -1, 2},
        {u"Back", nullptr, cmd::kBack, -1, 0},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

int MImgViewPage::onCommand(int id, intptr_t, MBrowserZone* window) {
    if (id != cmd::kSwipeForward && id != cmd::kSwipeBack) return -1;
    const CString next = stepFrom(getSession()->getOrEmpty(CString(u"path")), id == cmd::kSwipeForward);
    // At the end of the folder the command still counts as handled, and the current picture stays.
    if (next.IsEmpty()) return 1;
    // Must precede the reload, since buildPage takes the picture from this field.
    getSession()->set(CString(u"path"), next);
    reload();
    if (window && window->getHost()) window->getHost()->notifyBusy(0, -1, 0);
    IUIApp::instance().repaint(false);
    return 1;
}
