// The attribute parser and the entity decoder. Named entities are checked
// against the HTML 4.01 and XHTML entity sets of Debian's w3c-sgml-lib.
#include "document/nv_parser.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>

#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string pairs(const char16_t* token) {
    NameValueList l;
    MNVParser().parse(token, -1, &l);
    std::string s;
    for (int i = 0; i < l.count(); ++i) {
        s += "(" + l.nameAt(i).toUtf8();
        if (!l.valueAt(i).IsEmpty()) s += "," + l.valueAt(i).toUtf8();
        s += ")";
    }
    return s;
}

TEST(NVParser, TokensGiveTheirPairs) {
    struct {
        const char16_t* token;
        const char* pairs;
    } cases[] = {
        {u"a href=\"x y\" class=big", "(a)(href,x y)(class,big)"},
        {u"input disabled name = q", "(input)(disabled)(name,q)"},
        {u"p xml:lang=en", "(p)(xmllang,en)"},
        {u"/p", "(p)"},
        {u"br/", "(br)"},
        {u"a title='say \"hi\"' alt=\"it's\"", "(a)(title,say \"hi\")(alt,it's)"},
        {u"a v=\"x\\\"y\" w=z", "(a)(v,x\\\"y)(w,z)"},  // the backslash stays
        {u"a v=\"end\\", "(a)(v,end\\)"},
        {u"a v=\"unclosed", "(a)(v,unclosed)"},
        {u"  \t ", ""},
        {u"a\tb\r\nc", "(a)(b)(c)"},
    };
    for (auto& c : cases) EXPECT_EQ(pairs(c.token), c.pairs) << CString(c.token);
    MNVParser().parse(u"a b", -1, nullptr);  // no list: nothing happens
}

TEST(NVParser, CountsAndLengthsAreCapped) {
    std::u16string t = u"a n=\"" + std::u16string(100000, u'v') + u"\" " + std::u16string(1000, u'N') + u"=1";
    for (int i = 0; i < 1000; ++i) t += u" x";
    NameValueList l;
    MNVParser().parse(t, &l);
    ASSERT_EQ(l.count(), MNVParser::kMaxPairs);
    EXPECT_EQ(l.valueAt(1).GetLength(), MNVParser::kMaxValueLength);
    EXPECT_EQ(l.nameAt(2).GetLength(), MNVParser::kMaxNameLength);
}

TEST(NVParser, NumericReferences) {
    struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"&lt;b&gt;", u"<b>"},
        {u"&#65;&#x41;&#X4a;", u"AAJ"},
        {u"&#0000065;", u"A"},             // seven digits
        {u"&#00000065;", u"&#00000065;"},  // eight: literal
        {u"&#x00000041;", u"&#x00000041;"},
        {u"&#128512;", u"\xD83D\xDE00"},  // beyond U+FFFF: a pair
        {u"&#x10FFFF;", u"\xDBFF\xDFFF"},
        {u"&#0;|&#xD800;|&#x110000;|&#9999999;", u"\xFFFD|\xFFFD|\xFFFD|\xFFFD"},
        {u"&#1a3;|&#x1g;|&#;|&#x;|&#-5;", u"&#1a3;|&#x1g;|&#;|&#x;|&#-5;"},
        {u"&#65", u"&#65"},              // no ';' before the end
        {u"a&#13;&#10;b\r\nc", u"abc"},  // CR and LF go, written either way
        {u"&foo; & &amp &", u"&foo; & &amp &"},
        {u"a&&b", u"a&b"},
        {u"", u""},
    };
    for (auto& c : cases) EXPECT_EQ(MNVParser::decodeText(c.in), CString(c.out)) << CString(c.in);
}

// name -> code point from the entity declarations of a .ent file.
void readEntities(const std::string& path, std::map<std::string, int>& out) {
    std::ifstream f(path);
    ASSERT_TRUE(f) << path << " (install w3c-sgml-lib)";
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    // <!ENTITY name CDATA "&#NNN;" ...> (HTML 4.01) or <!ENTITY name "&#NNN;" >
    // (XHTML, which writes the markup characters doubly escaped, "&#38;#60;").
    for (size_t at = 0; (at = text.find("<!ENTITY", at)) != std::string::npos; at += 8) {
        std::istringstream decl(text.substr(at + 8, 80));
        std::string name, value;
        decl >> name >> value;
        if (value == "CDATA") decl >> value;
        if (name.empty() || name[0] == '%' || value.rfind("\"&#", 0) != 0) continue;
        if (value.rfind("\"&#38;#", 0) == 0) value = "\"&#" + value.substr(7);
        out[name] = std::stoi(value.substr(3));
    }
}

TEST(NVParser, NamedEntitiesMatchTheHtmlAndXhtmlSets) {
    const std::string dir = "/usr/share/xml/w3c-sgml-lib/schema/dtd/";
    std::map<std::string, int> html4, xhtml;
    for (const char* f : {"HTMLlat1.ent", "HTMLspecial.ent", "HTMLsymbol.ent"})
        readEntities(dir + "REC-html401-19991224/" + f, html4);
    for (const char* f : {"xhtml-lat1.ent", "xhtml-special.ent", "xhtml-symbol.ent"})
        readEntities(dir + "REC-xhtml-modularization-20100729/" + f, xhtml);
    ASSERT_GT(html4.size(), 250u);
    ASSERT_EQ(xhtml.count("apos"), 1u);  // XHTML adds &apos; to HTML 4.01's set

    // Deliberate: lines are never hyphenated, so a soft hyphen is a plain one.
    const std::map<std::string, int> deviations = {{"shy", '-'}};
    int n = 0;
    const MNVParser::Entity* table = MNVParser::entityTable(n);
    std::map<std::string, int> ours;
    for (int i = 0; i < n; ++i) {
        std::string row = CString(table[i].text).toUtf8();
        if (row == "&&") continue;  // two ampersands read as one: not an entity
        ASSERT_EQ(row.back(), ';');
        ours[row.substr(1, row.size() - 2)] = table[i].character;
    }
    for (auto& [name, cp] : ours) {
        ASSERT_EQ(xhtml.count(name), 1u) << name;
        if (html4.count(name)) {
            EXPECT_EQ(html4[name], xhtml[name]) << name;
        }
        int expected = deviations.count(name) ? deviations.at(name) : xhtml[name];
        CString decoded = MNVParser::decodeText(CString::fromLatin1("&" + name + ";").view());
        ASSERT_EQ(decoded.GetLength(), 1) << name;
        EXPECT_EQ(int(decoded[0]), expected) << name;
    }
    // The table is the whole set, and names match case.
    for (auto& [name, cp] : xhtml) EXPECT_EQ(ours.count(name), 1u) << name;
    EXPECT_EQ(ours.size(), xhtml.size());
    EXPECT_EQ(MNVParser::decodeText(u"&Eacute;&eacute;&EACUTE;&eacute"), CString(u"\u00c9\u00e9&EACUTE;&eacute"));
}

// References 128-159 are what those bytes are in Windows-1252 (iconv's
// answer; the five bytes it leaves out keep their values).
TEST(NVParser, NumericReferencesOfTheC1RangeAreWindows1252) {
    iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
    ASSERT_NE(cd, iconv_t(-1));
    for (int v = 0x80; v <= 0x9F; ++v) {
        char in = char(v);
        char out[4] = {};
        char* src = &in;
        char* dst = out;
        size_t srcLeft = 1, dstLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1);
        const int expected = ok ? uint8_t(out[0]) | uint8_t(out[1]) << 8 : v;
        for (const char* form : {"&#%d;", "&#x%X;"}) {
            char ref[16];
            std::snprintf(ref, sizeof ref, form, v);
            CString decoded = MNVParser::decodeText(CString::fromLatin1(ref).view());
            ASSERT_EQ(decoded.GetLength(), 1) << ref;
            EXPECT_EQ(int(decoded[0]), expected) << ref;
        }
    }
    iconv_close(cd);
}

}  // namespace
