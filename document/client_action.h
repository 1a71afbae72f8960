// Script actions of server-rendered pages, container pages and the error
// page.
//
// Server-rendered pages talk back through client actions: activating a
// control posts the page's own address again with a field "clientAction"
// naming the control and the event ("<key>.click" or "<key>.blur"). Forms
// are submitted with their fields in form order; "ext:script:wml:<form>"
// submits with the plain rules (a GET form opens its action with the fields
// as a query, a POST form loads a request with the fields as its body).
//
// What a submission carries, field by field: disabled fields and fields
// without a key never; a check box or radio only when checked; a multiple
// select one pair per chosen option; a file field's path goes to the upload
// list, never into the fields; a submit button only when it is the one that
// was pressed (it marks itself clicked); a reset button never.
//
// UI thread only.
#pragma once

#include "document/script_action.h"
#include "document/wap_session.h"
#include "net/page_request.h"

class MHtmlForm;
class MHtmlControl;
class MTypeSet;

// The content type of a form that sends its fields as multipart parts.
inline constexpr std::u16string_view kMultipart = u"multipart/form-data";

// How a submission reads a form's fields: with events, "clientAction"
// entries for pending events; with substitute, "$" references in text values
// name other fields of the page; by name, each field goes under its name (or
// else its id) rather than its key (field number, id, name).
struct FieldCollection {
    bool withEvents = false;
    bool substitute = false;
    bool byName = false;
};

// The fields of a form as a submission carries them, in form order (the
// rules above). Every field's pending events are cleared.
void collectFormFields(const MZVPage* page, MHtmlForm* form, NameValueList& fields, NameValueList& uploads,
                       const FieldCollection& how);

// What rebuilding needs of the server-page layer, which is built on top of
// this one: filling a page from the stored server page under a key (the
// positioned builder over a typesetter), and loading a container entry into
// a page. The layer registers itself; until then both fail.
class IServerPages {
public:
    virtual ~IServerPages() = default;
    virtual bool buildFromEntry(MZVPage* page, MTypeSet* typeset, const CString& key) = 0;
    virtual bool loadContainerEntry(MZVPage* page, const CString& key) = 0;

    static IServerPages* instance();
    static void registerService(IServerPages* pages);
};

class MClientActionScript : public MSuperScriptAction {
public:
    explicit MClientActionScript(MZVPage* page) : MSuperScriptAction(page) {}

    int onClientAction(const CString& address, MZoneListener* sink);
    int onWmlSubmit(const CString& address, MZoneListener* sink);
    int onArea(const CString& address, MZoneListener* sink);
    void submitForm(MHtmlForm* form, MZoneListener* sink) { submitFormWithEvents(form, sink, false); }
    void submitFormWithEvents(MHtmlForm* form, MZoneListener* sink, bool withEvents = true);
    void submitWmlForm(MHtmlForm* form, MZoneListener* sink);
    // Resets the page and fills it from the stored server page under the
    // address (less "ext:lp:"); true when it was filled.
    virtual bool runAction(const CString& address);
    void rebuild() override;

    // Set for WML decks: "$" references in submitted values name other fields.
    bool wmlVariables = false;
    const CString& pendingAddress() const { return pending_; }

protected:
    int handleUrl(const CString& url, MZoneListener* sink) override;
    // The fields of a form as a submission carries them, in form order.
    void collectFields(MHtmlForm* form, NameValueList& fields, NameValueList& uploads, bool withEvents,
                       bool substitute);
    CString pending_;
};

// The client action of server-rendered pages, with page variables.
class MClientActionScriptEx : public MClientActionScript {
public:
    // Becomes the page's script action (the page owns it).
    static MClientActionScriptEx* create(MZVPage* page);
    explicit MClientActionScriptEx(MZVPage* page) : MClientActionScript(page) {}
    MPageSession* getSession() override { return &session_; }

private:
    MPageSession session_;
};

// Pages from the server-page container, and built-in pages.
class MCDXHTMLScriptAction : public MSuperScriptAction {
public:
    explicit MCDXHTMLScriptAction(MZVPage* page = nullptr) : MSuperScriptAction(page) {}
    bool runAction(const CString& address);
    void rebuild() override;
    // A new page with this action as its script action, filled by build().
    // The page (count 1) goes to the caller; the page owns the action.
    static MZVPage* createPage(std::shared_ptr<MCDXHTMLScriptAction> action, const RECT& view);
    // Rebuilds a built-in page in place.
    void reload();
    MPageSession* getSession() override { return &session_; }
    const CString& pendingAddress() const { return pending_; }

private:
    MPageSession session_;
    CString pending_;
};

// The error page: "ext:script:search" searches for what the box "sc" holds
// with the configured search engine (nothing happens without one).
class MWapErrorScriptAction : public IScriptAction {
public:
    explicit MWapErrorScriptAction(MZVPage* page) : page_(page) {}

protected:
    int handleUrl(const CString& url, MZoneListener* sink) override;

private:
    MZVPage* page_;
};
