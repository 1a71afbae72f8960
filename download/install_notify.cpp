/*
 * Sends one fixed body to a URL and reads off the answer, either on the calling thread or on a
 * detached one that drops the result.
 */
#include "download/install_notify.h"

#include <memory>

#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "platform/thread.h"
#include "support/records.h"

int MNotifyThread::post(const CString& url) {
    std::unique_ptr<MHttpConnection> c(newWinInetConnection());
    if (!c || url.IsEmpty()) return -1;
    MHttpRequestInfo request;
    MHttpResponseInfo response;
    request.url = url;
    request.bareHeaders = true;  // the report is the body alone
    ByteBuffer body(kBody, kBodySize);
    if (!c->send(nullptr, &request, &response, &body)) return response.status < 0 ? response.status : -1;
    uint8_t sink[1024];
    // Drains the answer, at most 64 reads of up to 1024 bytes (64 KB), so an endless body cannot
    // hold the thread.
    for (int i = 0; i < 64 && c->read(sink, sizeof sink) > 0; ++i) {
    }
    return response.status;
}

bool MNotifyThread::start(const CString& url) {
    if (url.IsEmpty()) return false;
    platform::Thread thread;
    // The lambda copies url, because the caller's string may be gone before the thread runs.
    if (!thread.start([url] { post(url); })) return false;
    thread.detach();  // nothing waits for it
    return true;
}
