// The keypad's shortcut keys: '0'-'9', '*' and '#' each run a browser action
// on a single press, or another one when pressed within the combination
// interval after the prefix key ('#' by default). The assignment is the
// 116-byte record "SCK" of the record store (little-endian 32-bit words):
//
//   0        combination interval in ms (u32)
//   4        prefix key index (i32)
//   8..52    combination action of key index 0..11 (12 x i32)
//   56..100  single-press action of key index 0..11 (12 x i32)
//   104..115 three zero words
//
// A stored record of any other size gives the defaults (and is not written
// back until saved). A press is run by MShortcutPress (shell/shortcut_press.h).
#pragma once

#include <cstdint>

#include "platform/cstring.h"

class MShortcutKeys {
public:
    static constexpr int kKeyCount = 12;
    static constexpr int kActionCount = 34;
    static constexpr int kRecordSize = 116;

    struct Record {
        uint32_t interval = 1500;
        int32_t prefixKey = 11;
        int32_t combination[kKeyCount] = {};
        int32_t single[kKeyCount] = {};
    };

    // The one object, made on first use (loaded from the store then).
    static MShortcutKeys& instance();

    void setDefaults();
    // Takes "SCK" when it is exactly 116 bytes and reads whole, else the defaults.
    void load();
    // Writes the 116 bytes; answers 0.
    int save();
    static bool decode(const uint8_t* bytes, int length, Record* out);
    static void encode(const Record& r, uint8_t out[kRecordSize]);
    Record& record() { return record_; }

    // Index in the key table of a key code ('0'-'9' 48-57, '*' 119, '#' 120), -1 when absent.
    static int keyIndex(int keyCode);
    static int keyCode(int index);
    static const char16_t* keyLabel(int index);
    static int baseActionCount() { return 15; }
    static int extraActionCount() { return 19; }
    static const char16_t* baseActionLabel(int i);
    static const char16_t* extraActionLabel(int i);
    // The label of action 0..33; "" out of range.
    static const char16_t* actionLabel(int action);
    // The action's command (a key below the first command id; -1 when it
    // opens an address) and its address (null when it sends a command).
    static int actionCommand(int action);
    static const char16_t* actionUrl(int action);

    // What action 0..33 does: open `url` when it has one, else send
    // `command` (-1: nothing). Null out of range.
    struct Action {
        const char16_t* label;
        const char16_t* url;
        int command;
    };
    static const Action* action(int action);

private:
    MShortcutKeys();

    Record record_;
};
