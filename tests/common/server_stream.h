// Rendered-page streams of the service from tests/peers/server_page_stream.py
// (written from the stream's tables): the bytes of one case and the JSON of
// what its writer meant.
#pragma once

#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace vtest {

struct ServerStream {
    std::vector<uint8_t> bytes;  // empty when the generator did not run
    std::string intent;          // JSON
};

inline ServerStream generateServerStream(const std::string& name) {
    static TempDir dir;
    const std::string out = dir.file(name + ".bin");
    const std::string cmd =
        "/usr/bin/python3 " VORLA_SOURCE_DIR "/tests/peers/server_page_stream.py " + name + " '" + out + "'";
    ServerStream s;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return s;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) s.intent.append(buf, n);
    if (pclose(p) != 0) return s;
    std::ifstream f(out, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(f), {});
    return s;
}

}  // namespace vtest
