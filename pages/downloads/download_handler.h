// The downloads' member of the command handler chain: it turns download
// addresses and answers that are not pages into download tasks, and acts on
// what the download manager announces.
//
// Addresses: "ext:down:add:" name|url|cookie|referrer and "ext:zv_dw:"
// url|name|cookie|referrer (the same fields, first two swapped) become a
// download record sent to the window as command 2818. A link's cookie is
// kept only for the page's own site.
//
// Addresses "ext:down:newdown" and "ext:down:detail:?hashkey=ID" open the
// new-download and task-detail pages in the window.
//
// Commands: 779 (the download window: brought forward, else made with the
// Download Manager page), cmd::kDownloadCheck (a load job's answer that is not a page: the
// player-stream check, else cmd::kStartDownload), cmd::kStartDownload (start: duplicates refused, the
// target path in the download folder, the task added, the download window
// shown), cmd::kOpenDownloadList (the Download Manager page in the window), cmd::kDownloadManager and
// cmd::kDownloadManager2 (show the downloads: 779), cmd::kDownloadLinkFromList (cmd::kDownloadLink), cmd::kNewDownload
// (the new-download address), cmd::kDownloadCompleted (the completion notice), cmd::kDownloadStatesChanged (states
// changed: the download window's list rebuilds), cmd::kJadFinished (a JAD's archive), cmd::kOmaFinished (an OMA
// descriptor: asks, then the task fetches the object it names, an http(s) address only, or goes with its file),
// cmd::kDownloadsRunning (whether any download runs). Calls that arrive on a connection or load thread are handed to
// the UI thread first.
//
// The download folder is the record-store string "DLP" when set, else
// "\My Documents\" of the device root. With the setting `ntfe` the user is
// asked where to save (the path question cmd::kFileRequest, proposing the folder and a
// free name); the download starts once the answer (cmd::kFileAnswer) names a path, and
// a cancelled question starts nothing. File names from links, servers and
// descriptors are reduced to one plain file-name component.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/download_record.h"
#include "platform/cstring.h"
#include "shell/command_handler.h"

struct MFileAnswer;

class MDownloadPageHandler : public MCommandHandler {
public:
    // Questions for a target path waiting for their answer at most; an
    // older one is forgotten (its download was never started).
    static constexpr size_t kMaxPending = 16;

    int handleUrl(const CString& url, MZoneListener* host) override;
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;

    // "ext:down:add:" and "ext:zv_dw:" addresses; false for any other text
    // and for one without a URL. `pageUrl` is the address of the page the
    // link was on: the cookie is trusted only for its host.
    static bool parseDownloadUrl(const CString& url, const CString& pageUrl, DownloadRecord& out);
    // The folder downloads go to, with its trailing backslash.
    static CString downloadFolder();
    // The record's file name: its own, else the name of the bytes it
    // carries, else the last part of its URL's path; always one plain
    // component.
    static CString recordFileName(const DownloadRecord& record);
    // Opens the file with the desktop's opener (a program of its own, the
    // path one argument); true when it was started.
    static bool shellOpenFile(const CString& path);

private:
    intptr_t start(DownloadRecord& record);
    // The download window comes forward with its list reloaded, or is made
    // with the Download Manager page in it.
    void showDownloads();
    bool playerStream(const DownloadRecord& record, MZoneListener* host);
    void completionNotice(uint32_t id);
    void jadFollowUp(uint32_t id);
    void omaFollowUp(uint32_t id, MZoneListener* host);
    // The user's answer to a path question: -1 when it is not one of ours.
    intptr_t pathAnswer(const MFileAnswer* answer);

    struct Pending {
        int32_t id;
        std::unique_ptr<DownloadRecord> record;
    };
    std::vector<Pending> pending_;
    int32_t nextRequest_ = 0;
};
