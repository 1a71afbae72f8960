/*
 * Owns the single inline edit and passes keys, typed text, pen downs, drawing and commands to it.
 * cmd::kOpenEditor builds the edit, the input methods change it, and nearly every change ends in
 * edited(), which tells the backend where the caret is and repaints. closeEdit() is the one way a
 * live edit ends before the handler itself does, so its text is reported whenever another field
 * takes over or the clipboard page is asked for. Text input is switched by a command, so it comes
 * back through handleCommand.
 */
#include "shell/edit_box_handler.h"

#include "layout/input_controls.h"
#include "platform/command_payloads.h"
#include "platform/ui.h"
#include "render/font.h"
#include "layout/zv_page.h"
#include "shell/companion_library.h"
#include "shell/page_requests.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "view/inline_edit.h"

MEditBoxHandler::MEditBoxHandler(platform::UiWindow& window) : window_(window) {}

// Defined here because the header only declares CCEdit, and unique_ptr needs the whole type to
// delete it.
MEditBoxHandler::~MEditBoxHandler() = default;

// Goes through the command chain instead of straight to the backend, so the companion library gets
// its chance in the cmd::kTextInput case.
void MEditBoxHandler::showTextInput(bool on) { MUIApp::instance().sendCommand(cmd::kTextInput, on ? 1 : 0, nullptr); }

void MEditBoxHandler::closeEdit() {
    if (!edit_) return;
    // The edit is gone before anyone hears of it: what the report starts
    // cannot reach a half-closed edit.
    std::unique_ptr<CCEdit> edit = std::move(edit_);
    edit->hide();
    // The id and text are copied into the record before the edit is deleted. The record lives on
    // this stack frame, so it is valid only while the command runs.
    MEditClosedRecord closed{0, edit->controlId(), edit->getText()};
    edit.reset();
    MUIApp::instance().sendCommand(cmd::kEditClosed, commandArgument<cmd::kEditClosed>(&closed), nullptr);
    showTextInput(false);
    MUIApp::instance().repaint(false);
}

// The backend wants x, y, width and height, so a caret from 10 to 12 across is passed as x 10,
// width 2. A headless window gets only the repaint.
void MEditBoxHandler::edited() {
    if (edit_ && !window_.isHeadless()) {
        const RECT c = edit_->caretRect();
        window_.backend().setTextInputRect(c.left, c.top, c.right - c.left, c.bottom - c.top);
    }
    MUIApp::instance().repaint(false);
}

// False leaves the key to the caller. A hidden edit is never asked, and a visible one may still
// decline a key, unlike onChar and onComposition, which take whatever comes while the edit is
// visible.
bool MEditBoxHandler::onKeyDown(int key, bool shift) {
    if (!edit_ || !edit_->isVisible() || !edit_->onKey(key, shift)) return false;
    edited();
    return true;
}

bool MEditBoxHandler::onComposition(const CString& text, int cursor) {
    if (!edit_ || !edit_->isVisible()) return false;
    edit_->setComposition(text, cursor);
    edited();
    return true;
}

bool MEditBoxHandler::onChar(char16_t unit) {
    if (!edit_ || !edit_->isVisible()) return false;
    edit_->onChar(unit);
    edited();
    return true;
}

bool MEditBoxHandler::onPenDown(int x, int y) {
    if (!edit_ || !edit_->onPen(x, y)) return false;
    edited();
    return true;
}

bool MEditBoxHandler::penOnSelection(int x, int y) { return edit_ && edit_->inSelection(x, y); }

void MEditBoxHandler::draw(MDrawer* drawer) {
    if (edit_) edit_->draw(drawer);
}

// In most cases -1 means the command was not taken here and 1 that it was. The cases that read a
// record check it for null before using it.
intptr_t MEditBoxHandler::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    MUIApp& app = MUIApp::instance();
    switch (id) {
    case cmd::kOpenEditor: {
        const auto* e = commandObject<cmd::kOpenEditor>(argument);
        if (!e) return 0;
        // Kept before any branch, so cmd::kEditInputMode answers the mode last asked for, also for
        // full-screen entry and after the edit has closed.
        inputMode_ = e->inputMode;
        const int w = e->rect.right, h = e->rect.bottom;  // the record's width and height
        // A record of left 10, top 20, right 100, bottom 30 becomes the rectangle 10, 20, 110, 50.
        const RECT r{e->rect.left, e->rect.top, e->rect.left + w, e->rect.top + h};
        const intptr_t control = intptr_t(e->control);
        if (w < 0 && h < 0) {
            // Only (-1, -1) at (0, 0) asks for the full-screen text entry.
            if (w != -1 || h != -1 || e->rect.left != 0 || e->rect.top != 0) return -1;
            MEditRequest full{control, CString(), CString(), e->value};
            if (host) host->sendCommand(cmd::kFullScreenEdit, commandArgument<cmd::kFullScreenEdit>(&full));
            return 1;
        }
        // The field is already being edited: the live edit is kept, with its font, length limit
        // and listener, and only its text changes. It moves only when the new size is at least 1
        // by 1.
        if (edit_ && edit_->controlId() == control) {
            edit_->setText(e->value);
            if (w >= 1 && h >= 1) edit_->createAt(r);
            return 1;
        }
        // Another field's edit is closed first, so its text is reported before the new edit
        // exists.
        closeEdit();
        edit_ = std::make_unique<CCEdit>();
        edit_->setControlId(control);
        edit_->create(MFontCache::getFont(e->fontSize, 0), e->value, r, e->inputMode == 2, e->maxLength, e->multiLine);
        // The listener captures nothing of this handler; the field is found again from the control
        // id, which is the control's address.
        edit_->setChangeListener([](const CString& text, intptr_t controlId) {
            MEditedText changed{reinterpret_cast<MControl*>(controlId), text};
            MUIApp::instance().sendCommand(cmd::kEditChanged, commandArgument<cmd::kEditChanged>(&changed), nullptr);
        });
        // Must follow the creation above: the cmd::kTextInput case hands edit_ to the companion
        // library.
        showTextInput(true);
        edited();
        return 1;
    }
    case cmd::kActivateFocused: {
        auto* pages = dynamic_cast<MPageHost*>(host);
        MZVPage* page = pages ? pages->currentPage() : nullptr;
        auto* input = page ? dynamic_cast<MTextInputControl*>(page->getFocusedResource()) : nullptr;
        if (!input) return -1;
        // A field that is open already is not activated a second time, but the page is still
        // repainted and the command counts as taken.
        if (!input->isOpen()) input->activate(host, 0);
        if (pages) pages->repaint();
        return 1;
    }
    case cmd::kEditControlId: return edit_ ? edit_->controlId() : -1;
    case cmd::kEditInputMode: return inputMode_;
    case cmd::kCloseEditor:
        if (!edit_) return -1;
        // A request for a field other than the edited one leaves the edit open and still answers
        // 1.
        if (edit_->controlId() == argument) closeEdit();
        return 1;
    case cmd::kEditInsertAt: {
        auto* rec = commandObject<cmd::kEditInsertAt>(argument);
        if (!rec) return -1;
        // The field the text is for opens its edit again (the clipboard page
        // closed it).
        if (rec->pageControl && host) host->sendCommand(cmd::kActivateFocused, rec->pageControl);
        // Checked only after the activation above, since that is what can bring the edit back.
        if (!edit_) return -1;
        edit_->setSel(rec->start, rec->end);
        // Read back before the insert, so the caller's record holds the selection that the text
        // went in at.
        edit_->getSel(&rec->start, &rec->end);
        edit_->insertText(rec->text);
        edited();
        return 1;
    }
    case cmd::kEditSetSel: {
        const auto* rec = commandObject<cmd::kEditSetSel>(argument);
        // The id must match, so a selection meant for one field cannot move the caret in another's
        // edit.
        if (!edit_ || !rec || rec->controlId != edit_->controlId()) return -1;
        edit_->setSel(rec->start, rec->end);
        edited();
        return 1;
    }
    case cmd::kEditInsert:
        if (edit_ && argument) {
            edit_->insertText(*commandObject<cmd::kEditInsert>(argument));
            edited();
        }
        return 1;
    case cmd::kEditCopy: {
        CString text;
        // With no edit open the text stays empty and is sent on all the same.
        if (edit_) edit_->replaceText(&text);
        app.sendCommand(cmd::kCopyText, commandArgument<cmd::kCopyText>(&text), nullptr);
        return 1;
    }
    case cmd::kEditNothing: return 1;
    case cmd::kTextInput: {
        // The companion library may raise (and hide) its own input panel;
        // the system's text input is used when it does not.
        MCompanionLibrary& companion = MCompanionLibrary::instance();
        const bool on = argument != 0;
        // The edit's address is passed only when turning on; when closeEdit() turns the input off,
        // the edit is already deleted. An answer of 0 leaves the work to the backend.
        if ((on ? companion.invoke4(0, 1, intptr_t(edit_.get()), 0) : companion.invoke4(0, 0, 0, 0)) == 0)
            window_.backend().setTextInput(on);
        return -1;
    }
    case cmd::kClipboard:
        if (host) host->sendCommand(cmd::kClipboardPage, 0);
        return 1;
    case cmd::kPasteToPage: {
        if (!edit_) {
            // The field menu offers Paste on a focused field that is not
            // being edited: what is picked goes in after its text (the pick
            // opens the field's edit again).
            auto* pages = dynamic_cast<MPageHost*>(host);
            MZVPage* page = pages ? pages->currentPage() : nullptr;
            auto* input = page ? dynamic_cast<MTextInputControl*>(page->getFocusedResource()) : nullptr;
            MHtmlControl* field = input ? input->getField() : nullptr;
            if (!field || field->isReadOnly() || field->isDisabled()) return -1;
            // Start and end are both the text's length, an empty selection after the last unit: a
            // text of 5 units gives 5 and 5.
            const int end = int(input->getValueText().size());
            MEditSelectionRecord sel{intptr_t(input), end, end};
            app.sendCommand(cmd::kClipboardPage, commandArgument<cmd::kClipboardPage>(&sel), nullptr);
            return 1;
        }
        MEditSelectionRecord sel{edit_->controlId(), 0, 0};
        // Read before closeEdit() deletes the edit; the record carries the field and selection on
        // to the clipboard page.
        edit_->getSel(&sel.start, &sel.end);
        closeEdit();
        app.sendCommand(cmd::kClipboardPage, commandArgument<cmd::kClipboardPage>(&sel), nullptr);
        return 1;
    }
    default: return -1;
    }
}
