// Rule splitting against tinycss2 (Debian python3-tinycss2), a CSS Syntax
// parser, on sheets where the two must agree: plain rules, comments between
// declarations, @media blocks for the media this program renders (their
// rules count as the sheet's own), and other at-rules left out.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "document/css_parser.h"
#include "tests/document/css_dump.h"

namespace {

std::string ours(const std::string& sheet) {
    CSSParser parser;
    std::vector<std::unique_ptr<MCSSUnit>> rules;
    parser.parseSheet(CString::fromUtf8(sheet), rules);
    return dumpRules(rules);
}

std::string tinycss2(const std::string& sheet, const std::string& dir) {
    std::string in = dir + "/sheet.css";
    std::ofstream(in, std::ios::binary) << sheet;
    std::string cmd = "/usr/bin/python3 " VORLA_SOURCE_DIR "/tests/document/tinycss2_rules.py < '" + in + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "<no python>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) return "<tinycss2 failed: install python3-tinycss2>";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(CssTinycss2, SameRulesAsACssSyntaxParser) {
    vtest::TempDir dir("vorla-css");
    std::ifstream f(VORLA_FIXTURES "/css/wcss.css", std::ios::binary);
    std::stringstream fixture;
    fixture << f.rdbuf();
    ASSERT_FALSE(fixture.str().empty());
    const std::string sheets[] = {
        fixture.str(),
        "p{color:red}h1{color:blue}",
        "a , b\n{ x : y ; z : w }",
        "p { /* one */ color: red; /* two */ margin: 0 }",
        "@media screen { @media print { p { a: b } } h1 { c: d } } h2 { e: f }",
        "@font-face { font-family: x } @media all { p { a: b } }",
        "ul > li { a: b } div>p { c: d }",
        "p { content: \"a;b}\" ; quotes: \"x\" }",
    };
    for (const std::string& sheet : sheets) {
        std::string expected = tinycss2(sheet, dir.path());
        EXPECT_EQ(ours(sheet), expected) << sheet;
    }
}

}  // namespace
