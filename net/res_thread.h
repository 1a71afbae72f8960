// The resource-update service: when a site of the server parameter store's
// list falls due, MResThread posts one MPBRequest (the package, the device
// and the resources the store holds for that site) behind a 16-byte header,
// scrambled, and hands the resource states of the MPBResponse back to the
// store; it repeats until nothing is due, then re-arms the store's timer.
//
// Replies are untrusted: the body is read up to a cap, and one run posts at
// most kMaxPostsPerRun requests however often a reply names a next URL or
// makes sites due again. MCachedFile keeps resource files in one folder and
// refuses names that would reach outside it.
#pragma once

#include <memory>
#include <mutex>

#include "net/http_connection.h"
#include "net/service_messages.h"
#include "platform/cstring.h"
#include "support/ref_data.h"
#include "support/stream.h"

class MServerParamStore;

class MResThread : public tovalib::MRefThread {
public:
    static constexpr int kHeaderSize = 16;
    static constexpr int kMaxPostsPerRun = 10;
    static constexpr int kMaxResponse = 4 * 1024 * 1024;
    static constexpr int kDefaultNext = 1800;

    explicit MResThread(MServerParamStore& store) : store_(store) {}
    ~MResThread() override;

    // runOnce, then tells the store the run is over.
    void run() override;
    // From another thread: the run stops after its current step, and an
    // exchange under way is cut off.
    void cancel();
    void runOnce();
    // Chooses the target and fills the resource states; false when nothing
    // is due (the store's timer is then re-armed).
    bool prepareRequest(MPBRequest& request);
    // The packet: header, scrambled request, the scrambler's trailer.
    std::unique_ptr<MOutputStream> buildRequest(MPBRequest& request);
    bool post(MPBRequest& request);
    bool handleResponse(MPBRequest& request);
    // Checks the 16-byte header and parses the rest of the body (at most
    // kMaxResponse bytes); false for a bad header or an over-long body.
    static bool parseResponse(MInputStream& body, MPBResponse& response);

    const CString& nextUrl() const { return nextUrl_; }
    int posts() const { return posts_; }

private:
    void addResourceState(MPBRequest& request, const CString& code);
    // Replaces the exchange's connection (null: none); under the lock that
    // cancel() takes.
    void setConnection(MHttpConnection* connection);

    MServerParamStore& store_;
    std::mutex connectionLock_;
    std::unique_ptr<MHttpConnection> connection_;
    CString nextUrl_;
    int posts_ = 0;
};

// Resource files in one folder.
class MCachedFile {
public:
    static constexpr int kMaxFile = 8 * 1024 * 1024;

    // Stores the folder (a device path) and creates it.
    void setPath(const CString& folder);
    // Creates or replaces the file; false for a refused name.
    bool write(const CString& name, const Ibuf& buffer);
    // The whole file into the buffer; false when absent, too large or refused.
    bool read(const CString& name, ByteBuffer& buffer);
    bool remove(const CString& name);
    // The file's path: "file://" names must lie inside the folder, other
    // names are relative to it; names with ".." elements, absolute paths or
    // drive colons are refused (empty result).
    CString pathOf(const CString& name) const;

private:
    CString folder_;
};
