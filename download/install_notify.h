// The OMA install notification: one POST to the descriptor's install-notify
// URL, on a short thread of its own, whose result nobody waits for.
//
// The body is "success 900" followed by two CRLF (15 bytes), and the
// request carries no header line of its own.
#pragma once

#include <string>

#include "platform/cstring.h"

class MNotifyThread {
public:
    static constexpr const char* kBody = "success 900\r\n\r\n";
    static constexpr int kBodySize = 15;

    // Starts the thread; false when no thread could be started.
    static bool start(const CString& url);
    // The exchange itself, on the calling thread; the HTTP status, or a
    // negative value when no answer came.
    static int post(const CString& url);
};
