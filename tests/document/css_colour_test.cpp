// Colours as a style sheet gives them, against the css-parsing-tests colour
// files (Debian python-tinycss2-common): "color: <value>" in a style
// attribute, read by the text-style reader.
//
// The engine reads colours with its own small parser, so the files' CSS
// answers hold only where the two agree; each place where they differ on
// purpose is named below with the reason, and the plain forms must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <cctype>
#include <cstdio>
#include <string>

#include "document/css_parser.h"
#include "json_lite.h"

namespace {

const std::string kDir = "/usr/share/python-tinycss2-common/css-parsing-tests/";

int32_t engineColour(const std::u16string& value) {
    MCSSUnit rule;
    CSSParser parser;
    parser.parseInline(CString(u"color: ") + CString(value), rule);
    MCSSTextStyle style;
    CSSParser::applyProperty(&rule, style);
    return style.color;
}

// The CSS answer as 0xRRGGBB, -1 for no colour (null, transparent,
// currentColor, or any alpha other than 1). `scale` is 1 for 0..1 data and
// 255 for 0..255 data. CSS clamps out-of-range channels.
int32_t cssColour(const jsonlite::Value& v, double scale) {
    if (v.kind != jsonlite::Value::Array || v.items.size() != 4) return -1;
    if (v.items[3].number != 1) return -1;
    int32_t rgb = 0;
    for (int i = 0; i < 3; ++i) {
        double c = v.items[size_t(i)].number * 255 / scale;
        long b = std::lround(std::fmin(255, std::fmax(0, c)));
        rgb = (rgb << 8) | int32_t(b);
    }
    return rgb;
}

std::string utf8(const std::u16string& s) { return CString(s).toUtf8(); }

struct Mismatch {
    int32_t engine;
    int32_t css;
};

std::map<std::string, Mismatch> runFile(const std::string& name, double scale, int& checked) {
    jsonlite::Value doc;
    EXPECT_TRUE(jsonlite::readFile(kDir + name, doc)) << "install python-tinycss2-common (scripts/install-deps)";
    std::map<std::string, Mismatch> out;
    for (size_t i = 0; i + 1 < doc.items.size(); i += 2) {
        const std::u16string& input = doc.items[i].text;
        int32_t css = cssColour(doc.items[i + 1], scale);
        int32_t ours = engineColour(input);
        ++checked;
        if (ours != css) out[utf8(input)] = {ours, css};
    }
    return out;
}

// Why the engine's answer may differ from CSS for this input; empty when it
// must agree.
std::string ownRule(const std::string& in) {
    std::string lower;
    for (char c : in) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (in.find('\\') != std::string::npos) return "backslash escapes in names are not read";
    if (lower.rfind("hsl", 0) == 0) return "hsl() and hsla() are not known";
    if (lower.rfind("rgba", 0) == 0) return "rgba() reads as rgb(), its alpha ignored";
    if (lower.rfind("rgb(", 0) == 0) {
        std::string args = lower.substr(4);
        int commas = 0;
        bool outOfRange = false, letters = false;
        long n = 0;
        for (char c : args) {
            if (c == ',') ++commas;
            if (std::isalpha(static_cast<unsigned char>(c))) letters = true;
            n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : 0;
            if (n > 255) outOfRange = true;
        }
        if (args.find_first_of("%.-") != std::string::npos || args.find("/*") != std::string::npos || commas != 2 ||
            letters || outOfRange)
            return "rgb() reads each channel's leading integer, keeps its low 8 bits, "
                   "and keeps comments inside the parentheses";
        return "";
    }
    if (in[0] == '#') {
        if (in.size() == 5 || in.size() == 9) return "hex forms with alpha are not known";
        return "a hex form reads what hex digits it finds";
    }
    return "";
}

TEST(CssColour, Color3File) {
    int checked = 0;
    auto got = runFile("color3.json", 1, checked);
    EXPECT_GT(checked, 100);
    std::map<std::string, int> reasons;
    for (const auto& [input, m] : got) {
        std::string why = ownRule(input);
        EXPECT_FALSE(why.empty()) << "\"" << input << "\": engine " << std::hex << m.engine << ", CSS " << m.css;
        ++reasons[why];
    }
    // Every plain form agrees: named colours, transparent, currentColor (no
    // colour), #rgb, #rrggbb and integer rgb() with or without blanks.
    for (const char* plain : {"black", "CyAn", "#FFCc99", "#369", "rgb(00, 51, 102)", "RGB(153, 204, 255)",
                              "rgb(0\t,  51 ,255)", "transparent", "currentColor", "#fffffff", "#fff"})
        EXPECT_EQ(got.count(plain), 0u) << plain;
    EXPECT_LT(got.size(), size_t(checked) / 2);
}

TEST(CssColour, Color3KeywordsFile) {
    // The named colours the engine knows: the sixteen basic names and a part
    // of the extended set. Unknown names give no colour. Six names carry the
    // program's own palette instead of the CSS value.
    std::set<std::string> ownPalette = {"royalblue", "deeppink", "teal", "orange", "indigo"};
    int checked = 0;
    auto got = runFile("color3_keywords.json", 255, checked);
    EXPECT_GT(checked, 100);
    int unknown = 0;
    for (const auto& [input, m] : got) {
        if (m.engine == -1) {
            ++unknown;  // a name outside the engine's table
            continue;
        }
        std::string lower;
        for (char c : input) lower += char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(ownPalette.count(lower))
            << "\"" << input << "\": engine " << std::hex << m.engine << ", CSS " << m.css;
    }
    std::printf("colour keywords: %d checked, %d agree, %d names unknown to the engine\n", checked,
                checked - int(got.size()), unknown);
    EXPECT_GT(checked - int(got.size()), checked / 3);
}

}  // namespace
