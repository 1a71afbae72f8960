// Address kinds and the client parameters of the service's download hosts.
#include <gtest/gtest.h>

#include "net/http_head_parser.h"
#include "net/request_params.h"
#include "net/url_kinds.h"

namespace {

// The three answers are independent: an ext: address is navigable for page, go and lp but not for
// dlg or down, and "imgcache/a.gif" counts as both navigable and image. The last row shows that
// ext: matters only at the start of the address.
TEST(UrlKinds, NavigableExtAndImageAddresses) {
    struct Case {
        const char16_t* url;
        bool navigable, ext, img;
    } cases[] = {
        {u"", false, false, false},
        {u"img:http://h/a.gif", false, false, true},
        {u"imgcache/a.gif", true, false, true},  // "img" is all the image test asks
        {u"ext:page:sysset", true, true, false},
        {u"ext:go:guess:h", true, true, false},
        {u"ext:lp:x", true, true, false},
        {u"ext:dlg:yesno:", false, true, false},
        {u"ext:down:add:a|b", false, true, false},
        {u"http://h/ext:page:", true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNavigableUrl(c.url), c.navigable) << CString(c.url);
        EXPECT_EQ(isExtUrl(c.url), c.ext) << CString(c.url);
        EXPECT_EQ(isImgUrl(c.url), c.img) << CString(c.url);
    }
}

// A listed host matches without regard to case or port, and its subdomains match at a dot, so
// "a.dl.example.com" passes and "xdl.example.com" does not. The parameters join with "?" or, after
// an existing query, "&"; pfid goes out as "pf". An address that already carries dn keeps its own
// query, yet still answers 1.
TEST(UrlKinds, DownloadHostsGetTheClientParametersByHostOnly) {
    setServiceDownloadHosts({u"dl.example.com"});
    MRequestParams::set(u"dn", u"D1");
    MRequestParams::set(u"ss", u"S2");
    MRequestParams::set(u"pfid", u"35");
    struct Case {
        const char16_t* url;
        int answer;
        const char16_t* after;
    } cases[] = {
        {u"http://dl.example.com/f.bin", 1, u"http://dl.example.com/f.bin?dn=D1&ss=S2&pf=35"},
        {u"http://DL.Example.com:8080/f.bin?x=1", 1, u"http://DL.Example.com:8080/f.bin?x=1&dn=D1&ss=S2&pf=35"},
        {u"http://a.dl.example.com/f", 1, u"http://a.dl.example.com/f?dn=D1&ss=S2&pf=35"},
        {u"http://dl.example.com/f?dn=mine", 1, u"http://dl.example.com/f?dn=mine"},
        // Elsewhere, however the host's text appears.
        {u"http://evil.com/dl.example.com/f", 0, u"http://evil.com/dl.example.com/f"},
        {u"http://xdl.example.com/f", 0, u"http://xdl.example.com/f"},
        {u"http://dl.example.com.evil.com/f", 0, u"http://dl.example.com.evil.com/f"},
    };
    installDownloadParamsHook();
    for (const Case& c : cases) {
        // The call edits its argument in place, so each row works on a copy and c.url stays intact
        // for the failure messages.
        CString url = c.url;
        EXPECT_EQ(appendDownloadParams(url), c.answer) << CString(c.url);
        EXPECT_EQ(url, CString(c.after)) << CString(c.url);
    }
    // One parameter unknown: nothing is appended, the host still answers 1.
    MRequestParams::global().clear();
    // The ss value is the one left unset here.
    MRequestParams::set(u"dn", u"D1");
    MRequestParams::set(u"pfid", u"35");
    CString url = u"http://dl.example.com/f";
    EXPECT_EQ(appendDownloadParams(url), 1);
    EXPECT_EQ(url, CString(u"http://dl.example.com/f"));
    // Parameters, hook and host list outlive this test, so all three are reset for the tests that
    // follow in the same process.
    MRequestParams::global().clear();
    setDownloadParamsHook(nullptr);
    setServiceDownloadHosts({});
}

}  // namespace
