// The service's rendered-page stream read into real pages: streams written
// by tests/peers/server_page_stream.py from the stream's tables (never from
// this program's code), each with the intent its writer printed; every case
// is also fed a byte per read, the way a slow network hands it over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../document/json_lite.h"
#include "common/server_stream.h"
#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/layout_fixture.h"
#include "layout/server_layout_builder.h"
#include "layout/server_page_reader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "support/stream.h"

namespace {

using jsonlite::Value;

// Feeds encoded page streams to MServerPageReader and checks the page that comes out. A case's
// bytes and intent come from generate(); build() runs the reader over the bytes, which fills an
// MZVPage through an MTypeSet and reports to a Recorder, and hands the results back in a Built.
// The parameterised test compares them with the keys the intent holds. Hand-made byte sequences
// then pin down end codes, bad lengths and cancelling, and the last tests call static helpers
// without a stream. The type set must finish a page before the page is released.
struct Generated {
    std::vector<uint8_t> bytes;
    Value intent;
};

// Bytes and intent come from one run of the writer, so the two belong together; the intent is
// parsed here once and then read through field().
Generated generate(const std::string& name) {
    vtest::ServerStream s = vtest::generateServerStream(name);
    Generated g;
    g.bytes = std::move(s.bytes);
    jsonlite::Reader(s.intent).parse(g.intent);
    return g;
}

// Objects are kept flat as key, value, key, value, so {"a":1,"b":2} has four items and the keys
// sit at 0 and 2. The result points into obj and lives no longer than it does; with a repeated key
// the first one wins.
const Value* field(const Value& obj, const char* key) {
    for (size_t k = 0; k + 1 < obj.items.size(); k += 2)
        if (obj.items[k].text == std::u16string(CString::fromUtf8(key).view())) return &obj.items[k + 1];
    // Null means the writer said nothing about this key, which the tests take as "do not check".
    return nullptr;
}

std::string utf8(const std::u16string& s) { return CString(s.c_str()).toUtf8(); }

// Hands out one byte per read.
class Trickle : public MInputStream {
public:
    // Keeps a reference, not a copy: the vector has to outlive the stream.
    explicit Trickle(const std::vector<uint8_t>& b) : b_(b) {}
    int read(uint8_t* buf, int count) override {
        // Tested before count, so even a zero-length read reports the end once the last byte is
        // gone.
        if (pos_ >= b_.size()) return kStreamEnd;
        if (count < 1) return 0;
        buf[0] = b_[pos_++];
        // One byte however many were asked for; a reader has to loop to put together a four-byte
        // code.
        return 1;
    }

private:
    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

struct Recorder : MServerPageListener {
    // A vector rather than a map, so that order and repeated names stay visible to the comparison.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<int> records;
    void nameValue(const CString& n, const CString& v) override { pairs.emplace_back(n.toUtf8(), v.toUtf8()); }
    void recordEvent(int code, int phase) override {
        // Counting phase 0 alone enters a record once, at its first report. That report comes even
        // for a record whose body then fails, as the hand-made cases expect.
        if (phase == 0) records.push_back(code);
    }
};

struct Built {
    MZVPage* page;
    bool ok;
    int focusAlign;
    Recorder rec;
    // Gives back the reference build() took with new. It also runs when an ASSERT leaves the test
    // early, and since it does not test for null, page has to be set before a Built goes away.
    ~Built() { page->release(); }
};

// Runs one stream through reader and type set. The result lives on the heap because the reader is
// given the address of its Recorder, and because a copied Built would release the page twice.
std::unique_ptr<Built> build(const std::vector<uint8_t>& bytes, bool trickle) {
    auto b = std::make_unique<Built>();
    b->page = new MZVPage(RECT{0, 0, 240, 320});
    // The default font the generator's intents take.
    MFont* font = layout_test::fixedFont(12, 7, 12);
    b->page->setPageFont(font);
    MTypeSet ts;
    ts.begin(b->page, font, 240, 2);
    MServerPageReader reader(&ts, &b->rec);
    MByteArrayStream whole(bytes.data(), int(bytes.size()), true);
    Trickle slow(bytes);
    // Both streams are built and one is used. The cast gives the two branches a common type, the
    // base class, which the conditional operator could not find by itself.
    b->ok = reader.buildServerPage(trickle ? static_cast<MInputStream&>(slow) : whole);
    // Copied out now because the reader is a local and gone when the caller looks.
    b->focusAlign = reader.pendingFocusAlign();
    // Done whether or not the read succeeded, so that the page of a cut stream is completed and
    // compared as well.
    ts.finishPage();
    return b;
}

// Collects text regions in index order. Empty slots and regions of another kind are passed over,
// so what a control or a cell holds for itself is not part of the result.
std::vector<std::string> pageTexts(MZVPage* page) {
    std::vector<std::string> out;
    for (int i = 0; i < page->regionCount(); ++i)
        if (MRegion* r = page->regionAt(i); r && r->getKind() == REGION_TEXT) out.push_back(r->getText().toUtf8());
    return out;
}

class ServerStream : public ::testing::TestWithParam<const char*> {};

}  // namespace

// "complete" and "texts" have to be in every intent, since they are used without a null test. The
// other keys are optional, and a key the writer adds goes unchecked until a block here reads it.
TEST_P(ServerStream, BuildsWhatTheWriterMeant) {
    const Generated g = generate(GetParam());
    // Has to stop the test: with no output from the generator, field() below would yield null and
    // be dereferenced.
    ASSERT_FALSE(g.bytes.empty()) << "the generator did not run";
    for (bool trickle : {false, true}) {
        SCOPED_TRACE(trickle ? "a byte per read" : "whole");
        auto b = build(g.bytes, trickle);
        const Value& in = g.intent;
        EXPECT_EQ(b->ok, field(in, "complete")->boolean);
        // The page's own flag must say the opposite of "complete", in step with the reader's
        // return value.
        EXPECT_EQ(b->page->incomplete != 0, !field(in, "complete")->boolean);
        const std::vector<std::string> texts = pageTexts(b->page);
        // Wanted texts in order, each in a region of its own or within one.
        size_t at = 0;
        std::string all;
        // The line break between regions keeps a wanted text from matching across the end of one
        // region and the start of the next.
        for (const auto& t : texts) all += t + "\n";
        for (const Value& want : field(in, "texts")->items) {
            const size_t p = all.find(utf8(want.text), at);
            EXPECT_NE(p, std::string::npos) << utf8(want.text) << " in\n" << all;
            // Moves to the start of the match, not past it, so a wanted text may lie inside the
            // previous one: "ab" and then "b" are both found in "ab". After a miss the position
            // stays, and later texts are still looked for.
            if (p != std::string::npos) at = p;
        }
        if (const Value* absent = field(in, "absent")) {
            // Searched from the beginning, not from the last match: the text may not appear
            // anywhere on the page.
            for (const Value& no : absent->items) EXPECT_EQ(all.find(utf8(no.text)), std::string::npos);
        }
        if (const Value* title = field(in, "title")) {
            EXPECT_EQ(b->page->title.toUtf8(), utf8(title->text));
        }
        if (const Value* fields = field(in, "fields")) {
            std::vector<int> types;
            // Resources that are no control, or a control without a field, are skipped; the types
            // of the rest must match in number and in order.
            for (int i = 0; i < b->page->resourceCount(); ++i)
                if (auto* c = dynamic_cast<MControl*>(b->page->resourceAt(i)); c && c->getField())
                    types.push_back(c->getField()->getType());
            std::vector<int> want;
            for (const Value& v : fields->items) want.push_back(int(v.number));
            EXPECT_EQ(types, want);
            // A file field never takes a value from the page.
            for (int i = 0; i < b->page->resourceCount(); ++i) {
                auto* c = dynamic_cast<MControl*>(b->page->resourceAt(i));
                if (c && c->getField() && c->getField()->getType() == FIELD_FILE) {
                    EXPECT_TRUE(c->getField()->getValue().empty());
                }
            }
        }
        if (const Value* nv = field(in, "nameValues")) {
            // Fatal because the loop indexes both lists by the same k. Each entry of nameValues is
            // an array of two, name and then value.
            ASSERT_EQ(b->rec.pairs.size(), nv->items.size());
            for (size_t k = 0; k < nv->items.size(); ++k) {
                EXPECT_EQ(b->rec.pairs[k].first, utf8(nv->items[k].items[0].text));
                EXPECT_EQ(b->rec.pairs[k].second, utf8(nv->items[k].items[1].text));
            }
        }
        if (const Value* align = field(in, "focusAlign")) {
            EXPECT_EQ(b->focusAlign, int(align->number));
        }
        if (const Value* focused = field(in, "focused")) {
            // The focus is an index into the page's regions, so it is looked up and tested for
            // null before its text is read.
            MRegion* r = b->page->regionAt(b->page->focusIndex);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->getText().toUtf8(), utf8(focused->text));
        }
        if (const Value* colors = field(in, "colors")) {
            for (const Value& want : colors->items) {
                const std::string text = utf8(want.items[0].text);
                MRegion* found = nullptr;
                // Takes the first region whose whole text equals the wanted one; a region that
                // merely contains it does not count.
                for (int i = 0; i < b->page->regionCount() && !found; ++i)
                    if (MRegion* r = b->page->regionAt(i); r && r->getText().toUtf8() == text) found = r;
                ASSERT_NE(found, nullptr) << text;
                EXPECT_EQ(found->getColor(), int(want.items[1].number)) << text;
            }
        }
        if (const Value* images = field(in, "images")) {
            int shown = 0;
            // Counts regions that really hold a picture; an image region with a null image() is
            // left out.
            for (int i = 0; i < b->page->regionCount(); ++i)
                if (auto* r = dynamic_cast<MImageRegion*>(b->page->regionAt(i)); r && r->image()) ++shown;
            EXPECT_EQ(shown, int(images->number));
        }
        if (const Value* size = field(in, "contentSize")) {
            // Content dimensions are expected together with the fixed-layout flag, so an intent
            // with "contentSize" checks all three.
            EXPECT_TRUE(b->page->fixedLayout);
            EXPECT_EQ(b->page->contentWidth, int(size->items[0].number));
            EXPECT_EQ(b->page->contentHeight, int(size->items[1].number));
        }
        if (const Value* regions = field(in, "regions")) {
            std::vector<MRegion*> placed;
            {
                // The lock covers the copying of the pointers and ends with the inner block,
                // before the comparisons start.
                auto g2 = b->page->lock();
                // Floating regions come first. The intent lists its regions in the same order,
                // since the two are matched by index.
                for (MRegion* r : b->page->floatingRef()) placed.push_back(r);
                for (MRegion* r : b->page->regionsRef()) placed.push_back(r);
            }
            ASSERT_EQ(placed.size(), regions->items.size());
            // Indexed by the region kind itself, so the order must follow the kind values 0 to 3.
            const char* kinds[] = {"text", "image", "line", "control"};
            for (size_t k = 0; k < placed.size(); ++k) {
                const Value& want = regions->items[k];
                const int kind = placed[k]->getKind();
                // The cell kind is tested before the table is indexed, and a kind outside 0 to 3
                // becomes "?", which shows as a mismatch instead of reading past the array.
                const std::string name = kind == REGION_CELL ? "cell" : kind >= 0 && kind < 4 ? kinds[kind] : "?";
                EXPECT_EQ(name, utf8(want.items[0].text)) << k;
                EXPECT_EQ(placed[k]->x, int(want.items[1].number)) << k;
                EXPECT_EQ(placed[k]->y, int(want.items[2].number)) << k;
                // An entry is kind, x and y, optionally followed by both width and height; without
                // them the size is not checked.
                if (want.items.size() > 3) {
                    EXPECT_EQ(placed[k]->width, int(want.items[3].number)) << k;
                    EXPECT_EQ(placed[k]->height, int(want.items[4].number)) << k;
                }
            }
        }
        if (const Value* links = field(in, "imageLinks")) {
            int n = 0;
            for (int i = 0; i < b->page->resourceCount(); ++i)
                if (auto* l = dynamic_cast<MLinkControl*>(b->page->resourceAt(i));
                    l && l->getTarget().StartsWith(u"img:"))
                    ++n;
            EXPECT_EQ(n, int(links->number));
        }
        if (const Value* background = field(in, "background")) {
            const MBrush* brush = b->page->getBackground();
            ASSERT_NE(brush, nullptr);
            EXPECT_EQ(brush->getKind(), MBrush::Solid);
            // Masks off the top byte, so the intent gives a plain 24-bit colour.
            EXPECT_EQ(brush->getColor() & 0xFFFFFFu, uint32_t(background->number));
        }
        if (const Value* options = field(in, "options")) {
            MHtmlSelect* select = nullptr;
            // Stops at the first select on the page. A control without a field gives a null cast
            // and the search goes on.
            for (int i = 0; i < b->page->resourceCount() && !select; ++i)
                if (auto* c = dynamic_cast<MControl*>(b->page->resourceAt(i)))
                    select = dynamic_cast<MHtmlSelect*>(c->getField());
            ASSERT_NE(select, nullptr);
            ASSERT_EQ(select->optionCount(), int(options->items.size()));
            for (int k = 0; k < select->optionCount(); ++k)
                EXPECT_EQ(select->getOptionText(k).toUtf8(), utf8(options->items[size_t(k)].text));
            // An intent with "options" must carry "selected" too, as it is read without a null
            // test.
            EXPECT_EQ(select->getSelectedIndex(), int(field(in, "selected")->number));
        }
    }
}

// These names go to generate() unchanged; a new case of the writer runs once its name is added
// here.
INSTANTIATE_TEST_SUITE_P(Cases, ServerStream,
                         ::testing::Values("text", "gzip", "attributes", "laid_out", "laid_out_gzip", "cut", "deep",
                                           "upload_form", "text_login", "label_login", "light_text"));

// Hand-made streams for the rules a generator case would hide.
TEST(ServerStreamRules, CodesLengthsAndCaps) {
    // Big-endian, highest byte first: 255 becomes 00 00 00 FF and -1 becomes four FF bytes.
    auto i32 = [](int32_t v) {
        return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<uint8_t> noName{0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<int> records;
    };
    // An end code is not recorded and gives success: after 255 the following 1 is never taken as a
    // record. A record that fails is recorded all the same, since its code is reported before its
    // body is read. In the negative picture row 255 follows the length directly, with no name
    // between them.
    const Case cases[] = {
        {"255 ends at once", cat({i32(255), i32(1)}), true, {}},
        {"an unknown code ends the stream", cat({i32(20002), i32(1)}), true, {}},
        {"ignored codes read nothing", cat({i32(3), i32(20000), i32(-1)}), true, {3, 20000}},
        {"a picture of negative length carries nothing", cat({i32(2), i32(-5), i32(255)}), true, {2}},
        {"a picture longer than its data", cat({i32(2), i32(100000), noName, {1, 2, 3}}), false, {2}},
        {"a picture over the cap", cat({i32(10010), i32(MServerPageReader::kMaxImageBytes + 1)}), false, {10010}},
        {"a body length beyond the data", cat({i32(1), i32(1), noName, i32(1 << 20), i32(0), {1}}), false, {1}},
        {"a text page of length 0", cat({i32(1), i32(0), noName, i32(0), i32(0)}), false, {1}},
        {"a negative body length", cat({i32(2005), i32(1), noName, i32(-1), i32(0)}), false, {2005}},
        {"a gzip block that is not gzip", cat({i32(40001), i32(4), noName, {1, 2, 3, 4}}), false, {40001}},
        {"a negative number count",
         cat({i32(1), i32(1), noName, i32(6), i32(0), {60, 0}, i32(-1), {0xFF}}),
         false,
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = build(c.bytes, false);
        EXPECT_EQ(b->ok, c.ok);
        EXPECT_EQ(b->rec.records, c.records);
    }
}

// A stop between two records ends the read as the stream's own end would:
// the reader says which of the two it was, so the page can be marked cut.
TEST(ServerStreamRules, AStopBetweenRecordsIsToldApartFromTheEnd) {
    auto i32 = [](int32_t v) {
        return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    std::vector<uint8_t> bytes;
    // Codes 3 and 20000 carry no body, so every four bytes are a whole record and a stop falls
    // exactly between two of them; -1 ends the stream.
    for (int32_t code : {3, 20000, 3, -1}) {
        const std::vector<uint8_t> b = i32(code);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    // Stopped once `after` records were read (-1: never).
    struct Stopper : Recorder {
        int after = -1;
        // With after = 1 this turns true as soon as the first record is in the list; a negative
        // value keeps it false.
        bool cancelled() override { return after >= 0 && int(records.size()) >= after; }
    };
    // In the last row all three records are read and just the end code remains, yet this still
    // counts as stopped.
    struct Case {
        int after;
        std::vector<int> records;
        bool stopped;
    } cases[] = {{-1, {3, 20000, 3}, false}, {1, {3}, true}, {3, {3, 20000, 3}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // Built by hand because build() has its own listener and does not hand out stopped(). The
        // page is released at the end of the loop body, so a fatal ASSERT in between would skip
        // that.
        MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
        MTypeSet ts;
        ts.begin(page, layout_test::fixedFont(12, 7, 12), 240, 2);
        Stopper stopper;
        stopper.after = c.after;
        MServerPageReader reader(&ts, &stopper);
        MByteArrayStream stream(bytes.data(), int(bytes.size()), true);
        // True in every row, stopped or not, so stopped() is what tells the two apart.
        EXPECT_TRUE(reader.buildServerPage(stream));
        EXPECT_EQ(stopper.records, c.records);
        EXPECT_EQ(reader.stopped(), c.stopped);
        ts.finishPage();
        page->release();
    }
}

TEST(ServerStreamRules, FocusWordsAndProgressText) {
    // The word is read from the tenth character, after the nine of "zvfocus|x".
    EXPECT_EQ(MServerPageReader::focusAlignOf(CString(u"zvfocus|xcenter")), 2);
    EXPECT_EQ(MServerPageReader::focusAlignOf(CString(u"zvfocus|xtop")), 3);
    EXPECT_EQ(MServerPageReader::focusAlignOf(CString(u"zvfocus|xbottom")), 4);
    EXPECT_EQ(MServerPageReader::focusAlignOf(CString(u"zvfocus|xleft")), 1);
    // Without the x the tenth character starts "enter", which is no known word and gives 1, the
    // same as left.
    EXPECT_EQ(MServerPageReader::focusAlignOf(CString(u"zvfocus|center")), 1);  // the tenth character on
    EXPECT_EQ(MServerPageReader::focusAlignOf(CString(u"anchor")), -1);
    // 2048 / 1024 + 1 is 3, and the space flag in "% d" puts a blank before a positive number.
    EXPECT_EQ(CString::formatted(u"Loading text -% dK", 2048 / 1024 + 1).toUtf8(), "Loading text - 3K");
}

TEST(ServerLayoutGeometry, PackedPairsAreUnsignedAndClamped) {
    int hi = 0, lo = 0;
    // The upper 12 bits are one number and the lower 20 the other: FFF is 4095 and 00005 is 5. A
    // signed shift would give -1 for the first.
    MServerLayoutBuilder::unpack(int32_t(0xFFF00005u), &hi, &lo);  // top bit set: no negative x
    EXPECT_EQ(hi, 4095);
    EXPECT_EQ(lo, 5);
    // Twenty set bits make 1048575, which comes back as kMaxCoordinate.
    MServerLayoutBuilder::unpack(int32_t(0x000FFFFFu), &hi, &lo);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(lo, MServerLayoutBuilder::kMaxCoordinate);
}
