/*
 * Holds the settings as one raw byte block and reads or writes little-endian fields in it by
 * offset and width. The first get() or set() loads the block from the store, falling back to
 * defaults when the record does not fit. set() changes memory alone; save() must follow for the
 * change to reach the store.
 */
#include "profile/settings_block.h"

#include <cstring>

#include "support/reg_data_store.h"
#include "support/string_utils.h"

namespace {
std::atomic<IUserSettings*> gSettings{nullptr};
}  // namespace

IUserSettings::IUserSettings() { std::memset(block_, 0, sizeof block_); }

void IUserSettings::setDefaults() {
    std::lock_guard<std::mutex> g(m_);
    std::memset(block_, 0, sizeof block_);
    // Writes the low `width` bytes, lowest first: put(84, 4, 307200), which is 0x4B000, stores 00
    // B0 04 00.
    auto put = [&](int off, int width, uint32_t v) {
        for (int i = 0; i < width; ++i) block_[off + i] = uint8_t(v >> (8 * i));
    };
    // The defaults of the record's fields that have any.
    put(2, 1, 1); put(3, 1, 1); put(4, 4, 3); put(8, 4, 1); put(18, 2, 1);
    put(kPs, 2, 3); put(26, 2, 2); put(kFp, 2, 4); put(40, 1, 1); put(41, 1, 1);
    put(44, 1, 1); put(kNewServer, 1, 1); put(kZvo, 1, 1); put(52, 2, 1); put(56, 2, 6);
    put(58, 1, 1); put(kUw, 1, 1); put(68, 2, 2); put(72, 2, 120); put(74, 2, 0xFFFE);
    put(76, 2, 2); put(78, 2, 1); put(84, 4, 307200); put(88, 4, 50); put(92, 4, 8);
    put(kWebacc, 1, 1); put(kNif, 1, 1); put(kVersion, 4, 4); put(120, 1, 1);
    put(132, 1, 1); put(134, 1, 1); put(kDayNumber, 4, uint32_t(dayNumber()));
    put(kUpdateDays, 4, 30); put(144, 4, secondsStamp());
    loaded_ = true;
}

bool IUserSettings::load() {
    IDataStore* db = IDataStore::global();
    uint8_t tmp[kSize];
    // Read into a temporary, so block_ is replaced only after size, read and version have all
    // passed.
    if (db && db->size(u"USET") == kSize && db->read(u"USET", tmp, kSize)) {
        uint32_t version = uint32_t(tmp[kVersion]) | uint32_t(tmp[kVersion + 1]) << 8 |
                           uint32_t(tmp[kVersion + 2]) << 16 | uint32_t(tmp[kVersion + 3]) << 24;
        if (version == 4) {
            std::lock_guard<std::mutex> g(m_);
            std::memcpy(block_, tmp, kSize);
            loaded_ = true;
            return true;
        }
    }
    setDefaults();
    return false;
}

uint32_t IUserSettings::get(int offset, int width) {
    // This must come before the lock: load() and setDefaults() take m_ themselves, and a second
    // lock on the same thread would deadlock.
    if (!loaded_) load();
    std::lock_guard<std::mutex> g(m_);
    if (offset < 0 || width < 1 || width > 4 || offset + width > kSize) return 0;
    uint32_t v = 0;
    // Goes from the highest byte down, so the bytes 78 00 at offset 72 give 120.
    for (int i = width - 1; i >= 0; --i) v = v << 8 | block_[offset + i];
    return v;
}

void IUserSettings::set(int offset, int width, uint32_t value) {
    if (!loaded_) load();
    std::lock_guard<std::mutex> g(m_);
    if (offset < 0 || width < 1 || width > 4 || offset + width > kSize) return;
    for (int i = 0; i < width; ++i) block_[offset + i] = uint8_t(value >> (8 * i));
}

bool IUserSettings::save() {
    IDataStore* db = IDataStore::global();
    if (!db) return false;
    uint8_t copy[kSize];
    {
        // The block is copied under the lock and written after its release, so readers do not wait
        // for the store.
        std::lock_guard<std::mutex> g(m_);
        std::memcpy(copy, block_, kSize);
    }
    return db->write(u"USET", copy, kSize);
}

IUserSettings& IUserSettings::instance() {
    static IUserSettings builtIn;
    IUserSettings* p = gSettings.load(std::memory_order_acquire);
    return p ? *p : builtIn;
}
// The pointer is not owned, so the object must outlive its use; null brings the built-in block
// back. Release here pairs with the acquire in instance(), making the finished object visible to
// other threads.
void IUserSettings::registerSettings(IUserSettings* settings) { gSettings.store(settings, std::memory_order_release); }
