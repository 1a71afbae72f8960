// "ext:page:fileman": the file explorer over the device's file system (the
// profile's root/ folder). One folder at a time: the folder's path on a grey
// strip at the top, a ".." row when it has a parent, its folders, then its
// files, in the folder's own order; in save mode the name to save under is
// on an entry bar at the foot of the page. Three modes: browsing (open, rename, delete),
// choosing a file ("sel") and choosing a folder and a name to save under
// ("save"); the two choosing modes come from the path question (command
// cmd::kFileRequest, support/file_request.h) and answer it with cmd::kFileAnswer after going
// back (519). The last folder shown is kept in the record "FDP".
//
// Parameters (the page's session, from the address's query or the
// question): "path" (folder, ending with a backslash), "id", "cmdID",
// "extCMD", "type" ("sel", "save", else browse), "name" (save), "filter"
// (an extension, exact and case-sensitive), "size" (largest file shown).
//
// Nothing here reaches outside root/: a folder with a ".." element, one
// that is not a device path, or one whose real place (after symbolic
// links) lies outside root/ is never listed or entered; the listing leaves
// out names a device path cannot carry (the platform's listing does).
// Deleting and renaming act on a symbolic link itself, never on what it
// points to. A new name (rename, or the name to save under) with '>', a
// separator or a control character, or "." / "..", is refused, and names
// travel URL-encoded inside "ext:" addresses.
#pragma once

#include <vector>

#include "shell/local_page.h"
#include "support/file_request.h"

class MUrlBarView;

class MFileManPage : public MLocalPage {
public:
    static constexpr int kFileImage = 22, kSavedPageImage = 23, kFolderImage = 24;

    MFileManPage() = default;  // browse mode
    explicit MFileManPage(const MFileRequest& request);

    // 2 "sel", 1 "save", 0 browse.
    int getMode() const;
    // The folder shown: "path" when it is a folder path inside root/, else
    // the stored "FDP" when that is, else "\".
    CString getPath() const;
    // "path" and "FDP" become the folder.
    void setPath(const CString& folder);

    // Whether a device folder path ("\a\b\") may be listed: a device path,
    // no ".." element, and its real place inside root/.
    static bool folderAllowed(const CString& folder);
    // Whether a new name can be one plain entry of a folder: not empty, not
    // "." or "..", no separator, '>', ':' or control character.
    static bool nameAllowed(const CString& name);
    // "\a\b\" -> parent "\a\", name "b"; "\a\b.txt" -> "\a\", "b.txt"; false
    // for a path without a backslash or for "\" itself.
    static bool splitFolderPath(const CString& path, CString& parent, CString& name);

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() {
        return {u"close", u"dir1", u"dir0", u"ok", u"file", u"delete", u"rename"};
    }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    // The focused row's menu: Open, Rename, Delete.
    MPopupMenu* popupMenu(int id, MBrowserZone* window) override;
    int onCommand(int id, intptr_t argument, MBrowserZone* window) override;
    // The page's tick: only the focused row's long name scrolls.
    int onTimer(int elapsed, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
    void onBuilt() override;

private:
    // The key (full path) of the focused row; false when no row has the focus.
    bool focusedKey(CString& out) const;
    CString entryText() const;
    void enter(const CString& folder, bool up);
    void openOrChoose(const CString& key, bool fromOk, MZoneListener* host);
    void remove(const CString& key);
    void rename(const CString& key, const CString& encodedName, MZoneListener* host);
    CString param(const char16_t* name) const;

    intptr_t control_ = 0;  // the form field of a "sel" question
    // Save mode's entry bar for the name; the page's zone holds it.
    MUrlBarView* bar_ = nullptr;
};
