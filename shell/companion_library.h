// The companion phone library (platform/vorlainf.h), when one is there.
//
// load() looks for "libvorlainf.so" by that exact name on the system's
// library path, then in the program's folder, and keeps the first whose
// VORLAInfICan answers non-zero; the other entries are looked up by name
// and any that is missing stays empty. Every wrapper answers its fallback
// when the library or its entry is missing: empty texts, -1 for the
// integers (0 for the bar window, the flag and the counts), nothing sent.
// unload() empties the table before it lets the library go.
//
// Buffers handed to the library are zeroed, their size is passed, and a
// terminator is put at their end afterwards, whatever the library wrote.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/service_context.h"
#include "platform/cstring.h"
#include "platform/vorlainf.h"

class MCompanionLibrary : public VorlaInfApi {
public:
    static MCompanionLibrary& instance();

    // Loads from the library path, else from `programFolder` (a native
    // folder); true when a usable library was kept. Replaces a loaded one.
    bool load(const std::string& programFolder);
    void unload();
    bool loaded() const;

    // ---- VorlaInfApi
    int getBid(CString& out) override;
    CString getImei() override;
    CString getImsi() override;  // at most 15 characters
    CString getSmsNo() override;

    int getInfo4();
    int getInfo5();
    int getInfo6();
    int getInfo7();
    intptr_t getInfo8();
    // Invoke type 0; the result word, -1 without the library.
    int invoke0(intptr_t window, intptr_t event, intptr_t word1, intptr_t word2);
    void invoke1(intptr_t autoRotate);
    int invoke2();
    int invoke3(intptr_t window, intptr_t word1, intptr_t word2, intptr_t items);
    int invoke4(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
    // ActiveNetwork: its answer (0 without the entry); status and
    // "host:port" text into the outputs.
    int activeNetwork(int32_t& status, CString& text);
    bool hasActiveNetwork() const;
    // Whether a library with a message entry is there.
    bool canSendSms() const { return table().sendSms != nullptr; }
    int sendSms(const CString& number, const CString& text);
    int makePhoneCall(const CString& number);
    // The number filtered to digits and commas, a '+' only first.
    int sendSmsText(const CString& number, const CString& text);
    // The number filtered to digits; false when nothing could be sent.
    bool makePhoneCallTo(const CString& number);

    static CString smsNumber(const CString& number);
    static CString callNumber(const CString& number);

private:
    struct Table {
        VorlaInfICanFn iCan = nullptr;
        VorlaInfGetInfoFn getInfo = nullptr;
        VorlaInfActiveNetworkFn activeNetwork = nullptr;
        VorlaInfSendSmsFn sendSms = nullptr;
        VorlaInfMakePhoneCallFn makePhoneCall = nullptr;
        VorlaInfSendMmsFn sendMms = nullptr;
        VorlaInfInvokeFn invoke = nullptr;
        VorlaInfGetBidFn getBid = nullptr;
    };
    Table table() const;
    int infoInt(int code);
    CString infoText(int code, int offered);
    int invoke(int type, intptr_t a, intptr_t b, intptr_t c, intptr_t d, bool* called = nullptr);

    mutable std::mutex lock_;
    void* handle_ = nullptr;
    Table table_;
};
