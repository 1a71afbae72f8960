// IUserSettings: the user settings block as the code below the shell reads
// it. Its virtual operations give a working built-in answer (the block read
// from and written to the record "USET" as it stands); instance() returns the
// registered replacement when the shell (MUserSettings) or a test has
// registered one.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The user settings block: 152 bytes of little-endian fields at fixed
// offsets, stored whole as the record "USET".
class IUserSettings {
public:
    static constexpr int kSize = 152;
    // Offsets read by the service exchanges.
    static constexpr int kBrowseMode = 20;  // u16
    static constexpr int kPs = 24;          // u16, image quality
    static constexpr int kFp = 28;          // u16, page subsection
    static constexpr int kEgf = 36;         // u8
    static constexpr int kOption39 = 39;    // u8
    static constexpr int kNewServer = 45;   // u8
    static constexpr int kZvo = 46;         // u8
    static constexpr int kOption59 = 59;    // u8
    static constexpr int kUw = 63;          // u8
    static constexpr int kProxy = 64;       // u8
    static constexpr int kWebacc = 96;      // u8
    static constexpr int kNif = 97;         // u8
    static constexpr int kVersion = 116;    // u32, must be 4
    static constexpr int kDayNumber = 136;  // u32
    static constexpr int kUpdateDays = 140; // u32

    IUserSettings();
    virtual ~IUserSettings() = default;
    // The little-endian value of `width` (1, 2 or 4) bytes at offset; 0
    // outside the block.
    virtual uint32_t get(int offset, int width);
    virtual void set(int offset, int width, uint32_t value);
    // Writes the block as "USET"; false when there is no record store.
    virtual bool save();
    // Reads "USET" when it is a valid record, else installs the defaults.
    virtual bool load();
    virtual void setDefaults();

    uint8_t u8(int offset) { return uint8_t(get(offset, 1)); }
    uint16_t u16(int offset) { return uint16_t(get(offset, 2)); }
    uint32_t u32(int offset) { return get(offset, 4); }

    static IUserSettings& instance();
    static void registerSettings(IUserSettings* settings);

private:
    std::mutex m_;
    uint8_t block_[kSize];
    std::atomic<bool> loaded_{false};
};
