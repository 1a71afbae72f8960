// Arbitrary text as a start-page tag ("type", a line break, "value") run
// through the page-tag handler onto a real typesetter and page; the page
// must finish and lay out, and a timed jump may only name a web address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "document/script_action.h"
#include "fuzz/fixed_fonts.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/font.h"
#include "pages/start_page.h"

namespace {

struct Jumps : MSuperScriptAction {
    using MSuperScriptAction::MSuperScriptAction;
    int addChild(std::unique_ptr<IScriptAction> child) override {
        auto* jump = dynamic_cast<JumpTimerRecord*>(child.get());
        if (!jump || !(jump->url.StartsWithNoCase(u"http://") || jump->url.StartsWithNoCase(u"https://"))) abort();
        return MSuperScriptAction::addChild(std::move(child));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    const CString text = CString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const int nl = text.Find(u'\n');
    const CString type = nl < 0 ? text : text.Left(nl);
    const CString value = nl < 0 ? CString() : text.Mid(nl + 1);
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    page->setPageFont(&font);
    page->setScriptAction(std::make_shared<Jumps>(page));
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        handlePageTag(ts.get(), type, value);
        handlePageTag(ts.get(), CString(u"foldend"), CString());
        ts->finishPage();
    }
    page->layoutHeight(true);
    page->release();
    return 0;
}
