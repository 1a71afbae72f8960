// The service's side roads, end to end: the real program, headless, driven
// by its scripted input, on a profile whose server is the service double.
//
// - A form of a page the service rendered, with a file chosen in the file
//   explorer: the file goes to the upload server in numbered chunks (the
//   double joins them and checks them by the chunk table; SHA-256 from
//   sha256sum), then the form's packet names it by its upload address and
//   the answer's page shows. A chunk whose connection the double drops part
//   way through its body is never sent again: the upload fails, the user is
//   told, and the form is not sent.
// - The HTTPS channel: with the user's proxy connection (a real tinyproxy)
//   and "WEB accelerate" on, a service answer asking for the channel makes
//   the next request's copy travel through a CONNECT tunnel to the double
//   (the program's CONNECT names the double's port in place of 443), with
//   keep-alive noops after it until an answer turns the channel off.
// - A page the service pushes for the user ("lp_dialog" in a resource
//   update) opens in a window of its own once the interface is free.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/service_fixture.h"
#include "common/server_stream.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"
#include "net/protoc.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/shell_services.h"
#include "support/sync_data_store.h"

namespace {

namespace fs = std::filesystem;

std::string be32(int32_t v) {
    const uint32_t u = uint32_t(v);
    return std::string{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}
std::string ustr(const std::string& s) { return std::string{char(s.size() >> 8), char(s.size() & 0xFF)} + s; }

// A service answer: meta pairs, no head records, the page stream.
std::string answer(const std::vector<std::pair<std::string, std::string>>& meta, const std::string& stream) {
    std::string out = be32(int32_t(meta.size()));
    for (const auto& [n, v] : meta) out += ustr(n) + ustr(v);
    return out + "\xff" + stream;
}

// A one-text page stream, after the elements given (already encoded).
std::string textPage(const std::string& text, const std::string& before = "") {
    const std::string element = before + std::string(1, '\0') + ustr(text) + "\xe6";
    return be32(1) + be32(1) + ustr("p") + be32(int32_t(element.size())) + be32(0) + element + be32(-1);
}

// A server command: element 19 with its two string slots (name, value).
std::string serverCommand(const std::string& name, const std::string& value) {
    return std::string(1, char(19 + 60)) + char(80) + ustr(name) + char(81) + ustr(value) + "\xff";
}

std::string sha256Of(const std::string& path) {
    const std::string out = vtest::commandOutput("sha256sum '" + path + "'");
    return out.substr(0, out.find(' '));
}

std::string generated(const std::string& name) {
    const vtest::ServerStream s = vtest::generateServerStream(name);
    return std::string(s.bytes.begin(), s.bytes.end());
}

// The names of a folder in the order the file explorer lists them: folders
// first, each group as readdir gives it (Python's os.listdir).
std::vector<std::string> listed(const std::string& folder) {
    const std::string out = vtest::commandOutput(
        "python3 -c 'import os,sys; d=sys.argv[1]; n=os.listdir(d); "
        "print(\"\\n\".join([x for x in n if os.path.isdir(os.path.join(d,x))]+"
        "[x for x in n if not os.path.isdir(os.path.join(d,x))]))' '" +
        folder + "'");
    std::vector<std::string> names;
    size_t at = 0;
    while (!out.empty()) {
        const size_t nl = out.find('\n', at);
        names.push_back(out.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return names;
}

// Down presses from the first row (offset rows before it: a ".." row) to
// the row of `name`.
std::string downTo(const std::vector<std::string>& names, const std::string& name, int offset) {
    std::string keys;
    for (int i = 0; i < offset; ++i) keys += "key Down\n";
    for (const std::string& n : names) {
        if (n == name) return keys;
        keys += "key Down\n";
    }
    ADD_FAILURE() << name << " not listed";
    return keys;
}

class ProxiedRoadE2E : public vtest::SharedServicePeer<ProxiedRoadE2E> {
protected:
    void SetUp() override {
        vtest::SharedServicePeer<ProxiedRoadE2E>::SetUp();
        if (HasFatalFailure()) return;
        // The program folder first, so that the root's listing order is known.
        fs::create_directories(profile_.path() + "/root/Program Files/vorla");
    }
    // The profile's records (the server is "/proxy/<name>") and its
    // deployment file.
    void writeProfile(const std::string& name, const std::string& conf,
                      std::vector<std::pair<std::u16string, std::string>> records = {}) {
        records.push_back({u"MID1", peer_->url("/proxy/" + name)});
        vtest::writeServiceProfile(profile_.path(), records);
        vtest::writeFile(profile_.path() + "/vorla.conf", conf);
    }
    vtest::AppOptions options(const std::string& screen = "240x320") const {
        vtest::AppOptions o;
        o.profile = profile_.path();
        o.screen = screen;
        return o;
    }
    std::vector<vtest::ServicePeer::Record> received(const std::string& kind) const { return recordsSinceMark(kind); }
    // A form page of the service with a file field, and the file in the
    // profile's root\up\ folder; the keys that choose it in the explorer
    // and send the form.
    std::string uploadForm(const std::string& name, size_t size) {
        fs::create_directories(profile_.path() + "/root/up");
        vtest::writeFile(profile_.path() + "/root/up/photo.bin", vtest::patternBytes(size));
        peer_->setCanned("proxy_" + name + ".1", answer({}, generated("upload_form")));
        return "tap 80 " + std::to_string(kFieldY) + "\n" + downTo(listed(profile_.path() + "/root"), "up", 0) +
               "key Enter\n" + downTo(listed(profile_.path() + "/root/up"), "photo.bin", 1) +
               "key Enter\nscreenshot chosen.png\ntap 40 " + std::to_string(kButtonY) + "\n";
    }
    std::string uploadConf(const std::string& name) const {
        return "upload-server = 127.0.0.1," + std::to_string(peer_->port()) + ",/upload/" + name + "\n";
    }

    // The parameter store of an earlier run, whose one site pushes a page.
    void pushAPage();
    // Whether that site was asked (and its request was sound).
    bool pushAsked() const;

    // Where the form's file field and button are in the view.
    static constexpr int kFieldY = 50, kButtonY = 95;

    vtest::TempDir profile_{"vorla-proxied-road"};
};

TEST_F(ProxiedRoadE2E, AFormsFileGoesToTheUploadServerAndTheFormNamesIt) {
    const std::string script = uploadForm("u", 30000);
    peer_->setCanned("proxy_u.2", answer({}, textPage("Photo received")));
    writeProfile("u", uploadConf("u"), {{u"DSN", "SN-77"}});
    const vtest::AppRun r = vtest::runApp("ext:go:zv:http://example.org/form", script, options());
    EXPECT_EQ(r.status, 0) << r.errors;

    // Every chunk once, in the table's layout; the end chunk last, holding
    // the file whole under its own name.
    const auto chunks = received("upload");
    ASSERT_GE(chunks.size(), 3u) << r.errors;
    std::vector<int> seen;
    for (const auto& c : chunks) {
        EXPECT_TRUE(c.ok) << c.error;
        EXPECT_EQ(c.get("sn"), "SN-77");
        seen.push_back(std::stoi(c.get("seq")));
    }
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], int(i)) << "a chunk went out twice or not at all";
    const auto& end = chunks.back();
    EXPECT_EQ(end.get("end"), "1");
    EXPECT_EQ(end.get("file.0.name"), "photo.bin");
    EXPECT_EQ(end.get("file.0.size"), "30000");
    EXPECT_EQ(end.get("file.0.sha256"),
              vtest::commandOutput("sha256sum '" + profile_.path() + "/root/up/photo.bin' | cut -d' ' -f1"));
    EXPECT_FALSE(end.has("file.1.name"));

    // Then the form: its packet names the file field (by its id, 2, as the
    // page's fields go) by the file's place on the upload server, and the
    // answer is the page shown.
    const auto proxied = received("proxy");
    ASSERT_EQ(proxied.size(), 2u);
    EXPECT_TRUE(proxied[1].ok) << proxied[1].error;
    EXPECT_EQ(proxied[1].get("item.41"), "http://example.org/send");
    const auto fields = proxied[1].all("item.48");
    EXPECT_NE(std::find(fields.begin(), fields.end(), "2=file|upload://SN-77:" + end.get("session") + ":0"),
              fields.end());
    EXPECT_EQ(r.text, "Photo received\n");
    auto png = r.png();
    ASSERT_TRUE(png);
    EXPECT_GT(vtest::inkIn(*png, 0, 0, vtest::kPageRight, 24), 50);
    // The chosen file's name showed in the field before the form went: dark
    // text inside the field (the field's own frame and fill are light).
    auto chosen = r.png("chosen.png");
    ASSERT_TRUE(chosen);
    int dark = 0;
    for (int y = kFieldY - 6; y < kFieldY + 6; ++y)
        for (int x = 13; x < 105; ++x) {
            const uint32_t p = chosen->pixel(x, y);
            dark += ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
        }
    EXPECT_GT(dark, 40);
}

TEST_F(ProxiedRoadE2E, AChunkCutOffPartWayIsNotSentAgainAndTheUploadFails) {
    const std::string script = uploadForm("d", 30000) + "dump-text failed.txt\n";
    peer_->setCanned("upload_d.drop", "1\n");
    peer_->setCanned("proxy_d.2", answer({}, textPage("Never sent")));
    writeProfile("d", uploadConf("d"));
    const vtest::AppRun r = vtest::runApp("ext:go:zv:http://example.org/form", script, options());
    EXPECT_EQ(r.status, 0) << r.errors;
    int cut = 0;
    for (const auto& c : received("upload")) {
        EXPECT_EQ(c.get("end"), "0") << "the end chunk went out after a failed one";
        if (c.get("seq") == "1") {
            EXPECT_EQ(c.get("dropped"), "1");
            ++cut;
        }
    }
    EXPECT_EQ(cut, 1) << "the chunk that went out in part was sent again";
    EXPECT_EQ(received("proxy").size(), 1u) << "the form went out without its file";
    EXPECT_EQ(r.text.find("Never sent"), std::string::npos) << r.text;
    // The user is told: the message box stands over the form's page.
    auto png = r.png();
    ASSERT_TRUE(png);
    auto before = r.png("chosen.png");
    ASSERT_TRUE(before);
    int changed = 0;
    for (int y = 100; y < 220; ++y)
        for (int x = 20; x < 220; ++x) changed += (png->pixel(x, y) & 0xFFFFFF) != (before->pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(changed, 2000);
}

TEST_F(ProxiedRoadE2E, TheChannelCarriesRequestsThroughTheGatewayUntilTheServiceTurnsItOff) {
    vtest::TinyproxyPeer gateway({peer_->port()});
    VORLA_START_PEER(gateway);
    peer_->setCanned("proxy_h.1", answer({{"x-vorla-https-req", "1"}}, textPage("Channel asked for")));
    peer_->setCanned("proxy_h.2", answer({}, textPage("Through the service")));
    peer_->setCanned("proxy_h.3", answer({{"x-vorla-https-req", "0"}}, textPage("Channel ended")));
    writeProfile("h", "proxy = 127.0.0.1:" + std::to_string(gateway.port()) + "\n");
    vtest::storeSettings(profile_.path(), "96=1");  // WEB accelerate
    // The general settings: Down to the connection select (the tenth field),
    // the proxy entry, then Save from the page menu.
    // Menu > Settings > General Settings, and a pause: a menu asked for
    // within 300 ms of the last one's closing is not shown.
    std::string script = vtest::menuPath(6, {0}) + "wait 300\n";
    for (int i = 0; i < 9; ++i) script += "key Down\n";
    script += "key Enter\nkey Down\nkey Enter\n" + vtest::menuPath(1);
    script += vtest::typedAddress("ext:go:zv:http://example.org/one") +
              vtest::typedAddress("ext:go:zv:http://example.org/two") + "wait 7000\n" +
              vtest::typedAddress("ext:go:zv:http://example.org/three") + "wait 7000\n";
    setenv("VORLA_TUNNEL_PORT", std::to_string(peer_->port()).c_str(), 1);
    const vtest::AppRun r = vtest::runApp("", script, options("240x1400"));
    unsetenv("VORLA_TUNNEL_PORT");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Channel ended\n");

    // The pages came through the gateway (proxy form, to the double).
    const auto proxied = received("proxy");
    ASSERT_EQ(proxied.size(), 3u) << r.errors;
    const std::string log = gateway.log();
    EXPECT_NE(log.find("/proxy/h"), std::string::npos) << log;
    // The requests made while the channel was wanted carry its token; the
    // tunnel carried a copy of the second (and of the third, unless the
    // third's answer ended the channel first) and noops while idle. After
    // the third answer turned the channel off, no noop came in 7 s.
    EXPECT_FALSE(proxied[0].has("item.70"));
    EXPECT_TRUE(proxied[1].has("item.70"));
    const auto all = peer_->records();
    std::vector<std::string> carried;
    int proxies = 0, noops = 0, noopsAfterOff = 0;
    const std::string port = std::to_string(peer_->port());
    for (size_t i = base_; i < all.size(); ++i) {
        const auto& rec = all[i];
        if (rec.kind == "proxy") ++proxies;
        if (rec.kind != "channel") continue;
        EXPECT_TRUE(rec.ok) << rec.error;
        EXPECT_EQ(rec.get("host"), "127.0.0.1:" + port);
        if (rec.get("target") == "cmd=noop") {
            ++noops;
            noopsAfterOff += proxies == 3;
            EXPECT_EQ(rec.get("header.user-agent"), "VORLA6.0");
        } else {
            EXPECT_EQ(rec.get("target"), "server=127.0.0.1-" + port);
            carried.push_back(rec.get("item.41"));
            if (carried.size() == 1) {
                EXPECT_EQ(rec.get("item.70"), proxied[1].get("item.70"));
            }
        }
    }
    ASSERT_FALSE(carried.empty()) << r.errors;
    EXPECT_EQ(carried[0], "http://example.org/two");
    if (carried.size() > 1) {
        EXPECT_EQ(carried[1], "http://example.org/three");
    }
    EXPECT_LE(carried.size(), 2u);
    EXPECT_GE(noops, 1);
    EXPECT_EQ(noopsAfterOff, 0);
    // One tunnel, to the double's port standing in for 443.
    size_t connects = 0;
    for (size_t at = log.find("CONNECT 127.0.0.1:" + port); at != std::string::npos;
         at = log.find("CONNECT 127.0.0.1:" + port, at + 1))
        ++connects;
    EXPECT_EQ(connects, 1u) << log;
    auto png = r.png();
    ASSERT_TRUE(png);
    EXPECT_GT(vtest::inkIn(*png, 0, 0, vtest::kPageRight, 24), 50);
}

// A resource record whose data is a stored page (the container message).
std::string dialogRecord(const std::string& markup) {
    const std::string page = vtest::protocEncode("MCDXhtml2", "ptext: \"" + vtest::protoTextBytes(markup) + "\"");
    return "items { res_code: \"lp_dialog\" sum_info: \"v1\" recycle: 1800 save_flag: 1 zip_flag: 0 enc_flag: 0 "
           "msg_type: \"MCDXhtml2\" res_data: \"" +
           vtest::protoTextBytes(page) + "\" }";
}

// The profile's parameter store as an earlier run left it: one site of the
// double, never updated, so due at the store's first tick (20 s after
// start), whose answer pushes a page for the user.
void ProxiedRoadE2E::pushAPage() {
    peer_->setCanned("res_lp", dialogRecord("<html><head><title>Notice</title></head><body>"
                                            "<p>A word from the service</p></body></html>"));
    const std::string store = profile_.path() + "/root/Program Files/vorla/CDDATA";
    fs::create_directories(store);
    const std::string sites = vtest::protocEncode(
        "MPBUsList", "items { us_name: \"lp\" us_url: \"" + peer_->url("/res/lp") + "\" recycle: 3600 lasup: 0 }");
    vtest::writeFile(store + "/sl_zv_param",
                     vtest::protocEncode("MPBResState",
                                         "res_code: \"sl_zv_param\" sum_info: \"v1\" recycle: 1800 "
                                         "save_flag: 1 zip_flag: 0 enc_flag: 0 msg_type: \"MPBUsList\" "
                                         "res_data: \"" +
                                             vtest::protoTextBytes(sites) + "\""));
}

bool ProxiedRoadE2E::pushAsked() const {
    bool asked = false;
    for (const auto& rec : received("res")) asked |= rec.get("site") == "lp" && rec.ok;
    return asked;
}

TEST_F(ProxiedRoadE2E, APageTheServicePushesOpensInAWindowOfItsOwn) {
    VORLA_START_FIXTURE_SITE();
    pushAPage();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"), "wait 36000\nscreenshot two.png\nkey 3\n", options());
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(pushAsked()) << r.errors;
    // The page opened beside the one the user was on, and shows the
    // service's words once its window is brought forward.
    EXPECT_EQ(r.text, "A word from the service\n");
    auto two = r.png("two.png");
    ASSERT_TRUE(two);
    EXPECT_GT(vtest::inkIn(*two, 0, 0, 200, 20), 300);
}

// While the setup page is the current page a pushed page waits, however
// often its timer comes round (every 10 s: the push arrives at about 20 s,
// so 45 s on the page see at least one pass); once the user leaves it, the
// page opens in its window.
TEST_F(ProxiedRoadE2E, APushedPageWaitsWhileTheSetupPageIsCurrent) {
    VORLA_START_FIXTURE_SITE();
    pushAPage();
    const vtest::AppRun r = vtest::runApp("ext:page:startuppage:ok",
                                          // The keypad's 3: the other window, if there is one.
                                          "wait 45000\nkey 3\ndump-text held.txt\nscreenshot held.png\n"
                                          "open " +
                                              vtest::fixtureUrl("page.xhtml") + "\nwait 15000\nkey 3\n",
                                          options());
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(pushAsked()) << r.errors;
    // Held: no second window to bring forward, the setup page still shown.
    const std::string held = vtest::readFile(r.file("held.txt"));
    EXPECT_NE(held.find("Welcome to VORLA!"), std::string::npos) << held;
    EXPECT_EQ(held.find("A word from the service"), std::string::npos) << held;
    auto shot = r.png("held.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixel(120, 200) & 0xFFFFFF, 0x14161Au);  // the welcome page's dark ground
    // Then opened, in a window of its own.
    EXPECT_EQ(r.text, "A word from the service\n");
    auto end = r.png();
    ASSERT_TRUE(end);
    EXPECT_GT(vtest::inkIn(*end, 0, 0, 200, 20), 300);
}

// The download commands of an answer ("dwurl", "dwfilename") fetch the file
// from its own site into the download folder under the name given. When it
// is in, the "Download Finished! Open it?" box waits for an answer: a batch
// run with no script, or with one that has run out, takes its screenshot
// with the box up and ends by itself.
TEST_F(ProxiedRoadE2E, DownloadCommandsOfAnAnswerFetchTheFileIntoTheDownloadFolder) {
    static vtest::NginxPeer files(vtest::NginxPeer::Options{1024, ""});
    VORLA_START_PEER(files);
    const size_t size = 700000;  // more than two download segments
    vtest::writePatternFile(files.docRoot() + "/tune.bin", size);
    peer_->setCanned("proxy_dl",
                     answer({}, textPage("Your file is on its way", serverCommand("dwurl", files.url("/tune.bin")) +
                                                                        serverCommand("dwfilename", "song.bin"))));
    for (const std::string script : {"", "wait 10\n"}) {
        SCOPED_TRACE("script: " + script);
        fs::remove_all(profile_.path());
        fs::create_directories(profile_.path());
        writeProfile("dl", "");
        const size_t before = received("proxy").size();
        const vtest::AppRun r = vtest::runApp("ext:go:zv:http://example.org/get", script, options());
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(received("proxy").size(), before + 1);
        const std::string file = profile_.path() + "/root/My Documents/song.bin";
        ASSERT_TRUE(fs::exists(file)) << r.errors;
        EXPECT_EQ(fs::file_size(file), size);
        EXPECT_EQ(sha256Of(file), sha256Of(files.docRoot() + "/tune.bin"));
        // The box stands over the middle of the screen.
        auto png = r.png();
        ASSERT_TRUE(png);
        EXPECT_GT(vtest::inkIn(*png, 8, 110, 232, 210), 3000);  // its heading is dark
    }
    EXPECT_NE(files.accessLog().find("GET /tune.bin"), std::string::npos);
}

}  // namespace
