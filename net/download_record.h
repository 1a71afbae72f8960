// DownloadRecord: what a load job hands to the download manager when an
// answer is not a page (cmd::kDownloadCheck, through the command handler chain) or
// is too large to load (cmd::kStartDownload, through the window's sendCommand).
//
// The record travels by pointer in the command's argument and is valid only
// for the duration of the (synchronous) call: the download manager copies
// what it keeps. Answers assembled from the service's own commands carry the
// bytes inline, with a name.
#pragma once

#include <memory>
#include <string>

#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "platform/command_ids.h"
#include "platform/cstring.h"

// The answer that showed an address to be a download, its body not read
// yet: the download reads its bytes from it instead of asking again.
struct DownloadAnswer {
    std::unique_ptr<MHttpConnection> connection;
    MHttpResponseInfo response;
};

struct DownloadRecord {
    CString cookies;
    CString referer;
    CString url;
    CString fileName;
    CString contentType;
    std::string data;  // inline bytes; empty for downloads fetched from url
    CString dataName;
    // Filled on the way to the download manager: the target file, whether
    // the name differs from the URL's, and whether the cookie may be stored
    // for the URL (records of the service's commands, or a link to the
    // page's own site; never a link to another site).
    CString path;
    bool nameGiven = false;
    bool trustedCookie = false;
    // A link's answer still open (null when there is none); shared by the
    // copies of the record, taken by the download that starts first.
    std::shared_ptr<DownloadAnswer> answer;
};
