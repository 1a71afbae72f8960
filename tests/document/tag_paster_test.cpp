// Markup fragments and the tag streams they must give. Expected streams are
// written by hand from the tokenizer's rules (white space collapse, dropped
// comments, CDATA, declarations and unknown elements).
#include "document/tag_paster.h"

#include <gtest/gtest.h>

#include "document/nv_parser.h"
#include "tests/document/tokenizer_util.h"

namespace {

struct Case {
    const char* markup;
    const char* stream;
};

const Case kCases[] = {
    // White space collapses; the last text run is kept at the end of input.
    {"a  \n  b", "'a b'"},
    {" <b>x</b> ", "<b>'x'</b>"},
    // One boundary space stays next to inline elements; blank runs vanish.
    {"Hello <b>world</b> again", "'Hello '<b>'world'</b>' again'"},
    {"<p>\n  <br/>\n</p>", "<p><br/></p>"},
    // Names match ignoring case; attribute names keep theirs.
    {"<A HREF=x>t</A>", "<a HREF=x>'t'</a>"},
    // Comments, CDATA and declarations give nothing.
    {"<!-- a > b -->text", "'text'"},
    {"<!-- x --->y", "'y'"},
    {"a<![CDATA[ <p>x</p> ]] ]]>b", "'a''b'"},
    {"<!DOCTYPE html PUBLIC \"-//W3C//DTD\" \"x.dtd\">t", "'t'"},
    {"<?xml version=\"1.0\"?><p>t</p>", "<p>'t'</p>"},
    // A document type's internal subset goes whole, with the '>' and ']'
    // of its declarations, comments and quoted strings.
    {"<!DOCTYPE x [ <!ENTITY a \"]>\"> <!ENTITY b 'x'> <!-- c --> ]>t&amp;u", "'t&u'"},
    {"<!doctype wml [<!ELEMENT wml ANY>]  ><p>t</p>", "<p>'t'</p>"},
    {"<!DOCTYPE x [ <!ENTITY a \"v\">", ""},
    // Quotes: a backslash keeps the quote from closing; '>' inside quotes.
    {"<a title='it\\'s'>x</a>", "<a title=it\\'s>'x'</a>"},
    {"<a title=\"x>y\" id=\"q   r\">z</a>", "<a title=x>y id=q r>'z'</a>"},
    // Unknown elements vanish with their end tags; the text stays.
    {"<blink>hi</blink>", "'hi'"},
    // Kinds: empty and end tags.
    {"<br/>", "<br/>"},
    {"</ p>", "</p>"},
    {"<p/ >", "<p/>"},
    {"<>t", "'t'"},
    // '<' inside a tag is an ordinary character (dropped from names).
    {"<a b<c=1>", "<a bc=1>"},
    // References in text and attribute values.
    {"<a href=\"?a=1&amp;b=2\">&lt;b&gt;</a>", "<a href=?a=1&b=2>'<b>'</a>"},
    {"x &#10;&#13;y", "'x y'"},
    // Unclosed things at the end are dropped; text before them stays.
    {"text<a href=", "'text'"},
    {"a<!-- b", "'a'"},
    {"a<![CDATA[ b", "'a'"},
    {"<p title=\"open", ""},
    {"<a title=\"x\\", ""},
    // Elements and attributes of a WML card.
    {"<card id=\"c1\" title=\"Hi\"><p align=\"center\">Name: $(user)</p></card>",
     "<card id=c1 title=Hi><p align=center>'Name: $(user)'</p></card>"},
    // Preformatted text keeps its blanks; a line feed is a <br>, a tab blanks
    // to the next stop, the line feed after the start tag goes.
    {"<pre>\r\na  b\n\tc <b>d</b>\n\n</pre>x  y", "<pre>'a  b'<br/>'        c '<b>'d'</b><br/><br/></pre>'x y'"},
    {"<pre>  </pre>", "<pre>'  '</pre>"},
    // A style sheet hidden in a comment is kept; a script's comment is not.
    {"<style><!--\np { }\n--></style>", "<style>' p { } -->'</style>"},
    {"<script><!-- x() --></script>", "<script></script>"},
};

TEST(TagPaster, FragmentsGiveTheirTagStreams) {
    for (const Case& c : kCases) EXPECT_EQ(tokenize(c.markup), c.stream) << "markup: " << c.markup;
}

// The tokens must not depend on how the bytes arrive.
TEST(TagPaster, SameTokensWhateverTheReadSize) {
    std::string page;
    for (const Case& c : kCases) page += std::string(c.markup) + "\n";
    page += "<p>\xE4\xBD\xA0\xE5\xA5\xBD &#128512; <i>\xF0\x9F\x98\x80</i></p>";
    std::string whole = tokenize(page);
    for (int piece : {1, 2, 3, 7}) EXPECT_EQ(tokenize(page, piece), whole) << "piece " << piece;
}

TEST(TagPaster, AttributeAccessors) {
    TagRecorder out;
    CString text(u"<A HREF=x Width=50% height=7px color=\"#ff0000\" bgcolor=nonsense>");
    MStringReader reader(text);
    MTagPasterEx(&reader, &out).run();
    ASSERT_EQ(out.tags.size(), 1u);
    MTag& a = *out.tags[0];
    EXPECT_EQ(a.id, uint32_t(MTag::kA));
    EXPECT_EQ(a.getAttr(u"href"), CString(u"x"));
    EXPECT_EQ(a.getAttr(u"A"), CString());  // the element name is no attribute
    EXPECT_EQ(a.getIntAttr(u"height"), 7);
    EXPECT_EQ(a.getIntAttr(u"missing"), -1);
    MTag::Length len;
    a.getLengthAttr(u"width", len);
    EXPECT_EQ(len.kind, 2);
    EXPECT_EQ(len.value, 50);
    a.getLengthAttr(u"height", len);
    EXPECT_EQ(len.kind, 1);
    a.getLengthAttr(u"none", len);
    EXPECT_EQ(len.kind, 0);
    EXPECT_EQ(a.getColorAttr(u"color"), 0xFF0000);
    EXPECT_EQ(a.getColorAttr(u"bgcolor"), -1);
    a.setAttr(u"HREF", u"y");            // exact case: overwrites
    a.setAttr(u"href", u"z");            // different case: appended
    EXPECT_EQ(a.attributes.count(), 6);  // the element name is not one of them
    std::unique_ptr<MTag> end = a.makeEndTag();
    EXPECT_EQ(end->kind, uint32_t(MTag::kEndTag));
    EXPECT_EQ(end->id, a.id);
    EXPECT_EQ(end->attributes.count(), 0);
}

TEST(TagPaster, TagTableIdsAndSharedIds) {
    struct {
        const char16_t* name;
        uint32_t id;
    } rows[] = {
        {u"a", 1},     {u"strong", 3}, {u"b", 3},      {u"em", 15},         {u"script", 39}, {u"style", 39},
        {u"go", 23},   {u"zvf", 51},   {u"tr", 54},    {u"h6", 36},         {u"th", 55},     {u"pre", 60},
        {u"code", 63}, {u"sup", 63},   {u"tbody", 67}, {u"blockquote", 61},
    };
    for (auto& r : rows) {
        const MTagInfo* info = MTagBuider::getInstance().lookup(r.name);
        ASSERT_NE(info, nullptr) << CString(r.name);
        EXPECT_EQ(info->id, r.id) << CString(r.name);
    }
    int n = 0;
    const MTagInfo* table = MTagBuider::table(n);
    EXPECT_EQ(n, 80);
    for (int i = 0; i < n; ++i) EXPECT_NE(table[i].id, 26u);  // reserved for task tags
    EXPECT_EQ(MTagBuider::getInstance().lookup(u"blink"), nullptr);
}

// White space alone between two tags is no token; the tag after it is marked.
TEST(TagPaster, BlankRunsMarkTheTagAfterThem) {
    PieceStream stream(std::string(" <p> <b>Julian</b> <i>Seward</i></p> "));
    MStreamDecoderRader reader(&stream, MStreamDecoderRader::decoderForCharset(u"utf-8"));
    TagRecorder out;
    MTagPasterEx(&reader, &out).run();
    ASSERT_EQ(out.stream(), "<p><b>'Julian'</b><i>'Seward'</i></p>");
    std::string marks;
    for (auto& t : out.tags) marks += t->blankBefore ? '1' : '0';
    EXPECT_EQ(marks, "11001000");
}

// Long runs are cut at 4097 characters, but never inside a surrogate pair or
// a reference; the last piece is kept.
TEST(TagPaster, LongTextSplitsSafelyAndKeepsTheTail) {
    TagRecorder out;
    CString text(u'x', 10000);
    MStringReader reader(text);
    MTagPasterEx(&reader, &out).run();
    ASSERT_EQ(out.tags.size(), 3u);
    EXPECT_EQ(out.tags[0]->text().GetLength(), 4097);
    EXPECT_EQ(out.tags[1]->text().GetLength(), 4097);
    EXPECT_EQ(out.tags[2]->text().GetLength(), 1806);

    // A pair and a reference placed across the cut.
    CString tricky(u'x', 4096);
    tricky += u"\xD83D\xDE00";
    tricky += CString(u'y', 4094);
    tricky += u"&amp;&#x1F600;";
    tricky += CString(u'z', 50);
    TagRecorder out2;
    MStringReader r2(tricky);
    MTagPasterEx(&r2, &out2).run();
    CString joined;
    for (auto& t : out2.tags) {
        const CString& s = t->text();
        ASSERT_FALSE(s[s.GetLength() - 1] >= 0xD800 && s[s.GetLength() - 1] <= 0xDBFF);
        joined += s;
    }
    CString expected(u'x', 4096);
    expected += u"\xD83D\xDE00";
    expected += CString(u'y', 4094);
    expected += u"&\xD83D\xDE00";
    expected += CString(u'z', 50);
    EXPECT_EQ(joined, expected);
}

// Hostile input ends in bounded tokens, never a hang.
TEST(TagPaster, HugeTagsAndValuesAreCapped) {
    std::u16string s = u"<a title=\"";
    s.append(300000, u'v');
    s += u"\" ";
    for (int i = 0; i < 2000; ++i) s += u"n" + std::u16string(1, char16_t(u'a' + i % 26)) + u"=1 ";
    s += u">after";
    CString text(s);
    MStringReader reader(text);
    TagRecorder out;
    MTagPasterEx(&reader, &out).run();
    ASSERT_EQ(out.tags.size(), 2u);
    EXPECT_LE(out.tags[0]->getAttr(u"title").GetLength(), MNVParser::kMaxValueLength);
    EXPECT_LE(out.tags[0]->attributes.count(), MNVParser::kMaxPairs);
    EXPECT_EQ(out.tags[1]->text(), CString(u"after"));
}

TEST(TagPaster, VariablesInTagsAndTextResolveInOnePass) {
    TagRecorder out;
    CString text(u"<a href=\"next.wml?id=$(id)&amp;q=$(q:e)\">Hi $user, $$5 $(loop)</a>");
    MStringReader reader(text);
    MTagPasterEx(&reader, &out).run();
    ASSERT_EQ(out.tags.size(), 3u);
    NameValueList vars;
    vars.add(u"id", u"7");
    vars.add(u"q", u"a b");
    vars.add(u"user", u"ann");
    vars.add(u"loop", u"$(loop)x");
    EXPECT_EQ(out.tags[0]->substituteVars(&vars), 1);
    EXPECT_EQ(out.tags[0]->getAttr(u"href"), CString(u"next.wml?id=7&q=a%20b"));
    EXPECT_EQ(out.tags[1]->substituteVars(&vars), 1);
    EXPECT_EQ(out.tags[1]->text(), CString(u"Hi ann, $5 $(loop)x"));
    NameValueList none;
    EXPECT_EQ(out.tags[1]->substituteVars(&none), 0);
    EXPECT_EQ(out.tags[0]->substituteVars(nullptr), 0);
}

}  // namespace

namespace {

// Look-ahead at the end of input (a comment or CDATA opener cut short) must
// see the end once and never read the finished source again.
TEST(TagPaster, EndOfInputIsReadOnce) {
    struct CountingReader : IReader {
        std::u16string text;
        size_t pos = 0;
        int readsAfterEnd = 0;
        int read() override {
            if (pos < text.size()) return text[pos++];
            ++readsAfterEnd;
            return -1;
        }
    };
    for (const char16_t* s : {u"x<!-", u"x<![C", u"x<![CDAT", u"<!-- a -", u"<![CDATA[ a ]", u"<a b='\\"}) {
        CountingReader r;
        r.text = s;
        TagRecorder out;
        MTagPasterEx(&r, &out).run();
        EXPECT_EQ(r.readsAfterEnd, 1) << CString(s);
    }
}

}  // namespace
