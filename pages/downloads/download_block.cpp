/*
 * Keeps one offer of an owned list on show and moves on by the clock. step() sets the index, text
 * and logo together, so drawing, sizing and activation speak of the same offer. The view's timer
 * reaches it through tick(), and a switch is drawn at once. An index of -1 stands for no offer.
 */
#include "pages/downloads/download_block.h"

#include <algorithm>
#include <cstdlib>

#include "layout/paint.h"
#include "layout/type_set.h"
#include "net/server_param_store.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "support/shell_services.h"

// The first period counts from here, not from setup().
MDownloadBlock::MDownloadBlock()
    : font_(MFontCache::getFont(IUIApp::instance().getDefaultFontSize(), 0x10000000)),
      lastSwitch_(platform::tickCount()) {}

MDownloadBlock::~MDownloadBlock() = default;

void MDownloadBlock::setup(std::unique_ptr<MPBAdList> list, int periodSeconds) {
    list_ = std::move(list);
    period_ = periodSeconds;
    const int n = list_ ? list_->list.size() : 0;
    // step() moves one on from the number drawn: of 3 offers, a draw of 2 shows offer 0. An empty
    // or null list stays at -1.
    index_ = n > 0 ? std::rand() % n : -1;
    step();
}

void MDownloadBlock::step() {
    const int n = list_ ? list_->list.size() : 0;
    index_ = n > 0 ? (index_ + 1) % n : -1;
    // Dropped first, so an offer without a logo does not keep the picture of the one before.
    logo_.reset();
    if (index_ < 0) {
        text_.Empty();
        return;
    }
    const MPBAdItem& item = list_->list.get(index_);
    text_ = item.file_name;
    if (item.ad_logo.size() > 0) logo_ = MImage::create(item.ad_logo.data(), int(item.ad_logo.size()));
}

// The unsigned difference holds when the 32-bit tick count wraps: from 0xFFFFFF00 to 0x100 is 512
// ms. A period of 0 or less switches on every call.
bool MDownloadBlock::tick(uint32_t now) {
    // In 64 bits: a huge period from the service never wraps into a short one.
    if (int64_t(now - lastSwitch_) < int64_t(std::max(period_, 0)) * 1000) return false;
    lastSwitch_ = now;
    step();
    return true;
}

int MDownloadBlock::onTimer(MDrawer* drawer, const RECT& rect, bool focused) {
    if (!tick(platform::tickCount())) return 0;
    draw(drawer, rect, focused);
    return 1;
}

void MDownloadBlock::activate(MZoneListener*, intptr_t) {
    if (!list_ || index_ < 0 || index_ >= list_->list.size()) return;
    // The offer is the service's, whichever page shows it: it opens with the
    // service's standing, not with the user's who chose it.
    const MPBAdItem& item = list_->list.get(index_);
    if (item.ad_name.StartsWith(u"ext:")) {
        IUIApp::instance().postOpenUrlAs(item.ad_name, nullptr, UrlOrigin::kService);
        return;
    }
    // Bars separate the download's fields: one inside a field stays in it.
    CString first = item.ad_url, second = item.ad_name;
    // An unescaped bar would split one field in two and shift those after it.
    first.Replace(u"|", u"%7C");
    second.Replace(u"|", u"%7C");
    IUIApp::instance().postOpenUrlAs(CString(u"ext:down:add:") + first + u"|" + second, nullptr, UrlOrigin::kService);
}

void MDownloadBlock::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    d->fillRectColor(rect, argb(focused ? kFocusedBrush : kNormalBrush));
    d->setTextColor(argb(focused ? kFocusedText : kNormalText));
    int w = 0, h = 0;
    if (logo_) logo_->getSize(&w, &h);
    // Without a logo the width stays 0 and the text starts 8 pixels from the left edge.
    w = std::max(w, 0), h = std::max(h, 0);
    const int x = rect.left + 4;
    if (logo_ && w > 0 && h > 0) {
        const int top = rect.top + (rect.bottom - rect.top - h) / 2;
        d->drawStretchedImage(logo_.get(), x, top, w, h, 0, 0, w, h, 255);
    }
    if (text_.IsEmpty()) return;
    const int size = font_ ? font_->getSize() : IUIApp::instance().getDefaultFontSize();
    const int top = rect.top + (rect.bottom - rect.top - size) / 2;
    d->setFont(font_);
    d->drawTextLen(text_.GetString(), text_.GetLength(), RECT{x + w + 4, top, rect.right - 2, top + size},
                   platform::DT_SINGLELINE | platform::DT_VCENTER);
}

SIZE MDownloadBlock::getPreferredSize() const {
    int w = 0, h = 0;
    if (logo_) logo_->getSize(&w, &h);
    const int size = font_ ? font_->getSize() : IUIApp::instance().getDefaultFontSize();
    // Follows the offer shown when asked: a font size of 16 with a logo 20 high gives max(24, 32)
    // = 32.
    return SIZE{-1, std::max(size + 8, h + 12)};
}

int buildDownloadAdBlock(MTypeSet* ts, const CString& key, int periodSeconds) {
    if (!ts) return 0;
    // The service's parameter list would give the default period; none is
    // kept yet, so it is the built-in 30 s.
    if (periodSeconds < 0) periodSeconds = MDownloadBlock::kDefaultPeriod;
    auto list = std::make_unique<MPBAdList>();
    // Tested before the block is made, so a missing or empty list leaves the page as it was.
    if (!MServerParamStore::instance().getValue(key, *list) || list->list.size() == 0) return 0;
    auto* block = new MDownloadBlock;
    block->setup(std::move(list), periodSeconds);
    ts->addControl(block);
    return 1;
}
