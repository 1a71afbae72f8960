// protoc as the reference encoder and decoder of the service's messages
// (tests/fixtures/service/service.proto, written from the field tables).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "support/pb_message.h"
#include "support/stream.h"

namespace vtest {

inline std::string protocRun(const std::string& args, const std::string& input) {
    static int counter = 0;
    std::string base = testing::TempDir() + "svc_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string in = base + ".in", out = base + ".out";
    {
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    std::string fixtures = std::string(VORLA_FIXTURES) + "/service";
    std::string cmd = "protoc " + args;
    if (args != "--decode_raw") cmd += " -I" + fixtures + " " + fixtures + "/service.proto";
    cmd += " < " + in + " > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::remove(in.c_str());
    std::remove(out.c_str());
    return ss.str();
}

// The wire bytes protoc makes of a text-format message of the type.
inline std::string protocEncode(const std::string& type, const std::string& text) {
    return protocRun("--encode=vorlasvc." + type, text);
}

// protoc's text form of wire bytes.
inline std::string protocDecode(const std::string& type, const std::string& wire) {
    return protocRun("--decode=vorlasvc." + type, wire);
}

inline std::string serialize(const MPBMessage& m) {
    MOutputStream out;
    MPBCoder coder(&out);
    m.serialize(coder);
    return out.text().str();
}

inline bool parse(MPBMessage& m, const std::string& bytes) {
    MByteArrayStream in(bytes.data(), int(bytes.size()), true);
    return m.parseFrom(&in);
}

}  // namespace vtest
