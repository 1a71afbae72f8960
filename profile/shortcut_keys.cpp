#include "profile/shortcut_keys.h"

#include <cstring>

#include "support/reg_data_store.h"

namespace {

struct KeyRow {
    const char16_t* label;
    int code;
};
constexpr KeyRow kKeys[MShortcutKeys::kKeyCount] = {
    {u"0:", 48}, {u"1:", 49}, {u"2:", 50}, {u"3:", 51}, {u"4:", 52},  {u"5:", 53},
    {u"6:", 54}, {u"7:", 55}, {u"8:", 56}, {u"9:", 57}, {u"*:", 119}, {u"#:", 120},
};

using ActionRow = MShortcutKeys::Action;
// Actions 3 and 9 move up (38) and down (40): their labels say so.
constexpr ActionRow kActions[MShortcutKeys::kActionCount] = {
    {u"Empty", nullptr, -1},
    {u"Start Page", nullptr, 513},
    {u"Right menu", nullptr, 2591},
    {u"Joy Up", nullptr, 38},
    {u"Switch window", nullptr, 771},
    {u"Joy Left", nullptr, 37},
    {u"OK/Open", nullptr, 53},
    {u"Joy Right", nullptr, 39},
    {u"Back", nullptr, 519},
    {u"Joy Down", nullptr, 40},
    {u"Forward", nullptr, 520},
    {u"Refresh", nullptr, 514},
    {u"Prev window", nullptr, 772},
    {u"Next window", nullptr, 770},
    {u"Page information", nullptr, 1559},
    {u"Save image", nullptr, 1564},
    {u"Enter URL", nullptr, 1567},
    {u"Open bookmarks", nullptr, 1576},
    {u"Search", nullptr, 1556},
    {u"Save as", nullptr, 2823},
    {u"Open in bg", nullptr, 774},
    {u"Close window", nullptr, 776},
    {u"Add Bookmark", nullptr, 1558},
    {u"Copy", nullptr, 1539},
    {u"Page Top/Bottom", nullptr, 521},
    {u"No Image/Normal", nullptr, 1553},
    {u"shortcuts help", u"ext:dlg:shortcuthelp", -1},
    {u"Clipboard", nullptr, 1540},
    {u"General Settings", u"ext:page:sysset", -1},
    {u"Image Zoom", nullptr, 1554},
    {u"Timed Refresh", nullptr, 1565},
    {u"New window", nullptr, 769},
    {u"Open in new", nullptr, 773},
    {u"Popup Menu", nullptr, 2593},
};

const CString kRecordKey(u"SCK");

uint32_t readWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void writeWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

MShortcutKeys& MShortcutKeys::instance() {
    static MShortcutKeys keys;
    return keys;
}

MShortcutKeys::MShortcutKeys() { load(); }

void MShortcutKeys::setDefaults() {
    record_ = Record{};
    record_.interval = 1500;
    record_.prefixKey = keyIndex(120);
    for (int i = 0; i < kKeyCount; ++i) {
        record_.combination[i] = 15 + i;
        record_.single[i] = i < 11 ? 1 + i : 0;
    }
}

bool MShortcutKeys::decode(const uint8_t* b, int length, Record* out) {
    if (!b || length != kRecordSize || !out) return false;
    out->interval = readWord(b);
    out->prefixKey = int32_t(readWord(b + 4));
    for (int i = 0; i < kKeyCount; ++i) {
        out->combination[i] = int32_t(readWord(b + 8 + 4 * i));
        out->single[i] = int32_t(readWord(b + 56 + 4 * i));
    }
    return true;
}

void MShortcutKeys::encode(const Record& r, uint8_t out[kRecordSize]) {
    std::memset(out, 0, kRecordSize);
    writeWord(out, r.interval);
    writeWord(out + 4, uint32_t(r.prefixKey));
    for (int i = 0; i < kKeyCount; ++i) {
        writeWord(out + 8 + 4 * i, uint32_t(r.combination[i]));
        writeWord(out + 56 + 4 * i, uint32_t(r.single[i]));
    }
}

void MShortcutKeys::load() {
    setDefaults();
    IDataStore* db = IDataStore::global();
    uint8_t bytes[kRecordSize];
    Record r;
    if (db && db->size(kRecordKey) == kRecordSize && db->read(kRecordKey, bytes, kRecordSize) &&
        decode(bytes, kRecordSize, &r))
        record_ = r;
}

int MShortcutKeys::save() {
    uint8_t bytes[kRecordSize];
    encode(record_, bytes);
    if (IDataStore* db = IDataStore::global()) db->write(kRecordKey, bytes, kRecordSize);
    return 0;
}

int MShortcutKeys::keyIndex(int code) {
    for (int i = 0; i < kKeyCount; ++i)
        if (kKeys[i].code == code) return i;
    return -1;
}

int MShortcutKeys::keyCode(int index) { return index >= 0 && index < kKeyCount ? kKeys[index].code : -1; }
const char16_t* MShortcutKeys::keyLabel(int index) { return index >= 0 && index < kKeyCount ? kKeys[index].label : u""; }
const char16_t* MShortcutKeys::baseActionLabel(int i) { return i >= 0 && i < 15 ? kActions[i].label : u""; }
const char16_t* MShortcutKeys::extraActionLabel(int i) { return i >= 0 && i < 19 ? kActions[15 + i].label : u""; }
const char16_t* MShortcutKeys::actionLabel(int a) { return a >= 0 && a < kActionCount ? kActions[a].label : u""; }
const MShortcutKeys::Action* MShortcutKeys::action(int a) { return a >= 0 && a < kActionCount ? &kActions[a] : nullptr; }
