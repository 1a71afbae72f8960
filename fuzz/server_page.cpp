// Arbitrary bytes as a rendered-page stream from the service, read onto a
// real typesetter and page, then read again a few bytes at a time: no
// overrun, no hang, bounded memory, and the page lays out afterwards. The
// seeds (fuzz/seeds/server_page, from tests/peers/server_page_stream.py)
// carry every record kind, so the fuzzer starts past the record headers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fixed_fonts.h"
#include "fuzz/piece_stream.h"
#include "layout/server_layout_builder.h"
#include "layout/server_page_reader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/font.h"
#include "support/stream.h"

namespace {

void readOnce(MInputStream& in) {
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    page->setPageFont(&font);
    {
        MTypeSet ts;
        ts.begin(page, &font, 240, 2);
        MServerPageReader reader(&ts);
        const bool ok = reader.buildServerPage(in);
        if (ok == (page->incomplete != 0)) abort();
        if (reader.elementCount() > MServerPageReader::kMaxElements) abort();
        ts.finishPage();
        page->layoutHeight(true);
        for (int i = 0; i < page->regionCount(); ++i) {
            MRegion* r = page->regionAt(i);
            if (page->fixedLayout && (r->x < 0 || r->y < 0 || r->width < 0 || r->height < 0)) abort();
        }
    }
    page->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    MByteArrayStream whole(data, int(size), false);
    readOnce(whole);
    FuzzPieces slow(data, size, 3);
    readOnce(slow);
    return 0;
}
