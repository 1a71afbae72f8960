/*
 * Converts the settings between named fields and a fixed byte record, and keeps one in-memory copy
 * behind a mutex. Loading checks size and version, decodes, resets out-of-range fields and then
 * installs the result; saving encodes under the lock and writes after letting it go. An observer
 * sees the first load only if it is set before the first instance() call, because setting one does
 * not replay the current fields. The run-time byte goes its own way: loading, replacing and
 * resetting carry the current value over, and saving writes zero in its place.
 */
#include "profile/user_settings.h"

#include <atomic>
#include <type_traits>

#include "support/log.h"
#include "support/reg_data_store.h"
#include "support/string_utils.h"

namespace {

constexpr const char16_t* kKey = u"USET";

// Every field with its offset, in record order: the one list that encode
// and decode both walk.
template <class Fields, class Visit>
void eachField(Fields& f, Visit&& v) {
    // The fields tile all 152 bytes without gap or overlap, so decoding and encoding again gives
    // back the same bytes, reserved ones included. The field's type fixes its width: vz at offset
    // 8 covers bytes 8 to 11, so changing a type here shifts the meaning of its neighbours.
    v(0, f.pd);
    v(1, f.pp);
    v(2, f.cp);
    v(3, f.directFlag);
    v(4, f.word4);
    v(8, f.vz);
    v(12, f.word12);
    v(16, f.skin);
    v(18, f.ua);
    v(20, f.browseMode);
    v(22, f.fsize);
    v(24, f.ps);
    v(26, f.rowspace);
    v(28, f.fp);
    v(30, f.res30);
    v(32, f.fs);
    v(34, f.res34);
    v(36, f.egf);
    v(37, f.flag37);
    v(38, f.guard38);
    v(39, f.option39);
    v(40, f.byte40);
    v(41, f.byte41);
    v(42, f.byte42);
    v(43, f.customKeys);
    v(44, f.penSelectOff);
    v(45, f.newServer);
    v(46, f.zvo);
    v(47, f.clearhis);
    v(48, f.res48);
    v(50, f.psk1);
    v(52, f.psk2);
    v(54, f.res54);
    v(56, f.cs);
    v(58, f.byte58);
    v(59, f.option59);
    v(60, f.byte60);
    v(61, f.ssc);
    v(62, f.ssb);
    v(63, f.uw);
    v(64, f.proxy);
    v(65, f.autorotate);
    v(66, f.ntfe);
    v(68, f.noty);
    v(70, f.res70);
    v(72, f.pdv);
    v(74, f.animKind);
    v(76, f.dtc);
    v(78, f.dtt);
    v(80, f.word80);
    v(82, f.res82);
    v(84, f.mds);
    v(88, f.word88);
    v(92, f.mouseSpeed);
    v(96, f.webacc);
    v(97, f.nif);
    v(98, f.res98);
    v(100, f.ufpwdset);
    v(102, f.res102);
    v(116, f.version);
    v(120, f.byte120);
    v(121, f.byte121);
    v(122, f.res122);
    v(124, f.searchEngine);
    v(128, f.res128);
    v(132, f.menuBar);
    v(133, f.toolBar);
    v(134, f.windowBar);
    v(135, f.inputPanel);
    v(136, f.checkDay);
    v(140, f.updateDays);
    v(144, f.created);
    v(148, f.runtime148);
    v(149, f.res149);
}

template <class T>
void put(MUserSettings::Bytes& b, int off, const T& value) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        // Negative values keep their two's complement bytes: animKind -2 becomes 0xFFFE and is
        // stored as FE FF. An mds of 307200 is 0x4B000 and is stored as 00 B0 04 00.
        const U u = U(value);
        for (size_t i = 0; i < sizeof(T); ++i) b[size_t(off) + i] = uint8_t(u >> (8 * i));
    } else {
        for (size_t i = 0; i < value.size(); ++i) b[size_t(off) + i] = value[i];
    }
}

template <class T>
void take(const MUserSettings::Bytes& b, int off, T& value) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        U u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u = U(u | U(b[size_t(off) + i]) << (8 * i));
        // The cast back restores the sign: FE FF gathers to 0xFFFE, which is -2 in an int16_t
        // field.
        value = T(u);
    } else {
        for (size_t i = 0; i < value.size(); ++i) value[i] = b[size_t(off) + i];
    }
}

// Gives the field `def` when it is outside [lo, hi]; true when it did.
template <class T>
bool clampTo(T& field, long long lo, long long hi, T def) {
    // long long holds every field type used here exactly, so a uint32_t above 0x7FFFFFFF stays
    // large and fails the upper bound instead of turning negative.
    if ((long long)field >= lo && (long long)field <= hi) return false;
    field = def;
    return true;
}

}  // namespace

MUserSettings::Bytes MUserSettings::encode(const UserSettingsFields& f) {
    Bytes b{};
    eachField(f, [&](int off, const auto& v) { put(b, off, v); });
    return b;
}

UserSettingsFields MUserSettings::decode(const Bytes& b) {
    UserSettingsFields f;
    eachField(f, [&](int off, auto& v) { take(b, off, v); });
    return f;
}

UserSettingsFields MUserSettings::defaults() {
    UserSettingsFields f;
    // A plain UserSettingsFields{} leaves checkDay and created at 0; these two are the only
    // difference between it and the result here.
    f.checkDay = uint32_t(dayNumber());
    f.created = secondsStamp();
    return f;
}

namespace {
std::atomic<MUserSettings::Observer> g_observer{nullptr};
}  // namespace

void MUserSettings::setObserver(Observer observer) { g_observer.store(observer); }

void MUserSettings::publishResourceSettings(const UserSettingsFields& f) {
    // One atomic read serves both the test and the call, so a concurrent setObserver() cannot put
    // a null between them. Callers hold lock_, which is not recursive: an observer that calls
    // fields() or update() on the same object deadlocks.
    if (Observer observer = g_observer.load()) observer(f);
}

bool MUserSettings::normalise(UserSettingsFields& f) {
    const UserSettingsFields d;
    bool changed = false;
    changed |= clampTo(f.vz, 1, 4, d.vz);
    changed |= clampTo(f.skin, 0, kSkins - 1, d.skin);
    changed |= clampTo(f.ua, 0, 6, d.ua);
    changed |= clampTo(f.browseMode, kBrowseAdaptive, kBrowseZoom, d.browseMode);
    // The settings page offers sizes 9 to 59 (0 to 50) on the largest screens.
    changed |= clampTo(f.fsize, 0, 50, d.fsize);
    changed |= clampTo(f.ps, 0, 4, d.ps);
    changed |= clampTo(f.rowspace, 0, 5, d.rowspace);
    changed |= clampTo(f.fp, 0, 5, d.fp);
    changed |= clampTo(f.cs, 6, 10, d.cs);
    changed |= clampTo(f.proxy, 0, 1, d.proxy);
    changed |= clampTo(f.ntfe, 0, 1, d.ntfe);
    changed |= clampTo(f.noty, 0, 3, d.noty);
    // Only multiples of 40 up to 280 are kept. Others are pushed just past the range so that the
    // next line resets and reports them: 100 becomes 281, then 120.
    if (f.pdv % 40 != 0) f.pdv = 281;
    changed |= clampTo(f.pdv, 0, 280, d.pdv);
    // -2 and -1 pick a kind, other values are the kind; the painter takes
    // negative kinds below -2 for its own transitions, never from here.
    changed |= clampTo(f.animKind, kAnimByDirection, 0x7FFF, d.animKind);
    changed |= clampTo(f.dtc, 1, 3, d.dtc);
    changed |= clampTo(f.dtt, 1, 3, d.dtt);
    changed |= clampTo(f.mds, kMinSegment, kMaxSegment, d.mds);
    // Three separate values are allowed, which a range cannot express: 60 lies between them and
    // still becomes 50.
    if (f.word88 != 30 && f.word88 != 50 && f.word88 != 80) f.word88 = d.word88, changed = true;
    changed |= clampTo(f.mouseSpeed, 1, 10, d.mouseSpeed);
    changed |= clampTo(f.ufpwdset, 0, 2, d.ufpwdset);
    changed |= clampTo(f.updateDays, 1, 3650, d.updateDays);
    return changed;
}

MUserSettings& MUserSettings::instance() {
    // Built once, even when threads race here, and never deleted, so it stays usable during
    // process exit. load() publishes inside this initialiser, so an observer must not call
    // instance() at that point.
    static MUserSettings* settings = [] {
        auto* s = new MUserSettings;
        s->load();
        return s;
    }();
    return *settings;
}

UserSettingsFields MUserSettings::fields() const {
    std::lock_guard<std::mutex> g(lock_);
    return f_;
}

void MUserSettings::setFields(const UserSettingsFields& f) {
    std::lock_guard<std::mutex> g(lock_);
    const uint8_t runtime = f_.runtime148;
    f_ = f;
    f_.runtime148 = runtime;
    publishResourceSettings(f_);
}

void MUserSettings::update(const std::function<void(UserSettingsFields&)>& change) {
    std::lock_guard<std::mutex> g(lock_);
    const uint8_t runtime = f_.runtime148;
    // The callback may assign the whole structure, which is why the run-time byte is put back
    // afterwards. It runs under lock_, so it must not call a locking method of this object.
    change(f_);
    f_.runtime148 = runtime;
    publishResourceSettings(f_);
}

void MUserSettings::setRuntime148(uint8_t v) {
    std::lock_guard<std::mutex> g(lock_);
    f_.runtime148 = v;
}

bool MUserSettings::load() {
    IDataStore* db = IDataStore::global();
    Bytes b{};
    bool valid = db && db->size(kKey) == kSize && db->read(kKey, b.data(), kSize);
    UserSettingsFields f = valid ? decode(b) : UserSettingsFields{};
    // The fallback fields carry version 4 themselves, so without the first operand a failed read
    // would pass as a valid record.
    valid = valid && f.version == kVersion4;
    if (!valid) {
        f = defaults();
    } else if (normalise(f)) {
        MLog::instance()->printf(u"[settings] out-of-range fields of the stored record reset\n");
    }
    std::lock_guard<std::mutex> g(lock_);
    f.runtime148 = f_.runtime148;
    f_ = f;
    publishResourceSettings(f_);
    return valid;
}

void MUserSettings::setDefaults() {
    UserSettingsFields f = defaults();
    std::lock_guard<std::mutex> g(lock_);
    f.runtime148 = f_.runtime148;
    f_ = f;
    publishResourceSettings(f_);
}

bool MUserSettings::save() {
    Bytes b;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Cleared in f_ itself and not just in the encoded copy, so memory and store agree on this
        // byte.
        if (f_.guard38 == 0) f_.flag37 = 0;
        b = encode(f_);
    }
    // The run-time byte never reaches the store.
    b[148] = 0;
    IDataStore* db = IDataStore::global();
    return db && db->write(kKey, b.data(), kSize);
}

namespace {
// Copies the fields whose offsets lie in [from, to] from `src`.
void copyRange(UserSettingsFields& dst, const UserSettingsFields& src, int from, int to) {
    // Going through bytes lets a range be given by offsets. Both ends must fall on field borders:
    // 0 to 15 ends with word12, while stopping at 14 would mix old and new bytes in one number.
    MUserSettings::Bytes d = MUserSettings::encode(dst);
    const MUserSettings::Bytes s = MUserSettings::encode(src);
    for (int i = from; i <= to; ++i) d[size_t(i)] = s[size_t(i)];
    dst = MUserSettings::decode(d);
}
}  // namespace

void MUserSettings::defaultsA() {
    std::lock_guard<std::mutex> g(lock_);
    copyRange(f_, UserSettingsFields{}, 0, 15);
    publishResourceSettings(f_);
}

void MUserSettings::defaultsB() {
    std::lock_guard<std::mutex> g(lock_);
    UserSettingsFields d;
    // The reserved words keep what they hold.
    d.res30 = f_.res30, d.res34 = f_.res34, d.res48 = f_.res48, d.res54 = f_.res54;
    copyRange(f_, d, 16, 55);
}

void MUserSettings::defaultsC() {
    std::lock_guard<std::mutex> g(lock_);
    UserSettingsFields d;
    // copyRange() overwrites the whole range, so values to be kept are first planted in the
    // source. Bytes from 102 on, version and the run-time byte among them, lie outside all three
    // groups.
    d.res82 = f_.res82, d.res98 = f_.res98, d.autorotate = f_.autorotate;
    d.res70 = 0;
    copyRange(f_, d, 56, 101);
}
