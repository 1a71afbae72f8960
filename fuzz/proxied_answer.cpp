// Arbitrary bytes as the service's answer to a proxied request (meta pairs,
// head records, then the rendered-page stream), read by the proxied job
// into a page, whole and then a few bytes at a time: no overrun, no hang,
// bounded allocation whatever the counts and lengths say. The job has no
// window, and the application context it writes to is a fresh one per input
// that keeps nothing. Seeds: fuzz/seeds/proxied_answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "document/net_load_bean.h"
#include "fuzz/fixed_fonts.h"
#include "fuzz/piece_stream.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "support/stream.h"

namespace {

class QuietContext : public IAppContext {
public:
    void setDSN(const CString&) override {}
    void setDDN(const CString&) override {}
    void setDSD(const CString&) override {}
    void setExtParam(const CString&) override {}
    void setExt(const CString&) override {}
    MServerConfig& serverConfig() override { return config_; }

private:
    MServerConfig config_;
};

void readOnce(MInputStream& in) {
    QuietContext context;
    IAppContext::registerContext(&context);
    MNetLoadBean* job = MNetLoadBean::create();
    MPageRequest request;
    request.url = u"http://example.org/";
    job->open(nullptr, request, 0);
    job->readAnswer(in);
    if (job->remain() > 255) abort();
    job->release();
    IAppContext::registerContext(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    MByteArrayStream whole(data, int(size), false);
    readOnce(whole);
    FuzzPieces slow(data, size, 3);
    readOnce(slow);
    return 0;
}
