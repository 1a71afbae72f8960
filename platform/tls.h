// TLS client sessions over platform::MSocket, with OpenSSL 3.
//
// One process-wide client context trusts the system's certificate store plus
// an optional extra PEM file of anchors (private service certificates, test
// CAs). Every session sends SNI, verifies the chain and checks that the
// certificate names the host (or IP address) asked for; there is no
// accept-all mode. The socket's descriptor is non-blocking, so OpenSSL's
// want-read/want-write answers become bounded waits on the socket.
#pragma once

#include <string>

#include "platform/cert_problem.h"

namespace platform {

class MSocket;

// Extra trust anchors (a PEM file) for sessions made from now on, on top of
// the system store; an empty path removes them. At start the environment
// variable VORLA_EXTRA_CA_FILE, when set, gives the first value.
void setTlsExtraCaFile(const std::string& path);
std::string tlsExtraCaFile();

// Adds the extra anchors to an OpenSSL SSL_CTX made elsewhere (the libcurl
// transport's context), so both transports trust the same certificates.
// Returns false when the file is set but cannot be loaded.
bool addTlsExtraAnchors(void* sslCtx);
// Makes the verification of a context made elsewhere check the certificate's
// names against host (or its IP address) itself, so that a mismatch is told
// apart from the chain's own faults in the verification result.
void setTlsExpectedName(void* sslCtx, const std::string& host);

// The kind of an OpenSSL verification result (X509_V_ERR_*); None for
// X509_V_OK.
CertProblem certProblemOf(long x509VerifyResult);

class TlsSession {
public:
    explicit TlsSession(MSocket& socket);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Client handshake with SNI and verification; false with the reason in
    // error (and in certProblem() when the certificate was refused).
    bool handshake(const std::string& host, int timeoutMs, std::string& error);
    CertProblem certProblem() const { return certProblem_; }
    // As MSocket::send / MSocket::recv.
    int send(const void* data, int n, int timeoutMs);
    int recv(void* buf, int n, int timeoutMs);
    // Decrypted bytes waiting to be read.
    bool pending() const;

private:
    MSocket& socket_;
    void* ssl_ = nullptr;
    CertProblem certProblem_ = CertProblem::None;
};

}  // namespace platform
