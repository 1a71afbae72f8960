// What the application context starts, end to end: the real program,
// headless, on a profile whose server parameter store lists a site of the
// service double's resource server. Twenty seconds after start the store's
// first tick runs the resource update: the double checks and records the
// request and pushes a search engine list. The next start takes the engine
// the settings chose from that list, and a "ext:search:" link on a page of a
// loopback peer opens the engine's address with the words in place of its
// "%s" (the rest of the address, '%' included, as the service wrote it),
// and the start page's search box shows the engine's icon.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/app_run.h"
#include "common/scoped_env.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "net/protoc.h"

namespace {

std::string xhtml(const std::string& title, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
           title + "</title></head><body>" + body + "</body></html>";
}

// A resource record (the store's file, and an item of the double's answer),
// in protobuf text form, whose data is the given message.
std::string recordText(const std::string& code, const std::string& type, const std::string& text) {
    return "res_code: \"" + code +
           "\" sum_info: \"v1\" recycle: 1800 save_flag: 1 zip_flag: 0 enc_flag: 0 msg_type: \"" + type +
           "\" res_data: \"" + vtest::protoTextBytes(vtest::protocEncode(type, text)) + "\"";
}

const char kStore[] = "profile/root/Program Files/vorla/CDDATA/";

// A 16 x 16 PNG of pure red, written by Python's zlib and struct.
std::string redPng() {
    const std::string hex = vtest::commandOutput(
        "python3 -c 'import zlib,struct,sys\n"
        "c=lambda t,d: struct.pack(\">I\",len(d))+t+d+struct.pack(\">I\",zlib.crc32(t+d))\n"
        "raw=b\"\".join(b\"\\0\"+b\"\\xff\\0\\0\"*16 for _ in range(16))\n"
        "sys.stdout.write((b\"\\x89PNG\\r\\n\\x1a\\n\"+c(b\"IHDR\",struct.pack(\">IIBBBBB\",16,16,8,2,0,0,0))"
        "+c(b\"IDAT\",zlib.compress(raw))+c(b\"IEND\",b\"\")).hex())'");
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

int redIn(const platform::Surface& s, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += (s.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    return n;
}

int asked(const vtest::ScriptPeer& peer, const std::string& prefix) {
    int n = 0;
    for (const auto& r : peer.received()) n += r.target.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

TEST(ContextStartE2E, TheUpdateRunBringsTheSearchEngineThatASearchLinkOpens) {
    static vtest::ServicePeer service;
    VORLA_START_PEER(service);
    static vtest::ScriptPeer site;
    VORLA_START_PEER(site);
    site.setCanned("start.xhtml", xhtml("Start", "<p><a href=\"ext:search:red fox\">Search the web</a></p>"));
    site.setCanned("found.xhtml", xhtml("Found", "<p>Results from the engine</p>"));
    const std::string engines = "items { lkname: \"Peer\" lkurl: \"" + site.url("/page/found.xhtml?q=%s&x=%41") +
                                "\" lkdata: \"" + vtest::protoTextBytes(redPng()) + "\" }";
    service.setCanned("res_portal", "items { " + recordText("sl_start_search", "MPBLinkList", engines) + " }");

    // The store of an earlier run: one site, never updated, so due at once.
    vtest::AppOptions first;
    first.files = {{std::string(kStore) + "sl_zv_param",
                    vtest::protocEncode("MPBResState",
                                        recordText("sl_zv_param", "MPBUsList",
                                                   "items { us_name: \"portal\" us_url: \"" +
                                                       service.url("/res/portal") + "\" recycle: 3600 lasup: 0 }"))}};
    // Before the update there is no engine: the link does nothing. The
    // update comes 20 s after start, here five times sooner.
    const vtest::AppRun before = [&] {
        vtest::ScopedEnv sooner("VORLA_TIMER_SCALE", "5");
        return vtest::runApp(site.url("/page/start.xhtml"), "key Down\nkey Enter\ndump-text early.txt\nwait 10000\n",
                             first);
    }();
    ASSERT_EQ(before.status, 0) << before.errors;
    EXPECT_EQ(vtest::readFile(before.file("early.txt")), "Search the web\n");
    EXPECT_EQ(asked(site, "/page/found.xhtml"), 0);

    // The double received one resource request for the site, whole and
    // scrambled as the protocol says, and the pushed list is in the store.
    std::vector<vtest::ServicePeer::Record> records;
    for (const auto& r : service.records())
        if (r.get("site") == "portal") records.push_back(r);
    ASSERT_EQ(records.size(), 1u) << before.errors << before.dir->path();
    EXPECT_TRUE(records[0].ok) << records[0].error;
    EXPECT_EQ(records[0].get("mobile.width"), "240");
    EXPECT_EQ(records[0].get("mobile.height"), "320");
    EXPECT_TRUE(std::filesystem::exists(before.file(std::string(kStore) + "sl_start_search")));

    // The next start: the search link opens the engine in a new window.
    vtest::AppOptions again;
    again.profile = before.file("profile");
    const vtest::AppRun after = vtest::runApp(site.url("/page/start.xhtml"), "key Down\nkey Enter\n", again);
    ASSERT_EQ(after.status, 0) << after.errors;
    EXPECT_EQ(asked(site, "/page/found.xhtml?q=red%20fox&x=%41"), 1);
    EXPECT_EQ(asked(site, "/page/found.xhtml"), 1);
    EXPECT_EQ(after.text, "Results from the engine\n");
    const platform::SurfacePtr shot = after.png();
    ASSERT_TRUE(shot);
    // Two windows: their tabs take the top 24 rows and the page starts
    // under them, one line of text.
    EXPECT_GT(vtest::inkIn(*shot, 0, 24, 200, 40), 20);
    EXPECT_EQ(vtest::inkIn(*shot, 0, 48, vtest::kPageRight, vtest::kPageBottom), 0);
    EXPECT_EQ(redIn(*shot, 0, 0, shot->width(), shot->height()), 0);

    // The start page's search box shows the engine's own icon (its image
    // bytes in the pushed list: a red square).
    const vtest::AppRun start = vtest::runApp("", "", again);
    ASSERT_EQ(start.status, 0) << start.errors;
    EXPECT_EQ(start.text.rfind("Search\n", 0), 0u) << start.text;
    const platform::SurfacePtr page = start.png();
    ASSERT_TRUE(page);
    EXPECT_GT(redIn(*page, 8, 20, 60, 48), 200);
    EXPECT_EQ(redIn(*page, 0, 48, page->width(), page->height()), 0);
}

// "ext:zv:querry" (what the start-up check and the side bar open) runs the
// resource update at once rather than at the store's first tick, twenty
// seconds after start: the double gets the request within seconds, and the
// search page then lists the pushed engine with its icon.
TEST(ContextStartE2E, AskingForTheParametersUpdatesAtOnceAndTheSearchPageShowsTheEngine) {
    static vtest::ServicePeer service;
    VORLA_START_PEER(service);
    static vtest::ScriptPeer site;
    VORLA_START_PEER(site);
    const std::string engines = "items { lkname: \"Red engine\" lkurl: \"" + site.url("/page/found.xhtml?q=%s") +
                                "\" lkdata: \"" + vtest::protoTextBytes(redPng()) + "\" }";
    service.setCanned("res_soon", "items { " + recordText("sl_start_search", "MPBLinkList", engines) + " }");
    vtest::AppOptions o;
    o.files = {
        {std::string(kStore) + "sl_zv_param",
         vtest::protocEncode("MPBResState", recordText("sl_zv_param", "MPBUsList",
                                                       "items { us_name: \"soon\" us_url: \"" +
                                                           service.url("/res/soon") + "\" recycle: 3600 lasup: 0 }"))}};
    const auto begin = std::filesystem::file_time_type::clock::now();
    // Then the start page's search box (focused) and Enter: the search page.
    const vtest::AppRun r = vtest::runApp(
        "",
        vtest::typedAddress("ext:zv:querry") + "wait 5000\nkey Enter\nscreenshot search.png\ndump-text search.txt\n",
        o);
    ASSERT_EQ(r.status, 0) << r.errors;
    int asked = 0;
    for (const auto& rec : service.records()) asked += rec.get("site") == "soon";
    EXPECT_EQ(asked, 1);
    // The double got the request before the store's first tick could come:
    // the time its record was written, not the whole run's, which a loaded
    // machine stretches.
    std::filesystem::file_time_type at{};
    for (const auto& e : std::filesystem::directory_iterator(service.dir())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("rec-", 0) == 0 && name.find(".tmp") == std::string::npos &&
            vtest::readFile(e.path().string()).find("site\tsoon\n") != std::string::npos)
            at = e.last_write_time();
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(at - begin).count(), 19);
    EXPECT_GE(at, begin);
    const std::string text = vtest::readFile(r.file("search.txt"));
    EXPECT_NE(text.find("Red engine"), std::string::npos) << text;
    const platform::SurfacePtr page = r.png("search.png");
    ASSERT_TRUE(page);
    EXPECT_GT(redIn(*page, 0, 0, page->width(), page->height()), 200);
}

// A stored service page that asks for the download search block: its
// "Search more resources" row shows the icon of the block's engine list
// ("sl_down_search"), and choosing it opens the search page over that list,
// the engine's icon beside its name.
TEST(ContextStartE2E, TheSearchBlockShowsItsEnginesIconAndLeadsToItsSearchPage) {
    static vtest::ScriptPeer site;
    VORLA_START_PEER(site);
    const std::string engines = "items { lkname: \"Red engine\" lkurl: \"" + site.url("/page/found.xhtml?q=%s") +
                                "\" lkdata: \"" + vtest::protoTextBytes(redPng()) + "\" }";
    const std::string markup =
        "<html><head><title>Downloads</title></head><body><p>Find files</p>"
        "<zvf type=\"show_model\" value=\"down_search_box\"/><p>Below the box</p></body></html>";
    vtest::AppOptions o;
    o.files = {{std::string(kStore) + "sl_down_search",
                vtest::protocEncode("MPBResState", recordText("sl_down_search", "MPBLinkList", engines))},
               {std::string(kStore) + "lp_search",
                vtest::protocEncode("MPBResState", recordText("lp_search", "MCDXhtml2",
                                                              "ptext: \"" + vtest::protoTextBytes(markup) + "\""))}};
    const vtest::AppRun r = vtest::runApp("",
                                          vtest::typedAddress("ext:lp:lp_search") +
                                              "screenshot block.png\ndump-text block.txt\nkey Down\nkey Enter\n"
                                              "screenshot search.png\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string block = vtest::readFile(r.file("block.txt"));
    EXPECT_NE(block.find("Find files"), std::string::npos) << block;
    EXPECT_NE(block.find("Below the box"), std::string::npos) << block;
    const platform::SurfacePtr shot = r.png("block.png");
    ASSERT_TRUE(shot);
    EXPECT_GT(redIn(*shot, 0, 0, shot->width(), shot->height()), 150);
    EXPECT_NE(r.text.find("Red engine"), std::string::npos) << r.text;
    const platform::SurfacePtr search = r.png("search.png");
    ASSERT_TRUE(search);
    EXPECT_GT(redIn(*search, 0, 0, search->width(), search->height()), 150);
    EXPECT_TRUE(site.received().empty());
}

// The search page that "Search more resources" opens searches with its
// list's engine: the words go out in place of its "%s" and the answer is
// the page shown (the search page gives way to it, not the load to a Back).
TEST(ContextStartE2E, SearchMoreResourcesOpensTheEnginesAddressWithTheWords) {
    static vtest::ScriptPeer site;
    VORLA_START_PEER(site);
    site.setCanned("found.xhtml", xhtml("Found", "<p>Results here</p>"));
    const std::string engines = "items { lkname: \"Red engine\" lkurl: \"" + site.url("/page/found.xhtml?q=%s") +
                                "\" lkdata: \"" + vtest::protoTextBytes(redPng()) + "\" }";
    const std::string markup =
        "<html><head><title>Downloads</title></head><body><p>Find files</p>"
        "<zvf type=\"show_model\" value=\"down_search_box\"/></body></html>";
    vtest::AppOptions o;
    o.files = {{std::string(kStore) + "sl_down_search",
                vtest::protocEncode("MPBResState", recordText("sl_down_search", "MPBLinkList", engines))},
               {std::string(kStore) + "lp_search",
                vtest::protocEncode("MPBResState", recordText("lp_search", "MCDXhtml2",
                                                              "ptext: \"" + vtest::protoTextBytes(markup) + "\""))}};
    // The row, then on the search page (its text field has the focus): the
    // words, Up off the field, and the page menu's "Search" from the left
    // soft key.
    const vtest::AppRun r = vtest::runApp("",
                                          vtest::typedAddress("ext:lp:lp_search") +
                                              "key Down\nkey Enter\ntext a b\nkey Up\n"
                                              "key SoftLeft\nkey Down\nkey Enter\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(asked(site, "/page/found.xhtml?q=a%20b"), 1);
    EXPECT_EQ(r.text, "Results here\n");
}
