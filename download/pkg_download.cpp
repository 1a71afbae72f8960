/*
 * Downloads one file by looping over byte ranges: each pass opens a new connection, checks the
 * reply against the bytes already held and writes the body at offset received_. setup must come
 * before each run, because run takes received_ and totalKnown_ as it finds them. The transfer
 * works on the caller's thread while cancel may come from another; the two meet in cancelled_ and
 * in connection_, which connectionLock_ guards.
 */
#include "download/pkg_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "download/task_record.h"
#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "platform/files.h"
#include "support/file_utils.h"

PkgDownload::PkgDownload() = default;

PkgDownload::~PkgDownload() {
    std::lock_guard<std::mutex> g(connectionLock_);
    delete connection_;
}

// Since the flag is cleared here and not in run, a cancel made between setup and run still counts,
// while one made before setup is lost.
void PkgDownload::setup(const CString& url, const CString& referrer, const CString& path) {
    cancelled_.store(false);
    url_ = url;
    referrer_ = referrer;
    path_ = path;
    total_ = kDefaultTotal;
    totalKnown_ = false;
    received_ = 0;
    errorText_.Empty();
    std::lock_guard<std::mutex> g(connectionLock_);
    delete connection_;
    connection_ = nullptr;
}

bool PkgDownload::reportProgress() {
    // The product is computed in 64 bits. With 306177 of 1000000 bytes, 30617700 / 1000000 gives
    // 30.
    int percent = total_ > 0 ? int(received_ * 100 / total_) : 0;
    return onPercent(percent);
}

void PkgDownload::abortTransfer() {
    std::lock_guard<std::mutex> g(connectionLock_);
    if (connection_) connection_->cancel();
}

void PkgDownload::cancel() {
    // The flag must be set before the abort. run stores its new connection first and tests the
    // flag afterwards, so a cancel at that moment either reaches the connection or is seen by the
    // test.
    cancelled_.store(true);
    abortTransfer();
}

bool PkgDownload::fail(const CString& text) {
    errorText_ = text;
    onFailed();
    return false;
}

bool PkgDownload::run() {
    std::string native = platform::nativePath(path_);
    if (fileExists(path_)) fileRemove(path_);
    int fd = native.empty() ? -1 : ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(CString(u"crate file error"));
    // A cancelled download leaves no part of the package behind (this goes
    // after the file is closed below).
    struct RemoveIfCancelled {
        PkgDownload* self;
        ~RemoveIfCancelled() {
            if (self->cancelled_.load()) fileRemove(self->path_);
        }
    } removeIfCancelled{this};
    // Locals are destroyed in reverse order, so this one has to be declared after
    // removeIfCancelled for the close to come first.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (cancelled_.load()) return true;
    for (;;) {
        if (totalKnown_ && received_ >= total_)
            return received_ == total_ || fail(CString(u"The package is longer than announced."));
        // Both range ends are inclusive: the first request is 0-306176 and the next starts at
        // 306177. With a known total of 400000 that second one is cut to 306177-399999.
        int64_t last = received_ + kSlice;
        if (totalKnown_) last = std::min(last, total_ - 1);
        MHttpRequestInfo request;
        MHttpResponseInfo response;
        request.url = url_;
        request.referer = referrer_;
        request.add(CString::formatted(u"Range: bytes=%lld-%lld", (long long)received_, (long long)last));
        MHttpConnection* c = newWinInetConnection();
        {
            // The old connection is deleted under the lock, so abortTransfer cannot call into a
            // deleted object.
            std::lock_guard<std::mutex> g(connectionLock_);
            delete connection_;
            connection_ = c;
        }
        if (cancelled_.load()) return true;
        // A server error is an answer even when the transport gave up on it.
        if (!c || (!c->send(nullptr, &request, &response, nullptr) && response.status < 100)) {
            if (cancelled_.load()) return true;
            return fail(CString::formatted(u"Failure to connect the network, url =% s", url_.GetString()));
        }
        const int64_t before = received_;
        if (response.status == 200) {
            if (response.contentLength < 0) return fail(CString(u"The package length is unknown."));
            if (received_ > 0) {
                // The whole file again: start the file over.
                if (::ftruncate(fd, 0) != 0) return fail(CString(u"crate file error"));
                received_ = 0;
            }
            total_ = response.contentLength;
        } else if (response.status == 206) {
            ContentRange cr;
            if (response.contentRange.IsEmpty() || !parseContentRangeStrict(response.contentRange.view(), cr) ||
                cr.unsatisfied || cr.total < 0) {
                onFailed();
                return false;
            }
            // Only the start and the total must match. A server may send a shorter slice than
            // requested, because the next pass continues from received_.
            if (cr.first != received_ || (totalKnown_ && cr.total != total_))
                return fail(CString(u"The server sent another range than the one asked for."));
            total_ = cr.total;
        } else {
            return fail(CString::formatted(u"Download and install packages failed (code =% d)", response.status));
        }
        // Tested before the body is written; a total of exactly 2147483647 still passes.
        if (total_ > MDownloadTaskLimits::kMaxFileSize)
            return fail(CString(u"The package is 2 GB or larger; downloads of that size are not supported."));
        totalKnown_ = true;
        uint8_t buf[kReadSize];
        while (!cancelled_.load()) {
            int n = c->read(buf, kReadSize);
            if (n < 1) break;
            // Bytes beyond the announced total are dropped: once received_ equals total_, n
            // becomes 0 and the loop ends.
            n = int(std::min<int64_t>(n, total_ - received_));
            if (n <= 0) break;
            // Writing at an explicit offset keeps the file in step with received_, also after a
            // restart from 0. A partial write counts as failure.
            if (::pwrite(fd, buf, size_t(n), off_t(received_)) != n)
                return fail(CString(u"Lack of space, may not be able to continue to download!"));
            received_ += n;
            if (!reportProgress()) abortTransfer();
        }
        if (cancelled_.load()) return true;
        if (received_ >= total_) return true;
        if (received_ == before) return fail(CString(u"The package download stopped making progress."));
        // Only a 206 goes round again for the rest.
        if (response.status == 200) return fail(CString(u"The package ended before its announced length."));
    }
}
