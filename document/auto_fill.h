// Saved logins: when the user submits a login form (an HTML form, or a WML
// card whose task posts its password variable) the browser offers to keep
// the values of its text and password fields; when the same form comes
// again on the same site they are filled in.
//
// The logins are kept by MSavedLogins (profile/saved_logins.h).
//
// A form's key is the hash of the page's origin (scheme, host, port)
// followed by the form's action without its query (a WML page: its own
// address without its query), then the names of its fields appended; so
// another site's form with the same action and names is never filled. A
// login saved on an https page is never filled into a form that would post
// it over plain http, and WML pages fetched over https are neither saved
// nor filled (as the device did).
//
// Filling runs on load threads while pages are built; saving runs on the UI
// thread (it may ask the user); the store's lock is never held while asking.
#pragma once

#include "platform/cstring.h"
#include "profile/saved_logins.h"

class MHtmlForm;
class MZVPage;

class MAutoFill {
public:
    static MAutoFill& instance();

    // An HTML form just typeset on the page: a single login form with an
    // empty password field gets its saved values.
    void fillForm(MHtmlForm* form, MZVPage* page);
    // A WML page just typeset: a login page gets its saved values.
    void fillSaved(MZVPage* page);
    // An HTML form is being submitted: offers to save its login.
    void onFormSubmit(MHtmlForm* form, MZVPage* page);
    // A WML task posts `postFields` (as the deck wrote them) from the page,
    // or a link submits (null): offers to save its login.
    void onLinkSubmit(MZVPage* page, const NameValueList* postFields);

    // The origin a key starts from: "scheme://host:port", lower-cased;
    // empty for an address without a host.
    static CString originOf(const CString& url);
};
