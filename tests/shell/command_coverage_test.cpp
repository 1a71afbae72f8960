// Every command that a user can pick reaches a handler that answers it and
// does what it says: the rows of the main menu, the context menus of a link,
// a picture, a text field and plain text, the window menu, the soft-key
// actions, the shortcut actions and the tool bars are read from their own
// tables, each command is dispatched with a page on screen, and the walk
// watches what follows (a page shown, a notice or question, a menu, a
// request to the site, a stored record written, the screen, the windows,
// the clipboard). Each command names the effect it must have; an answer
// with none of it fails the walk as a command nobody answered does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/app_run.h"
#include "layout/popup_menu.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/command_ids.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "render/button_bar.h"
#include "shell/app_context.h"
#include "shell/app_env.h"
#include "shell/browser_zone.h"
#include "shell/chrome.h"
#include "shell/command_handler.h"
#include "shell/menus.h"
#include "profile/shortcut_keys.h"
#include "shell/ui_app.h"
#include "shell/window_list.h"
#include "support/reg_data_store.h"
#include "view/popup_menu_view.h"
#include "shell/vorla_view.h"
#include "view/soft_key_bars.h"

namespace {

// Commands that a menu offers and that no handler answers yet. Each one
// listed here is a dead road for the user; the list only shrinks.
const std::set<int> kKnownUnanswered = {};

// A box asks nothing of this walk: every question is answered with its last
// button (Cancel, No), so that nothing is cleared or left open. What each
// box said is kept, and so are the rows of a menu still open when the walk
// closes it.
struct CancelEveryBox : MCommandHandler {
    std::vector<std::string> boxes, menus;
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener*) override {
        if (id == cmd::kClosePopupMenu && MMenuTracker::isOpen()) {
            std::string rows;
            for (const CString& row : MMenuTracker::openRows()) rows += row.toUtf8() + "|";
            menus.push_back(rows);
            return -1;
        }
        if (id != cmd::kChoiceBox || !argument) return -1;
        const auto* box = reinterpret_cast<const MChoiceBox*>(argument);
        std::string said = box->caption.toUtf8() + ": " + box->text.toUtf8();
        for (int i = 0; i < box->count; ++i) said += " [" + CString(box->buttons[i].label).toUtf8() + "]";
        boxes.push_back(said);
        return box->count - 1;
    }
};

// The record store, passed through, keeping the names of the records written.
class WatchedStore : public IDataStore {
public:
    explicit WatchedStore(IDataStore* inner) : inner_(inner) {}
    // The names written since the last take, and none from then on. Other
    // threads (the device values, the loads) write too, so under a lock.
    std::set<std::string> take() {
        std::lock_guard<std::mutex> g(m_);
        return std::exchange(written_, {});
    }
    int size(const CString& key) override { return inner_->size(key); }
    bool read(const CString& key, void* buffer, int length) override { return inner_->read(key, buffer, length); }
    bool write(const CString& key, const void* bytes, int length) override {
        note(key.toUtf8());
        return inner_->write(key, bytes, length);
    }
    bool remove(const CString& key) override {
        note(key.toUtf8());
        return inner_->remove(key);
    }
    bool removeAll() override {
        note("*");
        return inner_->removeAll();
    }
    bool getString(const CString& key, CString& out) override { return inner_->getString(key, out); }
    bool setString(const CString& key, const CString& text) override {
        note(key.toUtf8());
        return inner_->setString(key, text);
    }
    bool writeObject(const CString& key, const Ibuf& buffer) override {
        note(key.toUtf8());
        return inner_->writeObject(key, buffer);
    }
    bool readObject(const CString& key, Ibuf& buffer) override { return inner_->readObject(key, buffer); }

private:
    void note(std::string key) {
        std::lock_guard<std::mutex> g(m_);
        written_.insert(std::move(key));
    }
    IDataStore* inner_;
    std::mutex m_;
    std::set<std::string> written_;
};

class Browser {
public:
    explicit Browser(const std::string& address) {
        MUIApp::instance().configureScreen(240, 320, 96);
        startAppServices();
        CVorlaView::setHoldTime(0);
        window_ = platform::UiWindow::createHeadless(240, 320);
        view_ = std::make_unique<CVorlaView>(*window_, commandLineTarget(address), &env_);
        window_->invalidate();
        MCommandHandlerChain::instance().add(&boxes_, true);
    }
    ~Browser() {
        MCommandHandlerChain::instance().remove(&boxes_);
        view_.reset();
        stopAppServices();
        EXPECT_TRUE(finishBackgroundWork(60000, false));
    }
    // The time only ends a failing test: a load on a busy machine is slow.
    bool waitFor(const std::string& address, uint32_t ms = 60000) {
        const uint32_t start = platform::tickCount();
        while (platform::ticksSince(start) < ms) {
            window_->runUntilIdle(200);
            if (browserSettled(*window_) && shownUrl() == address) return true;
        }
        return false;
    }
    void settle() {
        const uint32_t start = platform::tickCount();
        do window_->runUntilIdle(100);
        while (!browserSettled(*window_) && platform::ticksSince(start) < 60000);
    }
    MZVPage* page() {
        MBrowserZone* z = MBrowserZone::current();
        return z ? z->currentPage() : nullptr;
    }
    std::string shownUrl() {
        MZVPage* p = page();
        return p ? p->request().url.toUtf8() : std::string();
    }
    uint64_t shownSerial() {
        MZVPage* p = page();
        return p ? p->serial : 0;
    }
    // The screen as drawn now.
    uint64_t screenHash() {
        window_->runUntilIdle(100);
        window_->sendPaint();
        const platform::Surface& s = window_->frameBuffer();
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < size_t(s.width()) * size_t(s.height()); ++i) h = (h ^ s.pixels()[i]) * 1099511628211ull;
        return h;
    }
    platform::UiWindow& window() { return *window_; }
    CancelEveryBox& boxes() { return boxes_; }

private:
    CancelEveryBox boxes_;
    MAppMainEnv env_;
    std::unique_ptr<platform::UiWindow> window_;
    std::unique_ptr<CVorlaView> view_;
};

// A row of a table: where it comes from and the command it sends.
struct Row {
    std::string where;
    int command;
};

void addMenu(std::vector<Row>* rows, const std::string& where, const MPopupMenu& menu) {
    for (int i = 0; i < menu.getCount(); ++i)
        if (const MPopupMenuItem* item = menu.getItem(i); item && item->command > 0)
            rows->push_back({where + " \"" + item->label.toUtf8() + "\"", item->command});
}

void addBar(std::vector<Row>* rows, const std::string& where, const MBtnBar& bar) {
    for (int i = 0; i < bar.count(); ++i)
        if (bar.at(i)->id > 0) rows->push_back({where + " \"" + bar.at(i)->text.toUtf8() + "\"", bar.at(i)->id});
}

// The page point of the middle of the first region that the test picks.
template <class Pick>
bool regionPoint(MZVPage* page, Pick pick, POINT* out) {
    auto guard = page->lock();
    for (MRegion* r : page->regionsRef())
        if (pick(r)) {
            out->x = r->x + std::min(r->width / 2, 10);
            out->y = r->y + r->height / 2;
            return true;
        }
    return false;
}

// What a row must be seen to do. `detail`: for a page, the start of the
// address shown; for a notice, words it says; for a menu, one of its rows;
// for a record, the record's name; empty for any.
enum class Effect { kPage, kNotice, kMenu, kRequest, kRecord, kScreen, kWindows, kClipboard, kSelection };
struct Step {
    int command;
    intptr_t argument = 0;
};
struct Expect {
    Effect effect;
    std::string detail;
    // Sent first, unwatched, so that the row has something to act on: a
    // second window to switch to, a page to go forward to, the picture
    // focused, words to find.
    std::vector<Step> before = {};
};

// Words of the walk's page, for the find rows.
const CString kPlainWords(u"Plain");

std::string describe(const Expect& e) {
    static const char* const kWords[] = {"show a page",        "give a notice",       "open a menu",
                                         "send a request",     "write a record",      "change the screen",
                                         "change the windows", "change the clipboard"};
    return std::string(kWords[int(e.effect)]) + (e.detail.empty() ? "" : " (" + e.detail + ")");
}

struct Seen {
    std::string page;  // the address of a page newly shown, else empty
    std::vector<std::string> boxes, menus;
    size_t requests = 0;
    std::set<std::string> records;
    bool screen = false, windows = false, clipboard = false, selection = false;

    static bool anyHas(const std::vector<std::string>& texts, const std::string& words) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(words) != std::string::npos; });
    }
    bool shows(const Expect& e) const {
        switch (e.effect) {
        case Effect::kPage: return !page.empty() && page.rfind(e.detail, 0) == 0;
        case Effect::kNotice: return anyHas(boxes, e.detail);
        case Effect::kMenu: return anyHas(menus, e.detail);
        case Effect::kRequest: return requests > 0;
        case Effect::kRecord: return e.detail.empty() ? !records.empty() : records.count(e.detail) > 0;
        case Effect::kScreen: return screen;
        case Effect::kWindows: return windows;
        case Effect::kClipboard: return clipboard;
        case Effect::kSelection: return selection;
        }
        return false;
    }
    std::string describe() const {
        std::string d;
        if (!page.empty()) d += " page " + page + ";";
        for (const std::string& b : boxes) d += " notice \"" + b + "\";";
        for (const std::string& m : menus) d += " menu " + m.substr(0, 60) + ";";
        if (requests) d += " " + std::to_string(requests) + " request(s);";
        for (const std::string& r : records) d += " record " + r + ";";
        if (screen) d += " screen;";
        if (windows) d += " windows;";
        if (clipboard) d += " clipboard;";
        if (selection) d += " selection;";
        return d.empty() ? " nothing" : d;
    }
};

// The requests the fixture site has answered so far.
size_t siteRequests() {
    const std::string log = vtest::fixtureSite().accessLog();
    return size_t(std::count(log.begin(), log.end(), '\n'));
}

// The service is never set up in this walk: a row that needs it must say so.
const std::string kNeedsService = "ZizidaVera service";

const std::map<int, Expect> kExpected = {
    // The pages the rows open.
    {cmd::kUrlInput, {Effect::kPage, "ext:page:"}},
    {cmd::kSearch, {Effect::kPage, "ext:page:search"}},
    {cmd::kBookmarks, {Effect::kPage, "ext:page:"}},
    {cmd::kDownloadManager, {Effect::kPage, "ext:page:"}},
    {cmd::kClipboard, {Effect::kPage, "ext:page:"}},
    {cmd::kPageInfo, {Effect::kPage, "ext:page:"}},
    {cmd::kStartPage, {Effect::kPage, ""}},
    {cmd::kBack, {Effect::kPage, ""}},
    {cmd::kForward, {Effect::kPage, "", {{cmd::kBack}}}},
    {cmd::kSavePage, {Effect::kPage, "ext:page:"}},
    {cmd::kSaveImage, {Effect::kPage, "ext:page:", {{cmd::kFocusNext}}}},
    // The questions and notices.
    {cmd::kClearHistory, {Effect::kNotice, "Clear history?"}},
    {cmd::kClearSearchHistory, {Effect::kNotice, "Clear search history?"}},
    {cmd::kClearSavedLogins, {Effect::kNotice, "Clear saved passwords?"}},
    {cmd::kClearAllRecords, {Effect::kNotice, "Clear all records?"}},
    {cmd::kAutoRefresh, {Effect::kNotice, "The refresh interval"}},
    {cmd::kImageMode, {Effect::kNotice, "Image quality is"}},
    // What only the service does says so.
    {cmd::kSendPageUrl, {Effect::kNotice, "Text messages"}},
    {cmd::kDownloadLinkFromList, {Effect::kNotice, "Download"}},
    {cmd::kSaveToService, {Effect::kNotice, kNeedsService}},
    {cmd::kCheckUpdate, {Effect::kNotice, kNeedsService}},
    {cmd::kBrowseModeZoom, {Effect::kNotice, kNeedsService}},
    {cmd::kBrowseModeAdaptive, {Effect::kNotice, kNeedsService}},
    {cmd::kImageZoom, {Effect::kNotice, kNeedsService, {{cmd::kFocusNext}}}},
    // The menus.
    {cmd::kMainMenu, {Effect::kMenu, "Open URL"}},
    {cmd::kContextMenu, {Effect::kMenu, ""}},
    {cmd::kFocusContextMenu, {Effect::kMenu, ""}},
    // A request to the site.
    {cmd::kRefresh, {Effect::kRequest, ""}},
    {cmd::kDownloadLink, {Effect::kRequest, ""}},
    // Stored settings.
    {cmd::kToggleWindowBar, {Effect::kRecord, "USET"}},
    {cmd::kToggleToolBar, {Effect::kRecord, "USET"}},
    {cmd::kTogglePenSelect, {Effect::kRecord, "USET"}},
    // The windows.
    {cmd::kAddWindow, {Effect::kWindows, ""}},
    {cmd::kNewWindow, {Effect::kWindows, ""}},
    {cmd::kBackgroundWindow, {Effect::kWindows, ""}},
    {cmd::kNextWindow, {Effect::kWindows, "", {{cmd::kAddWindow}, {cmd::kPreviousWindow}}}},
    {cmd::kNextWindowWrap, {Effect::kWindows, "", {{cmd::kAddWindow}}}},
    {cmd::kPreviousWindow, {Effect::kWindows, "", {{cmd::kAddWindow}}}},
    {cmd::kCloseWindow, {Effect::kWindows, "", {{cmd::kAddWindow}}}},
    // The clipboard.
    {cmd::kCopyScreen, {Effect::kClipboard, ""}},
    {cmd::kCopyWholePage, {Effect::kRecord, "CPD"}},
    {cmd::kCopyEdit, {Effect::kClipboard, ""}},
    {cmd::kCopyPageUrl, {Effect::kClipboard, ""}},
    {cmd::kCopyImageUrl, {Effect::kClipboard, "", {{cmd::kFocusNext}}}},
    {cmd::kCopyLink, {Effect::kClipboard, "", {{cmd::kFocusNext}, {cmd::kFocusPrevious}}}},
    {cmd::kCopySelection, {Effect::kClipboard, "", {{cmd::kSelectAllText}}}},
    {cmd::kSelectAllText, {Effect::kSelection, ""}},
    // The screen.
    {cmd::kAddBookmark, {Effect::kScreen, ""}},
    {cmd::kWindowMenu, {Effect::kScreen, ""}},
    {cmd::kFind, {Effect::kScreen, ""}},
    {cmd::kFindEntry, {Effect::kScreen, "", {{cmd::kFindEntry, intptr_t(&kPlainWords)}, {cmd::kFindNext}}}},
    {cmd::kPaste,
     {Effect::kScreen, "", {{cmd::kCopyPageUrl}, {cmd::kFocusNext}, {cmd::kFocusNext}, {cmd::kFocusNext}}}},
    // The words found are selected.
    {cmd::kFindNext, {Effect::kSelection, "", {{cmd::kFindEntry, intptr_t(&kPlainWords)}}}},
};

// A skin row, picked after another skin, redraws everything in its colours.
const std::map<int, Expect> skinRows() {
    std::map<int, Expect> rows;
    for (int id = cmd::kSkinFirst; id <= cmd::kSkinLast; ++id)
        rows[id] = {Effect::kScreen, "", {{id == cmd::kSkinFirst ? id + 1 : cmd::kSkinFirst}}};
    return rows;
}

const Expect* expectationFor(int command) {
    static const std::map<int, Expect> skins = skinRows();
    if (auto it = kExpected.find(command); it != kExpected.end()) return &it->second;
    if (auto it = skins.find(command); it != skins.end()) return &it->second;
    return nullptr;
}

// Rows whose effect this page cannot show, and why: they are walked (and
// must be answered) but not watched.
const std::map<int, const char*> kEffectElsewhere = {
    {cmd::kTopOrBottom, "the walk's page fits the screen: there is no top or bottom to go to"},
    {cmd::kSwitchOverview, "offered on the bar only over a tall page the service laid out"},
    {cmd::kPaste, "inserts into an open edit box, which the walk does not open (the edit tests paste)"},
};

}  // namespace

TEST(CommandCoverage, EveryRowOfEveryMenuBarAndKeyTableHasItsEffect) {
    VORLA_START_FIXTURE_SITE();
    const std::string address = vtest::fixtureUrl("menus.xhtml");
    Browser b(address);
    ASSERT_TRUE(b.waitFor(address)) << b.shownUrl();

    std::vector<Row> rows;
    {
        MZVPage* page = b.page();
        ASSERT_TRUE(page);
        addMenu(&rows, "main menu", *MMainMenu::buildModel(page));
        MPopupMenu windows;
        buildWindowMenu(windows, true);
        addMenu(&rows, "window menu", windows);
        const struct {
            const char* what;
            bool (*pick)(MRegion*);
        } contexts[] = {
            {"link", [](MRegion* r) { return r->getText().view().find(u"A link") != std::u16string_view::npos; }},
            {"picture", [](MRegion* r) { return dynamic_cast<MImageRegion*>(r) != nullptr; }},
            {"text field", [](MRegion* r) { return dynamic_cast<MTextInputControl*>(r->getResource()) != nullptr; }},
            {"plain text",
             [](MRegion* r) { return r->getText().view().find(u"Plain words") != std::u16string_view::npos; }},
        };
        for (const auto& c : contexts) {
            POINT at{};
            ASSERT_TRUE(regionPoint(page, c.pick, &at)) << c.what;
            MPopupMenu menu;
            showContextMenu(menu, page, &at);
            addMenu(&rows, std::string("context menu of a ") + c.what, menu);
        }
    }
    for (int i = 0; i < kSoftKeyRows; ++i)
        rows.push_back({std::string("soft-key action ") + CString(kSoftKeyLabels[i]).toUtf8(), kSoftKeyCommands[i]});
    for (int a = 0; a < MShortcutKeys::kActionCount; ++a) {
        const int command = MShortcutKeys::actionCommand(a);
        // Below the first command id an action is a key, which the window takes.
        if (command >= cmd::kEngineFirst)
            rows.push_back(
                {std::string("shortcut action ") + CString(MShortcutKeys::actionLabel(a)).toUtf8(), command});
    }
    for (int i = 0; i < 3; ++i) addBar(&rows, "tool bar " + std::to_string(i), MChrome::instance().toolBar(i));
    addBar(&rows, "find bar", MChrome::instance().findButtons());
    ASSERT_GT(rows.size(), 60u);

    // Each command once, in a fresh state: the menus page shown, no menu open.
    std::map<int, std::string> firstRow;
    for (const Row& r : rows) firstRow.emplace(r.command, r.where);
    std::vector<int> unanswered;
    MCommandHandlerChain::instance().setUnansweredHook([&](int id, intptr_t) { unanswered.push_back(id); });
    auto* store = new WatchedStore(IDataStore::global());
    IDataStore* const realStore = IDataStore::global();
    IDataStore::setGlobal(store);
    std::vector<std::string> dead, healed, idle, unnamed;
    for (const auto& [command, where] : firstRow) {
        if (b.shownUrl() != address) {
            openUrl(CString::fromUtf8(address), nullptr);
            ASSERT_TRUE(b.waitFor(address)) << "after " << where << ": " << b.shownUrl();
        }
        unanswered.clear();
        Seen seen;
        b.boxes().boxes.clear();
        b.boxes().menus.clear();
        store->take();
        const Expect* expected = expectationFor(command);
        if (expected)
            for (const Step& step : expected->before) {
                MUIApp::instance().sendCommand(step.command, step.argument, nullptr);
                b.settle();
            }
        const uint64_t serial = b.shownSerial(), screen = b.screenHash();
        const size_t requests = siteRequests();
        const int windows = MWindowList::instance().count(), current = MWindowList::instance().currentIndex();
        const CString clip = MAppContext::getClipboardText();
        // A menu that the command opens tracks the pen in a loop of its own:
        // the close waiting in the queue ends it from inside.
        MUIApp::instance().postCommand(cmd::kClosePopupMenu, 0, nullptr);
        MUIApp::instance().sendCommand(command, 0, nullptr);
        MUIApp::instance().sendCommand(cmd::kClosePopupMenu, 0, nullptr);
        b.settle();
        seen.page = b.shownSerial() != serial ? b.shownUrl() : "";
        seen.boxes = b.boxes().boxes;
        seen.menus = b.boxes().menus;
        seen.requests = siteRequests() - requests;
        seen.records = store->take();
        seen.screen = b.screenHash() != screen;
        seen.windows = MWindowList::instance().count() != windows || MWindowList::instance().currentIndex() != current;
        seen.clipboard = MAppContext::getClipboardText() != clip;
        if (MZVPage* p = b.page()) {
            CString selected;
            seen.selection = p->getText(selected, page_text::kSelection) && !selected.IsEmpty();
        }
        const std::string row = where + " (command " + std::to_string(command) + ")";
        const bool answered = std::find(unanswered.begin(), unanswered.end(), command) == unanswered.end();
        if (!answered && !kKnownUnanswered.count(command)) dead.push_back(row);
        if (answered && kKnownUnanswered.count(command)) healed.push_back(row);
        // A menu asked for within 300 ms of the last one's closing is not
        // shown: the next row waits that out, as a user's next press would.
        if (!seen.menus.empty()) {
            const uint32_t closed = platform::tickCount();
            while (platform::ticksSince(closed) < 400) b.window().runUntilIdle(50);
        }
        if (kEffectElsewhere.count(command)) continue;
        if (!expected) {
            unnamed.push_back(row + ", which did: " + seen.describe());
            continue;
        }
        const bool did = seen.shows(*expected);
        if (!did) idle.push_back(row + " should " + describe(*expected) + ", and did: " + seen.describe());
    }
    IDataStore::setGlobal(realStore);
    delete store;
    MCommandHandlerChain::instance().setUnansweredHook(nullptr);
    auto join = [](const std::vector<std::string>& lines) {
        std::string list;
        for (const std::string& l : lines) list += "\n  " + l;
        return list;
    };
    EXPECT_TRUE(dead.empty()) << "nobody answered:" << join(dead);
    EXPECT_TRUE(healed.empty()) << "answered now: take them off the known list:" << join(healed);
    EXPECT_TRUE(unnamed.empty()) << "no effect named for:" << join(unnamed);
    EXPECT_TRUE(idle.empty()) << "answered without the effect:" << join(idle);
}

TEST(CommandCoverage, TheDispatchReportsACommandNobodyAnswered) {
    std::vector<int> seen;
    MCommandHandlerChain::instance().setUnansweredHook([&](int id, intptr_t) { seen.push_back(id); });
    struct Taker : MCommandHandler {
        intptr_t handleCommand(int id, intptr_t, MZoneListener*) override { return id == cmd::kPageInfo ? 1 : -1; }
    } taker;
    MCommandHandlerChain::instance().add(&taker, true);
    MInputState input;
    dispatchCommand(input, cmd::kPageInfo, 0, nullptr);
    dispatchCommand(input, cmd::kSavePage, 0, nullptr);
    MCommandHandlerChain::instance().remove(&taker);
    MCommandHandlerChain::instance().setUnansweredHook(nullptr);
    EXPECT_EQ(seen, std::vector<int>{cmd::kSavePage});
}
