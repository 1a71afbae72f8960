// What the application context starts, end to end: the real program,
// headless, on a profile whose server parameter store lists a site of the
// service double's resource server. Twenty seconds after start the store's
// first tick runs the resource update: the double checks and records the
// request and pushes a search engine list. The next start takes the engine
// the settings chose from that list, and a "ext:search:" link on a page of a
// loopback peer opens the engine's address with the words in place of its
// "%s" (the rest of the address, '%' included, as the service wrote it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/app_run.h"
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
    return "res_code: \"" + code + "\" sum_info: \"v1\" recycle: 1800 save_flag: 1 zip_flag: 0 enc_flag: 0 msg_type: \"" +
           type + "\" res_data: \"" + vtest::protoTextBytes(vtest::protocEncode(type, text)) + "\"";
}

const char kStore[] = "profile/root/Program Files/vorla/CDDATA/";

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
    const std::string engines = "items { lkname: \"Peer\" lkurl: \"" + site.url("/page/found.xhtml?q=%s&x=%41") + "\" lkdata: \"\" }";
    service.setCanned("res_portal", "items { " + recordText("sl_start_search", "MPBLinkList", engines) + " }");

    // The store of an earlier run: one site, never updated, so due at once.
    vtest::AppOptions first;
    first.files = {{std::string(kStore) + "sl_zv_param",
                    vtest::protocEncode("MPBResState",
                                        recordText("sl_zv_param", "MPBUsList",
                                                   "items { us_name: \"portal\" us_url: \"" + service.url("/res/portal") +
                                                       "\" recycle: 3600 lasup: 0 }"))}};
    // Before the update there is no engine: the link does nothing.
    const vtest::AppRun before = vtest::runApp(site.url("/page/start.xhtml"),
                                               "key Down\nkey Enter\ndump-text early.txt\nwait 26000\n", first);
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
    const vtest::AppRun after =
        vtest::runApp(site.url("/page/start.xhtml"), "key Down\nkey Enter\n", again);
    ASSERT_EQ(after.status, 0) << after.errors;
    EXPECT_EQ(asked(site, "/page/found.xhtml?q=red%20fox&x=%41"), 1);
    EXPECT_EQ(asked(site, "/page/found.xhtml"), 1);
    EXPECT_EQ(after.text, "Results from the engine\n");
    const platform::SurfacePtr shot = after.png();
    ASSERT_TRUE(shot);
    EXPECT_GT(vtest::inkIn(*shot, 0, 0, 200, 16), 20);
    EXPECT_EQ(vtest::inkIn(*shot, 0, 24, shot->width(), shot->height()), 0);
}
