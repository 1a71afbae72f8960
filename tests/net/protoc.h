// protoc as the reference encoder and decoder of the service's messages
// (tests/fixtures/service/service.proto, written from the field tables).
#pragma once

#include <string>

#include "common/protoc.h"

namespace vtest {

inline std::string protocRun(const std::string& args, const std::string& input) {
    return runProtoc(args, input, args == "--decode_raw" ? "" : "service/service.proto");
}

// The wire bytes protoc makes of a text-format message of the type.
inline std::string protocEncode(const std::string& type, const std::string& text) {
    return protocRun("--encode=vorlasvc." + type, text);
}

// protoc's text form of wire bytes.
inline std::string protocDecode(const std::string& type, const std::string& wire) {
    return protocRun("--decode=vorlasvc." + type, wire);
}

}  // namespace vtest
