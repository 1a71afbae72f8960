// Every command that a user can pick reaches a handler that answers it: the
// rows of the main menu, the context menus of a link, a picture, a text
// field and plain text, the window menu, the soft-key actions, the shortcut
// actions and the tool bars are read from their own tables, each command is
// dispatched with a page on screen, and the dispatch's report of a command
// nobody answered fails the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "layout/popup_menu.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/command_ids.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "render/button_bar.h"
#include "shell/app_env.h"
#include "shell/browser_zone.h"
#include "shell/chrome.h"
#include "shell/command_handler.h"
#include "shell/menus.h"
#include "profile/shortcut_keys.h"
#include "shell/ui_app.h"
#include "shell/vorla_view.h"
#include "view/soft_key_bars.h"

namespace {

// Commands that a menu offers and that no handler answers yet. Each one
// listed here is a dead road for the user; the list only shrinks.
const std::set<int> kKnownUnanswered = {};

// A box asks nothing of this walk: every question is answered with its last
// button (Cancel, No), so that nothing is cleared or left open.
struct CancelEveryBox : MCommandHandler {
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener*) override {
        if (id != cmd::kChoiceBox || !argument) return -1;
        return reinterpret_cast<const MChoiceBox*>(argument)->count - 1;
    }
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

}  // namespace

TEST(CommandCoverage, EveryRowOfEveryMenuBarAndKeyTableIsAnswered) {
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
    std::vector<std::string> dead, healed;
    for (const auto& [command, where] : firstRow) {
        if (b.shownUrl() != address) {
            openUrl(CString::fromUtf8(address), nullptr);
            ASSERT_TRUE(b.waitFor(address)) << "after " << where << ": " << b.shownUrl();
        }
        unanswered.clear();
        // A menu that the command opens tracks the pen in a loop of its own:
        // the close waiting in the queue ends it from inside.
        MUIApp::instance().postCommand(cmd::kClosePopupMenu, 0, nullptr);
        MUIApp::instance().sendCommand(command, 0, nullptr);
        MUIApp::instance().sendCommand(cmd::kClosePopupMenu, 0, nullptr);
        b.settle();
        const bool answered = std::find(unanswered.begin(), unanswered.end(), command) == unanswered.end();
        if (!answered && !kKnownUnanswered.count(command))
            dead.push_back(where + " (command " + std::to_string(command) + ")");
        if (answered && kKnownUnanswered.count(command))
            healed.push_back(where + " (command " + std::to_string(command) + ")");
    }
    MCommandHandlerChain::instance().setUnansweredHook(nullptr);
    std::string list;
    for (const std::string& d : dead) list += "\n  " + d;
    EXPECT_TRUE(dead.empty()) << "nobody answered:" << list;
    list.clear();
    for (const std::string& h : healed) list += "\n  " + h;
    EXPECT_TRUE(healed.empty()) << "answered now: take them off the known list:" << list;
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
