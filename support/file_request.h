// The path question: one record for every caller that asks the user for a
// file or a place to save one (cmd::kFileRequest, answered by the file manager
// page), and one record for the answer (cmd::kFileAnswer).
//
// A caller fills what it needs and leaves the rest at its default:
//  - a command to run with the chosen path (save page, save image):
//      {mode kSave, commandId, name}
//  - an address to open with the path in place of its "%s" (bookmark
//    import and export): {mode, extraCommand, name}
//  - a request the caller keeps and finds again by its id (the download
//    handler's pending records): {mode kSave, requestId, path = proposed
//    full path}
//  - a file field of a form: {mode kChoose, control, path = its value}
// The answer carries the request's commandId, extraCommand, requestId and
// control back with the chosen path, so that whoever asked recognises it:
// the download handler by its request id, the tool handler by a command,
// an address or a control (see MFormTools).
//
// Both records live only for the call that sends them; receivers copy.
#pragma once

#include <cstdint>

#include "platform/command_ids.h"
#include "platform/cstring.h"

struct MFileRequest {
    enum Mode : uint8_t { kChoose = 0, kSave = 1 };
    uint8_t mode = kChoose;  // kChoose: an existing file; kSave: a folder and a name
    int32_t commandId = -1;  // sent back with the path; -1 none
    CString extraCommand;    // an address with "%s" for the path; empty none
    int32_t requestId = 0;   // the caller's own id for the question; 0 none
    intptr_t control = 0;    // the form field waiting for the path; 0 none
    // The folder to start in ("\a\b\"), or a full path whose folder is the
    // start and whose file name is the proposed name; empty: the folder the
    // file manager showed last.
    CString path;
    CString name;  // proposed file name (save); overrides the path's
};

struct MFileAnswer {
    int32_t commandId = -1;
    CString extraCommand;
    int32_t requestId = 0;
    intptr_t control = 0;
    bool cancelled = false;
    CString path;  // the chosen path
};
