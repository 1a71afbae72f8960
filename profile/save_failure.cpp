/*
 * Both calls build the same sentence from the caller's record name; one shows it in a box at once,
 * the other posts it as an ext:cmd:msgbox: address.
 */
#include "profile/save_failure.h"

#include "platform/cstring.h"
#include "support/shell_services.h"

namespace {

CString failureText(const char16_t* what) {
    return CString(what) + u" could not be saved. The storage may be full; what was saved before is kept.";
}

}  // namespace

void tellSaveFailed(const char16_t* what) {
    IUIApp::instance().messageBox(failureText(what), CString(u"VORLA"), BoxKind::kOk);
}

void postSaveFailed(const char16_t* what) {
    IUIApp::instance().postOpenUrl(CString(u"ext:cmd:msgbox:") + failureText(what), nullptr);
}
