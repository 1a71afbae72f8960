// The update check: whether the service knows a newer version, asked once
// after start-up when the configured number of days has passed since the
// last check (MAutoUpdateTimer, 20 s after the context is made) and on the
// user's "Check for Update" (cmd::kCheckUpdate).
//
// The question is one "<req_update .../>" element of URL-encoded fields in
// a fixed order (this program names the four fields the service leaves
// open IMSI, PLATFORM, VERSION and UA) posted to the URL the assignment
// stored (record "DBKEY_UPDATA_URL"). The answer is a 16-bit count and
// UTF-8 text: one element named after the product whose attributes are the
// answer's keys, e.g. <VORLA UPD_RST="1" URL2="..." UPD_MSG="..."/>. A
// missing or garbled answer means no update. Questions use the shell's
// yes/no box; navigation goes to the interface thread as a user message.
#pragma once

#include <atomic>

#include "net/load_bean.h"
#include "platform/cstring.h"
#include "support/name_value.h"
#include "support/shell_services.h"

class MUpdateChecker : public ILoadBean {
public:
    static constexpr int kBrowser = 0;
    static constexpr int kMediaProduct = 1;
    static constexpr int kDefaultIntervalDays = 30;
    static constexpr int kMaxReplyAttributes = 64;
    static constexpr const char16_t* kUrlRecord = u"DBKEY_UPDATA_URL";
    static constexpr const char16_t* kLatest = u"You are using is the latest version";

    // A new checker holding one reference.
    static MUpdateChecker* create(int target, int promptFlag);
    // A checker whose answer goes to the current page as cmd::kUpdateAnswer with
    // the answer's keys (an empty list when there is no usable answer),
    // asking nothing and opening nothing itself; none once cancelled.
    static MUpdateChecker* createForPage(int target);

    void run() override;
    void setObserver(MZoneListener*) override {}
    // Starts the thread at once (argument unused).
    int open(MZoneListener* observer, const MPageRequest& request, int startNow) override;
    int start() override;
    int state() override { return state_.load(); }
    void cancel() override { state_.store(kCancelled); }

    // The request's fields in order.
    static NameValueList buildRequest(int target, int promptFlag);
    // The answer text into its keys; false when it is not one element named
    // product with well-formed attributes (at most kMaxReplyAttributes).
    static bool parseReply(const CString& text, const CString& product, NameValueList& out);
    // Acts on the keys: a question, then navigation, or the "latest" message.
    static void onReply(const NameValueList& answer, int promptFlag);
    static CString productName(int target) { return target == kMediaProduct ? u"VAZUZO" : u"VORLA"; }

private:
    MUpdateChecker(int target, int promptFlag, bool toPage = false)
        : target_(target), promptFlag_(promptFlag), toPage_(toPage) {}

    int target_;
    int promptFlag_;
    bool toPage_;
    std::atomic<int> state_{kRunning};
    bool counted_ = false;
};

// Asks once, 20 s after it is made, when the device is registered with the
// service and the interval has passed; then stops its timer.
class MAutoUpdateTimer : public ITimerListener {
public:
    static constexpr int kDelayMs = 20000;
    MAutoUpdateTimer();
    ~MAutoUpdateTimer() override;
    int onTimer(int interval, intptr_t argument) override;
    // Whether a check is due now (the day number and the interval's test).
    static bool due(int lastDay, int today, int intervalDays);
};
