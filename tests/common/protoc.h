// protoc as the reference encoder and decoder of wire messages, and the
// codec's own two directions in the form tests compare with it.
#pragma once

#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "support/pb_message.h"
#include "support/stream.h"

namespace vtest {

// protoc's output for `protoc <args>` fed with input; protoFile (a path under
// tests/fixtures, "" for none) is named on the command line with its folder
// as the import path.
inline std::string runProtoc(const std::string& args, const std::string& input, const std::string& protoFile = "") {
    // ctest runs tests in parallel processes: the names must not collide.
    static int counter = 0;
    std::string base = testing::TempDir() + "protoc_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string in = base + ".in", out = base + ".out";
    {
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    std::string cmd = "protoc " + args;
    if (!protoFile.empty()) {
        std::string path = std::string(VORLA_FIXTURES) + "/" + protoFile;
        cmd += " -I" + path.substr(0, path.rfind('/')) + " " + path;
    }
    cmd += " < " + in + " > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::remove(in.c_str());
    std::remove(out.c_str());
    return ss.str();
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
