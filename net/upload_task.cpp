/*
 * Cuts the submitted files into one numbered series of chunks and posts them from several threads.
 * setFiles and then a successful checkServer must come before start, because nextRequest takes
 * each file's size from what checkServer stored. The senders share one read position: nextRequest
 * builds a chunk under lock_ and the exchange runs outside it, so reads are serial while posts
 * overlap. The end chunk is parked in finalUrl_ and finalBody_ until start has joined the senders.
 * lock_ guards the files, the position and the message; liveLock_ guards the exchanges in flight
 * and the sender count, and no code here holds both.
 */
#include "net/upload_task.h"

#include <algorithm>
#include <thread>

#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "platform/clock.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/records.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

void uploadLog(const CString& text) { MLog::instance()->printf(u"[upload] %s\n", text); }

std::string decimal(int64_t v) { return std::to_string(v); }

// High byte first: 20 is written as the bytes 0 and 20. Only the low 16 bits are kept, so callers
// must pass at most 65535.
void putU16(std::string& out, size_t v) {
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

// The chunk body as the transport's body record.
class StringBody : public Ibuf {
public:
    // Keeps a reference, not a copy: the string must outlive this object, as sendChunk's body
    // parameter does.
    explicit StringBody(const std::string& s) : s_(s) {}
    const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(s_.data()); }
    int size() const override { return int(s_.size()); }

private:
    const std::string& s_;
};

}  // namespace

MUploadTask::MUploadTask(const CString& serialNumber, const CString& server, MUploadListener* listener)
    : listener_(listener), serial_(serialNumber) {
    const uint32_t first = platform::tickCount();
    session_ = CString::fromUtf8(std::to_string(first) + std::to_string(platform::tickCount()));
    // "host,port,path"
    CString rest = server;
    int comma = rest.Find(u',');
    host_ = comma >= 0 ? rest.Left(comma) : rest;
    host_.Trim();
    rest = comma >= 0 ? rest.Mid(comma + 1) : CString();
    comma = rest.Find(u',');
    // With no second comma the rest is all port and the path stays empty. An empty port means 80,
    // and a number outside 0 to 65535 is pulled to the nearer end. "h,8080,/up" gives port 8080
    // and path "/up".
    const CString port = comma >= 0 ? rest.Left(comma) : rest;
    port_ = port.IsEmpty() ? 80 : std::clamp(int(wtol(port.view())), 0, 65535);
    path_ = comma >= 0 ? rest.Mid(comma + 1) : CString();
    path_.Trim();
}

MUploadTask::~MUploadTask() { file_.close(); }

void MUploadTask::setFiles(const NameValueList& files) {
    std::lock_guard<std::mutex> g(lock_);
    files_ = files;
    for (int i = 0; i < files.count(); ++i) paths_.push_back(files.valueAt(i));
}

CString MUploadTask::baseName(const CString& path) {
    const int cut = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    return cut >= 0 ? path.Mid(cut + 1) : path;
}

bool MUploadTask::checkServer() {
    std::lock_guard<std::mutex> g(lock_);
    sizes_.clear();
    for (const CString& path : paths_) {
        const int64_t size = fileSize(path);
        if (size < 0) {
            message_ = path + u" Failure to open the file";
            return false;
        }
        sizes_.push_back(size);
    }
    if (host_.IsEmpty()) {
        message_ = u"Upload server could not be used";
        return false;
    }
    return true;
}

int64_t MUploadTask::totalSize() const {
    std::lock_guard<std::mutex> g(lock_);
    int64_t total = 0;
    for (int64_t s : sizes_) total += s;
    return total;
}

int MUploadTask::senderCount(int64_t totalSize) {
    // Whole units of 10240 bytes decide: 100,000 bytes make 9 units and get 2 senders, 120,000
    // make 11 and get 3, and from 153,600 (15 units) on there are 6.
    const int64_t pieces = totalSize / 10240;
    return pieces < 10 ? 2 : pieces < 15 ? 3 : 6;
}

CString MUploadTask::getName() const {
    std::lock_guard<std::mutex> g(lock_);
    return message_;
}

CString MUploadTask::displayUrl(int i) const {
    return CString(u"file|upload://") + serial_ + u":" + session_ + u":" + CString::fromUtf8(decimal(i));
}

void MUploadTask::listEntries(NameValueList& out) const {
    std::lock_guard<std::mutex> g(lock_);
    for (int i = 0; i < files_.count(); ++i) out.add(files_.nameAt(i), displayUrl(i));
}

// Call with lock_ held. failed_ is not cleared again, so from here on nextRequest hands out no
// more chunks and the senders run dry.
void MUploadTask::fail(const CString& message) {
    failed_ = true;
    message_ = message;
    uploadLog(message);
}

void MUploadTask::appendFileHeader(std::string& body, const CString& path) {
    // The record's length counts its own two bytes: 2 + 1 + 2 + 8 + 2 is 15 before the name, so
    // "a.txt" gives 20. The name is cut so that this sum still fits 16 bits.
    const std::string name = baseName(path).toUtf8().substr(0, 65535 - 15);
    putU16(body, 15 + name.size());
    body += char(1);
    putU16(body, 8);
    body += "filename";
    putU16(body, name.size());
    body += name;
}

bool MUploadTask::nextRequest(std::string& url, std::string& body) {
    std::lock_guard<std::mutex> g(lock_);
    if (failed_ || fileIndex_ >= int(paths_.size())) return false;
    body.clear();
    const std::string boundaryLine = std::string("\r\n") + kBoundary + "\r\n";
    if (sequence_ == 0) body += boundaryLine;
    // The limit grows by 10 bytes with each chunk: 10240 for chunk 0, 10250 for chunk 1. It is
    // tested only before a piece, so a file header or boundary line added after the test may take
    // the body past it.
    const size_t limit = size_t(10) * (1024 + size_t(sequence_));
    while (fileIndex_ < int(paths_.size()) && body.size() + kPiece <= limit) {
        const CString& path = paths_[size_t(fileIndex_)];
        if (!file_.isOpen()) {
            if (!fileOpenForRead(file_, path)) {
                fail(path + u" Failure to open the file");
                return false;
            }
            fileRead_ = 0;
            appendFileHeader(body, path);
        }
        // Never past the size the upload announced: a file that grew sends
        // what it had, one that shrank fails the upload. As with reads of
        // 512 to the end, a short read (or the empty one after an exact
        // multiple) ends the file.
        const int64_t want = std::min<int64_t>(kPiece, sizes_[size_t(fileIndex_)] - fileRead_);
        char piece[kPiece];
        // A 700-byte file gives pieces of 512 and 188 and ends on the second; a 1024-byte file
        // needs a third, empty piece, which may fall into the next chunk.
        const int64_t n = want > 0 ? file_.read(piece, want) : 0;
        if (n != want) {
            file_.close();
            fail(path + u" changed while it was uploaded");
            return false;
        }
        body.append(piece, size_t(n));
        fileRead_ += n;
        if (n < kPiece) {
            file_.close();
            body += boundaryLine;
            ++fileIndex_;
        }
    }
    const bool last = fileIndex_ >= int(paths_.size());
    url = "http://" + host_.toUtf8() + ":" + decimal(port_) + path_.toUtf8() +
          "?sn=" + urlEncode(serial_.view()).toUtf8() + "&session=" + session_.toUtf8() + "&boundary=" + kBoundary +
          "&seq=" + decimal(sequence_) + "&end=" + (last ? "1" : "0");
    ++sequence_;
    if (listener_) {
        // Counted when the chunk is built, before it is sent, and with headers and boundary lines,
        // so the sum can pass the file total; hence the cap at 100. The listener runs with lock_
        // held and must not call back into methods that take it, such as getName.
        bytesSent_ += int64_t(body.size());
        int64_t total = 0;
        for (int64_t s : sizes_) total += s;
        total = std::max<int64_t>(total, 1);
        listener_->onUploadPercent(int(std::min<int64_t>(100, bytesSent_ * 100 / total)));
        listener_->onUploadText(CString(u"Uploading ") + CString::fromUtf8(decimal((bytesSent_ + 1023) / 1024)) +
                                u"K-" + CString::fromUtf8(decimal((total + 1023) / 1024)) + u"K");
    }
    // For the end chunk the sender is told there is nothing left and stops; the other senders stop
    // at the fileIndex_ test at the top.
    if (!last) return true;
    finalUrl_ = std::move(url);
    finalBody_ = std::move(body);
    haveFinal_ = true;
    return false;
}

MUploadTask::Sent MUploadTask::sendChunk(const std::string& url, const std::string& body) {
    MHttpRequestInfo request;
    request.url = CString::fromUtf8(url);
    request.collectHeaders = true;  // the acknowledgement is a response header
    request.add(u"Pragma: no-cache");
    request.add(u"Cache-Control: no-cache");
    request.add(u"Content-Type: application/stream");
    MHttpResponseInfo response;
    std::unique_ptr<MHttpConnection> connection(newSocketConnection());
    if (!connection) return Sent::kNotSent;
    {
        std::lock_guard<std::mutex> g(liveLock_);
        // Testing done_ under liveLock_ closes the gap with setDone, which stores done_ before it
        // takes that lock: either this test sees it, or the connection is already in live_ and
        // gets cancelled.
        if (done_.load()) return Sent::kNotSent;
        live_.insert(connection.get());
    }
    StringBody chunk(body);
    const int ok = connection->execute(nullptr, &request, &response, &chunk);
    {
        std::lock_guard<std::mutex> g(liveLock_);
        // Must come out before the connection is destroyed at return, or setDone could cancel a
        // dead object.
        live_.erase(connection.get());
    }
    CString ack;
    if (ok && response.status == 200 && response.get(u"upload_rst", ack) && ack.Trim() == CString(u"0"))
        return Sent::kAcknowledged;
    return connection->requestWentOut() ? Sent::kFailedAfterSending : Sent::kNotSent;
}

bool MUploadTask::sendWithRetries(const std::string& url, const std::string& body) {
    for (int attempt = 0; attempt < kAttempts && !done_.load(); ++attempt) {
        const Sent sent = sendChunk(url, body);
        if (sent == Sent::kAcknowledged) return true;
        // Once any of the chunk went out the server may hold it: it is never
        // sent a second time, and the upload fails.
        if (sent == Sent::kFailedAfterSending) {
            uploadLog(CString(u"chunk failed after it went out: ") + CString::fromUtf8(url));
            return false;
        }
    }
    return false;
}

void MUploadTask::senderLoop() {
    std::string url, body;
    while (!done_.load() && nextRequest(url, body)) {
        if (!sendWithRetries(url, body)) {
            std::lock_guard<std::mutex> g(lock_);
            // After a cancel a broken exchange is expected, so it is not recorded as a failure.
            if (!done_.load()) {
                // The user reads the message after "upload failed"; the
                // chunk's address goes to the log only.
                uploadLog(CString(u"chunk not acknowledged: ") + CString::fromUtf8(url));
                fail(u"A part was not acknowledged");
            }
        }
    }
    std::lock_guard<std::mutex> g(liveLock_);
    --sendersLeft_;
    sendersCv_.notify_all();
}

void MUploadTask::setDone() {
    done_.store(true);
    std::lock_guard<std::mutex> g(liveLock_);
    for (MHttpConnection* c : live_) c->cancel();
    sendersCv_.notify_all();
}

bool MUploadTask::start() {
    const int senders = senderCount(totalSize());
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(liveLock_);
        // Set before the first thread starts: a sender that finished early would otherwise have
        // its decrement overwritten, and the wait below would not see 0.
        sendersLeft_ = senders;
    }
    for (int i = 0; i < senders; ++i) threads.emplace_back([this] { senderLoop(); });
    {
        std::unique_lock<std::mutex> l(liveLock_);
        sendersCv_.wait(l, [this] { return sendersLeft_ == 0 || done_.load(); });
    }
    // A cancel cut the exchanges in flight: every sender returns promptly.
    for (std::thread& t : threads) t.join();
    std::string url, body;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (done_.load()) {
            // Cancelled senders may have stopped in the middle of a file, which is then still
            // open.
            file_.close();
            return true;
        }
        if (failed_ || !haveFinal_) return false;
        url = std::move(finalUrl_);
        body = std::move(finalBody_);
        haveFinal_ = false;
    }
    if (sendWithRetries(url, body)) return true;
    std::lock_guard<std::mutex> g(lock_);
    if (!done_.load()) fail(u"The last part was not acknowledged");
    return false;
}
