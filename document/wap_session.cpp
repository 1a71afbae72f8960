/*
 * Maps an address's origin to its stored variables and moves values in and out of that store.
 * Writes end in setVariables(), which finds or creates the session and fills it under one hold of
 * the map's lock; storeInputs() gathers the page's fields first and then goes the same way. Reads
 * pass through valueAt(), so find() and copyVariables() both give values with their references
 * followed.
 */
#include "document/wap_session.h"

#include <algorithm>
#include <vector>

#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/zv_page.h"
#include "support/log.h"
#include "support/text_codec.h"
#include "support/url.h"

using tovalib::MLockGuard;

namespace {

using Reference = WmlVars::Reference;

const CString& sharedEmpty() {
    static const CString empty;
    return empty;
}

}  // namespace

// Walks from variable to variable while the value is one whole reference; a value with anything
// more around the reference is returned as it stands. With a = "$(b)" and b = "$(a)", reading a
// moves to b, finds a already visited and returns "$(a)". An index out of range, or a reference to
// a name the session lacks, gives the shared empty string.
const CString& MWapSession::valueAt(int i) const {
    if (i < 0 || i >= count()) return sharedEmpty();
    std::vector<int> visited{i};
    const CString* value = &items_[size_t(i)].value;
    for (;;) {
        Reference ref;
        if (value->GetLength() < 2 || (*value)[0] != u'$' || !WmlVars::referenceAt(value->view(), 0, ref) ||
            ref.literalDollar || ref.length != value->GetLength())
            return *value;
        int next = -1;
        for (int k = 0; k < count(); ++k)
            if (items_[size_t(k)].name == ref.name) {
                next = k;
                break;
            }
        if (next < 0) return sharedEmpty();
        // A chain that comes back on itself ends at the value reached.
        if (std::find(visited.begin(), visited.end(), next) != visited.end()) return *value;
        visited.push_back(next);
        value = &items_[size_t(next)].value;
    }
}

const CString* MWapSession::find(const CString& name) const {
    for (int i = 0; i < count(); ++i)
        if (items_[size_t(i)].name == name) return &valueAt(i);
    return nullptr;
}

MWapSession* MWapSession::getSession(MWapSessionMap& map, const CString& url, bool create) {
    CString host = MWapSessionMap::originKey(url);
    MLockGuard guard(map.lock_);
    // An existing session is found before the limit is looked at, so a full map still serves the
    // origins it holds.
    auto it = map.sessions_.find(host);
    if (it != map.sessions_.end()) return it->second.get();
    if (!create || int(map.sessions_.size()) >= MWapSessionMap::kMaxSessions) return nullptr;
    MLog::instance()->printf(u"new wap session[%s]\n", host);
    auto session = std::make_unique<MWapSession>(host);
    MWapSession* raw = session.get();
    map.sessions_.emplace(host, std::move(session));
    return raw;
}

void MWapSession::setVariables(MWapSessionMap& map, const CString& url, const NameValueList& list) {
    if (list.count() == 0) return;
    // Held from the lookup to the last write, so copyVariables() on another thread can't see half
    // of the list. getSession() takes the same lock again, which works because it is recursive.
    MLockGuard guard(map.lock_);
    MWapSession* session = getSession(map, url, true);
    if (!session) return;
    for (int i = 0; i < list.count(); ++i) {
        const CString& name = list.nameAt(i);
        // At the limit a stored name can still be overwritten, so the loop skips a new name
        // instead of stopping.
        if (session->count() >= kMaxVariables && !session->NameValueList::get(name)) continue;
        const CString& value = list.valueAt(i);
        session->set(name, value.GetLength() > kMaxValueLength ? value.Left(kMaxValueLength) : value);
    }
}

void MWapSession::storeInputs(MWapSessionMap& map, const CString& url, const MZVPage* page) {
    if (!page) return;
    NameValueList inputs;
    int index = -1;
    while (MResource* resource = page->stepToRegisteredResource(&index, -1, true)) {
        auto* control = dynamic_cast<MControl*>(resource);
        MHtmlControl* field = resource->getField();
        if (!control || !field || field->getName().empty()) continue;
        int kind = control->controlKind();
        if (kind == CONTROL_TEXT_INPUT || kind == CONTROL_SELECT || field->getType() == MHtmlSelect::kType)
            inputs.set(field->getName(), field->getValue());
    }
    setVariables(map, url, inputs);
}

MWapSessionMap& MWapSessionMap::instance() {
    // Has no matching delete, so session pointers stay valid while static objects are destroyed at
    // exit.
    static MWapSessionMap* map = new MWapSessionMap();
    return *map;
}

CString MWapSessionMap::originKey(const CString& url) {
    // An https deck's variables (a PIN typed into it) stay away from plain
    // http decks of the same host, and from other ports.
    const Url u = Url::fromString(url);
    CString key = u.scheme + u"://" + u.host + CString::formatted(u":%d", u.port);
    key.MakeLower();
    return key;
}

bool MWapSessionMap::copyVariables(const CString& url, NameValueList& out) const {
    out.clear();
    CString host = originKey(url);
    MLockGuard guard(lock_);
    auto it = sessions_.find(host);
    if (it == sessions_.end()) return false;
    const MWapSession& session = *it->second;
    for (int i = 0; i < session.count(); ++i) out.add(session.nameAt(i), session.valueAt(i));
    return true;
}

int MWapSessionMap::sessionCount() const {
    MLockGuard guard(lock_);
    return int(sessions_.size());
}
