#include "shell/dialog_host.h"

#include <vector>

#include "platform/ui.h"
#include "shell/command_ids.h"
#include "shell/shortcut_keys.h"
#include "shell/ui_app.h"
#include "support/name_value.h"
#include "support/string_tokenizer.h"
#include "support/text_codec.h"
#include "view/choice_box_view.h"

namespace {

// The decoded value of a parameter of the address, "" when absent.
CString param(const CString& url, const char16_t* name) {
    CString base, fragment;
    NameValueList pairs;
    UrlPieces::splitQuery(url, base, pairs, fragment);
    for (int i = 0; i < pairs.count(); ++i)
        if (pairs.nameAt(i) == CString(name)) return urlDecode(pairs.valueAt(i).view());
    return CString();
}

}  // namespace

CString shortcutHelpText(int prefixKey, const int32_t single[12], const int32_t combination[12]) {
    const char16_t prefix = prefixKey == 1 ? u'1' : prefixKey == 3 ? u'3' : prefixKey == 0 ? u'0' : u'#';
    CString text = CString(u"Single\t") + CString::formatted(u"Combination keys%s", CString(prefix, 1));
    for (int i = 0; i < MShortcutKeys::kKeyCount; ++i) {
        text += u"\n";
        text += MShortcutKeys::keyLabel(i);
        if (i != MShortcutKeys::keyIndex(120)) {
            text += u" ";
            text += MShortcutKeys::actionLabel(single[i]);
        }
        text += u"\t";
        text += MShortcutKeys::actionLabel(combination[i]);
    }
    return text;
}

int MExtDlgRouter::handleUrl(const CString& url, MZoneListener* host) {
    if (url.StartsWith(u"ext:dlg:")) return handleDlgUrl(url, host);
    // No dialog shows a page of its own: a page's scripts are not ours.
    return -1;
}

int MExtDlgRouter::handleDlgUrl(const CString& url, MZoneListener* host) {
    // "ext:dlg:" kind [":" argument] ["?" parameters]
    CString rest = url.Mid(8);
    const int q = rest.Find(u'?');
    if (q >= 0) rest = rest.Left(q);
    const int colon = rest.Find(u':');
    const CString kind = colon < 0 ? rest : rest.Left(colon);
    const CString argument = colon < 0 ? CString() : rest.Mid(colon + 1);
    if (kind == CString(u"close")) {
        result_ = argument == CString(u"c") ? cmd::kDialogCancel : argument == CString(u"n") ? cmd::kDialogNo
                                                                                                : cmd::kDialogYes;
        MChoiceBoxView::cancelAll();
        return result_;
    }
    return showDialog(kind, url, host);
}

int MExtDlgRouter::showDialog(const CString& kind, const CString& url, MZoneListener* host) {
    if (kind == CString(u"yesno")) {
        static const MChoiceButton kRows[] = {{u"OK", cmd::kDialogYes}, {u"Cancel", cmd::kDialogCancel}};
        MChoiceBox box{param(url, u"title"), param(url, u"msg"), kRows, 2};
        const intptr_t reply =
            host ? host->sendCommand(cmd::kChoiceBox, intptr_t(&box)) : handleCommand(cmd::kChoiceBox, intptr_t(&box), host);
        if (reply == 0 || reply == 1) return kRows[reply].value;
        return reply == -1 ? cmd::kDialogCancel : int(reply);
    }
    if (kind == CString(u"shortcuthelp")) {
        if (busy_) return -1;
        const MShortcutKeys::Record& keys = MShortcutKeys::instance().record();
        busy_ = true;
        MChoiceBoxView view(window_, MUIApp::instance().getDefaultFont(), CString(u"shortcuts help"),
                            shortcutHelpText(keys.prefixKey, keys.single, keys.combination), {CString(u"Close")});
        const int answer = view.run();
        busy_ = false;
        MUIApp::instance().repaint(false);
        // Its button closes with "no"; closed otherwise, a cancel.
        return answer == 0 ? cmd::kDialogNo : cmd::kDialogCancel;
    }
    return -1;
}

intptr_t MExtDlgRouter::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    switch (id) {
    case cmd::kViewRectChanged: return -1;
    case cmd::kFrameDeactivating: return busy_ ? 1 : -1;
    case cmd::kChoiceBox: {
        const auto* box = reinterpret_cast<const MChoiceBox*>(argument);
        if (!box) return -1;
        // A dialog asked for inside a running one is refused, never nested.
        if (busy_) return -1;
        if (host && host->sendCommand(cmd::kClosePopupMenu, 0) != -1) return -1;
        std::vector<CString> labels;
        for (int i = 0; i < box->count && box->buttons; ++i) labels.push_back(box->buttons[i].label);
        busy_ = true;
        MChoiceBoxView view(window_, MUIApp::instance().getDefaultFont(), box->caption, box->text, std::move(labels));
        const int answer = view.run();
        busy_ = false;
        MUIApp::instance().repaint(false);
        // Out of range is a cancel.
        return answer >= 0 && answer < std::max(box->count, 1) ? answer : -1;
    }
    default: return -1;
    }
}
