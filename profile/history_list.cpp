/*
 * Keeps the visited pages in memory, newest first, and writes the whole list to the record store
 * after each visit and when it is cleared. `entries_` and `hosts_` run in parallel: index i in one
 * belongs to index i in the other, so every insertion or removal must change both. Methods that
 * start work on the list take `lock_`; saveLocked and erase rely on their caller holding it, and
 * taking it again there would deadlock. Readers get copies, never references into the list.
 */
#include "profile/history_list.h"

#include "profile/save_failure.h"
#include "profile/user_settings.h"

#include "support/records.h"
#include "support/reg_data_store.h"
#include "support/url.h"

bool MHistoryList::switchedOff() { return MUserSettings::instance().fields().clearhis != 0; }

CString MHistoryList::hostKey(const CString& url) {
    Url u;
    u.parse(url);
    return u.host;
}

CString MHistoryList::cutTitle(const CString& title, int n) {
    if (title.GetLength() <= n) return title;
    const char16_t last = title.GetAt(n - 1);
    // A high surrogate as the last kept unit would lose its partner, so the cut moves back by one:
    // with n = 10 and such a unit at index 9, nine units remain.
    if (n > 0 && last >= 0xD800 && last <= 0xDBFF) --n;
    return title.Left(n);
}

void MHistoryList::encode(const std::vector<MHistoryEntry>& list, RecordWriter& out) {
    out.writeInt(int32_t(list.size()));
    for (const MHistoryEntry& e : list) {
        out.writeString(e.title);
        out.writeString(e.url);
        const uint8_t direct = e.direct ? 1 : 0;
        out.writeBytes(&direct, 1);
    }
}

bool MHistoryList::decode(RecordReader& in, std::vector<MHistoryEntry>& out) {
    out.clear();
    int32_t n;
    if (!in.readExactInt(n) || n < 0) return false;
    const uint8_t* p;
    // The count is only a bound: entries are appended as they are read.
    for (int32_t i = 0; i < n; ++i) {
        MHistoryEntry e;
        // A record cut short answers false, but the entries read before it stay in `out`.
        if (!in.readWideString(e.title) || !in.readWideString(e.url) || !in.readExact(1, p)) return false;
        e.direct = p[0] ? 1 : 0;
        out.push_back(std::move(e));
    }
    return true;
}

bool MHistoryList::load() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
    IDataStore* db = IDataStore::global();
    RecordReader in;
    // Entries decoded before a failure are kept and usable; the result only tells whether the
    // record was complete.
    const bool whole = db && db->readObject(kRecord, in) && decode(in, entries_);
    hosts_.clear();
    // Rebuilt after decoding, since the host keys are not part of the stored record.
    for (const MHistoryEntry& e : entries_) hosts_.push_back(hostKey(e.url));
    return whole;
}

bool MHistoryList::saveLocked() {
    IDataStore* db = IDataStore::global();
    if (!db) return false;
    RecordWriter out;
    encode(entries_, out);
    if (db->writeObject(kRecord, out)) {
        failureTold_ = false;
        return true;
    }
    // Said once until a save goes through again: every page shown adds a
    // visit, and a box for each would bury the page.
    if (!failureTold_) postSaveFailed(u"The visit");
    failureTold_ = true;
    return false;
}

bool MHistoryList::save() {
    std::lock_guard<std::mutex> g(lock_);
    return saveLocked();
}

void MHistoryList::add(const MHistoryEntry& entry) {
    if (switchedOff()) return;
    std::lock_guard<std::mutex> g(lock_);
    int same = -1;
    for (int i = 0; i < int(entries_.size()); ++i)
        if (entries_[size_t(i)].url == entry.url) same = i;
    MHistoryEntry e = entry;
    CString host;
    if (same >= 0) {
        // A repeat keeps its new title whole, up to a bound that keeps one
        // page from swelling the record.
        e.title = cutTitle(e.title, kMaxRepeatTitle);
        // Copied before the erase, which removes this element and shifts those behind it.
        host = hosts_[size_t(same)];
        erase(same);
    } else {
        // Host keys are kept beside the entries: a full list is not parsed
        // again on every add.
        host = hostKey(entry.url);
        int seen = 0;
        for (int i = int(entries_.size()) - 1; i >= 0; --i) {
            if (hosts_[size_t(i)] != host) continue;
            if (++seen == kMaxPerHost) {
                erase(i);
                break;
            }
        }
        e.title = cutTitle(e.title, kMaxTitle);
    }
    entries_.insert(entries_.begin(), std::move(e));
    hosts_.insert(hosts_.begin(), std::move(host));
    while (int(entries_.size()) > kMaxEntries) erase(int(entries_.size()) - 1);
    // The result is not passed on: if the write fails, the visit still stays in memory and goes
    // out with the next save.
    saveLocked();
}

void MHistoryList::erase(int i) {
    entries_.erase(entries_.begin() + i);
    hosts_.erase(hosts_.begin() + i);
}

void MHistoryList::clear() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
    hosts_.clear();
    // Saving the empty list overwrites the stored one; otherwise the next load would bring the old
    // visits back.
    saveLocked();
}

int MHistoryList::count() const {
    std::lock_guard<std::mutex> g(lock_);
    return int(entries_.size());
}

MHistoryEntry MHistoryList::at(int i) const {
    std::lock_guard<std::mutex> g(lock_);
    // Another thread may shorten the list between count() and this call, so a stale index gives an
    // empty entry.
    if (i < 0 || i >= int(entries_.size())) return MHistoryEntry();
    return entries_[size_t(i)];
}

std::vector<MHistoryEntry> MHistoryList::entries() const {
    std::lock_guard<std::mutex> g(lock_);
    // One copy under one lock gives a consistent picture, which a loop over count() and at()
    // cannot promise.
    return entries_;
}
