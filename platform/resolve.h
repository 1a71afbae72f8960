// IPv4 name lookup with a process-wide cache.
//
// A host that is already dotted IPv4 text passes through unchanged; any other
// name is looked up with getaddrinfo (IPv4 only) and the first address is
// returned as dotted text (at most 15 characters). Successful lookups are
// cached (at most a few hundred names; a full cache starts afresh); failures
// are not, so a later try can succeed. Safe to call from many threads at
// once; the lookup itself runs outside the lock, so one slow name does not
// hold up the others. The system resolver has no time-out of its own, so a
// lookup runs on a helper thread and the caller waits for it at most
// `timeoutMs`; a lookup that answers later still fills the cache.
#pragma once

#include <string>
#include <string_view>

#include "platform/cstring.h"

namespace platform {

inline constexpr int kResolveTimeoutMs = 15000;

// The dotted address of `host`, or an empty string when it cannot be
// resolved in time (or the name is empty or too long).
std::string resolveIPv4(std::string_view host, int timeoutMs = kResolveTimeoutMs);
CString resolveIPv4(const CString& host, int timeoutMs = kResolveTimeoutMs);
// Whether text is a dotted IPv4 address (four decimal parts 0-255).
bool isDottedIPv4(std::string_view text);
// Forgets every cached answer.
void clearResolveCache();
// Replaces the system lookup (name -> dotted address or "") for tests that
// need a resolver which stalls; null restores the system one.
using LookupFunction = std::string (*)(const std::string& name);
void setLookupFunctionForTesting(LookupFunction fn);

}  // namespace platform
