#include "shell/app_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>

#include "document/cache_engine.h"
#include "document/client_action.h"
#include "document/wap_script_action.h"
#include "document/error_page_loader.h"
#include "document/local_bean.h"
#include "document/markup_loader.h"
#include "document/net_load_bean.h"
#include "layout/control.h"
#include "layout/input_controls.h"
#include "layout/region.h"
#include "layout/string_region.h"
#include "render/font.h"
#include "layout/zv_page.h"
#include "net/load_bean.h"
#include "document/server_page_loader.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "net/url_kinds.h"
#include "net/usage_stats.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "platform/utf8.h"
#include "shell/app_context.h"
#include "shell/app_view_services.h"
#include "shell/browser_window.h"
#include "shell/browser_zone.h"
#include "shell/companion_library.h"
#include "shell/companion_programs.h"
#include "shell/deployment.h"
#include "shell/menus.h"
#include "platform/command_ids.h"
#include "shell/page_services.h"
#include "shell/window_list.h"
#include "support/work_queue.h"
#include "view/chrome_zones.h"
#include "view/container_view.h"

ILoadBean* MAppMainEnv::createDirectJob() { return MLocalBeanEx::create(); }
ILoadBean* MAppMainEnv::createProxiedJob() { return MNetLoadBean::create(); }
bool MAppMainEnv::hasService() { return IAppContext::instance().serverConfig().configured(); }

CString MAppMainEnv::searchAddress(const CString& encodedWords) {
    return MAppContext::instance().searchAddress(encodedWords);
}

void MAppMainEnv::flagUsage(const CString& word) { MUsageStats::instance().setFlag(word); }

bool MAppMainEnv::launchDesktopCompanion(const CString& text) { return ::launchDesktopCompanion(text); }
bool MAppMainEnv::mediaPlayerInstalled() { return isMediaPlayerInstalled(); }
bool MAppMainEnv::launchMediaPlayer(const CString& url) { return ::launchMediaPlayer(url); }

bool MAppMainEnv::dial(const CString& number) { return MCompanionLibrary::instance().makePhoneCallTo(number); }

bool MAppMainEnv::canSendSms() { return MCompanionLibrary::instance().canSendSms(); }

bool MAppMainEnv::sendSms(const CString& number, const CString& body) {
    return MCompanionLibrary::instance().sendSmsText(number, body) != 0;
}

void startAppServices() {
    // The companion library: beside the program, or on the library path.
    std::string folder;
    char self[4096];
    if (const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1); n > 0) {
        folder.assign(self, size_t(n));
        folder = folder.substr(0, folder.rfind('/'));
    }
    if (MCompanionLibrary::instance().load(folder)) VorlaInfApi::registerApi(&MCompanionLibrary::instance());
    setServiceDownloadHosts(MDeployment::instance().all("download-host"));
    installDownloadParamsHook();
    registerMarkupLoader();
    registerNonMarkupLoaders();
    registerStoredPages();
    MAppViewServices::install();
}

void stopAppServices() {
    // The cache's tidy thread sets the engine's timer when it ends: it is
    // waited for here, before the program's window goes.
    // The index then names what this run fetched, for the next start.
    if (MCacheEngine* cache = MCacheEngine::existing()) {
        cache->stopTidying();
        cache->writeIndex();
    }
    IPageServices::instance().stopPageWork();
    MAppViewServices::uninstall();
    if (&VorlaInfApi::instance() == &MCompanionLibrary::instance()) VorlaInfApi::registerApi(nullptr);
    MCompanionLibrary::instance().unload();
}

void keepPagesAtExit() {
    MWindowList& list = MWindowList::instance();
    for (int i = 0; i < list.count(); ++i) {
        MPageStack& stack = list.at(i)->stack();
        for (int p = 0; p < stack.count(); ++p)
            if (MZVPage* page = stack.at(p)) page->addRef();
    }
}

namespace {

// What a control shows on the page: its caption, or the value in its box.
CString controlCaption(const MRegion* r) {
    // Only control regions have one: the kind says so without a cast's walk.
    MControl* c = r->getKind() == REGION_CONTROL ? static_cast<const MControlRegion*>(r)->control() : nullptr;
    if (!c) return CString();
    if (auto* b = dynamic_cast<MButtonControl*>(c)) return b->caption;
    if (auto* d = dynamic_cast<MDivControlEx*>(c)) return d->caption;
    if (auto* t = dynamic_cast<MTextInputControl*>(c)) return t->displayText();
    if (auto* bar = dynamic_cast<MCaptionBarControl*>(c)) return bar->caption;
    if (dynamic_cast<MLinkControl*>(c)) return CString();  // its words are text regions of their own
    if (auto* box = dynamic_cast<MCheckControl*>(c)) {
        // Its state, as it is drawn: a value of its own would say nothing.
        const MHtmlControl* f = box->getField();
        const bool on = f && f->getState();
        if (f && f->getType() == FIELD_RADIO) return CString(on ? u"(*)" : u"( )");
        return CString(on ? u"[x]" : u"[ ]");
    }
    return c->getValueText();
}

// Adds a piece of a page's text to the dump line that starts at `lineStart`
// in `out`, in UTF-8 (a lone surrogate as U+FFFD), line breaks as blanks; a
// line never starts with the blanks its wrap left behind.
void appendLineText(std::string& out, size_t lineStart, std::u16string_view text) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    size_t i = 0;
    if (out.size() == lineStart)
        while (i < text.size() && blank(text[i])) ++i;
    const size_t from = out.size();
    platform::appendUtf8(out, text.substr(i));
    // Line breaks are single bytes in UTF-8, never inside a sequence.
    for (size_t k = from; k < out.size(); ++k)
        if (out[k] == '\n' || out[k] == '\r') out[k] = ' ';
}

}  // namespace

bool writePageTextLines(const MZVPage& page, const std::function<bool(std::string_view)>& write) {
    auto g = page.lock();
    // Lines are written in place at the end of a buffer that goes out in
    // pieces of about kPiece bytes: a long page's text never needs one large
    // block of fresh memory, and no text is copied twice.
    constexpr size_t kPiece = 64 * 1024;
    std::string out;
    out.reserve(kPiece + 4096);
    bool ok = true;
    size_t lineStart = 0;
    int top = 0, bottom = 0, right = 0;
    bool open = false;
    auto endLine = [&] {
        // Trailing blanks of a line are layout, not text.
        size_t end = out.size();
        while (end > lineStart && (out[end - 1] == ' ' || out[end - 1] == '\t')) --end;
        out.resize(end);
        if (end > lineStart) out += '\n';
        if (out.size() >= kPiece) {
            ok = ok && write(out);
            out.clear();
        }
        lineStart = out.size();
        open = false;
    };
    // One piece of drawn text in the band [y, b) from x to its right edge;
    // `fresh` when the layout put it at the start of a line of its own.
    auto add = [&](std::u16string_view text, int x, int y, int b, int pieceRight, bool fresh) {
        if (text.empty()) return;
        // A piece shares the line when it overlaps the line's band and sits
        // to the right of what came before; anything else starts a new line.
        const bool sameLine = !fresh && open && y < bottom && b > top && x >= right - 1;
        if (!sameLine) {
            endLine();
            top = y, bottom = b;
            open = true;
        }
        if (sameLine) {
            top = std::min(top, y), bottom = std::max(bottom, b);
            // Pieces set apart on the line read as separate words, unless
            // a blank already parts them; the 2 pixels a link keeps after
            // it part nothing.
            if (x > right + 2 && out.size() > lineStart && out.back() != ' ' && text.front() != u' ') out += ' ';
        }
        right = pieceRight;
        appendLineText(out, lineStart, text);
    };
    MZVPage& zones = const_cast<MZVPage&>(page);
    // A title strip docked on the page reads first, an entry bar at its
    // foot last (its text, then its button).
    for (int i = 0; i < zones.count(); ++i)
        if (auto* strip = dynamic_cast<MTitleZone*>(zones.child(i)); strip && !strip->title().IsEmpty())
            out += strip->title().toUtf8() + '\n';
    lineStart = out.size();
    for (MRegion* r : zones.regionsRef()) {
        // Hidden and disabled regions (display:none, closed divisions) are
        // not drawn.
        if (r->isHidden() || r->isDisabled()) continue;
        auto* run = r->getKind() == REGION_TEXT ? static_cast<const MStringRegion*>(r) : nullptr;
        if (run && run->hasLineTable()) {
            // One dump line per laid-out line of the run.
            const std::span<const int32_t> t = run->lineTable();
            const int h = run->font() ? run->font()->getSize() : 12, gap = t[4];
            const std::u16string_view text = run->view();
            for (int k = 0; k < run->lineCount(); ++k) {
                const int from = run->getLineStart(k), to = run->getLineEnd(k) + 1;
                const int ly = r->y + k * (h + gap);
                const int lx = k == 0 ? r->x : t[1], lr = k == run->lineCount() - 1 ? t[3] : t[2];
                if (to > from) {
                    // The line's characters, clamped to the text as a copy of them would be.
                    const size_t a = size_t(std::clamp(from, 0, int(text.size())));
                    add(text.substr(a, std::min(size_t(to - from), text.size() - a)), lx, ly, ly + h, lr, k > 0);
                } else if (k > 0) {
                    endLine();
                }
            }
            continue;
        }
        if (run) {
            add(run->view(), r->x, r->y, r->getBottom(), r->getRight(), false);
            continue;
        }
        CString text = r->getText();
        if (text.IsEmpty()) text = controlCaption(r);
        add(text.view(), r->x, r->y, r->getBottom(), r->getRight(), false);
    }
    endLine();
    for (int i = 0; i < zones.count(); ++i) {
        auto* host = dynamic_cast<MWinZone*>(zones.child(i));
        auto* bar = host ? dynamic_cast<MUrlBarView*>(host->view()) : nullptr;
        if (!bar) continue;
        std::string line = bar->getText().toUtf8();
        if (MBarWidget* go = bar->goButton()) line += (line.empty() ? "" : " ") + go->text().toUtf8();
        if (!line.empty()) out += line + '\n';
    }
    return ok && (out.empty() || write(out));
}

std::string pageTextLines(const MZVPage& page) {
    std::string text;
    writePageTextLines(page, [&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

bool isErrorPage(const MZVPage& page) {
    return dynamic_cast<MWapErrorScriptAction*>(page.getScriptAction()) != nullptr;
}

CString commandLineTarget(const std::string& arg) {
    const CString text = CString::fromUtf8(arg);
    CString lower = text;
    lower.MakeLower();
    if (lower.StartsWith(u"http://") || lower.StartsWith(u"https://") || lower.StartsWith(u"file://"))
        return CString(u"ext:go:local:") + text;
    // A file named relative to where the program was started is that file.
    if (!text.StartsWith(u"/") && !lower.StartsWith(u"ext:") && !arg.empty() && access(arg.c_str(), R_OK) == 0) {
        if (char* full = realpath(arg.c_str(), nullptr)) {
            const std::string path = full;
            std::free(full);
            if (path.front() == '/') return commandLineTarget(path);
        }
    }
    // An absolute path to a page; a ".zvd" file keeps its own road.
    if (text.StartsWith(u"/") && !lower.EndsWith(u".zvd") && !lower.EndsWith(u".zvdata"))
        return CString(u"ext:go:local:file://") + text;
    return text;
}

bool cardEntryDue(const MZVPage& page) {
    // A card just entered runs its task on the next tick.
    const IScriptAction* script = page.getScriptAction();
    return script && script->hasDueEvent();
}

bool downloadsRunning() {
    return MCommandHandlerChain::instance().handleCommand(cmd::kDownloadsRunning, 0, nullptr) == 1;
}

bool browserSettled(platform::UiWindow& w, bool downloads) {
    // Upstream first: a download, a queued or running load or a pool job
    // posts to the window (or invalidates it) as its last act, so each is
    // seen idle before the window's queue is looked at. Looked at the other
    // way round, a download that ends between the two looks finished while
    // its news still waits in the queue.
    if (downloads && downloadsRunning()) return false;
    if (MLoadJobQueue::instance().size() != 0 || runningLoadJobs().load() != 0) return false;
    if (MCommandHandlerChain::instance().handleCommand(cmd::kAnyLoading, 0, nullptr) != -1) return false;
    tovalib::MWorkQueue* pool = tovalib::MWorkQueue::instance();
    if (pool->queuedCount() != 0 || pool->idleCount() != pool->workerCount()) return false;
    if (w.pendingMessages() != 0 || w.isInvalid()) return false;
    MBrowserZone* z = MBrowserZone::current();
    // A page laid out for a new width as far as the screen still sets the
    // rest on the view's timer.
    return z && z->currentPage() && !cardEntryDue(*z->currentPage()) && !z->currentPage()->layoutPending() &&
           !MInputMethodHandler::guardOpen();
}

bool finishBackgroundWork(uint32_t ms, bool stopPool, platform::UiWindow* window) {
    // A job counts as running until its last call (its window's lease) is
    // made; once the window list is gone, a live window is one that a job
    // still holds.
    auto running = [] {
        return runningLoadJobs().load() > 0 || MLocalBeanEx::startedJobs() > 0 || MBrowserWindow::liveWindows() > 0;
    };
    const uint32_t start = platform::tickCount();
    // A finishing load posts to the window (and may wait on a send): what
    // comes is served, by the handler the view left, while the wait lasts.
    auto serve = [window] {
        if (window)
            while (window->pumpMessage(false)) {
            }
    };
    for (serve(); running() && platform::ticksSince(start) < ms; serve()) platform::sleepMs(1);
    if (running()) return false;
    tovalib::MWorkQueue* pool = tovalib::MWorkQueue::instance();
    const uint32_t used = platform::ticksSince(start);
    // Only drained: another browser in this process may use it again.
    if (!stopPool) return pool->waitIdle(used < ms ? ms - used : 0);
    return pool->park(used < ms ? ms - used : 0);
}
