/*
 * Opens the phone library with dlopen and wraps its C entries so that each has a fallback when it
 * is absent. load() gathers the entries in a table and publishes it together with the handle under
 * lock_; unload() takes both back before it closes the library. A wrapper that calls an entry
 * works on its own copy of the table, tests the pointer and calls without holding lock_. infoInt,
 * infoText and the private invoke hold the buffer sizes and failure rules their callers share.
 */
#include "shell/companion_library.h"

#include <dlfcn.h>

#include <vector>

namespace {

std::u16string utf16(const CString& s) { return std::u16string(s.view()); }

const char16_t* units(const std::u16string& s) { return s.c_str(); }

// The text of a buffer of n units, up to its first 0 (the last unit is
// made 0 first).
CString textOf(std::vector<char16_t>& buffer) {
    if (buffer.empty()) return CString();
    buffer.back() = 0;
    // The 0 just written at the end bounds this scan: units 4, 2, 0, 7 become 4, 2, 0, 0 and give
    // a text of two units.
    size_t n = 0;
    while (buffer[n]) ++n;
    return CString(std::u16string_view(buffer.data(), n));
}

}  // namespace

MCompanionLibrary& MCompanionLibrary::instance() {
    // Never destroyed: wrappers may be called while the process ends.
    static MCompanionLibrary* library = new MCompanionLibrary;
    return *library;
}

bool MCompanionLibrary::load(const std::string& programFolder) {
    // The loaded library goes first, since storing a new handle over the old one would lose it
    // without a dlclose. A load that then fails leaves no library.
    unload();
    void* handle = nullptr;
    VorlaInfICanFn iCan = nullptr;
    // The exact name only, never a name that merely ends with it.
    for (const std::string& name : {std::string(VORLAINF_LIBRARY),
                                    programFolder.empty() ? std::string() : programFolder + "/" VORLAINF_LIBRARY}) {
        if (name.empty()) continue;
        // RTLD_NOW makes a library with unresolved functions fail here and not in a later call;
        // RTLD_LOCAL keeps its symbols out of libraries loaded after it.
        handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) continue;
        iCan = reinterpret_cast<VorlaInfICanFn>(dlsym(handle, "VORLAInfICan"));
        // A library that lacks this entry or answers 0 is closed again, and the cleared handle
        // lets the next name be tried.
        if (iCan && iCan() != 0) break;
        dlclose(handle);
        handle = nullptr;
    }
    if (!handle) return false;
    Table t;
    t.iCan = iCan;
    t.getInfo = reinterpret_cast<VorlaInfGetInfoFn>(dlsym(handle, "VORLAInfGetInfo"));
    t.activeNetwork = reinterpret_cast<VorlaInfActiveNetworkFn>(dlsym(handle, "VORLAInfActiveNetwork"));
    t.sendSms = reinterpret_cast<VorlaInfSendSmsFn>(dlsym(handle, "VORLAInfSendSMS"));
    t.makePhoneCall = reinterpret_cast<VorlaInfMakePhoneCallFn>(dlsym(handle, "VORLAInfMakePhoneCall"));
    t.sendMms = reinterpret_cast<VorlaInfSendMmsFn>(dlsym(handle, "VORLAInfSendMMS"));
    t.invoke = reinterpret_cast<VorlaInfInvokeFn>(dlsym(handle, "VORLAInfInvoke"));
    t.getBid = reinterpret_cast<VorlaInfGetBidFn>(dlsym(handle, "VORLAInfGetBID"));
    // Locked only after the lookups, so another thread sees either the empty table or the complete
    // one.
    std::lock_guard<std::mutex> g(lock_);
    handle_ = handle;
    table_ = t;
    return true;
}

void MCompanionLibrary::unload() {
    void* handle;
    {
        // The table goes first: no wrapper calls into a library being let go.
        std::lock_guard<std::mutex> g(lock_);
        table_ = Table();
        handle = handle_;
        handle_ = nullptr;
    }
    if (handle) dlclose(handle);
}

bool MCompanionLibrary::loaded() const {
    std::lock_guard<std::mutex> g(lock_);
    return handle_ != nullptr;
}

// Answers a copy so that lock_ is free during the library call: std::mutex is not recursive, and a
// call that came back into a wrapper would lock it twice.
MCompanionLibrary::Table MCompanionLibrary::table() const {
    std::lock_guard<std::mutex> g(lock_);
    return table_;
}

int MCompanionLibrary::infoInt(int code) {
    const Table t = table();
    int32_t value = -1;
    if (!t.getInfo || !t.getInfo(code, &value, int32_t(sizeof value))) return -1;
    return value;
}

CString MCompanionLibrary::infoText(int code, int offered) {
    const Table t = table();
    if (!t.getInfo) return CString();
    // offered counts bytes while the buffer holds two-byte units: 128 offered gives 64 units.
    std::vector<char16_t> buffer(size_t(offered / 2), 0);
    if (!t.getInfo(code, buffer.data(), offered)) return CString();
    return textOf(buffer);
}

int MCompanionLibrary::getBid(CString& out) {
    const Table t = table();
    std::vector<char16_t> buffer(512, 0);
    // The size is passed in bytes, 512 units being 1024; on failure out keeps its old text.
    if (!t.getBid || !t.getBid(buffer.data(), int32_t(buffer.size() * 2))) return 0;
    out = textOf(buffer);
    return 1;
}

CString MCompanionLibrary::getImei() { return infoText(0, 128); }

CString MCompanionLibrary::getImsi() { return infoText(9, 400).Left(15); }

CString MCompanionLibrary::getSmsNo() { return infoText(10, 400); }

int MCompanionLibrary::getInfo4() {
    const Table t = table();
    return t.getInfo ? t.getInfo(4, nullptr, 0) : 0;
}

int MCompanionLibrary::getInfo5() { return infoInt(5); }
int MCompanionLibrary::getInfo6() { return infoInt(6); }
int MCompanionLibrary::getInfo7() { return infoInt(7); }

intptr_t MCompanionLibrary::getInfo8() {
    const Table t = table();
    intptr_t window = 0;
    if (!t.getInfo || !t.getInfo(8, &window, int32_t(sizeof window))) return 0;
    return window;
}

int MCompanionLibrary::invoke(int type, intptr_t a, intptr_t b, intptr_t c, intptr_t d, bool* called) {
    const Table t = table();
    if (called) *called = false;
    if (!t.invoke) return 0;
    VorlaInfInvokeRecord r{0, type, a, b, c, d, 0};
    const int ok = t.invoke(&r);
    // Tells a result word of 0 from a call that was not made or was refused, since both answer 0
    // here; invoke0 and invoke3 turn the second case into -1.
    if (called) *called = ok != 0;
    return ok ? r.result : 0;
}

int MCompanionLibrary::invoke0(intptr_t window, intptr_t event, intptr_t word1, intptr_t word2) {
    bool called = false;
    const int r = invoke(0, window, event, word1, word2, &called);
    return called ? r : -1;
}

void MCompanionLibrary::invoke1(intptr_t autoRotate) { invoke(1, autoRotate, 0, 0, 0); }

int MCompanionLibrary::invoke2() { return invoke(2, 0, 0, 0, 0); }

int MCompanionLibrary::invoke3(intptr_t window, intptr_t word1, intptr_t word2, intptr_t items) {
    bool called = false;
    const int r = invoke(3, window, word1, word2, items, &called);
    return called ? r : -1;
}

int MCompanionLibrary::invoke4(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return invoke(4, a, b, c, d); }

int MCompanionLibrary::activeNetwork(int32_t& status, CString& text) {
    const Table t = table();
    status = -1;
    text.Empty();
    if (!t.activeNetwork) return 0;
    VorlaInfNetworkRecord r{};
    const int answer = t.activeNetwork(&r);
    r.text[129] = 0;
    size_t n = 0;
    while (r.text[n]) ++n;
    // Both outputs are filled even when the answer is 0. The record starts zeroed, so status can
    // then read 0, and a caller must test the answer first.
    status = r.status;
    text = CString(std::u16string_view(r.text, n));
    return answer;
}

bool MCompanionLibrary::hasActiveNetwork() const { return table().activeNetwork != nullptr; }

int MCompanionLibrary::sendSms(const CString& number, const CString& text) {
    const Table t = table();
    if (!t.sendSms) return 0;
    const std::u16string n = utf16(number), body = utf16(text);
    return t.sendSms(units(n), units(body));
}

int MCompanionLibrary::makePhoneCall(const CString& number) {
    const Table t = table();
    if (!t.makePhoneCall) return 0;
    const std::u16string n = utf16(number);
    return t.makePhoneCall(units(n));
}

CString MCompanionLibrary::smsNumber(const CString& number) {
    CString out;
    for (int i = 0; i < number.GetLength(); ++i) {
        const char16_t c = number.GetAt(i);
        // The '+' counts only at index 0 of the unfiltered text: "+49 (30) 1" gives "+49301",
        // while " +49" gives "49".
        if ((c >= u'0' && c <= u'9') || c == u',' || (c == u'+' && i == 0)) out += c;
    }
    return out;
}

CString MCompanionLibrary::callNumber(const CString& number) {
    CString out;
    for (int i = 0; i < number.GetLength(); ++i)
        if (number.GetAt(i) >= u'0' && number.GetAt(i) <= u'9') out += number.GetAt(i);
    return out;
}

int MCompanionLibrary::sendSmsText(const CString& number, const CString& text) {
    return sendSms(smsNumber(number), text);
}

bool MCompanionLibrary::makePhoneCallTo(const CString& number) {
    if (!table().makePhoneCall) return false;
    makePhoneCall(callNumber(number));
    return true;
}
