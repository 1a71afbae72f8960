// The tool handler: the page tools of the menus, soft keys and shortcut
// keys, as a member of the command chain. Copying to the clipboard and
// pasting into the inline edit, the edit's closing report (the field takes
// the text), the text-input and choice replies, the tool and bar toggles of
// the settings record, the skin choice, the context, window and main
// menus, and find in page (the find bar, the find text, find next). A command it does not know, or one of a page not built yet,
// answers -1.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "shell/command_handler.h"

class MZVPage;
class MZoneListener;

// The answer to the path question (5900, support/file_request.h): a command
// to send with the path, or an address format to fill with it; or, with a
// control, that form field's new value (when it is still the focused one).

// Page information (5918): the addresses the page-information page shows.
struct MPageInfoRecord {
    CString pageUrl, linkUrl, imageUrl;
};

class MToolCommandHandler : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
};

// The find text: the pages highlight it, and find next (1577) looks for it.
CString& findText();

// The page of the window the host belongs to (null host: the current window).
MZVPage* pageOfHost(MZoneListener* host);

// The text-input reply's URL: the first "%s" of the format becomes the
// text, as it stands; every other '%' is left alone.
CString fillFirstPlaceholder(const CString& format, const CString& text);
