// One download: a URL fetched into one file by up to `dtt` connections, each
// filling one byte range (segment) at a time.
//
// The task owns its segments, the open file and one 30 KB write buffer per
// connection; its record "DT<n>" is saved after every 31 reads and at every
// state change, with each segment's pos at the last byte actually written
// (bytes still in a buffer do not count), so after a crash the task resumes
// where its written bytes end.
//
// Every call from the connections takes the task's lock. No call to the
// shell is made under it: what the task has to announce goes into an
// outbox that the manager delivers after every lock is released.
//
// Sound rules beyond the stored format:
// - a 206 is accepted only when its range starts at the requested byte,
//   ends within the requested range and states the known total; a 200 to a
//   task of known size, or to one with bytes already written, is refused;
// - the file's version (ETag, Last-Modified) is kept with the task and sent
//   back with every range (If-Range); an answer of another version (or
//   another total) stops the task in Error, asking for a restart: bytes of
//   two versions are never joined into one file;
// - a task that ends in Error says why (the last failure its connections
//   saw: no answer, refused, stalled, cut short, ranges not served);
// - a file of 2 GB or more is refused with a message;
// - the path never changes once a byte was written, and the attachment
//   name of a response is reduced to one plain file-name component;
// - until the task is Done its bytes are kept beside the target under the
//   target's name followed by ".part", so no broken file ever carries the
//   real name; the finished file is moved to the target (to its first free
//   numbered variant when another file took the name meanwhile). The record
//   stores the target only: the partial name follows from it;
// - every write is checked: on ENOSPC, EDQUOT or EFBIG the segments go back
//   to the last byte written, the task stops in Error and the message
//   "Lack of space, may not be able to continue to download!" is posted;
// - Done only when every segment is complete (or an unknown-length body
//   ended cleanly), an empty body included;
// - a body whose length the transport does not hold it to (gzip-encoded,
//   or sent without one) is bounded: an encoded one may unpack to at most
//   kMaxExpansion times the length announced for it, and none may leave
//   less than kSpaceReserve bytes free where the file goes. Past a bound
//   the task stops in Error with a message and its bytes are removed: such
//   a body cannot be resumed, and what a bomb wrote is not kept. A packed
//   body sent without a length is held to kMaxExpansion times the packed
//   bytes received so far (never less than kPackedFloor of them).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/task_record.h"
#include "platform/cstring.h"

class IDataStore;
class MDownloadManager;
class MHttpFetch;
class MHttpResponseInfo;
struct DownloadAnswer;

// Something the manager delivers to the shell once no lock is held.
struct DownloadNotice {
    enum Kind { Command, ChainCommand, OpenUrl, Message, InstallNotify } kind = Command;
    int command = 0;
    intptr_t argument = 0;
    CString text;
};
using DownloadOutbox = std::vector<DownloadNotice>;

class MDownloadTask : public std::enable_shared_from_this<MDownloadTask> {
public:
    static constexpr int kBufferSize = 30720;
    static constexpr int kSaveEvery = 31;
    static constexpr int64_t kMaxFileSize = int64_t(INT32_MAX);  // 2 GB - 1
    static constexpr const char16_t* kLackOfSpace = u"Lack of space, may not be able to continue to download!";
    static constexpr const char16_t* kTooLarge =
        u"The file is 2 GB or larger; downloads of that size are not supported.";
    static constexpr const char16_t* kChanged =
        u"The file changed on the server. Restart downloads the new file from the start.";
    static constexpr const char16_t* kNoRanges =
        u"The server does not resume downloads. Restart downloads the file again from the start.";
    static constexpr const char16_t* kStalled = u"The download stalled: the server stopped sending.";
    static constexpr const char16_t* kCutShort = u"The server ended the file before it was complete.";
    static constexpr const char16_t* kUnreachable = u"The server could not be reached or did not answer.";
    static constexpr const char16_t* kIncomplete = u"The download did not complete.";
    static constexpr const char16_t* kWrongRange = u"The server sent another part of the file than was asked for.";
    static constexpr const char16_t* kAnswerTooLarge =
        u"The server's answer was too large, so the file was not downloaded.";
    // Why a connection gave up, kept until the task ends.
    enum Failure {
        kFailNone,
        kFailUnreachable,
        kFailRefused,
        kFailStalled,
        kFailCutShort,
        kFailNoRanges,
        kFailWrongRange
    };
    // gzip packs ordinary files a few times, text some ten times; a body
    // that unpacks a hundred times over is built to fill the disk.
    static constexpr int64_t kMaxExpansion = 100;
    // A packed body's first bytes may unpack far before the rest is in: up
    // to this many count as received whatever came.
    static constexpr int64_t kPackedFloor = 4096;
    static constexpr int64_t kSpaceReserve = 32 * 1024 * 1024;
    static constexpr const char16_t* kExpandsTooFar =
        u"The file unpacks to far more than the server announced; the download was stopped and removed.";
    // Where the free space of the download folder comes from; tests replace it.
    using FreeSpaceSource = int64_t (*)(const CString& folder);
    static void setFreeSpaceSource(FreeSpaceSource source);

    enum Kind { kPlain = 0, kJad = 1, kJar = 3, kOmaDescriptor = 4, kOmaDrm = 5 };
    enum HeaderAnswer { kRefuse = 0, kAccept = 1, kComplete = 2, kFatal = 3 };

    MDownloadTask(MDownloadManager* manager, IDataStore* store, uint32_t id);
    ~MDownloadTask();

    uint32_t id() const { return id_; }
    // New task: its key and fields, saved at once; false when the record
    // could not be stored.
    bool init(const CString& key, const CString& url, const CString& referrer, const CString& path, bool nameFixed);
    // A stored task; false when the record is missing or has no URL. Wait
    // and Run come back Paused.
    bool loadByKey(const CString& key);

    CString key() const;
    int state() const;
    void setState(int state);
    CString url() const;
    CString referrer() const;
    CString path() const;
    // Where the bytes are kept until the task is Done.
    static constexpr const char16_t* kPartSuffix = u".part";
    static CString partPathOf(const CString& path) { return path + kPartSuffix; }
    CString partPath() const;
    // Received bytes are on disk to resume from (under the partial name, or
    // under the target's as earlier versions kept them).
    bool partialFileExists() const;
    CString notifyUrl() const;
    void setNotifyUrl(const CString& url);
    // A new address for the task (an OMA descriptor's object); stored.
    void setUrl(const CString& url);
    int kind() const;
    bool sizeKnown() const;
    bool isUnopened() const;
    void setUnopened(bool unopened);
    CString errorText() const;
    // Why the server's certificate was refused, in a few words for the
    // download list ("Certificate refused: expired"); empty when it was not.
    CString certificateError() const;
    std::vector<DownloadSegment> segments() const;
    int64_t downloadedBytes() const;
    // The file's length when known, else -1.
    int64_t totalSize() const;
    int connectionCount() const;
    // Bytes a second over the last seconds of the run; it falls while
    // nothing arrives, and is 0 once nothing came for kStallMs.
    static constexpr uint32_t kStallMs = 8000;
    int64_t speed() const;
    // Milliseconds spent receiving since the last start.
    uint32_t activeMs() const;
    // Bytes received since the last start.
    int64_t runBytes() const;
    // The time left at a smoothed speed, however slow, rounded up to whole
    // milliseconds; 0 when the size is not known, -1 while no speed was
    // measured yet in this run (or it has fallen to nothing). Each call
    // moves the smoothing.
    int64_t remainingMs();
    // The smoothing step: the first measured speed is taken as it is, later
    // ones weigh a fifth, rounded to the nearest byte so a steady slow pace
    // (1 byte a second) keeps its value instead of sinking to 0.
    static int64_t smoothedSpeed(int64_t previous, int64_t speed);
    // Bytes left at a speed, in ms, rounded up (a byte left is never 0 ms).
    static int64_t remainingMsAt(int64_t bytesLeft, int64_t bytesPerSecond);
    // For a progress map in blocks of `unit` bytes: 2 when block `index` is
    // received, 1 when partly, 0 when not; false past the file's end.
    bool blockState(int& out, int64_t index, int64_t unit) const;
    // A second text for the pages (a descriptor's); never stored.
    CString extraText() const;
    void setExtraText(const CString& text);
    // Gives the file a new name in its folder. The name must be one plain
    // file-name component; a name another file or task has is refused, and
    // an existing file is never replaced. On refusal the message is added
    // to `out` and the path stays.
    static constexpr const char16_t* kRenameFailed =
        u"Change the name of error, the existence of the same name files directory!";
    bool rename(const CString& newName, DownloadOutbox& out);

    // Starts the connections (UI side; the manager calls it).
    void start(DownloadOutbox& out);
    // Stops and waits for every connection, then Paused (unless Done).
    void pause();
    // Pause, drop the segments, Wait.
    void restart();
    void save();
    void removeRecord();
    // The manager is going away (or let the task go): no later call reaches
    // it. A last connection that already counted itself in with the manager
    // still reports its end, which the manager waits for.
    void detachManager();

    // The answer of the link that started the download, still unread: the
    // first connection reads the file from it instead of asking again. It
    // goes when the task does not start at once, pauses or restarts.
    void setFirstAnswer(std::shared_ptr<DownloadAnswer> answer);
    void dropFirstAnswer();

    // --- for the connections ----------------------------------------------
    // The first unfinished free segment (now held), or -1. While another
    // connection reads the whole file from the front, the last one, so
    // that connection can go on with the segments after its own.
    int takeFreeSegment(const MHttpFetch* fetch = nullptr);
    // The first answer, once, for segment 0 of a task that has nothing yet.
    std::shared_ptr<DownloadAnswer> takeFirstAnswer(const MHttpFetch* fetch, int segment);
    // The untouched free segment that begins at pos (now held), for the
    // connection reading the whole file, which is there; -1 when there is
    // none (that connection then stops reading the file whole).
    int takeSegmentAt(const MHttpFetch* fetch, int64_t pos);
    // The connection no longer reads the whole file.
    void endWholeRead(const MHttpFetch* fetch);
    void releaseSegment(int index);
    bool segmentAt(int index, DownloadSegment& out) const;
    // wholeFile: the response is the first answer, the file from byte 0,
    // not an answer to a range request.
    // rangeAsked: the request carried a Range.
    HeaderAnswer onHeader(int segment, const MHttpResponseInfo& response, int64_t requestPos, int64_t requestEnd,
                          bool wholeFile = false, bool rangeAsked = false);
    // The If-Range value for the next range: the stored strong ETag, else
    // the Last-Modified; empty when the server named no version.
    CString ifRange() const;
    // A connection's failure; the last one tells why when the task ends in
    // Error. status: the HTTP status of a refusal.
    void noteFailure(Failure why, int status = 0);
    // 1 stored, 0 failed (the attempt counts), -1 fatal (stop the connection).
    // packed: the packed bytes the transport took in for them so far, -1
    // when the body is not packed.
    int onData(MHttpFetch* fetch, const uint8_t* bytes, int n, int segment, int64_t position, int64_t packed = -1);
    // The bytes just stored are received: advances pos, saves now and then.
    void onProgress(int segment, int n);
    // An unknown-length body ended without a fault.
    void onStreamEnd(int segment);
    // The connection's thread is ending.
    void onFinish(MHttpFetch* fetch);
    // Whether a connection should give up at once (stopping, or a fatal error).
    bool halted() const;
    // The server's certificate was refused: it will be refused again, so
    // the task stops in Error with the reason.
    void onCertificateRefused(const CString& text);
    // The answer's head was past the transport's caps: asked again, the
    // server sends the same, so the task stops in Error and says so.
    void onAnswerTooLarge();

private:
    struct WriteBuffer {
        MHttpFetch* owner = nullptr;
        int64_t offset = 0;  // file offset of data[0]
        int64_t next = 0;    // position that continues the buffer
        int used = 0;
        std::unique_ptr<uint8_t[]> data;
    };

    TaskRecord recordLocked() const;
    bool saveLocked();
    bool openConnectionsLocked(int count);
    bool addConnectionLocked();
    bool openFileLocked(int& err);
    bool flushLocked(WriteBuffer& b);
    void rollBackLocked(int64_t firstUnwritten, int64_t bufferEnd);
    void failLocked(const CString& text, bool post);
    void closeFileLocked();
    bool completeLocked() const;
    int64_t downloadedLocked() const;
    int64_t totalLocked() const;
    void takeAttachmentNameLocked(const MHttpResponseInfo& response);
    void classifyMimeLocked(const CString& contentType);
    void resetSpeedLocked();
    // The response names another version than the bytes on disk.
    bool otherVersionLocked(const MHttpResponseInfo& response) const;
    void takeVersionLocked(const MHttpResponseInfo& response);
    CString failureTextLocked() const;
    int64_t speedLocked(uint32_t now) const;
    // The finished file goes from its partial name to the target.
    bool moveIntoPlaceLocked();
    // Cuts the file after segment 0 into segments up to byte `last`.
    void splitLocked(int32_t last);
    // The bounds of a body of unknown length (packedLength: its announced
    // length, -1 when none).
    void boundGrowthLocked(bool encoded, int64_t packedLength);

    MDownloadManager* manager_;  // under lock_; null once detached
    IDataStore* store_;
    const uint32_t id_;
    mutable std::recursive_mutex lock_;
    CString key_, url_, referrer_, path_, notifyUrl_, errorText_, extraText_;
    CString certificateError_;
    CString etag_, lastModified_;  // the version the bytes on disk belong to
    Failure failure_ = kFailNone;
    int failureStatus_ = 0;
    bool sizeKnown_ = false;
    bool nameFixed_ = false;
    bool streamEnded_ = false;
    bool pausing_ = false;
    bool halted_ = false;  // fatal error: every connection ends
    bool postMessage_ = false;
    int64_t expansionLimit_ = -1;  // bytes an encoded body may unpack to; -1: none
    bool boundByPacked_ = false;   // an encoded body without a length: bound by what came
    int64_t spaceLimit_ = -1;      // bytes the free space allows; -1: not known
    bool dropPartial_ = false;     // stopped at a bound: the bytes go at the end
    int kind_ = kPlain;
    int state_ = kDownloadWait;
    int unopened_ = 0;
    int saveCounter_ = 0;
    int segmentSize_ = 307200;
    std::vector<DownloadSegment> segments_;
    std::vector<std::shared_ptr<MHttpFetch>> connections_;
    std::vector<WriteBuffer> buffers_;
    std::shared_ptr<DownloadAnswer> firstAnswer_;
    const MHttpFetch* wholeReader_ = nullptr;  // the connection reading the file from its front
    int fd_ = -1;
    uint32_t windowStart_ = 0, lastTick_ = 0;
    uint32_t activeMs_ = 0;
    int64_t windowBytes_ = 0, runBytes_ = 0, speed_ = 0, smoothedSpeed_ = 0;
};
