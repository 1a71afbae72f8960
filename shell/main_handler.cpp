#include "shell/main_handler.h"

#include "net/request_params.h"
#include "net/usage_stats.h"
#include "net/server_param_store.h"
#include "net/service_context.h"
#include "profile/favorite_store.h"
#include "profile/user_lists.h"
#include "shell/answered_url.h"
#include "shell/app_context.h"
#include "shell/settings_sources.h"
#include "profile/user_settings.h"
#include "support/dictionary.h"
#include "support/sync_data_store.h"
#include "shell/update_check.h"

#include "profile/saved_logins.h"
#include "document/server_page_loader.h"
#include "shell/page_services.h"

#include "document/wap_session.h"
#include "document/wml_deck.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "net/cookies.h"
#include "net/load_bean.h"
#include "net/page_request.h"
#include "platform/clock.h"
#include "shell/browser_window.h"
#include "render/image.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/page_requests.h"
#include "shell/tool_handler.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "shell/skins.h"
#include "shell/window_list.h"
#include "document/loader_factory.h"
#include "shell/ui_app.h"
#include "support/file_request.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

bool startsWith(const CString& s, std::u16string_view prefix) { return CString_startsWith(s, prefix); }

CString lowerCopy(const CString& s) {
    CString l = s;
    l.MakeLower();
    return l;
}

// A URL with a scheme ("word:" before any '/', '?' or '#').
bool hasScheme(const CString& url) {
    for (int i = 0; i < url.GetLength(); ++i) {
        const char16_t c = url.GetAt(i);
        if (c == ':') return i > 0;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return false;
    }
    return false;
}

bool endsWithAny(const CString& s, std::initializer_list<std::u16string_view> suffixes) {
    for (auto suf : suffixes)
        if (s.GetLength() >= int(suf.size()) && s.view().substr(s.GetLength() - suf.size()) == suf) return true;
    return false;
}

}  // namespace

bool IMainHandlerEnv::confirm(const CString& text) {
    return AppMessageBox(text, CString(u"Tips"), BoxKind::kYesNo) == BoxAnswer::kYes;
}

void IMainHandlerEnv::tell(const CString& text) { AppMessageBox(text, CString(u"Tips"), BoxKind::kOk); }

// ---- the handler

MMainHandler::MMainHandler(IMainHandlerEnv* env) : env_(env ? env : &defaultEnv_) {}

bool MMainHandler::allowedFromPage(MZoneListener* host, const CString& question) {
    // Whatever a page asks for is asked of the user first; the user's own
    // taps on a directly fetched page's links too, as before.
    auto* ph = dynamic_cast<MPageHost*>(host);
    if (!UrlAccess::asksFirst() && (!ph || ph->currentFetchMode() != fetch_mode::kDirect)) return true;
    // The page wrote part of the question: it shows on the box's one line.
    return env_->confirm(oneLineText(question.view()));
}

int MMainHandler::playVideo(const CString& address, MZoneListener* host) {
    if (address.IsEmpty()) return -1;
    if (env_->mediaPlayerInstalled()) {
        if (!allowedFromPage(host, CString(u"Play the video ") + address.Left(200) + u"?")) return 1;
        if (!env_->launchMediaPlayer(address) && host) host->setStatusText(CString(u"The video player did not start"));
        return 1;
    }
    if (!env_->confirm(CString(u"To watch video online, need to install the ZV players, do you install?")) || !host)
        return 1;
    CString page(u"ext:page:downplugin:");
    UrlPieces::addParam(page, CString(u"name"), CString(u"vazuzo"));
    UrlPieces::addParam(page, CString(u"zvs"), address);
    host->openUrl(page);
    return 1;
}

int MMainHandler::dialNumber(const CString& number, MZoneListener* host) {
    if (!allowedFromPage(host, CString(u"Call ") + number + u"?")) return 1;
    MUsageStats::instance().addTelCount(1);
    // Said in a box: a status line nobody shows would leave the user waiting.
    if (!env_->dial(number)) env_->tell(CString(u"Phone calls are not supported"));
    return 1;
}

int MMainHandler::sms(const CString& number, const CString& body, MZoneListener* host) {
    if (!env_->canSendSms()) {
        env_->tell(CString(u"Text messages are not supported"));
        return 1;
    }
    if (!allowedFromPage(host, CString(u"Send a message to ") + number + u"?")) return 1;
    MUsageStats::instance().addSmsCount(1);
    if (!env_->sendSms(number, body)) env_->tell(CString(u"Text messages are not supported"));
    return 1;
}

// A navigation target that is a phone action, by its scheme: "tel:",
// "wtai://wp/mc;", "sms:" and "smsto:" (the SMS body percent-decoded).
// -1 when the target is none of these.
int MMainHandler::phoneAction(const CString& target, MZoneListener* host) {
    const CString lower = lowerCopy(target);
    if (startsWith(lower, u"wtai://wp/mc;")) return dialNumber(target.Mid(13), host);
    if (startsWith(lower, u"tel:")) return dialNumber(urlDecode(target.Mid(4).view()), host);
    int skip = startsWith(lower, u"smsto:") ? 6 : startsWith(lower, u"sms:") ? 4 : 0;
    if (!skip) return -1;
    CString rest = target.Mid(skip);
    const int q = rest.Find(u'?');
    CString number = urlDecode((q >= 0 ? rest.Left(q) : rest).view());
    CString body;
    if (q >= 0) {
        NameValue pair;
        CString query = CString(u"x") + rest.Mid(q);
        UrlQueryReader reader(query);
        while (reader.next(pair))
            if (pair.name == CString(u"body")) body = pair.value;
    }
    return sms(number, body, host);
}

int MMainHandler::openStoredPage(const CString& url, MZoneListener* host) {
    auto* ph = dynamic_cast<MPageHost*>(host);
    if (!ph) return -1;
    CString key = url.Mid(int(MCDXHTMLPageLoader::kPrefix.size())), anchor;
    if (const int hash = key.Find(u'#'); hash >= 0) {
        anchor = key.Mid(hash + 1);
        key = key.Left(hash);
    }
    const CString address = CString(MCDXHTMLPageLoader::kPrefix) + key;
    if (!anchor.IsEmpty()) {
        MZVPage* current = ph->currentPage();
        if (current && (current->getAddress() == address || current->getAddress() == key)) {
            current->restoreState(anchor, 0);
            ph->repaint();
            return 1;
        }
    }
    ph->stopLoading();
    // A page the context keeps under that name is taken out of its store;
    // else the stored page is built here on the UI thread (its text is in
    // memory and nothing is fetched).
    MZVPage* page = nullptr;
    if (MDictionary* kept = IAppContext::instance().dictionary()) {
        tovalib::MRefData* value = kept->take(key);
        page = dynamic_cast<MZVPage*>(value);
        if (value && !page) value->release();
    }
    if (!page) page = MCDXHTMLPageLoader::loadStoredPageByKey(address, nullptr, nullptr);
    if (!page) return -1;
    if (page->isEmpty()) {
        page->release();
        return -1;
    }
    if (!anchor.IsEmpty()) page->restoreState(anchor, 0);
    host->pageReady(page, 0);
    ph->repaint();
    return 1;
}

int MMainHandler::handleUrl(const CString& url, MZoneListener* host) {
    // Every "ext:" word this handler answers, tried in this order: a row
    // runs its handler, or else gives the host an address or a command.
    struct Word {
        std::u16string_view url;
        bool exact;
        int (MMainHandler::*run)(const CString& url, MZoneListener* host);
        std::u16string_view opens;  // an address for the host
        int command;                // or a command for the host
    };
    static constexpr Word kWords[] = {
        {u"ext:go:", false, &MMainHandler::onGo, u"", 0},
        {u"ext:e:", false, &MMainHandler::onServiceShort, u"", 0},
        {u"ext:a:", false, &MMainHandler::onLocalShort, u"", 0},
        {u"ext:as:", false, &MMainHandler::onSearchWord, u"", 0},
        {u"ext:es:", false, &MMainHandler::onSearchWord, u"", 0},
        {u"ext:asb:", false, &MMainHandler::onBackgroundLoad, u"", 0},
        {u"ext:lp:", false, &MMainHandler::openStoredPage, u"", 0},
        {u"ext:bo:", false, &MMainHandler::onOpenWindow, u"", 0},
        {u"ext:wo:", false, &MMainHandler::onOpenWindow, u"", 0},
        {u"ext:back_to_app", false, &MMainHandler::onDesktopProgram, u"", 0},
        {u"ext:search:", false, &MMainHandler::onSearch, u"", 0},
        {u"ext:sercmd:", false, &MMainHandler::onServiceCommand, u"", 0},
        {u"ext:tel/", false, &MMainHandler::onTel, u"", 0},
        {u"ext:sms/", false, &MMainHandler::onSms, u"", 0},
        {u"ext:zv:vazuzo:", false, &MMainHandler::onVideo, u"", 0},
        {u"ext:zv:querry", true, &MMainHandler::onRefreshParams, u"", 0},
        {u"ext:cmd:", false, &MMainHandler::onCmd, u"", 0},
        {u"ext:login", true, nullptr, u"ext:page:login", 0},
        {u"ext:recomm", true, nullptr, u"ext:page:recom", 0},
        {u"ext:bookmark", false, nullptr, u"", cmd::kBookmarks},
        {u"ext:help", false, nullptr, u"ext:page:help", 0},
        {u"ext:pageinfo", false, nullptr, u"", cmd::kPageInfo},
        {u"ext:upload_favo", false, nullptr, u"ext:cmd:upfav", 0},
        {u"ext:url_input", false, nullptr, u"", cmd::kUrlInput},
        {u"ext:shortcut_key", true, nullptr, u"ext:page:help", 0},
        {u"ext:friend", true, &MMainHandler::onFriend, u"", 0},
        {u"ext:close_window", true, &MMainHandler::onCloseWindow, u"", 0},
        {u"ext:logout", true, &MMainHandler::onLogout, u"", 0},
        {u"ext:quit", true, &MMainHandler::onQuit, u"", 0},
        {u"ext:show_nav:", false, &MMainHandler::onShowNav, u"", 0},
    };
    for (const Word& w : kWords)
        if (w.exact ? url.view() == w.url : startsWith(url, w.url)) {
            if (w.run) return (this->*w.run)(url, host);
            if (!host) return -1;
            if (w.command)
                host->sendCommand(w.command, 0);
            else
                host->openUrl(CString(w.opens));
            return 1;
        }
    return -1;
}

int MMainHandler::onGo(const CString& url, MZoneListener* host) {
    const FieldRecord f = splitFields(url, false);
    if (int r = phoneAction(f.field[3], host); r != -1) return r;
    return gotoUrl(url, host);
}

int MMainHandler::onServiceShort(const CString& url, MZoneListener* host) {
    return handleUrl(CString(u"ext:go:zv:") + url.Mid(6), host);
}

int MMainHandler::onLocalShort(const CString& url, MZoneListener* host) {
    return handleUrl(CString(u"ext:go:local:") + url.Mid(6), host);
}

int MMainHandler::onSearchWord(const CString& url, MZoneListener* host) {
    const FieldRecord f = splitFields(url, false);  // ext, as, word, text
    if (f.field[3].IsEmpty()) return -1;
    env_->flagUsage(f.field[2]);
    const bool direct = startsWith(url, u"ext:as:") && env_->compressionOff();
    return handleUrl(CString(direct ? u"ext:go:local:" : u"ext:go:zv:") + f.field[3], host);
}

int MMainHandler::onBackgroundLoad(const CString& url, MZoneListener* host) {
    const FieldRecord f = splitFields(url, false);
    if (!host || f.field[3].IsEmpty()) return -1;
    MPageRequest req;
    req.url = f.field[3];
    req.sourceText = url;
    req.fetchMode = fetch_mode::kDirect;
    req.background = 0;
    host->loadRequest(&req);
    return 1;
}

int MMainHandler::onOpenWindow(const CString& url, MZoneListener* host) {
    if (!host) return -1;
    CString target = url.Mid(7);
    host->sendCommand(startsWith(url, u"ext:bo:") ? cmd::kBackgroundWindow : cmd::kNewWindow,
                      commandArgument<cmd::kNewWindow>(&target));
    return 1;
}

int MMainHandler::onDesktopProgram(const CString& url, MZoneListener* host) {
    if (!allowedFromPage(host, CString(u"Start the desktop program with \"") + url.Mid(16).Left(200) + u"\"?"))
        return 1;
    // The command line follows the word and one separator character.
    if (!env_->launchDesktopCompanion(url.Mid(16)) && host)
        host->setStatusText(CString(u"The desktop program is not available"));
    return 1;
}

int MMainHandler::onSearch(const CString& url, MZoneListener* host) {
    if (!host) return -1;
    CString address = env_->searchAddress(urlEncode(url.Mid(11).view()));
    if (address.IsEmpty()) return -1;
    host->sendCommand(cmd::kNewWindow, commandArgument<cmd::kNewWindow>(&address));
    return 1;
}

int MMainHandler::onServiceCommand(const CString& url, MZoneListener* host) {
    const FieldRecord f = splitFields(url, false);  // ext, sercmd, command, flags
    if (!host || f.field[2].IsEmpty()) return -1;
    if (f.field[2] == CString(u"delck")) {
        if (f.field[3] != CString(u"notip") &&
            AppMessageBox(CString(u"Clear cokies?"), CString(u"Tips"), BoxKind::kOkCancel) != BoxAnswer::kOk)
            return 1;
        // The pages fetched directly keep their cookies in the program's
        // own jar; without a service there is nothing more to clear, and
        // a request for it would go nowhere.
        MCookieStore::global().clear();
        if (!env_->hasService()) return 1;
    }
    MPageRequest req;
    req.fetchMode = fetch_mode::kProxied;
    req.addField(CString(u"command"), f.field[2]);
    req.background = f.field[3] == CString(u"bk");
    req.hidden = f.field[3] == CString(u"nopage");
    host->loadRequest(&req);
    return 1;
}

int MMainHandler::onTel(const CString& url, MZoneListener* host) {
    const CString number = url.Mid(8);
    if (number.IsEmpty()) return -1;
    return dialNumber(number, host);
}

int MMainHandler::onSms(const CString& url, MZoneListener* host) {
    const CString rest = url.Mid(8);
    const int bar = rest.Find(u'|');
    const CString body = bar >= 0 ? rest.Left(bar) : rest;
    CString number;
    if (bar >= 0) {
        const int end = rest.Find(u'|', bar + 1);
        number = end >= 0 ? rest.Mid(bar + 1, end - bar - 1) : rest.Mid(bar + 1);
    }
    return sms(number, body, host);
}

int MMainHandler::onVideo(const CString& url, MZoneListener* host) { return playVideo(url.Mid(14), host); }

int MMainHandler::onRefreshParams(const CString&, MZoneListener*) {
    // The service's parameters now: an update run of every site that
    // is due (none due: the timer is only re-armed).
    MServerParamStore::instance().onRefreshTimer();
    return 1;
}

int MMainHandler::onCmd(const CString& url, MZoneListener* host) {
    const FieldRecord f = splitFields(url, false);  // ext, cmd, word, text
    if (f.field[2] == CString(u"upfav")) {
        // The stored bookmarks go to the service in their piece form.
        if (!host) return -1;
        MPageRequest req;
        req.fetchMode = fetch_mode::kProxied;
        req.addField(CString(u"command"), CString(u"uploadFavo"));
        req.addField(CString(u"favoData"), MFavoriteStore::favoritesUploadText());
        host->loadRequest(&req);
        return 1;
    }
    if (f.field[2] == CString(u"search")) {
        // The words join the recent ones; their search opens here.
        if (!host) return -1;
        const CString address = MAppContext::instance().saveSValue(url.Mid(15));
        if (address.IsEmpty()) return -1;
        host->openUrl(address);
        return 1;
    }
    if (f.field[2] != CString(u"msgbox")) return -1;
    AppMessageBox(f.field[3], CString(u"Tips"), BoxKind::kOk);
    return 1;
}

int MMainHandler::onFriend(const CString&, MZoneListener* host) {
    if (!host) return -1;
    host->openUrl(CString(u"ext:sms/Try vorla, a small web browser for phones.||"));
    return 1;
}

int MMainHandler::onCloseWindow(const CString&, MZoneListener*) {
    MUIApp::instance().postCommand(cmd::kCloseWindow, 0, nullptr);
    return 1;
}

int MMainHandler::onLogout(const CString&, MZoneListener*) {
    MAppContext& context = MAppContext::instance();
    context.clearLogin();
    context.setDSN(CString());
    // Posted: the page that asked is still running its script, and the
    // reset closes its window.
    MUIApp::instance().postCommand(cmd::kResetWindows, 0, nullptr);
    return 1;
}

int MMainHandler::onQuit(const CString&, MZoneListener* host) {
    if (!host) return -1;
    const bool downloads = host->sendCommand(cmd::kDownloadsRunning, 0) == 1;
    CString dlg(u"ext:dlg:yesno:");
    UrlPieces::appendParam(dlg, CString(u"title"), CString(downloads ? u"Tips" : u"Exit?"), true);
    if (downloads) dlg += u"&msg=Have not completed the download tasks, you sure you want to quit?";
    auto* ph = dynamic_cast<MPageHost*>(host);
    if (openUrl(dlg, ph ? ph->window() : nullptr) == cmd::kDialogYes) host->sendCommand(cmd::kExitProgram, 0);
    return 1;
}

int MMainHandler::onShowNav(const CString& url, MZoneListener* host) {
    if (!host) return -1;
    CString text = url.Mid(13);
    host->sendCommand(cmd::kShowNavigation, commandArgument<cmd::kShowNavigation>(&text));
    return 1;
}

int MMainHandler::gotoUrl(const CString& url, MZoneListener* host) {
    const FieldRecord f = splitFields(url, false);  // "ext", "go", mode, target
    const CString& mode = f.field[2];
    CString target = f.field[3];
    if (target.IsEmpty()) return -1;
    // The initialisation page by its short name: the shipped file.
    if (target == u"file://e.html" && IPageServices::instance().initFileAddress().StartsWith(u"ext:go:local:"))
        return gotoUrl(IPageServices::instance().initFileAddress(), host);
    auto* ph = dynamic_cast<MPageHost*>(host);
    int fetch;
    if (mode == CString(u"local"))
        fetch = fetch_mode::kDirect;
    else if (mode == CString(u"zv"))
        fetch = fetch_mode::kProxied;
    else if (mode == CString(u"un"))
        fetch = fetch_mode::kUndecided;
    else if (mode == CString(u"guess"))
        fetch = env_->compressionOff() && isWapSiteUrl(target) ? fetch_mode::kDirect : fetch_mode::kProxied;
    else if (mode == CString(u"go")) {
        if (ph && ph->scrollToTarget(target)) {
            ph->repaint();
            return 1;
        }
        if (target.GetAt(0) == u'#') return 1;
        if (int at = target.Find(u"ext:zv_dw:"); at > 0) return handleUrl(target.Mid(at), host);
        fetch = ph ? ph->currentFetchMode() : fetch_mode::kUndecided;
    } else {
        return -1;
    }
    if (!host) return -1;
    MPageRequest req;
    req.url = target;
    req.fetchMode = fetch;
    host->loadRequest(&req);
    return 1;
}

namespace {

// Another card of the deck shown: the load reads the deck the page was made
// from, so it is not fetched again and the host's variables stay as they
// are. The page's own address again (a reload) and forms fetch it anew.
bool takeDeckInHand(MPageRequest& request, MZVPage* page) {
    if (!page || request.fragment().IsEmpty() || request.postFields.count() > 0 || request.uploadFiles.count() > 0 ||
        !request.noCacheMark.IsEmpty() || request.method.CompareNoCase(u"post") == 0 ||
        request.url == page->request().url)
        return false;
    std::shared_ptr<const std::vector<uint8_t>> deck = page->sharedSourceData();
    const CString type = page->sourceType();
    if (!deck || deck->empty() || !WmlDeck::isWmlContentType(type)) return false;
    MPageRequest shown;
    shown.url = page->request().effectiveUrl();
    if (request.urlWithoutFragment() != shown.urlWithoutFragment()) return false;
    request.deckBytes = std::move(deck);
    request.deckType = type;
    return true;
}

bool needsService(const MPageRequest& request) {
    if (request.url.IsEmpty()) return request.postFields.find(CString(u"command")) != nullptr;
    return request.url == MFavoriteStore::defaultSearchAddress();
}

}  // namespace

int MMainHandler::handleLoad(MPageRequest* request, MZoneListener* host) {
    if (!request) return -1;
    if (request->background) {
        ILoadBean* job = env_->createProxiedJob();
        if (!job) return -1;
        job->open(nullptr, *request, 1);
        job->release();
        return 1;
    }
    auto* ph = dynamic_cast<MPageHost*>(host);
    if (!ph) return -1;
    // What only the service answers (its own commands, the built-in search
    // bookmark on its host) goes nowhere without one: the user is told so,
    // not shown an error page.
    if (!env_->hasService() && needsService(*request)) {
        env_->tell(CString(u"This needs the ZizidaVera service, which is not set up"));
        return 1;
    }
    ph->setLoadState(MPageHost::kIdle);
    ph->setStatusText(CString(u"Connected network"));
    ph->setProgress(0);
    // A page's link, form or task names the page as the Referer; an address
    // the user typed or picked (a bookmark, the history, the command line)
    // or one of the program's own pages names none.
    const UrlOrigin asker = UrlAccess::dispatching();
    if (request->refererUrl.IsEmpty() && (asker == UrlOrigin::kWeb || asker == UrlOrigin::kService)) {
        CString ref = ph->currentPageUrl();
        // Only internal addresses are kept out, and only a text without any
        // scheme gets "http://".
        if (!ref.IsEmpty() && !startsWith(ref, u"ext:"))
            request->refererUrl = hasScheme(ref) ? ref : CString(u"http://") + ref;
    }
    // Every page window is a browsing one: the page a link was followed from
    // goes out as the Referer.
    request->flag9 = 1;
    if (request->refererPageInfo.IsEmpty()) request->refererPageInfo = ph->currentPageKey();
    request->refererPageInfoCopy = request->refererPageInfo;
    if (request->fetchMode == fetch_mode::kUndecided) request->fetchMode = ph->currentFetchMode();
    bool direct;
    const int m = request->fetchMode;
    if (m >= fetch_mode::kProxied && m <= fetch_mode::kDirectClientId)
        direct = !fetch_mode::isProxied(m);
    else
        direct = env_->compressionOff() && env_->isDirectHost(request->url);
    if (request->isLocalFile() && endsWithAny(request->url, {u"xthml", u"wml", u"html"})) direct = true;
    if (takeDeckInHand(*request, ph->currentPage())) {
        // The deck's variables follow the user to its other card whichever
        // road leads there (a plain link as well as a go task): what the
        // fields hold now is what that card reads.
        MZVPage* shown = ph->currentPage();
        MWapSession::storeInputs(MWapSessionMap::instance(), shown->request().effectiveUrl(), shown);
        direct = true;
    }
    if (!direct && !env_->hasService()) {
        direct = true;
        request->fetchMode = fetch_mode::kDirectWap;  // direct, whatever kind of page comes
    }
    ILoadBean* job;
    if (direct) {
        job = env_->createDirectJob();
    } else {
        request->fetchMode = fetch_mode::kProxied;
        job = env_->createProxiedJob();
    }
    if (!job) {
        ph->setStatusText(CString(u"This page cannot be loaded"));
        return -1;
    }
    if (ph->loadState() != MPageHost::kLoading) {
        ph->setProgressCount(0);
        ph->setLoadTicks(platform::tickCount());
    }
    ph->setLoadState(MPageHost::kLoading);
    ph->setLoadJob(job);
    request->loadTicket = ph->newLoadTicket();
    job->open(host, *request, 0);
    // A job whose thread could not start now waits for the queue's next try.
    if (runningLoadJobs().load() >= MLoadJobQueue::kMaxRunning || !job->start()) MLoadJobQueue::instance().enqueue(job);
    job->release();
    return 1;
}

void MMainHandler::createContext() {
    // The record store of the profile's registry, then the settings and the
    // context, which read their records from it.
    if (!IDataStore::global()) MSyncDataStore::create(MAppContext::kAppKey, MAppContext::kRecordStoreKey);
    MUserSettings::instance();
    MAppContext::instance();
    IPageServices::instance().installStartPageTags();
    registerSettingSources();
}
