/*
 * Maps twelve keypad keys to numbered actions through two fixed tables, and keeps the user's
 * assignment as a record of table indices. The single object loads itself when first made:
 * defaults go in, then a stored record replaces them if it decodes. Callers edit the assignment
 * through record() and call save() to store it. Since records hold positions and not codes or
 * commands, reordering either table would change what stored assignments mean.
 */
#include "profile/shortcut_keys.h"

#include "platform/command_ids.h"

#include <cstring>

#include "support/reg_data_store.h"

namespace {

struct KeyRow {
    const char16_t* label;
    int code;
};
// A row's position is its key index. The '*' and '#' keys arrive as the function key codes VK_F8
// and VK_F9, not as characters.
constexpr KeyRow kKeys[MShortcutKeys::kKeyCount] = {
    {u"0:", '0'}, {u"1:", '1'}, {u"2:", '2'}, {u"3:", '3'}, {u"4:", '4'},   {u"5:", '5'},
    {u"6:", '6'}, {u"7:", '7'}, {u"8:", '8'}, {u"9:", '9'}, {u"*:", VK_F8}, {u"#:", VK_F9},
};

using ActionRow = MShortcutKeys::Action;
// An action below the first command id is a key for the window (arrows,
// the select key).
constexpr ActionRow kActions[MShortcutKeys::kActionCount] = {
    {u"Empty", nullptr, -1},
    {u"Start Page", nullptr, cmd::kStartPage},
    {u"Right menu", nullptr, cmd::kFocusContextMenu},
    {u"Joy Up", nullptr, VK_UP},
    {u"Switch window", nullptr, cmd::kNextWindowWrap},
    {u"Joy Left", nullptr, VK_LEFT},
    {u"OK/Open", nullptr, VK_KEY_5},
    {u"Joy Right", nullptr, VK_RIGHT},
    {u"Back", nullptr, cmd::kBack},
    {u"Joy Down", nullptr, VK_DOWN},
    {u"Forward", nullptr, cmd::kForward},
    {u"Refresh", nullptr, cmd::kRefresh},
    {u"Prev window", nullptr, cmd::kPreviousWindow},
    {u"Next window", nullptr, cmd::kNextWindow},
    {u"Page information", nullptr, cmd::kPageInfo},
    {u"Save image", nullptr, cmd::kSaveImage},
    {u"Enter URL", nullptr, cmd::kUrlInput},
    {u"Open bookmarks", nullptr, cmd::kBookmarks},
    {u"Search", nullptr, cmd::kSearch},
    {u"Save as", nullptr, cmd::kDownloadLinkFromList},
    {u"Open in bg", nullptr, cmd::kBackgroundWindow},
    {u"Close window", nullptr, cmd::kCloseWindow},
    {u"Add Bookmark", nullptr, cmd::kAddBookmark},
    {u"Copy", nullptr, cmd::kCopySelection},
    {u"Page Top/Bottom", nullptr, cmd::kTopOrBottom},
    {u"No Image/Normal", nullptr, cmd::kImageMode},
    {u"shortcuts help", u"ext:dlg:shortcuthelp", -1},
    {u"Clipboard", nullptr, cmd::kClipboard},
    {u"General Settings", u"ext:page:sysset", -1},
    {u"Image Zoom", nullptr, cmd::kImageZoom},
    {u"Timed Refresh", nullptr, cmd::kAutoRefresh},
    {u"New window", nullptr, cmd::kAddWindow},
    {u"Open in new", nullptr, cmd::kNewWindow},
    {u"Popup Menu", nullptr, cmd::kMainMenu},
};

const CString kRecordKey(u"SCK");

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters.
uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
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
    // Code 120 is VK_F9, the '#' row, so this gives index 11.
    record_.prefixKey = keyIndex(120);
    for (int i = 0; i < kKeyCount; ++i) {
        // Combinations take the extra actions in order: '0' gets 15 (Save image) and '#' gets 26
        // (shortcuts help). Single presses take the base actions from 1, so '0' gets Start Page
        // and '*' gets 11 (Refresh); '#', as the prefix key, gets 0 (Empty).
        record_.combination[i] = 15 + i;
        record_.single[i] = i < 11 ? 1 + i : 0;
    }
}

// Only the length is checked. Key and action numbers are taken as stored, so users of the record
// should go through the lookups below, which answer an out-of-range index with -1, null or an
// empty label.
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
    // Clears the last twelve bytes too, which no field fills; save() passes an uninitialised
    // buffer, and its leftovers would otherwise be stored.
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
    // Decoding goes into a separate record, so any failure leaves the defaults set above
    // untouched.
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

// Also turns a pressed key's code into the index used for combination[] and single[]; check for -1
// before indexing with it.
int MShortcutKeys::keyIndex(int code) {
    for (int i = 0; i < kKeyCount; ++i)
        if (kKeys[i].code == code) return i;
    return -1;
}

int MShortcutKeys::keyCode(int index) { return index >= 0 && index < kKeyCount ? kKeys[index].code : -1; }
const char16_t* MShortcutKeys::keyLabel(int index) {
    return index >= 0 && index < kKeyCount ? kKeys[index].label : u"";
}
const char16_t* MShortcutKeys::baseActionLabel(int i) { return i >= 0 && i < 15 ? kActions[i].label : u""; }
// Extra actions follow the 15 base ones in the same table: 0 is action 15 (Save image), 18 is
// action 33 (Popup Menu). The literals 15 and 19 must match the two count functions and add up to
// kActionCount.
const char16_t* MShortcutKeys::extraActionLabel(int i) { return i >= 0 && i < 19 ? kActions[15 + i].label : u""; }
const char16_t* MShortcutKeys::actionLabel(int a) { return a >= 0 && a < kActionCount ? kActions[a].label : u""; }
const MShortcutKeys::Action* MShortcutKeys::action(int a) {
    return a >= 0 && a < kActionCount ? &kActions[a] : nullptr;
}
// -1 has three meanings: out of range, the Empty action, or an action that opens an address, such
// as 28 (General Settings). Look at actionUrl() to tell the last one apart.
int MShortcutKeys::actionCommand(int a) { return a >= 0 && a < kActionCount ? kActions[a].command : -1; }
const char16_t* MShortcutKeys::actionUrl(int a) { return a >= 0 && a < kActionCount ? kActions[a].url : nullptr; }
