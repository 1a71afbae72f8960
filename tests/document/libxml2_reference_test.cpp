// Well-formed XHTML and WML fixtures tokenized by us and by libxml2's XML
// parser (the reference): the elements of our tag table with their decoded
// attributes, and the text between them after white-space collapse, must be
// the same. Unknown elements and comments split text on both sides, so text
// is compared joined between known elements.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/tag.h"
#include "tests/document/tokenizer_util.h"

namespace {

// Turns a document into a flat list of strings, one per known tag or run of text, through
// libxml2's callbacks and through our tokenizer, and compares the two lists in order. Both sides
// fill an Events, which gathers text until a known element ends the run and only then collapses
// it, so white space split over several pieces still becomes one space. libxml2 reports an empty
// element as a start and an end, so Reference holds each start tag back until what follows settles
// its form.
std::string collapse(const std::string& s) {
    std::string out;
    for (char c : s) {
        bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (white && !out.empty() && out.back() == ' ') continue;
        out += white ? ' ' : c;
    }
    return out;
}

struct Events {
    std::vector<std::string> list;
    std::string text;
    // A run of white space alone, such as indentation between tags, gives no event. Other runs
    // keep one space at either end, so " a  b " becomes "T: a b ".
    void flushText() {
        std::string t = collapse(text);
        text.clear();
        if (t.find_first_not_of(' ') != std::string::npos) list.push_back("T:" + t);
    }
    void element(const std::string& e) {
        // Text gathered so far stood before this element, so it has to enter the list first.
        flushText();
        list.push_back(e);
    }
};

// Lower-cases the name for the lookup only; refStart and refEnd report it as written.
bool known(const std::string& name) {
    std::u16string n(CString::fromUtf8(name).view());
    for (char16_t& c : n) c = platform::asciiLower(c);
    return MTagBuider::getInstance().lookup(n) != nullptr;
}

// ---- libxml2 side (SAX1 callbacks) ------------------------------------------

struct Reference {
    Events ev;
    // Kept without its closing bracket: "<br" ends up as "<br/>" or "<br>". Empty means that no
    // tag is held.
    std::string pendingStart;  // a start tag that may turn out empty
    void flushStart() {
        if (!pendingStart.empty()) ev.element(pendingStart + ">");
        pendingStart.clear();
    }
};

void refStart(void* ctx, const xmlChar* name, const xmlChar** atts) {
    auto* r = static_cast<Reference*>(ctx);
    // Any child, known or not, proves that the held element isn't empty, so this comes before the
    // check for known names.
    r->flushStart();
    std::string n(reinterpret_cast<const char*>(name));
    if (!known(n)) return;
    std::string s = "<" + n;
    // The array is null for a tag without attributes; otherwise it holds name and value in turn,
    // up to a null name.
    for (; atts && atts[0]; atts += 2)
        s += " " + std::string(reinterpret_cast<const char*>(atts[0])) + "=" +
             std::string(reinterpret_cast<const char*>(atts[1] ? atts[1] : BAD_CAST ""));
    // Empties the text before the tag is held, so that text found in refEnd can only have come
    // after it.
    r->ev.flushText();
    r->pendingStart = s;
}

void refEnd(void* ctx, const xmlChar* name) {
    auto* r = static_cast<Reference*>(ctx);
    std::string n(reinterpret_cast<const char*>(name));
    if (!known(n)) return;
    // A tag still held here is this element's own, as a child would have flushed it. "<p> </p>"
    // has a space in the text and so gives "<p>" and "</p>".
    if (!r->pendingStart.empty() && r->ev.text.empty()) {
        // Written as <x/> in the fixtures.
        r->ev.element(r->pendingStart + "/>");
        r->pendingStart.clear();
        return;
    }
    r->flushStart();
    r->ev.element("</" + n + ">");
}

void refText(void* ctx, const xmlChar* chars, int len) {
    auto* r = static_cast<Reference*>(ctx);
    std::string t(reinterpret_cast<const char*>(chars), size_t(len));
    // The start tag must go out before its text is added, or element() would list that text ahead
    // of it. White space alone doesn't settle the matter and leaves the tag held.
    if (!r->pendingStart.empty() && t.find_first_not_of(" \t\r\n") != std::string::npos) r->flushStart();
    r->ev.text += t;
}

std::vector<std::string> viaLibxml2(const std::string& doc) {
    // Callbacks left null report nothing, so comments add no event, and without the
    // namespace-aware ones libxml2 calls startElement and endElement.
    xmlSAXHandler sax{};
    sax.startElement = refStart;
    sax.endElement = refEnd;
    sax.characters = refText;
    Reference r;
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(doc.data(), int(doc.size()));
    *ctxt->sax = sax;
    // libxml2 passes this pointer to the callbacks as ctx, which they cast back to Reference.
    ctxt->userData = &r;
    // Without NOENT libxml2 hands "&amp;" in attribute values on as "&#38;".
    xmlCtxtUseOptions(ctxt, XML_PARSE_NOENT | XML_PARSE_NONET);
    xmlParseDocument(ctxt);
    EXPECT_TRUE(ctxt->wellFormed) << "fixture must be well formed";
    xmlFreeParserCtxt(ctxt);
    r.flushStart();
    r.ev.flushText();
    return r.ev.list;
}

// ---- our side --------------------------------------------------------------------

std::vector<std::string> viaTokenizer(const std::string& doc) {
    PieceStream stream(doc);
    MStreamDecoderRader reader(&stream, MStreamDecoderRader::decoderForCharset(u"utf-8"));
    TagRecorder rec;
    MTagPasterEx(&reader, &rec).run();
    Events ev;
    for (auto& t : rec.tags) {
        if (t->kind == MTag::kText) {
            // Adjacent text pieces are joined here and end at the next element, as in refText.
            ev.text += t->text().toUtf8();
            continue;
        }
        // The tokenizer marks empty tags itself, so nothing needs holding back on this side.
        std::string s = (t->kind == MTag::kEndTag ? "</" : "<") + CString(t->canonicalName).toUtf8();
        for (int i = 0; i < t->attributes.count(); ++i)
            s += " " + CString(t->attributes.name(i)).toUtf8() + "=" + CString(t->attributes.value(i)).toUtf8();
        ev.element(s + (t->kind == MTag::kEmptyTag ? "/>" : ">"));
    }
    ev.flushText();
    return ev.list;
}

// A file that can't be opened gives an empty string, which the test refuses.
std::string fixture(const char* name) {
    std::ifstream f(std::string(VORLA_FIXTURES) + "/markup/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(Libxml2Reference, FixturesGiveTheSameElementsAttributesAndText) {
    for (const char* name : {"news.xhtml", "deck.wml"}) {
        std::string doc = fixture(name);
        ASSERT_FALSE(doc.empty()) << name;
        std::vector<std::string> expected = viaLibxml2(doc);
        std::vector<std::string> got = viaTokenizer(doc);
        // Keeps two nearly empty lists from passing as equal.
        ASSERT_GT(expected.size(), 40u) << name;
        // Runs to the longer length, so a surplus event at the end of either list is named; both
        // bounds are checked before the items are compared.
        for (size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
            ASSERT_LT(i, expected.size()) << name << ": extra " << got[i];
            ASSERT_LT(i, got.size()) << name << ": missing " << expected[i];
            ASSERT_EQ(got[i], expected[i]) << name << " event " << i;
        }
    }
}

}  // namespace
