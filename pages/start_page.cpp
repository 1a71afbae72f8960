/*
 * Turns page tags and block names into controls on the page being typeset, and decides which pages
 * may use them. A tag reaches MStartPageTags, passes to the free handlePageTag, and from there
 * goes to a block builder, a stored page typeset in place, or a timer record added to the page's
 * script actions. The built-in home page skips the tags and calls the same builders directly.
 * Images are owned by the page and lent to controls as raw pointers. The start file's path is
 * shared state, read and written under its own lock.
 */
#include "pages/start_page.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "document/script_action.h"
#include "document/server_page_loader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "profile/history_list.h"
#include "net/page_request.h"
#include "net/server_param_store.h"
#include "net/service_messages.h"
#include "render/image.h"
#include "render/ui_resources.h"
#include "shell/app_context.h"
#include "pages/block_controls.h"
#include "pages/downloads/download_block.h"
#include "pages/site_bar_block.h"
#include "pages/search_controls.h"
#include "pages/fav_page.h"
#include "support/shell_services.h"
#include "support/string_utils.h"

namespace {

// Interface images the blocks show.
constexpr int kLogoImage = 8;
constexpr int kUrlBoxImage = 20;
constexpr int kSearchImage = 21;
// Longest timed-jump delay honoured (a day).
constexpr int kMaxJumpSeconds = 86400;
constexpr int kHistoryRows = 10;
constexpr int kMaxIncludeDepth = 3;

// Guards gStartFile. Readers take a copy under it, so no reference to the string leaves the lock.
std::mutex gStartLock;
std::string gStartFile;

// An image of the interface table, owned by the page being built.
MImage* ownedUiImage(MTypeSet* ts, int index) {
    // The page takes ownership and the control gets the raw pointer, which stays valid because
    // moving a unique_ptr does not move the image. Null when the table has no such image.
    std::unique_ptr<MImage> image = uiImage(index);
    MImage* raw = image.get();
    if (raw) ts->getPage()->addOwnedObject(std::move(image));
    return raw;
}

// Box needs a setup taking font, text, address and image, in that order; both input controls share
// this spacing.
template <class Box>
void addInputBox(MTypeSet* ts, const char16_t* text, const char16_t* url, int image) {
    auto* box = new Box;
    box->setup(ts->currentFont(), CString(text), CString(url), ownedUiImage(ts, image));
    ts->addVerticalGap(2);
    ts->addControl(box);
    ts->addVerticalGap(2);
}

// "a|b": the first token, and everything after the bar.
void splitBar(const CString& value, CString& first, CString& rest) {
    // Only the first bar splits: "5|a|b" gives "5" and "a|b". Without a bar the whole value is the
    // first part and the rest is empty.
    const int bar = value.Find(u'|');
    first = bar < 0 ? value : value.Left(bar);
    rest = bar < 0 ? CString() : value.Mid(bar + 1);
}

// Stored pages typeset into the page being built. A stored page may hold
// these tags too, so inclusion nests: it stops a few levels down (the load
// runs on this thread), which also ends a page that includes itself.
thread_local int gIncludeDepth = 0;

int includeStoredPage(MTypeSet* ts, const CString& key) {
    // Depths 0, 1 and 2 may load; a fourth nested request finds the counter at 3 and returns 0.
    // The counter is per thread, so loads on other threads do not use up this one's levels.
    if (key.IsEmpty() || gIncludeDepth >= kMaxIncludeDepth) return 0;
    ++gIncludeDepth;
    MZVPage* page = MCDXHTMLPageLoader::loadStoredPageByKey(CString(MCDXHTMLPageLoader::kPrefix) + key, nullptr, ts);
    --gIncludeDepth;
    return page ? 1 : 0;
}

int sleepAndJump(MTypeSet* ts, const CString& value) {
    // Only an empty value counts as unhandled. A rejected address or a page without script actions
    // still returns 1, so the tag is consumed but no timer is set.
    if (value.IsEmpty()) return 0;
    CString seconds, url;
    splitBar(value, seconds, url);
    url.Trim();
    // Only web addresses: never the program's own "ext:" ones or files.
    if (!url.StartsWithNoCase(u"http://") && !url.StartsWithNoCase(u"https://")) return 1;
    IScriptAction* script = ts->getPage() ? ts->getPage()->getScriptAction() : nullptr;
    if (!script) return 1;
    // Clamped before the change to milliseconds: 86400 s gives 86,400,000, which fits an int and
    // stays below the 0x0FFFFFFF (268,435,455) that marks a timer as fired. Negative input becomes
    // 0.
    const int s = std::clamp(int(wtol(seconds.view())), 0, kMaxJumpSeconds);
    script->addChild(std::make_unique<JumpTimerRecord>(s * 1000, url));
    return 1;
}

}  // namespace

// Counts down by the elapsed time and fires on the tick that takes the rest below zero, not at
// zero. With 3000 ms and ticks of 1000, the rest goes 2000, 1000, 0, and the fourth tick opens the
// address.
int JumpTimerRecord::handleNotify(int elapsed, MZoneListener* sink) {
    if (remaining == 0x0FFFFFFF) return 0;
    remaining -= elapsed;
    if (remaining >= 0) return 0;
    // Marked before the address is opened, so a tick arriving during openUrl cannot open it again.
    // Without a sink the timer is spent all the same.
    remaining = 0x0FFFFFFF;  // once only
    if (sink) sink->openUrl(url);
    return 1;
}

void formatVersionText(MTypeSet* ts) {
    ts->pushColor(0xDDDDDD);
    // Two styles are stacked. The first popFont removes only the second push, so that one covers
    // the name line alone, while the size change of -2 holds for both lines until the last
    // popFont.
    ts->pushFontStyle(0, -2);
    ts->pushFontStyle(0x10000000u, 0);
    ts->appendText(CString::formatted(u"%s", CString(kProductWord) + u" " + kShortVersion));
    ts->popFont();
    ts->newLine();
    ts->appendText(CString::formatted(u"V%s", CString(kFullVersion)));
    ts->appendText(CString::formatted(u" %s", CString(kPlatformWord)));
    ts->appendText(CString::formatted(u" pf%s", CString(u"35")));
    ts->appendText(CString(u"(CN)"));
    ts->appendText(CString::formatted(u"(Build %s)", CString(kBuildNumber)));
    ts->popFont();
    ts->popColor(false);
}

void buildHistoryBlock(MTypeSet* ts) {
    ts->addParagraph();
    const CString prefix(u"\u00BB ");
    MHistoryList* history = IAppContext::instance().history();
    // A copy of the list, so the loop does not depend on later changes to the history. A missing
    // history gives an empty block.
    const std::vector<MHistoryEntry> entries = history ? history->entries() : std::vector<MHistoryEntry>();
    const int n = int(entries.size());
    for (int i = 0; i < std::min(n, kHistoryRows); ++i) {
        const MHistoryEntry& e = entries[size_t(i)];
        auto* row = new MElidedRowControl;
        row->setup(ts->currentFont(), prefix + (e.title.IsEmpty() ? CString(u"Untitled") : e.title),
                   CString(e.direct ? u"ext:go:local:" : u"ext:go:zv:") + e.url, nullptr);
        // Rows are keyed by position, "0" to "9"; the "More..." row continues with "10", so
        // kHistoryRows and that literal must change together.
        row->key = CString::formatted(u"%d", i);
        ts->addControl(row);
    }
    // With exactly 10 entries there is no extra row; with 11 or more, ten rows and the link
    // appear.
    if (n > kHistoryRows) {
        auto* more = new MElidedRowControl;
        more->setup(ts->currentFont(), prefix + u"More...", CString(u"ext:page:historyman"), nullptr);
        more->key = u"10";
        ts->addControl(more);
    }
}

void buildSearchBlock(MTypeSet* ts, const CString& key) {
    MPBLinkList list;
    MServerParamStore& store = MServerParamStore::instance();
    // The fallback parameter only supplies the icon; the row's link below still carries the key
    // the caller passed.
    if (!store.getValue(key, list)) store.getValue(CString(MAppContext::kStartSearchKey), list);
    MImage* icon = nullptr;
    if (list.items.size() > 0) {
        const MPBLinkItem& first = list.items.get(0);
        if (first.lkdata.size() > 0)
            if (std::unique_ptr<MImage> made = MImage::create(first.lkdata.data(), first.lkdata.size())) {
                int w = 0, h = 0;
                made->getSize(&w, &h);
                // An image that decodes but has no area is dropped here, and the interface image
                // is used as if there were no icon at all.
                if (w > 0 && h > 0) {
                    icon = made.get();
                    ts->getPage()->addOwnedObject(std::move(made));
                }
            }
    }
    if (!icon) icon = ownedUiImage(ts, kSearchImage);
    auto* row = new MoreResultsItem;
    row->setup(IUIApp::instance().getDefaultFont(), CString(), CString(u"ext:page:search:?cdkey=") + key, icon);
    ts->addVerticalGap(2);
    ts->addControl(row);
    ts->addVerticalGap(2);
}

// Returns 0 for an unknown name or a missing page. A known name returns 1 even when nothing is
// drawn, for instance when the logo has no image data; "dw_adv" instead passes on its builder's
// result.
int createPageBlock(MTypeSet* ts, const CString& name) {
    if (!ts || !ts->getPage()) return 0;
    if (name == u"logo_pic") {
        const MUiResourceEntry& logo = MUiResources::instance().entry(kLogoImage);
        if (logo.png) ts->addImageFromBuffer(logo.png, int(logo.size), false);
        return 1;
    }
    if (name == u"login_form" || name == u"traffic_stat") return 1;
    if (name == u"url_box") {
        addInputBox<MUrlBoxControl>(ts, u"Enter URL", u"ext:url_input", kUrlBoxImage);
        return 1;
    }
    if (name == u"down_search_box") {
        buildSearchBlock(ts, CString(u"sl_down_search"));
        return 1;
    }
    if (name == u"search_box") {
        addInputBox<MSearchBoxControl>(ts, u"Search", u"ext:page:search", kSearchImage);
        return 1;
    }
    if (name == u"history_rec") {
        buildHistoryBlock(ts);
        return 1;
    }
    if (name == u"ver_info") {
        formatVersionText(ts);
        return 1;
    }
    if (name == u"dw_adv") return buildDownloadAdBlock(ts, CString(MDownloadBlock::kDefaultKey), -1);
    if (name == u"favor_admin") {
        attachFavPageAction(ts);
        return 1;
    }
    return 0;
}

int handlePageTag(MTypeSet* ts, const CString& type, const CString& value) {
    if (!ts) return 0;
    if (type == u"show_model") return createPageBlock(ts, value);
    if (type == u"include_page") {
        // "a:b:KEY[:rest]": the third field names the stored page.
        const int a = value.Find(u':'), b = a < 0 ? -1 : value.Find(u':', a + 1);
        if (b < 0) return 0;
        const int c = value.Find(u':', b + 1);
        // For "1:2:news:x" the colons are at 1, 3 and 8, so Mid(4, 4) yields "news". Without a
        // third colon, the key runs to the end.
        return includeStoredPage(ts, c < 0 ? value.Mid(b + 1) : value.Mid(b + 1, c - b - 1));
    }
    if (type == u"show_lp") {
        // Unlike include_page, this reports the tag as handled even when the stored page could not
        // be loaded.
        includeStoredPage(ts, value);
        return 1;
    }
    if (type == u"show_site_bar") return buildSiteBarBlock(ts, CString(), value);
    if (type == u"sleep_and_jump") return sleepAndJump(ts, value);
    if (type == u"show_ad") {
        // "period|key": an empty key is looked up as it is (no default).
        if (value.IsEmpty()) return 0;
        CString period, key;
        splitBar(value, period, key);
        // Without a bar the whole value is read as the period and the key is empty.
        buildDownloadAdBlock(ts, key, int(wtol(period.view())));
        return 1;
    }
    if (type == u"foldstart") {
        ts->beginDiv(CString(), false, value, true);
        return 1;
    }
    if (type == u"foldend") {
        ts->endDiv(CString());
        return 1;
    }
    return 0;
}

// ---- the tag handler

int MStartPageTags::handlePageTag(MTypeSet* ts, const CString& type, const CString& value) {
    // The leading :: matters: without it the name would resolve to this member and recurse without
    // end.
    return ::handlePageTag(ts, type, value);
}

bool MStartPageTags::trustsPage(const MPageRequest& request, const CString& responseUrl) {
    // Through the service (the odd fetch modes, and the pages it stored), or
    // the start page itself.
    if (request.fetchMode == fetch_mode::kProxied || request.fetchMode == fetch_mode::kProxiedCookies) return true;
    if (request.url.StartsWith(MCDXHTMLPageLoader::kPrefix)) return true;
    // The file asked for by its own address, and no other answered.
    const std::string file = startPageFile();
    if (file.empty()) return false;
    const CString address = CString::fromUtf8("file://" + file);
    // The fragment is ignored on the request side only, so jumping to an anchor in the start page
    // keeps its trust, while the answering address must match exactly.
    return request.urlWithoutFragment() == address && responseUrl == address;
}

void MStartPageTags::setStartPageFile(const std::string& nativePath) {
    std::lock_guard<std::mutex> g(gStartLock);
    gStartFile = nativePath;
}

std::string MStartPageTags::startPageFile() {
    std::lock_guard<std::mutex> g(gStartLock);
    return gStartFile;
}

CString MStartPageTags::startPageAddress() {
    const std::string file = startPageFile();
    // Tested for readability at each call, so a file that appears or vanishes while the program
    // runs changes the answer.
    if (!file.empty() && access(file.c_str(), R_OK) == 0) return CString::fromUtf8("file://" + file);
    return CString(u"ext:page:homepage");
}

void MStartPageTags::install() {
    // Registered by pointer, so the object is static and outlives this call; a second install
    // passes the same object.
    static MStartPageTags tags;
    IPageTagHandler::registerHandler(&tags);
}

// ---- "ext:page:homepage"

void MHomePage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->siteKey = u"homepage";
    page->reusable = 1;
    ts->setPageTitle(CString(u"vorla"));
    ts->addVerticalGap(4);
    createPageBlock(ts, CString(u"logo_pic"));
    ts->addVerticalGap(5);
    createPageBlock(ts, CString(u"search_box"));
    ts->newLine();
    ts->addVerticalGap(4);
    createPageBlock(ts, CString(u"url_box"));
    ts->newLine();
    // The history goes into a titled section, and beginDiv needs the matching endDiv after the
    // rows.
    ts->beginDiv(CString(), false, CString(u"History"), true);
    buildHistoryBlock(ts);
    ts->endDiv(CString());
}
