// Decodes arbitrary bytes as a stored settings record: after the
// normaliser every field used as an index or divisor is in range, and
// encoding what was decoded gives the same bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "profile/user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MUserSettings::Bytes b{};
    std::memcpy(b.data(), data, size < b.size() ? size : b.size());
    UserSettingsFields f = MUserSettings::decode(b);
    if (MUserSettings::encode(f) != b) std::abort();
    MUserSettings::normalise(f);
    if (f.skin >= MUserSettings::kSkins || f.cs < 6 || f.cs > 10 || f.rowspace > 5 || f.pdv % 40 || f.pdv > 280 ||
        f.mouseSpeed < 1 || f.mouseSpeed > 10 || f.mds < MUserSettings::kMinSegment ||
        f.mds > MUserSettings::kMaxSegment || f.dtc < 1 || f.dtt < 1 || f.updateDays < 1 || f.animKind < -2)
        std::abort();
    // A normalised record stays as it is.
    UserSettingsFields again = f;
    if (MUserSettings::normalise(again) || !(again == f)) std::abort();
    return 0;
}
