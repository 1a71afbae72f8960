// The page's form fields: the full-screen entry, the edit's closing report,
// the choice and file replies, submitting the focused field.
#include "shell/tool_handler.h"

#include <algorithm>

#include "layout/input_controls.h"
#include "layout/zv_page.h"
#include "platform/command_payloads.h"
#include "platform/ui.h"
#include "profile/user_lists.h"
#include "shell/url_input_handler.h"
#include "shell/ui_app.h"
#include "support/file_request.h"

using tools::redraw;
using tools::send;

namespace {

// The text input the id names on the page (only one the page holds); no id:
// the focused one. An id the page does not hold (the chrome's own edit
// fields, the find entry) names none: their text is not the page's.
MTextInputControl* textInputOf(MZVPage* page, intptr_t id) {
    if (!page) return nullptr;
    MResource* focused = page->getFocusedResource();
    if (!id) return dynamic_cast<MTextInputControl*>(focused);
    if (MResource* r = page->containsResource(reinterpret_cast<const MResource*>(id)))
        return dynamic_cast<MTextInputControl*>(r);
    // The edit's id is the control's own address (as an MControl).
    auto* control = dynamic_cast<MControl*>(focused);
    return control && intptr_t(control) == id ? dynamic_cast<MTextInputControl*>(focused) : nullptr;
}

// The select a list reply names: its control when the page holds it, else
// the page's select of that name, else the focused one.
MControl* selectOf(MZVPage* page, const MSelectListReply& reply) {
    if (!page) return nullptr;
    MResource* r = nullptr;
    if (reply.control) {
        r = page->containsResource(reply.control);
    } else if (!reply.name.IsEmpty()) {
        for (int i = 0; i < page->resourceCount() && !r; ++i)
            if (auto* c = dynamic_cast<MControl*>(page->resourceAt(i));
                c && c->controlKind() == CONTROL_SELECT && c->getName() == reply.name)
                r = c;
    } else {
        r = page->getFocusedResource();
    }
    auto* c = dynamic_cast<MControl*>(r);
    return c && c->controlKind() == CONTROL_SELECT ? c : nullptr;
}

intptr_t fileAnswer(const MFileAnswer* r, MZVPage* page, MZoneListener* host) {
    // An answer with neither a command, an address nor a field is someone
    // else's (a download's, by its request id).
    if (!r || ((r->commandId == 0 || r->commandId == -1) && r->extraCommand.IsEmpty() && r->control == 0)) return -1;
    if (r->control == 0) {
        if (r->commandId != 0 && r->commandId != -1) {
            // The id came through the file manager's address: only a
            // command that takes a path as text gets one.
            if (!r->cancelled && payloadOf(r->commandId).payload == Payload::kText)
                send(host, r->commandId, intptr_t(&r->path));
        } else if (!r->extraCommand.IsEmpty() && !r->cancelled) {
            tools::open(host, fillFirstPlaceholder(r->extraCommand, r->path));
        }
        return 1;
    }
    if (page)
        if (auto* c = dynamic_cast<MControl*>(page->getFocusedResource()); c && intptr_t(c) == r->control) {
            if (MHtmlControl* f = c->getField(); f && !r->cancelled) f->setChosenFile(r->path);
            redraw(host);
        }
    return 1;
}

}  // namespace

intptr_t MFormTools::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    MZVPage* page = pageOfHost(host);
    switch (id) {
    case cmd::kEditFocusedInput:
        // The focused text input, in the full-screen text entry.
        if (page)
            if (auto* input = dynamic_cast<MTextInputControl*>(page->getFocusedResource())) {
                MEditorRecord entry;
                entry.value = input->getValueText();
                entry.control = input;
                entry.rect = RECT{0, 0, -1, -1};
                send(host, cmd::kOpenEditor, commandArgument<cmd::kOpenEditor>(&entry));
            }
        return 1;
    case cmd::kSelectListReply: {
        const auto* reply = commandObject<cmd::kSelectListReply>(argument);
        if (!reply) return 1;
        MControl* control = selectOf(page, *reply);
        auto* select = control ? dynamic_cast<MHtmlSelect*>(control->getField()) : nullptr;
        if (!select || reply->count < 0 || (reply->count > 0 && !reply->results)) return 1;
        std::vector<int32_t> flags(reply->results, reply->results + reply->count);
        flags.resize(size_t(std::max(select->optionCount(), 0)), 0);
        select->applySelections(flags);
        select->fireClientAction();
        redraw(host);
        return 1;
    }
    case cmd::kEditClosed: {
        const auto* closed = commandObject<cmd::kEditClosed>(argument);
        if (!closed) return 1;
        if (MTextInputControl* input = textInputOf(page, closed->controlId)) {
            // Deactivated first, so that taking the text opens nothing again.
            input->editing = 0;
            input->applyText(closed->text);
        }
        if (closed->controlId == cmd::kFindEntry && !closed->text.IsEmpty()) {
            MUserLists::addPfhEntry(closed->text);
            CString text = closed->text;
            send(host, cmd::kFindEntry, commandArgument<cmd::kFindEntry>(&text));
        }
        redraw(host);
        return 1;
    }
    case cmd::kFileAnswer: return fileAnswer(commandObject<cmd::kFileAnswer>(argument), page, host);
    case cmd::kSubmitFocused:
        if (page)
            if (auto* input = dynamic_cast<MTextInputControl*>(page->getFocusedResource())) input->activate(host, 0);
        return 1;
    default: return -1;
    }
}
