/*
 * Turns the raw settings into usable ones and reads them through a process-wide pointer to the
 * registered source. The pointer is stored with release and loaded with acquire, so a thread that
 * sees a source also sees what was written before it was registered.
 */
#include "download/download_settings.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<IDownloadSettingsSource*> g_source{nullptr};
}

int DownloadSettings::segmentSize() const {
    // 0 is replaced before the clamp, so it gives 307200 and not the 4096 minimum.
    uint32_t v = mds == 0 ? kDefaultSegmentSize : mds;
    return int(std::clamp(v, kMinSegmentSize, kMaxSegmentSize));
}

int DownloadSettings::connections() const {
    if (dtt == 0) return 2;
    if (dtt > kMaxConnections) return 4;
    return dtt;
}

int DownloadSettings::concurrent() const {
    if (dtc == 0) return 1;
    return std::min<int>(dtc, kMaxConcurrent);
}

DownloadSettings IDownloadSettingsSource::current() {
    IDownloadSettingsSource* s = g_source.load(std::memory_order_acquire);
    return s ? s->read() : DownloadSettings{};
}

void IDownloadSettingsSource::storeNormalisedConnections(uint16_t dtt) {
    IDownloadSettingsSource* s = g_source.load(std::memory_order_acquire);
    if (s) s->storeConnections(dtt);
}

void IDownloadSettingsSource::registerSource(IDownloadSettingsSource* source) {
    g_source.store(source, std::memory_order_release);
}
