// The companion phone library through its wrappers: the stand-in library
// built by the tests (tests/companion) answers from a file and writes down
// every call; a folder without it, one with a library that says it cannot
// serve, and one whose file only ends with the name give every fallback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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
    configure("ican=1\nimei=" + std::string(200, '7') + "\nimsi=460001234567890123\nsmsno=+8613800\nbid=B-42\n"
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
    EXPECT_EQ(c.invoke3(11, 2, 3, 0), 2);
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
    EXPECT_NE(log.find("GetInfo 0 128\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GetInfo 9 400\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GetInfo 8 " + std::to_string(sizeof(intptr_t)) + "\n"), std::string::npos) << log;

    c.unload();
    expectFallbacks();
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
    auto follow = [&] {
        return vtest::runApp(site.url("/companion.xhtml"), "key Down\nkey Enter\n");
    };
    // The library takes every key press: the link is never followed.
    configure("ican=1\ninvoke0=33333\ninvoke0_event=" + std::to_string(VORLAINF_EVENT_KEY_DOWN) + "\n");
    const vtest::AppRun taken = follow();
    // It leaves them alone: the page follows the link.
    std::filesystem::remove(log_);
    configure("ican=1\ninvoke0=0\n");
    const vtest::AppRun passed = follow();
    if (before) setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");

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
