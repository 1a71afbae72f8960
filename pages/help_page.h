// "ext:page:help": the gestures and features, and the support contacts. The
// online help address and the customer-service number are deployment
// settings, read from the registry (HKLM "Software\DU_VUZ", REG_SZ values
// "HelpUrl" and "ServicePhone"); a contact that is not set is left out. A
// start-page block may take "ext:lp:help" first (the page factory asks).
#pragma once

#include "shell/local_page.h"

class MHelpPage : public MLocalPage {
public:
    static constexpr const char16_t* kHelpUrlValue = u"HelpUrl";
    static constexpr const char16_t* kPhoneValue = u"ServicePhone";

protected:
    // Answers every script address (nothing to do).
    int onScript(const CString& url, MZoneListener* host) override { return (void)url, (void)host, 1; }
    void buildPage(MTypeSet* typeset) override;
};
