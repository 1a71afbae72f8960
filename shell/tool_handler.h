// The tool handlers: the page tools of the menus, soft keys and shortcut
// keys, one small member of the command chain per job (tool_*.cpp):
//   MClipboardTools  copying to the clipboard, pasting and the phrases into
//                    the inline edit, the copy menu;
//   MFormTools       the focused field's full-screen entry, the edit's
//                    closing report (the field takes the text), the
//                    text-input, choice and file replies, submitting;
//   MFindTools       find in page (the find bar, the find text, find next);
//   MMenuTools       the context, window and main menus;
//   MSettingTools    the tool and bar toggles of the settings record, the
//                    animation setting and the application's activation;
//   MPageTools       save page, page information, the bookmark edit's
//                    result, the pre-reader's notices, zoom levels and the
//                    page's small queries.
// A command none of them knows, or one of a page not built yet, answers -1.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cstring.h"
#include "shell/command_handler.h"

class MZVPage;
class MZoneListener;

// Page information (cmd::kPageInfoDialog): the addresses the page-information page shows.
struct MPageInfoRecord {
    CString pageUrl, linkUrl, imageUrl;
};

class MClipboardTools : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
};

class MFormTools : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
};

class MFindTools : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
};

class MMenuTools : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
};

class MSettingTools : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
};

class MPageTools : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
};

// The tool handlers of one view, side by side in the chain.
class MToolHandlers {
public:
    void addTo(MCommandHandlerChain& chain);
    void removeFrom(MCommandHandlerChain& chain);

private:
    MClipboardTools clipboard_;
    MFormTools forms_;
    MFindTools find_;
    MMenuTools menus_;
    MSettingTools settings_;
    MPageTools pages_;
};

// The find text: the pages highlight it, and find next (cmd::kFindNext) looks for it.
CString& findText();

// The page of the window the host belongs to (null host: the current window).
MZVPage* pageOfHost(MZoneListener* host);

// The text-input reply's URL: the first "%s" of the format becomes the
// text, as it stands; every other '%' is left alone.
CString fillFirstPlaceholder(const CString& format, const CString& text);

// What the tool handlers share: a command sent through the host (or the
// application when there is none), whether the host still belongs to an
// open window, and a redraw of the host's view.
namespace tools {
intptr_t send(MZoneListener* host, int id, intptr_t argument);
// A menu runs its own loop, and what the user does in it may close the
// window it was opened for.
bool hostAlive(MZoneListener* host);
void redraw(MZoneListener* host);
// Opens the address in the host's window (or the current one).
void open(MZoneListener* host, const CString& url);
}  // namespace tools
