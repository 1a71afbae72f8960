// A page's question while the box's loop serves other work: the bookmarks
// page asks "Delete all bookmarks?" and, before the user answers, the page
// is rebuilt (a refresh meant for the download list, an "ext:script:reload")
// or its window goes on to another page. The box is a handler on a real UI
// thread (a headless view, as the program's), which does that work and then
// presses OK. The asking action must stay alive (the suites run under the
// sanitizers) and act only when its page is still the one shown.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/page_host_double.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "layout/zv_page.h"
#include "pages/fav_page.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "profile/favorite_store.h"
#include "shell/browser_zone.h"
#include "shell/command_handler.h"
#include "platform/command_ids.h"
#include "shell/local_page.h"
#include "shell/ui_app.h"
#include "profile/favorite_list.h"

namespace {

// The UI thread: MUIApp's messages served on a headless view.
struct Ui {
    std::unique_ptr<platform::UiWindow> window;
    std::thread thread;
    std::atomic<bool> ready{false};
    Ui() {
        thread = std::thread([this] {
            window = platform::UiWindow::createHeadless(16, 16);
            window->setHandler([](uint32_t msg, intptr_t wp, intptr_t lp) -> intptr_t {
                intptr_t r = 0;
                MUIApp::serveMessage(msg, wp, lp, &r);
                return r;
            });
            MUIApp::instance().setMainView(window.get());
            ready = true;
            window->run();
        });
        while (!ready) platform::sleepMs(1);
    }
    ~Ui() {
        window->quit(0);
        thread.join();
        MUIApp::instance().setMainView(nullptr);
    }
};

// The box: runs what the loop would serve meanwhile, then presses its
// first button (OK, Yes).
struct Box : MCommandHandler {
    std::function<void()> meanwhile;
    int asked = 0;
    intptr_t handleCommand(int id, intptr_t, MZoneListener*) override {
        if (id != cmd::kChoiceBox) return -1;
        ++asked;
        if (meanwhile) meanwhile();
        return 0;
    }
};

// The window showing the page, as the window list's current one.
struct ShownIn : MBrowserZone {
    MZVPage* page = nullptr;
    MZVPage* currentPage() override { return page; }
};

struct PageQuestion : ::testing::Test {
    vtest::TempDir temp{"vorla-page-question"};
    vtest::ScopedRecordStore profile{temp.path()};
    RecordingPageHost host;
    Box box;
    ShownIn window;
    void SetUp() override {
        ASSERT_TRUE(profile.open());
        MCommandHandlerChain::instance().add(&box, true);
        MBrowserZone::setCurrent(&window);
    }
    void TearDown() override {
        MBrowserZone::setCurrent(nullptr);
        MCommandHandlerChain::instance().remove(&box);
    }
    // Three bookmarks stored, and the page that lists them.
    MZVPage* openBookmarks() {
        MFavoriteList list;
        for (const char* name : {"a", "b", "c"}) {
            MFavoriteRecord r;
            r.name = CString::fromUtf8(name);
            r.url = CString::fromUtf8(std::string("http://x.test/") + name);
            list.add(r);
        }
        MFavoriteStore::saveFavoritesX(list);
        EXPECT_EQ(MLocalPageHandler().handleUrl(CString(u"ext:page:fav2"), &host), 1);
        window.page = host.latest();
        host.current = window.page;
        return window.page;
    }
    static int stored() {
        MFavoriteList list;
        MFavoriteStore::loadFavorites(list);
        return list.count();
    }
};

}  // namespace

TEST_F(PageQuestion, DeleteAllActsOnlyWhileItsPageIsShownAsItWas) {
    Ui ui;
    MZVPage* other = nullptr;
    struct Case {
        const char* name;
        std::function<void(MZVPage*)> meanwhile;
        int left;
    };
    const Case cases[] = {
        {"nothing else happens", nullptr, 0},
        // A word that only starts like the reload word is another page's.
        {"the download list's refresh",
         [&](MZVPage* page) { page->getScriptAction()->doAction(CString(u"ext:script:reloadlist"), &host); }, 0},
        {"the page rebuilt",
         [&](MZVPage* page) { page->getScriptAction()->doAction(CString(u"ext:script:reload"), &host); }, 3},
        {"the window on another page", [&](MZVPage*) { window.page = other; }, 3},
    };
    ASSERT_EQ(MLocalPageHandler().handleUrl(CString(u"ext:page:help"), &host), 1);
    other = host.latest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MZVPage* page = openBookmarks();
        ASSERT_TRUE(page);
        box.meanwhile = c.meanwhile ? std::function<void()>([&] { c.meanwhile(page); }) : nullptr;
        const int asked = box.asked;
        EXPECT_EQ(page->getScriptAction()->doAction(CString(u"ext:script:delall"), &host), 1);
        EXPECT_EQ(box.asked, asked + 1);
        EXPECT_EQ(stored(), c.left);
    }
}
