// Fetches one file synchronously on the calling thread, in ranged slices of
// at most 306177 bytes over libcurl, each slice on a fresh connection,
// reporting progress through overridable hooks. Used for packages, not by
// the download manager.
//
// Success only when the file holds exactly the announced length (the
// Content-Length of a 200, the total of a 206's Content-Range); a body cut
// short, a slice that adds no byte, a range other than the one asked for and
// a file of 2 GB or more all fail with a text in errorText.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/cstring.h"

class MHttpConnection;

class PkgDownload {
public:
    static constexpr int64_t kDefaultTotal = 104857600;
    static constexpr int64_t kSlice = 306176;
    static constexpr int kReadSize = 4096;

    PkgDownload();
    virtual ~PkgDownload();

    void setup(const CString& url, const CString& referrer, const CString& path);
    bool run();
    // From another thread: stops the transfer; run() then answers true
    // with what it has (as the caller asked to stop).
    void cancel();

    // Percent of the announced total (0 when it is 0).
    bool reportProgress();
    virtual bool onPercent(int percent) {
        (void)percent;
        return true;
    }
    virtual void onFailed() {}
    virtual void abortTransfer();

    int64_t total() const { return total_; }
    int64_t received() const { return received_; }
    const CString& errorText() const { return errorText_; }

private:
    bool fail(const CString& text);

    std::mutex connectionLock_;
    MHttpConnection* connection_ = nullptr;
    int64_t total_ = kDefaultTotal;
    int64_t received_ = 0;
    bool totalKnown_ = false;
    CString url_, referrer_, path_, errorText_;
    std::atomic<bool> cancelled_{false};
};
