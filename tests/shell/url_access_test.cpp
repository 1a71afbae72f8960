// The door table: whose page a page counts as (originOf), and what each
// standing may open (mayOpen). Every door is listed with what each standing
// gets, so a door that opens one step wider than this table fails a case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "layout/zv_page.h"
#include "pages/init_page.h"
#include "pages/start_page.h"
#include "shell/browser_zone.h"
#include "shell/url_access.h"

namespace {

struct PageWindow : MBrowserZone {
    MZVPage* page = nullptr;
    MZVPage* currentPage() override { return page; }
};

// A page as a load leaves it: the address asked for, the one the answer
// named, and how it was fetched.
struct Page {
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    Page(const std::string& url, int mode, const std::string& finalUrl = "") {
        page->request().url = CString::fromUtf8(url);
        page->request().finalUrl = CString::fromUtf8(finalUrl);
        page->request().fetchMode = mode;
    }
    ~Page() { page->release(); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
};

const char* name(UrlOrigin o) {
    switch (o) {
    case UrlOrigin::kUser: return "user";
    case UrlOrigin::kInternal: return "internal";
    case UrlOrigin::kService: return "service";
    case UrlOrigin::kWeb: return "web";
    }
    return "?";
}

struct UrlAccessTable : ::testing::Test {
    vtest::TempDir dir{"vorla-doors"};
    std::string start, check;
    void SetUp() override {
        start = dir.file("start.html");
        check = dir.file("e.html");
        vtest::writeFile(start, "<html><body>Start</body></html>");
        vtest::writeFile(check, "<html><body>Check</body></html>");
        MStartPageTags::setStartPageFile(start);
        MInitPage::setInitFile(check);
    }
    void TearDown() override {
        MStartPageTags::setStartPageFile(std::string());
        MInitPage::setInitFile(std::string());
    }
};

}  // namespace

TEST_F(UrlAccessTable, APageCountsAsWhoeverAskedForItNeverAsTheAddressAnAnswerNamed) {
    const std::string startUrl = "file://" + start, checkUrl = "file://" + check;
    const struct {
        const char* what;
        std::string url;
        int mode;
        std::string finalUrl;
        UrlOrigin origin;
    } cases[] = {
        {"a web page", "http://a.test/p.xhtml", 2, "http://a.test/p.xhtml", UrlOrigin::kWeb},
        {"a web page, mode unset", "https://a.test/", 0, "", UrlOrigin::kWeb},
        {"a web page after no service", "http://a.test/", 4, "http://a.test/", UrlOrigin::kWeb},
        {"a file the user opened", "file:///tmp/x.html", 2, "file:///tmp/x.html", UrlOrigin::kWeb},
        {"a service page", "http://a.test/", 1, "http://a.test/final", UrlOrigin::kService},
        {"a service page with the site's cookies", "http://a.test/", 3, "", UrlOrigin::kService},
        {"a stored service page", "ext:lp:lp_favor", 2, "", UrlOrigin::kService},
        {"an internal page", "ext:page:help", 0, "", UrlOrigin::kInternal},
        {"the start page file", startUrl, 2, startUrl, UrlOrigin::kInternal},
        {"the start page file, at a fragment", startUrl + "#top", 2, startUrl, UrlOrigin::kInternal},
        {"the check page file", checkUrl, 2, checkUrl, UrlOrigin::kInternal},
        // An answer names the start page: the service's head record, a
        // redirect, or a service hand-over to the direct road.
        {"a service answer naming the start page", "http://evil.test/", 1, startUrl, UrlOrigin::kService},
        {"a service answer naming the check page", "http://evil.test/", 1, checkUrl, UrlOrigin::kService},
        {"a service page asked as the start file", startUrl, 1, startUrl, UrlOrigin::kService},
        {"a redirect to the start page", "http://evil.test/", 2, startUrl, UrlOrigin::kWeb},
        {"a file redirected to the start page", "file:///tmp/x.html", 2, startUrl, UrlOrigin::kWeb},
        {"the start file answered from elsewhere", startUrl, 2, "http://evil.test/", UrlOrigin::kWeb},
        {"a neighbour of the start file", startUrl + ".x", 2, startUrl + ".x", UrlOrigin::kWeb},
    };
    for (const auto& c : cases) {
        const Page p(c.url, c.mode, c.finalUrl);
        EXPECT_STREQ(name(UrlAccess::originOf(p.page)), name(c.origin)) << c.what;
    }
    // What the user types or a bookmark opens comes from no page.
    EXPECT_EQ(UrlAccess::originOf(nullptr), UrlOrigin::kUser);
}

// Every door, with what a service page and a web page may do through it,
// each asking on a window that shows a page of its own kind. The user and
// the program's own pages (a typed address, a bookmark, the start page)
// open everything.
TEST_F(UrlAccessTable, EachDoorOpensForWhomItShouldAndNoOneElse) {
    enum Who { kNone, kServiceOnly, kBoth };
    const struct {
        const char* url;
        Who who;
    } doors[] = {
        // Links and forms, to web addresses only.
        {"http://a.test/", kBoth},
        {"https://a.test/", kBoth},
        {"#part", kBoth},
        {"ext:go:go:http://a.test/", kBoth},
        {"ext:go:local:https://a.test/", kBoth},
        {"ext:e:http://a.test/", kBoth},
        {"ext:a:http://a.test/", kBoth},
        {"ext:bo:http://a.test/", kBoth},
        {"ext:wo:http://a.test/", kBoth},
        {"tel:5550100", kBoth},
        {"sms:5550100", kBoth},
        {"wtai://wp/mc;5550100", kBoth},
        {"file:///etc/passwd", kNone},
        {"ext:go:go:file:///etc/passwd", kNone},
        {"ext:a:ext:page:sysset", kNone},
        {"ext:e:file:///etc/passwd", kNone},
        {"ext:bo:ext:page:favman", kNone},
        {"ext:wo:ext:lp:lp_favor", kNone},
        {"ext:go:go:javascript:alert(1)", kNone},
        {"ftp://a.test/", kNone},
        {"http://a.test/?ext:zv_dw:x|http://a.test/f", kNone},
        // History and the start page.
        {"ext:back", kBoth},
        {"ext:forward", kBoth},
        {"ext:refresh", kBoth},
        {"ext:stop", kBoth},
        {"ext:startpage", kBoth},
        {"ext:backup", kNone},
        {"ext:startpages", kNone},
        // Behind a question of their own.
        {"ext:tel/5550100", kBoth},
        {"ext:sms/hello|5550100|", kBoth},
        {"ext:down:add:f.txt|http://a.test/f.txt", kBoth},
        {"ext:zv:vazuzo:/tmp/v.3gp", kBoth},
        {"ext:back_to_app", kBoth},
        {"ext:dlg:yesno:?msg=Sure", kBoth},
        {"ext:search:words", kBoth},
        // The service's own words.
        {"ext:as:news:http://a.test/", kServiceOnly},
        {"ext:es:news:http://a.test/", kServiceOnly},
        {"ext:asb:news:http://a.test/", kServiceOnly},
        {"ext:zv_dw:http://a.test/f|f", kServiceOnly},
        {"ext:zv:querry", kServiceOnly},
        {"ext:sercmd:delck:notip", kServiceOnly},
        {"ext:lp:lp_favor", kServiceOnly},
        {"ext:cmd:msgbox:Hello", kServiceOnly},
        {"ext:page:help", kServiceOnly},
        {"ext:page:sysset", kServiceOnly},
        {"ext:page:favman", kServiceOnly},
        {"ext:login", kServiceOnly},
        {"ext:logout", kServiceOnly},
        {"ext:recomm", kServiceOnly},
        {"ext:friend", kServiceOnly},
        {"ext:help", kServiceOnly},
        {"ext:bookmark", kServiceOnly},
        {"ext:show_nav:1", kServiceOnly},
        // The user's and the program's only.
        {"ext:page:downplugin:?url=http://a.test/p.jar", kNone},
        {"ext:cmd:upfav", kNone},
        {"ext:cmd:search:words", kNone},
        {"ext:file:open:1", kNone},
        {"ext:down:newdown", kNone},
        {"ext:down:detail:?hashkey=1", kNone},
        {"ext:quit", kNone},
        {"ext:close_window", kNone},
        {"ext:upload_favo", kNone},
        {"ext:pageinfo", kNone},
        {"ext:url_input", kNone},
        {"ext:shortcut_key", kNone},
        {"ext:testserver:1", kNone},
        {"ext:unknown", kNone},
        // A page's own tasks, fields and sections, on its own page.
        {"ext:script:card1:task1", kBoth},
        {"ext:set:text:name:value", kBoth},
        {"ext:div:d1:show", kBoth},
    };
    const Page web("http://a.test/", 2, "http://a.test/");
    const Page service("http://a.test/", 1, "file://" + start);
    const Page internal("file://" + start, 2, "file://" + start);
    PageWindow window;
    for (const auto& d : doors) {
        const CString url = CString::fromUtf8(d.url);
        for (const Page* own : {&web, &service, &internal}) {
            window.page = own->page;
            EXPECT_TRUE(UrlAccess::mayOpen(UrlOrigin::kUser, url, &window)) << d.url;
            EXPECT_TRUE(UrlAccess::mayOpen(UrlOrigin::kInternal, url, &window)) << d.url;
        }
        window.page = service.page;
        EXPECT_EQ(UrlAccess::mayOpen(UrlOrigin::kService, url, &window), d.who != kNone) << "service: " << d.url;
        window.page = web.page;
        EXPECT_EQ(UrlAccess::mayOpen(UrlOrigin::kWeb, url, &window), d.who == kBoth) << "web: " << d.url;
    }

    // A page's words never act on a page of another standing (the one a list
    // opened before them, the start page, a service page).
    for (const char* own : {"ext:script:saveas:/tmp/x", "ext:set:check:clearhis:true", "ext:div:d1:show"}) {
        const CString url = CString::fromUtf8(own);
        const struct {
            UrlOrigin asker;
            const Page* shown;
        } others[] = {{UrlOrigin::kService, &internal},
                      {UrlOrigin::kService, &web},
                      {UrlOrigin::kWeb, &internal},
                      {UrlOrigin::kWeb, &service}};
        for (const auto& o : others) {
            window.page = o.shown->page;
            EXPECT_FALSE(UrlAccess::mayOpen(o.asker, url, &window)) << name(o.asker) << " " << own;
        }
        window.page = nullptr;
        EXPECT_FALSE(UrlAccess::mayOpen(UrlOrigin::kService, url, &window)) << own;
    }
    // A local file only from a local file the user opened, never from a page
    // whose answer named a file.
    const Page file("file:///tmp/x.html", 2, "file:///tmp/x.html");
    window.page = file.page;
    EXPECT_TRUE(UrlAccess::mayOpen(UrlOrigin::kWeb, CString(u"file:///tmp/y.html"), &window));
    const Page serviceFile("http://evil.test/", 1, "file:///tmp/x.html");
    window.page = serviceFile.page;
    EXPECT_FALSE(UrlAccess::mayOpen(UrlOrigin::kService, CString(u"file:///tmp/y.html"), &window));
    const Page redirected("http://evil.test/", 2, "file:///tmp/x.html");
    window.page = redirected.page;
    EXPECT_FALSE(UrlAccess::mayOpen(UrlOrigin::kWeb, CString(u"file:///tmp/y.html"), &window));
    // A list is judged piece by piece; its first refused piece is named.
    window.page = service.page;
    EXPECT_EQ(UrlAccess::firstRefused(UrlOrigin::kService, CString(u"ext:>>ext:page:help>>ext:quit"), &window),
              CString(u"ext:quit"));
    window.page = web.page;
    EXPECT_EQ(UrlAccess::firstRefused(UrlOrigin::kWeb, CString(u"ext:>>http://a.test/>>ext:page:favman"), &window),
              CString(u"ext:page:favman"));
}
