// The three settings the downloads read: segment size, connections per
// download and concurrent downloads.
//
// They live in the user's settings record, which a layer above this one
// owns; it registers a source here at start-up. Until then (and in tests
// that register none) the record's defaults apply: 307200-byte segments,
// one connection per download, two downloads at once. Whatever the source
// answers is clamped, so a damaged record can neither stall the segment
// split (a size of 0) nor ask for hundreds of threads.
#pragma once

#include <cstdint>

struct DownloadSettings {
    static constexpr uint32_t kDefaultSegmentSize = 307200;
    static constexpr uint32_t kMinSegmentSize = 4096;
    static constexpr uint32_t kMaxSegmentSize = 64u << 20;
    static constexpr int kMaxConnections = 8;
    static constexpr int kMaxConcurrent = 8;

    uint32_t mds = kDefaultSegmentSize;  // segment size in bytes
    uint16_t dtt = 1;                    // connections per download
    uint16_t dtc = 2;                    // downloads running at once

    // The clamped values the downloads use.
    int segmentSize() const;
    // 0 counts as 2 and anything above 8 as 4, as the settings page's
    // normalisation does; the result is 1..8.
    int connections() const;
    // 0 counts as 1; at most 8.
    int concurrent() const;
};

// Where the settings come from. The settings owner implements it.
class IDownloadSettingsSource {
public:
    virtual ~IDownloadSettingsSource() = default;
    virtual DownloadSettings read() = 0;
    // The connection count after normalisation, to be written back into
    // the record when it differs from what was read.
    virtual void storeConnections(uint16_t dtt) { (void)dtt; }

    // The registered source's values, or the defaults without one.
    static DownloadSettings current();
    static void storeNormalisedConnections(uint16_t dtt);
    // register(nullptr) goes back to the defaults.
    static void registerSource(IDownloadSettingsSource* source);
};
