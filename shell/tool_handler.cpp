#include "shell/tool_handler.h"

#include "profile/user_lists.h"
#include "shell/chrome.h"
#include "view/soft_key_bars.h"
#include "view/view_engine.h"

#include <memory>

#include "document/resource_request.h"
#include "render/image.h"
#include "layout/menu_answer.h"
#include "layout/input_controls.h"
#include "layout/zv_page.h"
#include "platform/ui.h"
#include "shell/browser_zone.h"
#include "shell/edit_box_handler.h"
#include "layout/popup_menu.h"
#include "layout/region.h"
#include "shell/app_context.h"
#include "shell/page_requests.h"
#include "profile/favorite_list.h"
#include "support/string_tokenizer.h"
#include "platform/command_ids.h"
#include "shell/menus.h"
#include "shell/page_host.h"
#include "profile/user_settings.h"
#include "shell/window_list.h"
#include "shell/browser_window.h"
#include "shell/ui_app.h"
#include "shell/local_page.h"
#include "shell/url_input_handler.h"
#include "support/file_request.h"
#include "support/file_utils.h"

namespace {

// Save page: asks for a place with the path question, then writes the
// page's source bytes there.
// The animation timer follows the "disable GIF animation" setting.
// The bookmark edit page's result (the bookmarks page takes it first).

// Copied texts are also kept in the user's "CPD" list.
void copyToClipboard(const CString& text) { MAppContext::copyToClipboard(text); }

CString clipboardText() { return MAppContext::getClipboardText(); }

intptr_t send(MZoneListener* host, int id, intptr_t argument) {
    return host ? host->sendCommand(id, argument) : MUIApp::instance().sendCommand(id, argument, nullptr);
}

// The host still belongs to an open window: a menu runs its own loop, and
// what the user does in it may close the window it was opened for.
bool hostAlive(MZoneListener* host) {
    if (!host) return true;
    const MWindowList& windows = MWindowList::instance();
    for (int i = 0; i < windows.count(); ++i)
        if (MBrowserWindow* w = windows.at(i); w && static_cast<MZoneListener*>(w->host()) == host) return true;
    return false;
}

void redraw(MZoneListener* host) {
    if (auto* h = dynamic_cast<MPageHost*>(host))
        h->repaint();
    else
        MUIApp::instance().repaint(false);
}

// The text input the id names on the page (only one the page holds); no id:
// the focused one. An id the page does not hold (the chrome's own edit
// fields, the find entry) names none: their text is not the page's.
MTextInputControl* textInputOf(MZVPage* page, intptr_t id) {
    if (!page) return nullptr;
    MResource* focused = page->getFocusedResource();
    if (!id) return dynamic_cast<MTextInputControl*>(focused);
    if (MResource* r = page->containsResource(reinterpret_cast<const MResource*>(id)))
        return dynamic_cast<MTextInputControl*>(r);
    // The edit's id is the control's own address (as an MControl).
    auto* control = dynamic_cast<MControl*>(focused);
    return control && intptr_t(control) == id ? dynamic_cast<MTextInputControl*>(focused) : nullptr;
}

// The select a list reply names: its control when the page holds it, else
// the page's select of that name, else the focused one.
MControl* selectOf(MZVPage* page, const MSelectListReply& reply) {
    if (!page) return nullptr;
    MResource* r = nullptr;
    if (reply.control) {
        r = page->containsResource(reply.control);
    } else if (!reply.name.IsEmpty()) {
        for (int i = 0; i < page->resourceCount() && !r; ++i)
            if (auto* c = dynamic_cast<MControl*>(page->resourceAt(i));
                c && c->controlKind() == CONTROL_SELECT && c->getName() == reply.name)
                r = c;
    } else {
        r = page->getFocusedResource();
    }
    auto* c = dynamic_cast<MControl*>(r);
    return c && c->controlKind() == CONTROL_SELECT ? c : nullptr;
}

// The id the full-screen find entry's edit records carry.

// Finds the text from the page's find position on (forward) or back; the
// match becomes the page's selection and is scrolled into view.
void findOnPage(MZVPage* page, const CString& text, bool forward, MZoneListener* host) {
    if (!page || text.IsEmpty()) return;
    MSelectionRecord at = page->selection;
    if (!page->findText(text, at, forward)) return;
    MUserLists::addPfhEntry(text);
    page->revealSelection(at, 20);
    redraw(host);
}

// Copy commands: the page's text extraction mode of each.
int copyMode(int id) {
    switch (id) {
    case cmd::kCopyLink: return 2;
    case cmd::kCopyScreen: return 4;
    case cmd::kCopyWholePage: return 0;
    case cmd::kCopyPageUrl: return 5;
    case cmd::kCopyImageUrl: return 6;
    default: return -1;
    }
}

// The soft keys' strip at the bottom of the view: the top of the bottom
// bar when it shows, else the bottom edge itself. Menus open above it.
RECT softKeyArea() {
    MUIApp& app = MUIApp::instance();
    RECT area{0, app.getClientHeight(), app.getClientWidth(), app.getClientHeight()};
    if (MChrome::instance().bottomBarShown()) {
        const RECT& v = MChrome::instance().bottomBar()->viewRect();
        if (v.bottom > v.top && v.top > 0 && v.top < area.top) area.top = area.bottom = v.top;
    }
    return area;
}

// A window point on the page: the page's view sits inside the window, under
// the bars and strips docked above it and beside a side bar.
POINT toPagePoint(MZVPage* page, POINT view) {
    if (!page) return view;
    const RECT& v = page->getViewRect();
    return POINT{view.x - v.left + page->scrollX, view.y - v.top + page->scrollY};
}

// A pen hold focuses what is under it; a text input there starts editing.
void focusAt(MZVPage* page, POINT view, MZoneListener* host) {
    if (!page) return;
    const POINT pt = toPagePoint(page, view);
    const int i = page->findFocusableAt(pt);
    if (i < 0) return;
    page->focusIndex = i;
    if (MRegion* r = page->regionAt(i))
        if (auto* input = dynamic_cast<MTextInputControl*>(r->getResource()); input && !input->editing)
            input->activate(host, 0);
    redraw(host);
}

void toggleSetting(int id, MZoneListener* host) {
    MUserSettings& s = MUserSettings::instance();
    UserSettingsFields f = s.fields();
    bool save = true, relayout = false;
    switch (id) {
    case cmd::kToggleToolBarLayout: f.toolBar ^= 1; relayout = true; break;
    case cmd::kToggleWindowBar: f.windowBar ^= 1; relayout = true; break;
    case cmd::kToggleMenuBar: f.menuBar ^= 1; break;
    case cmd::kToggleToolBar: f.toolBar ^= 1; break;
    case cmd::kToggleBars:
        f.menuBar = f.toolBar = (f.menuBar == 0 && f.toolBar == 0) ? 1 : 0;
        save = false;
        break;
    case cmd::kTogglePenSelect: f.penSelectOff ^= 1; break;
    default: return;
    }
    s.setFields(f);
    if (save) s.save();
    if (relayout)
        send(host, cmd::kRelayout, 0);
    else
        MUIApp::instance().postCommand(cmd::kRelayout, 0, nullptr);  // the chrome follows the bars
    redraw(host);
}

intptr_t fileAnswer(const MFileAnswer* r, MZVPage* page, MZoneListener* host) {
    // An answer with neither a command, an address nor a field is someone
    // else's (a download's, by its request id).
    if (!r || ((r->commandId == 0 || r->commandId == -1) && r->extraCommand.IsEmpty() && r->control == 0)) return -1;
    if (r->control == 0) {
        if (r->commandId != 0 && r->commandId != -1) {
            if (!r->cancelled) send(host, r->commandId, intptr_t(&r->path));
        } else if (!r->extraCommand.IsEmpty() && !r->cancelled) {
            const CString url = fillFirstPlaceholder(r->extraCommand, r->path);
            if (host)
                host->openUrl(url);
            else
                MUIApp::instance().sendUserMessage(url, nullptr);
        }
        return 1;
    }
    if (page)
        if (auto* c = dynamic_cast<MControl*>(page->getFocusedResource()); c && intptr_t(c) == r->control) {
            if (MHtmlControl* f = c->getField(); f && !r->cancelled) f->setChosenFile(r->path);
            redraw(host);
        }
    return 1;
}

}  // namespace

CString& findText() {
    static CString text;
    return text;
}

MZVPage* pageOfHost(MZoneListener* host) {
    if (auto* h = dynamic_cast<MPageHost*>(host)) return h->currentPage();
    return MUIApp::instance().currentPage();
}

CString fillFirstPlaceholder(const CString& format, const CString& text) {
    const int at = format.Find(u"%s");
    if (at < 0) return format;
    return format.Left(at) + text + format.Mid(at + 2);
}

intptr_t MToolCommandHandler::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    MZVPage* page = pageOfHost(host);
    switch (id) {
    case cmd::kCopySelection: {
        CString text;
        if (page && page->getText(text, 1))
            copyToClipboard(text);
        else
            send(host, cmd::kCopyMenu, 0);
        return 1;
    }
    case cmd::kCopyEdit: send(host, cmd::kEditCopy, 0); return 1;
    case cmd::kCopyFocusedInput:
        if (page)
            if (auto* input = dynamic_cast<MTextInputControl*>(page->getFocusedResource())) {
                const CString& text = input->getValueText();
                if (!text.IsEmpty()) copyToClipboard(text);
            }
        return 1;
    case cmd::kPaste: {
        // The clipboard into the edit (cut to the field's room there).
        CString text = clipboardText();
        if (!text.IsEmpty())
            send(host, cmd::kEditInsert, intptr_t(&text));
        else
            send(host, cmd::kPasteToPage, 0);
        return 1;
    }
    case cmd::kCopyMenu: {
        // The copy menu: a choice box of four rows, each sending its command.
        static const MChoiceButton kRows[] = {{u"Copy selected", cmd::kCopySelected},
                                              {u"Copy the entire screen", cmd::kCopyScreen},
                                              {u"Copy the entire page", cmd::kCopyWholePage},
                                              {u"Cancel", 153}};
        MChoiceBox box{CString(), CString(), kRows, 4};
        const intptr_t reply = send(host, cmd::kChoiceBox, intptr_t(&box));
        if (reply >= 0 && reply < 4) send(hostAlive(host) ? host : nullptr, kRows[reply].value, 0);
        return 1;
    }
    case cmd::kCopySelected: {
        CString text;
        if (argument)
            text = *reinterpret_cast<const CString*>(argument);
        else if (page)
            page->getText(text, 3);
        copyToClipboard(text);
        return 1;
    }
    case cmd::kCopyLink:
    case cmd::kCopyScreen:
    case cmd::kCopyWholePage:
    case cmd::kCopyPageUrl:
    case cmd::kCopyImageUrl: {
        CString text;
        if (page && page->getText(text, copyMode(id))) copyToClipboard(text);
        return 1;
    }
    case cmd::kCopyText:
        if (argument) copyToClipboard(*reinterpret_cast<const CString*>(argument));
        return 1;
    case cmd::kEditFocusedInput:
        // The focused text input, in the full-screen text entry.
        if (page)
            if (auto* input = dynamic_cast<MTextInputControl*>(page->getFocusedResource())) {
                MEditorRecord entry;
                entry.value = input->getValueText();
                entry.control = input;
                entry.rect = RECT{0, 0, -1, -1};
                send(host, cmd::kOpenEditor, intptr_t(&entry));
            }
        return 1;
    case cmd::kPreReadDone: {
        // Ours to free, with the page reference it holds.
        std::unique_ptr<MPreReadNotice> notice(reinterpret_cast<MPreReadNotice*>(argument));
        if (!notice || !notice->owner) return 1;
        if (notice->owner->setLinkVisitState(&notice->url, notice->done) && notice->owner == page) redraw(host);
        notice->owner->release();
        return 1;
    }
    case cmd::kSelectListReply: {
        const auto* reply = reinterpret_cast<const MSelectListReply*>(argument);
        if (!reply) return 1;
        MControl* control = selectOf(page, *reply);
        auto* select = control ? dynamic_cast<MHtmlSelect*>(control->getField()) : nullptr;
        if (!select || reply->count < 0 || (reply->count > 0 && !reply->results)) return 1;
        std::vector<int32_t> flags(reply->results, reply->results + reply->count);
        flags.resize(size_t(std::max(select->optionCount(), 0)), 0);
        select->applySelections(flags);
        select->fireClientAction();
        redraw(host);
        return 1;
    }
    case cmd::kEditClosed: {
        const auto* closed = reinterpret_cast<const MEditClosedRecord*>(argument);
        if (!closed) return 1;
        if (MTextInputControl* input = textInputOf(page, closed->controlId)) {
            // Deactivated first, so that taking the text opens nothing again.
            input->editing = 0;
            input->applyText(closed->text);
        }
        if (closed->controlId == cmd::kFindEntry && !closed->text.IsEmpty()) {
            MUserLists::addPfhEntry(closed->text);
            CString text = closed->text;
            send(host, cmd::kFindEntry, intptr_t(&text));
        }
        redraw(host);
        return 1;
    }
    case cmd::kFind: {
        MChildBarView* bar = MChrome::instance().findBar();
        if (!bar) {
            // No find bar: the full-screen entry asks for the text.
            MEditorRecord entry;
            entry.value = MUserLists::lastPfhEntry();
            entry.control = reinterpret_cast<MControl*>(cmd::kFindEntry);
            entry.rect = RECT{0, 0, -1, -1};
            send(host, cmd::kOpenEditor, intptr_t(&entry));
            return 1;
        }
        const bool opening = !bar->state(0, 0);
        bar->setState(opening ? 1 : 0);
        // The bar docks at the top (or leaves): the window lays out again.
        MChrome::instance().postChromeUpdate();
        // An opened bar's field takes the keys at once: the text typed next
        // is what is found (the box follows the field once it is laid out).
        if (opening && bar->state(0, 0)) bar->edit()->setEditing(true);
        redraw(host);
        return 1;
    }
    case cmd::kFindNext: {
        MChildBarView::FindRequest next{findText(), 1};
        send(host, cmd::kFindText, intptr_t(&next));
        return 1;
    }
    case cmd::kFindText:
        if (const auto* req = reinterpret_cast<const MChildBarView::FindRequest*>(argument))
            findOnPage(page, req->text, req->forward != 0, host);
        return 1;
    case cmd::kPenSelectAndReload:
        // Pen selection on or off, then the page that shows it rebuilds.
        send(host, cmd::kTogglePenSelect, 0);
        if (host)
            host->openUrl(CString(u"ext:script:reloadtoolbar"));
        else
            MUIApp::instance().sendUserMessage(CString(u"ext:script:reloadtoolbar"), nullptr);
        return 1;
    case cmd::kPageFontSize: return MUIApp::instance().getPageFontSize();
    case cmd::kSpareText: {
        auto* context = dynamic_cast<MAppContext*>(&IAppContext::instance());
        return context ? intptr_t(&context->spareText(1)) : 0;
    }
    case cmd::kFindEntry:
        if (argument) {
            findText() = *reinterpret_cast<const CString*>(argument);
        } else {
            findText() = CString();
            if (page) {
                auto g = page->lock();
                page->selection.clear();
            }
        }
        redraw(host);
        return 1;
    case cmd::kToggleToolBarLayout:
    case cmd::kToggleWindowBar:
    case cmd::kToggleMenuBar:
    case cmd::kToggleToolBar:
    case cmd::kToggleBars:
    case cmd::kTogglePenSelect:
        toggleSetting(id, host);
        return 1;
    case cmd::kSavePage: {
        const std::vector<uint8_t>* data = page ? page->getSourceData() : nullptr;
        if (!data) return 1;
        if (argument) {
            // The path the file manager chose: a device path inside root/.
            const CString& path = *reinterpret_cast<const CString*>(argument);
            if (!path.IsEmpty() && MLocalPageHandler::pathInsideRoot(path))
                fileWrite(path, data->data(), int64_t(data->size()));
            return 1;
        }
        MFileRequest request;
        request.mode = MFileRequest::kSave;
        request.commandId = cmd::kSavePage;
        request.name = sanitizeLeafName(page->title + u".zvd", CString(u"page.zvd"));
        send(host, cmd::kFileRequest, intptr_t(&request));
        return 1;
    }
    case cmd::kWindowMenu: {
        std::unique_ptr<MPopupMenu> menu = takeMenuAnswer(send(host, cmd::kBuildWindowMenu, 0));
        if (!menu) return 1;
        const RECT keys = softKeyArea();
        menu->word0 = -int(keys.right);
        menu->word1 = -int(keys.top);
        send(host, cmd::kShowPopupMenu, intptr_t(menu.get()));
        return 1;
    }
    case cmd::kBuildWindowMenu: {
        auto menu = std::make_unique<MPopupMenu>();
        buildWindowMenu(*menu, true);
        return menuAnswer(std::move(menu));
    }
    case cmd::kBuildContextMenu: {
        auto menu = std::make_unique<MPopupMenu>();
        POINT pt{0, 0};
        const bool at = argument != 0;
        if (at) pt = toPagePoint(page, *reinterpret_cast<const POINT*>(argument));
        showContextMenu(*menu, page, at ? &pt : nullptr);
        return menuAnswer(std::move(menu));
    }
    case cmd::kFocusContextMenu:
    case cmd::kContextMenu: {
        POINT pt{40, 40};
        const bool fromPen = id == cmd::kContextMenu;
        if (fromPen && argument) {
            pt = *reinterpret_cast<const POINT*>(argument);
            focusAt(page, pt, host);
        } else if (MRegion* r = page ? page->getFocusedRegion() : nullptr) {
            const RECT b = r->getBounds();
            const RECT& v = page->getViewRect();
            pt = POINT{int(b.left - page->scrollX + v.left + (fromPen ? 1 : 0)),
                       int(b.top - page->scrollY + v.top + (fromPen ? 1 : 0))};
        } else if (fromPen) {
            pt = POINT{50, 50};
        }
        std::unique_ptr<MPopupMenu> menu = takeMenuAnswer(send(host, cmd::kBuildContextMenu, intptr_t(&pt)));
        if (!menu) return 1;
        menu->word0 = pt.x;
        menu->word1 = pt.y;
        send(host, cmd::kShowPopupMenu, intptr_t(menu.get()));
        return 1;
    }
    case cmd::kMainMenu: {
        MMainMenu& main = MMainMenu::instance();
        main.rebuild(page);
        if (MPopupMenu* model = main.model()) {
            const RECT keys = softKeyArea();
            model->word0 = int(keys.left);
            model->word1 = -int(keys.top);
            send(host, cmd::kMarkSoftKey, 0);
            send(host, cmd::kShowPopupMenu, intptr_t(model));
            // The menu's window may have closed while it was open.
            send(hostAlive(host) ? host : nullptr, cmd::kClearSoftKeyMark, 0);
        }
        return 1;
    }
    case cmd::kZoomLevelFirst ... cmd::kZoomLevelLast: send(host, cmd::kOverview, id - cmd::kZoomLevelFirst); return 1;
    case cmd::kFileAnswer: return fileAnswer(reinterpret_cast<const MFileAnswer*>(argument), page, host);
    case cmd::kPhraseFirst ... cmd::kPhraseLast: {
        // A marked phrase into the edit; one past the last: the paste page.
        const std::vector<CString> phrases = MUserLists::loadCMW();
        const size_t index = size_t(id - cmd::kPhraseFirst);
        if (index < phrases.size()) {
            CString text = phrases[index];
            send(host, cmd::kEditInsert, intptr_t(&text));
        } else if (index == phrases.size()) {
            send(host, cmd::kPasteToPage, 0);
        }
        return 1;
    }
    case cmd::kActivation:
        // Active again: the animations go on; inactive: the engine's timers
        // stop. A page slide under way is left to end: stopped half-way it
        // would keep the view sliding, and every tap refused, for good.
        // Later handlers hear of it too.
        // The pages' own animated redraw stops with the application's.
        if (argument) {
            send(host, cmd::kAnimationSetting, argument);
        } else {
            IViewEngine::holdAnimations(true);
            for (int timer : {timer_id::kAnimation, timer_id::kLoadStatus, 110, timer_id::kFlick})
                MUIApp::instance().killTimer(uintptr_t(timer));
        }
        return -1;
    case cmd::kAnimationSetting:
        // "Disable GIF animation" holds the pages' animated redraw too.
        if (MUserSettings::instance().fields().egf == 0) {
            IViewEngine::holdAnimations(false);
            MUIApp::instance().setTimer(uintptr_t(timer_id::kAnimation), 100, 0);
        } else {
            IViewEngine::holdAnimations(true);
            MUIApp::instance().killTimer(uintptr_t(timer_id::kAnimation));
        }
        return 1;
    case cmd::kBookmarkResult: {
        // The bookmark edit page's result when no bookmarks page takes it:
        // stored as it came.
        const auto* result = reinterpret_cast<const MFavEditRequest*>(argument);
        if (!result) return 1;
        MFavoriteRecord record;
        record.name = result->name;
        record.url = result->url;
        record.folder = result->folder;
        record.direct = result->direct;
        MAppContext::saveFavorites(record);
        return 1;
    }
    case cmd::kPageInfoDialog: {
        const auto* info = reinterpret_cast<const MPageInfoRecord*>(argument);
        if (!info) return 1;
        CString url(u"ext:page:properpage:");
        UrlPieces::appendParam(url, CString(u"pageurl"), info->pageUrl, true);
        UrlPieces::appendParam(url, CString(u"imgurl"), info->imageUrl, false);
        UrlPieces::appendParam(url, CString(u"linkurl"), info->linkUrl, false);
        if (host)
            host->openUrl(url);
        else
            MUIApp::instance().sendUserMessage(url, nullptr);
        return 1;
    }
    case cmd::kSubmitFocused:
        if (page)
            if (auto* input = dynamic_cast<MTextInputControl*>(page->getFocusedResource()))
                input->activate(host, 0);
        return 1;
    default: return -1;
    }
}
