// The generated pages the whole-program benchmarks load, from a fixed seed,
// so every run and every program reads the same page.
//
// The mobile page is a portal like phones were served: the mixed page's
// parts inside bordered, shaded boxes with headings, and eight small
// pictures shown over and over.
//
// The paragraph page: paragraphs of English and Chinese words with a link
// and bold words each. The mixed page is what mobile sites serve: a style
// sheet, a login form at the top, then blocks of paragraphs with links,
// lists of links, small tables, and a search form with a text field and a
// button every few blocks, in English and Chinese. The WML deck holds cards
// with variables, text fields, links between the cards and tasks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vbench {

inline const char* kPageHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head><title>Page</title></head><body>\n";
inline const char* kPageTail = "</body></html>\n";

inline const char* kWords[] = {"news",  "weather", "sport", "market", "手机", "新闻", "city",
                               "train", "phone",   "small", "screen", "天气", "体育", "下载"};

inline std::string benchWord(std::mt19937& rng) { return kWords[rng() % (sizeof kWords / sizeof *kWords)]; }

// Appends paragraph number n.
inline void appendParagraph(std::string& s, int n, std::mt19937& rng) {
    auto word = [&] { return benchWord(rng); };
    s.append("<p>").append(std::to_string(n)).append(":");
    for (int i = 0; i < 12; ++i) s.append(" ").append(word());
    s.append(" <a href=\"p").append(std::to_string(n)).append(".xhtml\">").append(word());
    s.append("</a> <b>").append(word()).append("</b>");
    for (int i = 0; i < 8; ++i) s.append(" ").append(word());
    s.append("</p>\n");
}

inline const char* kMixedHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>手机新闻 Mobile</title>\n"
    "<style type=\"text/css\">\n"
    "body { font-size: small; margin: 2px }\n"
    "p { margin: 2px 0 }\n"
    ".t { color: #c00000; font-weight: bold }\n"
    ".n a { color: #0033cc }\n"
    "ul.l { margin: 0; padding-left: 12px }\n"
    "table.s { border: 1px solid #999999 }\n"
    "td { padding: 1px }\n"
    "div.f { background-color: #eeeeee }\n"
    "</style></head><body>\n"
    "<form action=\"/login\" method=\"post\"><div>User <input type=\"text\" name=\"user\" value=\"\"/> "
    "Password <input type=\"password\" name=\"pass\" value=\"\"/> <input type=\"submit\" value=\"登录\"/>"
    "</div></form>\n";
inline const char* kMixedTail = "<p class=\"t\">END OF PAGE 完</p>\n</body></html>\n";

// Appends block number n of the mixed page.
inline void appendMixedBlock(std::string& s, int n, std::mt19937& rng) {
    auto word = [&] { return benchWord(rng); };
    const std::string id = std::to_string(n);
    s.append("<p class=\"n\">").append(id).append(":");
    for (int i = 0; i < 10; ++i) s.append(" ").append(word());
    s.append(" <a href=\"a").append(id).append(".xhtml\">").append(word()).append("</a> <b>").append(word());
    s.append("</b> <span class=\"t\">").append(word()).append("</span>");
    for (int i = 0; i < 6; ++i) s.append(" ").append(word());
    s.append("</p>\n");
    switch (n % 4) {
    case 0:
        s.append("<ul class=\"l\">");
        for (int i = 0; i < 4; ++i)
            s.append("<li><a href=\"l")
                .append(id)
                .append("-")
                .append(std::to_string(i))
                .append(".xhtml\">")
                .append(word())
                .append(" ")
                .append(word())
                .append("</a></li>");
        s.append("</ul>\n");
        break;
    case 1:
        s.append("<table class=\"s\">");
        for (int r = 0; r < 2; ++r) {
            s.append("<tr>");
            for (int c = 0; c < 3; ++c) s.append("<td>").append(word()).append("</td>");
            s.append("</tr>");
        }
        s.append("<tr><td colspan=\"3\"><a href=\"t")
            .append(id)
            .append(".xhtml\">")
            .append(word())
            .append("</a></td></tr>");
        s.append("</table>\n");
        break;
    case 2:
        s.append("<div class=\"f\"><form action=\"/search\" method=\"get\"><div>");
        s.append("<input type=\"text\" name=\"q\" size=\"10\" value=\"\"/>");
        s.append("<input type=\"submit\" value=\"搜索\"/></div></form></div>\n");
        break;
    default:
        s.append("<p>")
            .append(word())
            .append(" <br/>")
            .append(word())
            .append(" | <a href=\"m")
            .append(id)
            .append(".xhtml\">")
            .append(word())
            .append("</a></p>\n");
        break;
    }
}

inline const char* kDeckHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
    "<wml><head><meta http-equiv=\"Cache-Control\" content=\"max-age=0\"/></head>\n"
    "<template><do type=\"prev\" label=\"Back\"><prev/></do></template>\n"
    "<card id=\"c0\" title=\"首页\">\n"
    "<p>Hello $(user) in $(city) <anchor>Sign in<go href=\"#c1\"><setvar name=\"user\" value=\"guest\"/>"
    "<setvar name=\"city\" value=\"北京\"/></go></anchor></p>\n";

// Appends part n of the first card: text with variables, links to the
// other cards and a text field with its task now and then.
inline void appendDeckPart(std::string& s, int n, std::mt19937& rng) {
    auto word = [&] { return benchWord(rng); };
    const std::string id = std::to_string(n);
    s.append("<p>").append(id).append(": $(user) ");
    for (int i = 0; i < 10; ++i) s.append(word()).append(" ");
    s.append("<a href=\"#c").append(std::to_string(1 + n % 5)).append("\">").append(word()).append("</a> ");
    s.append("<anchor>")
        .append(word())
        .append("<go href=\"next.wml?c=$(city:e)&amp;n=")
        .append(id)
        .append("\"/></anchor> <b>")
        .append(word())
        .append("</b>");
    for (int i = 0; i < 6; ++i) s.append(" ").append(word());
    s.append("</p>\n");
    if (n % 4 == 2)
        s.append("<p>Search <input name=\"q")
            .append(id)
            .append(
                "\" value=\"\" size=\"8\"/><anchor>Go<go href=\"s.wml\" "
                "method=\"post\"><postfield name=\"q\" value=\"$(q")
            .append(id)
            .append(")\"/></go></anchor></p>\n");
}

// The other cards the first card links to.
inline void appendDeckCards(std::string& s) {
    s.append("</card>\n");
    for (int c = 1; c <= 5; ++c)
        s.append("<card id=\"c")
            .append(std::to_string(c))
            .append("\" title=\"Card ")
            .append(std::to_string(c))
            .append("\"><p>Card ")
            .append(std::to_string(c))
            .append(" for $(user) <a href=\"#c0\">home</a></p></card>\n");
}

inline const char* kMobileHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>手机门户 Portal</title>\n"
    "<style type=\"text/css\">\n"
    "body { font-size: small; margin: 2px; background-color: #ffffff }\n"
    "div.box { border: 1px solid #99aacc; background-color: #f4f6fb; margin: 3px 0; padding: 2px 4px }\n"
    "div.hot { border: 1px solid #cc9999; background-color: #fff4f0; margin: 3px 0; padding: 3px }\n"
    "div.bar { background-color: #336699; color: #ffffff; padding: 1px 3px }\n"
    "div.ad { border: 1px dashed #cccccc; margin: 2px 6px; padding: 2px }\n"
    "h3 { font-size: small; color: #003366; margin: 0 }\n"
    "p { margin: 1px 0 }\n"
    ".t { color: #c00000; font-weight: bold }\n"
    ".g { color: #666666 }\n"
    "ul.l { margin: 0; padding-left: 12px }\n"
    "table.s { border: 1px solid #999999 }\n"
    "td { padding: 1px }\n"
    "</style></head><body>\n"
    "<div class=\"bar\"><img src=\"i0.png\" width=\"16\" height=\"16\" alt=\"logo\"/> 手机门户 "
    "<a href=\"/login\">登录</a></div>\n"
    "<form action=\"/login\" method=\"post\"><div>User <input type=\"text\" name=\"user\" value=\"\"/> "
    "Password <input type=\"password\" name=\"pass\" value=\"\"/> <input type=\"submit\" value=\"登录\"/>"
    "</div></form>\n";

// Appends block number n of the mobile portal page: a bordered box with a
// heading, a picture, text with links, and a list, a table, a form or a
// row of small boxes by turns.
inline void appendMobileBlock(std::string& s, int n, std::mt19937& rng) {
    auto word = [&] { return benchWord(rng); };
    const std::string id = std::to_string(n);
    s.append(n % 5 == 3 ? "<div class=\"hot\">" : "<div class=\"box\">");
    s.append("<h3>").append(word()).append(word()).append(" ").append(id).append("</h3>\n");
    s.append("<p><img src=\"i")
        .append(std::to_string(n % 8))
        .append(".png\" width=\"16\" height=\"16\" alt=\"")
        .append(word())
        .append("\"/>");
    for (int i = 0; i < 9; ++i) s.append(" ").append(word());
    s.append(" <a href=\"a")
        .append(id)
        .append(".xhtml\">")
        .append(word())
        .append(word())
        .append("</a> <span class=\"g\">")
        .append(word())
        .append(" ")
        .append(word())
        .append("</span>");
    for (int i = 0; i < 5; ++i) s.append(" ").append(word());
    s.append("</p>\n");
    switch (n % 4) {
    case 0:
        s.append("<ul class=\"l\">");
        for (int i = 0; i < 3; ++i)
            s.append("<li><a href=\"l")
                .append(id)
                .append("-")
                .append(std::to_string(i))
                .append(".xhtml\">")
                .append(word())
                .append(word())
                .append("</a> <span class=\"g\">")
                .append(word())
                .append("</span></li>");
        s.append("</ul>\n");
        break;
    case 1:
        s.append("<table class=\"s\">");
        for (int r = 0; r < 2; ++r) {
            s.append("<tr>");
            for (int c = 0; c < 3; ++c) s.append("<td>").append(word()).append("</td>");
            s.append("</tr>");
        }
        s.append("</table>\n");
        break;
    case 2:
        s.append("<form action=\"/search\" method=\"get\"><div>");
        s.append("<input type=\"text\" name=\"q\" size=\"10\" value=\"\"/>");
        s.append("<select name=\"w\"><option value=\"1\">")
            .append(word())
            .append("</option><option value=\"2\">")
            .append(word())
            .append("</option></select>");
        s.append("<input type=\"submit\" value=\"搜索\"/></div></form>\n");
        break;
    default:
        s.append("<div class=\"ad\"><span class=\"t\">")
            .append(word())
            .append("</span> ")
            .append(word())
            .append(" <a href=\"m")
            .append(id)
            .append(".xhtml\">")
            .append(word())
            .append("</a></div>\n");
        break;
    }
    s.append("</div>\n");
}

// The eight small pictures the mobile page shows, i0.png to i7.png: 16x16
// RGB, each of its own colours. The PNG is written by hand with zlib's
// compress2 and crc32, so the caller links zlib.
using Compress2 = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
using Crc32 = unsigned long (*)(unsigned long, const unsigned char*, unsigned);
inline std::string mobilePicture(int k, Compress2 compress2, Crc32 crc32) {
    std::string raw;
    for (int y = 0; y < 16; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < 16; ++x) {
            const bool on = ((x / 4 + y / 4 + k) % 2) != 0;
            raw.push_back(char(on ? 40 * k : 255));
            raw.push_back(char(on ? 200 - 20 * k : 240));
            raw.push_back(char(on ? 90 + 15 * k : 200));
        }
    }
    unsigned long zlen = raw.size() + 64;
    std::string z(zlen, '\0');
    compress2(reinterpret_cast<unsigned char*>(z.data()), &zlen, reinterpret_cast<const unsigned char*>(raw.data()),
              raw.size(), 9);
    z.resize(zlen);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&](const char* type, const std::string& data) {
        const uint32_t len = uint32_t(data.size());
        for (int i = 3; i >= 0; --i) png.push_back(char(len >> (8 * i)));
        std::string body = std::string(type, 4) + data;
        png += body;
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const unsigned char*>(body.data()), unsigned(body.size())));
        for (int i = 3; i >= 0; --i) png.push_back(char(crc >> (8 * i)));
    };
    chunk("IHDR", std::string("\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 13));
    chunk("IDAT", z);
    chunk("IEND", "");
    return png;
}

// A page size for the tables: "100 KB", "4 MB".
inline std::string sizeName(double mb) {
    char b[32];
    if (mb < 1)
        std::snprintf(b, sizeof b, "%.0f KB", mb * 1000);
    else
        std::snprintf(b, sizeof b, "%.0f MB", mb);
    return b;
}

// The sizes in MB that VORLA_BENCH_SIZES names ("0.1,1,16"), else `defaults`.
inline std::vector<double> sizesFromEnv(std::vector<double> defaults) {
    const char* s = std::getenv("VORLA_BENCH_SIZES");
    if (!s || !*s) return defaults;
    std::vector<double> sizes;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, ',');)
        if (std::atof(part.c_str()) > 0) sizes.push_back(std::atof(part.c_str()));
    return sizes;
}

// The eight pictures the mobile page names, "i0.png" to "i7.png" in `dir`.
inline void writeMobilePictures(const std::string& dir, Compress2 compress2, Crc32 crc32) {
    for (int k = 0; k < 8; ++k)
        std::ofstream(dir + "/i" + std::to_string(k) + ".png", std::ios::binary) << mobilePicture(k, compress2, crc32);
}

enum class PageKind { Paragraphs, Mixed, Deck, Mobile };

// Writes the page of about `bytes` in pieces, so that the writer stays small
// (a forked child starts with its parent's resident pages). A deck's last
// card holds the closing text, so that the text dump of its first card ends
// with the closing line; the other cards follow the first.
inline void writeBenchPage(const std::string& path, size_t bytes, PageKind kind) {
    std::mt19937 rng(3);
    std::ofstream out(path, std::ios::binary);
    std::string s = kind == PageKind::Paragraphs ? kPageHead
                    : kind == PageKind::Mixed    ? kMixedHead
                    : kind == PageKind::Mobile   ? kMobileHead
                                                 : kDeckHead;
    const std::string tail = kind == PageKind::Paragraphs                          ? kPageTail
                             : kind == PageKind::Mixed || kind == PageKind::Mobile ? kMixedTail
                                                                                   : "";
    size_t written = 0;
    for (int n = 0; written + s.size() + tail.size() + 600 < bytes; ++n) {
        if (kind == PageKind::Paragraphs)
            appendParagraph(s, n, rng);
        else if (kind == PageKind::Mixed)
            appendMixedBlock(s, n, rng);
        else if (kind == PageKind::Mobile)
            appendMobileBlock(s, n, rng);
        else
            appendDeckPart(s, n, rng);
        if (s.size() > 65536) {
            out << s;
            written += s.size();
            s.clear();
        }
    }
    if (kind == PageKind::Deck) {
        s.append("<p>END OF DECK 完</p>\n");
        appendDeckCards(s);
        s.append("</wml>\n");
    }
    out << s << tail;
}

// One mobile page a size, "mobile0.xhtml" on, with the pictures they name.
inline void writeMobilePages(const std::string& dir, const std::vector<double>& sizesMb, Compress2 compress2,
                             Crc32 crc32) {
    for (size_t i = 0; i < sizesMb.size(); ++i)
        writeBenchPage(dir + "/mobile" + std::to_string(i) + ".xhtml", size_t(sizesMb[i] * 1024 * 1024),
                       PageKind::Mobile);
    writeMobilePictures(dir, compress2, crc32);
}

}  // namespace vbench
