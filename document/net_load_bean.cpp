/*
 * Fetches a page through the proxy service and typesets the answer into a page the window can show
 * while it grows. load drives one job from start to end: pending uploads first, then requestLoop,
 * which reads one answer after another while the last one announces more. An answer is a meta
 * block, a head block and a page stream, read strictly in that order from one body. The page and
 * its typesetter outlive the single answer, so continuations append to the same page. Flags set
 * while reading (failed, incomplete, direct road, download) are acted on only once the loop has
 * ended.
 */
#include "document/net_load_bean.h"
#include "platform/command_payloads.h"
#include "profile/user_settings.h"

#include <algorithm>
#include <thread>

#include "document/client_action.h"
#include "document/element_handler.h"
#include "document/error_page_loader.h"
#include "document/loader_factory.h"
#include "document/markup_loader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/cookies.h"
#include "net/download_record.h"
#include "net/history_visit.h"
#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "net/https_channel.h"
#include "net/proxy_packet.h"
#include "net/request_params.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "net/upload_task.h"
#include "net/user_agent.h"
#include "profile/favorite_list.h"
#include "profile/history_list.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/string_utils.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

// One value for all jobs of the process, atomic because loadTimeMs may read it while
// setAnswerTimeMs swaps it.
std::atomic<int> g_answerTimeMs{MNetLoadBean::kAnswerTimeMs};

// A whole header line, name included, because record.add takes it as one string. The first request
// and the continuations send the same two lines.
constexpr const char16_t* kAccept =
    u"Accept: application/xml;text/vnd.wap.wml;text/*,image/jpeg;q=0.5,image/png;q=0.5,image/gif;q=0.5,"
    u"image/*;q=0.6,video/*,audio/*,*/*;q=0.6";
constexpr const char16_t* kContentType = u"Content-Type: application/xml";

// Ignores case and needs the two slashes, so file addresses and the program's own "ext:" commands
// fail the test.
bool isWebAddress(const CString& url) { return url.StartsWithNoCase(u"http://") || url.StartsWithNoCase(u"https://"); }

// "upload failed" and why, as one sentence the message box shows.
CString uploadFailedText(CString why) {
    // The reason is a copy, so trimming leaves the caller's text alone. A reason of nothing but
    // blanks ends up empty and adds no dangling colon.
    why.TrimLeft();
    CString text(u"ext:cmd:msgbox:upload failed");
    if (!why.IsEmpty()) text += CString(u": ") + why;
    return text;
}

void jobLog(const CString& text) { MLog::instance()->printf(u"[MNetLoadBean] %s\n", text); }

// The server as the channel names it: "host:port".
CString channelTarget(const CString& server) {
    // The address is parsed first, so path and query drop out: a server at port 8080 gives its
    // host, a colon and "8080".
    const Url url = Url::fromString(server);
    return url.host + u":" + CString::fromUtf8(std::to_string(url.port));
}

// Upload progress on the window's status line.
class UploadProgress : public MUploadListener {
public:
    explicit UploadProgress(MZoneListener* observer) : observer_(observer) {}
    void onUploadPercent(int percent) override {
        if (observer_) observer_->setProgress(percent);
    }
    void onUploadText(const CString& text) override {
        if (observer_) observer_->setStatusText(text);
    }

private:
    // Borrowed, and may be null: both callbacks test it. It must outlive the upload task that
    // reports here.
    MZoneListener* observer_;
};

// The page's reader: the service's page tags ("show_model", "include_page",
// "foldstart" ...) build their pieces into the page, as on the start page;
// every other pair goes on to the job's commands.
class JobPageReader : public MServerPageReader {
public:
    JobPageReader(MTypeSet* ts, MServerPageListener* listener, MServerProgress* progress)
        : MServerPageReader(ts, listener, progress), ts_(ts) {}
    // True means the pair is used up. An empty name is refused even when a handler exists, so that
    // it reaches onServerCommand, which turns it into a "show_model" block.
    bool onNameValue(const CString& name, const CString& value) override {
        IPageTagHandler* tags = IPageTagHandler::instance();
        return ts_ && tags && !name.IsEmpty() && tags->handlePageTag(ts_, name, value) == 1;
    }

private:
    MTypeSet* ts_;
};

}  // namespace

// Zero or a negative time puts the default back.
void MNetLoadBean::setAnswerTimeMs(int ms) { g_answerTimeMs.store(ms > 0 ? ms : kAnswerTimeMs); }

MNetLoadBean* MNetLoadBean::create() { return new MNetLoadBean(); }

// The proxied job's lifetime is not timed: it counts only as a job.
MNetLoadBean::MNetLoadBean() : MLoadJob(false) {}

// The typesetter was made on this page, so it goes before the job's reference to the page does. A
// reference given to the observer is separate and stays.
MNetLoadBean::~MNetLoadBean() {
    typeSet_.reset();
    if (page_) page_->release();
}

int MNetLoadBean::loadTimeMs() const { return g_answerTimeMs.load(); }

// The connection goes in twice: as the stream the job now owns, and as a plain pointer to the same
// object. Callers may go on using their pointer only until the next setConnection, and must not
// delete it. Null leaves the job without a source.
void MNetLoadBean::setConnection(MHttpConnection* connection) {
    setSource(std::unique_ptr<MInputStream>(connection), connection, kMaxAnswerBytes);
}

void MNetLoadBean::status(const char16_t* text) {
    if (observer_) observer_->setStatusText(text);
}

// Only notes the event; nothing here ends the job.
void MNetLoadBean::onTimeUsedUp() { jobLog(u"the answer's time is used up"); }

// The upload has to come first because the posted form names the files by their places on the
// upload server. After the loop the steps depend on the cancel state: download, overview and
// history are skipped for a cancelled job, while finishing the page, storing the late cookie and
// taking the direct road are not.
void MNetLoadBean::load() {
    if (!cancelled() && !request_.isLocalFile()) status(u"Initial network connection");
    bool ok = true;
    if (!cancelled() && request_.uploadFiles.count() > 0) {
        status(u"Uploading");
        if (observer_) observer_->setProgress(0);
        ok = upload();
        // With the job cancelled, the later steps see no download and no visit to act on; upload
        // has already told the user why it failed.
        if (!ok) cancelSelf();
    }
    if (ok && !cancelled()) {
        status(u"Connected network");
        if (observer_) observer_->setProgress(0);
        requestLoop();
    }
    if (!cancelled() && download_ && observer_)
        IUIApp::instance().handleCommand(cmd::kDownloadCheck, commandArgument<cmd::kDownloadCheck>(download_.get()),
                                         observer_);
    // The source is given up before the layout, which needs nothing more from the network.
    setConnection(nullptr);
    // Runs for a cancelled job too, so a page already handed to the window is still closed and
    // laid out with what it has.
    if (typeSet_) finishPage();
    // A laid-out page more than 1.5 views wide is first shown in the
    // overview: the window decides on its own thread, where it reads the
    // view and the overview flag.
    if (page_ && !cancelled()) {
        auto g = page_->lock();
        if (page_->serverFormat) page_->overviewFirst = 1;
    }
    if (page_ && !cancelled() && !failedAnswer_) recordVisit();
    // One cookie for the whole load, stored under the request's effective address and therefore
    // before the direct road below empties finalUrl.
    if (!pendingCookie_.IsEmpty()) Cookies::storeSetCookie(request_.effectiveUrl(), pendingCookie_);
    // This job ends and the same request goes back to the observer in direct mode. It comes last
    // because cancelSelf would switch off the cancel-tested steps above.
    if (directWap_) {
        cancelSelf();
        request_.fetchMode = fetch_mode::kDirectWap;
        // The direct road goes to the address the service reported only when
        // that is a web address: a file or an address of the program's own
        // loaded directly would count as the user's.
        if (isWebAddress(request_.finalUrl)) request_.url = request_.finalUrl;
        // Cleared so that the new load does not start with the address this answer reported.
        request_.finalUrl.Empty();
        if (observer_) observer_->loadRequest(&request_);
    }
}

// Works on a copy of the request, so the title never enters the job's own. The page's lock covers
// just the read of the title and is released before the history is touched.
void MNetLoadBean::recordVisit() {
    MHistoryList* history = IAppContext::instance().history();
    if (!history) return;
    MPageRequest visit = request_;
    {
        auto g = page_->lock();
        visit.title = page_->title;
    }
    addPageToHistory(*history, visit);
}

// Needs typeSet_ and page_, which buildPage creates together. The note must go in before the first
// layout pass, and the typesetter is finished between the two passes, so the second one sees the
// complete page.
void MNetLoadBean::finishPage() {
    status(u"Rearrangement of");
    if (response_.incomplete || failedAnswer_) {
        // A link the cut left open ends before the note, which is no link.
        if (typeSet_->inLink()) typeSet_->endLink();
        typeSet_->addParagraph();
        typeSet_->appendText(CString(MWMLPageLoader::kIncompleteNote));
        typeSet_->addParagraph();
        auto g = page_->lock();
        page_->incomplete = 1;
    }
    page_->layoutHeight(false);
    typeSet_->finishPage();
    page_->layoutHeight(true);
    typeSet_.reset();
    // Replaces the rearranging text, so the status line ends on the same words as the page's last
    // line.
    if (page_->incomplete) status(MWMLPageLoader::kIncompleteNote);
    if (observer_) observer_->notifyBusy(0, -1, 0);
}

// Returns true only when every file is up and the form is rewritten to name them. On false the
// caller cancels the job. A failure is shown as a message box, a cancel by the user is not.
bool MNetLoadBean::upload() {
    UploadProgress progress(observer_);
    IAppContext& context = IAppContext::instance();
    MUploadTask task(context.dsn(), context.uploadServer(), &progress);
    task.setFiles(request_.uploadFiles);
    if (!task.checkServer()) {
        if (observer_) observer_->openUrl(uploadFailedText(task.getName()));
        return false;
    }
    // A cancel reaches the senders through the task.
    std::atomic<bool> ended{false};
    // start blocks this thread, so a second one looks for a cancel every 50 ms and passes it on
    // with setDone. It uses ended and task by reference, so it must be joined before either goes
    // out of scope.
    std::thread stopper([&] {
        while (!ended.load()) {
            if (cancelled()) {
                task.setDone();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const bool ok = task.start();
    // Set before the join: without it the helper would loop on after an upload that was not
    // cancelled, and join would never return.
    ended.store(true);
    stopper.join();
    if (!ok || cancelled()) {
        if (!cancelled() && observer_) observer_->openUrl(uploadFailedText(task.getName()));
        return false;
    }
    // The form goes on with each file named by its place on the upload server.
    for (int i = 0; i < request_.uploadFiles.count(); ++i)
        request_.postFields.add(request_.uploadFiles.nameAt(i), task.displayUrl(i));
    // From here the request carries only the places of the files, so handing it on for a direct
    // load does not upload them again.
    request_.uploadFiles.clear();
    return true;
}

// Adds the device's "dn" value, encoded. A server address that already has a query gets "&zvid=",
// a plain one "?zvid="; an unset value still leaves the parameter there, empty.
CString MNetLoadBean::serverUrlWithId(const CString& server) const {
    CString url = server;
    url += url.Find(u'?') >= 0 ? u"&zvid=" : u"?zvid=";
    url += urlEncode(MRequestParams::getOrEmpty(u"dn").view());
    return url;
}

// Lets the error loader make the page from response_, so fields such as certProblem must be set
// before the call. There is no body, hence the null source. A hidden request, or one without an
// observer, fails silently. The loader is the caller's to delete.
void MNetLoadBean::showError(int statusCode, const CString& message) {
    if (!observer_ || request_.hidden) return;
    IPageLoader* loader = MPageLoaderFactory::create(MPageLoaderFactory::kError);
    if (!loader) return;
    response_.status = statusCode;
    response_.message = message;
    response_.url = request_.urlWithoutFragment();
    loader->load(&response_, nullptr, observer_, &request_);
    delete loader;
}

// True only for an answer of status 200, whose body is then ready to read. The refused packet and
// the failing server show an error page and cancel the job, so load neither builds on nor records
// it.
bool MNetLoadBean::openConnection() {
    status(u"Receiving");
    MServerConfig& config = IAppContext::instance().serverConfig();
    const CString server = config.currentServer(observer_);
    status(u"Open connection");
    // Tested before the empty server name is: otherwise a stop during the server lookup could
    // reopen the page by the direct road.
    if (cancelled()) return false;
    if (server.IsEmpty()) {
        // No service: the page is fetched straight from its site.
        // Asked again with the standing of the page in the window.
        if (observer_) observer_->openPageUrl(CString(u"ext:go:local:") + request_.url);
        cancelSelf();
        return false;
    }
    MHttpRequestInfo record;
    record.add(kAccept);
    record.add(kContentType);
    record.url = serverUrlWithId(server);
    record.requestKind = request_kind::kProxiedPage;
    record.tries = 1;
    // All three must hold: the server's configuration allows the channel, a proxy is in use, and
    // the user's webacc setting is on. The packet is built differently for the channel, so this is
    // decided before it.
    const bool wantChannel =
        config.useHttpsChannel() && ProxyAddress::global().inUse() && MUserSettings::instance().fields().webacc != 0;
    // Just after start-up the device's values (IMEI, IMSI) are still being
    // read: the packet waits for them, briefly, so that it names the device.
    MRequestParams::awaitDeviceValues(kDeviceWaitMs);
    CString error;
    std::unique_ptr<MOutputStream> packet = buildProxyPacket(request_, wantChannel, 0, &error);
    if (!packet) {
        jobLog(CString(u"request refused: ") + error);
        showError(kHttpHeadNotSent, error);
        cancelSelf();
        return false;
    }
    if (wantChannel) {
        MHttpsChannel::instance().setNoopInterval(config.httpsNoopInterval());
        MHttpsChannel::instance().buildHttpRequest(record, packet.get(), channelTarget(server));
    } else {
        // A channel left running from an earlier request is stopped as soon as one request does
        // without it.
        MHttpsChannel::instance().stop();
    }
    MHttpConnection* connection = newSocketConnection();
    if (!connection) return false;
    setConnection(connection);
    MHttpResponseInfo& response = *httpResponse_;
    // The same response object serves the first request and its continuations, so the last
    // answer's values are wiped before each use.
    response.reset();
    connection->execute(observer_, &record, &response, packet.get());
    if (cancelled()) return false;
    if (response.status != 200) {
        // A refused, silent or failing server: the error page, and the next
        // request assigns a server again.
        jobLog(CString(u"service answered ") + CString::fromUtf8(std::to_string(response.status)));
        config.noteFailure();
        response_.certProblem = response.certProblem;
        showError(response.status, CString());
        cancelSelf();
        return false;
    }
    return true;
}

// Asks for the next part by sending the same request with the remain number in its packet, always
// without the channel. No observer is passed and no error page shown: what is typeset already
// stays, and null just ends the loop. The pointer returned belongs to the job; the caller only
// tests it.
MHttpConnection* MNetLoadBean::postContinuation(int remain) {
    MServerConfig& config = IAppContext::instance().serverConfig();
    const CString server = config.currentServer(nullptr);
    if (server.IsEmpty()) return nullptr;
    std::unique_ptr<MOutputStream> packet = buildProxyPacket(request_, false, remain);
    if (!packet) return nullptr;
    MHttpRequestInfo record;
    record.add(kAccept);
    record.add(kContentType);
    record.url = serverUrlWithId(server);
    record.tries = 1;
    MHttpConnection* connection = newSocketConnection();
    if (!connection) return nullptr;
    setConnection(connection);
    MHttpResponseInfo& response = *httpResponse_;
    response.reset();
    if (!connection->send(nullptr, &record, &response, packet.get()) || response.status != 200) {
        setConnection(nullptr);
        return nullptr;
    }
    return connection;
}

// A local file holds the same three blocks as a service answer and is read once, without
// continuations. From the service, an answer with "remain" 2 raises continuations_ to 1 and posts
// a packet carrying 2; if the next answer names no remain, the loop ends there.
void MNetLoadBean::requestLoop() {
    if (request_.isLocalFile()) {
        auto stream = std::make_unique<MStreamReader>();
        CString path;
        Url::stripFileScheme(request_.urlWithoutFragment(), path);
        if (!stream->openFileStream(path)) {
            cancelSelf();
            return;
        }
        // body_ gets a plain pointer while the local variable keeps the stream, so the reading
        // must end before this block does.
        body_.reset(stream.get(), &response_, kMaxAnswerBytes);
        if (observer_) observer_->setProgress(0);
        status(u"Data access");
        readAnswer(body_);
        return;
    }
    if (!openConnection()) return;
    // Stopped with parts of the page still to come: it shows only its start.
    auto stoppedShort = [this] {
        const bool stopped = cancelled();
        if (stopped) response_.incomplete = true;
        return stopped;
    };
    for (;;) {
        // Past the first answer, a continuation was asked for and is due.
        if (continuations_ > 0 ? stoppedShort() : cancelled()) return;
        if (observer_) observer_->setProgress(0);
        status(u"Data access");
        // Zeroed for each answer, so one that names no remain ends the loop instead of repeating
        // the last number.
        remain_ = 0;
        readAnswer(body_);
        // The order matters: when nothing more is due, the first test returns before stoppedShort
        // could mark a whole page as incomplete.
        if (remain_ < 1 || stoppedShort()) return;
        // Counted before the request goes out, so at most kMaxContinuations are posted, however
        // often the service announces more.
        if (++continuations_ > kMaxContinuations) {
            jobLog(u"too many continuations");
            return;
        }
        if (!postContinuation(remain_)) {
            stoppedShort();
            return;
        }
        remain_ = -1;
    }
}

// Reads a count and that many name and value pairs, acting on each as it comes. False on a count
// out of range, a broken string or a cancel; pairs applied before that stay applied.
bool MNetLoadBean::readMeta(MInputStream& stream) {
    int32_t count;
    if (!stream.readInt32BE(count) || count < 0 || count > kMaxMetaCount) return false;
    IAppContext& context = IAppContext::instance();
    for (int32_t i = 0; i < count; ++i) {
        // Fresh strings per pair: an empty value never repeats the last one.
        CString name, value;
        if (!stream.readUtfString(name) || !stream.readUtfString(value) || cancelled()) return false;
        if (i >= kMaxAppliedMeta || name.IsEmpty()) continue;  // read, so the stream stays in step
        if (name == CString(u"remain")) {
            // Held within -1 to 255: 300 becomes 255, and text that is no number becomes 0, which
            // asks for nothing more.
            remain_ = int(std::clamp<long>(wtol(value.view()), -1, 255));
        } else if (name.Find(u"ext") >= 0) {
            // Matched anywhere in the name and ahead of the exact names below, so a new key
            // containing "ext" or "pageinfo" has to be tested above these two branches.
            if (!value.IsEmpty()) context.setExt(value);
        } else if (name.Find(u"pageinfo") >= 0) {
            pageInfo_ = value;
        } else if (name == CString(u"sd")) {
            context.setDSD(value);
        } else if (name == CString(u"dn")) {
            context.setDDN(value);
        } else if (name == CString(u"sn")) {
            context.setDSN(value);
        } else if (name == CString(u"directwap")) {
            if (value == CString(u"true")) directWap_ = true;
        } else if (name == CString(u"hidden")) {
            // Takes effect in this same load, because the meta block is read before the page is
            // made: buildPage then keeps the page from the observer, and showError stays silent.
            if (value == CString(u"1")) request_.hidden = 1;
        } else if (name == CString(u"cookie")) {
            // Stored at once, before readHead has read this answer's final address. The "cookies"
            // pair of the page stream waits for the end of the load instead.
            Cookies::storeSetCookie(request_.effectiveUrl(), value);
        } else if (name == CString(u"x-vorla-https-req")) {
            // Any value but "1" switches the channel off and stops it straight away.
            const bool on = value == CString(u"1");
            context.serverConfig().setUseHttpsChannel(on);
            if (!on) MHttpsChannel::instance().stop();
        }
    }
    return true;
}

// Each record is a type byte and a string. Type 0 is the final address, type 1 a DSN, taken only
// when longer than five characters; other types are read and dropped to stay in step. A block with
// no end mark within kMaxHeadRecords records counts as broken.
bool MNetLoadBean::readHead(MInputStream& stream) {
    for (int n = 0; n < kMaxHeadRecords; ++n) {
        uint8_t type;
        if (!stream.readByte(type)) return false;
        // The top bit marks the end. It is tested before the string is read, since the bytes after
        // the mark already belong to the page stream.
        if (type & 0x80) return true;
        CString value;
        if (!stream.readUtfString(value)) return false;
        if (type == 0)
            request_.finalUrl = value;
        else if (type == 1 && value.GetLength() > 5)
            IAppContext::instance().setDSN(value);
    }
    return false;
}

bool MNetLoadBean::readAnswer(MInputStream& stream) {
    if (!readMeta(stream) || !readHead(stream) || cancelled()) {
        jobLog(u"the answer's meta or head block broke off");
        // A cancel lands here as well. If an earlier answer has built part of the page, this flag
        // makes finishPage add the note.
        failedAnswer_ = true;
        cancelSelf();
        return false;
    }
    // The page stream is left unread: load sends the request down the direct road instead.
    if (directWap_) return true;
    buildPage(stream);
    return true;
}

// Makes the page on the first answer and only appends on later ones, through the same typesetter,
// so an open paragraph or link carries over from one part to the next.
void MNetLoadBean::buildPage(MInputStream& stream) {
    if (!page_) {
        page_ = newLoaderPage();
        MClientActionScriptEx::create(page_);
        page_->request() = request_;
        // The page keeps a copy of the request without the posted fields and files; the job's own
        // request still has its fields for the continuations.
        page_->request().postFields.clear();
        page_->request().uploadFiles.clear();
        page_->keyText = pageInfo_;
        typeSet_ = newTypeSet(page_);
        if (observer_ && !request_.hidden) {
            // Taken before the hand-over, so that the observer's release and the job's own in the
            // destructor each have a reference to drop.
            page_->addRef();  // the observer's
            observer_->pageReady(page_, 1);
            pageHandedOver_ = true;
        }
    }
    JobPageReader reader(typeSet_.get(), this, this);
    if (!reader.buildServerPage(stream)) {
        jobLog(CString(u"the page stream broke off: ") + CString::fromUtf8(reader.failure()));
        failedAnswer_ = true;
    }
    // A stop between two records ends the read as the answer's own end would.
    if (reader.stopped()) response_.incomplete = true;
    // An answer cut after some of it came counts as failed like a broken one: finishPage adds the
    // note and load keeps the page out of the history.
    if (body_.delivered() > 0 && response_.incomplete) failedAnswer_ = true;
}

// False leaves the record to the reader. Of the four codes let through, 30001 is still answered
// with false further on.
bool MNetLoadBean::customRecord(MInputStream& stream, int code) {
    if (code < 30001 || code > 30004) return false;
    return onServerBinaryCommand(stream, code);
}

void MNetLoadBean::setPercentage(int percent) {
    if (observer_) observer_->setProgress(percent);
}

void MNetLoadBean::setText(const CString& text) {
    if (observer_) observer_->setStatusText(text);
}

// The answer is dropped, so a name the commands don't know is passed over without a trace.
void MNetLoadBean::nameValue(const CString& name, const CString& value) { onServerCommand(name, value); }

// Names match in any case because the copy is lowered first. True means the pair was understood,
// even if it had no effect, as with "set_para" or a bookmark that does not parse.
bool MNetLoadBean::onServerCommand(CString name, const CString& value) {
    name.MakeLower();
    if (name == CString(u"pragma")) {
        if (page_) page_->request().noCacheMark = u"pragma";
        return true;
    }
    if (name == CString(u"favorec")) {
        // "title|folder|URL": stored with the user's bookmarks.
        MFavoriteRecord record;
        if (record.parse(value) && !(record.name.IsEmpty() && record.url.IsEmpty()))
            IAppContext::instance().addBookmark(record);
        else
            jobLog(CString(u"bookmark record not understood: ") + value);
        return true;
    }
    if (name == CString(u"pt") && value.CompareNoCase(u"favoinfo") == 0) {
        if (typeSet_) {
            // A line of their own, a blank between them.
            typeSet_->addParagraph();
            typeSet_->addLink(u"From", u"ext:cmd:upfav", -1);
            typeSet_->appendText(u" ");
            typeSet_->addLink(u"Download", u"ext:sercmd:downloadFavo", -1);
            typeSet_->addParagraph();
        }
        return true;
    }
    const bool dw = name == CString(u"dwcookie") || name == CString(u"dwreferer") || name == CString(u"dwurl") ||
                    name == CString(u"dwfilename");
    if (dw) {
        // Whichever download pair comes first makes the record, and the others fill it in any
        // order; load hands it over only after the last answer.
        if (!download_) download_ = std::make_unique<DownloadRecord>();
        // The service's own command: its cookie is stored for the download.
        download_->trustedCookie = true;
        if (name == CString(u"dwcookie"))
            download_->cookies = value;
        else if (name == CString(u"dwreferer"))
            download_->referer = value;
        else if (name == CString(u"dwurl"))
            download_->url = value;
        else
            download_->fileName = value;
        return true;
    }
    if (name == CString(u"set_para")) return true;
    if (name == CString(u"cookies")) {
        // Only kept here: a later pair replaces it, and load stores the last one.
        pendingCookie_ = value;
        return true;
    }
    if (name.IsEmpty()) {
        // A block of the start page's kind, by its name.
        IPageTagHandler* tags = IPageTagHandler::instance();
        if (typeSet_ && tags) tags->handlePageTag(typeSet_.get(), CString(u"show_model"), value);
        return true;
    }
    return false;
}

// True means the code was dealt with, including a block that broke off, where the cancelled job
// ends the reading. Code 30004 carries a length, a name and then that many bytes of download data.
bool MNetLoadBean::onServerBinaryCommand(MInputStream& stream, int code) {
    // 30001 carries a body the reader drops itself; 30002 and 30003 carry
    // nothing and mean nothing here: taken, so the page goes on after them.
    if (code == 30002 || code == 30003) return true;
    if (code != 30004) return false;
    int32_t length;
    CString name;
    // The length is checked before anything is gathered, which bounds the memory used and keeps
    // the int arithmetic below in range.
    if (!stream.readInt32BE(length) || length < 0 || length > kMaxDownloadData || !stream.readUtfString(name)) {
        failedAnswer_ = true;
        cancelSelf();
        return true;
    }
    std::string data;
    char buf[4096];
    // Never asks for more than is left, so the next record's bytes stay in the stream: a length of
    // 10000 is read as at most 4096, 4096 and 1808. A length of 0 skips the loop and gives empty
    // data.
    while (int(data.size()) < length) {
        const int n =
            stream.read(reinterpret_cast<uint8_t*>(buf), std::min<int>(sizeof buf, length - int(data.size())));
        if (n <= 0) {
            failedAnswer_ = true;
            cancelSelf();
            return true;
        }
        data.append(buf, size_t(n));
    }
    // Touched only once all bytes are in, so a block that breaks off leaves a record begun by
    // earlier pairs as it was.
    if (!download_) download_ = std::make_unique<DownloadRecord>();
    download_->trustedCookie = true;
    download_->dataName = name;
    download_->data = std::move(data);
    return true;
}
