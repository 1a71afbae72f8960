/*
 * Posts an update question to the stored address and turns the attributes of the answer into a
 * question box, a navigation or a message. run carries one check from end to end: buildRequest
 * makes the fields, parseReply fills a name list, and the list goes to onReply or, for a checker
 * made for a page, out as a command. cancel only changes state_, which run reads before posting
 * and again before using the reply. The timer at the end starts the same check by itself when
 * enough days have passed.
 */
#include "shell/update_check.h"
#include "profile/user_settings.h"

#include <cstdlib>

#include "net/inet_connection.h"
#include "net/request_params.h"
#include "net/service_context.h"
#include "net/user_agent.h"
#include "support/log.h"
#include "support/reg_data_store.h"
#include "support/url.h"
#include "support/string_utils.h"
#include "support/text_codec.h"
#include "platform/clock.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/ui_app.h"

namespace {

bool nameChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// Decodes in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Anything else after an ampersand, numeric references included, is copied as it stands.
CString unescapeXml(const CString& v) {
    CString out;
    static const std::pair<std::u16string_view, char16_t> kEntities[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
    const std::u16string_view s = v.view();
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == u'&')
            for (auto [e, c] : kEntities)
                if (s.substr(i, e.size()) == e) {
                    out += c;
                    i += e.size();
                    done = true;
                    break;
                }
        if (!done) out += s[i++];
    }
    return out;
}

}  // namespace

MUpdateChecker* MUpdateChecker::create(int target, int promptFlag) { return new MUpdateChecker(target, promptFlag); }
// The prompt flag is 0 here, so the request goes out with UPD_TYPE "USER".
MUpdateChecker* MUpdateChecker::createForPage(int target) { return new MUpdateChecker(target, 0, true); }

int MUpdateChecker::open(MZoneListener*, const MPageRequest&, int) { return startCounted(counted_); }
int MUpdateChecker::start() { return startCounted(counted_); }

NameValueList MUpdateChecker::buildRequest(int target, int promptFlag) {
    NameValueList f;
    f.add(u"UPD_TYPE", promptFlag ? u"AUTO" : u"USER");
    f.add(u"IMEI", MRequestParams::getOrEmpty(u"imei"));
    f.add(u"IMSI", MRequestParams::getOrEmpty(u"imsi"));
    f.add(u"TARGET_PROD", productName(target));
    f.add(u"PFID", MRequestParams::getOrEmpty(u"pfid"));
    f.add(u"PLATFORM", MRequestParams::getOrEmpty(u"platform"));
    f.add(u"VERSION", MRequestParams::getOrEmpty(u"ver"));
    f.add(u"BSEQ", MRequestParams::getOrEmpty(u"bseq"));
    f.add(u"UA", UserAgent::row(-1));
    f.add(u"MISC", CString());
    return f;
}

bool MUpdateChecker::parseReply(const CString& text, const CString& product, NameValueList& out) {
    out.clear();
    std::u16string_view s = text.view();
    auto skipBlanks = [&] {
        while (!s.empty() && (s[0] == u' ' || s[0] == u'\t' || s[0] == u'\r' || s[0] == u'\n')) s.remove_prefix(1);
    };
    skipBlanks();
    const std::u16string_view open = product.view();
    if (s.substr(0, 1) != u"<" || s.substr(1, open.size()) != open) return false;
    s.remove_prefix(1 + open.size());
    // Each round takes one attribute off the front of s. With UPD_RST="1"/> left, the name is 7
    // long, 9 characters go with the equals sign and quote, then the value and its closing quote,
    // and the next round sees the end.
    for (int n = 0;; ++n) {
        skipBlanks();
        if (s.substr(0, 2) == u"/>" || s.substr(0, 1) == u">") return true;
        // Tested after the end of the element, so exactly 64 attributes still pass and a 65th
        // fails.
        if (n >= kMaxReplyAttributes) return false;
        size_t len = 0;
        while (len < s.size() && nameChar(s[len])) ++len;
        // No blanks may stand around the equals sign, and only double quotes open a value.
        if (len == 0 || s.substr(len, 2) != u"=\"") return false;
        CString name(s.substr(0, len));
        s.remove_prefix(len + 2);
        const size_t end = s.find(u'"');
        if (end == std::u16string_view::npos) return false;
        const std::u16string_view value = s.substr(0, end);
        if (value.find(u'<') != std::u16string_view::npos) return false;
        // Entities are decoded only after the closing quote is found and raw "<" is ruled out, so
        // a value may still carry both as &quot; and &lt;.
        out.add(name, unescapeXml(CString(value)));
        s.remove_prefix(end + 1);
    }
}

void MUpdateChecker::onReply(const NameValueList& answer, int promptFlag) {
    const CString& rst = answer.getOrEmpty(u"UPD_RST");
    const CString& url1 = answer.getOrEmpty(u"URL1");
    const CString& url2 = answer.getOrEmpty(u"URL2");
    const CString& message = answer.getOrEmpty(u"UPD_MSG");
    IUIApp& app = IUIApp::instance();
    if (rst == CString(u"1") && !url2.IsEmpty()) {
        // Only an automatic check asks here; with a zero flag the box is skipped and the address
        // opens at once. URL2 wins when both addresses are given.
        if (promptFlag && AppMessageBox(oneLineText(message.view()), CString(u"Check for Update"), BoxKind::kYesNo) !=
                              BoxAnswer::kYes)
            return;
        app.sendUserMessage(CString(u"ext:go:guess:") + url2, nullptr);
        return;
    }
    if (rst == CString(u"1") && !url1.IsEmpty()) {
        if (AppMessageBox(oneLineText(message.view()), CString(u"Wheather update"), BoxKind::kYesNo) != BoxAnswer::kYes)
            return;
        CString page(u"ext:page:downplugin:");
        UrlPieces::appendParam(page, CString(u"url"), url1, true);
        UrlPieces::appendParam(page, CString(u"type"), answer.getOrEmpty(u"URL_TYPE"), false);
        app.sendUserMessage(page, nullptr);
        return;
    }
    // Reached when UPD_RST is not "1" or both addresses are empty; an empty list therefore shows
    // kLatest.
    app.setStatusText(CString(u"ext:cmd:msgbox:") + (message.IsEmpty() ? CString(kLatest) : message), 0);
}

void MUpdateChecker::run() {
    IUIApp::instance().setStatusText(u"Check for Update", 0);
    CString url;
    if (IDataStore* db = IDataStore::global()) db->getString(kUrlRecord, url);
    if (!url.IsEmpty() && state_.load() == kRunning) {
        CString reply;
        const int status =
            MWinInetConnection::postXmlElement(url, u"req_update", buildRequest(target_, promptFlag_), reply);
        NameValueList answer;
        // The post can take long, so the state is read again: a reply that arrives after cancel is
        // dropped.
        if (status == 200 && state_.load() == kRunning) {
            if (!parseReply(reply, productName(target_), answer))
                MLog::instance()->printf(u"[update] unreadable answer\n");
            if (!toPage_) onReply(answer, promptFlag_);
        } else {
            MLog::instance()->printf(u"[update] no answer (%d)\n", status);
        }
        // Stands outside the status test so that a failed post still sends the page an empty list.
        if (toPage_ && state_.load() == kRunning)
            IUIApp::instance().sendCommand(cmd::kUpdateAnswer, commandArgument<cmd::kUpdateAnswer>(&answer), nullptr);
    } else if (toPage_ && state_.load() == kRunning) {
        // No update server known: the page must not wait for ever.
        NameValueList none;
        IUIApp::instance().sendCommand(cmd::kUpdateAnswer, commandArgument<cmd::kUpdateAnswer>(&none), nullptr);
    }
    // Every path above falls through to this point, cancelled and failed checks too. An early
    // return added to run would leave the job count raised.
    if (counted_) {
        runningLoadJobs().fetch_sub(1);
        IUIApp::instance().wakeUi();
    }
}

MAutoUpdateTimer::MAutoUpdateTimer() { ITimer::set(this, platform::scaledTimerMs(kDelayMs)); }
MAutoUpdateTimer::~MAutoUpdateTimer() { ITimer::kill(this); }

// The distance counts in both directions, so a clock set back far enough also makes a check due.
// With an interval of 30 and last day 100, day 129 is too early, while days 130 and 70 are due.
bool MAutoUpdateTimer::due(int lastDay, int today, int intervalDays) {
    return std::abs(lastDay - today) >= intervalDays;
}

int MAutoUpdateTimer::onTimer(int, intptr_t) {
    // Killed before the tests below, so a check that is not due or meets a busy context is not
    // tried again by this timer.
    ITimer::kill(this);  // one check per program run
    IAppContext& context = IAppContext::instance();
    if (context.dsn().IsEmpty()) return 1;
    MUserSettings& settings = MUserSettings::instance();
    const int today = dayNumber();
    const UserSettingsFields f = settings.fields();
    if (!due(int(f.checkDay), today, int(f.updateDays)) || context.isBusy()) return 1;
    // The day is saved before the question is sent, so a check that gets no answer also waits for
    // the next interval.
    settings.update([today](UserSettingsFields& g) { g.checkDay = uint32_t(today); });
    settings.save();
    MUpdateChecker* checker = MUpdateChecker::create(MUpdateChecker::kBrowser, 1);
    checker->start();
    // Gives back the reference from create; the checker must not be used here afterwards.
    checker->release();
    return 1;
}
