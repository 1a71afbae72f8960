// The companion phone library through its wrappers: the stand-in library
// built by the tests (tests/companion) answers from a file and writes down
// every call; a folder without it, one with a library that says it cannot
// serve, and one whose file only ends with the name give every fallback.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>
#include "common/regex.h"
#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "shell/companion_library.h"

#ifndef VORLA_FAKE_VORLAINF_DIR
#define VORLA_FAKE_VORLAINF_DIR ""
#endif

namespace {

class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = dir_.file("fake.conf");
        log_ = dir_.file("calls.log");
        setenv("VORLA_FAKE_VORLAINF", config_.c_str(), 1);
    }
    void TearDown() override {
        MCompanionLibrary::instance().unload();
        unsetenv("VORLA_FAKE_VORLAINF");
    }
    void configure(const std::string& lines) { vtest::writeFile(config_, lines + "log=" + log_ + "\n"); }

    // Every wrapper gives its fallback.
    static void expectFallbacks() {
        MCompanionLibrary& c = MCompanionLibrary::instance();
        EXPECT_FALSE(c.loaded());
        CString bid = u"old";
        EXPECT_EQ(c.getBid(bid), 0);
        EXPECT_EQ(c.getImei(), CString());
        EXPECT_EQ(c.getImsi(), CString());
        EXPECT_EQ(c.getSmsNo(), CString());
        EXPECT_EQ(c.getInfo4(), 0);
        EXPECT_EQ(c.getInfo5(), -1);
        EXPECT_EQ(c.getInfo6(), -1);
        EXPECT_EQ(c.getInfo7(), -1);
        EXPECT_EQ(c.getInfo8(), 0);
        EXPECT_EQ(c.invoke0(1, VORLAINF_EVENT_KEY_DOWN, 13, 0), -1);
        EXPECT_EQ(c.invoke2(), 0);
        EXPECT_EQ(c.invoke3(1, 2, 3, 0), -1);
        EXPECT_EQ(c.invoke4(0, 1, 5, 0), 0);
        EXPECT_FALSE(c.hasActiveNetwork());
        int32_t status = 7;
        CString text = u"x";
        EXPECT_EQ(c.activeNetwork(status, text), 0);
        EXPECT_EQ(c.sendSmsText(u"123", u"hi"), 0);
        EXPECT_FALSE(c.makePhoneCallTo(u"123"));
    }

    vtest::TempDir dir_{"vorla-companion"};
    std::string config_, log_;
};

TEST_F(CompanionTest, AnswersComeThroughTheWrappersAndNumbersAreFiltered) {
    ASSERT_TRUE(std::filesystem::exists(VORLA_FAKE_VORLAINF_DIR "/libvorlainf.so"));
    configure("ican=1\nimei=" + std::string(200, '7') +
              "\nimsi=460001234567890123\nsmsno=+8613800\nbid=B-42\n"
              "flag4=1\nfont5=32\nfont6=-1\nbar8=4096\nnet_status=0\nnet_text=10.0.0.172:80\n"
              "invoke0=33333\ninvoke0_event=1\ninvoke2=1\ninvoke3=2\ninvoke4=0\n");
    MCompanionLibrary& c = MCompanionLibrary::instance();
    ASSERT_TRUE(c.load(VORLA_FAKE_VORLAINF_DIR));
    // The IMEI's 128 bytes hold 63 characters and the terminator.
    EXPECT_EQ(c.getImei(), CString::fromUtf8(std::string(63, '7')));
    EXPECT_EQ(c.getImsi(), CString(u"460001234567890"));  // cut to 15
    EXPECT_EQ(c.getSmsNo(), CString(u"+8613800"));
    CString bid;
    EXPECT_EQ(c.getBid(bid), 1);
    EXPECT_EQ(bid, CString(u"B-42"));
    EXPECT_EQ(c.getInfo4(), 1);
    EXPECT_EQ(c.getInfo5(), 32);
    EXPECT_EQ(c.getInfo6(), -1);
    EXPECT_EQ(c.getInfo7(), -1);  // the library does not know it
    EXPECT_EQ(c.getInfo8(), 4096);
    EXPECT_EQ(c.invoke0(11, VORLAINF_EVENT_KEY_DOWN, 13, 0), VORLAINF_CONSUMED);
    EXPECT_EQ(c.invoke0(11, VORLAINF_EVENT_KEY_UP, 13, 0), 0);
    EXPECT_EQ(c.invoke2(), 1);
    const char16_t* labels[10] = {u"Yes", u"No"};
    EXPECT_EQ(c.invoke3(11, intptr_t(u"Tips"), intptr_t(u"Go on?"), intptr_t(labels)), 2);
    EXPECT_EQ(c.invoke4(0, 1, 5, 0), 0);
    EXPECT_TRUE(c.hasActiveNetwork());
    int32_t status = -1;
    CString proxy;
    EXPECT_EQ(c.activeNetwork(status, proxy), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(proxy, CString(u"10.0.0.172:80"));
    EXPECT_EQ(c.sendSmsText(u"+12 34-5,6+7", u"Hello, \u4F60\u597D"), 1);
    EXPECT_TRUE(c.makePhoneCallTo(u"+1 (234) 5-6"));

    const std::string log = vtest::readFile(log_);
    EXPECT_NE(log.find("SendSMS +12345,67|Hello, \xE4\xBD\xA0\xE5\xA5\xBD\n"), std::string::npos) << log;
    EXPECT_NE(log.find("MakePhoneCall 123456\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Invoke 0 0 11 1 13 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Box Tips|Go on?|Yes|No\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GetInfo 0 128\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GetInfo 9 400\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GetInfo 8 " + std::to_string(sizeof(intptr_t)) + "\n"), std::string::npos) << log;

    c.unload();
    expectFallbacks();
}

// The program asks from several threads at once (the device values on one,
// the fonts on the user's): every answer is whole on each of them.
TEST_F(CompanionTest, AnswersStayWholeWhenThreadsAskAtOnce) {
    ASSERT_TRUE(std::filesystem::exists(VORLA_FAKE_VORLAINF_DIR "/libvorlainf.so"));
    configure("ican=1\nimei=35 01&2/x\nimsi=460001234567890\nfont5=32\nnet_status=0\nnet_text=10.0.0.172:80\n");
    MCompanionLibrary& c = MCompanionLibrary::instance();
    ASSERT_TRUE(c.load(VORLA_FAKE_VORLAINF_DIR));
    std::atomic<int> wrong{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (t % 2 == 0 && c.getImei() != CString(u"35 01&2/x")) ++wrong;
                if (t % 2 == 1 && c.getInfo5() != 32) ++wrong;
                int32_t status = -1;
                CString proxy;
                if (c.activeNetwork(status, proxy) != 1 || proxy != CString(u"10.0.0.172:80")) ++wrong;
            }
        });
    for (std::thread& a : askers) a.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(CompanionTest, WithoutAUsableLibraryEveryWrapperGivesItsFallback) {
    // No library in the folder.
    configure("ican=1\n");
    EXPECT_FALSE(MCompanionLibrary::instance().load(dir_.path()));
    expectFallbacks();
    // One that answers that it cannot serve this device.
    configure("ican=0\nimei=1\n");
    EXPECT_FALSE(MCompanionLibrary::instance().load(VORLA_FAKE_VORLAINF_DIR));
    expectFallbacks();
    // A file whose name merely ends with the library's is never loaded.
    configure("ican=1\n");
    std::filesystem::copy_file(VORLA_FAKE_VORLAINF_DIR "/libvorlainf.so", dir_.file("xlibvorlainf.so"));
    EXPECT_FALSE(MCompanionLibrary::instance().load(dir_.path()));
    expectFallbacks();
    EXPECT_TRUE(vtest::readFile(log_).empty());
}

}  // namespace

namespace {

// The real program with the stand-in library on its library path: every key
// is offered to the library first, and one it answers 33333 for never
// reaches the page.
TEST_F(CompanionTest, TheProgramOffersInputToTheLibraryWhichMayConsumeIt) {
    VORLA_START_FIXTURE_SITE();
    vtest::NginxPeer& site = vtest::fixtureSite();
    vtest::writeFile(site.docRoot() + "/companion.xhtml",
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
                     "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n<html "
                     "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title></head><body><p><a "
                     "href=\"companion-target.xhtml\">Next</a></p></body></html>\n");
    vtest::writeFile(site.docRoot() + "/companion-target.xhtml",
                     "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>"
                     "</head><body><p>Arrived</p></body></html>\n");
    const char* before = getenv("LD_LIBRARY_PATH");
    const std::string saved = before ? before : "";
    setenv("LD_LIBRARY_PATH", VORLA_FAKE_VORLAINF_DIR, 1);
    auto follow = [&] { return vtest::runApp(site.url("/companion.xhtml"), "key Down\nkey Enter\n"); };
    // The library takes every key press: the link is never followed.
    configure("ican=1\ninvoke0=33333\ninvoke0_event=" + std::to_string(VORLAINF_EVENT_KEY_DOWN) + "\n");
    const vtest::AppRun taken = follow();
    // It leaves them alone: the page follows the link.
    std::filesystem::remove(log_);
    configure("ican=1\ninvoke0=0\n");
    const vtest::AppRun passed = follow();
    if (before)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");

    ASSERT_EQ(taken.status, 0) << taken.errors;
    EXPECT_EQ(taken.text.find("Arrived"), std::string::npos) << taken.text;
    EXPECT_NE(taken.text.find("Next"), std::string::npos) << taken.text;
    ASSERT_EQ(passed.status, 0) << passed.errors;
    EXPECT_NE(passed.text.find("Arrived"), std::string::npos) << passed.text;
    // Both key presses were offered, as (window, key-down event, key code, 0).
    const std::string log = vtest::readFile(log_);
    EXPECT_NE(log.find(" " + std::to_string(VORLAINF_EVENT_KEY_DOWN) + " 40 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" " + std::to_string(VORLAINF_EVENT_KEY_DOWN) + " 13 0\n"), std::string::npos) << log;
}

}  // namespace

namespace {

// The real program on a page of the fixture site, with the stand-in library
// on its library path or without any library.
vtest::AppRun runWithLibrary(bool library, const std::string& page, const std::string& script) {
    const char* before = getenv("LD_LIBRARY_PATH");
    const std::string saved = before ? before : "";
    if (library)
        setenv("LD_LIBRARY_PATH", VORLA_FAKE_VORLAINF_DIR, 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    const vtest::AppRun r = vtest::runApp(vtest::fixtureSite().url("/" + page), script);
    if (before)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    return r;
}

void writePage(const std::string& name, const std::string& body) {
    vtest::writeFile(vtest::fixtureSite().docRoot() + "/" + name,
                     "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>p</title>"
                     "</head><body>" +
                         body + "</body></html>\n");
}

// Call and message links on a web page fetched directly: the program asks
// first, in a box the library shows when it can (its answer is the row
// chosen); the library gets the numbers filtered. Without the library the
// user is told the device cannot do it.
TEST_F(CompanionTest, PhoneLinksAskFirstAndGoToTheLibraryOrSayTheDeviceCannot) {
    VORLA_START_FIXTURE_SITE();
    writePage("tel.xhtml", "<p><a href=\"ext:tel/+1-555-0100\">Call</a></p>");
    writePage("sms.xhtml", "<p><a href=\"ext:sms/Hello,world|+86-138,00+1|\">Text</a></p>");
    const std::string follow = "key Down\nkey Enter\n";

    configure("ican=1\ninvoke3=0\n");  // the box's first row: "Yes"
    vtest::AppRun r = runWithLibrary(true, "tel.xhtml", follow);
    ASSERT_EQ(r.status, 0) << r.errors;
    r = runWithLibrary(true, "sms.xhtml", follow);
    ASSERT_EQ(r.status, 0) << r.errors;
    std::string log = vtest::readFile(log_);
    // The box comes first, then the call; the device thread's queries may
    // be logged between them.
    auto inOrder = [&log](const std::string& first, const std::string& then) {
        const size_t at = log.find(first);
        return at != std::string::npos && log.find(then, at + first.size() - 1) != std::string::npos;
    };
    EXPECT_TRUE(inOrder("Box Tips|Call +1-555-0100?|Yes|No\n", "\nMakePhoneCall 15550100\n")) << log;
    EXPECT_TRUE(inOrder("Box Tips|Send a message to +86-138,00+1?|Yes|No\n", "\nSendSMS +86138,001|Hello,world\n"))
        << log;

    // "No": nothing is dialled.
    std::filesystem::remove(log_);
    configure("ican=1\ninvoke3=1\n");
    r = runWithLibrary(true, "tel.xhtml", follow);
    ASSERT_EQ(r.status, 0) << r.errors;
    log = vtest::readFile(log_);
    EXPECT_NE(log.find("Box Tips|Call +1-555-0100?|Yes|No\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("MakePhoneCall"), std::string::npos) << log;

    // No library: the program's own box asks, and after "Yes" a second box
    // says calls cannot be made; it goes with the select key.
    std::filesystem::remove(log_);
    r = runWithLibrary(false, "tel.xhtml", follow + "screenshot ask.png\nkey Enter\nscreenshot told.png\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(log_));
    const platform::SurfacePtr ask = r.png("ask.png"), told = r.png("told.png"), end = r.png();
    ASSERT_TRUE(ask && told && end);
    EXPECT_GT(vtest::inkIn(*ask, 8, 100, vtest::kPageRight, 220), 1000);
    EXPECT_GT(vtest::inkIn(*told, 8, 100, vtest::kPageRight, 220), 500);
    EXPECT_EQ(vtest::inkIn(*end, 8, 100, vtest::kPageRight, 220), 0);
}

// The inline edit box asks the library for its input panel when it opens
// (0, 1, the edit, 0) and lets it go when it closes (0, 0, 0, 0).
TEST_F(CompanionTest, TheInlineEditOffersItsInputPanelToTheLibrary) {
    VORLA_START_FIXTURE_SITE();
    writePage("field.xhtml",
              "<form action=\"field.xhtml\"><p><input type=\"text\" name=\"q\"/></p>"
              "<p><a href=\"tel.xhtml\">Next</a></p></form>");
    configure("ican=1\ninvoke4=0\n");
    const vtest::AppRun r = runWithLibrary(true, "field.xhtml", "key Enter\ntext ab\nkey Down\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string log = vtest::readFile(log_);
    EXPECT_TRUE(std::regex_search(log, std::regex("Invoke 0 4 0 1 [1-9][0-9]* 0\n(.*\n)*Invoke 0 4 0 0 0 0\n"))) << log;
}

}  // namespace
