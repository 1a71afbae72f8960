// MNetLoadBean: the load job that fetches a page through the service. It
// posts the proxied-request packet to the assigned service server, reads the
// answer (meta pairs, head records, then the rendered-page stream, which
// builds the page as it arrives), posts a further packet for each "remain"
// the server announces and adds those answers to the same page, and carries
// out the server's commands. Files of a form submission go to the upload
// server first.
//
// Answers are untrusted: meta pairs past the 52nd are read and dropped (so
// the stream stays in step), at most kMaxMetaCount are read at all, the
// length of a download's data is checked and capped, every read is checked,
// a status other than 200 is a failed answer (the error page, and the server
// is dropped so the next request assigns again), and an answer cut short
// leaves the page as built, marked incomplete. The whole exchange has one
// deadline a server cannot renew by sending a byte at a time; a packet is
// posted once (the transport never repeats a body that went out).
//
// Ownership and threads as MLoadJob says.
#pragma once

#include <cstdint>
#include <memory>

#include "document/load_job.h"
#include "layout/server_page_reader.h"
#include "net/page_request.h"

class MHttpConnection;
class MZVPage;
class MTypeSet;
struct DownloadRecord;

class MNetLoadBean : public MLoadJob, private MServerPageListener, private MServerProgress {
public:
    static constexpr int kMaxAppliedMeta = 52;
    static constexpr int kMaxMetaCount = 65536;
    static constexpr int kMaxHeadRecords = 4096;
    static constexpr int kMaxDownloadData = 4 << 20;
    static constexpr int kAnswerTimeMs = 60000;
    static constexpr int64_t kMaxAnswerBytes = 32 << 20;
    static constexpr int kMaxContinuations = 64;
    // The longest the first request waits for the device's values.
    static constexpr uint32_t kDeviceWaitMs = 2000;

    static MNetLoadBean* create();
    ~MNetLoadBean() override;

    // The answer's three blocks from a stream (the job's thread; tests and
    // the fuzz target read answers through it). False when the meta or
    // head block broke off (the job is then cancelled).
    bool readAnswer(MInputStream& stream);
    // A text command of the server; true when handled.
    bool onServerCommand(CString name, const CString& value);
    // A binary command; true when handled.
    bool onServerBinaryCommand(MInputStream& stream, int code);

    MZVPage* page() const { return page_; }
    int remain() const { return remain_; }
    bool directWap() const { return directWap_; }
    const CString& pageInfo() const { return pageInfo_; }
    const CString& pendingCookie() const { return pendingCookie_; }
    const DownloadRecord* download() const { return download_.get(); }
    int continuations() const { return continuations_; }
    // Time for the whole exchange (tests); 0 restores the default.
    static void setAnswerTimeMs(int ms);

private:
    MNetLoadBean();
    void load() override;
    int loadTimeMs() const override;
    void onTimeUsedUp() override;
    bool upload();
    void requestLoop();
    bool openConnection();
    MHttpConnection* postContinuation(int remain);
    bool readMeta(MInputStream& stream);
    bool readHead(MInputStream& stream);
    void buildPage(MInputStream& stream);
    void showError(int status, const CString& message);
    // The connection read from now on (null: none), up to the answer's byte cap.
    void setConnection(MHttpConnection* connection);
    // Offers the page the answer built to the visit history.
    void recordVisit();
    void finishPage();
    void status(const char16_t* text);
    CString serverUrlWithId(const CString& server) const;

    // MServerPageListener
    bool cancelled() override { return MLoadJob::cancelled(); }
    bool customRecord(MInputStream& stream, int code) override;
    void nameValue(const CString& name, const CString& value) override;
    CString referrer() override { return request_.effectiveUrl(); }
    // MServerProgress
    void setPercentage(int percent) override;
    void setText(const CString& text) override;

    bool directWap_ = false;
    bool pageHandedOver_ = false;
    bool failedAnswer_ = false;
    int remain_ = 0;
    int continuations_ = 0;
    CString pendingCookie_;
    CString pageInfo_;
    std::unique_ptr<DownloadRecord> download_;
    MZVPage* page_ = nullptr;  // one reference while the job holds it
    std::unique_ptr<MTypeSet> typeSet_;
};
