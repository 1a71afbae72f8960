// Stored pages: entries of the server parameter store written by protoc
// (tests/peers/stored_page.py) and opened by key with no network: the
// markup is typeset, the container's pictures go where the markup names
// them, an included page joins the page being built, and a missing key or
// empty markup gives no page.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>

#include "common/temp_dir.h"
#include "common/peers.h"
#include "document/client_action.h"
#include "document/loader_factory.h"
#include "document/local_bean.h"
#include "document/markup_loader.h"
#include "document/server_page_loader.h"
#include "layout/region.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "loader_test_util.h"
#include "net/server_param_store.h"
#include "net/service_context.h"
#include "render/image.h"
#include "support/dictionary.h"
#include "support/log.h"

namespace {

// Writes the generator's entry CASE as the store's file KEY.
bool writeEntry(const vtest::TempDir& store, const std::string& gencase, const std::string& key) {
    const std::string cmd = "/usr/bin/python3 " VORLA_SOURCE_DIR "/tests/peers/stored_page.py " + gencase + " '" +
                            store.file(key) + "' > /dev/null";
    return std::system(cmd.c_str()) == 0;
}

struct StoredPageTest : ::testing::Test {
    vtest::TestApp app;
    vtest::TempDir store{"stored"};
    void SetUp() override {
        MServerParamStore::instance().open(CString::fromUtf8(store.path()));
        ASSERT_TRUE(writeEntry(store, "logo", "lp_logo"));
        ASSERT_TRUE(writeEntry(store, "include", "lp_include"));
        ASSERT_TRUE(writeEntry(store, "empty", "lp_empty"));
        ASSERT_TRUE(writeEntry(store, "wide", "lp_wide"));
    }
    void TearDown() override { MServerParamStore::instance().open(CString()); }

    static std::vector<MImageRegion*> images(MZVPage* page) {
        std::vector<MImageRegion*> out;
        auto g = page->lock();
        for (MRegion* r : page->regionsRef())
            if (r->getKind() == REGION_IMAGE) out.push_back(static_cast<MImageRegion*>(r));
        return out;
    }
};

TEST_F(StoredPageTest, StoredPageShowsItsTextAndTheContainersPicture) {
    const int before = MZVPage::livePages();
    MZVPage* page = MCDXHTMLPageLoader::loadStoredPageByKey(CString(u"ext:lp:lp_logo"), nullptr, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(MZVPage::livePages(), before + 1);
    CString text;
    page->getText(text, page_text::kWholePage);
    EXPECT_NE(text.toUtf8().find("Stored page text"), std::string::npos) << text.toUtf8();
    EXPECT_NE(text.toUtf8().find("After the logo"), std::string::npos);
    EXPECT_EQ(page->getAddress(), CString(u"ext:lp:lp_logo"));
    EXPECT_EQ(page->title, CString(u"Stored"));
    // The logo came from the container at its own size; the picture the
    // container lacks stays empty (nothing was fetched).
    std::vector<MImageRegion*> imgs = images(page);
    ASSERT_EQ(imgs.size(), 2u);
    ASSERT_TRUE(imgs[0]->image());
    int w = 0, h = 0;
    imgs[0]->image()->getSize(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(imgs[0]->width, 40);
    EXPECT_FALSE(imgs[1]->image());
    page->release();
    EXPECT_EQ(MZVPage::livePages(), before);
}

TEST_F(StoredPageTest, IncludedPageJoinsThePageBeingBuilt) {
    auto* host = new MZVPage(RECT{0, 0, 240, 320});
    const int before = MZVPage::livePages();
    {
        auto ts = newTypeSet(host);
        ts->appendText(CString(u"Host text"));
        ts->addParagraph();
        MZVPage* got = MCDXHTMLPageLoader::loadStoredPageByKey(CString(u"lp_include"), nullptr, ts.get());
        EXPECT_EQ(got, host);
        EXPECT_EQ(MZVPage::livePages(), before);  // no second page object
        ts->appendText(CString(u"Host tail"));
        ts->finishPage();
    }
    host->layoutHeight(true);
    CString text;
    host->getText(text, page_text::kWholePage);
    const std::string t = text.toUtf8();
    const size_t a = t.find("Host text"), b = t.find("Included line one"), c = t.find("Included line two"),
                 d = t.find("Host tail");
    ASSERT_NE(a, std::string::npos) << t;
    ASSERT_NE(b, std::string::npos) << t;
    ASSERT_NE(c, std::string::npos) << t;
    ASSERT_NE(d, std::string::npos) << t;
    EXPECT_TRUE(a < b && b < c && c < d) << t;
    EXPECT_EQ(host->getAddress(), CString());  // the host keeps its own address
    host->release();
}

TEST_F(StoredPageTest, MissingKeysAndEmptyMarkupGiveNoPage) {
    const int before = MZVPage::livePages();
    struct Case {
        const char16_t* url;
    } cases[] = {{u"ext:lp:nothing"}, {u"ext:lp:lp_empty"}, {u"ext:lp:../lp_logo"}, {u"ext:lp:"}};
    for (const Case& c : cases) {
        EXPECT_EQ(MCDXHTMLPageLoader::loadStoredPageByKey(CString(c.url), nullptr, nullptr), nullptr)
            << CString(c.url).toUtf8();
        EXPECT_EQ(MZVPage::livePages(), before);
    }
}

TEST_F(StoredPageTest, KeysOfAddresses) {
    EXPECT_EQ(MCDXHTMLPageLoader::keyOf(CString(u"ext:lp:abc")), CString(u"abc"));
    EXPECT_EQ(MCDXHTMLPageLoader::keyOf(CString(u"abc")), CString(u"abc"));
    EXPECT_EQ(MCDXHTMLPageLoader::keyOf(CString(u"ext:lp:file://d1.w")), CString(u"d1.w"));
}

// The client actions' hook: a container entry rebuilds a page in place, a
// rendered-page stream entry fills a server page.
TEST_F(StoredPageTest, ClientActionHookRebuildsPagesFromTheStore) {
    registerStoredPages();
    IServerPages* pages = IServerPages::instance();
    ASSERT_NE(pages, nullptr);

    auto* page = new MZVPage(RECT{0, 0, 240, 320});
    auto action = std::make_shared<MCDXHTMLScriptAction>(page);
    MCDXHTMLScriptAction* raw = action.get();
    page->setScriptAction(action);
    EXPECT_TRUE(raw->runAction(CString(u"ext:lp:lp_include")));
    EXPECT_EQ(page->request().url, CString(u"ext:lp:lp_include"));
    CString text;
    page->getText(text, page_text::kWholePage);
    EXPECT_NE(text.toUtf8().find("Included line two"), std::string::npos) << text.toUtf8();
    EXPECT_EQ(raw->childCount(), 1);  // the deck action joined the page's action
    EXPECT_FALSE(raw->runAction(CString(u"ext:lp:nothing")));
    page->release();

    auto* server = new MZVPage(RECT{0, 0, 240, 320});
    auto client = std::make_shared<MClientActionScriptEx>(server);
    server->setScriptAction(client);
    EXPECT_TRUE(client->runAction(CString(u"ext:lp:lp_wide")));
    EXPECT_TRUE(server->fixedLayout);
    EXPECT_TRUE(server->serverFormat);
    EXPECT_EQ(server->contentWidth, 720);
    server->getText(text, page_text::kWholePage);
    EXPECT_NE(text.toUtf8().find("Wide right"), std::string::npos) << text.toUtf8();
    server->release();
    IServerPages::registerService(nullptr);
}

// The application context's dictionary, for what a loader keeps by name.
struct KeepingContext : IAppContext {
    MDictionary kept;
    KeepingContext() { IAppContext::registerContext(this); }
    ~KeepingContext() override { IAppContext::registerContext(nullptr); }
    MDictionary* dictionary() override { return &kept; }
};

// A markup page through the direct job, with the given source text.
MZVPage* loadWithSource(vtest::PageSink& sink, const std::string& path, const CString& source) {
    MPageRequest req;
    req.url = CString::fromUtf8("file://" + path);
    req.sourceText = source.IsEmpty() ? CString() : source + req.url;
    req.fetchMode = 2;
    vtest::runDirectJob(sink, req);
    return sink.pages.empty() ? nullptr : sink.pages[0];
}

TEST_F(StoredPageTest, APageOpenedFromAStoredListShowsTheListAboveItAndIsKeptUnderTheListsName) {
    KeepingContext context;
    registerMarkupLoader();
    struct Unregister {
        ~Unregister() { MPageLoaderFactory::registerMaker(MPageLoaderFactory::kMarkup, nullptr); }
    } unregister;
    vtest::TempDir site{"asb"};
    vtest::writeFile(site.file("p.html"), "<html><body><p>Own words</p></body></html>");

    vtest::PageSink sink;
    MZVPage* page = loadWithSource(sink, site.file("p.html"), CString(u"ext:asb:lp_include:"));
    ASSERT_NE(page, nullptr);
    const std::string text = sink.text().toUtf8();
    const size_t list = text.find("Included line one"), own = text.find("Own words");
    ASSERT_NE(list, std::string::npos) << text;
    ASSERT_NE(own, std::string::npos) << text;
    EXPECT_LT(list, own);
    // Kept under the list's name, with a reference of the dictionary's own.
    ASSERT_EQ(context.kept.size(), 1);
    tovalib::MRefData* kept = context.kept.find(CString(u"lp_include"));
    EXPECT_EQ(kept, static_cast<tovalib::MRefData*>(page));
    if (kept) kept->release();

    // Any other source, or none, shows no list and keeps nothing.
    for (const char16_t* source : {u"ext:as:lp_include:", u""}) {
        vtest::PageSink other;
        ASSERT_NE(loadWithSource(other, site.file("p.html"), CString(source)), nullptr);
        EXPECT_EQ(other.text().toUtf8().find("Included line one"), std::string::npos);
    }
    EXPECT_EQ(context.kept.size(), 1);
    context.kept.removeAll();
}

}  // namespace
