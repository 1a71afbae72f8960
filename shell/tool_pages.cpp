// The page's own tools: save page, page information, the bookmark edit's
// result, the pre-reader's notices, zoom levels and small queries.
#include "shell/tool_handler.h"

#include <memory>

#include "document/resource_request.h"
#include "layout/zv_page.h"
#include "render/image.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "platform/ui.h"
#include "profile/favorite_list.h"
#include "profile/favorite_store.h"
#include "profile/save_failure.h"
#include "shell/app_context.h"
#include "shell/local_page.h"
#include "shell/page_requests.h"
#include "shell/ui_app.h"
#include "support/file_request.h"
#include "support/file_utils.h"
#include "support/string_tokenizer.h"

using tools::redraw;
using tools::send;

// Answers 1 for a command it has dealt with, even when there was nothing to do, and -1 for an id
// it does not know. Two queries answer a value instead: the page font size, and the address of a
// string. The page comes from the host and may be null, so each case that uses it has to allow for
// that.
intptr_t MPageTools::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    MZVPage* page = pageOfHost(host);
    switch (id) {
    case cmd::kPreReadDone: {
        // Ours to free, with the page reference it holds.
        std::unique_ptr<MPreReadNotice> notice(commandObject<cmd::kPreReadDone>(argument));
        // A notice without an owner is still freed here, by the unique_ptr.
        if (!notice || !notice->owner) return 1;
        // The link state is stored in the page that asked, which need not be the one this host
        // shows now. Only when the two are the same is there something to redraw.
        if (notice->owner->setLinkVisitState(&notice->url, notice->done) && notice->owner == page) redraw(host);
        // The release comes last because it may drop the page's last reference; the owner must not
        // be used after it.
        notice->owner->release();
        return 1;
    }
    case cmd::kPageFontSize: return MUIApp::instance().getPageFontSize();
    case cmd::kSpareText: {
        auto* context = dynamic_cast<MAppContext*>(&IAppContext::instance());
        // The answer is the address of the context's own string, not a copy, or 0 when the context
        // is of another type.
        return context ? intptr_t(&context->spareText(1)) : 0;
    }
    case cmd::kSavePage: {
        // With no page, or a page that kept no source, the command counts as handled and nothing
        // is asked or written.
        const std::vector<uint8_t>* data = page ? page->getSourceData() : nullptr;
        if (!data) return 1;
        // The command runs in two rounds. Without an argument it asks for a file name below, and
        // the request names this same command, so the chosen path comes back here as the argument.
        if (argument) {
            // The path the file manager chose: a device path inside root/.
            const CString& path = *commandObject<cmd::kSavePage>(argument);
            if (!path.IsEmpty() && MLocalPageHandler::pathInsideRoot(path))
                fileWrite(path, data->data(), int64_t(data->size()));
            return 1;
        }
        MFileRequest request;
        request.mode = MFileRequest::kSave;
        request.commandId = cmd::kSavePage;
        // A page titled News suggests News.zvd. The title is page content, so it is put through
        // the leaf name filter before it is used as a file name.
        request.name = sanitizeLeafName(page->title + u".zvd", CString(u"page.zvd"));
        send(host, cmd::kFileRequest, commandArgument<cmd::kFileRequest>(&request));
        return 1;
    }
    // The ids of the range become levels counted from 0: the first id sends 0, the third sends 2.
    case cmd::kZoomLevelFirst... cmd::kZoomLevelLast: send(host, cmd::kOverview, id - cmd::kZoomLevelFirst); return 1;
    case cmd::kBookmarkResult: {
        // The bookmark edit page's result when no bookmarks page takes it:
        // stored as it came.
        const auto* result = commandObject<cmd::kBookmarkResult>(argument);
        if (!result) return 1;
        MFavoriteRecord record;
        record.name = result->name;
        record.url = result->url;
        record.folder = result->folder;
        record.direct = result->direct;
        // The store reports trouble only through this flag, so it starts false and the user hears
        // of a failure alone.
        bool failed = false;
        MFavoriteStore::saveFavorites(record, &failed);
        if (failed) tellSaveFailed(u"The bookmark");
        return 1;
    }
    case cmd::kPageInfoDialog: {
        const auto* info = commandObject<cmd::kPageInfoDialog>(argument);
        if (!info) return 1;
        CString url(u"ext:page:properpage:");
        UrlPieces::appendParam(url, CString(u"pageurl"), info->pageUrl, true);
        UrlPieces::appendParam(url, CString(u"imgurl"), info->imageUrl, false);
        UrlPieces::appendParam(url, CString(u"linkurl"), info->linkUrl, false);
        tools::open(host, url);
        return 1;
    }
    default: return -1;
    }
}
