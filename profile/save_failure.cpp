#include "profile/save_failure.h"

#include "platform/cstring.h"
#include "support/shell_services.h"

void tellSaveFailed(const char16_t* what) {
    IUIApp::instance().messageBox(
        CString(what) + u" could not be saved. The storage may be full; what was saved before is kept.",
        CString(u"VORLA"), BoxKind::kOk);
}
