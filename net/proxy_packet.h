// The proxied-request packet: the binary description of a page request that
// a proxied load posts to the service's proxy server (for the first request
// and again for every continuation the server asks for).
//
// The packet is a run of tagged items in a fixed order, each a tag byte and
// a value: B one byte, N a 16-bit and I a 32-bit big-endian signed integer,
// S 8-bit text and U UTF-8 text, each behind a 16-bit big-endian byte
// count, D a counted byte block, P a pair of U texts. Values are read from
// the request, the request parameters, the user settings, the application
// context, the server configuration, the cookie store and the cache at the
// moment the packet is built.
//
// A 16-bit count cannot describe more than 65535 bytes: a request with a
// longer text (a long URL, a large text area) is refused with an error
// rather than sent with a wrapped count the server would misread; the cache's
// validation block, a hint only, is cut to the entries that fit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/page_request.h"
#include "platform/cstring.h"
#include "support/stream.h"

// The cache engine's validation entries for a URL: 8 bytes each, as stored.
// The cache registers its source; without one the block is empty.
using CacheEntrySource = std::vector<uint8_t> (*)(const CString& url);
void setCacheEntrySource(CacheEntrySource source);

// The packet, or null when an item does not fit its count (error says
// which).
std::unique_ptr<MOutputStream> buildProxyPacket(const MPageRequest& request, bool wantChannel, int remain,
                                                CString* error = nullptr);

// The value of tag 31 and tag 71 from the current settings and state.
int packetCapabilityBits();
int packetTransportBits();
