// MDownloadBlock: the start page's rotating download offer ("dw_adv" and
// "show_ad"). It shows one offer of the service's list at a time, its logo
// and file name on a green row, and moves on to the next offer every
// `period` seconds through the view's animation timer. Activating it offers
// the current file for download ("ext:down:add:URL|NAME"), or opens an
// offer whose name is itself an "ext:" address.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/control.h"
#include "net/service_messages.h"

class MImage;
class MTypeSet;

class MDownloadBlock : public MControl {
public:
    static constexpr int kNormalBrush = 0xD7F6E6, kFocusedBrush = 0x8BB3F0;
    static constexpr int kNormalText = 0x2F4457, kFocusedText = 0x26489A;
    static constexpr int kDefaultPeriod = 30;
    static constexpr const char16_t* kDefaultKey = u"sl_download_ad";

    MDownloadBlock();
    ~MDownloadBlock() override;
    // Takes the list; starts at a random offer and shows the one after it.
    void setup(std::unique_ptr<MPBAdList> list, int periodSeconds);
    // The next offer (wrapping); a missing one empties the text.
    void step();

    void activate(MZoneListener* sink, intptr_t argument) override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override;
    std::u16string_view getValueText() const override { return text_.view(); }
    const CString& getKey() const { return key_; }
    // Rotating: always moving while shown.
    bool isAnimated() const override { return list_ && list_->list.size() > 1; }
    // Steps once a period has passed since the last switch (then redraws).
    int onTimer(MDrawer* drawer, const RECT& rect, bool focused) override;
    // The same against a given tick, for the tests.
    bool tick(uint32_t now);

    int index() const { return index_; }
    int period() const { return period_; }
    MImage* logo() const { return logo_.get(); }

private:
    MFont* font_;
    uint32_t lastSwitch_;
    std::unique_ptr<MPBAdList> list_;
    int period_ = 10;
    int index_ = -1;
    CString text_;
    std::unique_ptr<MImage> logo_;
    CString key_{u"ext:down:add:"};
};

// Adds the offer block of the list stored under key (empty: "sl_download_ad")
// with the given period (below 0: the default of 30 s); 0 and nothing added
// when the list is absent or has no offer.
int buildDownloadAdBlock(MTypeSet* ts, const CString& key, int periodSeconds);
