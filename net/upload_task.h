// MUploadTask: the files of a form submission sent to the service's upload
// server as a numbered series of chunks, each its own HTTP POST of about
// 10 KB, by 2 to 6 sender threads at once; the chunk that ends the upload
// (end=1) goes last, after every sender has finished.
//
// A chunk's body: on the first chunk an opening boundary line; before each
// file a header naming it (its base name only, never the local folders);
// the file's bytes; after each file a boundary line. Files run on across
// chunks. A chunk is acknowledged by status 200 with "upload_rst: 0". A
// chunk that could not be sent at all (no connection, nothing written) is
// tried again on a new connection, up to 10 attempts in all; once any of
// its bytes went out it is never sent a second time: a refusal, a dropped
// connection or a silent server then fails the upload.
//
// The upload fails, and the end chunk is then never sent, when a chunk was
// never acknowledged or a file changed size or could not be read while it
// was being sent: the server would otherwise report a file with a hole as
// complete. Sizes and progress are 64-bit. The waiting thread wakes when
// its senders end, or at once when the caller gives up (setDone, which also
// stops the exchanges in flight).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/files.h"
#include "support/name_value.h"

class MHttpConnection;

// Progress of an upload: a percentage and a text ("Uploading 3K-10K").
class MUploadListener {
public:
    virtual ~MUploadListener() = default;
    virtual void onUploadPercent(int percent) = 0;
    virtual void onUploadText(const CString& text) = 0;
};

class MUploadTask {
public:
    static constexpr int kAttempts = 10;
    static constexpr int kPiece = 512;
    static constexpr const char* kBoundary = "-----Ajzlizbchdz";

    // serialNumber: the client's DSN; server: "host,port,path".
    MUploadTask(const CString& serialNumber, const CString& server, MUploadListener* listener = nullptr);
    ~MUploadTask();

    // (form field name, file path) pairs, in order.
    void setFiles(const NameValueList& files);
    // Sizes the files; false with the message set when one cannot be opened
    // or the server text names no host.
    bool checkServer();
    // The whole upload on the calling thread; true when the end chunk was
    // acknowledged (or the caller gave up meanwhile).
    bool start();
    // The next chunk for a sender: false when there is none for it (the end
    // chunk is kept back for start()).
    bool nextRequest(std::string& url, std::string& body);
    bool isDone() const { return done_.load(); }
    // The caller gives up: senders stop and exchanges in flight are cut.
    void setDone();
    CString getName() const;
    // For each file i: (field name, displayUrl(i)).
    void listEntries(NameValueList& out) const;
    CString displayUrl(int i) const;

    // The number of senders for a total size.
    static int senderCount(int64_t totalSize);
    // The name a file is sent under: after the last '/' or '\'.
    static CString baseName(const CString& path);
    const CString& session() const { return session_; }
    int64_t totalSize() const;

private:
    // One chunk exchange: acknowledged, failed before any of it went out
    // (it may be tried again), or failed after (it is not sent again).
    enum class Sent { kAcknowledged, kNotSent, kFailedAfterSending };
    Sent sendChunk(const std::string& url, const std::string& body);
    bool sendWithRetries(const std::string& url, const std::string& body);
    void senderLoop();
    void fail(const CString& message);
    void appendFileHeader(std::string& body, const CString& path);

    mutable std::mutex lock_;
    std::atomic<bool> done_{false};
    MUploadListener* listener_;
    CString message_;
    std::vector<CString> paths_;
    std::vector<int64_t> sizes_;
    NameValueList files_;
    CString serial_, session_, host_, path_;
    int port_ = 80;
    int sequence_ = 0;
    platform::File file_;
    int fileIndex_ = 0;
    int64_t fileRead_ = 0;  // bytes read of the open file
    std::string finalUrl_, finalBody_;
    bool haveFinal_ = false;
    bool failed_ = false;  // a chunk was dropped or a file misread
    int64_t bytesSent_ = 0;

    std::mutex liveLock_;  // exchanges in flight, cut by setDone
    std::set<MHttpConnection*> live_;
    std::condition_variable sendersCv_;
    int sendersLeft_ = 0;
};
