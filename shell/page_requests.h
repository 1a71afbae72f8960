// The records the shell hands to the internal pages with a command, and the
// commands that carry them. The pages themselves live above the shell; what
// the shell sends them is declared here so that neither side names the
// other's classes.
#pragma once

#include <cstdint>

#include "platform/command_ids.h"
#include "platform/cstring.h"

// The record exchanged with the bookmark edit page: command kEditBookmark
// opens the page with it, kEditResult hands the result back.
struct MFavEditRequest {
    enum Kind : int32_t { kNewBookmark = 0, kEditBookmark = 1, kNewFolder = 2, kEditFolder = 3 };
    int32_t index = 0;
    uint8_t direct = 0;
    int32_t kind = kNewBookmark;
    CString name;
    CString url;
    CString folder;
};

// The record of the full-screen text edit (cmd::kFullScreenEdit).
struct MEditRequest {
    intptr_t commandId = 0;  // 0: none
    CString urlFormat;       // empty: none
    CString title;           // empty: "Edit"
    CString text;
};
