// A stand-in for the programs the browser starts (opener, player, desktop
// program): an executable Python script that appends what it was given to
// "<its path>.log" and exits with STUB_EXIT (default 0). One block a start:
//   argc N / arg <hex of the UTF-8 bytes> (one line each) / cwd PATH /
//   fds <every open descriptor, 0 to 1023> / end
// Descriptors are found with fstat, so nothing the script opens itself is
// counted (its log is opened after the probe).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/peers.h"

namespace vtest {

inline bool writeStubProgram(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#!/usr/bin/env python3\n"
           "import os, sys\n"
           "fds = []\n"
           "for fd in range(0, 1024):\n"
           "    try:\n"
           "        os.fstat(fd)\n"
           "        fds.append(str(fd))\n"
           "    except OSError:\n"
           "        pass\n"
           "lines = ['argc %d' % (len(sys.argv) - 1)]\n"
           "lines += ['arg ' + os.fsencode(a).hex() for a in sys.argv[1:]]\n"
           "lines += ['cwd ' + os.getcwd(), 'fds ' + ' '.join(fds), 'end']\n"
           "with open(sys.argv[0] + '.log', 'a') as f:\n"
           "    f.write('\\n'.join(lines) + '\\n')\n"
           "sys.exit(int(os.environ.get('STUB_EXIT', '0')))\n";
    out.close();
    return out.good() && chmod(path.c_str(), 0755) == 0;
}

struct StubStart {
    std::vector<std::string> args;  // decoded
    std::string cwd, fds;
};

// The starts logged so far.
inline std::vector<StubStart> stubStarts(const std::string& stubPath) {
    std::vector<StubStart> out;
    std::ifstream in(stubPath + ".log");
    std::string line;
    StubStart cur;
    while (std::getline(in, line)) {
        if (line.rfind("arg ", 0) == 0) {
            std::string bytes;
            for (size_t i = 4; i + 1 < line.size(); i += 2) bytes += char(std::stoi(line.substr(i, 2), nullptr, 16));
            cur.args.push_back(bytes);
        } else if (line.rfind("cwd ", 0) == 0) {
            cur.cwd = line.substr(4);
        } else if (line.rfind("fds", 0) == 0) {
            cur.fds = line.size() > 4 ? line.substr(4) : "";
        } else if (line == "end") {
            out.push_back(cur);
            cur = StubStart();
        }
    }
    return out;
}

// Waits for the stub to have logged `count` starts. The deadline only ends a
// failing run: starting an interpreter on a loaded machine can take seconds.
inline std::vector<StubStart> waitForStubStarts(const std::string& stubPath, size_t count, int ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<StubStart> got = stubStarts(stubPath);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        got = stubStarts(stubPath);
    }
    return got;
}

}  // namespace vtest
