// Why a server's certificate was refused, in the few kinds the user is told
// apart; Other covers the rest (revoked, bad signature, wrong purpose...).
// Apart from platform/tls.h so that the records carrying it need no more.
#pragma once

namespace platform {

enum class CertProblem { None, Expired, NotYetValid, SelfSigned, UntrustedIssuer, NameMismatch, Other };

}  // namespace platform
