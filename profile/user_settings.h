// MUserSettings: the user's browser settings, the 152-byte record "USET".
//
// The record is little-endian with every field at a fixed offset; it is
// decoded into named fields and encoded back one field at a time. After
// every load the normaliser gives its default to each field outside its
// range and to each one used as an index or a divisor (skin, line spacing,
// pages kept, animation value and kind, key repeat level, segment size,
// download counts...), so a damaged or hand-edited record can never send a
// reader out of bounds.
//
// This is the one codec of the record: every reader and writer uses the
// named fields, never byte offsets. The UI thread changes fields (set, then
// save); other threads read a copy taken under the lock (fields()), and a
// change of a few fields from any thread goes through update(). The record store writes the
// whole record in one transaction, so a crash during save leaves the old
// record or the new one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

// The page-switch animation settings beside the slide kinds.
inline constexpr int16_t kAnimByDirection = -2;  // back slides one way, anything else the other
inline constexpr int16_t kAnimRandom = -1;       // a kind drawn from the page

// The values of browseMode: how the service lays pages out.
inline constexpr uint16_t kBrowseAdaptive = 0;
inline constexpr uint16_t kBrowseZoom = 1;

struct UserSettingsFields {
    uint8_t pd = 0, pp = 0, cp = 1, directFlag = 1;
    uint32_t word4 = 3, vz = 1, word12 = 0;
    uint16_t skin = 0, ua = 1, browseMode = kBrowseAdaptive, fsize = 0, ps = 3, rowspace = 2, fp = 4, res30 = 0, fs = 0,
             res34 = 0;
    uint8_t egf = 0, flag37 = 0, guard38 = 0, option39 = 0, byte40 = 1, byte41 = 1, byte42 = 0, customKeys = 0,
            penSelectOff = 1, newServer = 1, zvo = 1, clearhis = 0;
    uint16_t res48 = 0, psk1 = 0, psk2 = 1, res54 = 0, cs = 6;
    uint8_t byte58 = 1, option59 = 0, byte60 = 0, ssc = 0, ssb = 0, uw = 1, proxy = 0, autorotate = 0;
    uint16_t ntfe = 0, noty = 2, res70 = 0, pdv = 120;
    int16_t animKind = kAnimByDirection;  // a slide kind, or kAnimByDirection or kAnimRandom
    uint16_t dtc = 2, dtt = 1, word80 = 0, res82 = 0;
    uint32_t mds = 307200, word88 = 50, mouseSpeed = 8;
    uint8_t webacc = 1, nif = 1;
    uint16_t res98 = 0, ufpwdset = 0;
    std::array<uint8_t, 14> res102{};
    uint32_t version = 4;
    uint8_t byte120 = 1, byte121 = 0;
    uint16_t res122 = 0;
    uint32_t searchEngine = 0, res128 = 0;
    uint8_t menuBar = 1, toolBar = 0, windowBar = 1, inputPanel = 0;
    uint32_t checkDay = 0, updateDays = 30, created = 0;
    uint8_t runtime148 = 0;
    std::array<uint8_t, 3> res149{};

    bool operator==(const UserSettingsFields&) const = default;
};

class MUserSettings {
public:
    static constexpr int kSize = 152;
    static constexpr int kVersion4 = 4;
    static constexpr int kSkins = 4;
    static constexpr uint32_t kMinSegment = 102400;
    static constexpr uint32_t kMaxSegment = 64u * 1024 * 1024;
    using Bytes = std::array<uint8_t, kSize>;

    // The process-wide settings; the first call loads them.
    static MUserSettings& instance();

    static Bytes encode(const UserSettingsFields& f);
    static UserSettingsFields decode(const Bytes& bytes);
    // The table's defaults, today's day number and the seconds stamp.
    static UserSettingsFields defaults();
    // Gives every out-of-range field its default; true when one changed.
    static bool normalise(UserSettingsFields& f);

    // A copy taken under the lock.
    UserSettingsFields fields() const;
    // Replaces every field but the run-time byte 148 (UI thread).
    void setFields(const UserSettingsFields& f);
    // Changes fields under the lock (any thread); the run-time byte is kept.
    void update(const std::function<void(UserSettingsFields&)>& change);
    // Sets the run-time byte, kept in memory only.
    void setRuntime148(uint8_t v);

    // Reads "USET": true for a valid record (then normalised), false when
    // the defaults were installed (nothing is written back).
    bool load();
    void setDefaults();
    // Clears byte 37 unless byte 38 guards it, then writes the record;
    // false when there is no record store.
    bool save();

    // The three groups of the settings page's "Restore".
    void defaultsA();
    void defaultsB();
    void defaultsC();

    // Called with the fields each time they are loaded, reset or changed,
    // so that what follows them elsewhere (the page loads' requests) can
    // take its own copy. One observer for every record; null: none.
    using Observer = void (*)(const UserSettingsFields&);
    static void setObserver(Observer observer);

private:
    static void publishResourceSettings(const UserSettingsFields& f);
    mutable std::mutex lock_;
    UserSettingsFields f_;
};
