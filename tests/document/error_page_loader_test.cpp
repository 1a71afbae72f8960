// The image and error page loaders: the page each builds (its text as the
// page extracts it, its image region and image), what they read of a body
// that lies about its length, and both end to end behind the direct load
// job against nginx.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "common/peers.h"
#include "common/recording_sink.h"
#include "document/loader_test_util.h"
#include "document/client_action.h"
#include "document/error_page_loader.h"
#include "document/loader_factory.h"
#include "document/local_bean.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "net/http_request_info.h"
#include "net/socket_connection.h"
#include "render/font.h"
#include "render/image.h"
#include "support/stream.h"

namespace {

using vtest::kPng;
using vtest::PageSink;
using vtest::TestApp;

struct Built {
    bool result = false;
    CString text;
    MZVPage* page = nullptr;
};

TEST(ErrorPage, StatusExplanationLinksAndBody) {
    TestApp app;
    vtest::SearchEngineContext engine(u"http://search/?q=%s");
    struct Case {
        int status;
        const char* body;
        int contentLength;  // as announced
        std::vector<const char16_t*> present;
        std::vector<const char16_t*> absent;
    } cases[] = {
        {404,
         "<h1>gone</h1>\r\n",
         -1,
         {u"Open page error", u"Error code:404", u">>   Not Found", u"<h1>gone</h1>"},
         {u"Please check"}},
        {500,
         "line one\r\nline two\r\nline three\r\n",
         33,
         {u"Error code:500", u"Internal Server Error", u"line one", u"line two", u"line three"},
         {}},
        // A negative network status: the three hints and no body, even with a source.
        {-9002,
         "never shown",
         11,
         {u"Error code:-9002", u"Please check the network configuration is correct",
          u"Please check the URL entered is correct", u"try again later"},
         {u"never shown", u"Not Found"}},
        // A server that took the request and never answered: said so,
        // without the network hints.
        {-9010,
         "never shown",
         11,
         {u"Error code:-9010", u"The server did not answer", u"try again later"},
         {u"Please check the network configuration", u"Please check the URL"}},
        // A length far beyond the body: what is there is read, and no more.
        {503, "busy\n", 999999999, {u"Server busy or closed", u"busy"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LoadResponse r;
        r.status = c.status;
        r.url = u"http://h/p";
        r.contentType = u"text/html";
        r.message = u"why";
        r.contentLength = c.contentLength;
        MByteArrayStream body(c.body, int(strlen(c.body)), true);
        PageSink sink;
        MErrorPagerLoader loader;
        EXPECT_TRUE(loader.load(&r, &body, &sink, nullptr));
        ASSERT_EQ(sink.pages.size(), 1u);
        const CString text = sink.text();
        for (const char16_t* p : c.present) EXPECT_GE(text.Find(p), 0) << CString(p) << "\n" << text;
        for (const char16_t* p : c.absent) EXPECT_LT(text.Find(p), 0) << CString(p) << "\n" << text;
        for (const char16_t* p :
             {u"Back", u"Retry", u"Start Page", u"Try search", u"Content-Type: text/html", u"ErrorMsg: why"})
            EXPECT_GE(text.Find(p), 0) << CString(p);
        EXPECT_LT(text.Find(u'\r'), 0);
        CString box;
        EXPECT_TRUE(sink.pages[0]->getFieldValue(u"sc", box));
        EXPECT_EQ(box, u"http://h/p");
    }
}

// "Try search" searches for what the box holds when the user asks.
// A refused certificate is not a network fault: the page says the site's
// certificate was refused and why, and gives none of the network hints.
TEST(ErrorPage, ARefusedCertificateIsNamedWithItsReason) {
    using platform::CertProblem;
    TestApp app;
    struct Case {
        CertProblem problem;
        const char16_t* why;
    } cases[] = {
        {CertProblem::Expired, u"Its certificate has expired."},
        {CertProblem::NotYetValid, u"Its certificate is not valid yet; check this device's date and time."},
        {CertProblem::SelfSigned, u"Its certificate is self-signed: no trusted authority vouches for the site."},
        {CertProblem::UntrustedIssuer, u"Its certificate was issued by an authority this browser does not trust."},
        {CertProblem::NameMismatch, u"Its certificate is made out for another site than bank.example."},
        {CertProblem::Other, u"Its certificate could not be verified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.why).toUtf8());
        LoadResponse r;
        r.status = kHttpCertRefused;
        r.certProblem = c.problem;
        r.url = u"https://bank.example:8443/login";
        PageSink sink;
        MErrorPagerLoader loader;
        EXPECT_TRUE(loader.load(&r, nullptr, &sink, nullptr));
        ASSERT_EQ(sink.pages.size(), 1u);
        const CString text = sink.text();
        EXPECT_GE(text.Find(u"The site's security certificate was refused, so the page was not opened"), 0) << text;
        EXPECT_GE(text.Find(c.why), 0) << text;
        EXPECT_LT(text.Find(u"network configuration"), 0) << text;
        EXPECT_GE(text.Find(u"Retry"), 0) << text;
    }
}

TEST(ErrorPage, SearchUsesTheBoxAsChanged) {
    TestApp app;
    vtest::SearchEngineContext engine(u"http://search.example/find?lang=en&q=%s&from=error");
    LoadResponse r;
    r.status = -9001;
    r.url = u"http://typo.example/";
    PageSink sink;
    MErrorPagerLoader loader;
    loader.load(&r, nullptr, &sink, nullptr);
    ASSERT_EQ(sink.pages.size(), 1u);
    MZVPage* page = sink.pages[0];
    sink.page = page;
    ASSERT_TRUE(page->setControlValue(u"sc", u"new words"));
    sink.openUrl(u"ext:script:search");
    ASSERT_EQ(sink.opened.size(), 1u);
    EXPECT_EQ(sink.opened[0], u"ext:a:http://search.example/find?lang=en&q=new%20words&from=error");
}

// With no search engine configured the page offers no search, and the
// search word opens nothing (no site the user never chose).
TEST(ErrorPage, NoSearchWithoutAnEngine) {
    TestApp app;
    vtest::SearchEngineContext none{CString()};
    LoadResponse r;
    r.status = -9001;
    r.url = u"http://typo.example/";
    PageSink sink;
    MErrorPagerLoader loader;
    loader.load(&r, nullptr, &sink, nullptr);
    ASSERT_EQ(sink.pages.size(), 1u);
    const CString text = sink.text();
    EXPECT_LT(text.Find(u"Try search"), 0) << text;
    EXPECT_GE(text.Find(u"Retry"), 0) << text;  // the page itself is there
    CString box;
    EXPECT_FALSE(sink.pages[0]->getFieldValue(u"sc", box));
    sink.page = sink.pages[0];
    sink.openUrl(u"ext:script:search");
    EXPECT_TRUE(sink.opened.empty());
}

// An answer refused at the head's caps says so, not that the network is at fault.
TEST(ErrorPage, AnAnswerTooLargeSaysSo) {
    TestApp app;
    LoadResponse r;
    r.status = kHttpAnswerTooLarge;
    r.url = u"http://big.example/";
    PageSink sink;
    MErrorPagerLoader loader;
    loader.load(&r, nullptr, &sink, nullptr);
    ASSERT_EQ(sink.pages.size(), 1u);
    const CString text = sink.text();
    EXPECT_GE(text.Find(u"The server's answer was too large, so the page was not opened"), 0) << text;
    EXPECT_LT(text.Find(u"network configuration"), 0) << text;
}

TEST(ImagePage, OneImageOrTheReasonItFailed) {
    TestApp app;
    const std::string png(reinterpret_cast<const char*>(kPng), sizeof kPng);
    struct Case {
        const char* name;
        std::string bytes;
        int contentLength;
        bool result;
        const char16_t* message;  // on the error page instead
    } cases[] = {
        {"announced", png, int(png.size()), true, nullptr},
        {"unannounced", png, -1, true, nullptr},
        {"undecodable", "not an image", 12, true, nullptr},  // the address stands in for it
        {"short", png, 1000, false, u"ErrorMsg: Image data incomplete"},
        {"huge", png, MImgPageLoader::kMaxImageBytes + 1, false, u"ErrorMsg: Image too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadResponse r;
        r.status = 200;
        r.url = u"http://h/i.png";
        r.contentType = u"image/png";
        r.contentLength = c.contentLength;
        MByteArrayStream body(c.bytes.data(), int(c.bytes.size()), true);
        PageSink sink;
        MImgPageLoader loader;
        EXPECT_EQ(loader.load(&r, &body, &sink, nullptr), c.result);
        ASSERT_EQ(sink.pages.size(), 1u);
        MZVPage* page = sink.pages[0];
        if (c.message) {
            EXPECT_GE(sink.text().Find(c.message), 0) << sink.text();
            continue;
        }
        auto g = page->lock();
        ASSERT_GE(page->regionCount(), 1);
        MImageRegion* img = nullptr;
        for (int i = 0; i < page->regionCount(); ++i)
            if (page->regionAt(i)->getKind() == REGION_IMAGE) img = static_cast<MImageRegion*>(page->regionAt(i));
        ASSERT_TRUE(img);
        if (std::string(c.name) == "undecodable") {
            // Nothing to draw: the region keeps no picture and shows its
            // alternative text, the picture's address.
            EXPECT_FALSE(img->image());
            continue;
        }
        ASSERT_TRUE(img->image()) << "the image reached its region";
        int w = -1, h = -1;
        img->image()->getSize(&w, &h);
        EXPECT_EQ(w, 1);
        EXPECT_EQ(h, 1);
    }
}

// Behind the job, from a real server: a 404 page with nginx's own body, and
// an image page.
TEST(NonMarkupLoaders, EndToEndBehindTheLoadJob) {
    static vtest::NginxPeer nginx;
    VORLA_START_PEER(nginx);
    vtest::writeFile(nginx.docRoot() + "/dot.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    TestApp app;
    registerNonMarkupLoaders();
    for (const char* path : {"/status/404", "/dot.png"}) {
        SCOPED_TRACE(path);
        PageSink sink;
        MPageRequest req;
        req.url = CString::fromUtf8(nginx.url(path));
        MLocalBeanEx* job = MLocalBeanEx::create();
        job->open(&sink, req, 0);
        ASSERT_EQ(job->start(), 1);
        {
            std::unique_lock<std::mutex> l(sink.m);
            ASSERT_TRUE(sink.cv.wait_for(l, std::chrono::seconds(60), [&] { return sink.finished; }));
        }
        vtest::releaseEndedJob(job);
        ASSERT_EQ(sink.pages.size(), 1u);
        EXPECT_EQ(sink.pages[0]->request().url, req.url);
        if (std::string(path) == "/status/404") {
            EXPECT_GE(sink.text().Find(u"Error code:404"), 0) << sink.text();
            EXPECT_GE(sink.text().Find(u"<center><h1>404 Not Found</h1></center>"), 0) << sink.text();
        } else {
            EXPECT_LT(sink.text().Find(u"Error code"), 0) << sink.text();
        }
    }
    for (int k = 0; k < MPageLoaderFactory::kKindCount; ++k)
        MPageLoaderFactory::registerMaker(MPageLoaderFactory::Kind(k), nullptr);
}

// Behind the job, from a server with a self-signed certificate: the page
// names the refusal and its reason, and the server got no request.
TEST(NonMarkupLoaders, ASelfSignedServerGivesTheCertificatePage) {
    static vtest::NginxPeer self(vtest::NginxPeer::Options{1024, "", vtest::NginxPeer::Options::Cert::SelfSigned});
    VORLA_START_PEER(self);
    TestApp app;
    registerNonMarkupLoaders();
    PageSink sink;
    MLocalBeanEx* job = vtest::startDirectJob(sink, self.tlsUrl("/text.txt"));
    ASSERT_TRUE(job);
    {
        std::unique_lock<std::mutex> l(sink.m);
        ASSERT_TRUE(sink.cv.wait_for(l, std::chrono::seconds(60), [&] { return sink.finished; }));
    }
    vtest::releaseEndedJob(job);
    ASSERT_EQ(sink.pages.size(), 1u);
    EXPECT_GE(sink.text().Find(u"Error code:-9009"), 0) << sink.text();
    EXPECT_GE(sink.text().Find(u"certificate was refused"), 0) << sink.text();
    EXPECT_GE(sink.text().Find(u"Its certificate is self-signed"), 0) << sink.text();
    EXPECT_EQ(self.accessLog().find("text.txt"), std::string::npos) << self.accessLog();
    for (int k = 0; k < MPageLoaderFactory::kKindCount; ++k)
        MPageLoaderFactory::registerMaker(MPageLoaderFactory::Kind(k), nullptr);
}

}  // namespace
