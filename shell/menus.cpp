/*
 * Builds the rows of the main, window and context menus, and runs a popup menu until it is
 * answered. Rows are flat: a dotted label such as "Tools.Copy.Page URL" gives a row's place in the
 * tree, so page titles and phrases go through menuLabelOf first. MMainMenu::rebuild settles which
 * model the main menu uses, while showContextMenu fills a menu according to the kind number
 * classifyContext returns. A model reaches MInputMethodHandler as the argument of kShowPopupMenu;
 * showMenu copies it, tracks it and executes the chosen row. Window, skin and phrase rows carry an
 * index added to a base command id, so their order matters.
 */
#include "shell/menus.h"

#include "platform/command_ids.h"
#include "platform/command_payloads.h"

#include <algorithm>

#include "layout/control.h"
#include "layout/input_controls.h"
#include "layout/popup_menu.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "profile/user_lists.h"
#include "profile/user_settings.h"
#include "render/font.h"
#include "shell/app_context.h"
#include "shell/browser_window.h"
#include "shell/skins.h"
#include "shell/ui_app.h"
#include "shell/vorla_view.h"
#include "shell/window_list.h"
#include "support/string_utils.h"
#include "view/popup_menu_view.h"
#include "layout/menu_answer.h"

namespace {

// A row has either a command or an address, and a label ending in a dot only opens a submenu.
// "Tools.Copy.", "Settings.Browse Mode." and "Settings.Skin." have no rows here: they hold the
// submenu's position, and buildModel adds the contents. The row with a null label ends the table.
const MPopupMenuRow kMainRows[] = {
    {u"Open URL", nullptr, cmd::kUrlInput},
    {u"Search", nullptr, cmd::kSearch},
    {u"Bookmarks", nullptr, cmd::kBookmarks},
    {u"Actions.", nullptr, kNoCommand},
    {u"Actions.Add Bookmark", nullptr, cmd::kAddBookmark},
    {u"Actions.Download Manager", nullptr, cmd::kDownloadManager},
    {u"Actions.File Explorer", u"ext:page:fileman", kNoCommand},
    {u"Actions.History", u"ext:page:historyman", kNoCommand},
    {u"Actions.Send page URL", nullptr, cmd::kSendPageUrl},
    {u"Tools.", nullptr, kNoCommand},
    {u"Tools.Copy.", nullptr, kNoCommand},
    {u"Tools.Clipboard", nullptr, cmd::kClipboard},
    {u"Tools.Find", nullptr, cmd::kFind},
    {u"Tools.Page Info", nullptr, cmd::kPageInfo},
    {u"Tools.Save to ZizidaVera", nullptr, cmd::kSaveToService},
    {u"Tools.Help", u"ext:page:help", kNoCommand},
    {u"Settings.", nullptr, kNoCommand},
    {u"Settings.General Settings", u"ext:page:sysset", kNoCommand},
    {u"Settings.Browse Mode.", nullptr, kNoCommand},
    {u"Settings.Skin.", nullptr, kNoCommand},
    {u"Settings.Clear.History", nullptr, cmd::kClearHistory},
    {u"Settings.Clear.Search History", nullptr, cmd::kClearSearchHistory},
    {u"Settings.Clear.Login History", nullptr, cmd::kClearSavedLogins},
    {u"Settings.Clear.Cookie", u"ext:sercmd:delck", kNoCommand},
    {u"Settings.Clear.Clear All", nullptr, cmd::kClearAllRecords},
    {u"Settings.Check for Update", nullptr, cmd::kCheckUpdate},
    {u"Settings.Inicialization", u"file://e.html", kNoCommand},
    {u"Exit", u"ext:quit", kNoCommand},
    {nullptr, nullptr, kNoCommand},
};

// Kept apart from kMainRows so that buildModel can first add the row for the selection or the
// focused image, which then stands ahead of these.
const MPopupMenuRow kCopyRows[] = {
    {u"Tools.Copy.Selected Link", nullptr, cmd::kCopyLink},
    {u"Tools.Copy.Current Screen", nullptr, cmd::kCopyScreen},
    {u"Tools.Copy.Whole Page", nullptr, cmd::kCopyWholePage},
    {u"Tools.Copy.Page URL", nullptr, cmd::kCopyPageUrl},
    {nullptr, nullptr, kNoCommand},
};

uint32_t checkedIf(bool on) { return on ? kMenuItemChecked : 0; }

bool selectionValid(const MSelectionRecord& s) { return s.isComplete(); }

}  // namespace

// A dot in a label means a submenu, so a window title like "news.today" would become a row "today"
// under "news". The full-width stop looks much the same but does not split the label, and line
// breaks become spaces to keep the row on one line.
CString menuLabelOf(const CString& text) {
    CString out = text;
    out.Replace(u'\r', u' ');
    out.Replace(u'\n', u' ');
    out.Replace(u'.', u'\uFF0E');
    return out;
}

// ---- the main menu

MMainMenu& MMainMenu::instance() {
    static MMainMenu menu;
    return menu;
}

// The caller owns the result. A writable, enabled text field in focus gets a short menu of Paste,
// Copy and the phrases; otherwise the whole main menu is built. The page may be null, which leaves
// out the rows that depend on one.
std::unique_ptr<MPopupMenu> MMainMenu::buildModel(MZVPage* page) {
    auto m = std::make_unique<MPopupMenu>();
    MResource* focused = page ? page->getFocusedResource() : nullptr;
    if (auto* input = dynamic_cast<MTextInputControl*>(focused)) {
        MHtmlControl* f = input->getField();
        if (f && !f->isReadOnly() && !f->isDisabled()) {
            m->addCommand(u"Paste", cmd::kPasteToPage);
            m->addCommand(u"Copy", cmd::kCopyEdit);
            appendPhraseItems(*m);
            return m;
        }
    }
    const UserSettingsFields uset = MUserSettings::instance().fields();
    m->assign(kMainRows);
    m->addCommand(u"Settings.Browse Mode.Zoom", cmd::kBrowseModeZoom, checkedIf(uset.browseMode == kBrowseZoom));
    m->addCommand(u"Settings.Browse Mode.Adaptive", cmd::kBrowseModeAdaptive,
                  checkedIf(uset.browseMode == kBrowseAdaptive));
    // A complete selection takes the place of the image row: with both present, only the selection
    // can be copied from here.
    if (page && selectionValid(page->selection)) {
        m->addCommand(u"Tools.Copy.Selection text", cmd::kCopySelection);
    } else if (page) {
        CString imageUrl;
        if (page->getText(imageUrl, page_text::kFocusedImage) && !imageUrl.IsEmpty())
            m->addCommand(u"Tools.Copy.Image URL", cmd::kCopyImageUrl);
    }
    m->assign(kCopyRows);
    m->addCommand(u"Settings.Show Window Bar", cmd::kToggleWindowBar, checkedIf(uset.windowBar != 0));
    if (page) {
        const MPageRequest& req = page->request();
        // Pages of the program itself are not refreshed on a timer. The interval is in
        // milliseconds, 30000 after the user picks 30 s, and 0 means off, so the test below 1
        // decides which of the two rows appears. onAutoRefresh checks the fetch mode again and
        // limits how many windows refresh.
        if (!req.url.StartsWith(u"ext:") && req.fetchMode != fetch_mode::kProxiedCookies) {
            if (page->refreshInterval < 1)
                m->addCommand(u"Settings.Auto Refresh", cmd::kAutoRefresh);
            else
                m->addCommand(u"Settings.Disable Auto Refresh", cmd::kToggleTimedRefresh);
        }
        if (page->getSourceData()) m->addCommand(u"Tools.Save Page", cmd::kSavePage);
    }
    // The id carries the skin's index, which onSkin gets back by subtracting kSkinFirst. A
    // separator sets the last skin apart from the others.
    for (int n = 0; n < Skin::kCount; ++n) {
        if (n == Skin::kCount - 1) m->addCommand(u"Settings.Skin.-", kNoCommand);
        m->addCommand(CString(u"Settings.Skin.") + Skin::getName(n), cmd::kSkinFirst + n, checkedIf(n == uset.skin));
    }
    m->addItem(u"Tools.Tell a friend", u"ext:friend");
    return m;
}

// Sets model_ from the first source that has a menu: the answer to kSoftKeyMenu, then the page's
// own menu, then buildModel. model_ is cleared along with owned_ because it may point into the
// model just freed.
void MMainMenu::rebuild(MZVPage* page) {
    owned_.reset();
    model_ = nullptr;
    if ((owned_ = takeMenuAnswer(MUIApp::instance().sendCommand(cmd::kSoftKeyMenu, 0, nullptr)))) {
        model_ = owned_.get();
        return;
    }
    if (page && page->getMenu()) {
        auto* input = dynamic_cast<MTextInputControl*>(page->getFocusedResource());
        const bool editable = input && input->getField() && !input->getField()->isReadOnly();
        if (!editable) {
            // Borrowed from the page: owned_ stays empty, so model_ is good only as long as the
            // page keeps this menu. Call rebuild again before using it for another page.
            model_ = page->getMenu();
            return;
        }
        // A field in focus adds its rows (Paste, Copy, the phrases) after
        // the page's own, which stay where they were: Save is reached the
        // same way wherever the focus is.
        owned_ = std::make_unique<MPopupMenu>(*page->getMenu());
        const std::unique_ptr<MPopupMenu> field = buildModel(page);
        owned_->addCommand(u"-", kNoCommand);
        for (int i = 0; i < field->getCount(); ++i) {
            const MPopupMenuItem* item = field->getItem(i);
            // Separators have neither a command nor an address and must take the first branch;
            // only a row that has just an address goes through addItem.
            if (item->command > 0 || item->url.IsEmpty())
                owned_->addCommand(item->label, item->command, item->flags);
            else
                owned_->addItem(item->label, item->url, item->flags);
        }
        model_ = owned_.get();
        return;
    }
    owned_ = buildModel(page);
    model_ = owned_.get();
}

// ---- window and phrase items

CString phraseCaption(const CString& phrase) {
    const CString label = menuLabelOf(phrase);
    // Display width: a character below 256 counts 1, any other 2. Past 12,
    // the characters before that point and three full-width stops.
    int width = 0;
    // Thirteen Latin letters keep the first 12 and get the stops; seven Chinese characters reach
    // 14 at the seventh, so six are kept. A dot in the phrase is already full-width here and
    // counts 2.
    for (int i = 0; i < label.GetLength(); ++i) {
        width += label[i] < 256 ? 1 : 2;
        if (width > 12) return label.Left(i) + CString(u"\uFF0E\uFF0E\uFF0E");
    }
    return label;
}

// Adds nothing, not even the separator, when there are no phrases. The command id holds the
// phrase's index in the loaded list, not its text, so a changed list changes what an id refers to.
void appendPhraseItems(MPopupMenu& menu) {
    const std::vector<CString> phrases = MUserLists::loadCMW();
    if (phrases.empty()) return;
    menu.addCommand(u"-", kNoCommand);
    // cmd::kPhraseFirst to cmd::kPhraseLast: at most 21 phrases have one.
    for (size_t i = 0; i < phrases.size() && i <= 20; ++i)
        menu.addCommand(phraseCaption(phrases[i]), cmd::kPhraseFirst + int(i));
}

void buildWindowMenu(MPopupMenu& menu, bool withNewWindow) {
    if (withNewWindow) menu.addCommand(u"New window", cmd::kAddWindow);
    MWindowList& list = MWindowList::instance();
    // With a single window there is nothing to switch to, and the close row is left out too.
    if (list.count() <= 1) return;
    if (withNewWindow) menu.addCommand(u"-", kNoCommand);
    MFont* font = MUIApp::instance().getDefaultFont();
    for (int i = 0; i < list.count(); ++i) {
        MBrowserWindow* w = list.at(i);
        // The page wrote its title: one line, without controls.
        CString title = w ? oneLineText(w->title().view()) : CString();
        if (title.IsEmpty()) title = u"Untitled";
        // Characters one by one until wider than 80 px (that one stays in).
        CString cut;
        for (int k = 0; k < title.GetLength(); ++k) {
            cut += title[k];
            // Without a font the width stays 0 and the title is not cut.
            SIZE s{0, 0};
            if (font) font->getStringWidth(&s, cut.GetString(), cut.GetLength());
            if (s.cx > 80) break;
        }
        // The id holds the window's index in the list, so it fits only while the list keeps its
        // order. Dots are replaced after the cut, so the width was measured on the title as
        // written.
        menu.addCommand(menuLabelOf(cut), cmd::kActivateWindowBase + i, checkedIf(i == list.currentIndex()));
    }
    menu.addCommand(u"-", kNoCommand);
    menu.addCommand(u"Close window", cmd::kCloseWindow);
}

// ---- the popup-menu service

namespace {
constexpr uint32_t kGuardMs = 299;
}

// True for the first 299 ms after a menu closes, from 0 ms on, unless showMenu has already dropped
// a request. Asking does not disarm the guard.
bool MInputMethodHandler::guardOpen() { return guardArmed_ && platform::ticksSince(lastClose_) <= kGuardMs; }

// Returns the chosen row's id, 0 when nothing was chosen, or -1 when the request was dropped by
// the guard.
int MInputMethodHandler::showMenu(MPopupMenu& shown) {
    // The menu runs its own loop, and what runs there may rebuild or free
    // the model it was given (a second main menu, the page that owns it
    // going): it answers from a copy of its own.
    const MPopupMenu model(shown);
    int x = model.word0, y = model.word1;
    // A negative coordinate means the menu is placed by its right or bottom edge, with the
    // position folded into the same number: word0 of -238 gives x = 240 from the right edge, and
    // word1 of -319 gives y = 320 from the bottom.
    const bool right = x < 0, bottom = y < 0;
    if (right) x = 2 - x;
    if (bottom) y = 1 - y;
    MMenuTree tree;
    tree.build(model);
    // A request 2 to 299 ms after a menu closed is dropped once (the tap
    // that closed a menu must not open it again).
    const uint32_t since = platform::ticksSince(lastClose_);
    // If a menu closed at tick 1000, a request at 1150 is dropped and disarms the guard, so
    // another at 1200 opens. At 0 or 1 ms the request goes through.
    if (guardArmed_ && since >= 2 && since <= kGuardMs) {
        guardArmed_ = false;
        return -1;
    }
    MMenuTracker tracker(window_, tree, MUIApp::instance().getMenuFont());
    const int chosen = tracker.track(x, y, right, bottom);
    CVorlaView::flushInputMessages(window_, platform::WM_KEYUP);
    // Set before the command runs, so the guard counts from the menu's closing and not from the
    // end of a command that may take long or open a menu itself.
    lastClose_ = platform::tickCount();
    guardArmed_ = true;
    if (chosen) model.executeCommand(chosen);
    MUIApp::instance().repaint(false);
    return chosen;
}

// Answers 1 for a command dealt with and -1 for one left to others.
intptr_t MInputMethodHandler::handleCommand(int id, intptr_t argument, MZoneListener*) {
    switch (id) {
    case cmd::kInputMethodMenu:
        // No input methods on this system: an empty list, so no menu.
        return 1;
    case cmd::kInputMethodNames: return 1;
    case cmd::kRotateScreen: {
        // The view turns between portrait and landscape.
        const int w = window_.width(), h = window_.height();
        // Swapping the sides turns 240 by 320 into 320 by 240; the same command again turns it
        // back.
        window_.resize(h, w);
        return 1;
    }
    case cmd::kExitProgram: window_.quit(0); return 1;
    case cmd::kShowPopupMenu:
        if (!argument) return -1;
        // The result is not passed on: the command counts as handled even if the guard dropped the
        // menu or nothing was chosen.
        showMenu(*commandObject<cmd::kShowPopupMenu>(argument));
        return 1;
    case cmd::kDestroyPopupMenu:
    case cmd::kClosePopupMenu:
        if (!MMenuTracker::isOpen()) return -1;
        MMenuTracker::cancelAll();
        return 1;
    default: return -1;
    }
}

// ---- context menus

namespace {

// False for a null page as well, so code that needs a page must test for it separately, as
// sendGroup does.
bool isExtPage(MZVPage* page) { return page && page->request().url.StartsWith(u"ext:"); }

// An anchor within the page or a script has no page of its own to open in another window, so a
// text link to "#top" gets the general menu instead of the link menu.
bool isNavigable(const CString& url) {
    return !url.IsEmpty() && !url.StartsWith(u"#") && !url.StartsWith(u"ext:script:");
}

// Avoids a separator after fewer than two rows and two in a row. The groups can therefore call it
// freely: when pageGroupB adds no page rows on an "ext:" page, its second call finds the first
// separator and adds none.
void separatorIfNeeded(MPopupMenu& m) {
    if (m.getCount() <= 1) return;
    const MPopupMenuItem* last = m.getItem(m.getCount() - 1);
    if (last && last->label == CString(u"-")) return;
    m.addCommand(u"-", kNoCommand);
}

// Offers the mode that is not in use, and nothing for a page without a fixed layout.
void zoomItem(MPopupMenu& m, MZVPage* page) {
    if (page && page->fixedLayout) {
        if (page->isZoomed())
            m.addCommand(u"Adaptive Mode", cmd::kBrowseModeAdaptive);
        else
            m.addCommand(u"Zoom Mode", cmd::kBrowseModeZoom);
    }
}

bool zoomOn(MZVPage* page) { return page && page->isZoomed(); }

// The setting is stored reversed: penSelectOff of 0 means the mode is on, so the row is checked
// then.
void penSelectionItem(MPopupMenu& m) {
    m.addCommand(u"Pen selection Mode", cmd::kTogglePenSelect,
                 checkedIf(MUserSettings::instance().fields().penSelectOff == 0));
}

void pageGroupA(MPopupMenu& m, MZVPage* page) {
    const bool ext = isExtPage(page);
    if (!ext) {
        m.addCommand(u"Add bookmark", cmd::kAddBookmark);
        m.addCommand(u"Page information", cmd::kPageInfo);
    }
    zoomItem(m, page);
    if (!ext) m.addCommand(u"-", kNoCommand);
    if (!zoomOn(page)) penSelectionItem(m);
}

// The flag asks for the pen selection row. Text links and the general menu pass true, the two
// image menus false.
void pageGroupB(MPopupMenu& m, MZVPage* page, bool flag) {
    separatorIfNeeded(m);
    if (!isExtPage(page)) {
        m.addCommand(u"Add bookmark", cmd::kAddBookmark);
        m.addCommand(u"Page information", cmd::kPageInfo);
    }
    zoomItem(m, page);
    if (flag) {
        separatorIfNeeded(m);
        penSelectionItem(m);
    }
}

void imageGroup(MPopupMenu& m, MZVPage* page) {
    if (!(page && page->fixedLayout == 2) && !isExtPage(page)) m.addCommand(u"Image Zoom", cmd::kImageZoom);
    m.addCommand(u"Save image", cmd::kSaveImage);
}

void sendGroup(MPopupMenu& m, MZVPage* page) {
    if (!page || page->isEmpty() || isExtPage(page)) return;
    separatorIfNeeded(m);
    m.addCommand(u"Send URL", cmd::kSendPageUrl);
}

void searchGroup(MPopupMenu& m) {
    separatorIfNeeded(m);
    m.addCommand(u"Quick Search", cmd::kSearch);
}

// Without a point, as when no position was given, the focused region is used. With one, a
// focusable region there is preferred to whatever else lies under it. Null when nothing is found.
MRegion* contextRegion(MZVPage* page, const POINT* pt) {
    if (!page) return nullptr;
    if (!pt) return page->getFocusedRegion();
    int i = page->findFocusableAt(*pt);
    if (i < 0) i = page->findRegionAt(*pt, -1);
    return i >= 0 ? page->regionAt(i) : nullptr;
}

}  // namespace

// The kinds are 0 nothing usable, 1 a selection, 2 a text link, 4 an image inside a link, 5 an
// image by itself, 6 a text field and 7 anything else. showContextMenu switches on these numbers,
// so change both together. The selection is tested first and wins over whatever is under the
// point.
int classifyContext(MZVPage* page, const POINT* pt) {
    if (!page) return 0;
    if (selectionValid(page->selection)) return 1;
    MRegion* region = contextRegion(page, pt);
    MResource* resource = region ? region->getResource() : nullptr;
    if (!region || !resource) return 0;
    const bool image = dynamic_cast<MImageRegion*>(region) != nullptr;
    if (auto* link = dynamic_cast<MLinkControl*>(resource)) {
        // An image link whose target starts with "img" is treated as a plain image, which leaves
        // out the row for opening it in the background.
        if (image) return link->getTarget().StartsWith(u"img") ? 5 : 4;
        return isNavigable(link->getTarget()) ? 2 : 0;
    }
    if (dynamic_cast<MTextInputControl*>(resource)) return 6;
    // Being under the point is not enough: the focus must be on an image too, since saving works
    // on the focused image. An image tapped while a text region has the focus gives 7.
    return image && dynamic_cast<MImageRegion*>(page->getFocusedRegion()) ? 5 : 7;
}

// Only adds rows to the menu; showing it is left to the caller. Use the same point for both
// lookups, or the link tested for "Save as" may not be the one that was classified.
void showContextMenu(MPopupMenu& m, MZVPage* page, const POINT* pt) {
    const int kind = classifyContext(page, pt);
    MRegion* region = contextRegion(page, pt);
    auto* link = region ? dynamic_cast<MLinkControl*>(region->getResource()) : nullptr;
    const bool saveAs = link && !link->getTarget().StartsWith(u"ext:");
    switch (kind) {
    case 1:
        m.addCommand(u"Copy", cmd::kCopySelection);
        m.addCommand(u"Refresh", cmd::kRefresh);
        m.addCommand(u"-", kNoCommand);
        pageGroupA(m, page);
        searchGroup(m);
        break;
    case 2:
        m.addCommand(u"Open in nw", cmd::kNewWindow);
        m.addCommand(u"Open in bg", cmd::kBackgroundWindow);
        if (saveAs) m.addCommand(u"Save as", cmd::kDownloadLink);
        pageGroupB(m, page, true);
        searchGroup(m);
        sendGroup(m, page);
        break;
    case 4:
        imageGroup(m, page);
        m.addCommand(u"Open in bg", cmd::kBackgroundWindow);
        if (saveAs) m.addCommand(u"Save as", cmd::kDownloadLink);
        pageGroupB(m, page, false);
        sendGroup(m, page);
        break;
    case 5:
        imageGroup(m, page);
        // Not tied to saveAs, which is false when the image has no link around it.
        m.addCommand(u"Save as", cmd::kDownloadLink);
        pageGroupB(m, page, false);
        sendGroup(m, page);
        break;
    case 6:
        m.addCommand(u"Paste", cmd::kPaste);
        m.addCommand(u"Copy", cmd::kCopyEdit);
        appendPhraseItems(m);
        break;
    // Kinds 0 and 7, so a null page ends up here too. Selecting text is not offered while the page
    // is zoomed, and closing only when another window would remain.
    default:
        if (!zoomOn(page)) m.addCommand(u"Select All Text", cmd::kSelectAllText);
        m.addCommand(u"Refresh", cmd::kRefresh);
        if (MWindowList::instance().count() > 1) m.addCommand(u"Close window", cmd::kCloseWindow);
        pageGroupB(m, page, true);
        sendGroup(m, page);
        break;
    }
}
