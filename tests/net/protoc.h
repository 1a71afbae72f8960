// protoc as the reference encoder and decoder of the service's messages
// (tests/fixtures/service/service.proto, written from the field tables).
#pragma once

#include <cstdio>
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

// Protobuf text escapes for any bytes (the value of a bytes field).
inline std::string protoTextBytes(const std::string& bytes) {
    std::string out;
    char buf[8];
    for (unsigned char c : bytes) {
        snprintf(buf, sizeof buf, "\\%03o", c);
        out += buf;
    }
    return out;
}

// protoc's text form of wire bytes.
inline std::string protocDecode(const std::string& type, const std::string& wire) {
    return protocRun("--decode=vorlasvc." + type, wire);
}

}  // namespace vtest
