// The response head parser on its own: status lines, the interim 100 head,
// header sorting, strict lengths and the caps on lines and size.
#include "net/http_head_parser.h"

#include <gtest/gtest.h>

namespace {

// Feeds the text line by line, as the transport does, and finishes at the end.
HttpHeadParser parse(const std::string& text) {
    // Only text that runs out reaches finish(). A refused line and the blank line that ends the
    // final head both make feedLine() return false, so the parser is returned as it stands and
    // body lines are never fed. The blank line after a first 100 head must return true, or the 201
    // that follows would go unread.
    HttpHeadParser p;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        // The view drops the LF but keeps the CR, so the parser has to strip it. A text ending in
        // LF leaves pos at its size and ends the loop: no empty piece is fed that could pass for
        // the closing blank line.
        std::string_view line(text.data() + pos, (lf == std::string::npos ? text.size() : lf) - pos);
        if (!p.feedLine(line)) return p;
        // Without this stop, npos + 1 would wrap to 0 and the text would be fed again from its
        // start.
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
    p.finish();
    return p;
}

}  // namespace

TEST(HttpHeadParser, StatusLines) {
    struct Case {
        const char* head;
        int status;  // -1: the head fails
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 200},
        {"HTTP/1.0 404\r\n\r\n", 404},
        {"HTTP/1.1 705 Service\r\n\r\n", 705},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n\r\n", 201},
        {"HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 100 Again\r\n\r\n", 100},  // a second 100 is final
        {"HTTP/1.1 200 OK\r\nA: b\r\n", -1},  // data ended before the blank line: cut short
        {"HTTP/1.1 200 OK\r\nA: b", -1},
        {"HTTP/1.1 100 Continue\r\n", -1},
        {"HTTP/1.1200OK\r\n\r\n", -1},
        {"HTTP/1.1 2000 OK\r\n\r\n", -1},
        {"HTTP/1.1 20 OK\r\n\r\n", -1},
        {"HTTP/1.1 abc\r\n\r\n", -1},
        {"", -1},
        {"\r\n\r\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        HttpHeadParser p = parse(c.head);
        EXPECT_EQ(p.ok(), c.status >= 0) << p.error();
        // After a failed head the status is left unchecked; only ok() counts.
        if (c.status >= 0) {
            EXPECT_EQ(p.status, c.status);
        }
    }
}

TEST(HttpHeadParser, SortsHeaders) {
    HttpHeadParser p = parse(
        "HTTP/1.1 302 Found\r\n"
        "content-length:  42 \r\n"
        "Content-Type: Text/HTML; Charset=GBK\r\n"
        "Set-Cookie: a=1; Path=/\r\n"
        "Set-Cookie: b=2\r\n"
        "Location: /next\xe4\r\n"
        "Transfer-Encoding: Chunked\r\n"
        "Content-Encoding: GZIP\r\n"
        "Content-Range: bytes 0-9/100\r\n"
        "Content-Disposition: attachment; filename=\"a.txt\"\r\n"
        "X-Other: kept\r\n"
        "no colon here\r\n"
        "\r\n"
        "body: not a header\r\n");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.contentLength, 42);
    // The whole value is lower-cased, charset included, while Location and Content-Disposition
    // keep their case.
    EXPECT_EQ(p.contentType, "text/html; charset=gbk");
    EXPECT_EQ(p.charset, "gbk");
    EXPECT_EQ(p.setCookies, (std::vector<std::string>{"a=1; Path=/", "b=2"}));
    EXPECT_TRUE(p.hasLocation);
    EXPECT_EQ(p.location, "/next\xe4");
    // The parser stores the raw byte E4; escaping is a separate step for the caller.
    EXPECT_EQ(escapeUrlBytes(p.location), "/next%E4");
    EXPECT_TRUE(p.chunked);
    EXPECT_TRUE(p.gzip);
    EXPECT_EQ(p.contentRange, "bytes 0-9/100");
    EXPECT_EQ(p.contentDisposition, "attachment; filename=\"a.txt\"");
    // Only unrecognised lines with a colon land here. The line without one is skipped and does not
    // fail the head.
    EXPECT_EQ(p.otherLines, (std::vector<std::string>{"X-Other: kept"}));
}

TEST(HttpHeadParser, WhetherTheServerKeepsTheConnection) {
    struct Case {
        const char* head;
        bool keeps;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nconnection: Upgrade, CLOSE\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: closed\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n", false},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive, close\r\n\r\n", false},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        HttpHeadParser p = parse(c.head);
        ASSERT_TRUE(p.ok()) << c.head;
        // HTTP/1.1 keeps the connection unless told otherwise, HTTP/1.0 closes it. Names in the
        // list match whole and in any case, so "closed" is not "close", and close beats
        // keep-alive. The version comes from the final head, not the interim 100.
        EXPECT_EQ(p.keepsConnection(), c.keeps) << c.head;
    }
}

TEST(HttpHeadParser, ContentLengthIsStrict) {
    struct Case {
        const char* lines;
        // -1 means no length was given, which differs from a length of 0.
        int64_t length;  // -2: the head fails
    } cases[] = {
        {"Content-Length: 0\r\n", 0},
        {"Content-Length: 9223372036854775807\r\n", INT64_MAX},
        {"Content-Length: 3000000000\r\n", 3000000000LL},
        {"Content-Length: 99999999999999999999\r\n", -2},
        {"Content-Length: -1\r\n", -2},
        {"Content-Length: 12ab\r\n", -2},
        {"Content-Length:\r\n", -2},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", 5},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", -2},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The added CRLF closes the head, so only the length lines can make it fail.
        HttpHeadParser p = parse(std::string("HTTP/1.1 200 OK\r\n") + c.lines + "\r\n");
        if (c.length == -2) {
            EXPECT_FALSE(p.ok());
        } else {
            ASSERT_TRUE(p.ok());
            EXPECT_EQ(p.contentLength, c.length);
        }
    }
}

TEST(HttpHeadParser, CapsLinesAndSize) {
    std::string many = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < HttpHeadParser::kMaxLines; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_FALSE(parse(many + "\r\n").ok());

    // With "X: " in front the line is kMaxLine + 3 characters, just over the cap.
    std::string longLine = "HTTP/1.1 200 OK\r\nX: " + std::string(HttpHeadParser::kMaxLine, 'a') + "\r\n\r\n";
    EXPECT_FALSE(parse(longLine).ok());

    std::string big = "HTTP/1.1 200 OK\r\n";
    // Each line is 3 + kMaxLine - 8 = kMaxLine - 5 characters, within the line cap, so the refusal
    // comes from the sum. Ten such lines pass below, twenty do not.
    for (int i = 0; i < 20; ++i) big += "X: " + std::string(HttpHeadParser::kMaxLine - 8, 'b') + "\r\n";
    EXPECT_FALSE(parse(big + "\r\n").ok());

    std::string fits = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 10; ++i) fits += "X: " + std::string(HttpHeadParser::kMaxLine - 8, 'c') + "\r\n";
    EXPECT_TRUE(parse(fits + "\r\n").ok());
}

TEST(HttpHeadParser, RequestHeadersGoOutInStandardForm) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Host :a.b", "Host: a.b"},
        {"X-A:b", "X-A: b"},
        {"Range: bytes=0-9\r\n", "Range: bytes=0-9"},
        {"  Accept :  */*  ", "Accept: */*"},
        {"no colon", ""},
        {": no name", ""},
        {"Two Words: x", ""},
        {"X: a\r\nInjected: b", ""},
    };
    // An empty result means the header is refused. A line break at the end is trimmed, but one
    // inside the value would start a second header.
    for (const Case& c : cases) EXPECT_EQ(normaliseRequestHeader(c.in), c.out) << c.in;
}

TEST(HttpHeadParser, HeaderTextDecoding) {
    // E6 96 87 is valid UTF-8 for U+6587. CE C4 is not, since C4 cannot continue a sequence, so
    // the next case takes the other route to the same character.
    EXPECT_EQ(decodeHeaderText("attachment; filename=\xe6\x96\x87.txt"), CString(u"attachment; filename=\u6587.txt"));
    // Not UTF-8: code page 936, then percent-decoding.
    EXPECT_EQ(decodeHeaderText("filename=\xce\xc4.txt"), CString(u"filename=\u6587.txt"));
    EXPECT_EQ(decodeHeaderText("filename=%41\xce\xc4"), CString(u"filename=A\u6587"));
}
