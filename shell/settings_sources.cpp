/*
 * Connects the user settings record to the interfaces through which lower layers reach the skin,
 * the download values and the resource settings. registerSettingSources() installs the two
 * adapters and an observer that copies the record's resource fields into the global
 * MResourceSettings. The setters copy the whole record, change one field, put it back and save.
 */
#include "shell/settings_sources.h"

#include "document/resource_request.h"
#include "download/download_settings.h"
#include "render/image.h"
#include "profile/user_settings.h"
#include "shell/skins.h"

namespace {

class UsetSkinSetting : public ISkinSetting {
public:
    int skinIndex() override { return MUserSettings::instance().fields().skin; }
    void setSkinIndex(int n) override {
        MUserSettings& s = MUserSettings::instance();
        UserSettingsFields f = s.fields();
        // An unchanged value returns here, so nothing is stored or saved.
        if (f.skin == n) return;
        f.skin = uint16_t(n);
        s.setFields(f);
        s.save();
    }
};

class UsetDownloadSettings : public IDownloadSettingsSource {
public:
    DownloadSettings read() override {
        const UserSettingsFields f = MUserSettings::instance().fields();
        DownloadSettings d;
        d.mds = f.mds;
        d.dtt = f.dtt;
        d.dtc = f.dtc;
        return d;
    }
    void storeConnections(uint16_t dtt) override {
        MUserSettings& s = MUserSettings::instance();
        UserSettingsFields f = s.fields();
        if (f.dtt == dtt) return;
        f.dtt = dtt;
        s.setFields(f);
        s.save();
    }
};

// The page loads and their picture and pre-read requests run on other
// threads and follow their own copy of the pre-load group.
void publishResourceSettings(const UserSettingsFields& f) {
    MResourceSettings& r = MResourceSettings::global();
    r.preReadOff = f.pd != 0;
    r.preReadImages = f.pp != 0;
    r.imageCacheOn = f.cp != 0;
    r.preReadDepth = int(f.vz);
}

}  // namespace

void registerSettingSources() {
    MUserSettings::setObserver(&publishResourceSettings);
    // Called once by hand so that the resource settings match the record before its first change.
    publishResourceSettings(MUserSettings::instance().fields());
    // Static because the registries are given their addresses, which must stay valid after this
    // function returns.
    static UsetSkinSetting skin;
    static UsetDownloadSettings downloads;
    ISkinSetting::registerSetting(&skin);
    IDownloadSettingsSource::registerSource(&downloads);
}
