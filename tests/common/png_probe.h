// Pixels of a screenshot read by tests/common/png_probe.py, a PNG reader of
// its own over Python's zlib: what the program wrote is checked by code that
// shares nothing with the program's PNG writer (or reader).
//
//   const auto c = vtest::probePng(r.file("shot.png"), {{3, 12}, {120, 23}});
//   EXPECT_EQ(c[1], 0x5A5A5Au);
#pragma once

#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_output.h"

namespace vtest {

struct ProbePoint {
    int x, y;
};

// 0xRRGGBB for each point, in order; kNoPixel for a point outside the image
// (or every point when the file could not be read).
inline constexpr uint32_t kNoPixel = 0xFFFFFFFFu;

inline std::vector<uint32_t> probePng(const std::string& path, const std::vector<ProbePoint>& points) {
    std::string cmd = "python3 " VORLA_SOURCE_DIR "/tests/common/png_probe.py '" + path + "'";
    for (const ProbePoint& p : points) cmd += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    std::istringstream lines(commandOutput(cmd + " 2>/dev/null"));
    std::vector<uint32_t> out;
    for (std::string line; out.size() < points.size() && std::getline(lines, line);)
        out.push_back(line == "-" || line.size() != 6 ? kNoPixel : uint32_t(std::strtoul(line.c_str(), nullptr, 16)));
    out.resize(points.size(), kNoPixel);
    return out;
}

}  // namespace vtest
