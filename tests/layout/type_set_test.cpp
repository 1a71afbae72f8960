// The typesetter: routing of text, style stacks, list markers, selects from
// a list, background blocks and what it makes of an empty page.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "layout/control.h"
#include "layout/input_controls.h"
#include "layout/table.h"
#include "layout/type_set.h"
#include "layout_fixture.h"
#include "render/font.h"

using namespace layout_test;

namespace {
struct Typeset {
    Typeset() : page(240, 400) {
        MFontCache::setFixedMetrics(6, 10);
        ts.begin(page.page, fixedFont(), 240, 2);
    }
    ~Typeset() { MFontCache::setFixedMetrics(0, 0); }
    std::vector<CString> texts() {
        std::vector<CString> out;
        for (int i = 0; i < page.page->regionCount(); ++i)
            if (page.page->regionAt(i)->getKind() == REGION_TEXT) out.push_back(page.page->regionAt(i)->getText());
        return out;
    }
    Page page;
    MTypeSet ts;
};
}  // namespace

TEST(TypeSet, ListMarkers) {
    struct Case {
        int style, first;
        std::vector<CString> marks;
    } cases[] = {
        {LIST_UPPER, 1, {u"A", u"B", u"C"}},
        {LIST_LOWER, 25, {u"y", u"z", u"aa"}},  // past z the letters double up
        {LIST_NUMBER, 1, {u"1.", u"2.", u"3."}},
        {LIST_DISC, 1, {u"\u25CF", u"\u25CF", u"\u25CF"}},
        // The largest start an attribute can give counts on, neither wrapping
        // to negative numbers nor repeating itself.
        {LIST_NUMBER, INT32_MAX, {u"2147483647.", u"2147483648.", u"2147483649."}},
        {LIST_UPPER, INT32_MAX, {u"FXSHRXW", u"FXSHRXX", u"FXSHRXY"}},
    };
    for (auto& c : cases) {
        Typeset t;
        t.ts.setListStyle(c.style, c.first);
        for (int i = 0; i < 3; ++i) t.ts.addListMarker();
        // Each marker ends with the space that keeps the item off it.
        std::vector<CString> marks;
        for (const CString& m : c.marks) marks.push_back(m + CString(u" "));
        EXPECT_EQ(t.texts(), marks);
    }
    // The counter advances for bullets too.
    Typeset t;
    t.ts.setListStyle(LIST_SQUARE, 1);
    t.ts.addListMarker();
    t.ts.setListStyle(LIST_NUMBER, 2);
    t.ts.addListMarker();
    EXPECT_EQ(t.texts().back(), CString(u"2. "));
    EXPECT_EQ(listMarkerText(LIST_UPPER, 27), CString(u"AA"));
    EXPECT_EQ(listMarkerText(LIST_UPPER, 702), CString(u"ZZ"));
    EXPECT_EQ(listMarkerText(LIST_UPPER, -3), CString(u"-3."));
}

// Paragraphs and line ends one after another, and before a box's edge: the
// typesetter keeps one command for each run of them, or lets the edge do
// them, and the page reads and lays out as it does with a region for each
// (centred text, whose lines a line end aligns, and boxes with margins and
// padding).
TEST(TypeSet, RepeatedLineEndsAndEdgesTakeFewerRegionsAndLayOutTheSame) {
    enum Step { kText, kParagraph, kLineEnd, kBreak, kOpen, kClose };
    const std::vector<Step> steps = {kText,      kParagraph, kParagraph, kParagraph, kText,      kLineEnd,   kLineEnd,
                                     kParagraph, kText,      kBreak,     kBreak,     kParagraph, kParagraph, kText,
                                     kLineEnd,   kText,      kParagraph, kOpen,      kText,      kLineEnd,   kClose,
                                     kParagraph, kParagraph, kOpen,      kOpen,      kText,      kLineEnd,   kLineEnd,
                                     kClose,     kText,      kLineEnd,   kClose,     kText,      kLineEnd};
    MCSSMarginPaddingStyle box;
    box.setMargin(3);
    box.setPadding(2);
    Typeset merged, each;
    merged.ts.pushTextAlign(ALIGN_TEXT_CENTER);
    each.ts.pushTextAlign(ALIGN_TEXT_CENTER);
    int words = 0;
    for (Step s : steps) {
        const CString word = CString::fromLatin1("word" + std::to_string(words));
        switch (s) {
        case kText:
            ++words;
            merged.ts.appendText(word);
            each.ts.appendText(word);
            break;
        case kParagraph:
            merged.ts.addParagraph();
            each.ts.addTypesetRegion(TS_PARAGRAPH, 0);
            break;
        case kLineEnd:
            merged.ts.skipToLineEnd();
            each.ts.addTypesetRegion(TS_SKIP_TO_LINE_END, 0);
            break;
        case kBreak:
            merged.ts.newLine();
            each.ts.newLine();
            break;
        case kOpen:
            merged.ts.beginMarginPaddingBox(box);
            each.ts.beginMarginPaddingBox(box);
            break;
        case kClose:
            merged.ts.endMarginPaddingBox();
            each.ts.endMarginPaddingBox();
            break;
        }
    }
    // Four paragraphs and two line ends after one of their own, and two
    // paragraphs and three line ends that an edge does: eleven regions
    // fewer; breaks are neither merged nor done by edges.
    EXPECT_EQ(merged.page.page->regionCount(), each.page.page->regionCount() - 11);
    CString a, b;
    merged.page.page->getText(a, page_text::kWholePage);
    each.page.page->getText(b, page_text::kWholePage);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, CString(u"word0\n\n\nword1\nword2\n\n\n\nword3word4\nword5\n\nword6word7word8"));
    for (int width : {240, 40}) {
        RECT r{0, 0, width, 400};
        merged.page.page->setRect(&r, 0);
        each.page.page->setRect(&r, 0);
        merged.page.layout();
        each.page.layout();
        std::vector<std::array<int, 3>> at, want;
        for (auto [page, out] : {std::pair{merged.page.page, &at}, std::pair{each.page.page, &want}})
            for (int i = 0; i < page->regionCount(); ++i)
                if (MRegion* r = page->regionAt(i); r->getKind() == REGION_TEXT)
                    out->push_back({r->x, r->y, r->height});
        EXPECT_EQ(at, want) << width;
        EXPECT_EQ(merged.page.page->contentHeight, each.page.page->contentHeight) << width;
    }
}

// A block that opens a list item stays on its marker's line: only blanks
// and zero-width commands (a box's edge) may stand between them; a break or
// a word ends that.
TEST(TypeSet, AParagraphRightAfterAMarkerStaysOnItsLine) {
    enum Between { kNothing, kBoxEdge, kLineBreak, kWord };
    const struct {
        Between between;
        bool paragraph;
    } cases[] = {{kNothing, false}, {kBoxEdge, false}, {kLineBreak, true}, {kWord, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.between));
        Typeset t;
        t.ts.setListStyle(LIST_DISC, 1);
        t.ts.addListMarker();
        const int marker = t.page.page->regionCount();
        MCSSMarginPaddingStyle box;
        box.setMargin(2);
        if (c.between == kBoxEdge) t.ts.beginMarginPaddingBox(box);
        if (c.between == kLineBreak) t.ts.newLine();
        if (c.between == kWord) t.ts.appendText(u"word");
        t.ts.addParagraph();
        bool paragraph = false;
        for (int i = marker; i < t.page.page->regionCount(); ++i) {
            MRegion* r = t.page.page->regionAt(i);
            paragraph |= r->getKind() == REGION_COMMAND && static_cast<MTypesetRegion*>(r)->code() == TS_PARAGRAPH;
        }
        EXPECT_EQ(paragraph, c.paragraph);
    }
}

// A box with a top margin and padding that opens a list item takes the
// marker's line down with it: the marker stands beside the box's first
// words, and those stand where they would without a marker, on the first
// pass and after a re-layout at another width.
TEST(TypeSet, ABoxOpeningAListItemKeepsTheMarkerBesideItsFirstLine) {
    MCSSMarginPaddingStyle box;
    box.margin[kSideTop] = 5;
    box.padding[kSideTop] = 2;
    auto build = [&](Typeset& t, bool marker) {
        t.ts.appendText(u"before");
        t.ts.addParagraph();
        if (marker) {
            t.ts.setListStyle(LIST_DISC, 1);
            t.ts.addListMarker();
        }
        t.ts.beginMarginPaddingBox(box);
        t.ts.appendText(u"first");
        t.ts.endMarginPaddingBox();
        t.ts.addParagraph();
        t.ts.appendText(u"after");
        t.ts.finishPage();
    };
    auto yOf = [](Typeset& t, const CString& text) {
        for (int i = 0; i < t.page.page->regionCount(); ++i)
            if (t.page.page->regionAt(i)->getText() == text) return t.page.page->regionAt(i)->y;
        return -1;
    };
    Typeset listed, plain;
    build(listed, true);
    build(plain, false);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const int first = yOf(plain, u"first");
        // Below the line before by a line, the margin and the padding.
        EXPECT_GE(first, yOf(plain, u"before") + 10 + 7);
        EXPECT_EQ(yOf(listed, u"first"), first);
        EXPECT_EQ(yOf(listed, u"\u25CF "), first);
        EXPECT_EQ(yOf(listed, u"before"), yOf(plain, u"before"));
        EXPECT_EQ(yOf(listed, u"after"), yOf(plain, u"after"));
        const RECT narrow{0, 0, 120, 400};
        for (Typeset* t : {&listed, &plain}) {
            const RECT before = t->page.page->getViewRect();
            t->page.page->setRect(&narrow, 1);
            t->page.page->layoutForRect(before);
        }
    }
}

// A list keeps what a small screen can offer; the options it dropped are
// counted in a last option of their own, and the page's choice among the
// kept ones stands.
TEST(TypeSet, OptionsOfOneListAreCapped) {
    for (int n : {MHtmlSelect::kMaxOptions, MHtmlSelect::kMaxOptions + 2500}) {
        Typeset t;
        t.ts.beginSelect(u"s", false);
        for (int i = 0; i < n; ++i) {
            t.ts.beginOption(CString::formatted(u"v%d", i), i == 7);
            t.ts.appendText(CString::formatted(u"Option %d", i));
            t.ts.endOption();
        }
        t.ts.selectOptionsFromList(nullptr);
        auto* sel = static_cast<MHtmlSelect*>(t.ts.lastField());
        ASSERT_NE(sel, nullptr);
        const bool cut = n > MHtmlSelect::kMaxOptions;
        ASSERT_EQ(sel->optionCount(), MHtmlSelect::kMaxOptions + (cut ? 1 : 0));
        EXPECT_EQ(sel->getOptionText(MHtmlSelect::kMaxOptions - 1),
                  CString::formatted(u"Option %d", MHtmlSelect::kMaxOptions - 1));
        if (cut) {
            EXPECT_EQ(sel->getOptionText(MHtmlSelect::kMaxOptions), CString(u"[2500 more options not shown]"));
            EXPECT_EQ(sel->getOptionValue(MHtmlSelect::kMaxOptions), CString());
        }
        EXPECT_EQ(sel->getSelectedIndex(), 7);
    }
}

TEST(TypeSet, TextGoesToTheOpenOptionTargetOrButton) {
    Typeset t;
    t.ts.beginSelect(u"s", false);
    t.ts.beginOption(u"v1", false);
    t.ts.appendText(u" First ");
    t.ts.endOption();
    t.ts.beginOption(u"", true);
    t.ts.appendText(u"Second");
    t.ts.endOption();
    t.ts.selectOptionsFromList(nullptr);
    auto* sel = static_cast<MHtmlSelect*>(t.ts.lastField());
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->getOptionText(0), CString(u"First"));
    EXPECT_EQ(sel->getOptionValue(1), CString(u"Second"));  // no value: the text
    EXPECT_EQ(sel->getSelectedIndex(), 1);
    EXPECT_TRUE(t.texts().empty());

    MControl* area = t.ts.addTextArea(u"t", u"", 3, 20);
    t.ts.appendText(u"inside");
    area->getField()->reset();  // a reset keeps the page's text
    t.ts.clearTextTarget();
    t.ts.appendText(u"outside");
    EXPECT_EQ(area->getField()->getValue(), CString(u"inside"));
    EXPECT_FALSE(area->getField()->isChanged());  // the collected text is the page's value

    t.ts.beginButton(u"b", u"v", FIELD_SUBMIT);
    t.ts.appendText(u"Press");
    t.ts.onButton2Out();
    t.ts.onButton2Out();  // none open: logged, nothing added
    EXPECT_EQ(static_cast<MButtonControl*>(t.page.page->resourceAt(t.page.page->resourceCount() - 1))->caption,
              CString(u"Press"));
    EXPECT_EQ(t.texts(), std::vector<CString>{u"outside"});
}

TEST(TypeSet, SelectOptionsFromAList) {
    struct Case {
        const char16_t* list;
        std::vector<int> selected;
    } cases[] = {
        {u"1;3", {0, 2}},
        {u"0", {3}},     // 0 and below: the last option
        {u"9;2", {1}},   // beyond the options: ignored
        {u"2;;3", {1}},  // stops at the first empty piece
        {u"99999999999999;1", {0}},
    };
    for (auto& c : cases) {
        Typeset t;
        t.ts.beginSelect(u"m", true);
        for (auto* v : {u"a", u"b", u"c", u"d"}) t.ts.setSelectOption(v, v, u"", false);
        CString list(c.list);
        t.ts.selectOptionsFromList(&list);
        auto* sel = static_cast<MHtmlSelect*>(t.ts.lastField());
        std::vector<int> got;
        for (int i = 0; i < sel->optionCount(); ++i)
            if (sel->getOptionSelected(i)) got.push_back(i);
        EXPECT_EQ(got, c.selected) << CString(c.list).toUtf8();
        EXPECT_FALSE(sel->isAnyChanged());
    }
}

TEST(TypeSet, FontStackNeverEmpties) {
    Typeset t;
    MFont* base = t.ts.currentFont();
    t.ts.setBold();
    EXPECT_EQ(t.ts.currentFont()->getStyle() & 0x10000000u, 0x10000000u);
    t.ts.popFont();
    t.ts.popFont();
    t.ts.popFont();
    EXPECT_EQ(t.ts.currentFont(), base);
    t.ts.setBig();
    EXPECT_EQ(t.ts.currentFont()->getSize(), 16 + 2);  // the empty-line height (page font size) + 2
    t.ts.pushColor(0x112233);
    t.ts.pushColor(0x445566);
    t.ts.popColor(false);
    EXPECT_EQ(t.ts.currentColor(), 0x112233);
    t.ts.popColor(true);
    EXPECT_EQ(t.ts.currentColor(), -1);
}

TEST(TypeSet, BackgroundBlocksAndEmptyPages) {
    Typeset t;
    EXPECT_EQ(t.ts.lastRegion(), nullptr);  // an empty page has no last region
    EXPECT_NE(t.ts.defaultForm(), nullptr);
    t.ts.beginBackground(0xFF0000, false);
    t.ts.endBlock();  // encloses nothing: dropped
    t.ts.beginBackground(0x00FF00, false);
    t.ts.appendText(u"x");
    t.ts.beginBackground(0x00FF00, false);
    t.ts.appendText(u"y");
    t.ts.endBlock();  // the same colour as the block around it: dropped
    EXPECT_EQ(t.ts.currentBackground(), 0x00FF00);
    t.ts.endBlock();
    t.ts.endBlock();  // none open: only the background goes
    EXPECT_EQ(t.ts.currentBackground(), -1);
    auto g = t.page.page->lock();
    ASSERT_EQ(t.page.page->floatingRef().size(), 1u);
    auto* block = static_cast<MBackground*>(t.page.page->floatingRef()[0]);
    EXPECT_EQ(block->color, 0x00FF00);
    EXPECT_EQ(block->first, 0);
    EXPECT_GT(block->height, 0);
}

// Text too close to what lies under it is moved away from it; under a
// filled table cell that is the cell's fill (or the table's), not the page's.
TEST(TypeSet, TextColourIsCheckedAgainstItsCellsFill) {
    Typeset t;
    constexpr int kWhite = 0xFFFFFF, kBlue = 0x996633;  // 0xBBGGRR
    auto colourOf = [&](const char16_t* text) {
        t.ts.pushColor(kWhite);
        t.ts.appendText(text);
        t.ts.popColor(false);
        return t.ts.lastRegion()->getColor();
    };
    t.ts.beginBackground(kWhite, false);
    EXPECT_NE(colourOf(u"on the page"), kWhite);
    t.ts.beginTable(WIDTH_AUTO, 0, -1, -1);
    t.ts.beginTableRow();
    t.ts.addTableCell(1, 1, WIDTH_AUTO, 0, kBlue, -1);
    EXPECT_EQ(colourOf(u"in a blue cell"), kWhite);
    t.ts.beginBackground(kWhite, false);
    EXPECT_NE(colourOf(u"in a white block in the cell"), kWhite);
    t.ts.endBlock();
    EXPECT_EQ(colourOf(u"after the block"), kWhite);
    t.ts.endTableCell();
    t.ts.addTableCell(1, 1, WIDTH_AUTO, 0, -1, -1);
    EXPECT_NE(colourOf(u"in a cell without fill"), kWhite);
    t.ts.endTableCell();
    t.ts.closeTable();
    t.ts.beginTable(WIDTH_AUTO, 0, kBlue, -1);
    t.ts.addTableCell(1, 1, WIDTH_AUTO, 0, -1, -1);
    EXPECT_EQ(colourOf(u"in a blue table's cell"), kWhite);
    t.ts.endTableCell();
    t.ts.closeTable();
    EXPECT_NE(colourOf(u"after the tables"), kWhite);
}

TEST(TypeSet, ControlsJoinTheCurrentFormAndContinueOnAPage) {
    Typeset t;
    t.ts.beginForm(u"/a", false, u"", u"");
    MControl* field = t.ts.addTextField(u"q", u"0123456789", FIELD_TEXT, 4, false, 3);
    t.ts.endForm();
    MControl* outside = t.ts.addCheckBox(u"c", u"on", true, FIELD_CHECKBOX);
    EXPECT_EQ(field->getField()->getValue(), CString(u"0123"));  // the page's length limit
    EXPECT_NE(field->form, t.ts.defaultForm());
    EXPECT_EQ(outside->form, t.ts.defaultForm());
    EXPECT_EQ(field->form->controlCount(), 1);
    // A second typesetter continues after the last region, on its line.
    MRegion* last = t.ts.lastRegion();
    MTypeSet more;
    more.begin(t.page.page, fixedFont(), 240, 2);
    more.appendText(u"more");
    MRegion* added = more.lastRegion();
    EXPECT_EQ(added->y, last->y);
    EXPECT_GE(added->x, last->getRight());
}

TEST(TypeSet, DivisionsStartHiddenAndToggle) {
    Typeset t;
    t.ts.endDiv(u"");  // none open: logged, nothing placed
    EXPECT_EQ(t.page.page->regionCount(), 0);
    t.ts.beginDiv(u"", false, u"");
    t.ts.appendText(u"folded text");
    t.ts.newLine();
    t.ts.appendText(u"more");
    t.ts.endDiv(u"");
    t.ts.beginDiv(u"", false, u"open", true);
    t.ts.appendText(u"shown");
    t.ts.endDiv(u"");
    t.page.layout();
    MZVPage* p = t.page.page;
    auto textRegion = [&](const char16_t* text) -> MRegion* {
        for (int i = 0; i < p->regionCount(); ++i)
            if (p->regionAt(i)->getText() == CString(text)) return p->regionAt(i);
        return nullptr;
    };
    ASSERT_NE(textRegion(u"folded text"), nullptr);
    EXPECT_TRUE(textRegion(u"folded text")->isDisabled());
    EXPECT_FALSE(textRegion(u"shown")->isDisabled());
    // The plain toggle counts the folded lines.
    MDivControl* toggle = nullptr;
    for (int i = 0; i < p->resourceCount() && !toggle; ++i) toggle = dynamic_cast<MDivControl*>(p->resourceAt(i));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->entries, 2);
    EXPECT_EQ(p->toggleDiv(toggle->division->id), 1);
    EXPECT_FALSE(textRegion(u"folded text")->isDisabled());
}

// A block the markup never ends is freed with the typesetter, and the page
// that held it while it was open lets it go (else the page's clearing would
// free it again).
TEST(TypeSet, UnendedBlocksGoWithTheTypesetter) {
    Page page(240, 400);
    MFontCache::setFixedMetrics(6, 10);
    {
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        MCSSBoxStyle box;
        box.setSides(0, 0, 0, 0);
        MCSSBKStyle bk;
        bk.color = 0xEEEEEE;
        ts.openStyledBlock(box, bk);
        ts.addBoxedBlock(0xFFFFFF, 1, 3, 0, 2, 2);
        ts.appendText(u"never closed");
        EXPECT_EQ(page.page->openBlockCount(), 2u);
    }
    MFontCache::setFixedMetrics(0, 0);
    EXPECT_EQ(page.page->openBlockCount(), 0u);
    EXPECT_EQ(page.page->floatingCount(), 0u) << "an unended block is never laid out";
}

// A load stopped inside a link: the link's words are on the page already and
// point at its control, so the control goes to the page with the typesetter
// rather than with it (ASan reads the control after the typesetter is gone).
TEST(TypeSet, ALinkLeftOpenGoesToThePage) {
    Page page(240, 400);
    MFontCache::setFixedMetrics(6, 10);
    {
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        ts.beginLink(u"http://example/next", CString(), false);
        ts.appendText(u"cut short");
    }
    MFontCache::setFixedMetrics(0, 0);
    MLinkControl* link = nullptr;
    for (int i = 0; i < page.page->regionCount(); ++i)
        if (auto* l = dynamic_cast<MLinkControl*>(page.page->regionAt(i)->getResource())) link = l;
    ASSERT_TRUE(link);
    EXPECT_EQ(link->getTarget(), u"http://example/next");
    bool registered = false;
    for (int i = 0; i < page.page->resourceCount(); ++i) registered |= page.page->resourceAt(i) == link;
    EXPECT_TRUE(registered);
}

// Links live in the page's memory, which a clear gives back at once. A page
// cleared while a link is open (a client action rebuilds it) leaves the
// typesetter nothing to reach: the words after it carry no link, a new link
// works, and nothing is read after the clear (ASan).
TEST(TypeSet, APageClearedInsideALinkLeavesNoLinkBehind) {
    Typeset t;
    t.ts.beginLink(u"http://example/gone", CString(), false);
    t.ts.appendText(u"before");
    t.page.page->clear();
    EXPECT_FALSE(t.ts.inLink());
    t.ts.appendText(u"after");
    t.ts.endLink();
    t.ts.beginLink(u"http://example/next", CString(), false);
    t.ts.appendText(u"linked");
    t.ts.endLink();
    std::vector<std::pair<CString, CString>> seen;  // linked words, address
    for (int i = 0; i < t.page.page->regionCount(); ++i) {
        MRegion* r = t.page.page->regionAt(i);
        if (auto* link = asLinkControl(r->getResource())) seen.emplace_back(r->getText(), link->getTarget());
    }
    const std::vector<std::pair<CString, CString>> want{{u"linked", u"http://example/next"}};
    EXPECT_EQ(seen, want);
}

// Links and pictures that repeat an address share one copy of it on the
// page; distinct ones keep their own, and each still reads its own.
TEST(TypeSet, RepeatedAddressesShareOneCopy) {
    Typeset t;
    const CString addresses[] = {u"http://example/a", u"http://example/b", u"http://example/a"};
    for (const CString& a : addresses) {
        t.ts.beginLink(a, CString(), false);
        t.ts.addLinkedImage(u"http://example/i.png", 16, 16, false, u"logo");
        t.ts.endLink();
    }
    std::vector<MLinkControl*> links;
    std::vector<MImageRegion*> pictures;
    for (int i = 0; i < t.page.page->regionCount(); ++i) {
        MRegion* r = t.page.page->regionAt(i);
        if (r->getKind() != REGION_IMAGE) continue;
        pictures.push_back(static_cast<MImageRegion*>(r));
        links.push_back(asLinkControl(r->getResource()));
    }
    ASSERT_EQ(links.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(links[i]);
        EXPECT_EQ(links[i]->getTarget(), addresses[i]);
        EXPECT_EQ(pictures[i]->url(), u"http://example/i.png#16,16");
        EXPECT_EQ(pictures[i]->alt(), u"logo");
        EXPECT_EQ(pictures[i]->url().data(), pictures[0]->url().data());
        EXPECT_EQ(pictures[i]->alt().data(), pictures[0]->alt().data());
    }
    EXPECT_EQ(links[0]->targetView().data(), links[2]->targetView().data());
    EXPECT_NE(links[0]->targetView().data(), links[1]->targetView().data());
}

// An address of only ASCII characters is kept a byte a character, anything
// else as it came; either reads back whole, and a visit notice finds the
// links of its address (and only those) whichever way they are kept.
TEST(TypeSet, LinkAddressesReadBackWhetherKeptNarrowOrWide) {
    Typeset t;
    const struct {
        const char16_t* address;
        bool narrow;
    } cases[] = {
        {u"http://example/a?b=1&c=%20#top", true},
        {u"http://\u4F8B\u5B50/\u65B0\u95FB", false},
        {u"http://example/caf\u00E9", false},  // Latin-1 is no byte of ASCII
        {u"http://example/\u007F", true},
    };
    for (const auto& c : cases) {
        t.ts.beginLink(c.address, CString(), false);
        t.ts.appendText(u"w");
        t.ts.endLink();
    }
    std::vector<MLinkControl*> links;
    for (int i = 0; i < t.page.page->regionCount(); ++i)
        if (auto* l = asLinkControl(t.page.page->regionAt(i)->getResource())) links.push_back(l);
    ASSERT_EQ(links.size(), std::size(cases));
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i]->getTarget(), cases[i].address) << i;
        EXPECT_EQ(links[i]->targetView().isNarrow(), cases[i].narrow) << i;
        EXPECT_TRUE(links[i]->targetView() == std::u16string_view(cases[i].address)) << i;
    }
    for (size_t i = 0; i < links.size(); ++i) {
        const CString address(cases[i].address);
        EXPECT_EQ(t.page.page->setLinkVisitState(&address, 1), 1) << i;
        for (size_t k = 0; k < links.size(); ++k) EXPECT_EQ(links[k]->state, k <= i ? 3 : 1) << i << " " << k;
    }
    const CString prefix(u"http://example/");
    EXPECT_EQ(t.page.page->setLinkVisitState(&prefix, 2), 0);
}

// Form fields are made in the page's pool with their names and values kept
// once for fields that repeat them. Typing into one field changes that field
// alone, does not take more of the pool however long it goes on, and a reset
// or a commit works on the typed value; a clear of the page gives back what
// the typing took (the leak checker sees any).
TEST(TypeSet, FormFieldsShareTheirPageTextsAndKeepTypingApart) {
    Typeset t;
    t.ts.beginForm(u"http://h/s", false, u"", u"");
    MControl* a = t.ts.addTextField(u"q", u"\u641C\u7D22 words", FIELD_TEXT, 0, false, 10);
    MControl* b = t.ts.addTextField(u"q", u"\u641C\u7D22 words", FIELD_TEXT, 0, false, 10);
    MControl* go = t.ts.addSubmit(u"Go", u"", FIELD_SUBMIT);
    t.ts.endForm();
    MHtmlControl* fa = a->getField();
    MHtmlControl* fb = b->getField();
    ASSERT_TRUE(fa && fb && go->getField());
    EXPECT_TRUE(fa->isPooled() && fb->isPooled() && go->getField()->isPooled());
    EXPECT_EQ(fa->getName().data(), fb->getName().data());
    EXPECT_EQ(fa->getValue().data(), fb->getValue().data());
    fa->setValue(fa->getValue());  // the page's own value: nothing to hold
    EXPECT_FALSE(fa->isEdited());

    const size_t held = t.page.page->pool().bytesHeld();
    std::u16string typed;
    for (int i = 0; i < 3000; ++i) {
        typed += char16_t(u'a' + i % 26);
        static_cast<MTextInputControl*>(a)->applyText(CString(typed));
    }
    EXPECT_EQ(t.page.page->pool().bytesHeld(), held);
    EXPECT_EQ(fa->getValue(), typed);
    EXPECT_TRUE(fa->isChanged());
    EXPECT_EQ(fb->getValue(), u"\u641C\u7D22 words");
    EXPECT_FALSE(fb->isChanged());

    a->form->reset();
    EXPECT_EQ(fa->getValue(), u"\u641C\u7D22 words");
    fa->setValue(u"kept");
    fa->commit();
    fa->setValue(u"again");
    fa->reset();
    EXPECT_EQ(fa->getValue(), u"kept");
    EXPECT_EQ(fa->getDefaultValue(), u"kept");
    EXPECT_EQ(fb->getDefaultValue(), u"\u641C\u7D22 words");
    t.page.page->clear();
}

// The view narrows while a page is still loading (a bar shows, a scroll bar
// takes its column) and is laid out at the new width; the loader goes on
// adding lines at the width it began at. When it finishes, no line reaches
// past the new width, and a later change of the height alone keeps it so.
TEST(TypeSet, APageNarrowedWhileLoadingEndsSetOutAtTheNewWidth) {
    Typeset t;
    const CString words(u"several words that wrap across the width of the page ");
    for (int i = 0; i < 4; ++i) t.ts.appendText(words);
    const RECT narrow{0, 0, 160, 400};
    t.page.page->setRect(&narrow, 1);
    t.page.page->layout();
    for (int i = 0; i < 4; ++i) t.ts.appendText(words);
    t.ts.finishPage();
    auto widest = [&] {
        int right = 0;
        for (int i = 0; i < t.page.page->regionCount(); ++i)
            right = std::max(right, int(t.page.page->regionAt(i)->getRight()));
        return right;
    };
    EXPECT_LE(widest(), 160);
    EXPECT_LE(t.page.page->contentWidth, 160);
    const RECT shorter{0, 0, 160, 300};
    t.page.page->setRect(&shorter, 1);
    t.page.page->layoutForRect(narrow);
    EXPECT_LE(widest(), 160);
    EXPECT_LE(t.page.page->contentWidth, 160);
}

// When the page ends, every picture on it counts as come (drawn as it is,
// no longer as a picture still on its way), those of the same address too,
// and nothing else is touched.
TEST(TypeSet, TheEndOfThePageMarksEveryPictureLoaded) {
    Typeset t;
    t.ts.addImageRegion(u"http://h/a.png", 0, 0, nullptr, true, false, u"a");
    t.ts.appendText(u"between");
    t.ts.addImageRegion(u"http://h/a.png", 0, 0, nullptr, true, false, u"a");
    t.ts.addImageRegion(u"http://h/b.png", 20, 10, nullptr, false, true, u"b");
    std::vector<MImageRegion*> pictures;
    for (int i = 0; i < t.page.page->regionCount(); ++i)
        if (t.page.page->regionAt(i)->getKind() == REGION_IMAGE)
            pictures.push_back(static_cast<MImageRegion*>(t.page.page->regionAt(i)));
    ASSERT_EQ(pictures.size(), 3u);
    for (MImageRegion* p : pictures) EXPECT_EQ(p->loaded, 0);
    t.ts.finishPage();
    for (MImageRegion* p : pictures) EXPECT_EQ(p->loaded, 1) << CString(p->url()).toUtf8();
}
