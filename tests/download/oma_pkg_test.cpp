// Descriptors from a table of cases, the install notification as a peer
// receives it, and the package downloader against nginx and the scripted
// server.
#include <algorithm>
#include <cctype>

#include "download/install_notify.h"
#include "download/oma_descriptor.h"
#include "download/pkg_download.h"
#include "download_fixture.h"

namespace dltest {
namespace {

// extractTag is given the whole opening tag, brackets included, and returns the text up to the
// matching closing tag. A missing opening tag, a missing closing tag or a closing tag that comes
// first all give an empty string, and of two vendor elements the first wins. Blanks stay here,
// unlike in name().
TEST(OmaDescriptor, TagsFromATableOfCases) {
    struct Case {
        const char* text;
        const char16_t* tag;
        const char16_t* value;
    } cases[] = {
        {"<media><objectURI>http://h/a.dm</objectURI></media>", u"<objectURI>", u"http://h/a.dm"},
        {"<name> A \xe4\xb8\xad </name>", u"<name>", u" A \u4e2d "},  // as it stands, UTF-8 decoded
        {"</name>x<name>y", u"<name>", u""},                          // closing tag first
        {"<name a=\"1\">x</name>", u"<name>", u""},                   // attributes: not found
        {"<dd:name>x</dd:name>", u"<name>", u""},
        {"<vendor>V</vendor><vendor>W</vendor>", u"<vendor>", u"V"},
        {"<name>open only", u"<name>", u""},
        {"<installNotifyURI>http://n/</installNotifyURI>", u"<installNotifyURI>", u"http://n/"},
    };
    for (const Case& c : cases) {
        OmaDd dd;
        ASSERT_TRUE(dd.loadBytes(c.text));
        EXPECT_EQ(dd.extractTag(c.tag), CString(c.value)) << c.text;
    }
    // One object takes several loads in a row, so these lines also show that a load replaces the
    // text before it: size() goes from 1024 to -1 once the new text has no size element.
    OmaDd dd;
    ASSERT_TRUE(dd.loadBytes("<size>1024</size>"));
    EXPECT_EQ(dd.size(), 1024);
    ASSERT_TRUE(dd.loadBytes("<name>n</name>"));
    EXPECT_EQ(dd.size(), -1);
    EXPECT_FALSE(dd.loadBytes(std::string(OmaDd::kMaxBytes + 1, 'x')));  // capped
    // The load before the refused one had set the name to "n"; an empty name here means a refused
    // load does not leave the old descriptor readable.
    EXPECT_EQ(dd.name(), CString());
    OmaDd none;
    EXPECT_FALSE(none.load(CString(u"/nonexistent\\dd.dd")));
    EXPECT_EQ(none.objectUri(), CString());
}

// The texts a descriptor gives are read as XML means them; the expected
// values are what an XML parser (Python's ElementTree) makes of each.
TEST(OmaDescriptor, TextsHaveTheirReferencesResolvedAndBlanksDropped) {
    // Decimal 20013 is hex 4E2D, so the first two numeric references cover both notations, and
    // 1F600 lies above FFFF and takes two char16_t units. The kept ones each break a rule: nbsp is
    // not predefined in XML, "&amp c" lacks its semicolon, D800 is a surrogate, "&#;" has no
    // digits, 110000 is past the last code point 10FFFF, and the hex marker must be a small x.
    struct Case {
        const char* text;
        const char16_t* name;
    } cases[] = {
        {"<name>Tune &amp; Co</name>", u"Tune & Co"},
        {"<name>\n  &lt;a&gt; &quot;b&quot; &apos;c&apos;\n</name>", u"<a> \"b\" 'c'"},
        {"<name>&#20013;&#x6587;&#x1F600;</name>", u"\u4e2d\u6587\U0001F600"},
        // Not references: kept as they stand.
        {"<name>a &nbsp; b &amp c &#xD800; &#; &#x110000; &#X41;</name>",
         u"a &nbsp; b &amp c &#xD800; &#; &#x110000; &#X41;"},
    };
    for (const Case& c : cases) {
        OmaDd dd;
        ASSERT_TRUE(dd.loadBytes(c.text));
        EXPECT_EQ(dd.name(), CString(c.name)) << c.text;
    }
    // An address needs both steps before it can be requested: the line breaks around it go, and
    // &amp; becomes the & that separates a=1 from b=2.
    OmaDd dd;
    ASSERT_TRUE(dd.loadBytes("<objectURI>\n http://h/get?a=1&amp;b=2 \n</objectURI>"));
    EXPECT_EQ(dd.objectUri(), CString(u"http://h/get?a=1&b=2"));
}

// The object's file name: the descriptor's name (or the descriptor file's
// own stem) with the extension of the object's type, else of its address.
TEST(OmaDescriptor, TheObjectIsNamedByItsTypeOrAddress) {
    // The type is matched without regard to case or parameters, and a name already ending in .MP3
    // gets no second extension. With two types the first decides, giving .dm. An unknown type
    // falls back to the address, less its query and fragment: clip.3gp?s=1#t gives .3gp. Neither
    // the .org of a bare host nor "a-b" is taken as an extension, and with no name and no current
    // file the result is empty.
    struct Case {
        const char* text;
        const char16_t* current;
        const char16_t* want;
    } cases[] = {
        {"<type>audio/mpeg</type><name>Tune</name><objectURI>http://h/x.bin</objectURI>", u"tune.dd", u"Tune.mp3"},
        {"<type>application/vnd.oma.drm.message</type><type>audio/mpeg</type><name>Song</name>", u"song.dd",
         u"Song.dm"},
        {"<type>Audio/MPEG; x=1</type><name>Tune.MP3</name>", u"t.dd", u"Tune.MP3"},
        {"<type>x/unknown</type><name>Clip</name><objectURI>http://h/a/clip.3gp?s=1#t</objectURI>", u"c.dd",
         u"Clip.3gp"},
        {"<name>Host</name><objectURI>http://h.example.org</objectURI>", u"h.dd", u"Host"},
        {"<name>Odd</name><objectURI>http://h/get.a-b</objectURI>", u"o.dd", u"Odd"},
        {"<type>image/png</type><objectURI>http://h/p</objectURI>", u"picture.dd", u"picture.png"},
        {"<type>image/png</type>", u"", u""},
    };
    for (const Case& c : cases) {
        OmaDd dd;
        ASSERT_TRUE(dd.loadBytes(c.text));
        EXPECT_EQ(dd.objectFileName(c.current), CString(c.want)) << c.text;
    }
}

class PeerTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        VORLA_START_PEER(peer_);
    }
    // A member, not a static: each test gets a new fixture object and so its own peer, which is
    // why the tests can count received() from zero.
    vtest::ScriptPeer peer_;
};

TEST_F(PeerTest, InstallNotificationPostsTheStatusReportOnce) {
    std::string url = peer_.url("/echo");
    EXPECT_EQ(MNotifyThread::post(CString::fromUtf8(url)), 200);
    auto got = peer_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    // Eleven characters of text and two CRLF pairs make the 15 bytes that the length header must
    // announce.
    EXPECT_EQ(got[0].body, std::string("success 900\r\n\r\n"));
    EXPECT_EQ(got[0].body.size(), 15u);
    EXPECT_EQ(got[0].header("Content-Length"), "15");
    // No header line of the transport's or the library's: only what HTTP
    // itself needs.
    std::vector<std::string> names;
    for (const auto& [name, value] : got[0].headers) {
        std::string n = name;
        // Header names are case-insensitive in HTTP and their order is free, so they are lowered
        // and sorted first; the exact comparison then fails on any extra one, such as a user
        // agent.
        for (char& ch : n) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"content-length", "host"}));
    // On its own thread, nothing waits.
    EXPECT_TRUE(MNotifyThread::start(CString::fromUtf8(url)));
    // start() may return before the request has arrived, so the second one is polled for. An empty
    // address is refused at once by the return value.
    EXPECT_TRUE(waitFor([&] { return peer_.received().size() == 2; }));
    EXPECT_FALSE(MNotifyThread::start(CString()));
}

TEST_F(PeerTest, FinishedDrmDownloadNotifiesItsInstallUrl) {
    std::vector<std::string> notified;
    std::mutex m;
    MDownloadManager::setInstallNotifier([&](const CString& u) {
        // The notifier may run on another thread while the test polls the list, so both sides take
        // the lock.
        std::lock_guard<std::mutex> g(m);
        notified.push_back(u.toUtf8());
    });
    MDownloadManager mgr(store_.get());
    DownloadTaskRequest r;
    r.url = CString::fromUtf8(peer_.url("/dl?len=5000&type=application/vnd.oma.drm.message"));
    r.path = target("a.dm");
    ASSERT_TRUE(mgr.addTask(r));
    auto t = mgr.taskAt(0);
    t->setNotifyUrl(CString(u"http://notify.test/n"));
    ASSERT_TRUE(waitFor([&] { return t->state() == kDownloadDone; }));
    // Done can be visible before the notifier has been called, hence a second wait instead of a
    // direct check.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(m);
        return notified.size() == 1;
    }));
    EXPECT_EQ(notified[0], "http://notify.test/n");
    // A descriptor task (kind 4) is announced with 2828 only.
    DownloadTaskRequest d;
    // %2B stands for the plus sign, which a query could otherwise turn into a blank. The charset
    // parameter checks that the type is still recognised with something after it.
    d.url = CString::fromUtf8(peer_.url("/dl?len=300&type=application/vnd.oma.dd%2Bxml;%20charset=utf-8"));
    d.path = target("a.dd");
    ASSERT_TRUE(mgr.addTask(d));
    auto dt = mgr.taskAt(1);
    ASSERT_TRUE(waitFor([&] { return dt->state() == kDownloadDone; }));
    int c2828 = 0, c2825 = 0;
    // The announcement may follow the state by a moment.
    waitFor([&] {
        // The lambda walks the whole call list on each poll, so the counts start again from zero;
        // otherwise one announcement would be added up several times. The filter on the task's id
        // keeps out the calls of the first download, which used the same shell.
        c2828 = c2825 = 0;
        for (const Call& c : shell_.calls()) {
            if (c.argument != intptr_t(dt->id())) continue;
            c2828 += c.kind == "chain" && c.command == 2828;
            c2825 += c.command == 2825;
        }
        return c2828 > 0;
    });
    EXPECT_EQ(c2828, 1);
    EXPECT_EQ(c2825, 0);
    EXPECT_EQ(dt->kind(), MDownloadTask::kOmaDescriptor);
}

class RecordingPkg : public PkgDownload {
public:
    std::vector<int> percents;
    int failed = 0;
    bool onPercent(int p) override {
        percents.push_back(p);
        return true;
    }
    void onFailed() override { ++failed; }
};

TEST_F(PeerTest, PackageDownloaderNeedsTheWholeAnnouncedLength) {
    // With slices of 306177 bytes, the 700000-byte file cut at 400000 breaks inside the second
    // slice. The next request starts at 400000: with once=1 it is served and the run succeeds,
    // without it nothing more arrives and the run fails.
    struct Case {
        std::string query;
        bool ok;
    } cases[] = {
        {"len=1000000", true},                       // 206 slices
        {"len=200000&norange=1", true},              // 200 whole
        {"len=200000&norange=1&cut=150000", false},  // 200 cut short: not success
        {"len=700000&cut=400000", false},            // every slice from 400000 is cut there: no progress
        {"len=700000&cut=400000&once=1", true},      // cut once: the next slice resumes
        {"len=200000&lie=shift", false},
    };
    for (const Case& c : cases) {
        RecordingPkg pkg;
        CString path = target("pkg.bin");
        pkg.setup(CString::fromUtf8(peer_.url("/dl?" + c.query)), CString(), path);
        EXPECT_EQ(pkg.run(), c.ok) << c.query << " " << pkg.errorText().toUtf8();
        std::string got = vtest::readFile(nativeOf(path));
        // A failed run may leave a file of any length, so what is there is compared with a pattern
        // of that same length: short is allowed, wrong bytes are not. EXPECT_TRUE keeps a mismatch
        // from printing the whole file.
        EXPECT_TRUE(got == vtest::patternBytes(got.size())) << c.query;
        if (c.ok) {
            // The cases share one target name, so this also catches a tail left from a longer
            // earlier file, as when 200000 bytes follow 1000000.
            EXPECT_EQ(int64_t(got.size()), pkg.total()) << c.query;
            EXPECT_EQ(pkg.percents.back(), 100) << c.query;
        } else {
            EXPECT_EQ(pkg.failed, 1) << c.query;
        }
    }
    // Slices are inclusive and at most 306177 bytes.
    int ranged = 0;
    for (const auto& r : peer_.received()) {
        std::string range = r.header("Range");
        long a = 0, b = 0;
        // A request without a usable Range header does not yield two numbers and is left out of
        // the count.
        if (std::sscanf(range.c_str(), "bytes=%ld-%ld", &a, &b) == 2) {
            EXPECT_LE(b - a, PkgDownload::kSlice);
            ++ranged;
        }
    }
    // The 1000000-byte case needs four slices by itself, since three hold 918531 bytes; more than
    // four means the 700000-byte cases asked by range too.
    EXPECT_GT(ranged, 4);
    RecordingPkg missing;
    missing.setup(CString::fromUtf8(peer_.url("/status/500")), CString(), target("p500.bin"));
    EXPECT_FALSE(missing.run());
    EXPECT_EQ(missing.errorText(), CString(u"Download and install packages failed (code = 500)"));
}

}  // namespace
}  // namespace dltest
