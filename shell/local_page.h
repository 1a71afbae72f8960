// The browser's own pages ("ext:page:<name>[:<rest>][?query]") and the
// handler that opens them.
//
// An MLocalPage is the script action of the page it builds: createPage
// parses the address's query into the page's session, makes the page, and
// typesets it (onCreate once, then onBuild and buildPage); reload rebuilds it
// in place. While the page is shown the window offers it the "ext:script:"
// addresses (onScript) and window commands (onCommand).
//
// MLocalPageHandler serves "ext:page:" and "ext:file:" addresses. The page
// factory knows no page by name: the pages register their makers at start
// (registerPage), and the commands that open a page with a record
// (registerCommand); a name without a maker answers -1, so the next handler
// is asked, and so does a maker that declines. Addresses come from any web page, so they are checked first: an
// empty name, an address longer than kMaxAddress or a query of more than
// kMaxQueryPairs pairs answers -1; a file path with a ".." element, a NUL or
// one that maps outside the profile's root answers -1. A page the window
// refuses is released by the host; a null page is never handed over.
//
// UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "document/client_action.h"
#include "shell/command_handler.h"
#include "support/shell_services.h"

class MZoneListener;
class MPopupMenu;

class MLocalPage : public MCDXHTMLScriptAction {
public:
    MLocalPage() = default;

    // Builds a page for the address: the page (one reference, for the
    // caller) owns the action. Null when `self` is null.
    static MZVPage* createPage(std::shared_ptr<MLocalPage> self, const CString& url);
    // Builds the page and hands it to the host's window; 1 when shown.
    static int show(std::shared_ptr<MLocalPage> self, const CString& url, MZoneListener* host);
    // Rebuilds the page in place (regions, children and controls anew).
    void reload();
    void rebuild() override { reload(); }
    int buildCount() const { return builds_; }

protected:
    // The page's own "ext:script:" handler.
    virtual int onScript(const CString& url, MZoneListener* host) = 0;
    virtual int onCommand(int id, intptr_t argument, MBrowserZone* window) {
        (void)id, (void)argument, (void)window;
        return -1;
    }
    virtual int onTimer(int elapsed, MZoneListener* host) { return (void)elapsed, (void)host, 0; }
    // A menu the page gives for a menu request (cmd::kBuildContextMenu: the focused row's,
    // asked by a pen hold, the menu key or the select key; cmd::kSoftKeyMenu: the soft
    // key's), which the caller takes; null: none, and the command goes on
    // to onCommand (which answers 0 for no menu at all, -1 for the page's
    // plain context menu).
    virtual MPopupMenu* popupMenu(int id, MBrowserZone* window) { return (void)id, (void)window, nullptr; }
    virtual void buildPage(MTypeSet* typeset) = 0;
    // Whether the page's title shows on a strip docked at its top (the
    // pages whose title is not among their lines ask for one).
    virtual bool hasTitleStrip() const { return false; }
    virtual void onCreate() {}
    virtual void onBuild() {}
    // After each build, once the page is laid out (focus, scroll).
    virtual void onBuilt() {}

    int handleUrl(const CString& url, MZoneListener* host) final { return onScript(url, host); }
    intptr_t handleCommand(int id, intptr_t argument, MBrowserZone* window) final {
        if (MPopupMenu* menu = popupMenu(id, window)) return intptr_t(menu);
        return onCommand(id, argument, window);
    }
    int handleNotify(int code, MZoneListener* host) final { return onTimer(code, host); }

private:
    void typeset();
    int builds_ = 0;
};

// A page's handler asking the user: the box's loop serves the queue, and
// what runs there may take the page away or rebuild it. For its lifetime
// the page and its actions are held (a rebuild's released actions live on
// until it ends); stillShown tells whether the page is still the one its
// window shows and was not rebuilt, so that the handler acts on the answer.
class MPageQuestion {
public:
    explicit MPageQuestion(MZVPage* page);
    ~MPageQuestion();
    MPageQuestion(const MPageQuestion&) = delete;
    MPageQuestion& operator=(const MPageQuestion&) = delete;
    bool stillShown() const;

private:
    MZVPage* page_;
    IScriptAction* action_ = nullptr;
    MSuperScriptAction* composite_ = nullptr;
    MLocalPage* local_ = nullptr;
    int builds_ = 0;
    MBrowserZone* window_ = nullptr;
};

// AppMessageBox for a page's handler (MPageQuestion): kCancel when the page
// went away or was rebuilt under the box, so the handler acts on Yes or OK
// only. Without a page it is AppMessageBox.
BoxAnswer askForPage(MZVPage* page, const CString& text, const CString& caption, BoxKind kind);

class MLocalPageHandler : public MCommandHandler {
public:
    // Addresses longer than this, or with more query pairs, are refused.
    static constexpr int kMaxAddress = 8192;
    static constexpr int kMaxQueryPairs = 64;
    // The test page ("ext:page:testpage") exists only when enabled (the
    // program's --test-pages option); it answers -1 otherwise.
    static void enableTestPage(bool on);

    // Makes the page for "ext:page:<name>[:<rest>]"; null declines (the
    // address goes on to the next handler).
    using PageMaker = std::shared_ptr<MLocalPage> (*)(const CString& rest, MZoneListener* host);
    // Opens a page for a command and its record; -1 when not handled.
    using CommandMaker = intptr_t (*)(int id, intptr_t argument, MZoneListener* host);
    using UrlOpener = int (*)(const CString& rest, MZoneListener* host);
    // A page only the test build's pages show (enableTestPage) when
    // `testOnly`; `words` are the page's "ext:script:" words.
    static void registerPage(const CString& name, PageMaker make, bool testOnly = false,
                             std::vector<CString> words = {});
    // Every page the user can reach, with its "ext:script:" words (its own,
    // and the reload word every page takes) and how it is reached: by an
    // address ("ext:page:<name>" for a page registered by name), or by a
    // command sent with no argument. For the test suites and the fuzzers.
    struct ScriptPage {
        CString name;
        std::vector<CString> words;
        CString address;
        int command = 0;
        bool testOnly = false;
    };
    // A page shown otherwise than by its name (the download list, say).
    static void registerScriptPage(const CString& name, std::vector<CString> words, const CString& address,
                                   int command = 0);
    static std::vector<ScriptPage> scriptPages();
    static void registerCommand(int id, CommandMaker make);
    // "ext:testserver:<rest>", served only with the test page enabled.
    static void setTestServerOpener(UrlOpener open);
    static void clearRegistrations();

    int handleUrl(const CString& url, MZoneListener* host) override;
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;

    // The factory: 1 when a page was built and handed to the window.
    int openPage(const CString& url, MZoneListener* host);
    // The page object for a name, or null (names without a page, unknown
    // names, and pages that decline). `rest` is everything after the name's ':'.
    static std::shared_ptr<MLocalPage> makePage(const CString& name, const CString& rest,
                                                MZoneListener* host = nullptr);
    // "ext:file:<verb>:<path>": the image viewer for pictures, the page
    // itself for ".zvd"/".zvdata"; -1 for other kinds and refused paths.
    int openFile(const CString& url, MZoneListener* host);
    // cmd::kBookmarks's address: "ext:page:fav2:" with the current page's
    // "url", "title" and (direct fetch) "wap=y", each value URL-encoded;
    // none for an internal page.
    static CString bookmarkManagerUrl(MZoneListener* host);
    // Whether a device path names something inside the profile's root.
    static bool pathInsideRoot(const CString& path);
};
