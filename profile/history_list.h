// MHistoryList: the pages the user visited, newest first, kept in the record
// "his2" of the record store and written back whole after every change.
//
// Rules of an add: a URL already listed moves to the front with its new
// title; otherwise a host may hold at most kMaxPerHost entries (the youngest
// of three goes to make room), the title is cut to kMaxTitle characters
// (never between the halves of a surrogate pair), and the list keeps at most
// kMaxEntries entries. The settings byte "clearhis" switches recording off.
//
// Record layout, every item a 32-bit little-endian length and its bytes: the
// entry count (4 bytes), then per entry, newest first, the title and the URL
// (UTF-16LE) and the direct flag (1 byte). A record that ends inside an entry
// loads the entries before it; the count word is never trusted for an
// allocation.
//
// Load jobs add from their own threads while the UI thread reads: every
// operation takes the list's lock, and readers get copies.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/cstring.h"

class RecordReader;
class RecordWriter;

struct MHistoryEntry {
    CString title;
    CString url;
    uint8_t direct = 0;  // 1: fetched straight from the site
    bool operator==(const MHistoryEntry&) const = default;
};

class MHistoryList {
public:
    static constexpr int kMaxEntries = 100;
    static constexpr int kMaxTitle = 50;
    static constexpr int kMaxPerHost = 3;
    static constexpr int kMaxRepeatTitle = 1024;
    static constexpr const char16_t* kRecord = u"his2";

    MHistoryList() = default;
    MHistoryList(const MHistoryList&) = delete;
    MHistoryList& operator=(const MHistoryList&) = delete;

    // Replaces the list by the stored record; true when every entry the
    // count names was read whole.
    bool load();
    // Writes the whole list as the record (nothing without a record store).
    bool save();
    // A loaded page comes in through addPageToHistory (net/history_visit.h).
    void add(const MHistoryEntry& entry);
    void clear();

    int count() const;
    // Entry i (0 = newest) as a copy; an empty entry out of range.
    MHistoryEntry at(int i) const;
    std::vector<MHistoryEntry> entries() const;

    // The record's bytes for a list, and a list from them (false: the
    // record held less than its count names, or no count at all).
    static void encode(const std::vector<MHistoryEntry>& list, RecordWriter& out);
    static bool decode(RecordReader& in, std::vector<MHistoryEntry>& out);
    // Whether the settings switch recording off.
    static bool switchedOff();
    // The host part of a URL ("" when it has none).
    static CString hostKey(const CString& url);
    // The first n characters, one fewer when the cut would part a surrogate pair.
    static CString cutTitle(const CString& title, int n);

private:
    bool saveLocked();
    void erase(int i);

    mutable std::mutex lock_;
    std::vector<MHistoryEntry> entries_;
    std::vector<CString> hosts_;  // hostKey of each entry, same order
    bool failureTold_ = false;    // a failed save was said (until one succeeds)
};
