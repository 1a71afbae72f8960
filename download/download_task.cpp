/*
 * Runs one download over one or more connections that share a segment list, a file descriptor and
 * write buffers, all under one recursive lock. A connection takes a segment, passes its response
 * header to onHeader and its bytes to onData, has the segment's position moved by onProgress, and
 * leaves through onFinish, where the last one out settles the final state. Bytes go to a partial
 * file, which gets its real name once the segments are complete. Methods ending in Locked expect
 * the lock to be held, and notices are collected in an outbox for delivery outside it.
 */
#include "download/download_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "download/download_manager.h"
#include "download/download_settings.h"
#include "download/http_fetch.h"
#include "net/download_record.h"
#include "net/http_request_info.h"
#include "platform/clock.h"
#include "platform/command_ids.h"
#include "platform/files.h"
#include "support/file_utils.h"
#include "support/reg_data_store.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A used-up quota and the file size limit are reported to the user in the same way as a full disk.
bool isSpaceError(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

CString headerOf(const MHttpResponseInfo& response, std::u16string_view name) {
    CString value;
    response.get(name, value);
    value.Trim();
    return value;
}

// Atomic because boundGrowthLocked loads it while another thread may be replacing it. A null
// source passed to the setter puts the platform's own query back.
std::atomic<MDownloadTask::FreeSpaceSource> g_freeSpace{&platform::freeDiskSpace};

}  // namespace

void MDownloadTask::setFreeSpaceSource(FreeSpaceSource source) {
    g_freeSpace.store(source ? source : &platform::freeDiskSpace);
}

// The segment size is read once per task object, so a settings change does not alter how a running
// task cuts its file.
MDownloadTask::MDownloadTask(MDownloadManager* manager, IDataStore* store, uint32_t id)
    : manager_(manager), store_(store), id_(id) {
    segmentSize_ = IDownloadSettingsSource::current().segmentSize();
}

MDownloadTask::~MDownloadTask() {
    if (fd_ >= 0) ::close(fd_);
}

// The result tells whether the record reached the store. Without a store or with an empty key it
// is false, although the fields are set all the same.
bool MDownloadTask::init(const CString& key, const CString& url, const CString& referrer, const CString& path,
                         bool nameFixed) {
    Guard g(lock_);
    key_ = key;
    url_ = url;
    referrer_ = referrer;
    path_ = path;
    nameFixed_ = nameFixed;
    sizeKnown_ = false;
    state_ = kDownloadWait;
    return saveLocked();
}

// The key is kept even when loading fails, so removeRecord can still delete a record that does not
// decode.
bool MDownloadTask::loadByKey(const CString& key) {
    Guard g(lock_);
    key_ = key;
    saveCounter_ = 0;
    if (!store_) return false;
    int n = store_->size(key);
    if (n <= 0) return false;
    std::string bytes(size_t(n), '\0');
    if (!store_->read(key, bytes.data(), n)) return false;
    TaskRecord r;
    if (!decodeTaskRecord(reinterpret_cast<const uint8_t*>(bytes.data()), n, r)) return false;
    url_ = r.url;
    referrer_ = r.referrer;
    path_ = r.path;
    sizeKnown_ = r.sizeKnown;
    state_ = r.state;
    notifyUrl_ = r.notifyUrl;
    unopened_ = r.unopened;
    segments_ = std::move(r.segments);
    etag_ = r.etag;
    lastModified_ = r.lastModified;
    if (state_ == kDownloadError) errorText_ = r.errorText;
    // No connection survives a restart of the program, so a task stored as running or waiting
    // comes back as paused. Done and Error stay as they were stored.
    if (state_ != kDownloadDone && state_ != kDownloadError) state_ = kDownloadPaused;
    // Bytes on disk keep their name.
    if (downloadedLocked() > 0) nameFixed_ = true;
    return true;
}

CString MDownloadTask::key() const {
    Guard g(lock_);
    return key_;
}
int MDownloadTask::state() const {
    Guard g(lock_);
    return state_;
}
void MDownloadTask::setState(int s) {
    Guard g(lock_);
    state_ = s;
}
CString MDownloadTask::url() const {
    Guard g(lock_);
    return url_;
}
CString MDownloadTask::referrer() const {
    Guard g(lock_);
    return referrer_;
}
CString MDownloadTask::path() const {
    Guard g(lock_);
    return path_;
}
CString MDownloadTask::partPath() const {
    Guard g(lock_);
    return partPathOf(path_);
}
bool MDownloadTask::partialFileExists() const {
    // The path is copied first, so the file system is asked without the task's lock being held.
    const CString target = path();
    return fileExists(partPathOf(target)) || fileExists(target);
}
CString MDownloadTask::notifyUrl() const {
    Guard g(lock_);
    return notifyUrl_;
}
void MDownloadTask::setNotifyUrl(const CString& u) {
    Guard g(lock_);
    notifyUrl_ = u;
}
void MDownloadTask::setUrl(const CString& u) {
    Guard g(lock_);
    url_ = u;
    saveLocked();
}
int MDownloadTask::kind() const {
    Guard g(lock_);
    return kind_;
}
bool MDownloadTask::sizeKnown() const {
    Guard g(lock_);
    return sizeKnown_;
}
bool MDownloadTask::isUnopened() const {
    Guard g(lock_);
    return unopened_ != 0;
}
void MDownloadTask::setUnopened(bool u) {
    Guard g(lock_);
    unopened_ = u ? 1 : 0;
    saveLocked();
}
CString MDownloadTask::errorText() const {
    Guard g(lock_);
    return errorText_;
}
CString MDownloadTask::certificateError() const {
    Guard g(lock_);
    return certificateError_;
}

// The text is kept apart from errorText_ because failLocked keeps an earlier error text, while
// recordLocked prefers the certificate text when it stores a failed task.
void MDownloadTask::onCertificateRefused(const CString& text) {
    Guard g(lock_);
    certificateError_ = text;
    failLocked(text, false);
}
void MDownloadTask::onAnswerTooLarge() {
    Guard g(lock_);
    failLocked(CString(kAnswerTooLarge), false);
}
std::vector<DownloadSegment> MDownloadTask::segments() const {
    Guard g(lock_);
    return segments_;
}
int64_t MDownloadTask::downloadedBytes() const {
    Guard g(lock_);
    return downloadedLocked();
}
int64_t MDownloadTask::totalSize() const {
    Guard g(lock_);
    return totalLocked();
}
int MDownloadTask::connectionCount() const {
    Guard g(lock_);
    return int(connections_.size());
}
int64_t MDownloadTask::speed() const {
    Guard g(lock_);
    return speedLocked(platform::tickCount());
}
uint32_t MDownloadTask::activeMs() const {
    Guard g(lock_);
    return activeMs_;
}
int64_t MDownloadTask::runBytes() const {
    Guard g(lock_);
    return runBytes_;
}
CString MDownloadTask::extraText() const {
    Guard g(lock_);
    return extraText_;
}
void MDownloadTask::setExtraText(const CString& t) {
    Guard g(lock_);
    extraText_ = t;
}
// True both after a failure and while pause() is waiting for the connections to end.
bool MDownloadTask::halted() const {
    Guard g(lock_);
    return halted_ || pausing_;
}
// Takes the lock under which onFinish reads the pointer and calls taskFinishing, so the two cannot
// overlap.
void MDownloadTask::detachManager() {
    Guard g(lock_);
    manager_ = nullptr;
}

// A segment's pos is the offset of the next byte to receive, so a segment that starts at 4096 with
// pos 5096 counts 1000 bytes. Bytes still in a write buffer are included.
int64_t MDownloadTask::downloadedLocked() const {
    int64_t d = 0;
    for (const DownloadSegment& s : segments_) d += int64_t(s.pos) - s.start;
    return d;
}

// Returns -1 while the size is unknown. Ends are inclusive and segments_ is in file order, so the
// last end plus 1 is the size: 699999 gives 700000, and the end of -1 that marks an empty file
// gives 0.
int64_t MDownloadTask::totalLocked() const {
    if (segments_.empty()) return -1;
    if (segments_.size() == 1 && !segments_[0].bounded) {
        const DownloadSegment& s = segments_[0];
        if (s.end >= 0) return int64_t(s.end) + 1;
        return state_ == kDownloadDone ? downloadedLocked() : -1;
    }
    if (!sizeKnown_) return -1;
    return int64_t(segments_.back().end) + 1;
}

// A body of unknown length has no end to compare with, so it counts as complete once onStreamEnd
// has been reported and at least one byte has come. In the other cases the segments' own positions
// decide.
bool MDownloadTask::completeLocked() const {
    if (segments_.empty()) return false;
    if (segments_.size() == 1 && !segments_[0].bounded) {
        const DownloadSegment& s = segments_[0];
        if (s.end >= 0) return s.complete();
        return streamEnded_ && s.pos > 0;
    }
    if (!sizeKnown_) return false;
    for (const DownloadSegment& s : segments_)
        if (!s.complete()) return false;
    return true;
}

TaskRecord MDownloadTask::recordLocked() const {
    TaskRecord r;
    r.url = url_;
    r.referrer = referrer_;
    r.path = path_;
    r.sizeKnown = sizeKnown_;
    r.state = state_;
    r.notifyUrl = notifyUrl_;
    r.unopened = unopened_;
    r.segments = segments_;
    r.etag = etag_;
    r.lastModified = lastModified_;
    if (state_ == kDownloadError) r.errorText = certificateError_.IsEmpty() ? errorText_ : certificateError_;
    // Bytes still in a buffer are not on disk: the stored pos stops where
    // the buffer's bytes begin.
    for (const WriteBuffer& b : buffers_) {
        if (b.used <= 0) continue;
        for (DownloadSegment& s : r.segments) {
            // A buffer can run across a segment border when one connection reads the whole file.
            // With segments 0-4095 and 4096-8191 received up to 5000 and a buffer holding
            // 3000-4999, the stored positions are 3000 and 4096: each falls back to the buffer's
            // start, but not below its own segment's start.
            if (s.start < b.next && s.pos > b.offset) s.pos = int32_t(std::max<int64_t>(s.start, b.offset));
        }
    }
    return r;
}

bool MDownloadTask::saveLocked() {
    if (!store_ || key_.IsEmpty()) return false;
    std::string bytes = encodeTaskRecord(recordLocked());
    return store_->write(key_, bytes.data(), int(bytes.size()));
}

void MDownloadTask::save() {
    Guard g(lock_);
    saveLocked();
}

void MDownloadTask::removeRecord() {
    Guard g(lock_);
    if (store_ && !key_.IsEmpty()) store_->remove(key_);
    key_.Empty();  // no later save brings the record back
}

void MDownloadTask::resetSpeedLocked() {
    // The last tick starts here too: the first read after a pause does not
    // count the pause as time spent receiving.
    windowStart_ = lastTick_ = platform::tickCount();
    windowBytes_ = runBytes_ = speed_ = 0;
    smoothedSpeed_ = 0;
    activeMs_ = 0;
}

// Outside a run this is the stored speed_. The tick differences are unsigned, so they stay right
// when the tick counter wraps around.
int64_t MDownloadTask::speedLocked(uint32_t now) const {
    if (state_ != kDownloadRun) return speed_;
    // Nothing for a whole window: the transfer stands still.
    if (now - lastTick_ >= kStallMs) return 0;
    // The window measured up to now, so a pause in the bytes lowers it at
    // once instead of keeping the rate of the last read.
    const uint32_t elapsed = now - windowStart_;
    // In the first second, or at the very tick of the last read, the value onData computed is
    // used, since a shorter window would make the rate jump.
    if (elapsed < 1001 || now == lastTick_) return speed_;
    return windowBytes_ * 1000 / elapsed;
}

// Four parts old value and one part new, rounded: 1000 followed by a measured 500 gives 4502 / 5 =
// 900. A positive average stays positive through a stall, because even 1 followed by 0 gives 6 / 5
// = 1, so remainingMs still has something to divide by.
int64_t MDownloadTask::smoothedSpeed(int64_t previous, int64_t speed) {
    if (previous <= 0) return std::max<int64_t>(0, speed);
    return (previous * 4 + std::max<int64_t>(0, speed) + 2) / 5;
}

int64_t MDownloadTask::remainingMsAt(int64_t bytesLeft, int64_t bytesPerSecond) {
    if (bytesLeft <= 0 || bytesPerSecond <= 0) return 0;
    // Multiplied first: bytes left below the speed are not 0 ms.
    return (bytesLeft * 1000 + bytesPerSecond - 1) / bytesPerSecond;
}

// Each call that has a speed to work with also feeds the average, so the result depends on how
// often it is asked for. 0 stands for an unknown or empty size, or nothing left, and -1 for no
// estimate yet.
int64_t MDownloadTask::remainingMs() {
    Guard g(lock_);
    const int64_t total = totalLocked();
    if (total <= 0) return 0;
    const int64_t speed = speedLocked(platform::tickCount());
    // No speed measured yet in this run: nothing to estimate from.
    if (smoothedSpeed_ <= 0 && speed <= 0) return -1;
    smoothedSpeed_ = smoothedSpeed(smoothedSpeed_, speed);
    if (smoothedSpeed_ <= 0) return -1;
    return remainingMsAt(std::max<int64_t>(0, total - downloadedLocked()), smoothedSpeed_);
}

// Sets out to 0 for nothing, 1 for partly and 2 for fully received, and returns false when no
// segment reaches the block. That includes a body of unknown length, whose end is -1.
bool MDownloadTask::blockState(int& out, int64_t index, int64_t unit) const {
    Guard g(lock_);
    out = 0;
    if (unit <= 0 || index < 0) return false;
    const int64_t first = index * unit, next = first + unit;
    // The segment that holds the block's first byte (ends are inclusive).
    for (const DownloadSegment& s : segments_) {
        if (int64_t(s.end) < first) continue;
        // With unit 1000 and index 2 the block is 2000-2999: pos 2500 gives 1 and pos 3000 gives
        // 2. The complete() test lets a file's short last block count as full, since pos cannot
        // reach next there.
        if (first < int64_t(s.pos)) out = (next <= int64_t(s.pos) || s.complete()) ? 2 : 1;
        return true;
    }
    return false;
}

// Works in three steps: checks the name, claims the target path, then moves the file with the lock
// held. The lock is free during the first two, so the path is compared again before anything is
// moved.
bool MDownloadTask::rename(const CString& newName, DownloadOutbox& out) {
    CString current;
    MDownloadManager* manager;
    {
        Guard g(lock_);
        current = path_;
        manager = manager_;  // the caller is the manager: alive for this call
    }
    // One plain component, as typed: no folder, no path step, nothing a
    // file name cannot hold.
    const bool plain = !newName.IsEmpty() && sanitizeLeafName(newName, CString()) == newName &&
                       sanitizeFileName(newName) == newName && newName.Find(u'/') < 0;
    const CString target = pathDirectoryOf(current) + newName;
    bool ok = plain;
    const bool moves = target != current;
    if (ok && moves) ok = manager ? manager->claimExactPath(target, id_) : !fileExists(target);
    // Remembered so that a failure further down gives back this claim and no other.
    const bool claimed = ok && moves && manager;
    Guard g(lock_);
    if (ok && path_ != current) ok = false;  // renamed meanwhile: the check above no longer holds
    if (ok && target != path_) {
        // A finished file under its name; an unfinished one's bytes under
        // the partial name, which follows the new name.
        if (state_ == kDownloadDone || !fileExists(partPathOf(path_))) {
            // When neither file is on disk the rename still succeeds and changes just the stored
            // path.
            if (fileExists(path_)) ok = fileRename(path_, target);
        } else {
            // The claim covers the target name, so the partial name that goes with it has to be
            // checked separately.
            ok = !fileExists(partPathOf(target)) && fileRename(partPathOf(path_), partPathOf(target));
        }
    }
    if (!ok) {
        if (claimed) manager->releasePath(id_, target);
        out.push_back({DownloadNotice::Message, 0, 0, CString(kRenameFailed)});
        return false;
    }
    // The old name is given up after the file has left it, so no other task can claim it while the
    // bytes are still there.
    if (claimed) manager->releasePath(id_, current);
    path_ = target;
    saveLocked();
    return true;
}

// Clears what the last run left behind, then opens connections by what is known. A known size gets
// the configured number of them. An unknown one gets a single connection, and onHeader opens the
// rest if the answer allows segments.
void MDownloadTask::start(DownloadOutbox& out) {
    Guard g(lock_);
    if (state_ == kDownloadRun || state_ == kDownloadDone) return;
    // These flags make takeFreeSegment and onHeader turn connections away, so they have to be
    // cleared before a connection is opened.
    halted_ = false;
    pausing_ = false;
    errorText_.Empty();
    certificateError_.Empty();
    failure_ = kFailNone;
    failureStatus_ = 0;
    streamEnded_ = false;
    expansionLimit_ = spaceLimit_ = -1;
    boundByPacked_ = false;
    dropPartial_ = false;
    resetSpeedLocked();
    bool opened;
    if (sizeKnown_) {
        opened = openConnectionsLocked(IDownloadSettingsSource::current().connections());
    } else if (downloadedLocked() >= 1) {
        // A partial file of unknown length cannot be resumed: the user is
        // offered a fresh start, and the task does not count as running.
        out.push_back({DownloadNotice::OpenUrl, 0, 0, CString(u"ext:script:redown")});
        state_ = kDownloadPaused;
        return;
    } else {
        opened = addConnectionLocked();
    }
    // One connection is enough to run. The task fails here when the list is empty after the
    // attempt.
    if (!opened && connections_.empty()) {
        state_ = kDownloadError;
        errorText_ = u"No connection could be started.";
    } else {
        state_ = kDownloadRun;
    }
    saveLocked();
    out.push_back({DownloadNotice::Command, cmd::kDownloadStatesChanged, intptr_t(id_), CString()});
}

// count is the total wanted and not the number to add: with 1 connection open and a count of 4,
// three are opened. If one cannot be opened the rest are not tried, and the call still succeeds
// when it added at least one.
bool MDownloadTask::openConnectionsLocked(int count) {
    int before = int(connections_.size());
    for (int i = before; i < count; ++i)
        if (!addConnectionLocked()) return int(connections_.size()) > before;
    return true;
}

// The task must already be owned by a shared_ptr, as shared_from_this needs one. The connection
// then keeps the task alive.
bool MDownloadTask::addConnectionLocked() {
    auto fetch = std::make_shared<MHttpFetch>(shared_from_this());
    // Listed before it is opened, because onFinish ignores a connection it does not find in the
    // list.
    connections_.push_back(fetch);
    if (!fetch->open()) {
        connections_.pop_back();
        return false;
    }
    return true;
}

// Stops the connections, waits for them, writes out what they left in the buffers and stores the
// task as paused. For a task already done or paused it does no more than drop an unused first
// answer.
void MDownloadTask::pause() {
    dropFirstAnswer();
    std::vector<std::shared_ptr<MHttpFetch>> conns;
    {
        Guard g(lock_);
        if (state_ == kDownloadDone || state_ == kDownloadPaused) return;
        // From here on connections get no new segment, and the last one to leave sets Paused
        // instead of Done or Error.
        pausing_ = true;
        conns = connections_;
    }
    // Done without the lock, because the connections need it to deliver their last bytes and to
    // run onFinish. All are told to stop before the first is waited for, so they wind down at the
    // same time.
    for (auto& c : conns) c->stop();
    for (auto& c : conns) c->join(15000);
    Guard g(lock_);
    for (auto& b : buffers_)
        if (b.used > 0) flushLocked(b);
    buffers_.clear();
    closeFileLocked();
    if (state_ != kDownloadDone) state_ = kDownloadPaused;
    pausing_ = false;
    resetSpeedLocked();
    saveLocked();
}

// Pauses first, then forgets segments, size and version, so the next start() begins as for a new
// task. A finished file under path_ is left alone here; if it is still there at the end,
// moveIntoPlaceLocked picks a numbered name.
void MDownloadTask::restart() {
    pause();
    Guard g(lock_);
    if (!connections_.empty()) return;  // a connection did not end: keep its segments alive
    segments_.clear();
    sizeKnown_ = false;
    streamEnded_ = false;
    etag_.Empty();
    lastModified_.Empty();
    state_ = kDownloadWait;
    // Bytes no segment counts any more: the next run starts a new file.
    const CString part = partPathOf(path_);
    if (fileExists(part)) fileRemove(part);
    saveLocked();
}

// Returns the index of a segment now reserved for the caller, or -1 when there is no work for it.
// The first call of a new task creates segment 0, for example 0-307199 with the default size, and
// onHeader cuts the rest once the size is known.
int MDownloadTask::takeFreeSegment(const MHttpFetch* fetch) {
    Guard g(lock_);
    if (halted_ || pausing_) return -1;
    if (segments_.empty()) {
        DownloadSegment s;
        s.end = segmentSize_ - 1;
        segments_.push_back(s);
    }
    // One connection is reading the whole body from the front, so the others take work from the
    // back. That leaves it the longest run of segments before it meets one that is taken.
    if (wholeReader_ && wholeReader_ != fetch) {
        for (size_t i = segments_.size(); i-- > 0;) {
            if (segments_[i].available()) {
                segments_[i].free = 0;
                return int(i);
            }
        }
        return -1;
    }
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (segments_[i].available()) {
            segments_[i].free = 0;
            return int(i);
        }
    }
    // An unknown-length body that was cut cannot be continued.
    return -1;
}

void MDownloadTask::setFirstAnswer(std::shared_ptr<DownloadAnswer> answer) {
    Guard g(lock_);
    firstAnswer_ = std::move(answer);
}

void MDownloadTask::dropFirstAnswer() {
    std::shared_ptr<DownloadAnswer> gone;
    {
        Guard g(lock_);
        gone = std::move(firstAnswer_);
    }
    // Its connection closes here, outside the lock.
}

// Hands out the already open answer at most once, and just for the very start of a file with
// nothing received and no size known. The caller becomes the whole reader, which takeFreeSegment
// and takeSegmentAt go by.
std::shared_ptr<DownloadAnswer> MDownloadTask::takeFirstAnswer(const MHttpFetch* fetch, int segment) {
    Guard g(lock_);
    if (!firstAnswer_ || segment != 0 || sizeKnown_ || downloadedLocked() != 0 || halted_ || pausing_) return nullptr;
    wholeReader_ = fetch;
    return std::move(firstAnswer_);
}

// Lets the whole reader go on into the next segment without a new request. With 307200-byte
// segments it asks for position 307200 after the first one, and gets it if that segment is still
// free and untouched.
int MDownloadTask::takeSegmentAt(const MHttpFetch* fetch, int64_t pos) {
    Guard g(lock_);
    if (wholeReader_ != fetch || halted_ || pausing_) return -1;
    for (size_t i = 0; i < segments_.size(); ++i) {
        DownloadSegment& s = segments_[i];
        if (s.start == pos && s.pos == s.start && s.bounded && s.available()) {
            s.free = 0;
            return int(i);
        }
    }
    // The next segment is taken or there is none, so the role ends and takeFreeSegment goes back
    // to serving from the front.
    wholeReader_ = nullptr;
    return -1;
}

void MDownloadTask::endWholeRead(const MHttpFetch* fetch) {
    Guard g(lock_);
    if (wholeReader_ == fetch) wholeReader_ = nullptr;
}

// Changes just the free mark: pos stays, so the bytes already received still count for whoever
// takes the segment next.
void MDownloadTask::releaseSegment(int index) {
    Guard g(lock_);
    if (index >= 0 && size_t(index) < segments_.size()) segments_[size_t(index)].free = 1;
}

// Hands out a copy, because splitLocked may move the segments in memory as soon as the lock is
// released.
bool MDownloadTask::segmentAt(int index, DownloadSegment& out) const {
    Guard g(lock_);
    if (index < 0 || size_t(index) >= segments_.size()) return false;
    out = segments_[size_t(index)];
    return true;
}

CString MDownloadTask::ifRange() const {
    Guard g(lock_);
    // A weak ETag may not stand in If-Range; a date may.
    if (!etag_.IsEmpty() && !etag_.StartsWith(u"W/")) return etag_;
    return lastModified_;
}

// Only remembers the cause, a later one replacing an earlier one. The task goes on, and onFinish
// turns the cause into text if the task ends in an error without a text of its own.
void MDownloadTask::noteFailure(Failure why, int status) {
    Guard g(lock_);
    failure_ = why;
    failureStatus_ = status;
}

CString MDownloadTask::failureTextLocked() const {
    switch (failure_) {
    case kFailUnreachable: return CString(kUnreachable);
    case kFailRefused: return CString::formatted(u"The server refused the file (HTTP %d).", failureStatus_);
    case kFailStalled: return CString(kStalled);
    case kFailCutShort: return CString(kCutShort);
    case kFailNoRanges: return CString(kNoRanges);
    case kFailWrongRange: return CString(kWrongRange);
    case kFailNone: break;
    }
    return CString(kIncomplete);
}

// If the two sides have no kind of mark in common, say a stored ETag against an answer with just a
// date, the file counts as the same version.
bool MDownloadTask::otherVersionLocked(const MHttpResponseInfo& response) const {
    // The ETag decides when both sides have one, else the date.
    const CString etag = headerOf(response, u"ETag");
    if (!etag.IsEmpty() && !etag_.IsEmpty()) return etag != etag_;
    const CString date = headerOf(response, u"Last-Modified");
    return !date.IsEmpty() && !lastModified_.IsEmpty() && date != lastModified_;
}

// Both marks are replaced even when the answer lacks one, so an ETag and a date from different
// versions are not mixed.
void MDownloadTask::takeVersionLocked(const MHttpResponseInfo& response) {
    etag_ = headerOf(response, u"ETag");
    lastModified_ = headerOf(response, u"Last-Modified");
}

// Halts the whole task: the other connections get -1 from their next onData or takeFreeSegment.
// The first text wins, since errors that follow are often results of the first. With post set,
// onFinish shows the text once the last connection has left.
void MDownloadTask::failLocked(const CString& text, bool post) {
    halted_ = true;
    if (errorText_.IsEmpty()) errorText_ = text;
    if (post) postMessage_ = true;
}

// Matched as a part of the header, so parameters after the type, such as a charset, do not matter.
// Types not listed stay kPlain.
void MDownloadTask::classifyMimeLocked(const CString& type) {
    kind_ = kPlain;
    if (type.Find(u"vnd.sun.j2me.app-descriptor") >= 0)
        kind_ = kJad;
    else if (type.Find(u"application/java-archive") >= 0)
        kind_ = kJar;
    else if (type.Find(u"application/vnd.oma.dd+xml") >= 0)
        kind_ = kOmaDescriptor;
    else if (type.Find(u"application/vnd.oma.drm") >= 0)
        kind_ = kOmaDrm;
}

void MDownloadTask::takeAttachmentNameLocked(const MHttpResponseInfo& response) {
    // The name may change only while nothing is on disk.
    if (nameFixed_ || downloadedLocked() > 0 || fd_ >= 0 || response.contentDisposition.IsEmpty()) return;
    // Set before the name is looked at, so a header without a usable name uses up the single
    // attempt too.
    nameFixed_ = true;
    CString name;
    if (!response.attachmentFileName(name)) return;
    name = sanitizeLeafName(name);
    CString dir = pathDirectoryOf(path_);
    CString candidate = dir + name;
    if (candidate == path_) return;
    if (!manager_) {
        path_ = candidate;
        return;
    }
    // Claimed with our lock held: the manager's path list has a lock of its
    // own that is taken last, never its list lock or another task's.
    const CString claimed = manager_->claimPath(candidate, id_);
    if (claimed.IsEmpty()) return;  // no free variant: the name asked for stays
    if (claimed == path_) return;   // our own name was the free variant
    // The old claim goes after the new one is held, so the task has a claimed path at every
    // moment.
    manager_->releasePath(id_, path_);
    path_ = claimed;
}

// Sets the bounds for a body whose final size is unknown. With a known packed length the limit is
// fixed now; without one, onData compares with the packed bytes received so far. -1 means no
// limit.
void MDownloadTask::boundGrowthLocked(bool encoded, int64_t packedLength) {
    expansionLimit_ = encoded && packedLength > 0 ? packedLength * kMaxExpansion : -1;
    boundByPacked_ = encoded && packedLength < 0;
    const int64_t free = g_freeSpace.load()(pathDirectoryOf(path_));
    // Measured before the body's first byte is written, so onData can compare the file position
    // with it directly. Less free space than the reserve gives 0, which stops the body at its
    // first byte.
    spaceLimit_ = free >= 0 ? std::max<int64_t>(0, free - kSpaceReserve) : -1;
}

// last is the offset of the file's final byte. With 307200-byte segments and last 699999, the
// first segment stays 0-307199, and 307200-614399 and 614400-699999 are added. A file that fits
// the first segment just shortens it.
void MDownloadTask::splitLocked(int32_t last) {
    DownloadSegment& first = segments_[0];
    if (last <= first.end) {
        first.end = last;
        return;
    }
    // Kept in 64 bits, so adding a segment size near the top of the 32-bit range does not overflow
    // and the loop ends.
    int64_t next = int64_t(segments_.back().end) + 1;
    while (next <= last) {
        DownloadSegment s;
        s.start = s.pos = int32_t(next);
        s.end = int32_t(std::min<int64_t>(next + segmentSize_ - 1, last));
        segments_.push_back(s);
        next = int64_t(s.end) + 1;
    }
}

// Decides what an answer means for its segment; the first usable one also fixes the size, the
// segments, the version and perhaps the name. kAccept lets the body be read, and kComplete means
// an empty file. kRefuse turns away this connection alone, while kFatal comes with failLocked and
// ends the whole task.
MDownloadTask::HeaderAnswer MDownloadTask::onHeader(int segment, const MHttpResponseInfo& response, int64_t requestPos,
                                                    int64_t requestEnd, bool wholeFile, bool rangeAsked) {
    Guard g(lock_);
    if (halted_ || pausing_ || segment < 0 || size_t(segment) >= segments_.size()) return kRefuse;
    // This reference is good until the segment list is changed, so the branches that cut or
    // reassign the list do not use it afterwards.
    DownloadSegment& seg = segments_[size_t(segment)];
    const int status = response.status;
    ContentRange cr;
    bool hasRange = !response.contentRange.IsEmpty() && parseContentRangeStrict(response.contentRange.view(), cr);
    const int64_t downloaded = downloadedLocked();
    // A known size counts even with no bytes received, because the segments have been cut to it by
    // then.
    const bool haveBytes = sizeKnown_ || downloaded > 0;
    if ((status == 200 || status == 206) && haveBytes && otherVersionLocked(response)) {
        // Another version of the file: its bytes cannot go on from ours.
        failLocked(kChanged, true);
        return kFatal;
    }

    if (status == 416 && hasRange && cr.unsatisfied && cr.total == 0 && !sizeKnown_ && downloaded == 0) {
        // An empty file: nothing to fetch.
        takeAttachmentNameLocked(response);
        // One segment from 0 to -1 stands for an empty file: totalLocked gives 0 for it.
        segments_.assign(1, DownloadSegment{0, 0, -1, 0, 1});
        sizeKnown_ = true;
        classifyMimeLocked(response.contentType);
        saveLocked();
        return kComplete;
    }
    if (status == 206) {
        // Without a total length the file cannot be cut into segments.
        if (!hasRange || cr.unsatisfied || cr.total < 0) return kRefuse;
        if (cr.total > kMaxFileSize) {
            failLocked(kTooLarge, true);
            return kFatal;
        }
        // Another range than asked for: said if the task ends over it.
        if (cr.first != requestPos || (requestEnd >= 0 && cr.last > requestEnd)) {
            failure_ = kFailWrongRange;
            return kRefuse;
        }
        if (sizeKnown_) {
            if (cr.total != totalLocked()) {
                failLocked(kChanged, true);  // another length: another file
                return kFatal;
            }
            // Bytes past the segment's end would belong to another segment, which another
            // connection may be filling.
            if (cr.last > seg.end) {
                failure_ = kFailWrongRange;
                return kRefuse;
            }
            // A task stored before versions were kept learns it now.
            if (etag_.IsEmpty() && lastModified_.IsEmpty()) takeVersionLocked(response);
        } else {
            // The layout is fixed once, by an answer that starts at byte 0 in segment 0 with
            // nothing received yet.
            if (downloaded > 0 || cr.first != 0 || segment != 0) return kRefuse;
            takeAttachmentNameLocked(response);
            takeVersionLocked(response);
            splitLocked(int32_t(cr.total - 1));
            sizeKnown_ = true;
            if (cr.total == 0) segments_.assign(1, DownloadSegment{0, 0, -1, 0, 1});
            classifyMimeLocked(response.contentType);
            saveLocked();
            // The segments are cut and the size is set first, because the new connections look for
            // their work in that list.
            openConnectionsLocked(IDownloadSettingsSource::current().connections());
            return kAccept;
        }
        classifyMimeLocked(response.contentType);
        return kAccept;
    }
    if (status == 200) {
        if (haveBytes || segment != 0) {
            // The whole file again in answer to a range: the server does not
            // serve ranges (a changed version stopped the task above).
            if (rangeAsked) failure_ = kFailNoRanges;
            return kRefuse;
        }
        const int64_t length = response.contentLength;
        if (length > kMaxFileSize) {
            failLocked(kTooLarge, true);
            return kFatal;
        }
        if (wholeFile && length > 0 && response.rangesBytes && !response.chunked && !response.encoded &&
            !response.gzip) {
            // The whole file from a server that serves ranges: its size is
            // known as from a Content-Range, so the file is cut into
            // segments, resumable, for more connections; this one reads on
            // from the front.
            takeAttachmentNameLocked(response);
            takeVersionLocked(response);
            splitLocked(int32_t(length - 1));
            sizeKnown_ = true;
            classifyMimeLocked(response.contentType);
            saveLocked();
            openConnectionsLocked(IDownloadSettingsSource::current().connections());
            return kAccept;
        }
        takeAttachmentNameLocked(response);
        takeVersionLocked(response);
        // From here the body is one stream in a single segment, read by this connection alone.
        segments_.resize(1);
        DownloadSegment& s = segments_[0];
        s.start = s.pos = 0;
        s.free = 0;
        if (length == 0) {
            s.end = -1;
            s.bounded = 1;
            sizeKnown_ = true;
        } else {
            // An encoded body's length is that of its packed bytes: the
            // file's own is known once the body has ended.
            const bool encoded = response.encoded || response.gzip;
            s.end = length > 0 && !encoded ? int32_t(length - 1) : -1;
            s.bounded = 0;
            // Stays false even with a Content-Length: it stands for a file that can be cut and
            // resumed. The length in s.end still serves for progress and completeness, but start()
            // offers a new download instead of resuming such a partial file.
            sizeKnown_ = false;
            // A body with a known end was already checked against kMaxFileSize, so just the
            // open-ended one gets these bounds.
            if (s.end < 0) boundGrowthLocked(encoded, length);
        }
        classifyMimeLocked(response.contentType);
        saveLocked();
        return length == 0 ? kComplete : kAccept;
    }
    // The status goes into the text, so a 404 can end as "The server refused the file (HTTP 404)."
    failure_ = kFailRefused;
    failureStatus_ = status;
    return kRefuse;
}

// Opens the partial file, creating it only while no bytes are counted. onData therefore has to see
// the first bytes before onProgress counts them: otherwise the file is not taken as fresh, and a
// missing one gives ENOENT instead of being created.
bool MDownloadTask::openFileLocked(int& err) {
    err = 0;
    const CString part = partPathOf(path_);
    std::string native = platform::nativePath(part);
    if (native.empty()) {
        err = EINVAL;
        return false;
    }
    const bool fresh = downloadedLocked() == 0;
    // Nothing received yet: whatever a file of that name held is not ours.
    fd_ = ::open(native.c_str(), O_WRONLY | O_CLOEXEC | (fresh ? O_TRUNC : 0));
    if (fd_ >= 0) return true;
    if (errno != ENOENT) {
        err = errno;
        return false;
    }
    if (!fresh) {
        // Earlier versions kept the partial bytes under the target's name:
        // they move to the partial name and go on from there.
        if (fileExists(path_) && fileRename(path_, part)) {
            fd_ = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ >= 0) return true;
        }
        // The partial file is gone: its bytes cannot be trusted to exist.
        err = ENOENT;
        return false;
    }
    dirCreatePath(pathDirectoryOf(path_));
    // O_EXCL makes this fail if a file of that name has appeared since the first attempt.
    fd_ = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) err = errno;
    return fd_ >= 0;
}

bool MDownloadTask::moveIntoPlaceLocked() {
    const CString part = partPathOf(path_);
    // With no partial file the task counts as finished only if a file already stands under the
    // target name.
    if (!fileExists(part)) return fileExists(path_);
    if (fileRename(part, path_)) return true;
    if (!fileExists(path_)) return false;
    // Another file took the name while the bytes came: the first free
    // numbered variant (claimed with our lock held; the path list's lock is
    // taken last).
    const CString free = manager_ ? manager_->claimPath(path_, id_) : uniqueFileName(path_, false);
    if (free.IsEmpty() || !fileRename(part, free)) {
        // The variant was claimed just now and is not used, so its claim is given back. The task's
        // own path stays claimed.
        if (manager_ && !free.IsEmpty() && free != path_) manager_->releasePath(id_, free);
        return false;
    }
    if (manager_) manager_->releasePath(id_, path_);
    path_ = free;
    return true;
}

void MDownloadTask::closeFileLocked() {
    if (fd_ >= 0) ::close(fd_);
    // Reset, so a later flush stops with EBADF and does not write to a descriptor number that may
    // be in use for something else.
    fd_ = -1;
}

// Takes back progress for bytes that did not reach the disk. If a buffer for 4096-8191 stops after
// 1000 bytes, a segment with pos 7000 goes back to 5096. One that starts inside the lost part goes
// back to its own start, and one from bufferEnd onwards is untouched.
void MDownloadTask::rollBackLocked(int64_t firstUnwritten, int64_t bufferEnd) {
    for (DownloadSegment& s : segments_)
        if (s.start < bufferEnd && s.pos > firstUnwritten) s.pos = int32_t(std::max<int64_t>(s.start, firstUnwritten));
}

// Writes the buffer out and leaves it empty either way. On failure the unwritten rest is dropped,
// the positions are moved back to match, and the task is halted.
bool MDownloadTask::flushLocked(WriteBuffer& b) {
    int64_t done = 0;
    int err = 0;
    while (done < b.used) {
        // pwrite carries its own offset, so buffers of different segments can share one descriptor
        // without a common file position.
        ssize_t w = fd_ >= 0 ? ::pwrite(fd_, b.data.get() + done, size_t(b.used - done), off_t(b.offset + done)) : -1;
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write that takes no bytes and reports no error is treated as a full disk; without
            // this the loop would not end.
            err = fd_ >= 0 ? (w < 0 ? errno : ENOSPC) : EBADF;
            break;
        }
        done += w;
    }
    if (done == b.used) {
        b.offset += b.used;
        b.used = 0;
        return true;
    }
    rollBackLocked(b.offset + done, b.next);
    b.used = 0;
    b.offset = b.next;
    if (isSpaceError(err))
        failLocked(kLackOfSpace, true);
    else
        failLocked(CString::fromUtf8(std::string("Write error: ") + std::strerror(err)), false);
    return false;
}

// Stores the bytes and returns 1, 0 when there is nothing valid to store, or -1 when the
// connection should stop. It does not move the segment's pos; onProgress does that.
int MDownloadTask::onData(MHttpFetch* fetch, const uint8_t* bytes, int n, int segment, int64_t position,
                          int64_t packed) {
    Guard g(lock_);
    // A pause is not checked here, so bytes that arrive while pause() waits are still kept.
    if (halted_) return -1;
    if (n <= 0 || segment < 0 || size_t(segment) >= segments_.size()) return 0;
    // Speed meter.
    uint32_t now = platform::tickCount();
    windowBytes_ += n;
    runBytes_ += n;
    activeMs_ += now - lastTick_;
    lastTick_ = now;
    uint32_t elapsed = now - windowStart_;
    if (elapsed >= 1001) {
        speed_ = windowBytes_ * 1000 / elapsed;
        // A long window would hide changes in speed, so it is cut to its last two seconds. 900000
        // bytes in 9000 ms give 100000 per second, and the window goes on as if 200000 bytes had
        // come in the last 2000 ms.
        if (elapsed > 8000) {
            windowStart_ = now - 2000;
            windowBytes_ = speed_ * 2;
        }
    }
    if (position + n > kMaxFileSize) {
        failLocked(kTooLarge, true);
        dropPartial_ = !sizeKnown_;  // a body of unknown length is not resumed
        return -1;
    }
    // Used when the packed length was not announced. Until kPackedFloor packed bytes have come,
    // the floor counts in their place, so a very compressible beginning does not stop the
    // download.
    const bool pastPacked =
        boundByPacked_ && packed >= 0 && position + n > std::max(packed, kPackedFloor) * kMaxExpansion;
    if ((expansionLimit_ >= 0 && position + n > expansionLimit_) || pastPacked) {
        failLocked(kExpandsTooFar, true);
        dropPartial_ = true;
        return -1;
    }
    if (spaceLimit_ >= 0 && position + n > spaceLimit_) {
        failLocked(kLackOfSpace, true);
        dropPartial_ = true;
        return -1;
    }
    // Opened with the first bytes of a run, so a task refused before that leaves no file behind.
    if (fd_ < 0) {
        int err = 0;
        if (!openFileLocked(err)) {
            if (isSpaceError(err))
                failLocked(kLackOfSpace, true);
            else
                failLocked(CString::fromUtf8(std::string("Cannot open the file: ") + std::strerror(err)), false);
            return -1;
        }
    }
    WriteBuffer* b = nullptr;
    // One buffer for each connection, found by the connection's address.
    for (WriteBuffer& w : buffers_)
        if (w.owner == fetch) b = &w;
    if (!b) {
        buffers_.push_back(WriteBuffer{fetch, position, position, 0, std::make_unique<uint8_t[]>(kBufferSize)});
        b = &buffers_.back();
    }
    // The new bytes do not follow on from the buffered ones. One buffer describes one unbroken
    // stretch, so the old stretch is written out before a new one starts.
    if (b->used > 0 && b->next != position && !flushLocked(*b)) return -1;
    if (b->used == 0 || b->next != position) {
        b->offset = position;
        b->used = 0;
    }
    int off = 0;
    while (off < n) {
        int take = std::min(n - off, kBufferSize - b->used);
        std::memcpy(b->data.get() + b->used, bytes + off, size_t(take));
        b->used += take;
        off += take;
        // Kept current before each flush, because flushLocked hands it to rollBackLocked as the
        // end of the stretch.
        b->next = b->offset + b->used;
        if (b->used == kBufferSize && !flushLocked(*b)) return -1;
    }
    b->next = position + n;
    return 1;
}

// The record is stored on every kSaveEvery-th call, not for each read. After a crash, bytes
// counted since the last save are fetched again.
void MDownloadTask::onProgress(int segment, int n) {
    Guard g(lock_);
    if (segment < 0 || size_t(segment) >= segments_.size()) return;
    segments_[size_t(segment)].pos += n;
    if (++saveCounter_ >= kSaveEvery) {
        saveCounter_ = 0;
        saveLocked();
    }
}

void MDownloadTask::onStreamEnd(int segment) {
    Guard g(lock_);
    // Only a single open-ended segment needs this mark. The end of a bounded segment's stream says
    // nothing about the whole file.
    if (segment == 0 && segments_.size() == 1 && !segments_[0].bounded) streamEnded_ = true;
}

// Every connection writes out its own buffer and leaves the list; the last one also closes the
// file, moves or removes it, sets the state and hands the notices to the manager.
void MDownloadTask::onFinish(MHttpFetch* fetch) {
    // Keeps the task alive to the end of this call, even if the list entry erased below held the
    // last other reference to it.
    std::shared_ptr<MDownloadTask> self = shared_from_this();
    DownloadOutbox out;
    // Counted in with the manager under the task's lock, so a manager that
    // is going away either detached us first (and hears nothing) or waits
    // for taskFinished below.
    MDownloadManager* manager = nullptr;
    {
        Guard g(lock_);
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&](const std::shared_ptr<MHttpFetch>& c) { return c.get() == fetch; });
        if (it == connections_.end()) return;
        connections_.erase(it);
        // Its buffer goes out now: a later connection may reuse the address.
        for (auto b = buffers_.begin(); b != buffers_.end(); ++b) {
            if (b->owner != fetch) continue;
            if (b->used > 0) flushLocked(*b);
            buffers_.erase(b);
            break;
        }
        if (!connections_.empty()) return;
        manager = manager_;
        if (manager) manager->taskFinishing();
        for (auto& b : buffers_)
            if (b.used > 0) flushLocked(b);
        buffers_.clear();
        if (completeLocked() && fd_ < 0 && !halted_) {
            // An empty file still gets its file.
            int err = 0;
            if (!openFileLocked(err))
                failLocked(isSpaceError(err) ? CString(kLackOfSpace) : CString(u"Cannot create the file."),
                           isSpaceError(err));
        }
        // Closed before the partial file is removed or renamed.
        closeFileLocked();
        if (dropPartial_) {
            // Stopped at a bound: the body cannot be resumed, and what it
            // wrote is not kept.
            const CString part = partPathOf(path_);
            if (fileExists(part)) fileRemove(part);
            // With the file gone the segments must go too, or the next start would try to continue
            // bytes that no longer exist.
            segments_.clear();
            sizeKnown_ = false;
        }
        // The move comes before the state is chosen: a failed one sets halted_, which turns the
        // outcome below into Error. A pausing task is not moved.
        if (!pausing_ && !halted_ && completeLocked() && !moveIntoPlaceLocked())
            failLocked(CString(u"Cannot move the finished file to its name."), false);
        if (pausing_) {
            state_ = kDownloadPaused;
        } else if (!halted_ && completeLocked()) {
            state_ = kDownloadDone;
        } else {
            state_ = kDownloadError;
            if (errorText_.IsEmpty()) errorText_ = failureTextLocked();
            out.push_back({DownloadNotice::Command, cmd::kDownloadStatesChanged, intptr_t(id_), CString()});
            resetSpeedLocked();
        }
        if (postMessage_) {
            // Cleared so that the same failure is not shown again at the end of a later run.
            postMessage_ = false;
            out.push_back({DownloadNotice::Message, 0, 0, errorText_});
        }
        saveLocked();
    }
    // Called without the task's lock, after the state is stored, so the manager can take its own
    // locks and read the final state.
    if (manager) manager->taskFinished(self, out);
}
