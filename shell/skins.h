// The built-in skins and the choice of the current one.
//
// The four skins are built into the program as text (resources/skins/);
// Skin::apply makes one the current MSkin, and selectSkin also points the
// interface images at the skin, hands the page colours to the typesetter's
// skin record and tells every window (cmd::kSkinChanged).
#pragma once

#include <cstdint>
#include <vector>

#include "layout/page_skin.h"
#include "platform/cstring.h"

class MSkin;

namespace Skin {
inline constexpr int kCount = 4;
// "Black", "Pink", "Classic", "Night"; n outside 0-3 names skin 0.
CString getName(int n);
// Skin n's word stream as built in (empty if it could not be read).
std::vector<uint32_t> stream(int n);
// n of 4 or more (or below 0) is taken as 0; the new skin becomes current.
void apply(int n);
// The page colours a skin gives: background and text from its page groups,
// and with flag A (dark pages) the page's own colours give way to them.
MPageSkin pageColours(const MSkin& skin);
}  // namespace Skin

// Where the chosen skin is kept between runs (the settings record). Until
// the settings register theirs, a built-in one keeps it for the run only.
class ISkinSetting {
public:
    virtual ~ISkinSetting() = default;
    virtual int skinIndex() = 0;
    virtual void setSkinIndex(int n) = 0;

    static ISkinSetting& instance();
    static void registerSetting(ISkinSetting* setting);
};

// Clamps n to 0-3 first, then selects the interface images and applies the
// skin, updates the page colours, sends cmd::kSkinChanged and asks for a relayout.
// Answers the index used.
int selectSkin(int n);

// cmd::kSkinFirst + n choose skin n (the skin menu); kept in the setting.
