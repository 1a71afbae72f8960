// Arbitrary bytes as a page: tokenized, every tag run through the element
// handler onto a real typesetter and page (an empty element as its start and
// end, as the router hands it on). Whatever the markup, the handler must end
// with bounded requests and clamped numbers, and the page must lay out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "document/element_handler.h"
#include "fuzz/fixed_fonts.h"
#include "document/tag.h"
#include "document/tag_paster.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/font.h"
#include "support/stream.h"
#include "support/text_decoder.h"

namespace {

struct Events : IElementEvents {
    void setEventTask(const CString&, const CString&) override {}
    void setTimerValue(int tenths) override {
        if (tenths < -1 || tenths > MElementHandler::kMaxTimerTenths) abort();
    }
};

struct Feed : MTagOutListener {
    MElementHandler* handler = nullptr;
    int onTagOut(MTag* raw) override {
        std::unique_ptr<MTag> tag(raw);
        handler->onElement(tag.get());
        return 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    page->setPageFont(&font);
    size_t images = 0;
    {
        MTypeSet ts;
        ts.begin(page, &font, 240, 2);
        MElementHandler handler(&ts, u"http://h/dir/page.html");
        Events events;
        handler.setEvents(&events);
        handler.setImageRequester([&](const CString&) { ++images; });
        MByteArrayStream in(data, int(size), false);
        auto reader = MStreamDecoderRader::createReader(&in, u"utf-8");
        Feed feed;
        feed.handler = &handler;
        MTagPasterEx(reader.get(), &feed).run();
        handler.finish();
        if (handler.openStyles() != 0) abort();
        ts.finishPage();
        if (images > MElementHandler::kMaxImageRequests) abort();
        if (handler.hasMaxAge() && (handler.maxAge() < 0 || handler.maxAge() > MElementHandler::kMaxAgeSeconds))
            abort();
        page->layoutHeight(true);
    }
    page->release();
    return 0;
}
