// Controls: what activation opens or asks, preferred sizes, and drawing a
// page with every region kind through a real drawer.
#include <gtest/gtest.h>

#include "common/fake_shell.h"
#include "common/recording_sink.h"
#include "layout/control.h"
#include "layout/page_skin.h"
#include "layout_fixture.h"
#include "render/drawer.h"
#include "render/paint_record.h"

using namespace layout_test;

namespace {

// The target's prefix decides what happens: img: opens nothing, ext: opens but ends with state 1,
// and an ordinary address opens and ends with state 2. An empty target also ends at 2, though
// nothing opens. With a form and submit set, the opened address is built from the form's id, 3, in
// place of the target.
TEST(Controls, LinkActivation) {
    MHtmlForm form(u"/f", true, u"", u"", false);
    form.setId(3);
    struct Case {
        const char16_t* target;
        bool withForm;
        uint8_t submit;
        const char16_t* opened;  // null: nothing
        int state;
    } cases[] = {
        {u"img:http://x/i.png", false, 0, nullptr, 1},
        {u"ext:back", false, 0, u"ext:back", 1},
        {u"http://x/", false, 0, u"http://x/", 2},
        {u"http://x/", true, 1, u"ext:script:wml:id3", 2},
        {u"http://x/", true, 0, u"http://x/", 2},  // a form alone does not submit
        {u"", false, 0, nullptr, 2},
    };
    for (auto& c : cases) {
        MLinkControl link(c.target, c.submit);
        if (c.withForm) link.form = &form;
        // A new sink for each case, so that opened counts this activation alone.
        RecordingSink sink;
        link.activate(&sink, 0);
        SCOPED_TRACE(CString(c.target).toUtf8());
        if (c.opened) {
            ASSERT_EQ(sink.opened.size(), 1u);
            EXPECT_EQ(sink.opened[0], CString(c.opened));
        } else {
            EXPECT_TRUE(sink.opened.empty());
        }
        EXPECT_EQ(link.state, c.state);
        EXPECT_EQ(link.controlKind(), CONTROL_LINK);
        EXPECT_EQ(link.getResourceKind(), 5);
    }
}

TEST(Controls, FileControlValueComesFromTheChooser) {
    MFileEditControl file(new MHtmlControl(u"up", u"", 1, 6, 0), fixedFont(), 100);
    EXPECT_EQ(file.getPreferredSize().cx, -1);
    EXPECT_EQ(file.getPreferredSize().cy, 14);
    EXPECT_EQ(file.controlKind(), CONTROL_FILE);
    RecordingSink sink;
    // Plays the shell's part: the request arrives as a pointer inside the integer argument, and
    // the chosen path is written to the field through the request's control. This happens during
    // activate(), so the value can be read as soon as that returns.
    sink.onCommand = [](int command, intptr_t argument) -> intptr_t {
        auto* rec = reinterpret_cast<MFileRequest*>(argument);
        if (command == cmd::kFileRequest && rec && rec->mode == MFileRequest::kChoose)
            reinterpret_cast<MControl*>(rec->control)->getField()->setValue(u"/home/u/chosen.txt");
        return 1;
    };
    file.activate(&sink, 0);
    ASSERT_EQ(sink.commands.size(), 1u);
    EXPECT_EQ(sink.commands[0].first, cmd::kFileRequest);
    EXPECT_EQ(file.getValueText(), CString(u"/home/u/chosen.txt"));
    // Without a field behind it, a control has to answer with empty text and -1 rather than reach
    // through a null pointer.
    MControl empty;
    EXPECT_EQ(empty.getName(), CString());
    EXPECT_EQ(empty.getValueText(), CString());
    EXPECT_EQ(empty.getFieldNumber(), -1);
}

TEST(Controls, DivisionToggleAddresses) {
    Page p;
    auto* div = p.add(new MDivRegion(true, true, true, u"news"));
    MDivControl toggle(div, 4);
    RecordingSink sink;
    toggle.activate(&sink, 0);
    // The address names the change, not the present state: show before this line, hide once
    // divHidden is 0. The sink merely records addresses, so the test sets the flag itself.
    div->divHidden = 0;
    toggle.activate(&sink, 0);
    ASSERT_EQ(sink.opened.size(), 2u);
    EXPECT_EQ(sink.opened[0], CString(u"ext:div:news:show"));
    EXPECT_EQ(sink.opened[1], CString(u"ext:div:news:hide"));
    EXPECT_EQ(toggle.getPreferredSize().cx, -1);
    MDivControlEx captioned(div, u"News", fixedFont());
    EXPECT_EQ(captioned.getPreferredSize().cx, 0);
    EXPECT_EQ(captioned.getPreferredSize().cy, 24);
}

// The count lives outside the control, so it can still be read after the page has been released.
struct PopupControl : MControl {
    int* closed;
    explicit PopupControl(int* c) : closed(c) {}
    void closePopup() override { ++*closed; }
};

TEST(Controls, ClearingThePageClosesEveryPopup) {
    int closed = 0;
    MZVPage* page = new MZVPage(RECT{0, 0, 100, 100});
    auto* a = new PopupControl(&closed);
    auto* b = new PopupControl(&closed);
    page->registerResource(a);
    page->registerResource(b);
    page->addRegion(new MControlRegion(a));
    page->addRegion(new MControlRegion(b));
    page->focusIndex = 1;  // a popup of the unfocused control must close too
    // Both controls are registered and also sit in a region, yet the total has to be 2: going
    // through both lists must not close a popup twice.
    page->release();
    EXPECT_EQ(closed, 2);
}

// Counts the pixels that are not white, ignoring the top byte; the right and bottom edges are
// excluded. The result means something only if the surface was filled with white before drawing.
int inkPixels(MDrawer& d, const RECT& r) {
    int n = 0;
    platform::Surface* s = d.getSurface();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if ((s->pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++n;
    return n;
}

TEST(Controls, PageDrawsItsBandThroughTheDrawer) {
    Page p(200, 300);
    MFont font(16, 0, u"WenQuanYi Micro Hei");
    MLinkControl link(u"http://x/");
    MHtmlControl* check = new MHtmlControl(u"c", u"v", 1, 2, 1);
    auto* box = new MCheckControl(check);
    p.page->registerResource(box);
    p.text(u"正文 text", &font);
    p.text(u"link", &font, &link);
    p.cmd(TS_LINE_BREAK);
    p.add(new MControlRegion(box));
    p.add(new MLineRegion(0, 3, 0x000000));
    p.add(new MImageRegion(u"http://x/i.png", u"", 40, 30, true));
    // The gap alone is higher than the 300 px band, so the next run falls outside the clip
    // whatever the font's height.
    p.cmd(TS_VERTICAL_GAP, 400);
    MStringRegion* below = p.text(u"far below", &font);
    p.layout();
    MDrawer drawer(RECT{0, 0, 200, 300});
    drawer.fillRectColor(RECT{0, 0, 200, 300}, 0xFFFFFFFF);
    MPaintRecord rec;
    rec.clip = RECT{0, 0, 200, 300};
    rec.focusedResource = &link;
    int drew = p.page->paint(&drawer, &rec);
    EXPECT_EQ(drew, 5);  // two runs, the control, the rule and the image; not the run below the band
    EXPECT_GT(below->y, 300);
    EXPECT_GT(inkPixels(drawer, RECT{0, 0, 200, 20}), 20);
    // The line break takes an index too: the runs are 0 and 1, the break 2, the control 3 and the
    // rule 4.
    EXPECT_GT(inkPixels(drawer, p.page->regionAt(4)->getRect()), 30);  // the rule, 3 px high
}

}  // namespace
