// Copying to the clipboard, pasting and the phrases into the inline edit.
#include "shell/tool_handler.h"

#include "layout/input_controls.h"
#include "layout/zv_page.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "platform/ui.h"
#include "profile/user_lists.h"
#include "shell/app_context.h"
#include "shell/ui_app.h"

using tools::hostAlive;
using tools::send;

namespace {

// Copied texts are also kept in the user's "CPD" list.
void copyToClipboard(const CString& text) { MAppContext::copyToClipboard(text); }

CString clipboardText() { return MAppContext::getClipboardText(); }

// Copy commands: the page's text extraction mode of each.
int copyMode(int id) {
    // The copy case in handleCommand passes its own five ids, the same ones listed here, so -1
    // does not reach getText from there.
    switch (id) {
    case cmd::kCopyLink: return page_text::kFocusedLink;
    case cmd::kCopyScreen: return page_text::kInView;
    case cmd::kCopyWholePage: return page_text::kWholePage;
    case cmd::kCopyPageUrl: return page_text::kPageAddress;
    case cmd::kCopyImageUrl: return page_text::kFocusedImage;
    default: return -1;
    }
}

}  // namespace

// The answer 1 means the command belongs here, even when there was no page or text to copy; -1
// marks a command that is not one of these.
intptr_t MClipboardTools::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    switch (id) {
    case cmd::kCopySelection: {
        MZVPage* page = pageOfHost(host);
        CString text;
        // With no page, or when getText reports no selection, the user gets the copy menu instead
        // and the clipboard stays as it is.
        if (page && page->getText(text, page_text::kSelection))
            copyToClipboard(text);
        else
            send(host, cmd::kCopyMenu, 0);
        return 1;
    }
    case cmd::kCopyEdit: send(host, cmd::kEditCopy, 0); return 1;
    case cmd::kCopyFocusedInput:
        if (MZVPage* page = pageOfHost(host))
            if (auto* input = dynamic_cast<MTextInputControl*>(page->getFocusedResource())) {
                // The cast gives null for no focus or for another kind of resource. An empty field
                // leaves the clipboard untouched.
                const CString text(input->getValueText());
                if (!text.IsEmpty()) copyToClipboard(text);
            }
        return 1;
    case cmd::kPaste: {
        // The clipboard into the edit (cut to the field's room there).
        CString text = clipboardText();
        // The command carries the address of the local text, which is valid only until this case
        // returns, so it has to be sent and not queued.
        if (!text.IsEmpty())
            send(host, cmd::kEditInsert, commandArgument<cmd::kEditInsert>(&text));
        else
            send(host, cmd::kPasteToPage, 0);
        return 1;
    }
    case cmd::kCopyMenu: {
        // The copy menu: a choice box of four rows, each sending its command.
        static const MChoiceButton kRows[] = {{u"Copy selected", cmd::kCopySelected},
                                              {u"Copy the entire screen", cmd::kCopyScreen},
                                              {u"Copy the entire page", cmd::kCopyWholePage},
                                              {u"Cancel", 153}};
        MChoiceBox box{CString(), CString(), kRows, 4};
        const intptr_t reply = send(host, cmd::kChoiceBox, commandArgument<cmd::kChoiceBox>(&box));
        // The reply is a row index: 1 sends kCopyScreen, and a negative one sends nothing. The
        // window may have closed while the box was open, so the host is checked first; a null host
        // routes the command to the application.
        if (reply >= 0 && reply < 4) send(hostAlive(host) ? host : nullptr, kRows[reply].value, 0);
        return 1;
    }
    case cmd::kCopySelected: {
        CString text;
        // A text passed along takes precedence over the page's focused element.
        if (argument)
            text = *commandObject<cmd::kCopySelected>(argument);
        else if (MZVPage* page = pageOfHost(host))
            page->getText(text, page_text::kFocusedElement);
        copyToClipboard(text);
        return 1;
    }
    case cmd::kCopyLink:
    case cmd::kCopyScreen:
    case cmd::kCopyWholePage:
    case cmd::kCopyPageUrl:
    case cmd::kCopyImageUrl: {
        MZVPage* page = pageOfHost(host);
        CString text;
        if (page && page->getText(text, copyMode(id))) copyToClipboard(text);
        return 1;
    }
    case cmd::kCopyText:
        if (argument) copyToClipboard(*commandObject<cmd::kCopyText>(argument));
        return 1;
    case cmd::kPhraseFirst... cmd::kPhraseLast: {
        // A marked phrase into the edit; one past the last: the paste page.
        const std::vector<CString> phrases = MUserLists::loadCMW();
        // The list is loaded anew for each command, so the index refers to its present state. With
        // three phrases, 0 to 2 insert one, 3 opens the paste page, and 4 or more does nothing but
        // still answers 1.
        const size_t index = size_t(id - cmd::kPhraseFirst);
        if (index < phrases.size()) {
            CString text = phrases[index];
            send(host, cmd::kEditInsert, commandArgument<cmd::kEditInsert>(&text));
        } else if (index == phrases.size()) {
            send(host, cmd::kPasteToPage, 0);
        }
        return 1;
    }
    default: return -1;
    }
}
